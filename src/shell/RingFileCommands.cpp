/*
 * Saves chosen live rings to ring files and builds a new ring from a ring file. exportRings
 * refreshes the export window, runs it modally, then saves each checked ring on its own: it asks
 * for a path, confirms any overwrite, journals the save and writes the bytes. importFile parses
 * the file first, then settles on a name that no live ring uses. It then applies the rows on a
 * worker thread while a progress window and the frame's progressBusy flag are up and a local event
 * loop waits. Only after that does it journal, show notices and open the new ring.
 */
#include "shell/RingFileCommands.h"

#include "db/Connection.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "ring/files/HeadlessRingFiles.h"
#include "ring/files/RingFile.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/RingCatalog.h"
#include "shell/RingDialogs.h"
#include "shell/RingWindows.h"
#include "shell/ShellContext.h"
#include "shell/SmallWindows.h"
#include "shell/UserJournal.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

namespace rc::shell {

using rc::files::FileRefused;
using rc::files::RingFile;

namespace {

const QString errorCaption = QStringLiteral("Ошибка");
const QString ringFileSuffix = QStringLiteral(".n4lp");

QString loopFolder(const ShellContext& ctx)
{
    // The export's proposed path and the import's open dialog both start in this folder.
    return rc::files::HeadlessRingFiles::workFolder(ctx.dataFolder, QStringLiteral("Loop"));
}

// A ring name as a file name: "/" cannot be part of one.
QString fileNameOf(QString name)
{
    // For example "A/B" becomes "A_B"; an empty name falls back to "кольцо", so the proposed file
    // is never just the suffix.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("кольцо") : name;
}

} // namespace

// --- TfmExportFile ---------------------------------------------------------------------------------

TfmExportFile::TfmExportFile(ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_list(new QListWidget(this))
    , m_save(new QPushButton(QStringLiteral("Сохранить"), this))
{
    setObjectName(QStringLiteral("fmExportFile"));
    setWindowTitle(QStringLiteral("Сохранение кольцо в файл"));
    m_list->setObjectName(QStringLiteral("CheckListBox1"));
    m_list->setMinimumSize(320, 220);
    auto* all = new QPushButton(QStringLiteral("Все"), this);
    auto* none = new QPushButton(QStringLiteral("Откл"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    // With auto-default off, Enter keeps going to "Сохранить" even when one of these buttons has
    // the focus.
    all->setAutoDefault(false);
    none->setAutoDefault(false);
    cancel->setAutoDefault(false);
    m_save->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // itemChanged fires on every toggle of a check box, so "Сохранить" is enabled exactly while at
    // least one ring is checked.
    connect(m_list, &QListWidget::itemChanged, this, &TfmExportFile::updateButtons);
    // The list is still empty here, so "Сохранить" starts disabled.
    updateButtons();
}

void TfmExportFile::refresh()
{
    // Clearing first keeps a second refresh from listing the rings twice.
    m_list->clear();
    try {
        // Only visible rings are listed, sorted by name; each item keeps the ring's kod in
        // Qt::UserRole and starts unchecked.
        QSqlQuery query = rc::db::execOrThrow(
            m_ctx.db(), QStringLiteral("select kod,name from namering where visible=true order by name"));
        while (query.next()) {
            auto* item = new QListWidgetItem(query.value(1).toString(), m_list);
            item->setData(Qt::UserRole, query.value(0).toInt());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            item->setCheckState(Qt::Unchecked);
        }
    } catch (const rc::db::DbError& e) {
        // On a database error the rows read before the failure stay listed, all unchecked.
        m_ctx.messages->error(e.message(), errorCaption);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    m_list->setFocus();
    updateButtons();
}

// Returns pairs of kod and shown name, in list order.
QList<std::pair<int, QString>> TfmExportFile::checkedRings() const
{
    QList<std::pair<int, QString>> rings;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (item->checkState() == Qt::Checked)
            rings.append({item->data(Qt::UserRole).toInt(), item->text()});
    }
    return rings;
}

void TfmExportFile::checkAll(bool checked)
{
    // Each setCheckState emits itemChanged and so updates the button; the call after the loop also
    // covers an empty list.
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    updateButtons();
}

void TfmExportFile::updateButtons()
{
    m_save->setEnabled(!checkedRings().isEmpty());
}

// --- RingFileCommands ------------------------------------------------------------------------------

int RingFileCommands::exportRings()
{
    // A missing window counts as nothing saved.
    TfmExportFile* window = m_ctx.windows->get<TfmExportFile>();
    if (!window)
        return 0;
    window->refresh();
    if (window->exec() != QDialog::Accepted)
        return 0;
    int saved = 0;
    // Each checked ring gets its own save prompt. Cancelling one skips only that ring; for
    // example, three checked with one cancelled returns 2.
    for (const auto& [ring, name] : window->checkedRings())
        saved += saveRing(ring, name) ? 1 : 0;
    return saved;
}

bool RingFileCommands::saveRing(int ring, const QString& name)
{
    // The proposed path is the Loop folder plus the ring name plus ".n4lp". The overwrite question
    // is asked below, after the suffix is enforced, so it concerns the name actually written.
    QString file = m_ctx.messages->saveFileNameUnconfirmed(
        QStringLiteral("Сохранить конфигурацию в файл"),
        QDir(loopFolder(m_ctx)).filePath(fileNameOf(name) + ringFileSuffix), RingFile::filter(),
        RingFile::suffix());
    if (file.isEmpty())
        return false;
    // "north" becomes "north.n4lp"; "north.N4LP" is kept, because the comparison ignores case.
    if (!file.endsWith(ringFileSuffix, Qt::CaseInsensitive))
        file += ringFileSuffix;
    if (QFileInfo::exists(file) && m_ctx.messages->ask(QStringLiteral("Файл \"") + file +
                                                           QStringLiteral("\" уже существует. Заменить его?"),
                                                       QStringLiteral("Внимание!"), MessageIcon::Warning,
                                                       Buttons::OkCancel) != Answer::Ok)
        return false;
    // The journal entry is written before the file, so it exists even when writing then fails.
    m_ctx.journal->write(UserJournal::Rings, QStringLiteral("Сохранение кольцо в файл"), 0, ring);
    try {
        // Any read or write error shows a message and the ring does not count as saved.
        rc::files::writeFileBytes(file, RingFile::write(m_ctx.db(), ring));
    } catch (const FileRefused& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return false;
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return false;
    }
    return true;
}

int RingFileCommands::importRing()
{
    const QString file = m_ctx.messages->openFileName(QStringLiteral("Считать конфигурацию из файла"),
                                                      loopFolder(m_ctx), RingFile::filter());
    // An empty path means the dialog was cancelled.
    if (file.isEmpty())
        return 0;
    return importFile(file);
}

int RingFileCommands::importFile(const QString& path)
{
    rc::files::ConfigFileContents contents;
    try {
        // A refused file ends the import before any name is asked or any row is written.
        contents = RingFile::read(rc::files::readFileBytes(path), QFileInfo(path).fileName());
    } catch (const FileRefused& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return 0;
    }

    // The ring's name: the file's, asked again while a live ring has it.
    QString name = RingFile::ringName(contents);
    // A file with no name uses its base name; "/x/north.v2.n4lp" gives "north.v2".
    if (name.isEmpty())
        name = QFileInfo(path).completeBaseName();
    try {
        RingCatalog catalog(m_ctx.db());
        // Each round shows the previous proposal. A missing window, "Отмена" or Escape ends the
        // import with 0.
        while (name.trimmed().isEmpty() || catalog.liveRingNamed(name)) {
            TfmGetRingName* ask = m_ctx.windows->get<TfmGetRingName>();
            const std::optional<QString> other = ask ? ask->askName(name) : std::nullopt;
            if (!other)
                return 0;
            name = other->trimmed();
        }
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        return 0;
    }

    // The rows go in by a worker with its own connection, in one transaction; the monitoring engine
    // waits meanwhile (a progress window is up) and the program answers no other command.
    TfmProgress* progress = m_ctx.windows->get<TfmProgress>();
    if (progress) {
        progress->setWindowTitle(QStringLiteral("Создание кольца из файла."));
        // Ten rows give a range of 0 to 9; no rows give 0 to 0.
        progress->gauge()->setRange(0, std::max<int>(0, int(contents.rows.size()) - 1));
        progress->gauge()->setValue(0);
        progress->show();
    }
    if (m_ctx.board)
        m_ctx.board->modifyFrame([](rc::link::FrameState& f) { f.progressBusy = true; });

    // The worker writes done and the timer reads it on the GUI thread, hence the atomic. result
    // and failure are read only after wait().
    std::atomic<int> done{0};
    rc::files::RingImportResult result;
    QString failure;
    const QString folder = m_ctx.dataFolder;
    // Capturing locals by reference is valid only because this function waits for the thread
    // before returning.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            // A Qt SQL connection may be used only by the thread that made it, so the worker opens
            // its own.
            rc::db::Connection connection(folder, QStringLiteral("RingFileImport"));
            result = rc::files::RingImporter::apply(connection.database(), contents, name,
                                                    [&done](int step, int) { done.store(step); });
        } catch (const FileRefused& e) {
            failure = e.message();
        } catch (const rc::db::DbError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    }));
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(50);
    // The gauge is polled every 50 ms rather than driven by signals from the worker.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (progress)
            progress->gauge()->setValue(std::max(0, done.load() - 1));
    });
    // finished is connected before start; the isFinished check below skips the loop when the
    // worker has already ended.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    tick.start();
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Waiting guarantees the thread has fully ended before result is read and the thread object is
    // destroyed.
    worker->wait();
    tick.stop();

    if (progress)
        progress->close();
    if (m_ctx.board)
        m_ctx.board->modifyFrame([](rc::link::FrameState& f) { f.progressBusy = false; });
    // On failure nothing is journaled and no ring is opened.
    if (!failure.isEmpty()) {
        m_ctx.messages->error(failure, errorCaption);
        return 0;
    }

    m_ctx.journal->write(UserJournal::Rings, QStringLiteral("Создание кольца из файла"), 0, result.ring);
    m_ctx.journal->write(UserJournal::Rings, QStringLiteral("Добавление нового оптического кольца:") + name,
                         0, result.ring);
    // Each notice from the importer gets its own warning box, shown only after a successful
    // import.
    for (const QString& notice : std::as_const(result.notices))
        m_ctx.messages->warning(notice, QStringLiteral("Внимание!"));
    if (m_ctx.rings)
        m_ctx.rings->openRing(result.ring); // loads the diagram, checks the ring, rebuilds the work list
    return result.ring;
}

} // namespace rc::shell
