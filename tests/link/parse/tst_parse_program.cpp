// ringcenter as a program polling the ringsim program: alarms raised through the simulator's control socket
// reach the journal with their category, option and text, once each.
#include "Programs.h"
#include "db/Database.h"
#include "db/SqlUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using rc::testing::freePort;
using rc::testing::ringsimControl;
using rc::testing::ringsimLog;

// Holds the temporary directory used as ringcenter's home and data location, and the simulator's
// control port that every helper below talks to.
class ProgramTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Zero until alarmsReachTheJournal picks a free port; polls, halfSet and advance only work
    // once it has been set.
    quint16 m_control = 0;

    // "category option text" of every monitoring row of the polled half-set.
    QStringList journal(const QString& data) const
    {
        // Opens its own connection named "check", distinct from the "setup" one used to fill the
        // database, while ringcenter may still be running.
        rc::db::Connection connection(data, QStringLiteral("check"));
        // The join keeps only rows of the device with serial 100002, and ordering by kod makes
        // repeated calls return the same order.
        QSqlQuery q = rc::db::execOrThrow(
            connection.database(), "select s.command, s.ntract, s.event from statistics s join devices d "
                                   "on d.id = s.koddevice where d.serialnumber='100002' order by s.kod");
        QStringList rows;
        // Each row becomes one string such as "1 1 text" from command, ntract and event, so the
        // test can compare whole lists.
        while (q.next())
            rows << QStringLiteral("%1 %2 %3")
                        .arg(q.value(0).toInt())
                        .arg(q.value(1).toInt())
                        .arg(q.value(2).toString());
        return rows;
    }
    int polls() const
    {
        int count = 0;
        // A poll is counted as each logged request to 100002 with the text "trer C1.5"; the bool
        // from the comparison adds 1 or 0.
        for (const QJsonValue& entry : ringsimLog(m_control)) {
            const QJsonObject e = entry.toObject();
            count += e.value("to").toString() == QStringLiteral("100002") &&
                     e.value("text").toString() == "trer C1.5";
        }
        return count;
    }
    bool halfSet(const QJsonObject& set) const
    {
        // Changes the simulated state of 100002; true only when the simulator answers ok.
        return ringsimControl(m_control, {{"op", "halfset"}, {"serial", "100002"}, {"set", set}})
            .value("ok")
            .toBool();
    }
    bool advance(int seconds) const
    {
        // The scenario's clock is manual, so simulated time moves only through this call; rate 2
        // over 10 seconds is what gives the count of 20 expected below.
        return ringsimControl(m_control, {{"op", "advance"}, {"seconds", seconds}}).value("ok").toBool();
    }
    // Waits until the half-set has been polled twice more (a complete reading after the change).
    bool twoPolls() const
    {
        // The target is fixed before waiting, so only polls after this call count; a single poll
        // could have started before the change.
        const int target = polls() + 2;
        // Returns false after 20 seconds, so the caller's QVERIFY fails instead of hanging.
        return QTest::qWaitFor([&] { return polls() >= target; }, 20000);
    }

