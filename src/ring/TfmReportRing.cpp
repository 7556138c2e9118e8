/*
 * Lets the operator print one ring, either the whole ring or one of its half-sets, as an ODF text
 * document with a PDF beside it. openFor fills the device list through prepare and runs the dialog
 * modally. BtPrintClick asks for the file name, builds the report from the database and hands it
 * to a ReportJob on a low-priority thread, while a 50 ms timer copies the job's progress into the
 * bar. finishReport deletes the thread and the job and closes the dialog, and openFor then offers
 * to open the PDF. Cancel, Escape and closing all go through BtCancelClick, which asks before
 * cancelling a running job.
 */
#include "ring/TfmReportRing.h"

#include "db/SqlUtil.h"
#include "ring/RingFileHandlers.h"
#include "ring/TfmLoops.h"
#include "ring/files/HeadlessRingFiles.h"
#include "ring/report/ReportJob.h"
#include "ring/report/RingReport.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/UserJournal.h"

#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace rc::ring {

using rc::shell::Answer;
using rc::shell::MessageIcon;

namespace {

// Turns slashes into underscores so that a name cannot point into a subfolder, so "K1/2" becomes
// "K1_2". Other characters stay as they are.
QString fileNameOf(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

} // namespace

TfmReportRing::TfmReportRing(rc::shell::ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_list(new QComboBox(this))
    , m_bar(new QProgressBar(this))
    , m_print(new QPushButton(QStringLiteral("Печать"), this))
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this))
    , m_tick(new QTimer(this))
    , m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("fmReportRing"));
    setWindowTitle(QStringLiteral("Печать"));
    auto* label = new QLabel(QStringLiteral("Устройство"), this);
    label->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("cxDevice"));
    m_list->setMinimumWidth(280);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setTextVisible(false);
    m_print->setObjectName(QStringLiteral("BtPrint"));
    m_cancel->setObjectName(QStringLiteral("BtCancel"));
    m_print->setDefault(true);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_print);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    // The height comes from the layout, and the width is at least 340 pixels.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));

    connect(m_print, &QPushButton::clicked, this, &TfmReportRing::BtPrintClick);
    connect(m_cancel, &QPushButton::clicked, this, &TfmReportRing::BtCancelClick);
    m_tick->setInterval(50);
    // Between jobs m_job is empty, so the guard leaves the bar as it is.
    connect(m_tick, &QTimer::timeout, this, [this] {
        if (m_job)
            m_bar->setValue(m_job->progress());
    });
}

TfmReportRing::~TfmReportRing()
{
    // The thread runs on a raw pointer into m_job, which members destroy only after this body. The
    // job is cancelled and the thread waited for before either goes.
    if (m_thread) {
        m_job->cancel();
        m_thread->wait();
        delete m_thread;
    }
}

// Resets everything for a new printing session. A database error is reported but still leaves
// "Все" in the list.
void TfmReportRing::prepare(TfmLoops& window)
{
    m_window = &window;
    m_ring = window.ringCode();
    m_list->clear();
    // "Все" and the half-sets in the Russian alphabet's order, letter case aside, whatever the process
    // locale.
    QList<std::pair<QString, int>> entries{{QStringLiteral("Все"), 0}};
    try {
        QSqlQuery q = rc::db::execOrThrow(
            m_ctx.db(),
            QStringLiteral("select id,name from devices where visible=true and loop=? order by name"),
            {m_ring});
        while (q.next())
            entries.append({q.value(1).toString(), q.value(0).toInt()});
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
    }
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // "Все" is sorted together with the names. The sort is stable, so names that compare equal
    // keep the query's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    for (const auto& [name, id] : std::as_const(entries))
        m_list->addItem(name, id);
    // Picks "Все" by its id 0 rather than by index, because the sort may have moved it.
    m_list->setCurrentIndex(m_list->findData(0));
    m_cancelState = NotCancelled;
    // A range of 0..1 with value 0 shows an empty bar rather than a busy indicator.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_odtMade.clear();
    m_pdfMade.clear();
    setIdle(true);
    m_list->setFocus();
}

void TfmReportRing::openFor(TfmLoops& window)
{
    prepare(window);
    exec();
    // Only a finished report sets m_odtMade. A cancelled or failed one returns here without a
    // question.
    if (m_odtMade.isEmpty())
        return;
    if (m_ctx.messages->ask(
            QStringLiteral("Документ сформирован:\n%1\n%2\nОткрыть его?")
                .arg(QDir::toNativeSeparators(m_odtMade), QDir::toNativeSeparators(m_pdfMade)),
            QStringLiteral("Печать"), MessageIcon::Question, rc::shell::Buttons::YesNo) == Answer::Yes &&
        m_opener)
        m_opener(QUrl::fromLocalFile(m_pdfMade));
}

