/*
 * Shows the journal as a read-only grid over a JournalModel, with a second tab that charts events
 * per day for the model's current scope. New rows reach the view in one of two ways. rowsAdded
 * starts a single-shot timer that calls refresh, and the "Обновить" button calls reload. Both save
 * the operator's Place (the kod of the current row and of the top row) and restore it, or jump to
 * the last row when "Автообновление" is ticked. The chart is recounted only when it is marked
 * stale and its tab is showing. print writes the report on a worker thread with its own database
 * connection, and a ReportJob carries that thread's progress and result back to the GUI thread.
 */
#include "journal/gui/TfmStatistics.h"

#include "db/Connection.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "journal/EventsPerDay.h"
#include "journal/gui/EventsChart.h"
#include "shell/MessageService.h"
#include "shell/RightsService.h"
#include "shell/ShellContext.h"

#include <QApplication>
#include <QAtomicInt>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace rc::journal {

namespace {

// Where the next report is offered (the folder of the last one).
QString& reportFolder()
{
    // A function-local static, so it persists for the whole process; it starts at the home folder
    // and print replaces it with the folder of each file the operator chooses.
    static QString folder = QDir::homePath();
    return folder;
}

// The report job: lives in the GUI thread while its thread writes, and carries the thread's signals.
class ReportJob : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted from the worker thread, while the job object lives in the GUI thread. The lambdas
    // connected to it run in the widget's thread, so they can touch widgets.
    void progress(qint64 done, qint64 total);
    void finished(bool ok, qint64 rows, bool truncated, const QString& error);
};

} // namespace

// The signal connections are made before m_auto is ticked at the end. Ticking it fires toggled, so
// the first refresh and the jump to the last row already happen during construction.
TfmStatistics::TfmStatistics(rc::shell::ShellContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_model(new JournalModel(ctx.db(), this))
    , m_grid(new QTableView(this))
    , m_tabs(new QTabWidget(this))
    , m_chart(new EventsChartView(this))
    , m_print(new QPushButton(QStringLiteral("Вывод на печать"), this))
    , m_clean(new QPushButton(QStringLiteral("Очистить статистику"), this))
    , m_auto(new QCheckBox(QStringLiteral("Автообновление"), this))
    , m_refresh(new QPushButton(QStringLiteral("Обновить"), this))
    , m_filter(new QPushButton(QStringLiteral("Нет фильтра"), this))
    , m_progress(new QProgressBar(this))
    , m_refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("fmStatistics"));
    setWindowTitle(caption());
    m_print->setObjectName(QStringLiteral("BtPrint"));
    m_clean->setObjectName(QStringLiteral("BtClean"));
    m_auto->setObjectName(QStringLiteral("CheckAuto"));
    m_refresh->setObjectName(QStringLiteral("BtRefresh"));
    m_filter->setObjectName(QStringLiteral("BtFilter"));
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(200);

    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->setAlternatingRowColors(true);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows get a fixed height of the font height plus 6 pixels, so scrolling and rowAt stay
    // consistent.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    QHeaderView* header = m_grid->horizontalHeader();
    const QFontMetrics metrics = m_grid->fontMetrics();
    // Each column is sized to fit a sample of its widest expected text, plus 16 pixels of padding.
    auto fit = [&metrics](const QString& text) { return metrics.horizontalAdvance(text) + 16; };
    // Widths are indexed by column number. The event column starts at 400 pixels and is then set
    // to stretch below, so it takes any spare width.
    const int widths[JournalModel::ColumnCount] = {
        fit(QStringLiteral("Пользователь")),       fit(QStringLiteral("Оптическое кольцо")),
        fit(QStringLiteral("Пункт связи 0")),      fit(QStringLiteral("Ошибки маркера оптического потока")),
        fit(QStringLiteral("J0 Восток")),          400,
        fit(QStringLiteral("00.00.0000 00:00:00"))};
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    header->setSectionResizeMode(JournalModel::EventColumn, QHeaderView::Stretch);
    header->setHighlightSections(false);

    m_tabs->setObjectName(QStringLiteral("Pages"));
    m_tabs->addTab(m_grid, QStringLiteral("Журнал"));
    m_tabs->addTab(m_chart, QStringLiteral("События по дням"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_print);
    buttons->addWidget(m_clean);
    buttons->addSpacing(12);
    buttons->addWidget(m_auto);
    buttons->addWidget(m_refresh);
    buttons->addSpacing(12);
    buttons->addWidget(m_filter);
    buttons->addStretch();
    buttons->addWidget(m_progress);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_tabs);
    resize(1100, 520);

    // The timer is single-shot and rowsAdded starts it only while it is idle. A burst of additions
    // within refreshDelayMs therefore causes a single refresh.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(refreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &TfmStatistics::refresh);
    // Unticking re-enables the manual button. Ticking refreshes at once and moves to the last row,
    // so rows that arrived while it was off appear.
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        m_refresh->setEnabled(!on);
        if (on) {
            refresh();
            goToLastRow();
        }
    });
    connect(m_refresh, &QPushButton::clicked, this, &TfmStatistics::reload);
    connect(m_filter, &QPushButton::clicked, this, &TfmStatistics::filterRequested);
    connect(m_print, &QPushButton::clicked, this, &TfmStatistics::print);
    connect(m_clean, &QPushButton::clicked, this, [this] {
        // When a rights service is present and refuses the right, nothing is emitted; without a
        // rights service the request goes through.
        if (m_ctx.rights && !m_ctx.rights->demand(rc::shell::RightsService::CleanJournal))
            return;
        emit cleanRequested();
    });
    // Switching tabs lets a chart that went stale while hidden be recounted once it becomes
    // visible.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { updateChart(); });
    m_auto->setChecked(true);
    m_refresh->setEnabled(false);
}

