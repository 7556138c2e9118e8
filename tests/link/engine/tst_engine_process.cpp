// ringcenter as a program, monitoring a ring whose gateway is the ringsim program: it polls every monitored
// half-set in a loop, journals link and presence events, and ends in order on SIGTERM.

#include "Programs.h"
#include "db/Database.h"
#include "db/SqlUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>

using rc::testing::freePort;
using rc::testing::ringsimControl;
using rc::testing::ringsimLog;

// Runs ringsim as the gateway and ringcenter as a separate process on free ports, then checks the
// results through ringsim's log, the database journal and /proc.
class EngineProcessTest : public QObject
{
    Q_OBJECT
private:
    // Both slots use this directory as the ringcenter home, each with its own data subdirectory:
    // "flood" or "data".
    QTemporaryDir m_dir;

    QStringList journal(const QString& data) const
    {
        // Opens its own connection named "check" to read the journal while ringcenter runs.
        rc::db::Connection connection(data, QStringLiteral("check"));
        QSqlQuery q = rc::db::execOrThrow(
            connection.database(), "select s.event, coalesce(d.serialnumber, '') from statistics s left join "
                                   "devices d on d.id = s.koddevice where s.command=-1 order by s.kod");
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + '@' + q.value(1).toString();
        return rows;
    }

    // Commands received per addressed half-set.
    QMap<QString, int> commandsPerHalfSet(quint16 controlPort) const
    {
        // Only ringsim log entries whose text starts with "oerr" are counted, keyed by the entry's
        // "to" field. Half-sets never addressed are absent from the map.
        QMap<QString, int> counts;
        for (const QJsonValue& entry : ringsimLog(controlPort)) {
            const QJsonObject e = entry.toObject();
            if (e.value("text").toString().startsWith("oerr"))
                ++counts[e.value("to").toString()];
        }
        return counts;
    }

    // Resident memory of a process in kB (0 when it cannot be read).
    static qint64 residentKb(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        // Reads the VmRSS line, for example "VmRSS:   12345 kB". The text after the six-character
        // label is trimmed to "12345 kB", and the first space-separated part gives 12345.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return 0;
    }

private slots:
    // A gateway streams lines without a prompt: the control centre's memory stays flat (the received
    // traffic is not queued up for the hidden terminal window) and SIGTERM ends it at once, in the middle
    // of the stream.
    void streamOfLinesKeepsMemoryFlatAndEndsOnSigterm()
    {
        QVERIFY(m_dir.isValid());
        const QString data = m_dir.filePath("flood");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(rc::testing::prepareRingcenterHome(m_dir.path()));
        const quint16 telnetPort = freePort();
        const quint16 controlPort = freePort();
        {
            // The setup connection lives only within this block, so its lifetime ends before
            // either program starts.
            rc::db::Database db(data, QStringLiteral("setup"));
            rc::db::execOrThrow(db.database(),
                                "insert into namering (name, ip, localSerialnumber, ring) values "
                                "('Кольцо', '127.0.0.1', '100001', 1)");
            db.createRingTables(1);
            rc::db::execOrThrow(db.database(),
                                "insert into devices (loop, device, name, serialnumber, oerrmonw) "
                                "values (1, 1, 'Пункт', '100001', 1)");
        }
        const QJsonObject scenario{
            {"clock", "real"},
            {"control", QJsonObject{{"address", "127.0.0.1"}, {"port", controlPort}}},
            {"rings", QJsonArray{QJsonObject{{"name", "demo"},
                                             {"address", "127.0.0.1"},
                                             {"port", telnetPort},
                                             {"halfSets", QJsonArray{QJsonObject{{"serial", "100001"}}}}}}}};
        QProcess sim;
        QVERIFY(rc::testing::startRingsim(sim, scenario, m_dir.filePath("flood.json"), controlPort));
        QProcess center;
        QVERIFY(rc::testing::startRingcenter(center, m_dir.path(),
                                             {"--data", data, "--telnet-port", QString::number(telnetPort)}));
        // Three polls of the half-set show the polling loop is running before the baseline memory
        // is read.
        QTRY_VERIFY_WITH_TIMEOUT(commandsPerHalfSet(controlPort).value("100001") >= 3, 20000);
        const qint64 pid = center.processId();
        const qint64 before = residentKb(pid);
        QVERIFY(before > 0);

        // Asks ringsim to send 30,000,000 bytes of lines on the ring's connection.
        QVERIFY(ringsimControl(controlPort, {{"op", "lines"}, {"ring", "demo"}, {"bytes", 30'000'000}})
                    .value("ok")
                    .toBool());
        qint64 peak = before;
        QElapsedTimer watch;
        watch.start();
        // Samples resident memory every 100 ms for four seconds and keeps the highest value.
        while (watch.elapsed() < 4000) {
            QTest::qWait(100);
            peak = std::max(peak, residentKb(pid));
        }
        // Queued up for the terminal, the stream took about 100 MB in this time.
        QVERIFY2(peak - before < 20 * 1024,
                 qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(peak)));

        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(center.waitForFinished(30000));
        qInfo("resident memory %lld kB, at most %lld kB while streaming; ended %lld ms after SIGTERM", before,
              peak, ending.elapsed());
        QVERIFY2(ending.elapsed() < 5000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(center.exitStatus(), QProcess::NormalExit);
        QCOMPARE(center.exitCode(), 0);
        sim.terminate();
        sim.waitForFinished(5000);
    }

