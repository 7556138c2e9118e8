// The live windows of one half-set, opened from the ring window's popup on a started control centre whose
// monitoring engine polls the ring simulator: current states (values, the groups polled, resets, rights),
// the SNCP window (switch, save, cancel) and the small command windows, each checked against what the
// simulator received and holds, the journal and the database.
#include "../shell/ShellFixture.h"
#include "SimulatedRing.h"
#include "TractRows.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/live/ControlDialogs.h"
#include "ring/live/LiveWidgets.h"
#include "ring/live/LiveWindows.h"
#include "ring/live/TfmCurrentStatesDevice.h"
#include "ring/live/TfmSSEL.h"
#include "ring/model/DiagramStore.h"
#include "ring/model/RingDiagram.h"
#include "ringsim/Simulator.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/EngineBridge.h"
#include "shell/RightsService.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

using namespace rc::ring;
using namespace rc::ring::live;
using rc::link::control::CounterReset;
using rc::shell::Answer;

namespace {

// The gateway is the only device inserted with oerrmonw set, and ring polling visits it.
const QString Gateway = QStringLiteral("400001");
const QString Second = QStringLiteral("400002");

// A started control centre with its engine polling a simulated ring of two half-sets: the gateway A, which
// ring polling visits, and B, which only the windows' jobs address.
struct LiveFixture
{
    // Declared first, so it is destroyed last, after the engine and the shell have stopped talking
    // to it.
    rc::ringsim::Simulator sim;
    rc::link::RequestBoard board; // outlives the shell and its windows
    ShellFixture f{true, false, false};
    // Created only after the database has been seeded, so the engine starts on the full
    // configuration.
    std::unique_ptr<rc::shell::EngineBridge> engine;
    // Not deleted by the fixture.
    RingWindowManager* rings = nullptr;
    TfmLoops* window = nullptr;
    // One free port serves both as the simulator's listening port and as the engine's telnet port.
    quint16 port = 0;
    // The ring id and the device ids of A and B, as returned by the inserts.
    int kod = 0;
    int a = 0;
    int b = 0;

    // `seed` adds rows (plates, tracts) to the database before the control centre starts.
    LiveFixture(const QJsonObject& halfSetA, const QJsonObject& halfSetB,
                const std::function<void(const QSqlDatabase&, int ring, int a, int b)>& seed = {})
    {
        port = rc::testing::freePort();
        const QJsonObject ring{{"name", "r"},
                               {"address", "127.0.0.1"},
                               {"port", port},
                               {"timing", QJsonObject{{"connMs", 5}, {"notifyMs", 0}, {"restartMs", 300}}},
                               {"halfSets", QJsonArray{halfSetA, halfSetB}}};
        QString error;
        // A failed start only prints a warning; the test then fails at its first wait for the
        // simulator.
        if (!rc::testing::startManualRing(sim, ring, &error))
            qWarning() << error;
        {
            // A separate connection named "seed" on the fixture's Data directory. It is destroyed
            // at the end of this block, before the shell starts.
            rc::db::Database seeding(f.dir.filePath(QStringLiteral("Data")), QStringLiteral("seed"));
            const QSqlDatabase db = seeding.database();
            kod = rc::testing::addLoopbackRing(seeding, Gateway, true);
            // Names are "Узел <serial>", which is what the window titles checked later contain.
            auto add = [&](int number, const QString& serial, int left) {
                return rc::db::execOrThrow(
                           db,
                           "insert into devices (loop,device,name,serialnumber,oerrmonw,"
                           "diagramtop,diagramleft) values (?,?,?,?,?,?,?)",
                           {kod, number, "Узел " + serial, serial, serial == Gateway, 80, left})
                    .lastInsertId()
                    .toInt();
            };
            a = add(1, Gateway, 40);
            b = add(2, Second, 260);
            // A closed ring of the two: east of each joined to west of the other.
            RingDiagram diagram;
            // Two blocks joined east-to-west both ways, which closes the ring.
            diagram.addBlock(a);
            diagram.addBlock(b);
            diagram.addLink({a, East}, {b, West});
            diagram.addLink({b, East}, {a, West});
            QList<StoredHalfSet> stored;
            // Diagram positions must match the top and left written into devices above: 80 for
            // both, 40 for A, 260 for B.
            for (const auto& [id, left] : {std::pair{a, 40}, std::pair{b, 260}}) {
                StoredHalfSet row;
                row.id = id;
                row.top = 80;
                row.left = left;
                for (int point : {West, East})
                    row.points[point] = diagram.storedPoint(id, point);
                stored << row;
            }
            DiagramStore(db).save(kod, stored);
            // Runs last, once the ring id and both device ids are known.
            if (seed)
                seed(db, kod, a, b);
        }
        rc::shell::EngineBridge::Options options;
        options.telnetPort = port;
        // Engine timings in milliseconds; the 15-second waits in the tests leave room for several
        // polling rounds.
        options.timings.idle = std::chrono::milliseconds(600);
        options.timings.afterConn = std::chrono::milliseconds(800);
        options.timings.connectingLimit = std::chrono::milliseconds(1000);
        options.timings.idleLimit = std::chrono::milliseconds(1000);
        engine = std::make_unique<rc::shell::EngineBridge>(*f.shell, board, options);
        rings = new RingWindowManager(f.ctx(), f.shell.get());
        f.shell->setRingWindows(rings);
        // Installs the live windows on the manager before the shell starts.
        installLiveWindows(*rings);
        f.shell->start();
        // Attached only after start.
        rings->attachEngine();
        // Null if the ring window is of another type; tests check x.window before using it.
        window = qobject_cast<TfmLoops*>(rings->openRing(kod));
    }

