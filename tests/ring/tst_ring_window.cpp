// The ring window and the ring list on a started control centre (offscreen, real database): creating,
// opening, renaming and deleting rings, drawing and naming half-sets, links, the ring check, the
// blinking of half-sets without serial number, deleting half-sets, the popup's rights, the editing lock.
#include "../shell/ShellFixture.h"
#include "db/Schema.h"
#include "db/WorkList.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/KeptWindows.h"
#include "shell/MonitoringThread.h"
#include "shell/RightsService.h"
#include "shell/RingDialogs.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserStore.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace rc::ring;
using rc::shell::Answer;
using rc::shell::ChildKind;

namespace {

// Waits until the keyboard focus is inside `window`, the active window.
bool waitForFocusIn(QWidget* window)
{
    // Polls through QTest::qWaitFor, which keeps processing events between checks, for at most
    // 5000 ms. It returns false on timeout, so callers can fail the test instead of typing into
    // whatever window happened to be in front.
    return QTest::qWaitFor(
        [window] {
            // focusWidget() is null while no widget has the focus, for instance before a modal
            // window has appeared, hence the null check. window() climbs to the top-level widget,
            // so any field or button inside `window` counts.
            QWidget* focus = QApplication::focusWidget();
            return focus && focus->window() == window;
        },
        5000);
}

// Presses `key` where the keyboard focus is, once it is inside `window` (as an operator would).
bool pressInWindow(QWidget* window, Qt::Key key)
{
    // The key is only sent once the focus has arrived; sent earlier, it would reach the widget
    // that was focused before the modal window took over.
    if (!waitForFocusIn(window))
        return false;
    // The click goes to the focused widget rather than to the window, so the field's own key
    // handling and the dialog's default button react as they would to a real key press.
    QTest::keyClick(QApplication::focusWidget(), key);
    return true;
}

// Searches every QPushButton below `window` for an exact text match and returns the first in
// findChildren order, or nullptr when none matches.
QPushButton* buttonNamed(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A started control centre with the ring windows installed.
struct RingFixture
{
    // Members are initialised in declaration order, so the shell fixture exists before the
    // constructor body uses its context and shell.
    ShellFixture f{true, false, false};
    // Stays null until the constructor body runs; each test reads it only after that.
    RingWindowManager* rings = nullptr;

    RingFixture()
    {
        // The manager is created and handed to the shell before start(), so the started shell
        // already knows the ring windows when a test begins.
        rings = new RingWindowManager(f.ctx(), f.shell.get());
        f.shell->setRingWindows(rings);
        f.shell->start();
    }

    rc::shell::ShellContext& ctx() { return f.ctx(); }
    rc::shell::TfmFrameForm* frame() { return f.shell->frame(); }
    // Looked up from the context's window registry on every call; the tests keep using the
    // returned pointer across several half-sets of one ring.
    rc::shell::TfmNewDevice* newDevice() { return ctx().windows->get<rc::shell::TfmNewDevice>(); }

    // "Создать новое кольцо" with the name typed into its window.
    int createRing(const QString& name)
    {
        // Registered before createRing, because createRing shows the name window modally and
        // returns only once it has closed; the callback types the name and accepts.
        onNextModal<rc::shell::TfmNew>([name](rc::shell::TfmNew* w) {
            w->nameEdit()->setText(name);
            w->accept();
        });
        // The result is the new ring's kod, or 0 when the name was refused or the window
        // cancelled, as the tests below rely on.
        return rc::shell::RingCommands(ctx()).createRing();
    }

    // Draws a half-set at `left` and names it in the new half-set window.
    int addHalfSet(TfmLoops* window, const QString& name, const QString& serial, int left = 40, int top = 80)
    {
        // insertHalfSetAt creates the device row and opens the new half-set window; a 0 result
        // means nothing was inserted, so the window is left alone.
        const int id = window->insertHalfSetAt(QPointF(left, top));
        if (id == 0)
            return 0;
        newDevice()->nameEdit()->setText(name);
        newDevice()->serialEdit()->setText(serial);
        newDevice()->BtAddClick();
        // A refused entry leaves the window open with a message, so visibility after BtAddClick
        // decides the result: 0 when refused, the block's id otherwise. The unnamed block and its
        // row stay behind in the refused case.
        return newDevice()->isVisible() ? 0 : id;
    }

    QVariant scalar(const QString& sql, const QVariantList& values = {}) { return f.scalar(sql, values); }
    // toInt() turns a null result, such as a query that found no row, into 0.
    int count(const QString& sql, const QVariantList& values = {}) { return scalar(sql, values).toInt(); }
};

// A journal row "option:text:" for the current user (whoever that is) exists.
bool journalHas(RingFixture& r, const QString& prefix)
{
    // The journal is read once; rows are matched by prefix so that the fields after the text, such
    // as the user, do not matter.
    const QStringList rows = r.f.journal();
    for (const QString& row : rows)
        if (row.startsWith(prefix))
            return true;
    // On a miss the whole journal goes to the log, so a failing check shows what was written
    // instead.
    qWarning().noquote() << "journal:" << rows;
    return false;
}

// Image names in the order scene()->blocks() gives; the tests compare them with lists written in
// the order the half-sets were created, so they depend on that order.
QStringList images(TfmLoops* window)
{
    QStringList result;
    for (HalfSetBlock* block : window->scene()->blocks())
        result << block->imageName();
    return result;
}

} // namespace

// Every slot builds its own RingFixture, so each test starts from a freshly started shell rather
// than from what earlier tests left behind.
class TestRingWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void createRing();
    void createRingWithTakenName();
    void drawNameAndCloseARing();
    void newHalfSetRefusals();
    void newHalfSetCancelled();
    void wrongLinkRejectedAndNotSaved();
    void halfSetWithoutSerialBlinks();
    void reopenFindsTheRingAsItWas();
    void gesturesOnTheView();
    void deleteHalfSet();
    void ringListRename();
    void ringListPendingRenameDiscarded();
    void ringListDelete();
    void workListFollowsRingChanges();
    void ringListDeleteRefusedByOpenWindow();
    void openRingTwiceBringsItForward();
    void popupRightsAndMissingWindows();
    void editingLock();
    void smallDialogs();
    void keptDialogsOpenWithTheirDefault();
    void newHalfSetWindowOpensWithAddAsDefault();
};

void TestRingWindow::initTestCase()
{
    // Set before any test so that Qt's standard paths find a runtime directory under the offscreen
    // platform instead of warning about an unset one.
    qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toUtf8());
}

void TestRingWindow::createRing()
{
    RingFixture r;
    // The name carries single quotes, so comparing the stored name afterwards shows it went
    // through the insert unchanged.
    const int kod = r.createRing(QStringLiteral("Кольцо 'Север'"));
    QVERIFY(kod > 0);
    QCOMPARE(r.scalar(QStringLiteral("select name from namering where kod=?"), {kod}).toString(),
             QStringLiteral("Кольцо 'Север'"));
    const QString table = rc::db::Schema::linkSetupTable(kod);
    // Each ring gets two tables whose names derive from its kod; lower() on both sides makes the
    // lookup in sqlite_master ignore case, and a count of 2 means both exist.
    QCOMPARE(r.count(QStringLiteral(
                         "select count(*) from sqlite_master where lower(name) in (lower(?), lower(?))"),
                     {table, rc::db::Schema::tempLinkSetupTable(kod)}),
             2);
    // 70 is the option code the ring actions are journalled under here; half-set actions use 71
    // below.
    QVERIFY(journalHas(r, QStringLiteral("70:Добавление нового оптического кольца:Кольцо 'Север':")));
    TfmLoops* window = r.rings->LoopForm(kod);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("[Кольцо 'Север']-оптическое кольцо"));
    QCOMPARE(window->gatewayAddress(), QStringLiteral("192.168.154.0"));
    QVERIFY(window->scene()->blocks().isEmpty());
    // The manager and the child window registry hand out the same pointer, so code using either
    // finds the same window.
    QCOMPARE(r.ctx().children->LoopForm(kod), window);
    // A ring without half-sets: nothing to decide, the ring actions stay off.
    QVERIFY(!window->actMatrix->isEnabled());
    QVERIFY(!window->actRunAllDevice->isEnabled());
}

