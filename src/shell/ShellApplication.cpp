/*
 * Builds and tears down the control centre's shell around one shared context. The constructor
 * fills the context with the pieces that exist from the start and registers a factory for each
 * kept window in two stages. start() runs createFrame() under a wait cursor: database, user store,
 * journal, rights, frame, the frame-stage windows, the monitoring thread and the settings, each
 * joining the context as it is made. It then either creates the after-frame stage and uses the
 * tray, or defers the login gate. terminate(), the frame's closed signal and the destructor all
 * reach finish(), which acts only once.
 */
#include "shell/ShellApplication.h"

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/MonitoringThread.h"
#include "shell/PasswordPrompt.h"
#include "shell/ProgramSettings.h"
#include "shell/RightsService.h"
#include "shell/RingDialogs.h"
#include "shell/RingFileCommands.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/TfmGetPswd.h"
#include "shell/TfmParameterJoin.h"
#include "shell/TfmPreferences.h"
#include "shell/TfmUsers.h"
#include "shell/UserJournal.h"
#include "shell/UserStore.h"

#include <QApplication>
#include <QDebug>
#include <QSystemTrayIcon>
#include <QTimer>

namespace rc::shell {

namespace {

// The login prompt of the program: the kept "Пароль" window.
class KeptPasswordPrompt : public PasswordPrompt
{
public:
    explicit KeptPasswordPrompt(KeptWindows& windows)
        : m_windows(windows)
    {}
    std::optional<QString> askPassword() override
    {
        // With no kept TfmGetPswd window to fetch, the prompt yields no password.
        TfmGetPswd* window = m_windows.get<TfmGetPswd>();
        return window ? window->askPassword() : std::nullopt;
    }

private:
    KeptWindows& m_windows;
};

} // namespace

ShellApplication::ShellApplication(Options options, MessageService& messages, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_messages(messages)
    , m_settings(std::make_unique<ProgramSettings>())
    , m_children(std::make_unique<ChildWindowRegistry>())
    , m_windows(std::make_unique<KeptWindows>())
{
    // A set option overrides what the desktop reports; value_or evaluates its argument, so the
    // tray query runs either way.
    m_trayAvailable = m_options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    // Only the pieces that exist now go in; database, users, journal, rights, frame and monitoring
    // are added to the context in createFrame().
    m_ctx.dataFolder = m_options.dataFolder;
    m_ctx.messages = &m_messages;
    m_ctx.settings = m_settings.get();
    m_ctx.children = m_children.get();
    m_ctx.windows = m_windows.get();

    using Stage = KeptWindows::Stage;
    // Nothing is created here: WithFrame windows are built in createFrame() and AfterFrame windows
    // in start(), and then only without "-a".
    m_windows->add<TfmUsers>(Stage::WithFrame, [this] { return new TfmUsers(m_ctx); });
    m_windows->add<TfmGetPswd>(Stage::WithFrame, [] { return new TfmGetPswd; });
    m_windows->add<TfmErrors>(Stage::WithFrame, [] { return new TfmErrors; });
    m_windows->add<TfmInformation>(Stage::WithFrame, [] { return new TfmInformation; });
    m_windows->add<TfmAbout>(Stage::WithFrame, [] { return new TfmAbout; });
    // The lambda reads m_frame when it runs, not now, so it gets the frame because the WithFrame
    // stage is created only after m_frame is set.
    m_windows->add<TfmProgress>(Stage::WithFrame, [this] { return new TfmProgress(m_frame.get()); });
    m_windows->add<TfmNew>(Stage::WithFrame, [] { return new TfmNew; });
    m_windows->add<TfmOpen>(Stage::WithFrame, [this] { return new TfmOpen(m_ctx); });
    m_windows->add<TfmGetRingName>(Stage::WithFrame, [] { return new TfmGetRingName; });
    m_windows->add<TfmNewDevice>(Stage::WithFrame, [this] { return new TfmNewDevice(m_ctx); });
    m_windows->add<TfmDeleteInformation>(Stage::WithFrame, [] { return new TfmDeleteInformation; });
    m_windows->add<TfmPreferences>(Stage::WithFrame, [this] { return new TfmPreferences(m_ctx); });
    m_windows->add<TfmExportFile>(Stage::WithFrame, [this] { return new TfmExportFile(m_ctx); });
    m_windows->add<TfmSerNum>(Stage::AfterFrame, [] { return new TfmSerNum; });
    m_windows->add<TfmBreak>(Stage::AfterFrame, [] { return new TfmBreak; });
    m_windows->add<TfmParameterJoin>(Stage::AfterFrame, [this] { return new TfmParameterJoin(m_ctx); });
}

ShellApplication::~ShellApplication()
{
    // finish() runs first so stale tables are dropped and monitoring stops while the database
    // still exists; the resets then go from dependents to what they depend on, with rights before
    // the journal and users, and the database last.
    finish();
    m_windows->destroyAll();
    m_frame.reset();
    delete m_splash;
    m_monitoring.reset();
    m_rights.reset();
    m_journal.reset();
    m_users.reset();
    m_database.reset();
}

void ShellApplication::setPasswordPrompt(PasswordPrompt* prompt)
{
    // Kept for createFrame(); when rights already exist, they take the prompt at once.
    m_prompt = prompt;
    if (m_rights)
        m_rights->setPasswordPrompt(prompt);
}

void ShellApplication::start()
{
    if (!m_options.frameOnly)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // The override cursor is restored before rethrowing, so a failed start does not leave the wait
    // cursor set.
    try {
        createFrame();
    } catch (...) {
        if (!m_options.frameOnly)
            QApplication::restoreOverrideCursor();
        throw;
    }
    if (!m_options.frameOnly) {
        // Windows of the after-frame stage are created only in the normal mode.
        m_windows->createStage(KeptWindows::Stage::AfterFrame);
        if (m_splash)
            m_splash->close();
        QApplication::restoreOverrideCursor();
        if (m_trayAvailable)
            m_frame->setTrayIconShown(true);
        else
            openGateLater(); // without a tray the frame is the way in
    } else {
        // "-a" does not switch the tray icon on; the frame is shown after a login so that the
        // program can be reached at all, and the splash, left open until then, goes with it.
        if (m_splash)
            connect(m_frame.get(), &TfmFrameForm::shown, m_splash, &QWidget::close);
        openGateLater();
    }
    // When finish() ran during start-up, started is not emitted.
    if (!m_finished)
        emit started();
}

void ShellApplication::openGateLater()
{
    // The login prompt runs its own event loop; opened before the program's loop runs, an orderly
    // exit could not end it. So it opens once the event loop is running.
    QTimer::singleShot(0, this, [this] {
        // Rechecked when the timer fires, because the program may have finished or begun exiting
        // since it was queued.
        if (!m_finished && m_frame && !m_frame->exiting())
            m_frame->gate();
    });
}

QString ShellApplication::caption()
{
    return QStringLiteral("Центр управления \"Магистраль-N4\"");
}

QString ShellApplication::alreadyRunningText(bool trayAvailable)
{
    if (trayAvailable)
        return QStringLiteral("Это программа запущена!\nЧтобы открыть необходимое окно,нажмите правой "
                              "кнопки мыши на иконке в системной панели.");
    // Without a system tray the running copy shows its own window instead.
    return QStringLiteral("Это программа запущена!\nЕё окно выведено на передний план.");
}

void ShellApplication::closeModalWindows()
{
    // Hiding a dialog ends its event loop as a cancel would, without its closing logic (which
    // might ask something); the code that opened it then finds the program ending.
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        modal->hide();
    }
}

void ShellApplication::createFrame()
{
    if (m_options.showSplash) {
        m_splash = new TfSplash;
        m_splash->show();
    }
    // Each call moves the splash one step; it does nothing when no splash was asked for.
    auto advance = [this] {
        if (m_splash)
            m_splash->advance();
    };

    // The GUI's data module: the database with its schema brought up to date.
    m_database = std::make_unique<rc::db::Database>(m_options.dataFolder);
    m_ctx.database = m_database.get();
    m_users = std::make_unique<UserStore>(m_database->database());
    m_users->hashClearPasswords();
    m_journal = std::make_unique<UserJournal>(m_database->journal(), m_database->currentUser());
    // Journal write failures show an error box, except once finishing or terminate() has begun, so
    // that shutdown raises no boxes.
    m_journal->setFailureHandler([this](const QString& message) {
        if (!m_finished && !m_frameClosing)
            m_messages.error(message, QStringLiteral("Ошибка"));
    });
    m_rights = std::make_unique<RightsService>(*m_users, m_database->currentUser(), *m_journal, m_messages);
    m_ctx.users = m_users.get();
    m_ctx.journal = m_journal.get();
    m_ctx.rights = m_rights.get();
    // A prompt given through setPasswordPrompt() wins; otherwise the kept login window is fetched
    // anew on every ask.
    if (m_prompt) {
        m_rights->setPasswordPrompt(m_prompt);
    } else {
        m_ownPrompt = std::make_unique<KeptPasswordPrompt>(*m_windows);
        m_rights->setPasswordPrompt(m_ownPrompt.get());
    }
    advance();

    m_frame = std::make_unique<TfmFrameForm>(m_ctx, TfmFrameForm::Options{m_trayAvailable});
    m_ctx.frame = m_frame.get();
    // Closing the frame ends the program through finish().
    connect(m_frame.get(), &TfmFrameForm::closed, this, &ShellApplication::finish);
    connect(m_frame.get(), &TfmFrameForm::systemSettingsRequested, this, [this] {
        if (auto* preferences = m_windows->get<TfmPreferences>())
            preferences->showSettings();
    });

    // The splash advances as the frame-stage windows are created.
    m_windows->createStage(KeptWindows::Stage::WithFrame, advance);

    // The monitoring thread, with its own connection, for the whole run.
    m_monitoring = std::make_unique<MonitoringThread>(m_options.dataFolder, m_database->currentUser(),
                                                      &m_database->journalNotifier());
    m_ctx.monitoring = m_monitoring.get();
    // The factory is applied only here, so setEngineFactory() must come before start().
    if (m_engineFactory)
        m_monitoring->setEngineFactory(m_engineFactory);
    // A monitoring connection that fails to open is only logged; start-up goes on.
    if (!m_monitoring->start())
        qWarning().noquote() << "ringcenter: the monitoring connection could not be opened:"
                             << m_monitoring->error();
    advance();

    m_settings->load();
    // The start is journalled under 0 rather than a user code.
    m_journal->writeFor(0, UserJournal::ProgramStart);
    m_frame->DeviceRefreshMonitoring();
}

void ShellApplication::terminate()
{
    // Set first, so journal failures during the shutdown below show no box.
    m_frameClosing = true;
    closeModalWindows();
    // With a live frame, shutdown goes through the frame's exit, which ends in finish() via its
    // closed signal; otherwise finish() runs directly.
    if (m_frame && !m_finished)
        m_frame->exitProgram(false);
    else
        finish();
}

void ShellApplication::activate()
{
    if (m_frame && !m_finished)
        m_frame->activate();
}

void ShellApplication::finish()
{
    // Reached from the frame's closed signal, terminate() and the destructor; the flag makes every
    // call after the first do nothing.
    if (m_finished)
        return;
    m_finished = true;
    if (m_database) {
        // A database error here is logged and swallowed, so monitoring still stops and finished is
        // still emitted.
        try {
            m_database->dropStaleRingTables();
        } catch (const rc::db::DbError& e) {
            qWarning().noquote() << "ringcenter: stale ring tables were not dropped:" << e.message();
        }
    }
    if (m_monitoring)
        m_monitoring->stop();
    emit finished();
}

} // namespace rc::shell