    // Hovering the block and refreshing the popup items recomputes which commands are enabled.
    // runCommand then opens the window, and a handler set with onNextModal beforehand drives any
    // modal dialog.
    bool run(int id, RingCommand command)
    {
        window->setHoverBlock(id);
        window->updatePopupItems(true);
        return window->runCommand(command);
    }
    // Starting at log index `from`, keeps only texts sent to `serial`, leaving out the connection
    // lines "conn <serial>". Tests pass logSize() from before an action so they see just its
    // commands.
    QStringList commandsTo(const QString& serial, int from = 0) const
    {
        QStringList out;
        for (qsizetype i = from; i < sim.log().size(); ++i)
            if (sim.log().at(i).to == serial && !sim.log().at(i).text.startsWith("conn "))
                out << sim.log().at(i).text;
        return out;
    }
    int logSize() const { return int(sim.log().size()); }
    // Journal events with command 15 for one window, in insertion order; the number passed (80,
    // 74, 78 and so on) picks the window.
    QStringList journalOf(int option)
    {
        QStringList rows;
        QSqlQuery q =
            f.query("select event from statistics where ntract=? and command=15 order by kod", {option});
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    // True only if the simulator's reply carries ok=true.
    bool control(const QJsonObject& request) { return sim.control(request).value("ok").toBool(); }
};

// insert replaces a key that already exists, so `extra` can override serial, name or boards as
// well as add keys like links or reachable.
QJsonObject halfSet(const QString& serial, const QJsonArray& boards, const QJsonObject& extra = {})
{
    QJsonObject h{{"serial", serial}, {"name", serial}, {"boards", boards}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        h.insert(it.key(), it.value());
    return h;
}

// B has E1 plates in slots 1 and 2; its ports 3 and 5 of slot 2 are cross-connected with A's.
void twoLinkedTractsInSlotTwo(const QSqlDatabase& db, int ring, int a, int b)
{
    using namespace rc::testing;
    // A has a plate only in slot 2, and B's slot 1 plate has no links, so only B's slot 2 should
    // be offered.
    addE1Plate(db, ring, a, 2);
    addE1Plate(db, ring, b, 1);
    addE1Plate(db, ring, b, 2);
    for (int n : {3, 5})
        linkTracts(db, ring, tractRow(db, ring, b, 2, n), tractRow(db, ring, a, 2, n), n, 0, true);
}

// C1.1 of A and B joined with a working and a protection channel, in static protection mode.
void protectedTract(const QSqlDatabase& db, int ring, int a, int b)
{
    using namespace rc::testing;
    addE1Plate(db, ring, a, 1);
    addE1Plate(db, ring, b, 1);
    // Unlike twoLinkedTractsInSlotTwo, the protection channel here is non-zero, so C1.1 counts as
    // protected.
    linkTracts(db, ring, tractRow(db, ring, b, 1, 1), tractRow(db, ring, a, 1, 1), 1, 1, true);
}

// Stands for the device properties window: it says when it has saved a half-set's configuration.
class SavingWindow : public QWidget
{
    Q_OBJECT
signals:
    void saved(int deviceId, const QString& name, const QString& serial);
};

} // namespace

class TestLiveWindows : public QObject
{
    Q_OBJECT

private slots:
    void currentStatesWindow();
    void currentStatesResetsNeedTheRight();
    void currentStatesFollowASavedConfiguration();
    void sncpSwitchSaveAndCancel();
    void commandWindows();
    void reserveTractOfAnUnreachableHalfSetIsReadAgainAfterAPause();
    void popupItemsAndTools();
    void tractResetDialogRules();
};

// Counters of B's east optics grow at rate 1, so a simulator advance of N seconds shows up as at
// least N more errors.
void TestLiveWindows::currentStatesWindow()
{
    LiveFixture x(halfSet(Gateway, {"none", "e1", "none"}),
                  halfSet(Second, {"e1", "e1", "none"},
                          {{"counters", QJsonObject{{"oerr.e", QJsonObject{{"rate", 1}}}}}}),
                  twoLinkedTractsInSlotTwo);
    QVERIFY(x.window);
    QVERIFY(x.run(x.b, RingCommand::CurrentStates));
    // Looked up through the child window registry, keyed by device id.
    auto* w = qobject_cast<TfmCurrentStatesDevice*>(x.f.ctx().children->CurrentStatesDevice(x.b));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("[Кольцо]-[Узел 400002]-текущее состояние"));
    // Opening it again brings the same window forward.
    QVERIFY(x.run(x.b, RingCommand::CurrentStates));
    // Reopening must not register a second window.
    QCOMPARE(x.f.ctx().children->windows(rc::shell::ChildKind::CurrentStatesDevice).size(), 1);

