// The monitoring engine's parts that need no link: the arbiter, the polling orders, socket error texts and
// the terminal log.

#include "link/monitor/Arbiter.h"
#include "link/monitor/BasicParsers.h"
#include "link/monitor/FrameFeed.h"
#include "link/monitor/Polling.h"
#include "link/monitor/ReconnectBackoff.h"
#include "link/monitor/SocketErrors.h"
#include "link/monitor/TerminalLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace rc::link;

Q_DECLARE_METATYPE(rc::link::LinkMode)

namespace {

// Counts what the ring polling order does to the parsers' memories.
class CountingMemories : public BasicReplyParsers
{
public:
    // Forwards to the base class so the parsers really grow. It then keeps the largest count ever
    // asked for, which lets a test check that slot storage is never shrunk.
    void ensureSlots(int count) override
    {
        BasicReplyParsers::ensureSlots(count);
        sized = std::max(sized, count);
    }
    // Records each reset slot in call order and does not call the base class. A test can then see
    // exactly which slots were reset and how often.
    void resetSlot(int slot) override { resets << slot; }
    int sized = 0;
    QList<int> resets;
};

// Builds a work-list row on loop 1 at 127.0.0.1. The serial is "1000" followed by the id padded to
// two digits: id 5 gives "100005" and id 12 gives "100012". The monitored and closed flags go to
// the monitoring and ring fields.
rc::db::WorkItem item(int id, bool monitored = true, bool closed = true)
{
    rc::db::WorkItem w;
    w.id = id;
    w.loop = 1;
    w.serialnumber = QStringLiteral("1000%1").arg(id, 2, 10, QLatin1Char('0'));
    w.name = QStringLiteral("HS %1").arg(id);
    w.ip = QStringLiteral("127.0.0.1");
    w.ring = closed;
    w.monitoring = monitored;
    return w;
}

// Builds a current-states window for a device on the given ring, with its serial made the same way
// as item(). Fresh from here it wants no polling, as windowsWantingPolling checks, until a test
// sets a group.
CurrentStatesState statesWindow(int id, int ring)
{
    CurrentStatesState w;
    w.device = {id, QStringLiteral("1000%1").arg(id, 2, 10, QLatin1Char('0')), QStringLiteral("HS"), ring,
                QStringLiteral("127.0.0.1")};
    return w;
}

} // namespace

