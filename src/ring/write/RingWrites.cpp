/*
 * Runs the ring write from the ring windows and shows its progress. install registers the start
 * and stop commands with RingWindowManager and attaches a ProgressPanel under each ring window,
 * kept in m_windows by ring code. The window and the engine share state only through the request
 * board: start publishes the rows and tag 1, and stop and closePanel move the tag to 2, 3, 1 or 0.
 * Board posts trigger refreshGrid for every window. Engine records arrive through takeRecord,
 * which keeps per-serial script positions for the bars and calls ended, where the remembered
 * closeTag is applied once.
 */
#include "ring/write/RingWrites.h"

#include "config/TransitProblems.h"
#include "config/model/LoopBack.h"
#include "config/model/RingSnapshot.h"
#include "db/SqlUtil.h"
#include "link/write/RingWrite.h"
#include "link/write/SettingsScript.h"
#include "link/write/WriteTexts.h"
#include "ring/DiagramScene.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/live/LiveWidgets.h"
#include "ring/write/ProgressPanel.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/EngineBridge.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/TfmTrm.h"

#include <QDebug>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QSqlQuery>

namespace rc::ring::write {

using rc::link::ProgressRow;
using rc::link::RingWindowState;
using rc::link::WindowKind;
using rc::link::WindowRecord;
using rc::shell::MessageIcon;
namespace status = rc::link::write::status;
namespace records = rc::link::write::records;
namespace result = rc::link::write::result;

RingWrites::RingWrites(rc::shell::ShellContext& ctx, RingWindowManager& rings, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_rings(rings)
{}

RingWrites::~RingWrites() = default;

void RingWrites::install()
{
    // The half-set argument of the command is ignored; both commands act on the whole ring.
    m_rings.setHandler(RingCommand::RingWrite,
                       [this](TfmLoops& window, const HalfSetRef&) { start(window); });
    m_rings.setHandler(RingCommand::StopRingWrite,
                       [this](TfmLoops& window, const HalfSetRef&) { stop(window); });
    // Windows opened later are attached on the signal; those already open are attached right away
    // below.
    connect(&m_rings, &RingWindowManager::ringOpened, this,
            [this](int kod, TfmLoops* window) { attach(kod, window); });
    for (TfmLoops* window : m_rings.windows())
        attach(window->ringCode(), window);
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this, &RingWrites::takeRecord);
    // Queued, so every attached ring's grid is refreshed from the event loop after the post has
    // returned.
    if (m_ctx.board)
        connect(
            m_ctx.board, &rc::link::RequestBoard::posted, this,
            [this] {
                for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it)
                    refreshGrid(it.key());
            },
            Qt::QueuedConnection);
}

void RingWrites::attach(int ring, TfmLoops* window)
{
    // Attaching the same window twice makes no second panel; a different window for the same ring
    // replaces the entry.
    if (!window || (m_windows.contains(ring) && m_windows.value(ring).window == window))
        return;
    Window w;
    w.window = window;
    w.panel = new ProgressPanel(window);
    w.splitter = window->setBottomPanel(w.panel);
    m_windows.insert(ring, w);
    connect(w.panel, &ProgressPanel::closeClicked, this, [this, window] { closePanel(*window, true); });
    // A close request during a write goes through closePanel as not-by-operator, which may close
    // the window itself.
    window->setCloseDuringWrite([this, window] { closePanel(*window, false); });
    // A visible grid lists the ring's half-sets again once some were deleted.
    connect(window, &TfmLoops::halfSetsDeleted, this, [this, window] {
        if (Window* shown = windowOf(window->ringCode()); shown && shown->panel && !shown->panel->isHidden())
            fillByName(*window);
    });
    // The entry is dropped only if it still belongs to this window or its stored pointer has
    // already gone null, so a newer window for the same ring keeps its entry.
    connect(window, &QObject::destroyed, this, [this, ring, window] {
        if (m_windows.value(ring).window == window || !m_windows.value(ring).window)
            m_windows.remove(ring);
    });
    fillByName(*window);
}

RingWrites::Window* RingWrites::windowOf(int ring)
{
    auto it = m_windows.find(ring);
    // An entry whose window is gone counts as absent for every caller.
    return it == m_windows.end() || !it->window ? nullptr : &*it;
}

rc::ring::live::TfmOzid* RingWrites::waitingWindow() const
{
    return m_waiting;
}

ProgressPanel* RingWrites::panel(int ring) const
{
    return m_windows.value(ring).panel;
}

