// The control jobs on one half-set (state polling of a current-states window, counter and error resets,
// reserve tract, reset, control restoration, half-set information) run by the monitoring engine against the
// ring simulator: what reaches the equipment (its command log and state), what is journalled and stored, and
// that a half-set that does not answer never holds the cycle.

#include "EngineRig.h"
#include "TractRows.h"
#include "link/monitor/control/ControlJobs.h"
#include "link/monitor/parse/WindowRecords.h"

#include <QtTest>

using namespace rc::link;
using namespace rc::link::control;

namespace {

// The first half-set of the control rig, which is also the ring's gateway; Second is the other
// half-set on the same ring.
const QString Gateway = QStringLiteral("300001");
const QString Second = QStringLiteral("300002");

// Keys in `extra` overwrite or add to the base keys, for example {"reachable", false} or
// "firmware".
QJsonObject halfSetJson(const QString& serial, const QJsonArray& boards, const QJsonObject& extra = {})
{
    QJsonObject h{{"serial", serial}, {"name", "HS " + serial}, {"boards", boards}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        h.insert(it.key(), it.value());
    return h;
}

// Builds the same ring shape as EngineRig::ringJson but with restartMs in the timing and any
// half-set objects, so each half-set can have its own boards and switches.
QJsonObject ringWith(const QString& name, const QString& address, quint16 port, const QJsonArray& halfSets)
{
    return QJsonObject{
        {"name", name},
        {"address", address},
        {"port", port},
        {"timing", QJsonObject{{"connMs", 5}, {"replyMs", 0}, {"notifyMs", 0}, {"restartMs", 300}}},
        {"halfSets", halfSets}};
}

// The records the engine sent, by window kind.
struct Records
{
    // Every record the engine emitted, in emission order, from the moment this object was
    // connected.
    QList<WindowRecord> all;
    explicit Records(MonitoringEngine& engine)
    {
        // Connected with the engine as context, so nothing is collected after the engine goes;
        // records sent before this point are not seen.
        QObject::connect(&engine, &MonitoringEngine::windowRecord, &engine,
                         [this](const WindowRecord& r) { all << r; });
    }
    // Filters by window kind and by the record's `what`, keeping emission order.
    QList<WindowRecord> of(WindowKind kind, const QString& what) const
    {
        QList<WindowRecord> out;
        for (const WindowRecord& r : all)
            if (r.window == kind && r.what == what)
                out << r;
        return out;
    }
    QStringList messages(WindowKind kind) const
    {
        QStringList out;
        // Collects the "text" value of each Message record of that window, oldest first.
        for (const WindowRecord& r : of(kind, records::Message))
            out << r.values.value("text").toString();
        return out;
    }
};

// A ring with the gateway half-set A and a second half-set B, both known to the database and to the
// simulator.
struct ControlRig : EngineRig
{
    int ring = 0;
    int a = 0;
    int b = 0;

    // Starts the simulator first; on failure nothing is added to the database.
    bool start(const QJsonArray& boardsA, const QJsonArray& boardsB, const QJsonObject& extraB = {})
    {
        if (!startSim({ringWith("r", "127.0.0.1", port,
                                {halfSetJson(Gateway, boardsA), halfSetJson(Second, boardsB, extraB)})}))
            return false;
        ring = addRing("Кольцо", "127.0.0.1", Gateway);
        a = addHalfSet(ring, Gateway);
        b = addHalfSet(ring, Second, {}); // ring polling never visits it: every "conn" to it is a job's

        return true;
    }
    // The engine with the control jobs' builders, as the program makes it.
    void make(rc::link::Timings timings = shortTimings())
    {
        // Builds the engine without starting it, so a test can connect a Records collector before
        // any job runs.
        makeEngine(timings);
        installControlJobs(*engine);
    }
    // Any id other than `a` is taken as the second half-set.
    TDevice device(int id) const
    {
        TDevice d;
        d.id = id;
        d.serialnumber = id == a ? Gateway : Second;
        d.name = "HS " + d.serialnumber;
        d.loop = ring;
        d.IP = "127.0.0.1";
        return d;
    }
    // Publishes an open dialog with the given button tag and payload, then raises the new-job flag
    // so the engine picks it up. The tests wait for the tag to return to 0 as the sign that the
    // job ended.
    void dialog(WindowKind kind, int id, int tag, const Script& payload = {})
    {
        DialogState d;
        d.kind = kind;
        d.device = device(id);
        d.showing = true;
        d.buttonTag = tag;
        d.payload = payload;
        board.publish(d);
        board.raiseNewJob();
    }
    int dialogTag(WindowKind kind) const
    {
        const std::optional<DialogState> d = board.find<DialogState>(kind);
        // Gives -1 when no dialog of that kind is on the board, which no test expects as a
        // finished job.
        return d ? d->buttonTag : -1;
    }
    bool control(const QJsonObject& request) { return sim.control(request).value("ok").toBool(); }
    // Only journal rows with command 15 and the given ntract are read, in insertion order.
    QStringList journalOf(int option) const
    {
        QStringList rows;
        QSqlQuery q = rc::db::execOrThrow(
            db(), "select event from statistics where ntract=? and command=15 order by kod", {option});
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    int count(const QString& serial, const QString& command, int from = 0) const
    {
        // Counts exact commands only: "tres" does not count "tres 1 off".
        return int(commandsTo(serial, from).count(command));
    }
    int connCount(const QString& serial, int from = 0) const
    {
        int n = 0;
        const QStringList lines = log(from);
        // A log line is "to> text", so this counts every conn naming `serial`, whichever half-set
        // was addressed before it.
        for (const QString& line : lines)
            n += line.endsWith("> conn " + serial) ? 1 : 0;
        return n;
    }
};

} // namespace

class EngineControlTest : public QObject
{
    Q_OBJECT
private slots:
    // Half-set B has an E1 plate in slot 2, and its tracts 3 and 5 are cross-connected to the same
    // tracts of A. The window for B is published before the engine is made, so it is on the board
    // from the first round.
    void statePollingReadsOnlyTheExpandedGroupOfTheChosenSlot()
    {
        ControlRig rig;
        QVERIFY(rig.start({"none", "e1", "none"}, {"none", "e1", "none"}));
        rc::testing::addE1Plate(rig.db(), rig.ring, rig.a, 2);
        rc::testing::addE1Plate(rig.db(), rig.ring, rig.b, 2);
        for (int n : {3, 5})
            rc::testing::linkTracts(rig.db(), rig.ring,
                                    rc::testing::tractRow(rig.db(), rig.ring, rig.b, 2, n),
                                    rc::testing::tractRow(rig.db(), rig.ring, rig.a, 2, n), n, 0, true);
        CurrentStatesState window;
        window.device = rig.device(rig.b);
        window.page = CurrentStatesState::Page::Boards;
        window.chosenSlot = 2;
        window.boardGroups[CurrentStatesState::Trer] = true;
        rig.board.publish(window);
        rig.make();
        Records records(*rig.engine);
        rig.startEngine();

        // Drops ring-polling commands ("oerr…", "c2rd…"), leaving only what the expanded TRER
        // group asked for.
        auto trer = [&] {
            QStringList out;
            for (const QString& c : rig.commandsTo(Second))
                if (!c.startsWith("oerr") && !c.startsWith("c2rd"))
                    out << c;
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(trer().size() >= 6, 10000);
        // Exactly the two cross-connected tracts of slot 2, round after round, and nothing else.
        const QStringList reads = trer().mid(0, 6);
        QCOMPARE(reads,
                 (QStringList{"trer C2.3", "trer C2.5", "trer C2.3", "trer C2.5", "trer C2.3", "trer C2.5"}));
        // Ring polling goes on in between.
        const int from = rig.logSize();
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(Gateway, "oerr w", from) >= 2 && trer().size() >= 10, 10000);
        // The counts of both rows reached the window.
        QSet<QString> rows;
        // From every StateValues record of the window, keeps the row names of list cells carrying
        // the TRER.BIP2.2 field.
        for (const WindowRecord& r :
             records.of(WindowKind::CurrentStates, rc::link::parse::records::StateValues))
            for (const auto& v : rc::link::parse::stateValuesFrom(r.values.value("items").toList()))
                if (v.kind == rc::link::parse::StateValue::Kind::ListCell && v.field == "TRER.BIP2.2")
                    rows << v.row;
        QCOMPARE(rows, (QSet<QString>{"C2.3", "C2.5"}));
    }

    void resetsAreJournalledOnceTheHalfSetAnswered()
    {
        ControlRig rig;
        QVERIFY(rig.start({"e1", "none", "none"}, {"e1", "none", "none"}));
        CurrentStatesState window;
        window.device = rig.device(rig.b);
        rig.board.publish(window);
        rig.make();
        rig.startEngine();
        // Sets the reset tag and its script in place on the board, then raises the new-job flag;
        // the engine clears the tag when it ends the job.
        auto request = [&](bool counters, const Script& script) {
            rig.board.modify<CurrentStatesState>(window.key(), [&](CurrentStatesState& s) {
                (counters ? s.counterResetTag : s.errorResetTag) = true;
                (counters ? s.counterResetCommands : s.errorResetCommands) = script;
            });
            rig.board.raiseNewJob();
        };
        auto pending = [&] {
            const auto s = rig.board.find<CurrentStatesState>(window.key());
            return s->counterResetTag || s->errorResetTag;
        };

        // West optics and W.100: the two commands once each, then the two entries.
        request(true, counterResetScript({CounterReset::OpticsWest, CounterReset::W100}));
        QTRY_VERIFY_WITH_TIMEOUT(!pending(), 10000);
        QCOMPARE(rig.count(Second, "oerr clear w"), 1);
        QCOMPARE(rig.count(Second, "v3er w.100 clear"), 1);
        // QTRY because the entries may be written a little after the tag is cleared.
        QTRY_COMPARE(rig.journalOf(80),
                     (QStringList{"Запад-ошибки по оптике", "W.100-ошибки по каналам VC-3"}));

        // Tract errors: the command ends with a blank after the last kind.
        request(false, tractResetScript({Tract{1, 1}}, {TractErrorKind::Bip2, TractErrorKind::Ais}, Second));
        QTRY_VERIFY_WITH_TIMEOUT(!pending(), 10000);
        QCOMPARE(rig.count(Second, "trer C1.1 clear BIP2 AIS "), 1);
        QTRY_COMPARE(rig.journalOf(80).size(), 3);
        // The journal text is the kinds as sent, then a carriage return, then the tract.
        QCOMPARE(rig.journalOf(80).last(), QStringLiteral("BIP2 AIS \rC1.1"));

        // The half-set does not answer: the reset is journalled as not done and not tried again.
        QVERIFY(
            rig.control({{"op", "halfset"}, {"serial", Second}, {"set", QJsonObject{{"reachable", false}}}}));
        // Marks the log before the unreachable attempt, so only that attempt's conns are counted.
        const int from = rig.logSize();
        request(true, counterResetScript({CounterReset::OpticsEast}));
        QTRY_VERIFY_WITH_TIMEOUT(!pending(), 10000);
        QTRY_COMPARE(rig.journalOf(80).size(), 4);
        QCOMPARE(rig.journalOf(80).last(), QStringLiteral("Восток-ошибки по оптике (не выполнено)"));
        // A second and a half is longer than the reconnect and limit timings, so a repeated
        // attempt would show in the log.
        QTest::qWait(1500);
        QCOMPARE(rig.connCount(Second, from), 1);
        QCOMPARE(rig.count(Second, "oerr clear e"), 0);
    }

    void reserveTractIsStoredAndJournalledOnlyWhenConfirmed()
    {
        ControlRig rig;
        QVERIFY(rig.start({"e1", "e1", "e1"}, {"e1", "e1", "e1"}));
        rig.make();
        Records records(*rig.engine);
        rig.startEngine();

        // Showing: the half-set's reserve tracts are read.
        rig.dialog(WindowKind::ReserveTract, rig.b, 2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::ReserveTract), 0, 10000);
        QCOMPARE(rig.count(Second, "tres"), 1);
        QCOMPARE(records.of(WindowKind::ReserveTract, records::Board).size(), 3);

        // "ОК" with 0, 7, 0: the four commands once, one journal entry, the assignment stored.
        const int from = rig.logSize();
        // Tag 1 with 0, 7, 0: slots 1 and 3 get "tres N off" and slot 2 gets "tres c2.7", then
        // "cmmt save". Only slot 2 is journalled, tresplate2 becomes 7, and the simulator's saved
        // settings hold the assignment.
        rig.dialog(WindowKind::ReserveTract, rig.b, 1, reserveTractScript({0, 7, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::ReserveTract), 0, 10000);
        QCOMPARE(rig.commandsTo(Second, from),
                 (QStringList{"tres 1 off", "tres c2.7", "tres 3 off", "cmmt save"}));
        QCOMPARE(rig.journalOf(78), (QStringList{"включил резервный тракт для C2.7 на 2 плате"}));
        QCOMPARE(rig.scalar("select tresplate2 from devices where id=?", {rig.b}).toInt(), 7);
        QCOMPARE(rig.sim.halfSet(Second)->saved.values.value("tres.2"), QStringLiteral("C2.7"));
        QVERIFY(records.messages(WindowKind::ReserveTract).contains("Задание к резервному тракту выполнено"));

        // A write the half-set never gets: nothing stored, journalled as not done, not repeated.
        QVERIFY(
            rig.control({{"op", "halfset"}, {"serial", Second}, {"set", QJsonObject{{"reachable", false}}}}));
        const int before = rig.logSize();
        // Going from 0, 7, 0 to 0, 0, 5 changes slots 2 and 3 only, so two entries marked not done
        // are journalled, and the stored 7 and 0 stay as they were.
        rig.dialog(WindowKind::ReserveTract, rig.b, 1, reserveTractScript({0, 0, 5}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::ReserveTract), 0, 10000);
        QTest::qWait(1500);
        QCOMPARE(rig.connCount(Second, before), 1);
        QCOMPARE(rig.scalar("select tresplate2 from devices where id=?", {rig.b}).toInt(), 7);
        QCOMPARE(rig.scalar("select tresplate3 from devices where id=?", {rig.b}).toInt(), 0);
        QCOMPARE(rig.journalOf(78),
                 (QStringList{"включил резервный тракт для C2.7 на 2 плате",
                              "отключил резервный тракт на 2 плате (не выполнено)",
                              "включил резервный тракт для C3.5 на 3 плате (не выполнено)"}));
        QCOMPARE(records.messages(WindowKind::ReserveTract).last(), QStringLiteral("Не найдено устройство"));
        // The failed write ends with exactly one Failed record, besides the message.
        QCOMPARE(records.of(WindowKind::ReserveTract, records::Failed).size(), 1);
    }

    // A window publishes its request and raises the new-job flag a moment later; a job the engine began in
    // between is not begun again when the flag arrives: no command goes out twice.
    void flagRaisedAfterTheJobBeganDoesNotRepeatIt()
    {
        ControlRig rig;
        QVERIFY(rig.start({"e1", "none", "none"}, {"e1", "e1", "eth6"}));
        rig.make();
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(Gateway, "oerr w") >= 1, 10000);
        // Every reply now takes 300 ms, which leaves time to raise the flag while the job's first
        // reply is on its way.
        QVERIFY(
            rig.control({{"op", "ring"}, {"set", QJsonObject{{"timing", QJsonObject{{"replyMs", 300}}}}}}));
        const int from = rig.logSize();
        DialogState d;
        d.kind = WindowKind::ReserveTract;
        d.device = rig.device(rig.b);
        d.showing = true;
        d.buttonTag = 1;
        d.payload = reserveTractScript({0, 7, 0});
        // The engine starts the job without the flag, as the wait below shows.
        rig.board.publish(d); // the flag comes later
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(Second, "tres 1 off", from) == 1, 10000);
        rig.board.raiseNewJob(); // while the first reply is on its way
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::ReserveTract), 0, 15000);
        // Each command appears once despite the late flag.
        QCOMPARE(rig.commandsTo(Second, from),
                 (QStringList{"tres 1 off", "tres c2.7", "tres 3 off", "cmmt save"}));
    }

    void resetOfAHalfSetAndOfTheGateway()
    {
        ControlRig rig;
        QVERIFY(rig.start({"e1", "none", "none"}, {"e1", "none", "none"}));
        rig.make();
        Records records(*rig.engine);
        // Counts message-box requests; none may appear, not even when the gateway drops its
        // session.
        QSignalSpy boxes(rig.engine.get(), &MonitoringEngine::messageRequested);
        rig.startEngine();

        rig.dialog(WindowKind::HalfSetReset, rig.b, 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::HalfSetReset), 0, 10000);
        QCOMPARE(rig.count(Second, "drst"), 1);
        // The reset adds one entry with empty text, recorded against the half-set's id.
        QCOMPARE(rig.journalOf(79), QStringList{QString()});
        QCOMPARE(rig.scalar("select koddevice from statistics where ntract=79").toInt(), rig.b);
        QCOMPARE(records.messages(WindowKind::HalfSetReset).last(), QStringLiteral("Сброс выполнен"));

        // The gateway itself: its session goes with the restart, and the reset is still done, not a failure.
        rig.dialog(WindowKind::HalfSetReset, rig.a, 1);
        // The tag is read only after the second entry is written, so it shows the gateway job's
        // end.
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalOf(79).size(), 2, 10000);
        QCOMPARE(rig.dialogTag(WindowKind::HalfSetReset), 0);
        QCOMPARE(rig.count(Gateway, "drst"), 1);
        // The gateway comes back and is polled again; nobody was told the link failed.
        const int from = rig.logSize();
        // With the short reconnect timings and restartMs 300, the gateway comes back and ring
        // polling resumes.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(Gateway, "oerr w", from) >= 1, 10000);
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(records.messages(WindowKind::HalfSetReset).last(), QStringLiteral("Сброс выполнен"));
    }

    void unreachableHalfSetWithItsDialogOpenDoesNotStopPolling()
    {
        EngineRig rig;
        const QString g1 = "310001", s1 = "310002", g2 = "320001", s2 = "320002";
        // Two rings on different loopback addresses share the port; ring one's second half-set
        // never answers.
        QVERIFY(rig.startSim(
            {ringWith("one", "127.0.0.2", rig.port,
                      {halfSetJson(g1, {"e1", "e1", "e1"}),
                       halfSetJson(s1, {"e1", "e1", "e1"}, {{"reachable", false}})}),
             ringWith("two", "127.0.0.3", rig.port,
                      {halfSetJson(g2, {"e1", "none", "none"}), halfSetJson(s2, {"e1", "none", "none"})})}));
        const int one = rig.addRing("Первое", "127.0.0.2", g1);
        rig.addHalfSet(one, g1);
        const int unreachable = rig.addHalfSet(one, s1, {}); // not visited by ring polling
        const int two = rig.addRing("Второе", "127.0.0.3", g2);
        rig.addHalfSet(two, g2);
        rig.addHalfSet(two, s2);
        rig.makeEngine();
        installControlJobs(*rig.engine);
        rig.startEngine();
        // Ring two has been polled at least twice before the dialogs open.
        QTRY_VERIFY_WITH_TIMEOUT(rig.sim.commandsReceived(u"two").size() >= 2, 10000);

        // The reserve tract and the reset window of the unreachable half-set stay open.
        for (WindowKind kind : {WindowKind::ReserveTract, WindowKind::HalfSetReset}) {
            DialogState d;
            d.kind = kind;
            d.device = {unreachable, s1, "HS " + s1, one, "127.0.0.2"};
            d.showing = true;
            // Tag 2 asks the reserve tract window to read, tag 1 asks for a reset.
            d.buttonTag = kind == WindowKind::ReserveTract ? 2 : 1;
            rig.board.publish(d);
        }
        rig.board.raiseNewJob();
        const int twoBefore = int(rig.sim.commandsReceived(u"two").size());
        // Both jobs have ended once both tags are back to 0.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.board.find<DialogState>(WindowKind::ReserveTract)->buttonTag &&
                                     !rig.board.find<DialogState>(WindowKind::HalfSetReset)->buttonTag,
                                 10000);
        QTest::qWait(2500);
        // Each request was tried once; ring two was polled all along.
        int conns = 0;
        for (const QString& c : rig.sim.commandsReceived(u"one"))
            conns += c == "conn " + s1 ? 1 : 0;
        QCOMPARE(conns, 2); // one per request
        // Ring two's polling went on meanwhile: at least six more commands in 2.5 s and more.
        QVERIFY(rig.sim.commandsReceived(u"two").size() - twoBefore >= 6);
    }

    void controlRestorationIsJournalledForTheRingWhileItExists()
    {
        ControlRig rig;
        QVERIFY(rig.start({"e1", "none", "none"}, {"e1", "none", "none"}));
        // The half-set will answer slowly: the link waits longer for a byte than it takes.
        rc::link::Timings patient = EngineRig::shortTimings();
        // The idle limit rises to four seconds, above the 1000 ms reply set below.
        patient.idle = std::chrono::milliseconds(4000);
        rig.make(patient);
        Records records(*rig.engine);
        rig.startEngine();

        rig.dialog(WindowKind::ControlRestore, rig.a, 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::ControlRestore), 0, 10000);
        QCOMPARE(rig.count(Gateway, "dccm"), 1);
        QCOMPARE(rig.journalOf(77), QStringList{QString()});
        // The entry is recorded against the ring, with device 0, not against the half-set.
        QCOMPARE(rig.scalar("select koddevice from statistics where ntract=77").toInt(), 0);
        QCOMPARE(rig.scalar("select kodloop from statistics where ntract=77").toInt(), rig.ring);
        QCOMPARE(records.of(WindowKind::ControlRestore, "jobEnd").last().values.value("text").toString(),
                 QStringLiteral("Выполнено"));

        // The ring is deleted while the half-set answers: nothing is journalled for it.
        QVERIFY(
            rig.control({{"op", "ring"}, {"set", QJsonObject{{"timing", QJsonObject{{"replyMs", 1000}}}}}}));
        const int from = rig.logSize();
        rig.dialog(WindowKind::ControlRestore, rig.a, 1);
        // The ring row is deleted only after "dccm" went out and while its reply is delayed.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(Gateway, "dccm", from) == 1, 10000);
        rig.exec("delete from namering where kod=?", {rig.ring});
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::ControlRestore), 0, 10000);
        // Still just the first entry: nothing was written for the deleted ring.
        QCOMPARE(rig.journalOf(77).size(), 1);
    }

    void halfSetInformation()
    {
        ControlRig rig;
        // The listing ends with an old main program marked " D ": it changes nothing.
        const QJsonArray firmware{
            QJsonObject{{"name", "MAIN PROGRAM"}, {"version", 3}, {"date", "15.03.2010"}},
            QJsonObject{{"name", "MAIN CONFIGURATION"}, {"version", 2}, {"date", "16.03.2010"}},
            QJsonObject{{"name", "BOARD 22 * E1"}, {"version", 4}, {"date", "01.02.2009"}},
            QJsonObject{{"name", "BOARD 6 * ETHERNET 10/100BASE-T"}, {"version", 7}, {"date", "03.04.2009"}},
            QJsonObject{{"name", "ETHERNET CONFIGURATION"}, {"version", 1}, {"date", "05.04.2009"}},
            QJsonObject{{"name", "MAIN PROGRAM"}, {"version", 9}, {"date", "01.01.2001"}, {"deleted", true}}};
        // Only half-set B gets the firmware listing; its boards put E1 in slot 1, Ethernet in slot
        // 2 and nothing in slot 3.
        QVERIFY(rig.start({"e1", "none", "none"}, {"e1", "eth6", "none"}, {{"firmware", firmware}}));
        rig.make();
        Records records(*rig.engine);
        rig.startEngine();

        rig.dialog(WindowKind::HalfSetInfo, rig.b, 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::HalfSetInfo), 0, 10000);
        // Of all commands to B, "vcfg" and "flst" each appear once, in that order.
        QCOMPARE(rig.commandsTo(Second).filter(QRegularExpression("^(vcfg|flst)$")),
                 (QStringList{"vcfg", "flst"}));
        QStringList cards;
        // Each card becomes "slot:kind:name"; the empty slot 3 gives kind -1.
        for (const WindowRecord& r : records.of(WindowKind::HalfSetInfo, records::Card))
            cards << QString("%1:%2:%3")
                         .arg(r.values.value("slot").toInt())
                         .arg(r.values.value("kind").toInt())
                         .arg(r.values.value("name").toString());
        QCOMPARE(cards, (QStringList{"1:0:Плата расширения на 22 потока Е1(2,048Мбит/с)",
                                     "2:4:Плата расширения на 6 портов Ethernet 10/100Base-T",
                                     "3:-1:Не установлена"}));
        QStringList lines;
        // Each firmware record becomes row and slot, then version and date; the deleted listing
        // gives no line, so six listings give five lines.
        for (const WindowRecord& r : records.of(WindowKind::HalfSetInfo, records::Firmware))
            lines << QString("%1%2:%3:%4")
                         .arg(r.values.value("row").toString(), r.values.value("slot").toString(),
                              r.values.value("version").toString(), r.values.value("date").toString());
        QCOMPARE(lines, (QStringList{"main:3:15.03.2010", "config:2:16.03.2010", "board1:4:01.02.2009",
                                     "board2:7:03.04.2009", "eth: 1 :05.04.2009"}));

        // Not reachable: the request ends at once with the message.
        QVERIFY(
            rig.control({{"op", "halfset"}, {"serial", Second}, {"set", QJsonObject{{"reachable", false}}}}));
        // A single conn attempt, then the window's last message reports the device not found.
        const int from = rig.logSize();
        rig.dialog(WindowKind::HalfSetInfo, rig.b, 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.dialogTag(WindowKind::HalfSetInfo), 0, 10000);
        QTest::qWait(1000);
        QCOMPARE(rig.connCount(Second, from), 1);
        QCOMPARE(records.messages(WindowKind::HalfSetInfo).last(), QStringLiteral("Не найдено устройство"));
    }
};

// Runs the test class on a console application with no GUI.
QTEST_GUILESS_MAIN(EngineControlTest)
#include "tst_engine_control.moc"