    // The layout: only slot 2 has cross-connections of this half-set; its lists hold the two tracts.
    QVERIFY(!w->slotButton(1)->isEnabled());
    QVERIFY(w->slotButton(2)->isEnabled());
    QVERIFY(!w->slotButton(3)->isEnabled());
    QCOMPARE(w->chosenSlot(), 2);
    for (const char* list : {"TRER.BIP2.2", "TRER.AIS.2", "J2RD.2", "VCRD.2"})
        QCOMPARE(w->rowsOf(list), (QStringList{"C2.3", "C2.5"}));
    QVERIFY(!w->kindButton(2, rc::link::TractErrorKind::Lle)->isEnabled());
    QVERIFY(w->kindButton(2, rc::link::TractErrorKind::Los)->isEnabled());
    // isVisibleTo checks the group's own visibility relative to its parent, whatever the window's
    // state.
    QVERIFY(w->group("dxNavBarVCRD2")->isVisibleTo(w->group("dxNavBarVCRD2")->parentWidget()));
    QVERIFY(w->group("dxNavBarEERR2")->isHidden());
    QVERIFY(w->group("dxNB_V3ER")->isHidden()); // the ring switches no VC-3

    // The optics group is open: the east counter grows in the window as the half-set counts.
    QLineEdit* east = w->field("cxTextEditE");
    // Empty until the first optics read is answered.
    QTRY_VERIFY_WITH_TIMEOUT(!east->text().isEmpty(), 15000);
    const int before = east->text().toInt();
    // 90000 seconds is 25 hours, so the time field's first colon-separated part must be at least
    // 25 instead of wrapping at 24.
    QVERIFY(x.control({{"op", "advance"}, {"seconds", 90000}}));
    QTRY_VERIFY_WITH_TIMEOUT(east->text().toInt() >= before + 90000, 15000);
    QCOMPARE(w->field("cxTextTimeE")->text().section(u':', 0, 0).toInt() >= 25, true); // whole days kept

    // Expanding the tract errors of slot 2 reads exactly its two tracts.
    w->pages()->setCurrentIndex(1);
    int from = x.logSize();
    w->group("dxNavBarTRER2")->setExpanded(true);
    // Waiting for C2.5 to be read twice means a full round of the page's reads has completed.
    QTRY_VERIFY_WITH_TIMEOUT(x.commandsTo(Second, from).count("trer C2.5") >= 2, 15000);
    QStringList reads = x.commandsTo(Second, from);
    reads.removeAll("oerr w");
    reads.removeAll("c2rd w");
    reads.removeAll("oerr"); // the main page's read in flight when the page changed
    // Compared as sets, so repeats and order don't matter; no port other than 3 and 5 may be read.
    QCOMPARE(QSet<QString>(reads.begin(), reads.end()), (QSet<QString>{"trer C2.3", "trer C2.5"}));
    QTRY_VERIFY(!w->list("TRER.BIP2.2")->topLevelItem(0)->text(1).isEmpty());

    // West optics and W.100 reset: after the question, the two commands and two journal entries.
    x.f.messages.answers = {Answer::Yes, Answer::Yes};
    from = x.logSize();
    w->pressCounterReset(CounterReset::OpticsWest);
    w->pressCounterReset(CounterReset::W100);
    QTRY_COMPARE_WITH_TIMEOUT(x.journalOf(80).size(), 2, 15000);
    QCOMPARE(x.journalOf(80), (QStringList{"Запад-ошибки по оптике", "W.100-ошибки по каналам VC-3"}));
    QCOMPARE(x.commandsTo(Second, from).count("oerr clear w"), 1);
    QCOMPARE(x.commandsTo(Second, from).count("v3er w.100 clear"), 1);
    // The second-to-last message shown is the first reset's question.
    QCOMPARE(x.f.messages.shown.at(x.f.messages.shown.size() - 2).caption,
             QStringLiteral("Подтверждение сброса"));