    void monitorsARingAndEndsOnSigterm()
    {
        QVERIFY(m_dir.isValid());
        const QString data = m_dir.filePath("data");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(rc::testing::prepareRingcenterHome(m_dir.path()));
        const quint16 telnetPort = freePort();
        const quint16 controlPort = freePort();

        // The database: one ring entered through 100001, three monitored half-sets.
        {
            rc::db::Database db(data, QStringLiteral("setup"));
            rc::db::execOrThrow(db.database(),
                                "insert into namering (name, ip, localSerialnumber, ring) values "
                                "('Кольцо', '127.0.0.1', '100001', 1)");
            db.createRingTables(1); // the first ring of a new database
            int device = 0;
            // Device numbers 1 to 3 come from ++device; each row sets oerrmonw to 1.
            for (const QString serial : {"100001", "100002", "100003"})
                rc::db::execOrThrow(db.database(),
                                    "insert into devices (loop, device, name, serialnumber, oerrmonw) values "
                                    "(1, ?, ?, ?, 1)",
                                    {++device, "Пункт " + serial, serial});
        }

        // The ring: 100003 cannot be reached over the control channel.
        QJsonArray halfSets;
        // Only 100003 is marked unreachable in the ringsim scenario.
        for (const QString serial : {"100001", "100002", "100003"})
            halfSets.append(
                QJsonObject{{"serial", serial}, {"reachable", serial != QStringLiteral("100003")}});
        const QJsonObject scenario{
            {"clock", "real"},
            {"control", QJsonObject{{"address", "127.0.0.1"}, {"port", controlPort}}},
            {"rings", QJsonArray{QJsonObject{{"name", "demo"},
                                             {"address", "127.0.0.1"},
                                             {"port", telnetPort},
                                             {"timing", QJsonObject{{"connMs", 10}, {"replyMs", 0}}},
                                             {"halfSets", halfSets}}}}};
        QProcess sim;
        QVERIFY(rc::testing::startRingsim(sim, scenario, m_dir.filePath("scenario.json"), controlPort));

        QProcess center;
        QVERIFY(rc::testing::startRingcenter(center, m_dir.path(),
                                             {"--data", data, "--telnet-port", QString::number(telnetPort)}));

        // Every reachable monitored half-set is polled, again and again.
        QTRY_VERIFY_WITH_TIMEOUT(commandsPerHalfSet(controlPort).value("100001") >= 3 &&
                                     commandsPerHalfSet(controlPort).value("100002") >= 3,
                                 20000);
        // By the time both reachable half-sets have three polls, ringsim has logged no command
        // addressed to 100003.
        QVERIFY(!commandsPerHalfSet(controlPort).contains("100003"));
        // Presence: the unreachable half-set is journalled once.
        QTRY_VERIFY_WITH_TIMEOUT(journal(data).contains("Не найдено устройство@100003"), 10000);

        // The gateway goes away and comes back: link events.
        QVERIFY(
            ringsimControl(controlPort, {{"op", "ring"},
                                         {"ring", "demo"},
                                         {"set", QJsonObject{{"faults", QJsonObject{{"offline", true}}}}}})
                .value("ok")
                .toBool());
        QTRY_VERIFY_WITH_TIMEOUT(journal(data).contains("Нет сети@"), 15000);
        QVERIFY(
            ringsimControl(controlPort, {{"op", "ring"},
                                         {"ring", "demo"},
                                         {"set", QJsonObject{{"faults", QJsonObject{{"offline", false}}}}}})
                .value("ok")
                .toBool());
        QTRY_VERIFY_WITH_TIMEOUT(journal(data).contains("Соединение восстановлено@"), 15000);
        // New polls of 100002 after reconnection show that polling has resumed, not just that the
        // event was journalled.
        const int before = commandsPerHalfSet(controlPort).value("100002");
        QTRY_VERIFY_WITH_TIMEOUT(commandsPerHalfSet(controlPort).value("100002") > before, 15000);
        const QStringList events = journal(data);
        // Each event must appear exactly once across the whole outage and recovery.
        QCOMPARE(events.count("Нет сети@"), 1);
        QCOMPARE(events.count("Соединение восстановлено@"), 1);
        QCOMPARE(events.count("Не найдено устройство@100003"), 1);

        // SIGTERM: an orderly end.
        ::kill(pid_t(center.processId()), SIGTERM);
        QVERIFY(center.waitForFinished(15000));
        QCOMPARE(center.exitStatus(), QProcess::NormalExit);
        QCOMPARE(center.exitCode(), 0);

        sim.terminate();
        sim.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(EngineProcessTest)
#include "tst_engine_process.moc"
