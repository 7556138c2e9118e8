#include "config/DevicePropertiesWindows.h"
#include "config/matrix/LinkWindows.h"
#include "config/matrix/PortMatrixWindows.h"
#include "db/DataFolder.h"
#include "db/SqlUtil.h"
#include "journal/ExportCommand.h"
#include "journal/gui/JournalWindows.h"
#include "link/monitor/RequestBoard.h"
#include "ring/ConnectionCommand.h"
#include "ring/RingFileHandlers.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmReportRing.h"
#include "ring/files/HeadlessRingFiles.h"
#include "ring/live/LiveWindows.h"
#include "ring/write/RingWrites.h"
#include "shell/CommandLine.h"
#include "shell/EngineBridge.h"
#include "shell/HeadlessRingWrite.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/ProgramSettings.h"
#include "shell/RingCatalog.h"
#include "shell/ShellApplication.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/TerminationSignals.h"
#include "shell/WidgetMessageService.h"

#include <QApplication>
#include <QDebug>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTranslator>
#include <memory>

using namespace rc::shell;

namespace {

// Shows a failure that escapes an event handler (for example a database error no window catches)
// in the standard error box, and goes on.
class RingCenterApplication : public QApplication
{
public:
    using QApplication::QApplication;
    MessageService* messages = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const rc::db::DbError& e) {
            report(e.message());
        } catch (const std::exception& e) {
            report(QString::fromLocal8Bit(e.what()));
        }
        return false;
    }

private:
    void report(const QString& text)
    {
        qWarning().noquote() << "ringcenter:" << text;
        if (messages)
            messages->error(text, QStringLiteral("Ошибка"));
    }
};

std::unique_ptr<MessageService> makeMessageService()
{
    // No one can see a box on the offscreen platform: messages go to standard error there.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        return std::make_unique<ConsoleMessageService>();
    return std::make_unique<WidgetMessageService>();
}

// "--save-ring" and "--load-ring" run without a display: no window, no tray, no monitoring, and the
// data folder may be in use by a running control centre. "--help" needs no display either.
bool headlessRequested(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--save-ring") == 0 || qstrcmp(argv[i], "--load-ring") == 0 ||
            qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

int runHeadless(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ringcenter"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.7"));
    const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
    if (line.help) {
        QTextStream(stdout) << CommandLine::usage();
        return 0;
    }
    if (!line.error.isEmpty()) {
        QTextStream(stderr) << "ringcenter: " << line.error << "\n" << CommandLine::usage();
        return rc::files::HeadlessRingFiles::WrongArguments;
    }
    QString folderError;
    const QString dataFolder = rc::db::DataFolder::resolve(QCoreApplication::arguments(), &folderError);
    if (dataFolder.isEmpty()) {
        QTextStream(stderr) << "ringcenter: " << folderError << "\n";
        return rc::files::HeadlessRingFiles::DatabaseFailed;
    }
    if (!line.saveRing.isEmpty())
        return rc::files::HeadlessRingFiles::saveRing(dataFolder, line.saveRing, line.saveRingFile);
    return rc::files::HeadlessRingFiles::loadRing(dataFolder, line.loadRingFile, line.ringName);
}

} // namespace