// Exercises each engine part directly on hand-built boards, work lists and inputs; only the
// terminal log test touches the file system, in a temporary directory.
class EnginePartsTest : public QObject
{
    Q_OBJECT
private slots:
    // --- Arbiter
    // ----------------------------------------------------------------------------------------------
    void arbiterPriorities_data()
    {
        // Each request is a short key that the test turns into a window state on the board.
        // previous is the prior LinkMode given as an int, and parity and anyMonitored go straight
        // into ArbiterInput.
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("anyMonitored");
        QTest::addColumn<LinkMode>("expected");
        QTest::addColumn<bool>("dropJob");

        using M = LinkMode;
        QTest::newRow("nothing: ring polling") << QStringList{} << 0 << 0 << true << M::RingPolling << false;
        QTest::newRow("nothing monitored: still ring polling")
            << QStringList{} << 1 << 0 << false << M::RingPolling << false;
        // Of the rows expecting Blocked, only this one expects the job to be dropped, and it is
        // also the only one with previous 1.
        QTest::newRow("connection parameters: blocked")
            << QStringList{"connection"} << 1 << 0 << true << M::Blocked << true;
        QTest::newRow("progress window busy: blocked")
            << QStringList{"progress"} << 0 << 0 << true << M::Blocked << false;
        QTest::newRow("blocked overrides SNCP")
            << QStringList{"sncp", "connection"} << 0 << 0 << true << M::Blocked << false;
        QTest::newRow("SNCP") << QStringList{"sncp"} << 0 << 0 << true << M::SncpControl << false;
        QTest::newRow("matrix write") << QStringList{"matrix1"} << 0 << 0 << true << M::MatrixWrite << false;
        QTest::newRow("matrix stop: blocked")
            << QStringList{"matrix2"} << 0 << 0 << true << M::Blocked << false;
        // Read pairwise, the rows chain winners: ring write over matrix write and over blocked,
        // settings read over ring write, settings write over read, then restore, reset, reserve
        // tract and information each over the one before.
        QTest::newRow("ring write wins over matrix write")
            << QStringList{"matrix1", "ring1"} << 0 << 0 << true << M::RingWrite << false;
        QTest::newRow("ring write over blocked")
            << QStringList{"connection", "ring1"} << 0 << 0 << true << M::RingWrite << false;
        QTest::newRow("ring stop: blocked") << QStringList{"ring2"} << 0 << 0 << true << M::Blocked << false;
        QTest::newRow("settings read over ring write")
            << QStringList{"ring1", "read"} << 0 << 0 << true << M::SettingsRead << false;
        QTest::newRow("settings write over read")
            << QStringList{"read", "write"} << 0 << 0 << true << M::SettingsWrite << false;
        // A third properties tag beside a write tag yields Blocked rather than SettingsWrite.
        QTest::newRow("properties waiting: blocked")
            << QStringList{"write", "third"} << 0 << 0 << true << M::Blocked << false;
        QTest::newRow("control restore")
            << QStringList{"write", "restore"} << 0 << 0 << true << M::ControlRestore << false;
        QTest::newRow("reset over restore")
            << QStringList{"restore", "reset"} << 0 << 0 << true << M::HalfSetReset << false;
        QTest::newRow("reserve tract over reset")
            << QStringList{"reset", "tres"} << 0 << 0 << true << M::ReserveTract << false;
        QTest::newRow("information last")
            << QStringList{"tres", "info"} << 0 << 0 << true << M::HalfSetInfo << false;
        QTest::newRow("hidden dialog asks nothing")
            << QStringList{"infoHidden"} << 1 << 0 << true << M::RingPolling << false;
        // With a states window wanting polling, parity 0 gives state polling and parity 1 gives
        // ring polling. Parity 1 falls back to state polling when nothing is monitored.
        QTest::newRow("state polling on parity 0")
            << QStringList{"states"} << 1 << 0 << true << M::StatePolling << true;
        QTest::newRow("ring polling on parity 1")
            << QStringList{"states"} << 8 << 1 << true << M::RingPolling << true;
        QTest::newRow("parity 1, nothing monitored: state polling")
            << QStringList{"states"} << 1 << 1 << false << M::StatePolling << true;
        QTest::newRow("counter reset request on parity 1")
            << QStringList{"states", "counterReset"} << 8 << 1 << true << M::CounterReset << true;
        QTest::newRow("error reset wins over counter reset")
            << QStringList{"counterReset", "errorReset"} << 0 << 1 << true << M::ErrorReset << false;
        // This row and the next differ only in previous: 1 falls back to ring polling at parity 0,
        // while 14 keeps the counter reset going.
        QTest::newRow("reset request waits for parity 1")
            << QStringList{"counterReset"} << 1 << 0 << true << M::RingPolling << false;
        QTest::newRow("a reset job that has started is not taken over by ring polling")
            << QStringList{"counterReset"} << 14 << 0 << true << M::CounterReset << false;
        QTest::newRow("window wanting nothing: ring polling")
            << QStringList{"statesIdle"} << 1 << 0 << true << M::RingPolling << false;
        // Same previous value 8 as the ring-polling row at parity 1, but here the activity is
        // unchanged and dropJob is false.
        QTest::newRow("staying in state polling keeps the job")
            << QStringList{"states"} << 8 << 0 << true << M::StatePolling << false;
    }
    void arbiterPriorities()
    {
        QFETCH(QStringList, requests);
        QFETCH(int, previous);
        QFETCH(int, parity);
        QFETCH(bool, anyMonitored);
        QFETCH(LinkMode, expected);
        QFETCH(bool, dropJob);

        BoardSnapshot board;
        // One device, id 5 on ring 1, is shared by the SNCP, properties and dialog states the keys
        // add.
        const TDevice hs{5, QStringLiteral("100005"), QStringLiteral("HS"), 1, QStringLiteral("127.0.0.1")};
        for (const QString& r : requests) {
            if (r == "connection")
                board.all<ConnectionParametersState>() << ConnectionParametersState{1, true, 0, {}};
            if (r == "progress")
                board.frame.progressBusy = true;
            if (r == "sncp") {
                SncpState s;
                s.device = hs;
                s.showing = true;
                s.tag = 1;
                board.all<SncpState>() << s;
            }
            if (r.startsWith("matrix"))
                board.all<PortMatrixState>() << PortMatrixState{1, {}, r.right(1).toInt(), 0, {}};
            if (r.startsWith("ring"))
                board.all<RingWindowState>() << RingWindowState{1, {}, r.right(1).toInt(), {}};
            if (r == "read" || r == "write" || r == "third") {
                DevicePropertiesState p;
                p.device = hs;
                p.readTag = r == "read";
                p.writeTag = r == "write";
                p.thirdTag = r == "third";
                board.all<DevicePropertiesState>() << p;
            }
            const QMap<QString, WindowKind> dialogs{{"restore", WindowKind::ControlRestore},
                                                    {"reset", WindowKind::HalfSetReset},
                                                    {"tres", WindowKind::ReserveTract},
                                                    {"info", WindowKind::HalfSetInfo},
                                                    {"infoHidden", WindowKind::HalfSetInfo}};
            if (dialogs.contains(r))
                board.all<DialogState>() << DialogState{dialogs.value(r), hs, r != "infoHidden", 1, {}};
            // The "states", "statesIdle", "counterReset" and "errorReset" keys each add a states
            // window. Only "states" sets the Oerr main group, so "statesIdle" adds a window that
            // wants nothing.
            if (r.startsWith("states") || r.endsWith("Reset")) {
                // Numbering by the current count gives each added window its own device id: the
                // first gets 1 and the second gets 2.
                CurrentStatesState w = statesWindow(int(board.all<CurrentStatesState>().size()) + 1, 1);
                w.mainGroups[CurrentStatesState::Oerr] = r == "states";
                w.counterResetTag = r == "counterReset";
                w.errorResetTag = r == "errorReset";
                board.all<CurrentStatesState>() << w;
            }
        }
        ArbiterInput input;
        input.board = &board;
        input.previous = static_cast<LinkMode>(previous);
        input.parity = parity;
        input.anyMonitored = anyMonitored;
        const ArbiterDecision d = arbitrate(input);
        QCOMPARE(d.activity, expected);
        QCOMPARE(d.dropJob, dropJob);
    }