void TestRingWindow::createRingWithTakenName()
{
    RingFixture r;
    const int first = r.createRing(QStringLiteral("Юг"));
    QVERIFY(first > 0);
    // A second live ring of the same name is refused: the result is 0, a message is shown and the
    // table still holds one row.
    QCOMPARE(r.createRing(QStringLiteral("Юг")), 0);
    QCOMPARE(r.f.messages.lastText(), QStringLiteral("Введите уникальное имя кольца!"));
    QCOMPARE(r.count(QStringLiteral("select count(*) from namering")), 1);
    // Only live rings count: the name of a deleted ring can be taken again.
    r.f.query(QStringLiteral("update namering set visible=false where kod=?"), {first});
    QVERIFY(r.createRing(QStringLiteral("Юг")) > first);
    // Cancelling the name window creates nothing.
    onNextModal<rc::shell::TfmNew>([](rc::shell::TfmNew* w) { w->reject(); });
    // With both rings present, the hidden one and the new one, the count stays at 2 after the
    // cancelled attempt.
    QCOMPARE(rc::shell::RingCommands(r.ctx()).createRing(), 0);
    QCOMPARE(r.count(QStringLiteral("select count(*) from namering")), 2);
}

void TestRingWindow::drawNameAndCloseARing()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Запад-Восток"));
    TfmLoops* w = r.rings->LoopForm(kod);
    QVERIFY(w);

    // The first half-set: row created, the new half-set window shown with the frame disabled.
    const int a = w->insertHalfSetAt(QPointF(40, 80));
    // The first half-set of a ring gets device number 1; the row exists before the operator has
    // typed anything.
    QVERIFY(a > 0);
    QCOMPARE(r.scalar(QStringLiteral("select device from devices where id=?"), {a}).toInt(), 1);
    QVERIFY(r.newDevice()->isVisible());
    // The frame stays disabled while the new half-set window is open, and Add brings it back.
    QVERIFY(!r.frame()->isEnabled());
    QCOMPARE(w->block(a)->objectName(), QStringLiteral("FlowActionBlock%1").arg(a));
    // A freshly drawn, unnamed block uses the same image as the local half-set further down.
    QCOMPARE(w->block(a)->imageName(), QStringLiteral("equipment1"));
    r.newDevice()->nameEdit()->setText(QStringLiteral("Узел 1"));
    r.newDevice()->serialEdit()->setText(QStringLiteral("200001"));
    r.newDevice()->BtAddClick();
    QVERIFY(!r.newDevice()->isVisible());
    QVERIFY(r.frame()->isEnabled());
    QCOMPARE(w->block(a)->caption(), QStringLiteral("Узел 1"));
    QCOMPARE(r.scalar(QStringLiteral("select serialnumber from devices where id=?"), {a}).toString(),
             QStringLiteral("200001"));
    QVERIFY(journalHas(r, QStringLiteral("71:Добавление нового устройства:Узел 1:")));

    // One half-set: red, the ring is not closed, the ring actions are off.
    QCOMPARE(images(w), QStringList{"equipment_red"});
    QVERIFY(!w->ringFlag());
    QCOMPARE(r.count(QStringLiteral("select ring from namering where kod=?"), {kod}), 0);

    const int b = r.addHalfSet(w, QStringLiteral("Узел 2"), QStringLiteral("200002"), 220);
    const int c = r.addHalfSet(w, QStringLiteral("Узел 3"), QStringLiteral("200003"), 400);
    const int d = r.addHalfSet(w, QStringLiteral("Узел 4"), QStringLiteral("200004"), 580);
    QVERIFY(b && c && d);
    // Device numbers run 1, 2, 3, 4 in creation order, so the largest is 4.
    QCOMPARE(r.scalar(QStringLiteral("select max(device) from devices where loop=?"), {kod}).toInt(), 4);

    QVERIFY(w->drawLink({a, East}, {b, West}));
    QVERIFY(w->drawLink({c, West}, {b, East})); // drawn from the other end
    QVERIFY(w->drawLink({c, East}, {d, West}));
    // The chain a-b-c-d is still open: a and d have one link each and show red, b and c have two
    // and show green.
    QCOMPARE(images(w),
             (QStringList{"equipment_red", "equipment_green", "equipment_green", "equipment_red"}));
    QVERIFY(!w->ringFlag());
    // The closing link gives every block two links: all four turn plain, the ring flag is set and
    // stored as 1 in namering.
    QVERIFY(w->drawLink({d, East}, {a, West}));
    QCOMPARE(images(w), (QStringList{"equipment", "equipment", "equipment", "equipment"}));
    QVERIFY(w->ringFlag());
    QCOMPARE(r.count(QStringLiteral("select ring from namering where kod=?"), {kod}), 1);
    QCOMPARE(w->RingTopology() == TopologyBroken, false);
    // In a closed ring every half-set has exactly two links, one per side.
    for (HalfSetBlock* block : w->scene()->blocks())
        QCOMPARE(block->linkCount(), 2);

    // The local half-set carries the computer once the ring knows its serial number.
    r.f.query(QStringLiteral("update namering set localserialnumber='200003' where kod=?"), {kod});
    // Once localserialnumber matches c's serial, CheckRing marks c as the local half-set and
    // changes its image.
    w->CheckRing();
    QCOMPARE(w->localHalfSetId(), c);
    QCOMPARE(w->block(c)->imageName(), QStringLiteral("equipment1"));
    // The work list now holds the ring, with its flag.
    r.frame()->DeviceRefreshMonitoring();
    const rc::db::WorkList list = r.ctx().monitoring->workList();
    QCOMPARE(list.size(), 4);
    QVERIFY(list.first().ring);

    // Stored on both sides: a's east point is the source of the line to b's west point.
    QCOMPARE(
        r.scalar(QStringLiteral("select diagramLinkPoint1 || diagramD1 || ':' || linkpoint1 from devices "
                                "where id=?"),
                 {a})
            .toString(),
        QStringLiteral("S%1:0").arg(b));
    // The link is stored on both records. a's east side reads 'S', b's id, a colon and 0, e.g.
    // "S7:0" for b with id 7; b's west side reads 'T', a's id, a colon and 1. The letter tells
    // which end is the source, and the number after the colon is the point at the far end.
    QCOMPARE(
        r.scalar(QStringLiteral("select diagramLinkPoint0 || diagramD0 || ':' || linkpoint0 from devices "
                                "where id=?"),
                 {b})
            .toString(),
        QStringLiteral("T%1:1").arg(a));
}