    // The tract reset dialog: C2.3 with BIP2 and AIS.
    onNextModal<TfmBreakTrer>([](TfmBreakTrer* d) {
        d->tracts()->item(0)->setCheckState(Qt::Checked);
        for (int i = 0; i < d->kinds()->count(); ++i)
            if (d->kinds()->item(i)->text() == "BIP2" || d->kinds()->item(i)->text() == "AIS")
                d->kinds()->item(i)->setCheckState(Qt::Checked);
        d->resetButton()->click();
    });
    from = x.logSize();
    w->resetTractErrors();
    QTRY_COMPARE_WITH_TIMEOUT(x.journalOf(80).size(), 3, 15000);
    // Each kind is followed by a space, which leaves one at the end of the command.
    QCOMPARE(x.commandsTo(Second, from).count("trer C2.3 clear BIP2 AIS "), 1);
    // The journal text lists the kinds, then a carriage return, then the tract.
    QCOMPARE(x.journalOf(80).last(), QStringLiteral("BIP2 AIS \rC2.3"));

    // A new serial number moves the window's entry on the request board.
    const auto oldKey = w->boardKey();
    QVERIFY(x.board.find<rc::link::CurrentStatesState>(oldKey));
    // Changed directly in the database; BuildCurrentStates then re-reads the half-set.
    x.f.query("update devices set serialnumber='400009' where id=?", {x.b});
    w->BuildCurrentStates();
    QVERIFY(!x.board.find<rc::link::CurrentStatesState>(oldKey));
    QVERIFY(x.board.find<rc::link::CurrentStatesState>({"400009", x.kod}));

    // Closing the window ends its polling.
    w->parentWidget()->close();
    QTRY_VERIFY(x.board.snapshot().all<rc::link::CurrentStatesState>().isEmpty());
}

// Refusal comes from the rights check: a Yes is queued and the password is given, yet no command
// and no journal entry may follow.
void TestLiveWindows::currentStatesResetsNeedTheRight()
{
    LiveFixture x(halfSet(Gateway, {"e1", "none", "none"}), halfSet(Second, {"e1", "none", "none"}));
    QVERIFY(x.run(x.b, RingCommand::CurrentStates));
    auto* w = qobject_cast<TfmCurrentStatesDevice*>(x.f.ctx().children->CurrentStatesDevice(x.b));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->field("cxTextEditW")->text().isEmpty(), 15000);
    // A user who may look at the current state but not reset errors.
    x.f.ctx().users->insert(QStringLiteral("Оператор"), QStringLiteral("пароль"),
                            rc::shell::UserStore::rightsText({2, 4}));
    x.f.ctx().rights->setNobody();
    x.f.prompt.passwords = {QStringLiteral("пароль")};
    x.f.messages.answers = {Answer::Yes};
    const int from = x.logSize();
    w->pressCounterReset(CounterReset::OpticsWest);
    QCOMPARE(x.f.messages.lastText(), QStringLiteral("У Вас нет доступа к этому ресурсу!"));
    // No reset was tagged on the board entry.
    QVERIFY(!x.board.find<rc::link::CurrentStatesState>(w->boardKey())->counterResetTag);
    // Gives a command that was wrongly queued time to reach the simulator before the log is
    // checked.
    QTest::qWait(500);
    QCOMPARE(x.commandsTo(Second, from).count("oerr clear w"), 0);
    QVERIFY(x.journalOf(80).isEmpty());
}

// The window rebuilds itself when a properties window reports a save for its half-set.
void TestLiveWindows::currentStatesFollowASavedConfiguration()
{
    LiveFixture x(halfSet(Gateway, {"none", "e1", "none"}), halfSet(Second, {"none", "e1", "none"}),
                  [](const QSqlDatabase& db, int ring, int a, int b) {
                      rc::testing::addE1Plate(db, ring, a, 2);
                      rc::testing::addE1Plate(db, ring, b, 2);
                  });
    QVERIFY(x.run(x.b, RingCommand::CurrentStates));
    auto* w = qobject_cast<TfmCurrentStatesDevice*>(x.f.ctx().children->CurrentStatesDevice(x.b));
    QVERIFY(w);
    QVERIFY(!w->slotButton(2)->isEnabled()); // nothing cross-connected yet
    auto* properties = new SavingWindow;
    // Registered for B in this ring, so its signal concerns the open window.
    x.f.shell->frame()->addChildWindow(properties, rc::shell::ChildKind::Adjust, x.b, x.kod);
    // The link is made after the window has opened, so the window only learns of it through the
    // signal.
    rc::testing::linkTracts(x.f.ctx().db(), x.kod, rc::testing::tractRow(x.f.ctx().db(), x.kod, x.b, 2, 7),
                            rc::testing::tractRow(x.f.ctx().db(), x.kod, x.a, 2, 7), 7, 0, true);
    emit properties->saved(x.b, QStringLiteral("Узел 400002"), Second);
    // Checked without waiting: the rebuild happens while the signal is being emitted.
    QVERIFY(w->slotButton(2)->isEnabled());
    QCOMPARE(w->rowsOf("TRER.BIP2.2"), QStringList{"C2.7"});
}

