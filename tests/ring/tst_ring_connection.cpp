// "Параметры соединения" in the running control centre against the ring simulator: a ring drawn by hand is
// given its gateway, tested (a closed port, an invalid address, the answering gateway, the open session asked
// again with "dscn"), stored, and then polled.
#include "../shell/ShellFixture.h"
#include "Programs.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "ring/ConnectionCommand.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/model/DiagramStore.h"
#include "ring/model/RingDiagram.h"
#include "ringsim/Simulator.h"
#include "shell/EngineBridge.h"
#include "shell/KeptWindows.h"
#include "shell/MonitoringThread.h"
#include "shell/TfmParameterJoin.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using rc::shell::TfmParameterJoin;

// Checks the gateway address parsing of TfmParameterJoin, then drives the connection dialog of a
// hand-drawn ring against the ring simulator.
class RingConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data();
    void addresses();
    void handDrawnRingGetsItsGateway();
};

// "checked" is the normalised address, or empty where checkedAddress refuses the input.
void RingConnectionTest::addresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("checked");
    QTest::newRow("plain") << "127.0.0.1"
                           << "127.0.0.1";
    // Leading zeros are dropped from each part: "010" becomes "10" and "000" becomes "0".
    QTest::newRow("leading zeros") << "010.001.000.002"
                                   << "10.1.0.2";
    // Each part must lie in 0..255, so 256 refuses the whole address.
    QTest::newRow("too large") << "256.1.1.1"
                               << "";
    QTest::newRow("empty part") << "10..1.1"
                                << "";
    QTest::newRow("letters") << "10.a.1.1"
                             << "";
    // Exactly four parts are required.
    QTest::newRow("three parts") << "10.1.1"
                                 << "";
    // A sign is refused even though "+1" would read as a number.
    QTest::newRow("sign") << "10.+1.1.1"
                          << "";
}

void RingConnectionTest::addresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, checked);
    // value_or(QString()) turns a refusal (no value) into the empty string that the refused rows
    // expect.
    QCOMPARE(TfmParameterJoin::checkedAddress(typed).value_or(QString()), checked);
    // splitAddress is checked on one fixed address in every row, independent of the row's data.
    const auto parts = TfmParameterJoin::splitAddress(QStringLiteral("192.168.154.7"));
    QCOMPARE(QStringList(parts.begin(), parts.end()), (QStringList{"192", "168", "154", "7"}));
}