TfmStatistics::~TfmStatistics() = default;

bool TfmStatistics::applyFilter(const JournalFilter& filter)
{
    // A refused filter returns before the caption and the chart are touched, so the view still
    // matches the previous filter.
    if (!m_model->setFilter(filter)) {
        m_ctx.messages->error(QStringLiteral("Слишком сложный фильтр!"), QStringLiteral("Ошибка"));
        return false;
    }
    m_filter->setText(filter.buttonCaption());
    // Any accepted filter invalidates the counts; updateChart recounts only if the chart tab is
    // the current one.
    m_chartStale = true;
    updateChart();
    if (m_auto->isChecked())
        goToLastRow();
    return true;
}

void TfmStatistics::rowsAdded()
{
    if (m_auto->isChecked() && !m_refreshTimer->isActive())
        m_refreshTimer->start();
}

// With a current row, only that row decides. Without one, the grid counts as being at the end when
// its vertical scroll bar is at its maximum.
bool TfmStatistics::atLastRow() const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return true;
    const QModelIndex current = m_grid->currentIndex();
    if (current.isValid())
        return current.row() == rows - 1;
    const QScrollBar* bar = m_grid->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void TfmStatistics::goToLastRow()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex last = m_model->index(rows - 1, 0);
    m_grid->setCurrentIndex(last);
    m_grid->scrollTo(last, QAbstractItemView::PositionAtBottom);
}

// A kod of 0 means "none" (no current row, or rowAt(0) returned -1 for an empty view), and restore
// skips such fields.
TfmStatistics::Place TfmStatistics::place() const
{
    Place p;
    p.atEnd = atLastRow();
    const QModelIndex current = m_grid->currentIndex();
    if (current.isValid())
        p.current = m_model->rowAt(current.row()).kod;
    const int top = m_grid->rowAt(0);
    if (top >= 0)
        p.top = m_model->rowAt(top).kod;
    return p;
}

