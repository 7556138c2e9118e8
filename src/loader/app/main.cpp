// boardloader: the service tool for a board in loader mode, as a window or from the command line.
#include "loader/ArpCache.h"
#include "loader/CommandLine.h"
#include "loader/LoaderEngine.h"
#include "loader/LoaderSettings.h"
#include "loader/LogBuffer.h"
#include "loader/PasswordFile.h"
#include "loader/Texts.h"
#include "loader/gui/Appearance.h"
#include "loader/gui/Dialogs.h"
#include "loader/gui/LoaderWindow.h"
#include "loader/gui/WidgetMessageService.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <cstring>

using namespace loader;

namespace {

// Scans the raw arguments before any application object exists, because the mode decides whether a
// QCoreApplication or a QApplication is made; "--cli" counts in any position.
bool commandLineMode(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--cli") == 0)
            return true;
    return false;
}

// "--listen-port N" and "--board-port N" let the window talk to a board simulator on other ports.
quint16 portOption(const QStringList& args, const QString& name, quint16 fallback)
{
    const qsizetype at = args.indexOf(name);
    // A missing option, or one given as the last argument with nothing after it, keeps the
    // fallback.
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    bool ok = false;
    const uint port = args[at + 1].toUInt(&ok);
    // A value that is not a whole number, or that exceeds 65535, also falls back. For example,
    // "--board-port 70000" keeps kBoardCommandPort.
    return ok && port <= 65535 ? quint16(port) : fallback;
}

int runWindow(QApplication& app)
{
    const QStringList args = app.arguments().mid(1);
    // The ARP cache is cleared here and again after the event loop ends, and the engine is handed
    // the same clearing action.
    ArpCache::clear();

    installQtTranslations(); // before the first window: Qt's dialogs and buttons speak Russian

    WidgetMessageService messages;
    const QString passwordPath = PasswordFile::defaultPath();
    PasswordFile password;
    const PasswordFile::Status status = PasswordFile::read(passwordPath, password);
    if (status == PasswordFile::Status::CannotOpen) {
        messages.show(MessageService::Icon::Error, text::kErrorCaption,
                      QStringLiteral("Не могу открыть файл data.dll в текущей директории."));
        return 1;
    }
    // The change-password start is checked before the damaged-file test, so only a file that
    // cannot be opened stops it. The program then exits with 0 whatever the dialog's result.
    if (startModeFor(args) == StartMode::ChangePassword) {
        PasswordChangeDialog dialog(passwordPath, messages);
        dialog.exec();
        return 0;
    }
    if (status == PasswordFile::Status::Damaged) {
        messages.show(MessageService::Icon::Error, text::kErrorCaption,
                      QStringLiteral("Файл data.dll поврежден."));
        return 1;
    }
    if (password.passwordRequired()) {
        PasswordWindow window(passwordPath, messages);
        // Closing or rejecting the password window ends the program with 1 before any engine or
        // main window is made.
        if (window.exec() != QDialog::Accepted)
            return 1;
    }

    const NameListsLocation names = nameListsLocation(QCoreApplication::applicationDirPath());
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VLNLoader"));
    EngineOptions options;
    options.listenPort = portOption(args, QStringLiteral("--listen-port"), kListenPort);
    options.boardCommandPort = portOption(args, QStringLiteral("--board-port"), kBoardCommandPort);
    LoaderEngine engine(messages, loadNameLists(names.path), options);
    engine.setArpCacheClearer([] { ArpCache::clear(); });

    TForm1 window(engine, messages, settings);
    messages.setParent(&window);
    window.setChosenFiles(readChosenFiles(settings));
    // When the name lists cannot be kept beside the program, the log states the folder used
    // instead.
    if (!names.besideProgram)
        window.log(QStringLiteral("Папка программы закрыта для записи; списки имён хранятся в ") + names.path,
                   LogLine);
    window.show();
    const int result = app.exec();
    ArpCache::clear();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    // The command-line mode needs no widgets, so it runs on a QCoreApplication.
    if (commandLineMode(argc, argv)) {
        QCoreApplication app(argc, argv);
        return runCommandLine(app.arguments());
    }
    QApplication app(argc, argv);
    return runWindow(app);
}