void TestLiveWindows::sncpSwitchSaveAndCancel()
{
    // B holds C1.1 on a working and a protection path, stored as mode "s"; A's links mirror them.
    const QJsonObject protectedB{{"links", QJsonArray{"c1.1=w.111/e.111"}},
                                 {"config", QJsonObject{{"prmd.C1.1", "s"}}}};
    LiveFixture x(halfSet(Gateway, {"e1", "none", "none"}, {{"links", QJsonArray{"c1.1=e.111/w.111"}}}),
                  halfSet(Second, {"e1", "none", "none"}, protectedB), protectedTract);
    // Lets the test inspect the simulator's working, pending and saved configurations for B.
    rc::ringsim::HalfSet* hs = x.sim.halfSet(Second);

    // Switch C1.1 to dynamic protection and to its protection path, then save.
    bool done = false;
    // QVERIFY and QCOMPARE return from the inner lambda on failure, leaving `done` false; the
    // outer one then ends the modal loop with done(0) so the test fails instead of hanging.
    onNextModal<TfmSSEL>([&](TfmSSEL* d) {
        [&] {
            QCOMPARE(d->windowTitle(), QStringLiteral("[Узел 400002]-состояние SNCP"));
            // Port 2 was linked with no protection channel.
            QVERIFY(!d->modeList(1, 2)->isEnabled()); // no protection channel
            QCOMPARE(d->modeList(1, 2)->currentText(), QStringLiteral("отсутствует"));
            QTRY_VERIFY_WITH_TIMEOUT(d->pages()->isEnabled(), 15000); // the modes were read
            QCOMPARE(d->modeList(1, 1)->currentText(), QStringLiteral("статический"));
            QVERIFY(d->saveButton()->isEnabled());
            // Index 2 of the mode list reaches the simulator as "D".
            d->chooseMode(1, 1, 2);
            QTRY_COMPARE_WITH_TIMEOUT(hs->working.values.value("prmd.C1.1"), QStringLiteral("D"), 15000);
            // Selection index 1 reaches the simulator as "p".
            d->chooseSelection(1, 1, 1);
            QTRY_COMPARE_WITH_TIMEOUT(hs->working.values.value("ssel.C1.1"), QStringLiteral("p"), 15000);
            QTRY_COMPARE(d->selectionMark(1, 1), 0);
            // Answers the question that save asks.
            x.f.messages.answers = {Answer::Ok};
            d->save();
            QTRY_COMPARE_WITH_TIMEOUT(d->status()->text(), QStringLiteral("Прописан"), 15000);
            QCOMPARE(d->status()->color(), colors::green());
            QVERIFY(!d->saveButton()->isEnabled());
            // The job's end gives the pages back, and the selections of the page are read again.
            QTRY_VERIFY_WITH_TIMEOUT(d->pages()->isEnabled(), 15000);
            // Marks the log after saving, so the check below only sees reads made after the job
            // ended.
            const int saved = x.logSize();
            QTRY_VERIFY_WITH_TIMEOUT(x.commandsTo(Second, saved).contains("ssel C1.1"), 15000);
            d->reject(); // saved: closes at once
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    // The handler above runs inside this call, while the dialog is modal.
    QVERIFY(x.run(x.b, RingCommand::SncpState));
    QVERIFY(done);
    // Each change was sent once and committed once, then saved.
    const QStringList changes =
        x.commandsTo(Second).filter(QRegularExpression("^(prmd C1.1 .|ssel C1.1 .|cmmt.*)$"));
    QCOMPARE(changes, (QStringList{"prmd C1.1 d", "cmmt", "ssel C1.1 p", "cmmt", "cmmt save"}));
    QCOMPARE(hs->saved.values.value("prmd.C1.1"), QStringLiteral("D"));
    // The stored mode is read back as a text from B's C1.1 row.
    QCOMPARE(x.f.scalar("select prmd from linksetup" + QString::number(x.kod) +
                            " where koddevice=? and nport=1 "
                            "and plate=1",
                        {x.b})
                 .toString(),
             QStringLiteral("динамический"));
    // The stored selection stays 0 after the switch to "p".
    QCOMPARE(x.f.scalar("select ssel from linksetup" + QString::number(x.kod) +
                            " where koddevice=? and nport=1 "
                            "and plate=1",
                        {x.b})
                 .toInt(),
             0);
    QCOMPARE(x.journalOf(74), (QStringList{"Начало работы", "Завершение работы"}));
    QCOMPARE(x.f.scalar("select count(*) from statistics where command=10 and event=?",
                        {QStringLiteral("переключил пользователь на резервный тракт")})
                 .toInt(),
             1);
    // Closing the dialog removes its SNCP entry from the board.
    QTRY_VERIFY(x.board.snapshot().all<rc::link::SncpState>().isEmpty());

    // Switch to forced, then close with Cancel: the half-set is back as it was, the table not stored.
    done = false;
    const int from = x.logSize();
    onNextModal<TfmSSEL>([&](TfmSSEL* d) {
        [&] {
            // A jobEnd with opening 0 is sent while the pages are off; it must not turn them on.
            if (!d->pages()->isEnabled()) {
                // The end of a job for the window's earlier opening, reported late, is not this one's.
                emit x.engine->windowRecord({rc::link::WindowKind::Sncp,
                                             x.kod,
                                             x.b,
                                             Second,
                                             QStringLiteral("jobEnd"),
                                             {{QStringLiteral("opening"), 0}}});
                QVERIFY(!d->pages()->isEnabled());
            }
            QTRY_VERIFY_WITH_TIMEOUT(d->pages()->isEnabled(), 15000);
            QCOMPARE(d->modeList(1, 1)->currentText(), QStringLiteral("динамический"));
            // Index 3 reaches the simulator as "F".
            d->chooseMode(1, 1, 3);
            QTRY_COMPARE_WITH_TIMEOUT(hs->working.values.value("prmd.C1.1"), QStringLiteral("F"), 15000);
            // Cancel makes the window roll the change back rather than save it.
            x.f.messages.answers = {Answer::Cancel};
            d->reject();
            QVERIFY(d->isVisible()); // waits for the half-set
            QVERIFY(d->closeFlag());
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    QVERIFY(x.run(x.b, RingCommand::SncpState));
    QVERIFY(done);
    QVERIFY(x.commandsTo(Second, from).contains("rlbk"));
    // After the rollback the simulator is back to the saved "D", with nothing left pending.
    QCOMPARE(hs->working.values.value("prmd.C1.1"), QStringLiteral("D"));
    QCOMPARE(hs->pending, hs->saved);
    QCOMPARE(x.f.scalar("select prmd from linksetup" + QString::number(x.kod) +
                            " where koddevice=? and nport=1 "
                            "and plate=1",
                        {x.b})
                 .toString(),
             QStringLiteral("динамический"));
    // Only what was changed was sent: one mode setting per visit.
    QCOMPARE(x.commandsTo(Second, from).filter(QRegularExpression("^prmd C1.1 [sdf]|^prmd C1.1 OFF")).size(),
             1);
}

void TestLiveWindows::commandWindows()
{
    // B has two E1 plates and an Ethernet plate in slot 3, which the information window reports.
    LiveFixture x(halfSet(Gateway, {"e1", "none", "none"}), halfSet(Second, {"e1", "e1", "eth6"}));
    // Waits for the engine so the dialogs' reads can be answered.
    QTRY_VERIFY_WITH_TIMEOUT(x.rings->engineStatus().connected, 15000);

    // Reserve tract 0, 7, 0.
    int from = x.logSize();
    bool done = false;
    onNextModal<TfmTres>([&](TfmTres* d) {
        [&] {
            QCOMPARE(d->windowTitle(), QStringLiteral("[Кольцо]-[Узел 400002]-Задание резервного тракта"));
            QTRY_VERIFY_WITH_TIMEOUT(d->okButton()->isEnabled(), 15000); // read
            QCOMPARE(d->list(2)->currentText(), QStringLiteral("выключить"));
            // Index 7 of list 2 becomes port 7; the expected commands turn lists 1 and 3 off and
            // set c2.7.
            d->list(2)->setCurrentIndex(7);
            QTest::keyClick(d, Qt::Key_Return); // "ОК" is the default button
            QTRY_COMPARE_WITH_TIMEOUT(d->messagePanel()->text(),
                                      QStringLiteral("Задание к резервному тракту выполнено"), 15000);
            QTest::keyClick(d, Qt::Key_Escape);
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    QVERIFY(x.run(x.b, RingCommand::ReserveTract));
    QVERIFY(done);
    QCOMPARE(x.commandsTo(Second, from),
             (QStringList{"tres", "tres 1 off", "tres c2.7", "tres 3 off", "cmmt save"}));
    QCOMPARE(x.journalOf(78), (QStringList{"включил резервный тракт для C2.7 на 2 плате"}));
    // The chosen port is also stored in the database for plate 2.
    QCOMPARE(x.f.scalar("select tresplate2 from devices where id=?", {x.b}).toInt(), 7);
    // After closing, the board no longer shows the dialog.
    QCOMPARE(x.board.find<rc::link::DialogState>(rc::link::WindowKind::ReserveTract)->showing, false);

    // Half-set information.
    done = false;
    onNextModal<TfmDispDevice>([&](TfmDispDevice* d) {
        [&] {
            QCOMPARE(d->windowTitle(), QStringLiteral("[Кольцо]-[Узел 400002]-Информация о полукомплекте"));
            QTRY_COMPARE_WITH_TIMEOUT(d->field("pn1_2")->text(), QStringLiteral("3"), 15000);
            // The waiting panel hides once the information has been read.
            QTRY_VERIFY(d->waitingPanel()->isHidden());
            QCOMPARE(d->field("pnn3_1")->text(),
                     QStringLiteral("Плата расширения на 6 портов Ethernet 10/100Base-T"));
            QCOMPARE(d->field("pnn2_2_n")->text(), QStringLiteral("4"));
            // Visible because B has an Ethernet plate.
            QVERIFY(d->ethernetRowVisible());
            d->reject();
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    QVERIFY(x.run(x.b, RingCommand::HalfSetInfo));
    QVERIFY(done);
    // Opening and closing the information window are both journalled.
    QCOMPARE(x.journalOf(73), (QStringList{"Начало просмотра", "Завершение просмотра"}));

    // Control restoration acts on the local half-set.
    done = false;
    onNextModal<TfmUnSet1>([&](TfmUnSet1* d) {
        [&] {
            // Opened on B, yet it addresses the gateway.
            QCOMPARE(d->halfSet().serial, Gateway);
            d->restore();
            QVERIFY(d->question()->isHidden());
            QTRY_COMPARE_WITH_TIMEOUT(d->messagePanel()->text(), QStringLiteral("Выполнено"), 15000);
            d->reject();
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    QVERIFY(x.run(x.b, RingCommand::RestoreControl));
    QVERIFY(done);
    // One journal entry, with an empty event.
    QCOMPARE(x.journalOf(77), QStringList{QString()});

    // Reset: Enter closes (the safe default), "Сброс" resets.
    from = x.logSize();
    done = false;
    onNextModal<TfmUnSet>([&](TfmUnSet* d) {
        [&] {
            QCOMPARE(d->messagePanel()->text(), QStringLiteral("Сбросить полукомплект Узел 400002?"));
            // Enter closes the dialog, so a reset takes the explicit reset() below.
            QVERIFY(d->closeButton()->isDefault());
            d->reset();
            QTRY_COMPARE_WITH_TIMEOUT(d->messagePanel()->text(), QStringLiteral("Сброс выполнен"), 15000);
            QCOMPARE(d->messagePanel()->color(), colors::green());
            QVERIFY(d->messagePanel()->isBold());
            d->reject();
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    QVERIFY(x.run(x.b, RingCommand::HalfSetReset));
    QVERIFY(done);
    // The reset sends a single command to B.
    QCOMPARE(x.commandsTo(Second, from), QStringList{"drst"});
    QCOMPARE(x.journalOf(79).size(), 1);
}

void TestLiveWindows::reserveTractOfAnUnreachableHalfSetIsReadAgainAfterAPause()
{
    // B is not reachable from the gateway, so every read of B fails.
    LiveFixture x(halfSet(Gateway, {"e1", "none", "none"}),
                  halfSet(Second, {"e1", "none", "none"}, {{"reachable", false}}));
    QTRY_VERIFY_WITH_TIMEOUT(x.rings->engineStatus().connected, 15000);
    // Counts the gateway's attempts to reach B.
    auto conns = [&] {
        int n = 0;
        for (const auto& e : x.sim.log())
            n += e.text == "conn " + Second ? 1 : 0;
        return n;
    };
    bool done = false;
    int first = 0;
    onNextModal<TfmTres>([&](TfmTres* d) {
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(d->messagePanel()->text(), QStringLiteral("Не найдено устройство"),
                                      15000);
            QCOMPARE(d->messagePanel()->color(), colors::red());
            QVERIFY(d->okButton()->isEnabled());
            // Connection attempts so far; none may be added during the pause.
            first = conns();
            // Ring polling goes on meanwhile; the read is tried again only after a pause.
            const int gateway = int(x.commandsTo(Gateway).size());
            // Two seconds with no new attempt on B while the gateway keeps being polled: the
            // failed read waits, and ring polling does not.
            QTest::qWait(2000);
            QCOMPARE(conns(), first);
            QVERIFY(x.commandsTo(Gateway).size() > gateway);
            // After the pause the read of B is tried again.
            QTRY_VERIFY_WITH_TIMEOUT(conns() > first, 15000); // asked again after the pause
            d->reject();
            done = true;
        }();
        if (!done)
            d->QDialog::done(0);
    });
    QVERIFY(x.run(x.b, RingCommand::ReserveTract));
    QVERIFY(done);
}

// Only the popup commands shown below are live for a half-set; the rest are disabled and share one
// hint.
void TestLiveWindows::popupItemsAndTools()
{
    LiveFixture x(halfSet(Gateway, {"e1", "none", "none"}), halfSet(Second, {"e1", "none", "none"}));
    TfmLoops* w = x.window;
    w->setHoverBlock(x.b);
    w->updatePopupItems(true);
    for (RingCommand c : {RingCommand::HalfSetInfo, RingCommand::CurrentStates, RingCommand::SncpState,
                          RingCommand::RestoreControl, RingCommand::ReserveTract, RingCommand::HalfSetReset})
        QVERIFY(w->popupAction(c)->isEnabled());
    // These commands are disabled and carry the shared hint as their tooltip.
    for (RingCommand c : {RingCommand::Settings, RingCommand::RestoreFromFile, RingCommand::SaveToFile}) {
        QVERIFY(!w->popupAction(c)->isEnabled());
        QCOMPARE(w->popupAction(c)->toolTip(), TfmLoops::unavailableHint());
    }
    // Needed so the hints show on disabled menu items.
    QVERIFY(w->popupMenu()->toolTipsVisible());
    for (QAction* tool : {w->actMatrix, w->actRunAllDevice, w->actPrint, w->actParameters}) {
        QVERIFY(!tool->isEnabled());
        QCOMPARE(tool->toolTip(), TfmLoops::unavailableHint());
    }
    // While the engine writes, the half-set commands are off and say why.
    x.rings->setEngineStatus({6, true, w->gatewayAddress()});
    w->updatePopupItems(true);
    QVERIFY(!w->popupAction(RingCommand::HalfSetReset)->isEnabled());
    QVERIFY(w->popupAction(RingCommand::HalfSetReset)->toolTip().contains(QStringLiteral("запись")));
    // Current states only reads, so it stays available.
    QVERIFY(w->popupAction(RingCommand::CurrentStates)->isEnabled());
}

// The dialog is used on its own, with no fixture.
void TestLiveWindows::tractResetDialogRules()
{
    TfmBreakTrer d;
    d.fill({"C1.1", "C1.2"}, {rc::link::TractErrorKind::Bip2, rc::link::TractErrorKind::Ais});
    QCOMPARE(d.windowTitle(), QStringLiteral("Сброс ошибок по трактам"));
    // With no tract checked, kinds, all-kinds and reset are all off.
    QVERIFY(!d.kinds()->isEnabled() && !d.allKinds()->isEnabled() && !d.resetButton()->isEnabled());
    d.tracts()->item(1)->setCheckState(Qt::Checked);
    QVERIFY(d.kinds()->isEnabled() && d.allKinds()->isEnabled());
    // Reset needs at least one tract and at least one kind.
    QVERIFY(!d.resetButton()->isEnabled()); // no kind yet
    d.allKinds()->click();
    QVERIFY(d.resetButton()->isEnabled());
    QCOMPARE(d.checkedTracts(), QStringList{"C1.2"});
    // Checked kinds come back in the order they were filled, not the order they were clicked.
    QCOMPARE(d.checkedKinds(), (QList<rc::link::TractErrorKind>{rc::link::TractErrorKind::Bip2,
                                                                rc::link::TractErrorKind::Ais}));
    d.noKinds()->click();
    QVERIFY(!d.resetButton()->isEnabled());
    d.allKinds()->click();
    // Unchecking every tract turns the kinds off even though they stay checked.
    d.noTracts()->click();
    QVERIFY(!d.kinds()->isEnabled() && !d.resetButton()->isEnabled());
    d.allTracts()->click();
    QCOMPARE(d.checkedTracts(), (QStringList{"C1.1", "C1.2"}));
    // The kinds were still checked, so checking all tracts turns reset back on.
    QVERIFY(d.resetButton()->isEnabled());
    QVERIFY(d.resetButton()->isDefault());
}

// The widgets need a full GUI application, unlike the model test's GUI-less main.
QTEST_MAIN(TestLiveWindows)
#include "tst_live_windows.moc"