void TestRingWindow::newHalfSetRefusals()
{
    RingFixture r;
    const int north = r.createRing(QStringLiteral("Север"));
    TfmLoops* n = r.rings->LoopForm(north);
    QVERIFY(r.addHalfSet(n, QStringLiteral("Узел"), QStringLiteral("300001")));
    const int south = r.createRing(QStringLiteral("Юг"));
    TfmLoops* s = r.rings->LoopForm(south);

    // The first half-set of the second ring; the same window object is then used for every attempt
    // below.
    const int id = s->insertHalfSetAt(QPointF(40, 40));
    rc::shell::TfmNewDevice* dialog = r.newDevice();
    // An empty name is checked first: the message is shown and the window stays open.
    dialog->BtAddClick();
    QCOMPARE(r.f.messages.lastText(), QStringLiteral("Введите название устройства!!!"));
    QVERIFY(dialog->isVisible());
    // A serial number is six digits; anything else is refused with a message and not stored.
    dialog->nameEdit()->setText(QStringLiteral("Узел"));
    // The serial number of the unnamed row is kept, so each refused attempt can be shown to leave
    // it unchanged.
    const QString unnamed =
        r.scalar(QStringLiteral("select serialnumber from devices where id=?"), {id}).toString();
    // setText bypasses the field's input filter, so BtAddClick itself must refuse an empty value,
    // five digits, a letter and a leading space, each with exactly one message.
    for (const QString& serial :
         {QString(), QStringLiteral("12345"), QStringLiteral("12a456"), QStringLiteral(" 123456")}) {
        r.f.messages.clear();
        dialog->serialEdit()->setText(serial);
        dialog->BtAddClick();
        QCOMPARE(r.f.messages.texts(),
                 QStringList{QStringLiteral("Заводской номер полукомплекта должен состоять из шести цифр!")});
        QVERIFY(dialog->isVisible());
        QCOMPARE(r.scalar(QStringLiteral("select serialnumber from devices where id=?"), {id}).toString(),
                 unnamed);
        QCOMPARE(r.scalar(QStringLiteral("select name from devices where id=?"), {id}).toString(), QString());
    }
    // A serial number used in another ring is refused.
    dialog->serialEdit()->setText(QStringLiteral("300001"));
    dialog->BtAddClick();
    QCOMPARE(r.f.messages.lastText(), QStringLiteral("Серийный номер существует!"));
    QVERIFY(dialog->isVisible());
    // The same name as a half-set of another ring is fine.
    dialog->serialEdit()->setText(QStringLiteral("300002"));
    dialog->BtAddClick();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(r.scalar(QStringLiteral("select name from devices where id=?"), {id}).toString(),
             QStringLiteral("Узел"));
    // A second half-set of the same name in one ring is refused; the serial field takes digits only.
    s->insertHalfSetAt(QPointF(200, 40));
    dialog->nameEdit()->setText(QStringLiteral("Узел"));
    QTest::keyClicks(dialog->serialEdit(), QStringLiteral("3a0b0c0d0e3f9"));
    // Typed keys go through the field's filter: letters are dropped and only six digits are kept.
    // Of "3a0b0c0d0e3f9" the digits 3,0,0,0,0,3 fill the field and the final 9 is not taken.
    QCOMPARE(dialog->serialEdit()->text(), QStringLiteral("300003"));
    dialog->BtAddClick();
    QCOMPARE(r.f.messages.lastText(), QStringLiteral("Название устройства существует!"));
    QVERIFY(dialog->isVisible());
    dialog->reject();
    // Rejecting the window enables the frame again, as accepting does.
    QVERIFY(r.frame()->isEnabled());
}

void TestRingWindow::newHalfSetCancelled()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int kept = r.addHalfSet(w, QStringLiteral("Узел 1"), QStringLiteral("400001"));
    // Before the window is answered, the block and its row both exist.
    const int id = w->insertHalfSetAt(QPointF(300, 100));
    QVERIFY(w->block(id));
    QCOMPARE(r.count(QStringLiteral("select count(*) from devices where id=?"), {id}), 1);
    // Rejecting removes the new block and its row but keeps the half-set already named.
    r.newDevice()->reject();
    QVERIFY(!w->block(id));
    QVERIFY(w->block(kept));
    QCOMPARE(r.count(QStringLiteral("select count(*) from devices where id=?"), {id}), 0);
    QVERIFY(r.frame()->isEnabled());
    QCOMPARE(w->scene()->blocks().size(), 1);
    // The next half-set takes the next number of those in use.
    const int next = w->insertHalfSetAt(QPointF(300, 100));
    // Only number 1 is in use after the cancel, so the next half-set gets 2; the cancelled row
    // freed its number.
    QCOMPARE(r.scalar(QStringLiteral("select device from devices where id=?"), {next}).toInt(), 2);
    r.newDevice()->close(); // closing the window counts as cancelling
    QVERIFY(!w->block(next));
    QCOMPARE(r.count(QStringLiteral("select count(*) from devices where id=?"), {next}), 0);
}

void TestRingWindow::wrongLinkRejectedAndNotSaved()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("500001"));
    const int b = r.addHalfSet(w, QStringLiteral("Б"), QStringLiteral("500002"), 240);
    r.f.messages.clear();
    // Two west points cannot be joined: exactly one warning is shown, with that caption and icon.
    QVERIFY(!w->drawLink({a, West}, {b, West}));
    QCOMPARE(r.f.messages.shown.size(), 1);
    QCOMPARE(r.f.messages.shown.first().text, QStringLiteral("Неправильное соединение полукомплектов!"));
    QCOMPARE(r.f.messages.shown.first().caption, QStringLiteral("Ошибка!"));
    QCOMPARE(r.f.messages.shown.first().icon, rc::shell::MessageIcon::Warning);
    // A refused link leaves no line in the scene and writes no diagram column of any half-set in
    // the ring.
    QVERIFY(w->scene()->lines().isEmpty());
    QCOMPARE(
        r.count(QStringLiteral("select count(*) from devices where loop=? and (diagramD0<>0 or diagramD1<>0 "
                               "or diagramLinkPoint0<>'' or diagramLinkPoint1<>'')"),
                {kod}),
        0);
    // A second line on a taken link point is wrong too.
    QVERIFY(w->drawLink({a, East}, {b, West}));
    // a's east point and b's west point are already taken, so the same pair drawn again from the
    // other end is refused; one line stays, and each block with one link stays red.
    QVERIFY(!w->drawLink({b, West}, {a, East}));
    QCOMPARE(w->scene()->lines().size(), 1);
    QCOMPARE(images(w), (QStringList{"equipment_red", "equipment_red"}));
}