void TfmStatistics::restore(const Place& p)
{
    // The top row is scrolled into place first, then the current row is reselected. A kod that
    // rowOfKod can no longer find (-1) is skipped without error.
    if (p.top != 0) {
        const int top = m_model->rowOfKod(p.top);
        if (top >= 0)
            m_grid->scrollTo(m_model->index(top, 0), QAbstractItemView::PositionAtTop);
    }
    if (p.current != 0) {
        const int row = m_model->rowOfKod(p.current);
        if (row >= 0) {
            m_grid->selectionModel()->setCurrentIndex(
                m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
}

void TfmStatistics::refresh()
{
    const Place before = place();
    bool rebuilt = false;
    // The flag is set by a lambda that holds a reference to a local variable. It relies on
    // update() emitting rebuilt synchronously in this thread, and the connection is removed before
    // the local goes out of scope.
    const QMetaObject::Connection watch =
        connect(m_model, &JournalModel::rebuilt, this, [&] { rebuilt = true; });
    const qint64 rowsBefore = m_model->rowCount();
    m_model->update();
    disconnect(watch);
    // The chart is marked stale only when the row count changed or the model was rebuilt, so a
    // refresh that found nothing new keeps the current counts.
    if (m_model->rowCount() != rowsBefore || rebuilt)
        m_chartStale = true;
    // New rows with "Автообновление" ticked: the view goes to the last row wherever the operator was; to
    // read older rows undisturbed the operator unticks it.
    if (m_auto->isChecked())
        goToLastRow();
    else if (rebuilt)
        restore(before);
    updateChart();
}

void TfmStatistics::reload()
{
    const Place before = place();
    // A false result from reload leaves the view and the chart untouched.
    if (!m_model->reload())
        return;
    m_chartStale = true;
    // Unlike refresh, this jumps to the last row only if the operator was already there; otherwise
    // the saved place is restored.
    if (before.atEnd && m_auto->isChecked())
        goToLastRow();
    else
        restore(before);
    updateChart();
}

void TfmStatistics::updateChart()
{
    // A database error leaves m_chartStale set, so the next tab switch or refresh tries the count
    // again.
    if (!m_chartStale || m_tabs->currentWidget() != m_chart)
        return;
    try {
        m_chart->setCounts(EventsPerDay::count(m_ctx.db(), m_model->scope()));
        m_chartStale = false;
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "journal plot:" << e.message();
    }
}

void TfmStatistics::print()
{
    // While a report is being written, further presses are ignored; the button is also disabled
    // until printFinished.
    if (m_printing)
        return;
    const QString path = m_ctx.messages->saveFileName(
        QStringLiteral("Вывод на печать"), QDir(reportFolder()).filePath(QStringLiteral("Статистика.xlsx")),
        QStringLiteral("Книга Excel (*.xlsx);;Текст, разделённый запятыми (*.csv)"), QStringLiteral("xlsx"));
    // An empty path means the operator cancelled the dialog.
    if (path.isEmpty())
        return;
    reportFolder() = QFileInfo(path).absolutePath();

    ExportRequest request;
    request.path = path;
    request.scope = m_model->scope();
    if (!JournalExport::isCsv(path)) {
        // The events per day as a picture beside the workbook, and inside it.
        const QFileInfo info(path);
        // For "a/Статистика.xlsx" the picture goes to "a/Статистика.png". If savePng fails or the
        // count throws, chartPng stays empty and the workbook is still written.
        const QString png = info.dir().filePath(info.completeBaseName() + QStringLiteral(".png"));
        try {
            if (EventsChartView::savePng(EventsPerDay::count(m_ctx.db(), request.scope), png))
                request.chartPng = png;
        } catch (const rc::db::DbError& e) {
            qWarning().noquote() << "journal plot:" << e.message();
        }
    }

    m_printing = true;
    m_print->setEnabled(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // The job has no parent; it is deleted through deleteLater once the thread finishes.
    auto* job = new ReportJob;
    connect(job, &ReportJob::progress, this, [this](qint64 done, qint64 total) {
        // The progress bar shows a percentage, for example done 250 of total 1000 gives 25. A
        // total of 0 shows 100 and avoids division by zero.
        m_progress->setValue(total > 0 ? int(done * 100 / total) : 100);
    });
    connect(job, &ReportJob::finished, this,
            [this, path](bool ok, qint64 rows, bool truncated, const QString& error) {
                ExportResult result;
                result.ok = ok;
                result.rows = rows;
                result.truncated = truncated;
                result.error = error;
                printFinished(path, result);
            });
    // The report reads through a connection of its own, in its own thread: the window stays responsive.
    static QAtomicInt serial;
    // Each report gets its own connection name (JournalReport0, JournalReport1, …), so two reports
    // never share one.
    const QString connection = QStringLiteral("JournalReport%1").arg(serial.fetchAndAddRelaxed(1));
    const QString folder = m_ctx.dataFolder;
    // The lambda captures the request, the folder and the connection name by value. Its progress
    // callback always returns true, so the write runs to the end.
    QThread* thread = QThread::create([job, request, folder, connection] {
        ExportResult result;
        try {
            rc::db::Connection db(folder, connection);
            result = JournalExport::write(db.database(), request, [job](qint64 done, qint64 total) {
                emit job->progress(done, total);
                return true;
            });
        } catch (const rc::db::DbError& e) {
            result.error = e.message();
        }
        // A DbError leaves ok unset and carries its message. Either way exactly one finished
        // signal reaches the GUI thread.
        emit job->finished(result.ok, result.rows, result.truncated, result.error);
    });
    // A program that ends meanwhile lets the report finish first.
    connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread] { thread->wait(); });
    // Both the job and the thread are released through deleteLater when the thread's run ends.
    connect(thread, &QThread::finished, job, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

void TfmStatistics::printFinished(const QString& path, const ExportResult& result)
{
    // The printing state is reset before the signal and the dialogs, so another print can start
    // even while the confirmation is still open.
    m_printing = false;
    m_print->setEnabled(true);
    m_progress->setValue(0);
    // On success the error argument is an empty string, which is how receivers tell the two
    // outcomes apart.
    emit printed(path, result.rows, result.ok ? QString() : result.error);
    if (!result.ok) {
        m_ctx.messages->error(QStringLiteral("Отчёт не записан: ") + result.error, QStringLiteral("Ошибка"));
        return;
    }
    QString text = QStringLiteral("Отчёт записан в файл\n%1\n(строк: %2).")
                       .arg(QDir::toNativeSeparators(path))
                       .arg(result.rows);
    if (result.truncated)
        text += QStringLiteral("\nВ лист вошли не все строки: их больше, чем вмещает лист.");
    text += QStringLiteral("\n\nОткрыть его?");
    if (m_ctx.messages->confirm(text, QStringLiteral("Вывод на печать")))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace rc::journal

#include "TfmStatistics.moc"