    void arbiterClosingChoosesNothing()
    {
        BoardSnapshot board;
        ArbiterInput input;
        input.board = &board;
        // Nothing else is set and the board is empty; closing alone must yield LinkMode::None.
        input.closing = true;
        QCOMPARE(arbitrate(input).activity, LinkMode::None);
    }

    void arbiterSncpTags()
    {
        // One board is changed step by step between the arbitrate calls, so each step's state adds
        // to the previous ones. For example, operated[5] stays set while the mode and selection
        // requests arrive.
        BoardSnapshot board;
        SncpState s;
        s.showing = true;
        s.tractEnabled[3] = true;
        board.all<SncpState>() << s;
        ArbiterInput input;
        input.board = &board;
        // Enabled tracts only: the selections are queried periodically.
        ArbiterDecision d = arbitrate(input);
        QCOMPARE(d.activity, LinkMode::SncpControl);
        QCOMPARE(d.sncpTag, std::optional<int>(3));
        // ... unless the operator is working with a box.
        board.all<SncpState>()[0].operated[5] = true;
        QCOMPARE(arbitrate(input).sncpTag, std::nullopt);
        // A protection mode request, then a selection request.
        board.all<SncpState>()[0].modeRequest[5] = 2;
        QCOMPARE(arbitrate(input).sncpTag, std::optional<int>(2));
        // Mode request 2 and selection request 1 are both pending here; the expected tag 4 shows
        // the selection taking precedence.
        board.all<SncpState>()[0].selectRequest[5] = 1;
        QCOMPARE(arbitrate(input).sncpTag, std::optional<int>(4));
        // Saving during periodic queries: Tag 0 and the job is dropped.
        SncpState saving;
        saving.showing = true;
        saving.tag = 3;
        saving.saveTag = true;
        // Replacing the whole list leaves only the saving state, with tag 3 and saveTag set.
        board.all<SncpState>() = {saving};
        d = arbitrate(input);
        QCOMPARE(d.sncpTag, std::optional<int>(0));
        QVERIFY(d.dropJob);
    }

