/*
 * Wires the journal windows into the shell: it registers the filter and cleaning windows, gives
 * the monitoring engine a journal cleaner, and on start builds the shared filter and connects
 * frame and notifier signals. A journal opens either as one MDI child or as one free top-level
 * window. Editing the filter applies a copy to every open window and keeps it only when a window
 * accepts it. Cleaning runs at once when there is no request board, else it is published to the
 * board and finished when the engine reports it.
 */
#include "journal/gui/JournalWindows.h"

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "journal/JournalCleaner.h"
#include "journal/gui/TfmFilter.h"
#include "journal/gui/TfmSelectDate.h"
#include "journal/gui/TfmStatistics.h"
#include "link/monitor/RequestBoard.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/EngineBridge.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/RightsService.h"
#include "shell/ShellApplication.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"

#include <QDebug>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

namespace rc::journal {

using rc::link::JournalCleaningState;
using rc::shell::ChildKind;

namespace {

// Keys of the journal windows in the child window registry.
constexpr int childKey = 1;
// The child and free journal windows use different keys in the child window registry.
constexpr int freeKey = 2;
// The cleaning window's key on the request board.
constexpr int cleaningKey = 1;

// Payload keys the cleaner writes into the board state and onRecord() reads back.
const QString errorKey = QStringLiteral("error");
const QString removedKey = QStringLiteral("removed");

} // namespace

JournalWindows::JournalWindows(rc::shell::ShellApplication& shell, rc::shell::EngineBridge* engine,
                               QObject* parent)
    : QObject(parent)
    , m_shell(shell)
    , m_ctx(shell.context())
{
    using Stage = rc::shell::KeptWindows::Stage;
    // The cleaning window's request and cancel signals are routed to this object.
    shell.keptWindows().add<TfmSelectDate>(Stage::WithFrame, [this] {
        auto* window = new TfmSelectDate(*m_ctx.messages);
        connect(window, &TfmSelectDate::requested, this, &JournalWindows::onCleaningRequested);
        connect(window, &TfmSelectDate::cancelled, this, &JournalWindows::onCleaningCancelled);
        return window;
    });
    shell.keptWindows().add<TfmFilter>(Stage::WithFrame, [this] { return new TfmFilter(*m_ctx.messages); });
    if (engine) {
        rc::link::RequestBoard& board = engine->board();
        // The board is captured by reference in the setup and in the cleaner it makes.
        engine->addEngineSetup(
            [&board](rc::link::MonitoringEngine& e) { e.setJournalCleaner(JournalWindows::cleaner(board)); });
        connect(engine, &rc::shell::EngineBridge::windowRecord, this, &JournalWindows::onRecord);
    }
    connect(&shell, &rc::shell::ShellApplication::started, this, &JournalWindows::onStarted);
}

JournalWindows::~JournalWindows() = default;

// Runs on the connection it is given, then writes the error (empty on success) and the rows
// removed into the state under its own key, where onRecord() reads them.
rc::link::MonitoringEngine::JournalCleaner JournalWindows::cleaner(rc::link::RequestBoard& board)
{
    return [&board](const JournalCleaningState& state, const QSqlDatabase& db) {
        const CleaningResult result = JournalCleaner::clean(db, CleaningRequest::fromPayload(state.payload));
        if (!result.ok)
            qWarning().noquote() << "journal cleaning:" << result.error;
        board.modify<JournalCleaningState>(state.key(), [&result](JournalCleaningState& s) {
            s.payload.insert(errorKey, result.ok ? QString() : result.error);
            s.payload.insert(removedKey, result.rowsRemoved);
        });
    };
}

// m_filterReady is set only on success, so makeWindow() tries again after a failure; without a
// rights service the user is 0.
void JournalWindows::initFilter()
{
    // The filter as the program starts: every switch off, today's dates, the current user.
    try {
        m_filter = JournalFilter::initial(m_ctx.db(), m_ctx.rights ? m_ctx.rights->currentUser() : 0,
                                          QDate::currentDate());
        m_filterReady = true;
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "journal filter:" << e.message();
    }
}

// The filter is rebuilt on every start signal, but m_connected keeps the connections from being
// made twice.
void JournalWindows::onStarted()
{
    initFilter();
    if (m_connected)
        return;
    m_connected = true;
    if (rc::shell::TfmFrameForm* frame = m_shell.frame()) {
        connect(frame, &rc::shell::TfmFrameForm::statisticsRequested, this,
                [this](bool asChild) { openJournal(asChild); });
        // The frame closes its MDI children itself; a free journal window goes with it.
        connect(frame, &rc::shell::TfmFrameForm::closed, this, [this] {
            // A window without an MDI sub-window as parent is the free one; MDI children are
            // closed by the frame.
            for (TfmStatistics* window : windows())
                if (!qobject_cast<QMdiSubWindow*>(window->parentWidget()))
                    delete window;
        });
    }
    if (m_ctx.database)
        connect(&m_ctx.database->journalNotifier(), &rc::db::JournalNotifier::rowsAdded, this, [this] {
            for (TfmStatistics* window : windows())
                window->rowsAdded();
        });
}

QList<TfmStatistics*> JournalWindows::windows() const
{
    return m_ctx.children ? m_ctx.children->windowsOf<TfmStatistics>(ChildKind::Statistics)
                          : QList<TfmStatistics*>{};
}

TfmFilter* JournalWindows::filterDialog() const
{
    return m_ctx.windows->get<TfmFilter>();
}

TfmSelectDate* JournalWindows::cleaningWindow() const
{
    return m_ctx.windows->get<TfmSelectDate>();
}

TfmStatistics* JournalWindows::makeWindow()
{
    if (!m_filterReady)
        initFilter();
    auto* window = new TfmStatistics(m_ctx);
    connect(window, &TfmStatistics::filterRequested, this, &JournalWindows::editFilter);
    connect(window, &TfmStatistics::cleanRequested, this, &JournalWindows::openCleaning);
    return window;
}

TfmStatistics* JournalWindows::openJournal(bool asChild)
{
    rc::shell::TfmFrameForm* frame = m_shell.frame();
    if (asChild) {
        // At most one child journal: an open one is brought forward instead of a second being
        // made.
        if (auto* open = m_ctx.children->find<TfmStatistics>(ChildKind::Statistics, childKey)) {
            frame->bringForward(open);
            return open;
        }
        TfmStatistics* window = makeWindow();
        QMdiSubWindow* sub = frame->addChildWindow(window, ChildKind::Statistics, childKey);
        // As large as the frame allows, wholly inside it.
        const QRect area = frame->mdiArea()->viewport()->rect();
        // Example: a 1400x900 viewport gives 1100x520; a 800x400 one gives 800x400. The move then
        // keeps the window wholly inside the area.
        const QSize size(std::min(1100, area.width()),
                         std::min(std::max(520, area.height() / 2), area.height()));
        sub->resize(size);
        sub->move(std::max(0, std::min(sub->x(), area.width() - size.width())),
                  std::max(0, std::min(sub->y(), area.height() - size.height())));
        window->applyFilter(m_filter);
        window->grid()->setFocus();
        return window;
    }

    // The free window: any journal window closes first.
    for (TfmStatistics* open : windows()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget()))
            sub->close();
        else
            open->close();
    }
    TfmStatistics* window = makeWindow();
    // Deleted on close, so its destroyed signal fires and the tray icon can return.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(frame ? frame->windowIcon() : QIcon());
    m_ctx.children->add(window, ChildKind::Statistics, freeKey);
    if (frame) {
        // While the free journal window shows, the tray icon hides; it comes back when the window closes.
        frame->setTrayIconShown(false);
        connect(window, &QObject::destroyed, frame, [frame] {
            // The icon returns only when the frame is hidden and the program is not exiting.
            if (!frame->isVisible() && !frame->exiting())
                frame->setTrayIconShown(true);
        });
    }
    window->show();
    window->applyFilter(m_filter);
    window->raise();
    window->activateWindow();
    window->grid()->setFocus();
    return window;
}