void TfmReportRing::setIdle(bool idle)
{
    m_print->setEnabled(idle);
    m_list->setEnabled(idle);
}

void TfmReportRing::BtPrintClick()
{
    // Clicks are ignored while a job runs and before prepare has named a ring window.
    if (running() || !m_window)
        return;
    const int id = m_list->currentData().toInt();
    const QString ringName = m_window->ringName();
    // For ring "North" and half-set "K1/2" the proposal is "North - K1/2", which is offered as
    // "North - K1_2.odt".
    const QString proposed = id == 0 ? ringName : ringName + QStringLiteral(" - ") + m_list->currentText();
    const QString folder =
        rc::files::HeadlessRingFiles::workFolder(m_ctx.dataFolder, QStringLiteral("Reports"));
    QString odt =
        m_ctx.messages->saveFileName(QStringLiteral("Сохранить документ"),
                                     QDir(folder).filePath(fileNameOf(proposed) + QStringLiteral(".odt")),
                                     QStringLiteral("Текстовый документ ODF (*.odt)"), QStringLiteral("odt"));
    if (odt.isEmpty())
        return;
    if (!odt.endsWith(QStringLiteral(".odt"), Qt::CaseInsensitive))
        odt += QStringLiteral(".odt");
    // Drops the last four characters, the ".odt" checked above whatever its case, so "a.ODT" gives
    // "a.pdf".
    const QString pdf = odt.left(odt.size() - 4) + QStringLiteral(".pdf");

    // The journal entry is written before the report is built, so a failing build still leaves it.
    m_ctx.journal->write(rc::shell::UserJournal::Rings, QStringLiteral("Печать"), 0, m_ring);
    rc::report::ReportDocument doc;
    try {
        const rc::report::RingReport report(m_ctx.db());
        // Only the whole-ring report carries a picture of the diagram.
        doc = id == 0 ? report.wholeRing(m_ring, diagramPicture(*m_window)) : report.halfSet(m_ring, id);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }

    m_job = std::make_unique<rc::report::ReportJob>(std::move(doc), odt, pdf);
    m_bar->setRange(0, m_job->maximum());
    m_bar->setValue(0);
    m_cancelState = NotCancelled;
    setIdle(false);
    rc::report::ReportJob* job = m_job.get();
    // m_job keeps ownership, and the thread only borrows the pointer.
    m_thread = QThread::create([job] { job->run(); });
    // QThread::finished is emitted from the worker thread, so finishReport runs later in the
    // dialog's own thread.
    connect(m_thread, &QThread::finished, this, &TfmReportRing::finishReport);
    m_thread->start(QThread::LowPriority);
    m_tick->start();
}

void TfmReportRing::finishReport()
{
    m_tick->stop();
    // Waiting makes sure the thread has fully stopped before it is deleted.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    const rc::report::ReportJob::Outcome outcome = m_job->outcome();
    const bool made = outcome == rc::report::ReportJob::Outcome::Done;
    if (made) {
        m_bar->setValue(m_bar->maximum());
        m_odtMade = m_job->odtPath();
        m_pdfMade = m_job->pdfPath();
    } else if (outcome == rc::report::ReportJob::Outcome::Failed) {
        m_ctx.messages->error(m_job->error(), QStringLiteral("Ошибка"));
    } else {
        // Any outcome other than Done or Failed counts as cancelled.
        m_cancelState = Cancelled;
    }
    m_job.reset();
    setIdle(true);
    emit reportEnded(made);
    // reportEnded is emitted even when the dialog is no longer shown, but done is called only
    // while it is visible.
    if (isVisible())
        done(made ? QDialog::Accepted : QDialog::Rejected);
}

void TfmReportRing::BtCancelClick()
{
    // With no job running, Cancel just closes the dialog as rejected.
    if (!running()) {
        done(QDialog::Rejected);
        return;
    }
    // Once cancelling has been requested, further cancel clicks do nothing.
    if (m_cancelState != NotCancelled)
        return;
    if (m_ctx.messages->ask(QStringLiteral("Хотите прервать формирование документа Word?"),
                            QStringLiteral("Внимание"), MessageIcon::Question,
                            rc::shell::Buttons::YesNo) != Answer::Yes)
        return;
    // The question runs its own event loop, so finishReport may already have ended the job.
    if (!running())
        return; // it ended while the question was open
    m_cancelState = CancelRequested;
    // This only asks the job to stop. finishReport later records Cancelled and closes the dialog.
    m_job->cancel();
}

void TfmReportRing::reject()
{
    // Escape goes through the same path, so during a job it asks instead of closing.
    BtCancelClick();
}

void TfmReportRing::closeEvent(QCloseEvent* event)
{
    if (running()) {
        // Closing during a job is refused and treated as a cancel request.
        event->ignore();
        BtCancelClick();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace rc::ring
