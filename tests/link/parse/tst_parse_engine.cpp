// The parsers inside the monitoring engine, polling a simulated ring over loopback TELNET: every alarm the
// simulator can raise reaches the journal with its category, option and text, once per change.
#include "EngineRig.h"
#include "SqlRows.h"
#include "link/monitor/parse/EventTexts.h"

#include <QtTest>
#include <tuple>

using namespace rc::link;
using namespace rc::link::parse;

namespace {

const QString A = QStringLiteral("100001"); // the gateway
const QString B = QStringLiteral("100002"); // the polled half-set
const QString C = QStringLiteral("100003");

// A journal row reduced to category, option and text. The ordering lets expected and actual lists
// be sorted before they are compared.
struct Row
{
    int category;
    int option;
    QString text;
    friend bool operator==(const Row&, const Row&) = default;
    friend bool operator<(const Row& a, const Row& b)
    {
        return std::tie(a.category, a.option, a.text) < std::tie(b.category, b.option, b.text);
    }
};

// Lets QCOMPARE print rows. Carriage returns inside a text are shown as | so a two-line message
// prints on one line.
char* toString(const Row& r)
{
    return QTest::toString(QStringLiteral("{%1 %2 \"%3\"}")
                               .arg(r.category)
                               .arg(r.option)
                               .arg(QString(r.text).replace(u'\r', u'|')));
}

// Runs the event loop until the condition holds, waking on every event (QTest::qWaitFor sleeps 10 ms
// between its checks, which would pace the engine's exchange with the simulator).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick; // wakes the loop now and then, so the timeout is noticed
    tick.start(20);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // WaitForMoreEvents blocks until an event arrives. The 20 ms tick makes sure one does, so
        // the timeout is checked even when the engine and simulator are quiet.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

// Each test builds a fresh rig whose simulated ring has three half-sets. It then starts polling B,
// changes the simulator and checks the journal rows that each change writes.
class EngineParseTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<EngineRig> m_rig;
    int m_ring = 0;
    int m_b = 0;
    // The highest journal key already handed out by newRows; rows with a larger kod count as new.
    int m_seenRows = 0;
    QString m_lastCommand; // the last command of B's script

    // The simulator's description of one half-set: its boards, its links, and config entries that
    // override its defaults.
    QJsonObject halfSet(const QString& serial, const QJsonArray& boards, const QJsonArray& links,
                        const QJsonObject& config = {}) const
    {
        return QJsonObject{
            {"serial", serial}, {"name", serial}, {"boards", boards}, {"links", links}, {"config", config}};
    }
    // Inserts into this ring's link table and returns the largest kod, taken as the new row's key.
    // Other rows then point at it through platefrom.
    int linkRow(const QVariantMap& fields)
    {
        const QString table = QStringLiteral("linksetup%1").arg(m_ring);
        rc::testing::insertRow(m_rig->db(), table, fields);
        return m_rig->scalar(QStringLiteral("select max(kod) from %1").arg(table)).toInt();
    }

