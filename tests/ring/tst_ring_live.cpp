// The demonstration ring, live: the control centre with its monitoring engine, on a data folder seeded
// with the demo ring, polling the ring simulator's demo scenario over loopback TELNET; the ring window
// on the request board and following the engine.
#include "../shell/ShellFixture.h"
#include "DemoSimulator.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/model/DemoRing.h"
#include "ringsim/Simulator.h"
#include "shell/EngineBridge.h"
#include "shell/FrameStatusBar.h"
#include "shell/TfmFrameForm.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>
#include <optional>

using namespace rc::ring;

class TestRingLive : public QObject
{
    Q_OBJECT

private slots:
    void demoRingIsPolled();
    void ringWindowOnTheRequestBoard();
};

namespace {} // namespace

void TestRingLive::demoRingIsPolled()
{
    rc::ringsim::Simulator sim;
    quint16 port = 0;
    QVERIFY(rc::testing::startDemoSimulator(sim, port));

    rc::link::RequestBoard board; // outlives the shell and its windows
    ShellFixture f(true, false, false);
    int kod = 0;
    {
        rc::db::Database seeding(f.dir.filePath(QStringLiteral("Data")), QStringLiteral("seed"));
        kod = DemoRing{}.seed(seeding);
    }
    rc::shell::EngineBridge::Options options;
    options.telnetPort = port;
    rc::shell::EngineBridge engine(*f.shell, board, options);
    auto* rings = new RingWindowManager(f.ctx(), f.shell.get());
    f.shell->setRingWindows(rings);
    f.shell->start();
    rings->attachEngine();

    auto* window = qobject_cast<TfmLoops*>(rings->openRing(kod));
    QVERIFY(window);
    QCOMPARE(window->scene()->blocks().size(), 4);
    QCOMPARE(window->scene()->lines().size(), 4);
    QVERIFY(window->ringFlag());
    QCOMPARE(window->block(window->localHalfSetId())->serial(), QStringLiteral("100001"));
    QStringList pictures;
    for (HalfSetBlock* block : window->scene()->blocks())
        pictures << block->imageName();
    QCOMPARE(pictures, (QStringList{"equipment1", "equipment", "equipment", "equipment"}));

    // The engine connects to the demo gateway and polls every half-set of the ring.
    QTRY_VERIFY_WITH_TIMEOUT(rings->engineStatus().connected, 15000);
    QCOMPARE(rings->engineStatus().address, QStringLiteral("127.0.0.2"));
    // The ring windows may read the engine's status before the frame's queued indicator arrives: wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(f.shell->frame()->statusBar1()->linkIndicator()->text(),
                              QStringLiteral("Подключено"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.commandsReceived().contains(QStringLiteral("conn 100004")), 15000);
    // The seeded identifiers agree with the demo half-sets except the one the scenario sets wrong
    // (half-set 100003 expects "WRONG" on its east side): that alone raises a J0 alarm.
    const int third = f.scalar(QStringLiteral("select id from devices where serialnumber='100003'")).toInt();
    QTRY_VERIFY_WITH_TIMEOUT(
        f.scalar(QStringLiteral("select count(*) from statistics where command=3")).toInt() > 0, 15000);
    QSqlQuery alarms =
        f.query(QStringLiteral("select koddevice, ntract, event from statistics where command=3"));
    while (alarms.next()) {
        QCOMPARE(alarms.value(0).toInt(), third);
        QCOMPARE(alarms.value(1).toInt(), 115);
        QVERIFY(alarms.value(2).toString().startsWith(QStringLiteral("Маркер пропал")));
    }
    // Ring polling does not lock the diagram.
    QVERIFY(!window->isEditingLocked());
    QVERIFY(window->actDelete->isEnabled());
}

void TestRingLive::ringWindowOnTheRequestBoard()
{
    rc::link::RequestBoard board;
    ShellFixture f(true, false, false);
    rc::shell::EngineBridge engine(*f.shell, board, {});
    auto* rings = new RingWindowManager(f.ctx(), f.shell.get());
    f.shell->setRingWindows(rings);
    f.shell->start();
    rings->attachEngine();

    const int kod = f.query(QStringLiteral("insert into namering (name,ip) values (?,?)"),
                            {QStringLiteral("Кольцо"), QStringLiteral("10.1.2.3")})
                        .lastInsertId()
                        .toInt();
    f.ctx().database->createRingTables(kod);
    auto* window = qobject_cast<TfmLoops*>(rings->openRing(kod));
    QVERIFY(window);
    std::optional<rc::link::RingWindowState> state = board.find<rc::link::RingWindowState>(kod);
    QVERIFY(state);
    QCOMPARE(state->address, QStringLiteral("10.1.2.3"));
    QCOMPARE(state->actionTag, 0);

    // A request goes onto the board with the new-job flag; the engine's answer is read back from it.
    // The running engine may take the flag first, so the raise itself is what is watched.
    QSignalSpy raised(&board, &rc::link::RequestBoard::newJobRaised);
    window->setRingWriteTag(3);
    QCOMPARE(raised.count(), 1);
    // A discard for a ring without half-sets has nothing to send: the engine ends it and clears its tag.
    QTRY_COMPARE_WITH_TIMEOUT(window->ringWriteTag(), 0, 5000);
    board.modify<rc::link::RingWindowState>(kod, [](rc::link::RingWindowState& s) { s.actionTag = 0; });
    QCOMPARE(window->ringWriteTag(), 0);

    rings->setGatewayAddress(kod, QStringLiteral("10.1.2.4"));
    QCOMPARE(board.find<rc::link::RingWindowState>(kod)->address, QStringLiteral("10.1.2.4"));

    // Closing the window takes it off the board.
    QVERIFY(rings->closeRing(kod));
    QVERIFY(!board.find<rc::link::RingWindowState>(kod));
}

QTEST_MAIN(TestRingLive)
#include "tst_ring_live.moc"
