#pragma once

#include "shell/ShellContext.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace rc::db {
class Database;
class MonitoringDatabase;
} // namespace rc::db

namespace rc::shell {

class ChildWindowRegistry;
class KeptWindows;
class MessageService;
class MonitoringThread;
class PasswordPrompt;
class ProgramSettings;
class RightsService;
class RingWindows;
class TfSplash;
class TfmFrameForm;
class UserJournal;
class UserStore;

// Start-up and shutdown of the control centre. The program's main() makes one, lets the other
// subsystems register their kept windows and hooks (keptWindows(), the frame's signals once
// started), calls start() and runs the event loop until finished() is emitted.
//
// Start-up, in order: the splash; the GUI database connection with the schema check; the kept
// windows of the frame stage (one splash step each); the monitoring thread with its own
// connection; the stored settings; the journal event "Старт программы"; the monitoring work list.
// Then, unless "-a": the kept windows of the after-frame stage, the splash closes, the tray icon
// shows (or, without a tray, the frame after a login; the login prompt opens once the event loop
// runs). With "-a" the splash stays until the frame is shown.
// Shutdown (exit confirmed or SIGTERM/SIGINT): the frame closes its children, journals the end and
// writes the settings; then stale per-ring tables are dropped, the monitoring thread is stopped
// and the windows are deleted.
class ShellApplication : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool frameOnly = false;            // "-a"
        QString dataFolder;                // resolved and existing
        std::optional<bool> trayAvailable; // default: whether the desktop has a system tray
        bool showSplash = true;
    };

    ShellApplication(Options options, MessageService& messages, QObject* parent = nullptr);
    ~ShellApplication() override;

    // Registration before start().
    KeptWindows& keptWindows() { return *m_windows; }
    // The login prompt to use instead of the "Пароль" window (tests).
    void setPasswordPrompt(PasswordPrompt* prompt);
    // The ring windows (see RingWindows); the frame's ring commands open rings through them.
    void setRingWindows(RingWindows* rings) { m_ctx.rings = rings; }
    // The monitoring engine's factory (see MonitoringThread::setEngineFactory).
    void setEngineFactory(std::function<QObject*(rc::db::MonitoringDatabase&, MonitoringThread&)> factory)
    {
        m_engineFactory = std::move(factory);
    }

    // Runs the start-up. Throws rc::db::DbError when the database cannot be opened or upgraded.
    void start();

    ShellContext& context() { return m_ctx; }
    TfmFrameForm* frame() const { return m_frame.get(); }
    TfSplash* splash() const { return m_splash; }
    bool isFinished() const { return m_finished; }

    // SIGTERM/SIGINT: closes any open modal dialog and ends the program in the orderly way,
    // without the question.
    void terminate();

    // The program's caption (message boxes of start-up).
    static QString caption();
    // What a second start says, worded for a desktop with or without a system tray.
    static QString alreadyRunningText(bool trayAvailable);
    // Another start of the program asked this copy to come to the front.
    void activate();

signals:
    // Emitted at the end of start-up (the journal filter and the like initialise here).
    void started();
    // The program has ended; main() leaves the event loop.
    void finished();

private:
    void createFrame();
    void finish();
    void openGateLater();
    static void closeModalWindows();

    Options m_options;
    MessageService& m_messages;
    ShellContext m_ctx;
    bool m_trayAvailable = false;
    bool m_finished = false;
    std::unique_ptr<rc::db::Database> m_database;
    std::unique_ptr<UserJournal> m_journal;
    std::unique_ptr<UserStore> m_users;
    std::unique_ptr<RightsService> m_rights;
    std::unique_ptr<ProgramSettings> m_settings;
    std::unique_ptr<ChildWindowRegistry> m_children;
    std::unique_ptr<KeptWindows> m_windows;
    std::unique_ptr<MonitoringThread> m_monitoring;
    std::unique_ptr<TfmFrameForm> m_frame;
    TfSplash* m_splash = nullptr;
    PasswordPrompt* m_prompt = nullptr;
    std::unique_ptr<PasswordPrompt> m_ownPrompt;
    std::function<QObject*(rc::db::MonitoringDatabase&, MonitoringThread&)> m_engineFactory;
    bool m_frameClosing = false;
};

} // namespace rc::shell