    void arbiterParity()
    {
        BoardSnapshot board;
        CurrentStatesState w = statesWindow(1, 1);
        w.counterResetTag = true;
        board.all<CurrentStatesState>() << w;
        ArbiterInput input;
        input.board = &board;
        input.parity = 1;
        input.anyMonitored = true;
        const ArbiterDecision d = arbitrate(input);
        QCOMPARE(d.activity, LinkMode::CounterReset);
        // Besides the activity, the decision carries a new parity of 0 after the counter reset is
        // chosen at parity 1.
        QCOMPARE(d.parity, std::optional<int>(0));
    }

    // --- Ring polling order
    // -----------------------------------------------------------------------------------
    void ringPollingOrderGoesBEmptyA()
    {
        const rc::db::WorkList list{item(1), item(2)};
        CountingMemories memories;
        RingPollingOrder order;
        QList<int> targets;
        for (int i = 0; i < 7; ++i)
            targets << order.next(list, memories).id;
        // With two monitored rows the order repeats every three calls: the last row, an empty
        // target (id 0), then the first row. Slot storage is sized to rows plus one (2 rows give
        // 3), and slotOf gives each row's position plus one.
        QCOMPARE(targets, (QList<int>{2, 0, 1, 2, 0, 1, 2}));
        QCOMPARE(memories.sized, 3);
        QCOMPARE(memories.resets, (QList<int>{1, 2})); // reset once, when first assigned
        QCOMPARE(order.slotOf(1), 1);
        QCOMPARE(order.slotOf(2), 2);
    }

    void ringPollingOrderSkipsUnmonitoredAndKeepsSlots()
    {
        CountingMemories memories;
        RingPollingOrder order;
        // The rows are: 1 monitored on a closed ring, 2 unmonitored, 3 monitored but with ring
        // false, and 4 like 1. Storage is sized 5 for 4 rows.
        rc::db::WorkList list{item(1), item(2, false), item(3, true, false), item(4)};
        QList<int> targets;
        for (int i = 0; i < 3; ++i)
            targets << order.next(list, memories).id;
        QCOMPARE(targets, (QList<int>{4, 0, 1})); // only 1 and 4 are polled; slots for every row
        QCOMPARE(order.slotOf(4), 4);
        QCOMPARE(memories.sized, 5);
        memories.resets.clear();
        // Half-set 2 leaves the list: the slots behind it change hands and are reset; slot 1 is kept.
        list.removeAt(1);
        order.next(list, memories);
        QCOMPARE(memories.resets, (QList<int>{2, 3}));
        QCOMPARE(memories.sized, 5); // never shrinks
        QCOMPARE(order.slotOf(4), 3);
        QCOMPARE(order.slotOf(2), 0);
    }

    void ringPollingOrderWithNothingMonitored()
    {
        CountingMemories memories;
        RingPollingOrder order;
        const rc::db::WorkList list{item(1, false)};
        for (int i = 0; i < 3; ++i)
            QVERIFY(order.next(list, memories).isEmpty());
        // An empty work list also yields only empty targets.
        QVERIFY(order.next({}, memories).isEmpty());
    }