private slots:
    void alarmsReachTheJournal()
    {
        // Both processes are declared before the guard so they outlive it; on any early return
        // from a failed check the guard kills whichever still runs, center first.
        QProcess sim;
        QProcess center;
        auto stop = qScopeGuard([&] {
            for (QProcess* p : {&center, &sim}) {
                if (p->state() != QProcess::NotRunning) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        });
        QVERIFY(m_dir.isValid());
        const QString data = m_dir.filePath("data");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(rc::testing::prepareRingcenterHome(m_dir.path()));
        // Both ports are chosen before either program starts: ringcenter connects to the ring on
        // telnetPort, and the test drives the simulator through m_control.
        const quint16 telnetPort = freePort();
        m_control = freePort();

        {
            // Scoped to this block, so the setup connection is gone before the programs start.
            rc::db::Database db(data, QStringLiteral("setup"));
            const QSqlDatabase s = db.database();
            rc::db::execOrThrow(s, "insert into namering (name, ip, localSerialnumber, ring) values "
                                   "('Кольцо', '127.0.0.1', '100001', 1)");
            db.createRingTables(1);
            int number = 0;
            for (const char* serial : {"100001", "100002", "100003"})
                rc::db::execOrThrow(
                    s, "insert into devices (loop, device, name, serialnumber) values (1, ?, ?, ?)",
                    {++number, QStringLiteral("Пункт %1").arg(number), QString::fromLatin1(serial)});
            // Every device expects J0 marker "0", so the "WRONG" marker reported later differs
            // from it.
            rc::db::execOrThrow(s, "update devices set j0stw='0', j0ide='0', j0ste='0', j0idw='0'");
            // Only device id 2 gets these monitoring flags, which is why the journal query looks
            // only at 100002.
            rc::db::execOrThrow(
                s, "update devices set oerrmonw=1, j0monw=1, diagramd0=1, diagramd1=3 where id=2");
            // C1.5 of 100002, cross-connected to 100001 and controlled.
            rc::db::execOrThrow(s,
                                "insert into linksetup1 (koddevice, plate, nport, plateto, j2id, typej2id) "
                                "values (1, 1, 5, 1, '0', 0)");
            rc::db::execOrThrow(
                s, "insert into linksetup1 (koddevice, plate, npotok, nport, adjust, platefrom, "
                   "control, plateto, w, we, j2st, typej2st) values (2, 1, 5, 5, 0, 1, 1, 1, 1, 1, "
                   "'0', 0)");
        }

        // Each half-set has an e1 board in its first slot; 100001 and 100002 are then linked on
        // C1.5 from opposite sides, matching the linksetup1 rows.
        QJsonArray halfSets;
        for (const char* serial : {"100001", "100002", "100003"})
            halfSets.append(QJsonObject{{"serial", serial}, {"boards", QJsonArray{"e1", "none", "none"}}});
        // Array elements are values, so each object is copied out, extended and stored back.
        QJsonObject b = halfSets[1].toObject();
        b.insert("links", QJsonArray{"c1.5=w.111"});
        halfSets[1] = b;
        QJsonObject a = halfSets[0].toObject();
        a.insert("links", QJsonArray{"c1.5=e.111"});
        halfSets[0] = a;
        const QJsonObject scenario{
            {"clock", "manual"},
            {"control", QJsonObject{{"address", "127.0.0.1"}, {"port", m_control}}},
            {"rings", QJsonArray{QJsonObject{{"name", "demo"},
                                             {"address", "127.0.0.1"},
                                             {"port", telnetPort},
                                             {"timing", QJsonObject{{"connMs", 5}, {"replyMs", 0}}},
                                             {"halfSets", halfSets}}}}};
        QVERIFY(rc::testing::startRingsim(sim, scenario, m_dir.filePath("scenario.json"), m_control));
        QVERIFY(rc::testing::startRingcenter(center, m_dir.path(),
                                             {"--data", data, "--telnet-port", QString::number(telnetPort)}));

        // A first complete reading with nothing changed must leave the journal empty.
        QVERIFY(twoPolls());
        QCOMPARE(journal(data), QStringList{}); // all as expected

        // A west optical counter that grows, then stops; a wrong J0 marker; RDI of the tract lost.
        QVERIFY(halfSet({{"counters", QJsonObject{{"oerr.w", QJsonObject{{"rate", 2}}}}}}));
        QVERIFY(advance(10));
        QVERIFY(twoPolls());
        // A counter that is still rising gives no row yet.
        QCOMPARE(journal(data), QStringList{});
        QVERIFY(halfSet({{"counters", QJsonObject{{"oerr.w", QJsonObject{{"rate", 0}}},
                                                  {"trer.C1.5.RDI", QJsonObject{{"lost", true}}}}},
                         {"status", QJsonObject{{"rx.j0.w", "WRONG"}}}}));
        // The tract was quiet before: its first errored reading counts from the last change of the count (a
        // burst), the next one shows every second errored.
        QVERIFY(advance(10));
        QVERIFY(twoPolls());
        QVERIFY(advance(10));
        QVERIFY(twoPolls());
        QStringList rows = journal(data);
        // Sorted because the three alarms need not be written in a fixed order.
        rows.sort();
        QCOMPARE(rows, (QStringList{"1 1 ошибки по оптическому каналу (кол-во ошибок 20)",
                                    "3 114 Маркер пропал \rОжидается 0, принято \"WRONG          \"",
                                    "4 7 RDI: тракт пропал  (кол-во ошибок 10)"}));

        ::kill(pid_t(center.processId()), SIGTERM);
        QVERIFY(center.waitForFinished(15000));
        QCOMPARE(center.exitCode(), 0);
        // The simulator's stop is not checked; the guard still kills it if it lingers.
        sim.terminate();
        sim.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_parse_program.moc"