std::optional<RingWindowState> RingWrites::state(int ring) const
{
    // Without a board there is no state, and callers treat that as an idle ring.
    return m_ctx.board ? m_ctx.board->find<RingWindowState>(ring) : std::nullopt;
}

void RingWrites::fillByName(TfmLoops& window)
{
    Window* w = windowOf(window.ringCode());
    if (!w || !w->panel)
        return;
    w->panel->reset();
    // Clearing shown makes the next refreshGrid compare against nothing, so board rows are drawn
    // again.
    w->shown.clear();
    try {
        QSqlQuery q = rc::db::execOrThrow(
            m_ctx.db(),
            QStringLiteral("select name,id,serialnumber from devices where visible=true and loop=? "
                           "order by name"),
            {window.ringCode()});
        while (q.next())
            w->panel->setProgressRow(-1, 0, 10, QString(), q.value(0).toString(), q.value(2).toString());
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "ring write:" << e.message();
    }
}

void RingWrites::showPanel(Window& w, bool shown)
{
    if (w.panel)
        w.panel->setVisible(shown);
    if (shown && w.splitter && w.window) {
        // Every row when there is room, at most half of the window.
        const int total = w.splitter->height();
        // The preferred height is capped at half the splitter but never below 100, and the panel's
        // minimum wins over both; e.g. a 600-pixel splitter gives 150 for a preferred 150 and 300
        // for a preferred 400.
        const int panel = qBound(w.panel->minimumHeight(), w.panel->preferredHeight(), qMax(total / 2, 100));
        w.splitter->setSizes({total - panel, panel});
    }
}

void RingWrites::setTag(TfmLoops& window, int tag, const QList<ProgressRow>* rows)
{
    if (rows && m_ctx.board) {
        // The rows are written into the board state after publishState and before the tag changes,
        // so the state holds them when the tag is set.
        window.publishState();
        const QList<ProgressRow> copy = *rows;
        m_ctx.board->modify<RingWindowState>(window.ringCode(), [&](RingWindowState& s) { s.rows = copy; });
    }
    window.setRingWriteTag(tag);
}

bool RingWrites::start(TfmLoops& window, bool byOperator)
{
    const int ring = window.ringCode();
    rc::shell::MessageService& messages = *m_ctx.messages;
    // The ring must be closed: each block needs exactly two links, and the first one that does not
    // have two stops the start.
    for (HalfSetBlock* block : window.scene()->blocks()) {
        if (window.scene()->diagram().linkCount(block->id()) != 2) {
            messages.show(QStringLiteral("Кольцо не замкнуто!"), QStringLiteral("Внимание!"),
                          MessageIcon::Information);
            return false;
        }
    }
    const int mode = m_rings.engineStatus().linkMode;
    // In these link modes an operator's start is refused without a message; a start from the test
    // cycle skips this check.
    if (byOperator && (mode == 2 || mode == 3 || mode == 4 || mode == 6))
        return false;
    const QString advice = QStringLiteral("Совет");
    // An open matrix or device-settings window for this ring blocks the write until it is closed.
    if (m_ctx.children->MatrixForm(ring)) {
        messages.show(QStringLiteral("Закройте пожалуйста матрицу!"), advice, MessageIcon::Information);
        return false;
    }
    if (m_ctx.children->AdjustFormKodloop(ring)) {
        messages.show(QStringLiteral("Закройте пожалуйста настройки устройств!"), advice,
                      MessageIcon::Information);
        return false;
    }
    Window* w = windowOf(ring);
    if (!w)
        return false;
    // A close request left over from an earlier write must not act when this one ends.
    w->closeTag = 0;
    const bool testCycle = m_ctx.board && m_ctx.board->frame().ringWriteTest;
    // No confirmation is asked when the test cycle restarts the write or the board's test flag is
    // set.
    if (byOperator && !testCycle &&
        !messages.confirm(QStringLiteral("Записать настройки кольца в оборудование?"),
                          QStringLiteral("Внимание")))
        return false;

    QList<ProgressRow> rows;
    try {
        // Every value that would go into a command is checked before anything is sent.
        if (const std::optional<rc::link::write::ScriptProblem> problem =
                rc::link::write::checkRing(m_ctx.db(), ring)) {
            messages.error(problem->message(), QStringLiteral("Ошибка"));
            return false;
        }
        // The transit maps of the ring are made afresh (AutoZavorot) before the write.
        const rc::config::TransitReport report = rc::config::LoopBack(m_ctx.db()).AutoZavorot(ring);
        // Transit problems are reported but do not stop the write.
        if (!report.ok())
            rc::config::reportTransitProblems(
                m_ctx, ring, report,
                rc::config::RingSnapshot::load(m_ctx.db(), rc::config::TableSet::saved(ring)));
        rows = rc::link::write::ringWriteRows(m_ctx.db(), ring);
    } catch (const rc::db::DbError& e) {
        messages.error(e.message(), QStringLiteral("Ошибка"));
        return false;
    }
    // The grid is first listed by device name; the write rows then overwrite indices 0..n-1 in
    // write order. setProgressRow drops indices beyond the listed devices.
    fillByName(window);
    for (int i = 0; i < rows.size(); ++i)
        w->panel->setProgressRow(i, 0, 10, QString(), rows.at(i).name, rows.at(i).serial);
    // Positions from an earlier write would show stale bars.
    w->steps.clear();
    // shown equals the published rows, so refreshGrid skips until the engine changes them.
    w->shown = rows;
    showPanel(*w, true);
    setTag(window, 1, &rows);
    return true;
}