    // Rows of the journal written since the last call.
    QList<Row> newRows()
    {
        QList<Row> rows;
        QSqlQuery q =
            rc::db::execOrThrow(m_rig->db(),
                                "select command, ntract, event, koddevice from statistics where kod>? "
                                "order by kod",
                                {m_seenRows});
        while (q.next()) {
            rows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
            // Rows of another device are still returned, so a stray row fails the comparison; the
            // warning only names it.
            if (q.value(3).toInt() != m_b)
                qWarning() << "event of another half-set:" << q.value(2).toString();
        }
        // The key is advanced to the maximum over the whole table, and coalesce yields 0 when the
        // table is empty.
        m_seenRows = m_rig->scalar("select coalesce(max(kod), 0) from statistics").toInt();
        return rows;
    }
    // Waits until the half-set's script has been run `rounds` more times from start to end.
    bool rounds(int count)
    {
        // A complete run is counted by how often the script's last command was sent to B. The
        // target is fixed before the wait, so count 2 waits for two further runs.
        auto done = [this] { return int(m_rig->commandsTo(B).count(m_lastCommand)); };
        const int target = done() + count;
        return waitUntil([&] { return done() >= target; }, 10000);
    }
    void control(const QJsonObject& set)
    {
        const QJsonObject answer = m_rig->sim.control({{"op", "halfset"}, {"serial", B}, {"set", set}});
        QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
    }
    // Moves the simulator's clock forward, so counters gain their errors without real waiting.
    void advance(int seconds)
    {
        QVERIFY(m_rig->sim.control({{"op", "advance"}, {"seconds", seconds}}).value("ok").toBool());
    }
    // Applies a change, lets the half-set be read twice, and checks the rows written; two more readings
    // write nothing more.
    // Applies a change and waits for the rows it should write (in any order: a change may reach a half-set
    // in the middle of its script); a further complete reading of the half-set writes nothing more.
    void expectAfter(const std::function<void()>& change, QList<Row> expected)
    {
        change();
        QList<Row> rows;
        // With nothing expected there is no row to wait for, so two full runs stand in for the
        // wait.
        if (expected.isEmpty()) {
            QVERIFY(rounds(2));
        } else {
            // Collects rows until at least as many as expected have arrived. One more full run
            // follows, so that any late or extra row of the same change is gathered too.
            QVERIFY(waitUntil(
                [&] {
                    rows += newRows();
                    return rows.size() >= expected.size();
                },
                15000));
            QVERIFY(rounds(1));
        }
        rows += newRows();
        // Both sides are sorted because a change may reach B in the middle of its script, so its
        // rows come in any order.
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(rows, expected);
        // One further complete run must add nothing, which shows that each alarm is written once
        // per change.
        QVERIFY(rounds(1));
        QCOMPARE(newRows(), QList<Row>{});
    }

private slots:
    void init()
    {
        // The old rig is destroyed before the new one is built, so two rigs never exist at once.
        m_rig.reset();
        m_rig = std::make_unique<EngineRig>();
        const QJsonArray e1eth{"e1", "eth6", "none"};
        QJsonArray halfSets{
            halfSet(A, e1eth, {"c1.5=e.111"}),
            halfSet(B, e1eth, {"c1.5=w.111/e.111", "c1.6=w.112", "c2.1=w.113"},
                    {{"prmd.C1.5", "D"}, {"eth.ETH2.1", QJsonArray{"C2.1"}}}),
            halfSet(C, e1eth, {"c1.5=w.111"}),
        };
        // All timings are zero, so the simulator answers without delay and a run takes as little
        // time as possible.
        QJsonObject ring{{"name", "r"},
                         {"address", "127.0.0.1"},
                         {"port", m_rig->port},
                         {"timing", QJsonObject{{"connMs", 0}, {"replyMs", 0}, {"notifyMs", 0}}},
                         {"halfSets", halfSets}};
        QVERIFY(m_rig->startSim({ring}));

        m_ring = m_rig->addRing("Кольцо", "127.0.0.1", A);
        m_rig->exec("update namering set we100=true, we200=true, we300=true where kod=?", {m_ring});
        const int a = m_rig->addHalfSet(m_ring, A, {"syncmon"}); // polled too: B is addressed anew each time
        m_b = m_rig->addHalfSet(m_ring, B, {});
        const int c = m_rig->addHalfSet(m_ring, C, {});
        // Every identifier is the number 0, as the simulator's half-sets have them.
        m_rig->exec("update devices set j0idw='0', j0ide='0', j0stw='0', j0ste='0', j1idw='0', j1ide='0', "
                    "j1stw='0', j1ste='0', vc3idw='0', vc3ide='0', vc3stw='0', vc3ste='0'");
        m_rig->exec("update devices set diagramd0=?, diagramd1=? where id=?", {a, c, m_b});
        // C1.5: a stream tract with protection (working stream 1 west, protection stream 1 east), dynamic
        // SNCP; C1.6: an adjusted port; ETH2.1: an Ethernet port. All controlled.
        const int farA = linkRow({{"koddevice", a},
                                  {"plate", 1},
                                  {"nport", 5},
                                  {"plateto", 1},
                                  {"j2id", "0"},
                                  {"typej2id", false}});
        // B's C1.5 row. Its control value is overwritten by start() before polling begins.
        linkRow({{"koddevice", m_b},
                 {"plate", 1},
                 {"npotok", 5},
                 {"nport", 5},
                 {"adjust", false},
                 {"platefrom", farA},
                 {"control", false},
                 {"plateto", 1},
                 {"prmd", text::ModeDynamic},
                 {"ssel", true},
                 {"w", 1},
                 {"p", 1},
                 {"we", true},
                 {"j2st", "0"},
                 {"typej2st", false}});
        const int farA6 = linkRow({{"koddevice", a},
                                   {"plate", 1},
                                   {"nport", 50},
                                   {"plateto", 1},
                                   {"j2id", "0"},
                                   {"typej2id", false}});
        linkRow({{"koddevice", m_b},
                 {"plate", 1},
                 {"nport", 6},
                 {"adjust", true},
                 {"platefrom", farA6},
                 {"control", false},
                 {"plateto", 1},
                 {"w", 8},
                 {"we", true},
                 {"j2st", "0"},
                 {"typej2st", false}});
        linkRow({{"koddevice", m_b},
                 {"plate", 2},
                 {"nport", 1},
                 {"adjust", true},
                 {"platefrom", farA},
                 {"control", false},
                 {"plateto", 6}});
    }
    // Starts polling with B's monitoring switches and controlled tracts as given.
    void start(const QStringList& flags, bool controlled, const QString& lastCommand)
    {
        // The flags are column names of devices put straight into the SQL. They are set before
        // startEngine, so the engine reads them from its first run.
        for (const QString& flag : flags)
            m_rig->exec(QStringLiteral("update devices set %1=true where id=?").arg(flag), {m_b});
        // The same control value goes to every link row of B.
        m_rig->exec(QStringLiteral("update linksetup%1 set control=? where koddevice=?").arg(m_ring),
                    {controlled, m_b});
        m_lastCommand = lastCommand;
        m_rig->startEngine();
        // The two runs establish the normal state; with nothing changed yet, the check demands
        // that no row has been written.
        QVERIFY(rounds(2));
        QCOMPARE(newRows(), QList<Row>{}); // everything as expected: nothing to report
    }
    void cleanup() { m_rig.reset(); }

