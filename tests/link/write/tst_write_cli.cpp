// `ringcenter --write-ring NAME` as a script runs it: against the ring simulator of the test, with the exit
// status telling what happened and the half-sets left as they were whenever it did not write them all.

#include "Programs.h"
#include "WriteRig.h"
#include "db/DataFolder.h"

#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace rc::testing;

namespace {

// Time in milliseconds allowed for the program to finish and for the first command to reach B.
constexpr int Long = 60000;

// Stays at status -1 with empty output when the program does not start within 10 s; no test
// expects -1.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Starts the program on the rig's data folder; `during` runs while it is running (once), with the process.
Run writeRing(WriteRig& rig, const QString& ring, const std::function<void(QProcess&)>& during = {})
{
    // A home folder of its own under the rig's folder, prepared anew on each run.
    const QString home = rig.dir.filePath("home");
    prepareRingcenterHome(home);
    QProcess p;
    p.setProcessEnvironment(ringcenterEnvironment(home));
    p.start(QStringLiteral(RC_BIN_DIR "/ringcenter"),
            {"--data", rig.dir.path(), "--telnet-port", QString::number(rig.port), "--write-ring", ring});
    if (!p.waitForStarted(10000))
        return {};
    // Runs once, after the start and before the wait, so it can act on the running process.
    if (during)
        during(p);
    // The simulator lives in this process: its events run while the program is waited for.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, Long))
        p.kill();
    // After a kill at the time limit, the exit code is that of the killed process.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TstWriteCli : public QObject
{
    Q_OBJECT

    const QString a = QString::fromLatin1(WriteRig::A);
    const QString b = QString::fromLatin1(WriteRig::B);
    const QString c = QString::fromLatin1(WriteRig::C);

private slots:
    // Each half-set must report itself as written and be left saved, with its saved layer equal to
    // the database's settings.
    void writesEveryHalfSet()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        const Run run = writeRing(rig, "Кольцо");
        QCOMPARE(run.status, 0);
        for (const QString& serial : {a, b, c}) {
            QVERIFY2(run.out.contains(serial + " HS " + serial + ": Прописан"), qPrintable(run.out));
            QVERIFY(rig.unchangedSinceSaved(serial));
        }
        for (int i = 0; i < 3; ++i)
            QVERIFY2(rig.savedDiffers(i).isEmpty(), qPrintable(rig.savedDiffers(i)));
        // One save over the whole log, whatever the number of half-sets.
        QCOMPARE(rig.count("cmmt save all"), 1);
    }

    // Every way it does not write the ring has its own status, and leaves the half-sets as they were.
    void failures_data()
    {
        QTest::addColumn<QList<QJsonObject>>("halfSets");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("ring");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // The ring name is not in the database, so no half-set is touched.
        QTest::newRow("no such ring")
            << QList<QJsonObject>{} << QString() << "Нет такого" << 2 << "Нет такого";
        QTest::newRow("unreachable half-set")
            << QList<QJsonObject>{{}, {{"reachable", false}}, {}} << QString() << "Кольцо" << 4 << b;
        QTest::newRow("refused command") << QList<QJsonObject>{{}, {}, {{"unanswered", QJsonArray{"ASTP"}}}}
                                         << QString() << "Кольцо" << 6 << "ASTP";
        // The setting is changed at B only, and the program's error text names the J1STW setting.
        QTest::newRow("invalid value") << QList<QJsonObject>{}
                                       << "update devices set j1stw='toolongidentifier1',"
                                          "typej1stw=1 where serialnumber='100002'"
                                       << "Кольцо" << 7 << "J1STW";
        // A's east side is no longer linked to B's west side.
        QTest::newRow("open ring")
            << QList<QJsonObject>{}
            << "update devices set diagramd1=case serialnumber when '100001' then 0 else "
               "diagramd1 end, diagramd0=case serialnumber when '100002' then 0 else "
               "diagramd0 end"
            << "Кольцо" << 10 << "Кольцо не замкнуто!";
        // B sends no notification, so its commit is never confirmed.
        QTest::newRow("commit not confirmed")
            << QList<QJsonObject>{{}, {{"notifies", false}}, {}} << QString() << "Кольцо" << 8 << b;
    }
    void failures()
    {
        QFETCH(QList<QJsonObject>, halfSets);
        QFETCH(QString, sql);
        QFETCH(QString, ring);
        QFETCH(int, status);
        QFETCH(QString, said);
        WriteRig rig;
        QVERIFY(rig.start(halfSets));
        // Applied after start, so it overrides the fixture's own settings.
        if (!sql.isEmpty())
            rig.exec(sql);
        QMap<QString, QJsonObject> before;
        for (const QString& serial : {a, b, c})
            before[serial] = rig.saved(serial);
        const Run run = writeRing(rig, ring);
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        // Only status 8 skips the check.
        if (status == 8)
            return; // the others committed and saved
        for (const QString& serial : {a, b, c}) {
            QVERIFY2(rig.unchangedSinceSaved(serial), qPrintable(serial));
            QCOMPARE(rig.saved(serial), before.value(serial));
        }
    }

    void refusedWhileTheControlCentreHoldsTheFolder()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        // The lock is held until the end of the test, so the program finds the folder taken.
        rc::db::DataFolderLock held(rig.dir.path());
        QVERIFY(held.tryLock());
        const Run run = writeRing(rig, "Кольцо");
        QCOMPARE(run.status, 9);
        QVERIFY2(run.err.contains("control centre"), qPrintable(run.err));
        // Refused before any connection: the simulator logged nothing.
        QCOMPARE(rig.logSize(), 0);
    }

