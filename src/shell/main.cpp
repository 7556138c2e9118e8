#include "config/DevicePropertiesWindows.h"
#include "config/matrix/PortMatrixWindows.h"
#include "db/DataFolder.h"
#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "ring/RingWindowManager.h"
#include "shell/CommandLine.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/RingCatalog.h"
#include "shell/ShellApplication.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/TerminationSignals.h"
#include "shell/WidgetMessageService.h"

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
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

} // namespace

int main(int argc, char* argv[])
{
    RingCenterApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ringcenter"));
    QApplication::setApplicationVersion(QStringLiteral("2.7"));
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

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
        messages->show(
            QStringLiteral("Это программа запущена!\nЧтобы открыть необходимое окно,нажмите правой "
                           "кнопки мыши на иконке в системной панели."),
            QApplication::applicationName(), MessageIcon::None);
        return 0;
    }

    QString folderError;
    const QString dataFolder = rc::db::DataFolder::resolve(QApplication::arguments(), &folderError);
    if (dataFolder.isEmpty()) {
        messages->error(folderError, QStringLiteral("Ошибка"));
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
    EngineBridge engine(shell, board, engineOptions);
    // The ring windows; a child of the shell so it outlives every window.
    auto* rings = new rc::ring::RingWindowManager(shell.context(), &shell);
    shell.setRingWindows(rings);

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
    // "Настройки" of the ring windows: the device properties windows.
    (new rc::config::DevicePropertiesWindows(shell.context(), *rings, &shell))->install();
    // "Матрица потоков" of the ring windows: the port matrix windows.
    (new rc::config::PortMatrixWindows(shell.context(), *rings, &shell))->install();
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
