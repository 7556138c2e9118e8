#pragma once

#include "db/StatementCache.h"
#include "db/WorkList.h"
#include "link/Commands.h"
#include "link/monitor/ActivityParser.h"
#include "link/monitor/Job.h"
#include "link/monitor/RequestBoard.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>

// The two activities that run without an operator's request: ring polling visits the monitored half-sets of
// all rings in turn, state polling the open current-states windows. Here: the order in which they take
// their targets and the scripts they send.
namespace rc::link {

// The target of a job for a work-list row.
TDevice jobFor(const rc::db::WorkItem& item);

// Ring polling order over the work list.
//
// The targets are the rows of closed rings with something to poll (`ring` and `monitoring`), in work-list
// order, followed by one empty target that ends the round. The cursor starts at 0 and is advanced before
// use, so with targets A and B the jobs go B, empty, A, B, empty, A ...
//
// The per-half-set memories of the parsers have one slot per work-list row (slots 1..n in work-list order):
// when a target is taken from a list not seen before they are sized to the rows + 1 (never shrinking), and
// a slot that another half-set now holds is reset.
//
// Pace: a ring's polling round begins when the first of its half-sets is taken in a round of the order. With
// a round interval set, a ring's round does not begin until that long after its previous one began; the
// order then waits (next() gives an empty target and waiting() is true) without moving on.
class RingPollingOrder
{
public:
    // The next target; empty at the end of a round, while waiting for the pace, or when nothing is
    // monitored. `nowMs`: a steady clock in milliseconds.
    TDevice next(const rc::db::WorkList& list, ReplyParsers& memories, qint64 nowMs = 0);
    // The slot of a half-set as last assigned; 0 when it has none.
    int slotOf(int deviceId) const { return m_slotById.value(deviceId); }
    int cursor() const { return m_cursor; }
    // Rows with `ring` and `monitoring` both set.
    static int monitoredCount(const rc::db::WorkList& list);

    // The least time between the beginnings of two polling rounds of one ring; 0 = back to back.
    void setRoundInterval(qint64 ms) { m_intervalMs = ms; }
    qint64 roundInterval() const { return m_intervalMs; }
    // The last next() gave an empty target because the next round of a ring may not begin yet; it may at
    // waitUntil().
    bool waiting() const { return m_waiting; }
    qint64 waitUntil() const { return m_waitUntil; }

private:
    void follow(const rc::db::WorkList& list, ReplyParsers& memories);

    rc::db::WorkList m_list; // the list the slots were assigned for
    bool m_followed = false;
    QList<int> m_monitoredRows; // indices of the targets in m_list
    QList<int> m_slotIds;       // device id per slot (index 0 unused)
    QHash<int, int> m_slotById;
    int m_cursor = 0;
    qint64 m_intervalMs = 0;
    QHash<int, qint64> m_roundBegan; // ring code -> when its last round began
    QList<int> m_ringsInRound;       // rings whose round began in the current round of the order
    bool m_waiting = false;
    qint64 m_waitUntil = 0;
};

// State polling order: the open current-states windows, those of the first registered ring window first
// (then in the order they were opened). The next window is the one after the window polled last; it becomes
// the target if it wants polling. As many windows as there are are tried.
class StatePollingOrder
{
public:
    // The next window that wants polling, or null when none does.
    const CurrentStatesState* next(const BoardSnapshot& board);
    void forget() { m_last = {}; }

    static QList<const CurrentStatesState*> ordered(const BoardSnapshot& board);

private:
    CurrentStatesState::Key m_last;
};

// The ring polling script of a half-set and the values its job expects. `found` is false when the half-set
// is not a live row of Devices (the script is then empty).
struct RingPollingScript
{
    Script script;
    ExpectedValues expected;
    bool found = false;
};
// Throws rc::db::DbError.
RingPollingScript ringPollingScript(const QSqlDatabase& db, const TDevice& target);

// The same in the compact form the engine keeps per half-set between jobs (it only changes with the
// database, see rc::db::StatementCache): the script, the synchronisation text and the expectations of the
// controlled tracts, from which expected() makes the job's ExpectedValues.
struct RingPollingPlan
{
    struct TractExpectation
    {
        int column = 0;
        bool configuredWork = true;
        QString protectionMode;
    };
    int deviceId = 0;
    int ring = 0;
    QString serial;
    Script script;
    QString syncText; // empty: the default
    QList<TractExpectation> tracts;
    bool found = false;

    ExpectedValues expected() const;
    // The same into `out`, which keeps its storage (the engine does this for every job).
    void expectInto(ExpectedValues& out) const;
    // Whether the plan was made for this target (the same half-set, ring and serial number).
    bool isFor(const TDevice& target) const
    {
        return deviceId == target.id && ring == target.loop && serial == target.serialnumber;
    }
};
// Throws rc::db::DbError.
RingPollingPlan ringPollingPlan(rc::db::StatementCache& statements, const TDevice& target);

// The state polling script for what a current-states window shows. Throws rc::db::DbError.
Script statePollingScript(const QSqlDatabase& db, const CurrentStatesState& window);

// How a configured synchronisation source (Devices.s1..s16: 1 internal generator, 2 west, 3 east,
// 4 external generator, 5 frequency byte, 6..68 the tracts C1.1..C3.21) is described in the texts of the
// synchronisation events; empty for 0 or an unknown code.
QString syncSourceEventText(int code);

} // namespace rc::link