void TestRingWindow::halfSetWithoutSerialBlinks()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("600001"));
    // A serial number of six zeros counts as none: b's caption becomes the hint below while name()
    // keeps its real name.
    const int b = r.addHalfSet(w, QStringLiteral("Б"), QStringLiteral("000000"), 240);
    QVERIFY(w->drawLink({a, East}, {b, West}));
    QVERIFY(w->drawLink({b, East}, {a, West}));
    // Closed, but a half-set without serial number keeps the stored flag false while the engine is idle.
    QVERIFY(!w->ringFlag());
    QCOMPARE(r.count(QStringLiteral("select ring from namering where kod=?"), {kod}), 0);
    QCOMPARE(w->block(a)->imageName(), QStringLiteral("equipment"));
    QCOMPARE(w->block(b)->caption(), TfmLoops::noSerialHint());
    QCOMPARE(w->block(b)->name(), QStringLiteral("Б"));
    QStringList seen;
    // Calling blink() four times switches b between two images while a, which has its serial
    // number, never changes.
    for (int i = 0; i < 4; ++i) {
        w->blink();
        seen << w->block(b)->imageName();
        QCOMPARE(w->block(a)->imageName(), QStringLiteral("equipment"));
    }
    QCOMPARE(QSet<QString>(seen.begin(), seen.end()), (QSet<QString>{"equipment_green", "equipment_red"}));
    // Consecutive calls give different images, so b alternates rather than holding one colour.
    QVERIFY(seen[0] != seen[1]);
    // The timer does it by itself every 500 ms.
    const QString now = w->block(b)->imageName();
    // Without any blink() call the image changes within two seconds, so the window's timer does
    // the blinking.
    QTRY_VERIFY_WITH_TIMEOUT(w->block(b)->imageName() != now, 2000);
    // Whichever half-set lacks its serial number, whatever the engine does, unless it writes this
    // very ring: polling, blocked, reconnecting with no job for the ring, writing another ring.
    const QString gateway = w->gatewayAddress();
    for (const EngineStatus& engine :
         {EngineStatus{1, true, gateway}, EngineStatus{16, false, {}}, EngineStatus{12, false, {}},
          EngineStatus{12, true, gateway}, EngineStatus{7, true, gateway},
          EngineStatus{6, true, QStringLiteral("10.0.0.9")}, EngineStatus{4, false, {}}}) {
        r.f.query(QStringLiteral("update namering set ring=true where kod=?"), {kod});
        r.rings->setEngineStatus(engine);
        w->CheckRing();
        QVERIFY2(r.count(QStringLiteral("select ring from namering where kod=?"), {kod}) == 0,
                 qPrintable(QStringLiteral("activity %1").arg(engine.linkMode)));
    }
    // While the engine writes this ring (port matrix, settings, the whole ring) the flag stays in the
    // window.
    for (int mode : {2, 4, 6}) {
        r.rings->setEngineStatus({mode, true, gateway});
        r.f.query(QStringLiteral("update namering set ring=true where kod=?"), {kod});
        w->CheckRing();
        QCOMPARE(r.count(QStringLiteral("select ring from namering where kod=?"), {kod}), 1);
        QVERIFY(w->ringFlag());
    }
    // Likewise while the window's own ring write is asked for.
    r.rings->setEngineStatus({});
    // With the default status, a set ring write tag keeps the flag as well.
    w->setRingWriteTag(1);
    w->CheckRing();
    QCOMPARE(r.count(QStringLiteral("select ring from namering where kod=?"), {kod}), 1);
    // Reset, so that the tag does not hold the flag for the checks that follow.
    w->setRingWriteTag(0);
    // Once the serial number is known the block stops blinking.
    r.f.query(QStringLiteral("update devices set serialnumber='600002' where id=?"), {b});
    // The serial number is set both in the database and on the block, so the row and the window
    // agree.
    w->block(b)->setSerial(QStringLiteral("600002"));
    w->CheckRing();
    w->blink();
    QCOMPARE(w->block(b)->caption(), QStringLiteral("Б"));
    QCOMPARE(w->block(b)->imageName(), QStringLiteral("equipment"));
    // With every half-set known, the closed ring keeps its flag without any engine status or tag.
    QVERIFY(w->ringFlag());
}

void TestRingWindow::reopenFindsTheRingAsItWas()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("700001"), 50, 70);
    const int b = r.addHalfSet(w, QStringLiteral("Б"), QStringLiteral("700002"), 260, 170);
    QVERIFY(w->drawLink({a, East}, {b, West}));
    // a's west point joined to b's east point closes a ring of two half-sets.
    QVERIFY(w->drawLink({a, West}, {b, East}));
    w->block(b)->setPos(280, 190);
    // b is moved by code, not by mouse, so SaveDiagram is called to store the new position before
    // closing.
    w->SaveDiagram();
    // The ring window lives inside an MDI sub-window; its geometry is what closing stores and
    // reopening restores.
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    QVERIFY(sub);
    sub->setGeometry(30, 40, 700, 420);
    QVERIFY(r.rings->closeRing(kod));
    // The window goes away after closeRing returns, hence the wait instead of a plain check.
    QTRY_VERIFY(!r.rings->LoopForm(kod));
    // Stored as left, top, width and height of the sub-window.
    QCOMPARE(
        r.scalar(QStringLiteral("select fmloopsleft || ',' || fmloopstop || ',' || fmloopswidth || ',' || "
                                "fmloopsheight from namering where kod=?"),
                 {kod})
            .toString(),
        QStringLiteral("30,40,700,420"));

    // openRing builds a new window from the database, so it is a different object from the closed
    // one.
    auto* again = qobject_cast<TfmLoops*>(r.rings->openRing(kod));
    QVERIFY(again && again != w);
    QCOMPARE(again->scene()->blocks().size(), 2);
    QCOMPARE(again->scene()->lines().size(), 2); // each stored on both half-sets, drawn once
    QCOMPARE(again->block(b)->pos(), QPointF(280, 190));
    QCOMPARE(again->block(a)->caption(), QStringLiteral("А"));
    // The ring flag and the plain images are recomputed from the stored links when the window is
    // built.
    QVERIFY(again->ringFlag());
    QCOMPARE(images(again), (QStringList{"equipment", "equipment"}));
    QCOMPARE(qobject_cast<QMdiSubWindow*>(again->parentWidget())->geometry(), QRect(30, 40, 700, 420));
}

void TestRingWindow::gesturesOnTheView()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    // Shown with a fixed size so the view has a real viewport to map scene points into.
    w->resize(900, 500);
    w->show();
    QWidget* viewport = w->view()->viewport();
    // Maps scene points to viewport pixels, so the clicks land on the intended scene points at
    // whatever zoom and scroll the view has.
    auto at = [w](const QPointF& scene) { return w->view()->mapFromScene(scene); };

    // "Добавить пункт связи", then a click into the diagram.
    w->actAddDevice->setChecked(true);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(QPointF(60, 100)));
    // While the add mode is on, a click places a block where the button went down, here at (60,
    // 100).
    QVERIFY(!w->actAddDevice->isChecked()); // releasing the button ends the mode
    QCOMPARE(w->scene()->blocks().size(), 1);
    const int a = w->scene()->blocks().first()->id();
    QCOMPARE(w->block(a)->pos(), QPointF(60, 100));
    // The new half-set window opened by the click is filled and confirmed like any other.
    r.newDevice()->nameEdit()->setText(QStringLiteral("А"));
    r.newDevice()->serialEdit()->setText(QStringLiteral("800001"));
    r.newDevice()->BtAddClick();
    const int b = r.addHalfSet(w, QStringLiteral("Б"), QStringLiteral("800002"), 300, 100);

    // "Соединительная линия": from a's east side to b's west side.
    w->actLink->setChecked(true);
    const QPoint from = at(w->block(a)->linkPointPos(East));
    const QPoint to = at(w->block(b)->linkPointPos(West));
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // Built by hand so the move carries the held left button, which QTest::mouseMove does not set.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    QVERIFY(!w->actLink->isChecked());
    QCOMPARE(w->scene()->lines().size(), 1);
    LinkLine* line = w->scene()->lines().first();
    QCOMPARE(line->source()->id(), a);
    // The line keeps the end where the drag started as its source and the end where it stopped as
    // its target.
    QCOMPARE(line->sourcePoint(), int(East));
    QCOMPARE(line->target()->id(), b);
    QCOMPARE(line->targetPoint(), int(West));

    // Dragging a block stores its new place.
    const QPoint grab = at(w->block(b)->pos() + QPointF(50, 15));
    const QPoint drop = grab + QPoint(40, 60);
    QTest::mousePress(viewport, Qt::LeftButton, {}, grab);
    QMouseEvent drag(QEvent::MouseMove, drop, viewport->mapToGlobal(drop), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, drop);
    // The new position reaches the database some time after the release, so the check is repeated,
    // comparing with wherever the block ended up.
    QTRY_COMPARE(
        r.scalar(QStringLiteral("select diagramleft || ',' || diagramtop from devices where id=?"), {b})
            .toString(),
        QStringLiteral("%1,%2").arg(w->block(b)->pos().x()).arg(w->block(b)->pos().y()));
    QVERIFY(w->block(b)->pos() != QPointF(300, 100));

    // Zoom keys.
    QCOMPARE(w->view()->zoom(), 100);
    // From 100, two Plus and one Minus are expected to end at 101.
    QTest::keyClick(w->view(), Qt::Key_Plus);
    QTest::keyClick(w->view(), Qt::Key_Plus);
    QTest::keyClick(w->view(), Qt::Key_Minus);
    QCOMPARE(w->view()->zoom(), 101);
}