    void ringPollingRoundsKeepTheirPace()
    {
        CountingMemories memories;
        RingPollingOrder order;
        // From here on the test passes the time explicitly as the third argument, in the same unit
        // as the interval: 1000 here.
        order.setRoundInterval(1000);
        const rc::db::WorkList list{item(1), item(2)};
        QCOMPARE(order.next(list, memories, 0).id, 2); // the ring's round begins at 0
        QVERIFY(order.next(list, memories, 5).isEmpty());
        QVERIFY(!order.waiting()); // the empty target of the round, not a wait
        // The next round may not begin before 1000: the order waits where it is.
        for (qint64 now : {10, 999}) {
            QVERIFY(order.next(list, memories, now).isEmpty());
            QVERIFY(order.waiting());
            QCOMPARE(order.waitUntil(), 1000);
        }
        QCOMPARE(order.next(list, memories, 1000).id, 1);
        QVERIFY(!order.waiting());
        QCOMPARE(order.next(list, memories, 1001).id, 2); // the rest of the round goes on at once
        // Back to back: no waits.
        order.setRoundInterval(0);
        // With the interval at 0, the round's empty target at 1002 is followed at 1003 by the
        // first row, with no wait.
        QVERIFY(order.next(list, memories, 1002).isEmpty());
        QCOMPARE(order.next(list, memories, 1003).id, 1);
    }

    // --- What the frame shows
    // ---------------------------------------------------------------------------------
    void frameFeedKeepsTheLatestAndEveryIndicatorChange()
    {
        FrameFeed feed;
        // A setter returns true only for the first change after a take. Panel n lands in texts[n -
        // 1]: panel 2 goes to texts[1], panel 3 to texts[2], and later panel 1 to texts[0].
        QVERIFY(feed.setStatusText(2, "ring A")); // the first change tells the frame ...
        QVERIFY(!feed.setProgress(1, 4));         // ... the rest wait with it
        QVERIFY(!feed.setStatusText(3, "half-set 1"));
        QVERIFY(!feed.setLinkState(0, {}));
        QVERIFY(!feed.setStatusText(3, "half-set 2"));
        QVERIFY(!feed.setStatusText(3, "half-set 3"));
        QVERIFY(!feed.setProgress(3, 4));
        QVERIFY(!feed.setStatusText(4, "no such panel"));

        // The link state change at 325 splits the batch into two segments. Progress is kept once
        // per batch, as the latest value: 3 of 4.
        FrameFeed::Batch batch = feed.take();
        QCOMPARE(batch.segments.size(), 2);
        // Before the indicator changed: the texts shown then (the change clears them).
        QVERIFY(!batch.segments[0].link);
        QCOMPARE(batch.segments[0].texts[1], std::optional<QString>("ring A"));
        QCOMPARE(batch.segments[0].texts[2], std::optional<QString>("half-set 1"));
        // After it: only the latest text of each panel.
        QCOMPARE(batch.segments[1].link->state, 0);
        QVERIFY(!batch.segments[1].texts[1]);
        QCOMPARE(batch.segments[1].texts[2], std::optional<QString>("half-set 3"));
        QCOMPARE(batch.progress->value, 3);
        QCOMPARE(batch.progress->maximum, 4);

        QVERIFY(feed.take().isEmpty());
        QVERIFY(feed.setProgress(0, 2)); // taken: the next change tells the frame again

        // Nobody takes: the changes kept stay bounded, the latest state and texts among them.
        for (int i = 0; i < 3 * FrameFeed::MaxSegments; ++i) {
            feed.setLinkState(i % 3, "10.0.0.1");
            feed.setStatusText(1, QString::number(i));
        }
        batch = feed.take();
        QCOMPARE(batch.segments.size(), FrameFeed::MaxSegments);
        QCOMPARE(batch.segments.last().link->state, (3 * FrameFeed::MaxSegments - 1) % 3);
        QCOMPARE(batch.segments.last().texts[0],
                 std::optional<QString>(QString::number(3 * FrameFeed::MaxSegments - 1)));
    }