void RingWrites::stop(TfmLoops& window, bool byOperator)
{
    const int ring = window.ringCode();
    Window* w = windowOf(ring);
    const std::optional<RingWindowState> s = state(ring);
    // There is nothing to stop while the tag is 0 or the board is missing.
    if (!w || !s || s->actionTag == 0)
        return;
    bool started = false;
    // The write counts as started once any row has a status.
    for (const ProgressRow& row : s->rows)
        started = started || !row.status.isEmpty();
    if (started) {
        window.setRingWriteTag(2); // the engine waits while the operator is asked
        const bool yes = m_ctx.messages->confirm(
            QStringLiteral("Прервать запись настроек кольца в оборудование?"), QStringLiteral("Внимание"));
        // The state is read again after the modal question, because the engine can change the tag
        // while it is open.
        const std::optional<RingWindowState> now = state(ring);
        if (!now || now->actionTag != 2)
            return; // the write ended meanwhile
        if (yes) {
            showWaiting(window);
            // Tag 3 hands the stop to the engine; ended hides the waiting window.
            window.setRingWriteTag(3);
        } else {
            // Declining also drops any close that closePanel was about to remember, and tag 1
            // resumes the write.
            w->closeTag = 0;
            window.setRingWriteTag(1);
        }
        return;
    }
    // Nothing reported yet: the write ends at once (what a job already sent is discarded by the engine).
    w->closeTag = 0;
    window.setRingWriteTag(0);
    // Only closePanel (byOperator false) hides the panel here; an operator's stop keeps the grid
    // visible.
    if (!byOperator)
        showPanel(*w, false);
}

void RingWrites::closePanel(TfmLoops& window, bool byOperator)
{
    Window* w = windowOf(window.ringCode());
    if (!w)
        return;
    const std::optional<RingWindowState> s = state(window.ringCode());
    // Idle: "X" only hides the panel, while a window close request also closes the window.
    if (!s || s->actionTag == 0) {
        showPanel(*w, false);
        if (!byOperator)
            window.close();
        return;
    }
    // Asks the operator if the write has started, otherwise ends it at once and hides the panel.
    stop(window, false);
    const std::optional<RingWindowState> after = state(window.ringCode());
    const int tag = after ? after->actionTag : 0;
    // Tag 3 means a stop is running: closeTag 1 (hide) or 2 (close window) is applied in ended.
    // Tag 1 means the operator declined and nothing happens.
    if (tag == 3)
        w->closeTag = byOperator ? 1 : 2; // honoured when the stop has been carried out
    else if (tag == 0 && !byOperator)
        window.close();
}

void RingWrites::refreshGrid(int ring)
{
    Window* w = windowOf(ring);
    const std::optional<RingWindowState> s = state(ring);
    // Skipped when the board has no rows or they equal the last rows drawn, so repeated posts cost
    // nothing.
    if (!w || !w->panel || !s || s->rows.isEmpty() || s->rows == w->shown)
        return;
    // A different row count rebuilds the grid by appending; the loop below then sets each row's
    // values.
    if (w->panel->dataRows() != s->rows.size()) {
        w->panel->reset();
        for (const ProgressRow& row : s->rows)
            w->panel->setProgressRow(-1, 0, 10, row.status, row.name, row.serial);
    }
    for (int i = 0; i < s->rows.size(); ++i) {
        const ProgressRow& row = s->rows.at(i);
        int step = 0;
        int steps = 10;
        // Writing rows use the last position reported for that serial (0 of 10 by default).
        // Awaiting-commit and committed rows show a full bar. Any other status shows PROG0, or
        // STOP for a lost link.
        if (row.status == status::Writing) {
            const auto [position, count] = w->steps.value(row.serial, {0, 10});
            step = position;
            steps = count;
        } else if (row.status == status::AwaitingCommit || row.status.startsWith(status::Committed)) {
            step = steps = 10;
        }
        w->panel->setProgressRow(i, step, steps, row.status, row.name, row.serial);
    }
    w->shown = s->rows;
}