void TestRingWindow::deleteHalfSet()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("900001"));
    const int b = r.addHalfSet(w, QStringLiteral("Б"), QStringLiteral("900002"), 220);
    const int c = r.addHalfSet(w, QStringLiteral("В"), QStringLiteral("900003"), 400);
    QVERIFY(w->drawLink({a, East}, {b, West}));
    QVERIFY(w->drawLink({b, East}, {c, West}));
    QVERIFY(w->drawLink({c, East}, {a, West}));
    QVERIFY(w->ringFlag());
    const QString table = rc::db::Schema::linkSetupTable(kod);
    // Port settings with non-zero w and p for all three half-sets, and one bridge row from a to b,
    // so the deletion can be shown to clear them.
    r.f.query(QStringLiteral("insert into %1 (koddevice,we,w,p) values (?,?,?,?)").arg(table),
              {a, false, 5, 6});
    r.f.query(QStringLiteral("insert into %1 (koddevice,we,w,p) values (?,?,?,?)").arg(table),
              {c, true, 7, 8});
    r.f.query(QStringLiteral("insert into %1 (koddevice,we,w,p) values (?,?,?,?)").arg(table),
              {b, true, 1, 2});
    r.f.query(QStringLiteral("insert into briges (devicefrom,deviceto,kodnamering) values (?,?,?)"),
              {a, b, kod});

    // Refused question: nothing happens.
    w->scene()->clearSelection();
    w->block(b)->setSelected(true);
    // The question is rejected, so b keeps its block and stays visible.
    onNextModal<rc::shell::TfmDeleteInformation>([](rc::shell::TfmDeleteInformation* d) { d->reject(); });
    w->actDelete->trigger();
    QVERIFY(w->block(b));
    QCOMPARE(r.count(QStringLiteral("select visible from devices where id=?"), {b}), 1);

    QString asked;
    onNextModal<rc::shell::TfmDeleteInformation>([&asked](rc::shell::TfmDeleteInformation* d) {
        asked = d->label()->text();
        d->accept();
    });
    // The Delete key on the view opens the same question as the action, naming the half-set in its
    // text.
    QTest::keyClick(w->view(), Qt::Key_Delete);
    QCOMPARE(asked, QStringLiteral("Удалить пункт связи Б?"));
    QVERIFY(!w->block(b));
    QCOMPARE(w->scene()->lines().size(), 1);
    // The half-set is hidden, not removed: its row stays with visible 0, and only the line from c
    // to a is left.
    QCOMPARE(r.count(QStringLiteral("select visible from devices where id=?"), {b}), 0);
    // b's own port settings are removed; the half-sets it was linked to keep their rows with w and
    // p reset to 0.
    QCOMPARE(r.count(QStringLiteral("select count(*) from %1 where koddevice=?").arg(table), {b}), 0);
    QCOMPARE(
        r.scalar(QStringLiteral("select w || '/' || p from %1 where koddevice=?").arg(table), {a}).toString(),
        QStringLiteral("0/0"));
    QCOMPARE(
        r.scalar(QStringLiteral("select w || '/' || p from %1 where koddevice=?").arg(table), {c}).toString(),
        QStringLiteral("0/0"));
    // The only bridge involved b, so none is left.
    QCOMPARE(r.count(QStringLiteral("select count(*) from briges")), 0);
    QVERIFY(journalHas(r, QStringLiteral("71:Удаление пункта связи:Б:")));
    QVERIFY(!w->ringFlag());
    // a and c now have one link each: the ring is open again and both show red.
    QCOMPARE(images(w), (QStringList{"equipment_red", "equipment_red"}));
    // The diagram was saved: a keeps only its west link to c.
    QCOMPARE(r.scalar(QStringLiteral("select diagramD1 from devices where id=?"), {a}).toInt(), 0);
    QCOMPARE(r.scalar(QStringLiteral("select diagramD0 from devices where id=?"), {a}).toInt(), c);

    // A selected line alone goes too.
    w->scene()->clearSelection();
    w->scene()->lines().first()->setSelected(true);
    // With only the line selected, deleteSelected removes the line and clears the diagram columns
    // of both its ends.
    w->deleteSelected();
    QVERIFY(w->scene()->lines().isEmpty());
    QCOMPARE(r.count(QStringLiteral(
                         "select count(*) from devices where loop=? and (diagramD0<>0 or diagramD1<>0)"),
                     {kod}),
             0);
}

void TestRingWindow::ringListRename()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Старое"));
    const int other = r.createRing(QStringLiteral("Другое"));
    TfmLoops* w = r.rings->LoopForm(kod);
    auto* list = r.ctx().windows->get<rc::shell::TfmOpen>();
    // refresh loads the live rings into the list; selectRing makes kod's row current before
    // renaming.
    list->refresh();
    list->show();
    QCOMPARE(list->rowCount(), 2);
    QVERIFY(list->selectRing(kod));
    list->renameCurrent();
    // The rename editor is the line edit placed on the current grid cell.
    auto* editor = qobject_cast<QLineEdit*>(list->grid()->indexWidget(list->grid()->currentIndex()));
    QVERIFY(editor);
    editor->setText(QStringLiteral("Другое")); // a name of another live ring is accepted
    // Return commits the edit; the stored name changes after the key press, hence the waiting
    // check.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(r.scalar(QStringLiteral("select name from namering where kod=?"), {kod}).toString(),
                 QStringLiteral("Другое"));
    // The open ring window follows the rename at once: both its title and its ringName change.
    QCOMPARE(w->windowTitle(), QStringLiteral("[Другое]-оптическое кольцо"));
    QCOMPARE(w->ringName(), QStringLiteral("Другое"));
    QVERIFY(journalHas(r, QStringLiteral("70:Изменение имя оптического кольца:")));
    // The statistics row for the rename points at the ring by kod.
    QCOMPARE(r.scalar(QStringLiteral("select kodloop from statistics where event=?"),
                      {QStringLiteral("Изменение имя оптического кольца")})
                 .toInt(),
             kod);
    // The list stays open after a rename; the other ring keeps its name, so two live rings now
    // share it.
    QVERIFY(list->isVisible());
    list->reject();
    QCOMPARE(r.scalar(QStringLiteral("select name from namering where kod=?"), {other}).toString(),
             QStringLiteral("Другое"));
}