    void opticalCounterBurstIsWrittenWhenItStops()
    {
        start({"oerrmonw"}, false, QStringLiteral("c2rd w"));
        // A rate of 3 for 10 simulated seconds adds 30 errors. The count is still growing, so the
        // burst stays pending and nothing is written.
        expectAfter(
            [&] {
                control({{"counters", QJsonObject{{"oerr.w", QJsonObject{{"rate", 3}}}}}});
                advance(10);
            },
            {}); // growing: pending
        // With the rate back at 0 the count stops, and the pending 30 errors are written as one
        // burst, category 1, option 1.
        expectAfter(
            [&] {
                control({{"counters", QJsonObject{{"oerr.w", QJsonObject{{"rate", 0}}}}}});
                advance(10);
            },
            {{1, 1, QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 30)")}});
    }

    void everyAlarmOncePerChange()
    {
        // Every monitoring switch is set and the tracts are controlled. vcrd C1.6 is the script's
        // last command, so it marks each complete run.
        start({"oerrmonw", "oerrmone", "syncmon", "j0monw", "j0mone", "j1monw", "j1mone", "v3rdmonw",
               "v3rdmone", "v3b8monw", "v3b8mone", "v3trmonw", "v3trmone", "v3ermonw", "v3ermone"},
              true, QStringLiteral("vcrd C1.6"));
        // Counters: every second errored, then quiet again.
        const QStringList counters{"oerr.w",        "oerr.e",        "v3b8.w",         "v3b8.e",
                                   "v3er.W.100",    "v3er.E.300",    "trer.C1.5.BIP2", "trer.C1.5.LOS",
                                   "trer.C1.5.LOF", "trer.C1.5.REI", "trer.C1.5.RFI",  "trer.C1.5.RDI",
                                   "trer.C1.5.AIS", "trer.C1.5.LLE", "trer.C1.5.RLE",  "trer.C1.5.J2",
                                   "eerr.ETH2.1"};
        // Switches every listed counter into or out of the lost state at once, then moves the
        // clock so the readings show it.
        auto setLost = [&](bool lost) {
            QJsonObject set;
            for (const QString& key : counters)
                set.insert(key, QJsonObject{{"lost", lost}});
            control({{"counters", set}});
            advance(10);
        };
        const QString lost = QStringLiteral("пропал  (кол-во ошибок 10)");
        const QString back = QStringLiteral("появился ");
        const QString j2 =
            QStringLiteral(" (Ожидается 0, по рабочему каналу W.111=0, по резервному каналу E.111=0)");
        auto counterRows = [&](const QString& what, bool withJ2) {
            QList<Row> r{{1, 1, "оптический поток " + what},
                         {1, 2, "оптический поток " + what},
                         {4, 7, "BIP8: тракт " + what},
                         {4, 7, "LLE: тракт " + what},
                         {4, 7, "RLE: тракт " + what},
                         {4, 7, "REI: тракт " + what},
                         {4, 7, "RFI: тракт " + what},
                         {4, 7, "RDI: тракт " + what},
                         {4, 7, "J2: тракт " + what + (withJ2 ? j2 : QString())},
                         {4, 7, "LOS: тракт " + what},
                         {4, 7, "LOF: тракт " + what},
                         {4, 7, "AIS: тракт " + what},
                         {5, 102, "порт " + what}};
            // In script order: oerr w, oerr e, v3er w, v3er e, v3b8 w, v3b8 e, ..., trer C1.5, ..., eerr
            // ETH2.1.
            r.insert(2, {7, 81, "канал " + what});
            r.insert(3, {7, 86, "канал " + what});
            r.insert(4, {6, 1, "канал " + what});
            r.insert(5, {6, 2, "канал " + what});
            return r;
        };
        expectAfter([&] { setLost(true); }, counterRows(lost, true));
        expectAfter([&] { setLost(false); }, counterRows(back, true));

        // State texts: each change once, then each return once.
        const QString markerLost = text::MarkerLost;
        const QString markerBack = text::MarkerAppeared;
        const QString x = QStringLiteral("\"X              \"");
        // Sets the simulator's received values and the C1.5 selection. The second call's expected
        // rows show that null values bring back the defaults.
        auto status = [&](const QJsonValue& j0, const QJsonValue& j1, const QJsonValue& v3,
                          const QJsonValue& c2, const QJsonValue& v3tr, const QJsonValue& sync,
                          const QJsonValue& vcrx, const QJsonValue& j2Received, const QJsonValue& ests,
                          const QString& ssel) {
            control({{"status", QJsonObject{{"rx.j0.w", j0},
                                            {"rx.j1.e", j1},
                                            {"rx.v3.e", v3},
                                            {"c2.w", c2},
                                            {"v3tr.e", v3tr},
                                            {"sync", sync},
                                            {"vcrx.C1.6", vcrx},
                                            {"rx.j2.C1.5", j2Received},
                                            {"ests.ETH2.1", ests}}},
                     {"config", QJsonObject{{"ssel.C1.5", ssel}}}});
        };
        const QString syncSwitch = QStringLiteral("Переключение на источника синхронизации на ");
        const QString j2Paths =
            QStringLiteral("Ожидается 0, по рабочему каналу W.111=%1, по резервному каналу E.111=%1");
        // Each changed value writes one row. The ssel change to p is reported as a switch to
        // protection for option 7.
        expectAfter([&] { status("WRONG", 4, 4, 5, "22 7", "e", "5", "X", "NOT WORKING", "p"); },
                    {{3, 114, markerLost + "Ожидается 0, принято \"WRONG          \""},
                     {3, 117, markerLost + "Ожидается 0, принято 4"},
                     {8, 2, markerLost + "Ожидается 0, принято 4"},
                     {2, 1, markerLost + "5"},
                     {9, 2, markerLost + "Ожидается 22, принято 7"},
                     {11, 0, syncSwitch + "\"по приему с востока\" (от внутреннего генератора пропал)"},
                     {12, 8, markerLost + "Ожидается 2, по рабочему каналу 5"},
                     {14, 7, markerLost + j2Paths.arg(x)},
                     {13, 102, QStringLiteral("Переключение в режим\r\"нет передачи данных\"")},
                     {10, 7, text::SwitchedToProtect}});
        const QJsonValue none = QJsonValue::Null;
        expectAfter(
            [&] { status(none, none, none, none, none, none, none, none, none, "w"); },
            {{3, 114, markerBack + "Ожидается 0, принято 0"},
             {3, 117, markerBack + "Ожидается 0, принято 0"},
             {8, 2, markerBack + "Ожидается 0, принято 0"},
             {2, 1, markerBack + "2"},
             {9, 2, markerBack + "Ожидается 22, принято 22"},
             {11, 0, syncSwitch + "\"от внутреннего генератора\" (от внутреннего генератора появился)"},
             {12, 8, markerBack + "Ожидается 2, по рабочему каналу 2"},
             {14, 7, markerBack + j2Paths.arg(0)},
             {13, 102, QStringLiteral("Переключение в режим\r\"идёт передача данных\"")},
             {10, 7, text::SwitchedToWorkWorkAppeared}});

        // Presence.
        control({{"reachable", false}});
        // Once B is unreachable only the not-found row is written, and it is written once.
        QList<Row> rows;
        QVERIFY(waitUntil(
            [&] {
                rows += newRows();
                return !rows.isEmpty();
            },
            10000));
        QCOMPARE(rows, (QList<Row>{{-1, 0, text::DeviceNotFound}}));
        // Counts the conn commands to B in the log. Waiting for two more proves that further
        // attempts failed without writing any further row.
        const int conns = int(m_rig->log().count(A + "> conn " + B));
        QVERIFY(waitUntil([&] { return m_rig->log().count(A + "> conn " + B) >= conns + 2; }, 10000));
        QCOMPARE(newRows(), QList<Row>{});
        // Reachability restored writes the found row once.
        expectAfter([&] { control({{"reachable", true}}); }, {{-1, 0, text::DeviceFound}});
    }
};

QTEST_GUILESS_MAIN(EngineParseTest)
#include "tst_parse_engine.moc"