    // --- State polling order
    // ----------------------------------------------------------------------------------
    void statePollingOrder()
    {
        BoardSnapshot board;
        // Ring windows are listed with ring 7 before ring 3. Window a is on ring 3 and b on ring
        // 7, and the idle window wants nothing.
        board.all<RingWindowState>() << RingWindowState{7, {}, 0, {}} << RingWindowState{3, {}, 0, {}};
        CurrentStatesState a = statesWindow(1, 3); // opened first, but of the second ring window
        a.mainGroups[CurrentStatesState::Oerr] = true;
        CurrentStatesState b = statesWindow(2, 7);
        b.mainGroups[CurrentStatesState::J0] = true;
        CurrentStatesState idle = statesWindow(3, 7);
        board.all<CurrentStatesState>() << a << b << idle;
        StatePollingOrder order;
        QList<int> targets;
        for (int i = 0; i < 4; ++i) {
            const CurrentStatesState* w = order.next(board);
            targets << (w ? w->device.id : 0);
        }
        // b comes before a because its ring window is listed first, and the idle window is
        // skipped. With only the idle window left, there is no target.
        QCOMPARE(targets, (QList<int>{2, 1, 2, 1}));
        board.all<CurrentStatesState>() = {idle};
        QVERIFY(!order.next(board));
    }

    void windowsWantingPolling()
    {
        CurrentStatesState w = statesWindow(1, 1);
        QVERIFY(!w.wantsPolling());
        // On the Boards page, a board group alone does not make the window want polling; it also
        // needs a chosen slot.
        w.page = CurrentStatesState::Page::Boards;
        w.boardGroups[CurrentStatesState::Trer] = true;
        QVERIFY(!w.wantsPolling()); // no slot chosen
        w.chosenSlot = 2;
        QVERIFY(w.wantsPolling());
    }

    void syncSourceTexts()
    {
        // Codes 0 and 69 give empty texts on either side of the range checked here. The values in
        // between map to the fixed texts shown.
        QCOMPARE(syncSourceEventText(0), QString());
        QCOMPARE(syncSourceEventText(1), QStringLiteral("от внутреннего генератора"));
        QCOMPARE(syncSourceEventText(3), QStringLiteral("по приему с востока"));
        QCOMPARE(syncSourceEventText(6), QStringLiteral("по тракту C1.1"));
        QCOMPARE(syncSourceEventText(47), QStringLiteral("по тракту C2.21"));
        QCOMPARE(syncSourceEventText(68), QStringLiteral("по тракту C3.21"));
        QCOMPARE(syncSourceEventText(69), QString());
    }

    // --- Socket errors
    // ----------------------------------------------------------------------------------------
    void socketErrorLines()
    {
        QCOMPARE(socketErrorCode(QAbstractSocket::ConnectionRefusedError), 10061);
        QCOMPARE(socketErrorCode(QAbstractSocket::HostNotFoundError), 11001);
        QCOMPARE(socketErrorCode(QAbstractSocket::SocketTimeoutError), 10060);
        QCOMPARE(socketErrorCode(QAbstractSocket::NetworkError), 10050);
        // For a known code the window lines are the bracketed code with its text, followed by a
        // separator of 72 dashes.
        QCOMPARE(errorWindowLines(10061),
                 (QStringList{
                     QStringLiteral("[ErrorCode:10061] Удаленный компьютер отказал в соединении, возможно "
                                    "не нём не запущен соответствующая программа сервер."),
                     QString(72, '-')}));
        QCOMPARE(errorWindowLines(10060).first(), QStringLiteral("[ErrorCode:10060] Timeout"));
        // An operation on a closed socket is not listed; an unknown code has an empty text.
        QVERIFY(errorWindowLines(SocketClosedCode).isEmpty());
        // An unknown code still yields the bracketed header, followed by an empty text.
        QCOMPARE(errorWindowLines(12345).first(), QStringLiteral("[ErrorCode:12345] "));
        QCOMPARE(socketErrorCode(QAbstractSocket::OperationError), SocketClosedCode);
    }