void JournalWindows::editFilter()
{
    TfmFilter* dialog = filterDialog();
    if (!dialog)
        return;
    QList<JournalUser> users;
    // The half-sets are reloaded into the kept filter even when the dialog is cancelled; their
    // ticks are kept.
    try {
        // The half-sets the journal names and the live ones, the ticks kept; the users the journal names.
        m_filter.reloadPoints(m_ctx.db());
        users = JournalFilter::journalUsers(m_ctx.db());
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return;
    }
    JournalFilter edited = m_filter;
    if (!dialog->edit(edited, users))
        return;
    const QList<TfmStatistics*> open = windows();
    // With no window open the edited filter is kept as it is; otherwise it is kept when at least
    // one window accepts it.
    bool applied = open.isEmpty();
    for (TfmStatistics* window : open)
        applied = window->applyFilter(edited) || applied;
    // A refused condition leaves the filter as it was.
    if (applied)
        m_filter = edited;
}

void JournalWindows::openCleaning()
{
    if (TfmSelectDate* window = cleaningWindow())
        window->showFor(QDate::currentDate());
}

void JournalWindows::onCleaningRequested()
{
    TfmSelectDate* window = cleaningWindow();
    CleaningRequest request = window->request();
    // The cleaning is stamped with the current user, or 0 without a rights service.
    request.user = m_ctx.rights ? m_ctx.rights->currentUser() : 0;
    if (!m_ctx.board) {
        // Without a monitoring engine the cleaning runs here, on the window's connection.
        const CleaningResult result = JournalCleaner::clean(m_ctx.db(), request);
        finishCleaning(result.ok ? QString() : result.error);
        return;
    }
    JournalCleaningState state;
    state.id = cleaningKey;
    state.showing = true;
    state.buttonTag = 1;
    state.payload = request.toPayload();
    // The result comes back later through onRecord() once the engine reports "cleaned".
    m_ctx.board->publish(state);
    m_ctx.board->raiseNewJob();
}

void JournalWindows::onCleaningCancelled()
{
    if (m_ctx.board)
        m_ctx.board->remove<JournalCleaningState>(cleaningKey);
}

void JournalWindows::onRecord(const rc::link::WindowRecord& record)
{
    if (record.window != rc::link::WindowKind::JournalCleaning || record.what != QStringLiteral("cleaned"))
        return;
    QString error;
    if (m_ctx.board) {
        // The error is read from the state before the state is removed from the board.
        if (const auto state = m_ctx.board->find<JournalCleaningState>(cleaningKey))
            error = state->payload.value(errorKey).toString();
        m_ctx.board->remove<JournalCleaningState>(cleaningKey);
    }
    finishCleaning(error);
}

// Open journal windows reload whether or not the cleaning failed, since rows may have been removed
// either way.
void JournalWindows::finishCleaning(const QString& error)
{
    if (TfmSelectDate* window = cleaningWindow())
        window->finishCleaning();
    for (TfmStatistics* window : windows())
        window->reload();
    if (!error.isEmpty()) {
        m_ctx.messages->error(error, QStringLiteral("Ошибка"));
        return;
    }
    // With the engine, the engine asks for the rebuilt monitoring list itself.
    rc::shell::TfmFrameForm* frame = m_shell.frame();
    if (!m_ctx.board && frame)
        frame->DeviceRefreshMonitoring();
}

} // namespace rc::journal