void TestRingWindow::ringListPendingRenameDiscarded()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    auto* list = r.ctx().windows->get<rc::shell::TfmOpen>();
    // Typed and left with "Отмена": discarded.
    onNextModal<rc::shell::TfmOpen>([kod](rc::shell::TfmOpen* dialog) {
        dialog->selectRing(kod);
        dialog->renameCurrent();
        qobject_cast<QLineEdit*>(dialog->grid()->indexWidget(dialog->grid()->currentIndex()))
            ->setText(QStringLiteral("Не сохранять"));
        dialog->reject();
    });
    QCOMPARE(rc::shell::RingCommands(r.ctx()).openRing(), 0);
    QCOMPARE(r.scalar(QStringLiteral("select name from namering where kod=?"), {kod}).toString(),
             QStringLiteral("Кольцо"));
    // The grid's model still shows the old name, so the typed text was discarded and not just left
    // unsaved.
    QCOMPARE(list->grid()->model()->data(list->grid()->model()->index(0, 0)).toString(),
             QStringLiteral("Кольцо"));
    // Typed and followed by "Открыть": stored, and the ring's window (open already) comes forward.
    onNextModal<rc::shell::TfmOpen>([kod](rc::shell::TfmOpen* dialog) {
        dialog->selectRing(kod);
        dialog->renameCurrent();
        qobject_cast<QLineEdit*>(dialog->grid()->indexWidget(dialog->grid()->currentIndex()))
            ->setText(QStringLiteral("Новое"));
        // Pressing the open button stores the typed name first and then opens the ring, whose
        // window was already open.
        dialog->openButton()->click();
    });
    QCOMPARE(rc::shell::RingCommands(r.ctx()).openRing(), kod);
    QCOMPARE(r.scalar(QStringLiteral("select name from namering where kod=?"), {kod}).toString(),
             QStringLiteral("Новое"));
    QCOMPARE(r.rings->LoopForm(kod)->windowTitle(), QStringLiteral("[Новое]-оптическое кольцо"));
}

void TestRingWindow::workListFollowsRingChanges()
{
    // Every change to the rings reaches the monitoring thread's work list by itself.
    RingFixture r;
    // The ids of the work list in its order, read straight from the monitoring thread with no
    // refresh call.
    const auto ids = [&r] {
        QList<int> result;
        for (const rc::db::WorkItem& item : r.ctx().monitoring->workList())
            result << item.id;
        return result;
    };
    const int kod = r.createRing(QStringLiteral("Контроль"));
    // The local serial number is set before any half-set exists, so the first half-set can match
    // it.
    r.f.query(QStringLiteral("update namering set localserialnumber='310001' where kod=?"), {kod});
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("310001"));
    // A half-set joins the work list as soon as it is named, without DeviceRefreshMonitoring.
    QCOMPARE(ids(), QList<int>{a});
    const int b = r.addHalfSet(w, QStringLiteral("Б"), QStringLiteral("310002"), 220);
    QCOMPARE(ids(), (QList<int>{a, b}));

    // A half-set drawn and then cancelled never enters the list.
    QVERIFY(w->insertHalfSetAt(QPointF(400, 80)) != 0);
    // The row created by the drawing is removed again by the cancel, so it never reaches the list.
    r.newDevice()->reject();
    QCOMPARE(ids(), (QList<int>{a, b}));

    w->scene()->clearSelection();
    w->block(b)->setSelected(true);
    onNextModal<rc::shell::TfmDeleteInformation>([](rc::shell::TfmDeleteInformation* d) { d->accept(); });
    w->actDelete->trigger();
    // Deleting a half-set removes only that one from the list.
    QCOMPARE(ids(), QList<int>{a});

    auto* list = r.ctx().windows->get<rc::shell::TfmOpen>();
    list->refresh();
    list->selectRing(kod);
    r.f.messages.answers = {Answer::Yes};
    // Deleting the ring removes its remaining half-set, leaving the list empty.
    list->deleteCurrent();
    QCOMPARE(ids(), QList<int>{});
}

void TestRingWindow::ringListDelete()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Удаляемое"));
    const int kept = r.createRing(QStringLiteral("Остаётся"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("110001"));
    // One bridge belongs to the ring to be deleted and one to the kept ring, so the deletion can
    // be shown to touch only its own.
    r.f.query(QStringLiteral("insert into briges (devicefrom,deviceto,kodnamering) values (?,?,?)"),
              {a, a, kod});
    r.f.query(QStringLiteral("insert into briges (devicefrom,deviceto,kodnamering) values (?,?,?)"),
              {0, 0, kept});
    auto* list = r.ctx().windows->get<rc::shell::TfmOpen>();
    list->refresh();
    list->selectRing(kod);
    // Answering No leaves the ring visible; the question's text and caption are checked.
    r.f.messages.answers = {Answer::No};
    list->deleteCurrent();
    QCOMPARE(r.count(QStringLiteral("select visible from namering where kod=?"), {kod}), 1);
    QCOMPARE(r.f.messages.shown.last().text, QStringLiteral("Удалить оптическое кольцо?"));
    QCOMPARE(r.f.messages.shown.last().caption, QStringLiteral("Удаление"));

    r.f.messages.answers = {Answer::Yes};
    list->deleteCurrent();
    // Yes hides the ring and its half-sets and removes its bridges, while the kept ring's bridge
    // stays.
    QCOMPARE(r.count(QStringLiteral("select visible from namering where kod=?"), {kod}), 0);
    QCOMPARE(r.count(QStringLiteral("select visible from devices where id=?"), {a}), 0);
    QCOMPARE(r.count(QStringLiteral("select count(*) from briges where kodnamering=?"), {kod}), 0);
    QCOMPARE(r.count(QStringLiteral("select count(*) from briges where kodnamering=?"), {kept}), 1);
    // Its open window closes after the deletion, hence the wait.
    QTRY_VERIFY(!r.rings->LoopForm(kod));
    QCOMPARE(r.scalar(QStringLiteral("select kodloop from statistics where event=?"),
                      {QStringLiteral("Удаление оптического кольца")})
                 .toInt(),
             kod);
    // The list is reloaded: one row left, and the current row moves to the kept ring.
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->currentRing(), kept);
    // A deleted ring no longer opens.
    QVERIFY(!r.rings->openRing(kod));
    // Rename and delete with an empty list do nothing.
    r.f.query(QStringLiteral("update namering set visible=false"));
    list->refresh();
    QCOMPARE(list->rowCount(), 0);
    const qsizetype shown = r.f.messages.shown.size();
    list->deleteCurrent();
    list->renameCurrent();
    // With no current ring, delete and rename show no message at all.
    QCOMPARE(r.f.messages.shown.size(), shown);
}