    void stoppedBySignalDiscards()
    {
        WriteRig rig;
        // Notifications after 5 ms and replies after 3 ms slow the write enough for the signal to
        // arrive in the middle of it.
        QVERIFY(rig.start({}, 5));
        rig.sim.control({{"op", "ring"}, {"set", QJsonObject{{"timing", QJsonObject{{"replyMs", 3}}}}}});
        QMap<QString, QJsonObject> before;
        for (const QString& serial : {a, b, c})
            before[serial] = rig.saved(serial);
        const Run run = writeRing(rig, "Кольцо", [&](QProcess& p) {
            QVERIFY(
                QTest::qWaitFor([&] { return !rig.log().filter(b + "> ").isEmpty(); }, Long)); // B is written
            ::kill(pid_t(p.processId()), SIGTERM);
        });
        QCOMPARE(run.status, 3);
        // The half-sets are restored by at least one rollback, not left half-written.
        QVERIFY(rig.count("rlbk all") >= 1);
        for (const QString& serial : {a, b, c}) {
            QVERIFY2(rig.unchangedSinceSaved(serial), qPrintable(serial));
            QCOMPARE(rig.saved(serial), before.value(serial));
        }
    }

    void brokenLinkDiscardsOnceItIsBack()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        bool dropped = false;
        QObject::connect(
            &rig.sim, &rc::ringsim::Simulator::commandReceived, &rig.sim,
            [&](const rc::ringsim::LogEntry& e) {
                // The fault is set only once, when C first receives sdel all.
                if (!dropped && e.to == c && e.text == "sdel all") {
                    dropped = true;
                    rig.sim.control(
                        {{"op", "ring"}, {"set", QJsonObject{{"faults", QJsonObject{{"dropAfter", 3}}}}}});
                }
            });
        int dropAt = -1;
        QObject::connect(&rig.sim, &rc::ringsim::Simulator::sessionClosed, &rig.sim,
                         [&](const QString&, int) {
                             // Only the first closed session counts; its log size marks where
                             // commands after the drop start.
                             if (dropAt < 0)
                                 dropAt = rig.logSize();
                         });
        const Run run = writeRing(rig, "Кольцо");
        QCOMPARE(run.status, 5);
        QVERIFY(dropAt >= 0);
        // Once the link is back, its first command must be the rollback, since connection lines
        // are left out.
        QCOMPARE(rig.commandsOnly(dropAt).value(0), QStringLiteral("rlbk all"));
        QVERIFY2(run.out.contains("discarded"), qPrintable(run.out));
        for (const QString& serial : {a, b, c})
            QVERIFY2(rig.unchangedSinceSaved(serial), qPrintable(serial));
    }
};

QTEST_GUILESS_MAIN(TstWriteCli)
#include "tst_write_cli.moc"