int main(int argc, char* argv[])
{
    {
        // The journal export for scripts needs no display and no other part of the program.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (rc::journal::ExportCommand::wanted(arguments)) {
            QCoreApplication core(argc, argv);
            return rc::journal::ExportCommand::run(QCoreApplication::arguments());
        }
    }
    if (CommandLine::asksWriteRing(argc, argv)) {
        // The ring write from the command line needs no display.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("ringcenter"));
        const CommandLine line = CommandLine::parse(QCoreApplication::arguments());
        if (line.help) {
            QTextStream(stdout) << CommandLine::usage();
            return 0;
        }
        if (!line.error.isEmpty()) {
            QTextStream(stderr) << "ringcenter: " << line.error << "\n" << CommandLine::usage();
            return rc::shell::BadArguments;
        }
        return rc::shell::runHeadlessRingWrite(line, QCoreApplication::arguments());
    }
    if (headlessRequested(argc, argv))
        return runHeadless(argc, argv);

    RingCenterApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ringcenter"));
    QApplication::setApplicationVersion(QStringLiteral("2.7"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own dialogs speak Russian from the first window on.
    QTranslator qtTranslator;
    if (!installQtTranslations(qtTranslator))
        qWarning("ringcenter: Qt's Russian translations (qtbase_ru) are not installed");

    const CommandLine line = CommandLine::parse(QApplication::arguments());
    if (line.help) {
        QTextStream(stdout) << CommandLine::usage();
        return 0;
    }
    if (!line.error.isEmpty()) {
        QTextStream(stderr) << "ringcenter: " << line.error << "\n" << CommandLine::usage();
        return 2;
    }

    const std::unique_ptr<MessageService> messages = makeMessageService();
    app.messages = messages.get();
    struct DetachMessages
    {
        RingCenterApplication& app;
        ~DetachMessages() { app.messages = nullptr; }
    } detachMessages{app};

    SingleInstanceGuard guard;
    if (!guard.claim()) {
        messages->show(ShellApplication::alreadyRunningText(QSystemTrayIcon::isSystemTrayAvailable()),
                       ShellApplication::caption(), MessageIcon::None);
        return 0;
    }

    QString folderError;
    const QString dataFolder = rc::db::DataFolder::resolve(QApplication::arguments(), &folderError);
    if (dataFolder.isEmpty()) {
        messages->error(folderError, QStringLiteral("Ошибка"));
        return 1;
    }

    // One program at a time writes the rings of a data folder (a ring write from the command line holds it
    // too).
    rc::db::DataFolderLock folderLock(dataFolder);
    if (!folderLock.tryLock()) {
        messages->error(
            QStringLiteral("Папка данных %1 занята другим сеансом: Центром управления или записью "
                           "настроек кольца из командной строки.")
                .arg(dataFolder),
            QStringLiteral("Ошибка"));
        return 1;
    }

    ShellApplication::Options options;
    options.frameOnly = line.frameOnly;
    options.dataFolder = dataFolder;
    // The request board outlives the monitoring thread, which the shell stops when it ends.
    rc::link::RequestBoard board;
    ShellApplication shell(options, *messages);
    EngineBridge::Options engineOptions;
    engineOptions.telnetPort = line.telnetPort;
    engineOptions.timings.pollInterval = std::chrono::milliseconds(
        line.pollIntervalMs >= 0 ? line.pollIntervalMs : ProgramSettings::pollIntervalMs());
    EngineBridge engine(shell, board, engineOptions);
    // The ring windows; a child of the shell so it outlives every window.
    auto* rings = new rc::ring::RingWindowManager(shell.context(), &shell);
    shell.setRingWindows(rings);
    rc::ring::installConnectionParameters(*rings);
    // The journal windows, the journal filter and the cleaning the engine carries out.
    new rc::journal::JournalWindows(shell, &engine, &shell);
    rc::ring::live::installLiveWindows(*rings);
    rc::ring::installRingFileHandlers(*rings);
    shell.keptWindows().add<rc::ring::TfmReportRing>(
        KeptWindows::Stage::AfterFrame, [&shell] { return new rc::ring::TfmReportRing(shell.context()); });

    TerminationSignals signals_;
    QObject::connect(&signals_, &TerminationSignals::terminationRequested, &shell,
                     &ShellApplication::terminate);
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &shell, &ShellApplication::activate);
    QObject::connect(&shell, &ShellApplication::finished, &app, &QApplication::quit);

    try {
        shell.start();
    } catch (const rc::db::DbError& e) {
        messages->error(e.message(), QStringLiteral("Ошибка"));
        return 1;
    }
    if (shell.isFinished())
        return 0;
    rings->attachEngine();
    // "Настройки" of the ring windows: the device properties windows, which read and write through the
    // engine.
    auto* properties = new rc::config::DevicePropertiesWindows(shell.context(), *rings, &shell);
    properties->install();
    properties->setExchangeAvailable(true);
    // "Матрица потоков" of the ring windows: the port matrix windows, whose write the engine carries out.
    auto* matrices = new rc::config::PortMatrixWindows(shell.context(), *rings, &shell);
    matrices->install();
    matrices->setWriteAvailable(true);
    // The link assignment of a matrix cell ("...") and "Коммутатор VC-3".
    rc::config::installLinkWindows(*matrices, shell.context());
    // "Запись настроек кольца в оборудование" and its progress.
    (new rc::ring::write::RingWrites(shell.context(), *rings, &shell))->install();
    if (!line.openRing.isEmpty()) {
        int kod = 0;
        try {
            for (const RingListEntry& ring : RingCatalog(shell.context().db()).liveRings())
                if (ring.name == line.openRing && kod == 0)
                    kod = ring.kod;
        } catch (const rc::db::DbError& e) {
            qWarning().noquote() << "ringcenter:" << e.message();
        }
        if (kod == 0 || !rings->openRing(kod))
            qWarning().noquote() << "ringcenter: no live ring named" << line.openRing;
    }
    qInfo("ringcenter: started, data folder %s", qUtf8Printable(dataFolder));
    return QApplication::exec();
}