void TestRingWindow::ringListDeleteRefusedByOpenWindow()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    // A port matrix window of the ring keeps the ring window from closing.
    auto* matrix = new QWidget;
    matrix->setObjectName(QStringLiteral("fmBriges"));
    r.frame()->addChildWindow(matrix, ChildKind::Briges, kod, kod);
    auto* list = r.ctx().windows->get<rc::shell::TfmOpen>();
    list->refresh();
    list->selectRing(kod);
    r.f.messages.answers = {Answer::Yes};
    // Though Yes was answered, the ring stays visible and its window open.
    list->deleteCurrent();
    QCOMPARE(r.count(QStringLiteral("select visible from namering where kod=?"), {kod}), 1);
    QVERIFY(r.rings->LoopForm(kod));
    // The matrix window was asked to close; now the deletion goes ahead.
    QTRY_VERIFY(!r.ctx().children->MatrixForm(kod));
    r.f.messages.answers = {Answer::Yes};
    list->deleteCurrent();
    QCOMPARE(r.count(QStringLiteral("select visible from namering where kod=?"), {kod}), 0);
}

void TestRingWindow::openRingTwiceBringsItForward()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Раз"));
    const int other = r.createRing(QStringLiteral("Два"));
    QWidget* first = r.rings->LoopForm(kod);
    // The window of the ring created last is the active sub-window.
    QCOMPARE(r.frame()->mdiArea()->activeSubWindow()->widget(), r.rings->LoopForm(other));
    onNextModal<rc::shell::TfmOpen>([kod](rc::shell::TfmOpen* dialog) {
        dialog->selectRing(kod);
        dialog->accept();
    });
    // Opening an open ring returns its kod and reuses its window, so no third window appears.
    QCOMPARE(rc::shell::RingCommands(r.ctx()).openRing(), kod);
    QCOMPARE(r.rings->LoopForm(kod), first);
    QCOMPARE(r.rings->windows().size(), 2);
    // The reused window becomes the active sub-window.
    QCOMPARE(r.frame()->mdiArea()->activeSubWindow()->widget(), first);
}

void TestRingWindow::popupRightsAndMissingWindows()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("120001"));
    w->setHoverBlock(a);
    // The popup's items are recomputed for the hovered block; true stands for the mouse being over
    // a block.
    w->updatePopupItems(true);
    // Windows of later parts are not there: their items stay present and disabled.
    int items = 0;
    for (QAction* action : w->popupMenu()->actions()) {
        if (action->isSeparator())
            continue;
        ++items;
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    }
    // Nine items besides separators; without a handler for a command its item stays disabled, and
    // the failing item's text is reported.
    QCOMPARE(items, 9);
    QVERIFY(!w->actParameters->isEnabled());
    // With no handler, running the command does nothing and returns false.
    QVERIFY(!w->runCommand(RingCommand::CurrentStates));

    QList<HalfSetRef> ran;
    r.rings->setHandler(RingCommand::CurrentStates, [&ran](TfmLoops&, const HalfSetRef& h) { ran << h; });
    r.rings->setHandler(RingCommand::SncpState, [&ran](TfmLoops&, const HalfSetRef& h) { ran << h; });
    // Handlers for two commands, then the items are recomputed: both become enabled.
    w->updatePopupItems(true);
    QVERIFY(w->popupAction(RingCommand::CurrentStates)->isEnabled());
    QVERIFY(w->popupAction(RingCommand::SncpState)->isEnabled());
    // While the engine writes settings the editing commands are off; the current state stays on.
    r.rings->setEngineStatus({4, false, {}});
    QVERIFY(w->popupAction(RingCommand::CurrentStates)->isEnabled());
    QVERIFY(!w->popupAction(RingCommand::SncpState)->isEnabled());
    r.rings->setEngineStatus({});
    // With false, as when the mouse left the block, every item is disabled again, even those with
    // a handler.
    w->updatePopupItems(false); // the mouse left the block
    QVERIFY(!w->popupAction(RingCommand::CurrentStates)->isEnabled());

    // A user with the right to see the frame but not to edit the scheme.
    r.ctx().users->insert(QStringLiteral("Оператор"), QStringLiteral("пароль"),
                          rc::shell::UserStore::rightsText({2, 4}));
    r.ctx().rights->setNobody();
    r.f.prompt.passwords = {QStringLiteral("пароль")};
    QVERIFY(w->runCommand(RingCommand::CurrentStates)); // right 4
    QCOMPARE(ran.size(), 1);
    // The handler receives the hovered half-set's id, serial number and ring name.
    QCOMPARE(ran.first().id, a);
    QCOMPARE(ran.first().serial, QStringLiteral("120001"));
    QCOMPARE(ran.first().ringName, QStringLiteral("Кольцо"));
    // The SNCP window needs right 3, which this user lacks: a message is shown and the handler
    // never runs.
    QVERIFY(!w->runCommand(RingCommand::SncpState)); // right 3 refused
    QCOMPARE(r.f.messages.lastText(), QStringLiteral("У Вас нет доступа к этому ресурсу!"));
    QCOMPARE(ran.size(), 1);

    // Everyone again; an open port matrix refuses the SNCP window.
    r.ctx().rights->setEveryone();
    auto* matrix = new QWidget;
    // With rights no longer in the way, an open port matrix of this ring refuses the SNCP window
    // with its advice message.
    r.frame()->addChildWindow(matrix, ChildKind::Briges, kod, kod);
    QVERIFY(!w->runCommand(RingCommand::SncpState));
    QCOMPARE(r.f.messages.lastText(), QStringLiteral("Закройте пожалуйста матрицу!"));
    QCOMPARE(r.f.messages.shown.last().caption, QStringLiteral("Совет"));
}

void TestRingWindow::editingLock()
{
    RingFixture r;
    const int kod = r.createRing(QStringLiteral("Кольцо"));
    TfmLoops* w = r.rings->LoopForm(kod);
    const int a = r.addHalfSet(w, QStringLiteral("А"), QStringLiteral("130001"));
    w->block(a)->setSelected(true);
    // The engine writes the ring's settings over its gateway: nothing may be deleted.
    r.rings->setEngineStatus({6, true, w->gatewayAddress()});
    QVERIFY(w->isEditingLocked());
    QVERIFY(!w->actDelete->isEnabled());
    w->deleteSelected();
    QVERIFY(w->block(a));
    // Polling, idle, reconnecting, or another ring's gateway: free.
    for (const EngineStatus& status :
         {EngineStatus{1, true, w->gatewayAddress()}, EngineStatus{12, true, w->gatewayAddress()},
          EngineStatus{6, true, QStringLiteral("10.0.0.1")}, EngineStatus{6, false, {}}}) {
        r.rings->setEngineStatus(status);
        QVERIFY(!w->isEditingLocked());
        QVERIFY(w->actDelete->isEnabled());
    }
}