    // --- Reconnection pauses
    // ---------------------------------------------------------------------------------
    void reconnectPauses_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("pauseMs");
        // Each pause doubles from 1000 per failure: 5 failures give 1000 * 2^4 = 16000. Six would
        // give 32000, so the pause is capped at 30000 and stays there.
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("first") << 1 << 1000;
        QTest::newRow("second doubles") << 2 << 2000;
        QTest::newRow("fifth") << 5 << 16000;
        QTest::newRow("sixth reaches the limit") << 6 << 30000;
        QTest::newRow("many stay at the limit") << 1000 << 30000;
    }
    void reconnectPauses()
    {
        QFETCH(int, failures);
        QFETCH(int, pauseMs);
        QCOMPARE(ReconnectBackoff().pauseAfter(failures).count(), pauseMs);
    }

    void reconnectPausesPerGatewayEndWithAnAnswer()
    {
        ReconnectBackoff backoff;
        // failed returns the new failure count and holds the gateway until now plus its pause. The
        // first failure at 0 holds it until 1000; the second at 1000 pauses 2000, so it is held
        // until 3000.
        QCOMPARE(backoff.failed("10.0.0.1", 0), 1);
        QVERIFY(backoff.waiting("10.0.0.1", 999));
        QVERIFY(!backoff.waiting("10.0.0.1", 1000));
        QVERIFY(!backoff.waiting("10.0.0.2", 0)); // another gateway is not held back
        QCOMPARE(backoff.failed("10.0.0.1", 1000), 2);
        QVERIFY(backoff.waiting("10.0.0.1", 2999));
        // The outage is reported once, until an answer ends it.
        QVERIFY(backoff.reportOutage("10.0.0.1"));
        QVERIFY(!backoff.reportOutage("10.0.0.1"));
        backoff.answered("10.0.0.1");
        // An answer clears the count and the hold at once, and allows the next outage to be
        // reported.
        QCOMPARE(backoff.failures("10.0.0.1"), 0);
        QVERIFY(!backoff.waiting("10.0.0.1", 1001));
        QVERIFY(backoff.reportOutage("10.0.0.1"));
        // The next outage starts from the first pause again.
        QCOMPARE(backoff.failed("10.0.0.1", 5000), 1);
        QVERIFY(backoff.waiting("10.0.0.1", 5999));
        QVERIFY(!backoff.waiting("10.0.0.1", 6000));
    }

    // --- Terminal log
    // -----------------------------------------------------------------------------------------
    void terminalLogEscRule()
    {
        // The log file is only created once logging is enabled; input fed while disabled leaves no
        // file at all.
        QTemporaryDir dir;
        TerminalLog log(dir.filePath("trm.txt"));
        log.feed("ignored while off\x1b"
                 "E");
        QVERIFY(!QFile::exists(log.path()));
        log.setEnabled(true);
        // Marking an attempt writes a line of 55 asterisks before any traffic.
        log.markAttempt();
        log.feed("100001>oerr\x1b");
        // Reopens the file on every call so each check reads what the log has written so far.
        auto contents = [&] {
            QFile f(log.path());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        // The line is written only when the byte after ESC arrives, and that byte is dropped.
        QCOMPARE(contents(), QByteArray(55, '*'));
        // Each completed line is written with a leading CRLF, and the byte after each ESC (here
        // "E") is dropped. The last line appears only after the "E" fed separately.
        log.feed("E100001: OERR REPORT\x1b"
                 "EWEST=0\tTIME=5\x1b");
        log.feed("E");
        QCOMPARE(contents(),
                 QByteArray(55, '*') + "\r\n100001>oerr\r\n100001: OERR REPORT\r\nWEST=0\tTIME=5");
        const QByteArray before = contents();
        // After logging is disabled, even a complete ESC sequence leaves the file unchanged.
        log.setEnabled(false);
        log.feed("x\x1b"
                 "E");
        QCOMPARE(contents(), before);
    }
};

QTEST_GUILESS_MAIN(EnginePartsTest)
#include "tst_engine_parts.moc"
