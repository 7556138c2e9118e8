// The frame with the monitoring engine behind it: how the outages the engine reports reach the operator.

#include "Programs.h"
#include "ShellFixture.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "shell/EngineBridge.h"
#include "shell/FrameStatusBar.h"
#include "shell/KeptWindows.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/TfmPreferences.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace rc::shell;

class ShellEngineTest : public QObject
{
    Q_OBJECT
private slots:
    // A gateway that refuses every connection: "Ошибки" appears once, centred on the frame, not while one
    // of the frame's menus is open and without taking the focus; its line has the time and the gateway.
    // Closed, it does not come back while the outage lasts.
    void errorWindowShowsAnOutageOnce()
    {
        rc::link::RequestBoard board; // outlives the shell and its windows
        ShellFixture f(true, false, false);
        EngineBridge::Options options;
        options.telnetPort = rc::testing::freePort(); // nobody listens there
        options.timings.reconnectFirst = std::chrono::milliseconds(200);
        options.timings.reconnectMax = std::chrono::milliseconds(400);
        EngineBridge engine(*f.shell, board, options);
        f.shell->start();
        TfmFrameForm* frame = f.shell->frame();
        frame->setGeometry(100, 80, 900, 600);
        frame->show();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        TfmErrors* errors = f.shell->keptWindows().existing<TfmErrors>();
        QVERIFY(errors);
        QVERIFY(!errors->isVisible());

        // The operator has a menu open when the outage begins.
        QMenu* menu = frame->menuBar()->actions().first()->menu();
        QVERIFY(menu);
        menu->popup(frame->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(QApplication::activePopupWidget() == menu);
        f.query("insert into namering (name, ip, localSerialnumber, ring) values ('Кольцо', '127.0.0.1', "
                "'100001', 1)");
        f.ctx().database->createRingTables(1);
        f.query("insert into devices (loop, device, name, serialnumber, oerrmonw) values (1, 1, 'П1', "
                "'100001', 1)");
        frame->DeviceRefreshMonitoring();
        QTRY_VERIFY_WITH_TIMEOUT(!errors->text().isEmpty(), 10000);
        QTest::qWait(700);
        QVERIFY(!errors->isVisible());

        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(errors->isVisible(), 5000);
        // Shown without activation (the offscreen platform activates every window it shows, so the
        // attribute that window systems honour is what can be checked here).
        QVERIFY(errors->testAttribute(Qt::WA_ShowWithoutActivating));
        const QPoint offset = errors->frameGeometry().center() - frame->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        const QStringList lines = errors->text().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(QRegularExpression(
                     QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d 127\.0\.0\.1 \[ErrorCode:10061\] )"))
                     .match(lines.first())
                     .hasMatch(),
                 qPrintable(lines.first()));

        // Several more refused attempts: the window stays closed and empty.
        errors->close();
        QTest::qWait(2000);
        QVERIFY(!errors->isVisible());
        QVERIFY(errors->text().isEmpty());
        f.shell->terminate();
    }

    // Polling back to back against a ring that answers at once: the frame shows the link, the ring and the
    // half-set, and its progress bar moves at most once per frame interval, not with every command.
    void frameFollowsThePollingAtItsOwnPace()
    {
        QTemporaryDir dir;
        const quint16 telnetPort = rc::testing::freePort();
        const quint16 controlPort = rc::testing::freePort();
        QJsonArray halfSets;
        for (const char* serial : {"100001", "100002", "100003", "100004"})
            halfSets.append(QJsonObject{{"serial", serial}});
        const QJsonObject scenario{
            {"clock", "manual"},
            {"control", QJsonObject{{"address", "127.0.0.1"}, {"port", controlPort}}},
            {"rings", QJsonArray{QJsonObject{{"name", "demo"},
                                             {"address", "127.0.0.1"},
                                             {"port", telnetPort},
                                             {"timing", QJsonObject{{"connMs", 0}, {"replyMs", 0}}},
                                             {"halfSets", halfSets}}}}};
        QProcess sim;
        QVERIFY(rc::testing::startRingsim(sim, scenario, dir.filePath("ring.json"), controlPort));

        rc::link::RequestBoard board;
        ShellFixture f(true, false, false);
        EngineBridge::Options options;
        options.telnetPort = telnetPort;
        options.timings.pollInterval = std::chrono::milliseconds(0);
        EngineBridge engine(*f.shell, board, options);
        f.shell->start();
        TfmFrameForm* frame = f.shell->frame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        f.query("insert into namering (name, ip, localSerialnumber, ring) values ('Кольцо', '127.0.0.1', "
                "'100001', 1)");
        f.ctx().database->createRingTables(1);
        for (int i = 1; i <= 4; ++i)
            f.query(QStringLiteral("insert into devices (loop, device, name, serialnumber, oerrmonw) values "
                                   "(1, %1, 'П%1', '10000%1', 1)")
                        .arg(i));
        FrameStatusBar* bar = frame->statusBar1();
        int barUpdates = 0;
        connect(bar->progressBar(), &QProgressBar::valueChanged, this, [&barUpdates] { ++barUpdates; });
        frame->DeviceRefreshMonitoring();

        QTRY_COMPARE_WITH_TIMEOUT(bar->panelText(2), QStringLiteral("Опт.кольцо: Кольцо"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(bar->panelText(3).startsWith(QStringLiteral("Устройство: П")), 10000);
        QCOMPARE(bar->panelText(1), QStringLiteral("127.0.0.1"));
        const int before = int(rc::testing::ringsimLog(controlPort).size());
        const int updatesBefore = barUpdates;
        QElapsedTimer watch;
        watch.start();
        QTest::qWait(1500);
        const qint64 elapsed = watch.elapsed();
        const int commands = int(rc::testing::ringsimControl(controlPort, {{"op", "log"}, {"since", before}})
                                     .value("entries")
                                     .toArray()
                                     .size());
        const int updates = barUpdates - updatesBefore;
        QVERIFY2(commands > 40, qPrintable(QString::number(commands))); // it polls ...
        // ... while the bar is set no more often than 20 times a second (one more for the interval begun;
        // setting the maximum may move the value too).
        QVERIFY2(updates <= 2 * (elapsed / 50 + 2),
                 qPrintable(QStringLiteral("%1 updates for %2 commands in %3 ms")
                                .arg(updates)
                                .arg(commands)
                                .arg(elapsed)));
        QVERIFY(updates > 0);

        // A longer pause chosen in the settings dialog reaches the running engine: once the round under way
        // ends, the ring rests.
        auto* preferences = f.ctx().windows->get<TfmPreferences>();
        preferences->show();
        preferences->pollIntervalBox()->setValue(600);
        preferences->close();
        QCOMPARE(engine.pollInterval(), std::chrono::milliseconds(600000));
        QTest::qWait(500);
        const int settled = int(rc::testing::ringsimLog(controlPort).size());
        QTest::qWait(1000);
        QVERIFY(int(rc::testing::ringsimLog(controlPort).size()) - settled < 5);
        f.shell->terminate();
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
    }
};

QTEST_MAIN(ShellEngineTest)
#include "tst_shell_engine.moc"