void RingWrites::takeRecord(const WindowRecord& record)
{
    // Records of other window kinds are ignored.
    if (record.window != WindowKind::Ring)
        return;
    const int ring = record.ring;
    Window* w = windowOf(ring);
    if (record.what == QStringLiteral("progress")) {
        if (!w || !w->panel)
            return;
        const int position = record.values.value(QStringLiteral("position")).toInt();
        const int count = record.values.value(QStringLiteral("count")).toInt();
        // The new position is stored even when nothing is repainted. E.g. 31 of 100 and 35 of 100
        // both give "PROG3" and return early, while 39 to 40 of 100 changes to "PROG4".
        const auto old = w->steps.value(record.serial, {0, 10});
        w->steps.insert(record.serial, {position, count});
        // The picture changes ten times a script: only then is the row painted again.
        if (pictureName(old.first, old.second, {}) == pictureName(position, count, {}))
            return;
        // Only rows that have this serial and are still Writing get the new bar.
        for (int i = 0; i < w->shown.size(); ++i)
            if (w->shown.at(i).serial == record.serial && w->shown.at(i).status == status::Writing)
                w->panel->setProgressRow(i, position, count, status::Writing, w->shown.at(i).name,
                                         record.serial);
    } else if (record.what == records::Ended) {
        ended(ring, record.values);
    } else if (record.what == QStringLiteral("break") &&
               record.values.value(QStringLiteral("activity")).toInt() ==
                   int(rc::link::LinkMode::RingWrite)) {
        ended(ring, {}); // "Нет связи с оборудованием." comes from the engine's break handling
    } else if (record.what == records::TestLines) {
        // Test lines go to the errors window, which is centred and shown without taking focus only
        // when it is not yet visible.
        if (auto* errors = m_ctx.windows->get<rc::shell::TfmErrors>()) {
            for (const QString& line : record.values.value(QStringLiteral("lines")).toStringList())
                errors->append(line);
            if (!errors->isVisible()) {
                rc::shell::centreOn(errors, m_ctx.frame);
                errors->setAttribute(Qt::WA_ShowWithoutActivating);
                errors->show();
            }
        }
    } else if (record.what == records::TestCounter) {
        // The counter is set only on an existing terminal window; none is created for it.
        if (auto* trm = m_ctx.windows->existing<rc::shell::TfmTrm>())
            trm->setCounter(record.values.value(QStringLiteral("seconds")).toInt());
    }
}

void RingWrites::ended(int ring, const QVariantMap& values)
{
    closeWaiting();
    // The grid takes the final statuses from the board before the message is shown.
    refreshGrid(ring);
    Window* w = windowOf(ring);
    const QString text = values.value(QStringLiteral("text")).toString();
    if (!text.isEmpty()) {
        // A result of NoCommit gets a warning icon; any other result with text gets an error icon.
        const bool warning = values.value(QStringLiteral("result")).toString() == result::NoCommit;
        m_ctx.messages->show(text, QStringLiteral("Ошибка"),
                             warning ? MessageIcon::Warning : MessageIcon::Error);
    }
    if (!w)
        return;
    // exchange reads and clears closeTag, so the remembered close acts once.
    const int tag = std::exchange(w->closeTag, 0);
    if (tag == 1) {
        showPanel(*w, false);
    } else if (tag == 2 && w->window) {
        // Inside an MDI area the sub-window frame is closed, otherwise the ring window itself.
        QWidget* outer = qobject_cast<QMdiSubWindow*>(w->window->parentWidget()) ? w->window->parentWidget()
                                                                                 : w->window.data();
        outer->close();
    }
}

void RingWrites::showWaiting(TfmLoops& window)
{
    // One waiting window is created on first use, parented to the main frame or else the ring
    // window, and reused afterwards.
    if (!m_waiting)
        m_waiting = new rc::ring::live::TfmOzid(m_ctx.frame ? static_cast<QWidget*>(m_ctx.frame) : &window);
    rc::shell::centreOn(m_waiting, m_ctx.frame);
    m_waiting->show();
    m_waiting->raise();
}

void RingWrites::closeWaiting()
{
    if (m_waiting)
        m_waiting->hide();
}

} // namespace rc::ring::write