void TestRingWindow::smallDialogs()
{
    RingFixture r;
    auto* serial = r.ctx().windows->get<rc::shell::TfmSerNum>();
    QVERIFY(serial);
    QCOMPARE(serial->windowTitle(), QStringLiteral("Внимание"));
    onNextModal<rc::shell::TfmSerNum>([](rc::shell::TfmSerNum* d) {
        // With a maximum length of 6 the field takes digits only, so typing "ab12" leaves "12".
        QTest::keyClicks(d->valueEdit(), QStringLiteral("ab12"));
        d->accept();
    });
    QCOMPARE(serial->ask(QString(), 6).value(), QStringLiteral("12"));
    // An empty text argument leaves the window's default label.
    QCOMPARE(serial->label()->text(), rc::shell::TfmSerNum::defaultText());
    // With another maximum length letters are taken.
    onNextModal<rc::shell::TfmSerNum>([](rc::shell::TfmSerNum* d) {
        QTest::keyClicks(d->valueEdit(), QStringLiteral("ab12"));
        d->accept();
    });
    // With a maximum of 100 letters are accepted, and the given text becomes the label.
    QCOMPARE(serial->ask(QString(), 100, QStringLiteral("Имя")).value(), QStringLiteral("ab12"));
    QCOMPARE(serial->label()->text(), QStringLiteral("Имя"));
    onNextModal<rc::shell::TfmSerNum>([](rc::shell::TfmSerNum* d) { QTest::keyClick(d, Qt::Key_Escape); });
    // Escape cancels, and ask returns an empty optional.
    QVERIFY(!serial->ask(QStringLiteral("1"), 6).has_value());

    auto* name = r.ctx().windows->get<rc::shell::TfmGetRingName>();
    QCOMPARE(name->windowTitle(), QStringLiteral("Название кольца"));
    onNextModal<rc::shell::TfmGetRingName>([](rc::shell::TfmGetRingName* d) { d->accept(); });
    // The name window opens with the given default, and accepting it unchanged returns that name.
    QCOMPARE(name->askName(QStringLiteral("Кольцо (2)")).value(), QStringLiteral("Кольцо (2)"));

    // The panel stays centred and the window cannot be made smaller than the panel.
    auto* question = r.ctx().windows->get<rc::shell::TfmDeleteInformation>();
    QCOMPARE(question->windowTitle(), QStringLiteral("Удалить пункт связи"));
    question->label()->setText(QStringLiteral("Удалить пункт связи А?"));
    question->show();
    // At 600 pixels wide the panel's centre stays within one pixel of 300.
    question->resize(600, 400);
    QVERIFY(qAbs(question->panel()->geometry().center().x() - 300) <= 1);
    // The minimum width keeps at least 20 pixels besides the panel.
    QVERIFY(question->minimumWidth() >= question->panel()->width() + 20);
    question->hide();
}

void TestRingWindow::keptDialogsOpenWithTheirDefault()
{
    RingFixture r;
    const int gone = r.createRing(QStringLiteral("Удаляемое"));
    const int kept = r.createRing(QStringLiteral("Остаётся"));
    // Both windows are closed first, so openRing starts from no open ring windows.
    QVERIFY(r.rings->closeRing(gone) && r.rings->closeRing(kept));
    QTRY_VERIFY(r.rings->windows().isEmpty());

    // A ring deleted with the mouse and "Да", then the list left with "Отмена".
    r.f.messages.answers = {Answer::Yes};
    onNextModal<rc::shell::TfmOpen>([gone](rc::shell::TfmOpen* d) {
        QVERIFY(waitForFocusIn(d));
        d->selectRing(gone);
        // The delete button asks, the prepared Yes answers, and Cancel then leaves the list, so
        // openRing returns 0 while the deletion stands.
        QTest::mouseClick(d->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(buttonNamed(d, QStringLiteral("Отмена")), Qt::LeftButton);
    });
    QCOMPARE(rc::shell::RingCommands(r.ctx()).openRing(), 0);
    QCOMPARE(r.count(QStringLiteral("select visible from namering where kod=?"), {gone}), 0);

    // Opened again, Enter opens the current ring and asks nothing.
    const qsizetype asked = r.f.messages.shown.size();
    onNextModal<rc::shell::TfmOpen>([](rc::shell::TfmOpen* d) {
        // Enter in the reopened list opens the current ring, the only one left, without any
        // question.
        QVERIFY(pressInWindow(d, Qt::Key_Return));
        QTimer::singleShot(1000, d, [d] { d->reject(); }); // should Enter have done something else
    });
    QCOMPARE(rc::shell::RingCommands(r.ctx()).openRing(), kept);
    // No new message was shown, so Enter did not trigger the delete button pressed earlier.
    QCOMPARE(r.f.messages.shown.size(), asked);

    // The small dialogs likewise start with their accept button and field, whatever was pressed before.
    auto* name = r.ctx().windows->get<rc::shell::TfmNew>();
    onNextModal<rc::shell::TfmNew>([](rc::shell::TfmNew* d) {
        QVERIFY(waitForFocusIn(d));
        // Cancelled with the mouse, the name window returns an empty optional.
        QTest::mouseClick(buttonNamed(d, QStringLiteral("Отмена")), Qt::LeftButton);
    });
    QVERIFY(!name->askName());
    onNextModal<rc::shell::TfmNew>([](rc::shell::TfmNew* d) {
        d->nameEdit()->insert(QStringLiteral("Третье"));
        // Enter after typing accepts, so the accept button is the default again after the earlier
        // Cancel.
        QVERIFY(pressInWindow(d, Qt::Key_Return));
    });
    QCOMPARE(name->askName().value_or(QString()), QStringLiteral("Третье"));
}

void TestRingWindow::newHalfSetWindowOpensWithAddAsDefault()
{
    RingFixture r;
    // workWithRings shows the frame with its rings; the second ring created is then the active
    // sub-window.
    QVERIFY(r.frame()->workWithRings());
    const int first = r.createRing(QStringLiteral("Первое"));
    const int second = r.createRing(QStringLiteral("Второе"));
    TfmLoops* w = r.rings->LoopForm(second);
    QCOMPARE(r.frame()->mdiArea()->activeSubWindow()->widget(), w);
    // The operator works in the diagram of the second ring.
    r.frame()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), r.frame());
    w->view()->setFocus();
    QCOMPARE(QApplication::focusWidget(), w->view());
    rc::shell::TfmNewDevice* dialog = r.newDevice();

    // Drawn and cancelled with the mouse.
    const int dropped = w->insertHalfSetAt(QPointF(40, 80));
    QVERIFY(dropped && dialog->isVisible());
    QVERIFY(waitForFocusIn(dialog));
    // Cancelled with the mouse: the window hides and the drawn block goes.
    QTest::mouseClick(buttonNamed(dialog, QStringLiteral("Отмена")), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!w->block(dropped));
    r.frame()->activateWindow(); // as a window manager does once the small window has gone
    QTRY_COMPARE(QApplication::activeWindow(), r.frame());
    // The active sub-window is still the second ring's window after the small window has gone.
    QCOMPARE(r.frame()->mdiArea()->activeSubWindow()->widget(), w);

    // The next one is typed in and confirmed with Enter: the serial number field has the focus and
    // "Добавить" is the default again.
    const int id = w->insertHalfSetAt(QPointF(40, 80));
    // The new half-set window opens with the focus in the serial number field.
    QTRY_COMPARE(QApplication::focusWidget(), dialog->serialEdit());
    QTest::keyClicks(dialog->serialEdit(), QStringLiteral("210001"));
    dialog->nameEdit()->insert(QStringLiteral("Узел"));
    // Enter accepts through the Add button: the window closes and the typed serial number is
    // stored.
    QVERIFY(pressInWindow(dialog, Qt::Key_Return));
    QTRY_VERIFY(!dialog->isVisible());
    QVERIFY(w->block(id));
    QCOMPARE(r.scalar(QStringLiteral("select serialnumber from devices where id=?"), {id}).toString(),
             QStringLiteral("210001"));
    // The ring window that asked keeps the front.
    r.frame()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), r.frame());
    QCOMPARE(r.frame()->mdiArea()->activeSubWindow()->widget(), w);
    // The first ring's window is still open behind the second.
    QVERIFY(r.rings->LoopForm(first));
}

// QTEST_MAIN creates the application and runs the slots in order; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRingWindow)
#include "tst_ring_window.moc"