void RingConnectionTest::handDrawnRingGetsItsGateway()
{
    // The simulator's ring listens on this port, and the same port is given to the engine as
    // telnetPort, so the engine reaches the simulator.
    const quint16 port = rc::testing::freePort();
    rc::ringsim::Simulator sim;
    QJsonArray halfSets;
    // Two half-sets, each with one e1 board and two empty places.
    for (const char* serial : {"300001", "300002"})
        halfSets.append(
            QJsonObject{{"serial", serial}, {"name", serial}, {"boards", QJsonArray{"e1", "none", "none"}}});
    QString error;
    // loadScenario and start both write a reason into error on failure, which QVERIFY2 prints.
    QVERIFY2(sim.loadScenario(QJsonObject{{"clock", "manual"},
                                          {"rings", QJsonArray{QJsonObject{{"name", "r"},
                                                                           {"address", "127.0.0.1"},
                                                                           {"port", port},
                                                                           {"halfSets", halfSets}}}}},
                              &error) &&
                 sim.start(&error),
             qPrintable(error));

    // The request board shared with the engine; at the end it must hold no connection-parameters
    // state for the ring.
    rc::link::RequestBoard board;
    ShellFixture f(true, false, false);
    rc::shell::EngineBridge::Options options;
    options.telnetPort = port;
    rc::shell::EngineBridge engine(*f.shell, board, options);
    auto* rings = new rc::ring::RingWindowManager(f.ctx(), f.shell.get());
    f.shell->setRingWindows(rings);
    // The connection parameters are installed on the ring windows before the shell starts and
    // before the engine is attached.
    rc::ring::installConnectionParameters(*rings);
    f.shell->start();
    rings->attachEngine();

    // A ring as drawn by hand: the default gateway, no known local half-set.
    const int kod =
        f.query(QStringLiteral("insert into namering (name) values ('Ручное')")).lastInsertId().toInt();
    f.ctx().database->createRingTables(kod);
    {
        // Two half-sets, each linked to the other on both sides: a closed ring.
        rc::ring::DiagramStore store(f.ctx().db());
        rc::ring::RingDiagram diagram;
        QList<rc::ring::StoredHalfSet> rows;
        for (const QString& serial : {QStringLiteral("300001"), QStringLiteral("300002")}) {
            // The half-sets sit at top 100 and left 60 + index × 190: the first at 60, the second
            // at 250.
            const rc::ring::NewHalfSet added = store.insertHalfSet(kod, 100, 60 + int(rows.size()) * 190);
            f.query(QStringLiteral("update devices set name=?, serialnumber=?, oerrmonw=1 where id=?"),
                    {QStringLiteral("HS ") + serial, serial, added.id});
            diagram.addBlock(added.id);
            rc::ring::StoredHalfSet row;
            row.id = added.id;
            row.top = 100;
            row.left = 60 + int(rows.size()) * 190;
            rows.append(row);
        }
        // East of the first to West of the second, then East of the second back to West of the
        // first.
        diagram.addLink({rows[0].id, rc::ring::East}, {rows[1].id, rc::ring::West});
        diagram.addLink({rows[1].id, rc::ring::East}, {rows[0].id, rc::ring::West});
        // The link ends are taken from the diagram, so the stored rows carry their connections.
        for (rc::ring::StoredHalfSet& row : rows)
            for (int point : {rc::ring::West, rc::ring::East})
                row.points[point] = diagram.storedPoint(row.id, point);
        store.save(kod, rows);
    }
    // openRing returns the window it opened; the cast fails if it is not a TfmLoops.
    auto* window = qobject_cast<rc::ring::TfmLoops*>(rings->openRing(kod));
    QVERIFY(window);
    QVERIFY(window->actParameters->isEnabled());
    QVERIFY(window->ringFlag());
    // Nothing is polled yet: the ring has no gateway of its own.
    QVERIFY(f.ctx().monitoring->workList().isEmpty());

    auto* dialog = f.ctx().windows->get<TfmParameterJoin>();
    dialog->showFor(kod);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("[Ручное]-Параметры соединения"));
    // The dialog starts with the stored default gateway.
    QCOMPARE(dialog->typedAddress(), QStringLiteral("192.168.154.0"));
    QVERIFY(dialog->testButton()->isDefault());
    QTRY_COMPARE_WITH_TIMEOUT(rings->engineStatus().linkMode, 16, 5000); // the engine waits while it shows
    // testFinished fires once per test, so its count rises from 1 to 5 over the steps below; each
    // wait is for the next count.
    QSignalSpy tested(dialog, &TfmParameterJoin::testFinished);
    // Splits on dots into the four fields; a missing part leaves its field empty, through
    // parts.value(i).
    auto setAddress = [&](const QString& address) {
        const QStringList parts = address.split(u'.');
        for (int i = 0; i < 4; ++i)
            dialog->field(i)->setText(parts.value(i));
    };
    // Reads the ring's stored local half-set serial number from the database, not from the dialog.
    auto localSerial = [&] {
        return f.scalar(QStringLiteral("select localserialnumber from namering where kod=?"), {kod})
            .toString();
    };

    // An invalid address is not stored, and tests as "Нет подключения".
    setAddress(QStringLiteral("300.1.2.3"));
    // store refuses the out-of-range part, shows the message and leaves the stored gateway at its
    // default.
    QVERIFY(!dialog->store());
    QVERIFY(f.messages.lastText().startsWith(QStringLiteral("Адрес шлюза задан неверно: 300.1.2.3")));
    QCOMPARE(f.scalar(QStringLiteral("select ip from namering where kod=?"), {kod}).toString(),
             QStringLiteral("192.168.154.0"));
    // Testing the invalid address still completes, and both buttons are enabled afterwards.
    dialog->testButton()->click();
    QTRY_COMPARE(tested.size(), 1);
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Нет подключения"));
    QVERIFY(dialog->testButton()->isEnabled() && dialog->storeButton()->isEnabled());

    // A typed address whose port is closed: "Нет подключения", and the stored ring keeps its local half-set.
    f.query(QStringLiteral("update namering set localserialnumber='300001' where kod=?"), {kod});
    // A loopback address with nothing listening on the port.
    setAddress(QStringLiteral("127.0.0.3"));
    dialog->testButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(tested.size(), 2, 5000);
    QCOMPARE(tested.last().at(0).toBool(), false);
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Нет подключения"));
    QCOMPARE(localSerial(), QStringLiteral("300001"));
    // The stored address failing does make the ring lose it.
    f.query(QStringLiteral("update namering set ip='127.0.0.3' where kod=?"), {kod});
    dialog->testButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(tested.size(), 3, 5000);
    QCOMPARE(localSerial(), QStringLiteral("000000"));

    // The simulator's gateway answers: the local half-set is named and recorded.
    setAddress(QStringLiteral("127.0.0.1"));
    dialog->testButton()->click();
    // The store button is disabled while a test runs; this is checked right after the click,
    // before the test finishes.
    QVERIFY(!dialog->storeButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(tested.size(), 4, 10000);
    // The first argument of testFinished is the test's success.
    QCOMPARE(tested.last().at(0).toBool(), true);
    QCOMPARE(dialog->messageLabel()->text(),
             QStringLiteral(
                 "Тест подключения успешно проверен.\nЛокальный заводской номер полукомплекта\n300001"));
    // The gateway names 300001, the first half-set of the scenario, and it is recorded.
    QCOMPARE(localSerial(), QStringLiteral("300001"));
    // Again, with the session still open to that address: the gateway is asked for its prompt with "dscn".
    dialog->testButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(tested.size(), 5, 10000);
    QCOMPARE(tested.last().at(0).toBool(), true);
    QVERIFY(sim.commandsReceived().contains(QStringLiteral("dscn")));
    // Waits until the simulator holds a single session, with no second one opened for the repeated
    // test.
    QTRY_COMPARE(sim.sessionCount(), 1);

    // "Запись": stored, given to the ring window; closing rebuilds the monitoring list and the ring is
    // polled.
    QSignalSpy applied(dialog, &TfmParameterJoin::addressApplied);
    // Storing closes the dialog and emits addressApplied once.
    dialog->storeButton()->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(applied.size(), 1);
    QCOMPARE(f.scalar(QStringLiteral("select ip from namering where kod=?"), {kod}).toString(),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(window->gatewayAddress(), QStringLiteral("127.0.0.1"));
    QVERIFY(!board.find<rc::link::ConnectionParametersState>(kod));
    // The rebuilt list has two entries, as many as the half-sets drawn.
    QCOMPARE(f.ctx().monitoring->workList().size(), 2);
    // Polling the ring sends "oerr w" to the simulator; this waits up to 15 s for it.
    QTRY_VERIFY_WITH_TIMEOUT(sim.commandsReceived().contains(QStringLiteral("oerr w")), 15000);
}

// A full application, since the ring window and the dialog are widgets.
QTEST_MAIN(RingConnectionTest)
#include "tst_ring_connection.moc"
