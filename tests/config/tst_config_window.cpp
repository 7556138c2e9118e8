// The device properties window "Настройки" on a started control centre (offscreen, real database, the demo
// ring): opening from the ring window, saving with its journal and refusals, the plate pages with their
// pickers, the close protocol, and the read and write requests on the request board.
#include "RingCentreFixture.h"
#include "config/DevicePropertiesWindows.h"
#include "config/PlatePage.h"
#include "config/PortDialogs.h"
#include "config/TfmAdjust.h"
#include "config/TransitProblems.h"
#include "config/model/LoopBack.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/model/DemoRing.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/RightsService.h"
#include "shell/RingDialogs.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserJournal.h"
#include "shell/UserStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

using namespace rc::config;
using rc::ring::RingCommand;
using rc::ring::TfmLoops;
using rc::shell::Answer;
using rc::shell::ChildKind;

namespace {

// A started control centre with the demo ring open in its window and the properties windows installed.
struct PropertiesFixture : RingCentreFixture
{
    DevicePropertiesWindows* properties = installWindows<DevicePropertiesWindows>();

    PropertiesFixture()
    {
        seedDemoRing();
        openRing();
    }

    // "Настройки" on a half-set of the ring window's popup.
    TfmAdjust* open(int index)
    {
        ring->setHoverBlock(ids[index]);
        ring->updatePopupItems(true);
        if (!ring->popupAction(RingCommand::Settings)->isEnabled() ||
            !ring->runCommand(RingCommand::Settings))
            return nullptr;
        return properties->window(ids[index]);
    }
    void close(TfmAdjust* w) { closeSubWindow(w); }
    // Saves with the answer Yes.
    void save(TfmAdjust* w)
    {
        f.messages.answers = {Answer::Yes};
        w->saveButton()->click();
    }
    QString device(int index, const QString& field)
    {
        return f.scalar(QStringLiteral("select %1 from devices where id=?").arg(field), {ids[index]})
            .toString();
    }
    QString deviceRow(int index)
    {
        QSqlQuery q = f.query(QStringLiteral("select * from devices where id=?"), {ids[index]});
        q.next();
        QStringList out;
        for (int i = 0; i < 120; ++i)
            out << q.value(i).toString();
        return out.join(u'|');
    }
    int rows(const QString& where, const QVariantList& values = {})
    {
        return f
            .scalar(QStringLiteral("select count(*) from linksetup%1 where %2").arg(kod).arg(where), values)
            .toInt();
    }
    // Types the text over the field's contents as the operator would (Cyrillic included).
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }
};

} // namespace

class TestConfigWindow : public QObject
{
    Q_OBJECT

private slots:
    void openFromTheRingWindow();
    void renameIsJournalledAndShownAtOnce();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void closeProtocol();
    void deletingTheHalfSetTakesItsWindowUnsaved();
    void platesPortsMarkersAndSourcesSurviveReopening();
    void ethernetAndSerialPlates();
    void smallWindows();
    void equipmentRequestsOnTheBoard();
    void transitProblemsAreToldAndJournalled();
};

void TestConfigWindow::openFromTheRingWindow()
{
    PropertiesFixture p;
    QVERIFY(p.ring);
    TfmAdjust* w = p.open(1);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("[Демо-кольцо]-[Узел 2]-Настройки"));
    QCOMPARE(w->nameEdit()->text(), QStringLiteral("Узел 2"));
    QCOMPARE(w->serialEdit()->text(), QStringLiteral("100002"));
    QVERIFY(w->check(QStringLiteral("oerr_mon_w"))->isChecked());
    QVERIFY(!w->saveButton()->isEnabled());
    QCOMPARE(p.f.ctx().children->AdjustForm(p.ids[1]), w);
    QCOMPARE(p.f.ctx().children->AdjustFormKodloop(p.kod), w);
    // A second request brings the same window forward.
    QCOMPARE(p.open(1), w);
    QCOMPARE(p.f.ctx().children->windows(ChildKind::Adjust).size(), 1);
    // The ring window refuses to close while it is open, and closes it.
    // A user without the right to edit the scheme is refused.
    p.close(w);
    QTRY_VERIFY(!p.properties->window(p.ids[1]));
    p.f.ctx().users->insert(QStringLiteral("Оператор"), QStringLiteral("пароль"),
                            rc::shell::UserStore::rightsText({2, 4}));
    p.f.ctx().rights->setNobody();
    p.f.prompt.passwords = {QStringLiteral("пароль")};
    QVERIFY(!p.open(0));
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("У Вас нет доступа к этому ресурсу!"));
}

void TestConfigWindow::renameIsJournalledAndShownAtOnce()
{
    PropertiesFixture p;
    TfmAdjust* w = p.open(0);
    QVERIFY(w);
    const int journalBefore = static_cast<int>(p.f.journal().size());
    p.type(w->nameEdit(), QStringLiteral("Станция 'Север'"));
    QVERIFY(w->saveButton()->isEnabled());
    p.save(w);
    QVERIFY(!w->saveButton()->isEnabled());
    QCOMPARE(p.f.messages.shown.last().text, QStringLiteral("Сохранить изменение настроек?"));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Сохранение"));
    QCOMPARE(p.device(0, "name"), QStringLiteral("Станция 'Север'"));
    const QStringList journal = p.f.journal().mid(journalBefore);
    QCOMPARE(journal.size(), 2);
    QVERIFY2(
        journal[0].startsWith(QStringLiteral("71:Изменение имя устройства c Узел 1 на Станция 'Север':")),
        qPrintable(journal[0]));
    QVERIFY(journal[1].startsWith(QStringLiteral("75:Сохранение в базу данных:")));
    QCOMPARE(p.f.scalar("select kodloop from statistics order by kod desc limit 1").toInt(), p.kod);
    QCOMPARE(p.f.scalar("select koddevice from statistics order by kod desc limit 1").toInt(), p.ids[0]);
    // The diagram and the caption show the new name at once.
    QCOMPARE(p.ring->block(p.ids[0])->name(), QStringLiteral("Станция 'Север'"));
    QCOMPARE(w->windowTitle(), QStringLiteral("[Демо-кольцо]-[Станция 'Север']-Настройки"));

    // An empty subnet field stores 0.
    w->subnetEdit()->clear();
    QTest::keyClicks(w->subnetEdit(), QStringLiteral("7"));
    p.save(w);
    QCOMPARE(p.device(0, "nsubnet"), QStringLiteral("7"));
    QTest::keyClick(w->subnetEdit(), Qt::Key_Backspace);
    QVERIFY(w->saveButton()->isEnabled());
    p.save(w);
    QCOMPARE(p.device(0, "nsubnet"), QStringLiteral("0"));
    QCOMPARE(w->subnetEdit()->text(), QStringLiteral("0"));
}

void TestConfigWindow::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("subnet 256") << "NSubNet"
                                << "256"
                                << "Введите номер подсети от 0 до 255";
    QTest::newRow("name of another half-set") << "NameText"
                                              << "Узел 3"
                                              << "Название устройства существует!";
    QTest::newRow("serial of another half-set") << "SerialNumberText"
                                                << "100004"
                                                << "Серийный номер существует!";
    QTest::newRow("port matrix open") << "matrix"
                                      << ""
                                      << "Закройте пожалуйста матрицу!";
}

void TestConfigWindow::refusalsChangeNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PropertiesFixture p;
    TfmAdjust* w = p.open(0);
    QVERIFY(w);
    const QString before = p.deviceRow(0);
    const int journalBefore = static_cast<int>(p.f.journal().size());
    // Another change that would be saved with it.
    w->check(QStringLiteral("ledE"))->click();
    w->platePage(2)->selectKind(plate::E1);
    if (field == QLatin1String("matrix"))
        p.f.shell->frame()->addChildWindow(new QWidget, ChildKind::Briges, p.kod, p.kod);
    else
        p.type(w->findChild<QLineEdit*>(field), value);
    p.save(w);
    QCOMPARE(p.f.messages.lastText(), message);
    QCOMPARE(p.deviceRow(0), before);
    QCOMPARE(p.rows(QStringLiteral("1=1")), 0);
    QCOMPARE(p.f.journal().size(), journalBefore);
    QVERIFY(w->saveButton()->isEnabled()); // the changes are still there to correct
    QCOMPARE(p.ring->block(p.ids[0])->name(), QStringLiteral("Узел 1"));
}

void TestConfigWindow::closeProtocol()
{
    PropertiesFixture p;
    TfmAdjust* w = p.open(2);
    QVERIFY(w);
    // Without changes the window closes at once, without a question.
    p.f.messages.clear();
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY(!p.properties->window(p.ids[2]));
    QVERIFY(p.f.messages.shown.isEmpty());

    w = p.open(2);
    w->check(QStringLiteral("ledWChecked"))->click();
    // Escape asks; Cancel keeps the window open with its changes.
    p.f.messages.answers = {Answer::Cancel};
    QTest::keyClick(w->nameEdit(), Qt::Key_Escape);
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Сохранить изменение настроек?"));
    QCOMPARE(p.f.messages.shown.last().buttons, rc::shell::Buttons::YesNoCancel);
    QApplication::processEvents();
    QCOMPARE(p.properties->window(p.ids[2]), w);
    QVERIFY(w->hasChanges());
    // No closes without saving.
    p.f.messages.answers = {Answer::No};
    w->closeButton()->click();
    QTRY_VERIFY(!p.properties->window(p.ids[2]));
    QCOMPARE(p.device(2, "ledw"), QStringLiteral("0"));
    // Yes saves and closes.
    w = p.open(2);
    w->check(QStringLiteral("ledWChecked"))->click();
    p.f.messages.answers = {Answer::Yes};
    w->closeButton()->click();
    QTRY_VERIFY(!p.properties->window(p.ids[2]));
    QCOMPARE(p.device(2, "ledw"), QStringLiteral("1"));
    // Closing the ring window closes its properties windows first.
    w = p.open(3);
    QVERIFY(w);
    QVERIFY(!p.rings->closeRing(p.kod));
    QTRY_VERIFY(!p.properties->window(p.ids[3]));
}

// "Удалить обьект" on a half-set whose window has unsaved changes (a Cancel to a save question would keep it
// open), or a read running (a close would only ask to stop it): the window goes without a question, leaves
// the board, and nothing of the deleted half-set is written back.
void TestConfigWindow::deletingTheHalfSetTakesItsWindowUnsaved()
{
    rc::link::RequestBoard board;
    PropertiesFixture p;
    p.f.ctx().board = &board;
    p.properties->setExchangeAvailable(true);
    for (int index : {1, 2}) {
        QPointer<TfmAdjust> w = p.open(index);
        QVERIFY(w);
        if (index == 1) {
            // A plate chosen: a save would insert its rows.
            w->platePage(1)->selectKind(plate::E1);
            QVERIFY(w->hasChanges());
        } else {
            p.f.messages.answers = {Answer::Yes};
            w->readButton()->click();
            QCOMPARE(board.find<rc::link::DevicePropertiesState>(p.ids[index])->readTag, 1);
        }
        p.f.messages.clear();
        p.f.messages.answers = {Answer::Cancel, Answer::Cancel};
        p.ring->scene()->clearSelection();
        p.ring->block(p.ids[index])->setSelected(true);
        onNextModal<rc::shell::TfmDeleteInformation>([](rc::shell::TfmDeleteInformation* d) { d->accept(); });
        p.ring->deleteSelected();
        QTRY_VERIFY(!w);
        QVERIFY2(p.f.messages.shown.isEmpty(), qPrintable(p.f.messages.texts().join(u'|')));
        QVERIFY(!p.f.ctx().children->AdjustForm(p.ids[index]));
        QVERIFY(!board.find<rc::link::DevicePropertiesState>(p.ids[index]));
        QCOMPARE(p.device(index, "visible"), QStringLiteral("0"));
        QCOMPARE(p.rows(QStringLiteral("koddevice=?"), {p.ids[index]}), 0);
    }
    p.f.ctx().board = nullptr;
}

void TestConfigWindow::platesPortsMarkersAndSourcesSurviveReopening()
{
    PropertiesFixture p;
    TfmAdjust* w = p.open(1);
    QVERIFY(w);
    // Markers: J0 west sent as a text, J1 east expected as a number.
    MarkerEdit* j0 = w->marker(QStringLiteral("MarkerJ0IDW"));
    j0->form()->setCurrentIndex(0);
    PropertiesFixture::type(j0->textEdit(), QStringLiteral("N4 WEST"));
    MarkerEdit* j1 = w->marker(QStringLiteral("MarkerJ1STE"));
    j1->form()->setCurrentIndex(1);
    j1->numberEdit()->setValue(200);
    w->check(QStringLiteral("V3B8_MON_E"))->click();
    w->combo(QStringLiteral("cbDCCRW"))->setCurrentIndex(3);
    // Sources: the list of the demo half-set is empty; add "по приему с востока", then "C1.1".
    QCOMPARE(w->sourceGrid()->rowCount(), 0);
    for (const QString& source : {QStringLiteral("по приему с востока"), QStringLiteral("C1.1")}) {
        w->addSource();
        auto* combo =
            qobject_cast<QComboBox*>(w->sourceGrid()->cellWidget(w->sourceGrid()->rowCount() - 1, 0));
        QVERIFY(combo);
        combo->setCurrentIndex(combo->findText(source));
        emit combo->activated(combo->currentIndex());
        QApplication::processEvents();
    }
    QCOMPARE(w->sourceGrid()->rowCount(), 2);
    // The second entry offers every source but the first one's.
    auto* second = qobject_cast<QComboBox*>(w->sourceGrid()->cellWidget(1, 0));
    QCOMPARE(second->findText(QStringLiteral("по приему с востока")), -1);
    w->sourceGrid()->setCurrentCell(1, 0);
    w->moveSourceUp();
    // Plate 1: E1 with a J2 marker typed through the identifier window and a loop-back.
    PlatePage* plate = w->platePage(1);
    plate->selectKind(plate::E1);
    QCOMPARE(plate->e1Grid()->rowCount(), 21);
    QCOMPARE(plate->e1Grid()->item(4, PlatePage::E1Port)->text(), QStringLiteral("C1.5"));
    onNextModal<TfmMarker>([](TfmMarker* m) {
        QCOMPARE(m->windowTitle(), QStringLiteral("Маркер J2 C1.5"));
        m->textChoice()->click();
        m->textEdit()->setText(QStringLiteral("TRACT5"));
        m->accept();
    });
    emit plate->e1Grid()->cellActivated(4, PlatePage::E1J2Id);
    QCOMPARE(plate->e1Grid()->item(4, PlatePage::E1J2Id)->text(), QStringLiteral("\"TRACT5\""));
    plate->e1Grid()->item(6, PlatePage::E1Zavorot)->setCheckState(Qt::Checked);
    plate->e1Grid()->item(6, PlatePage::E1Erld + 1)->setCheckState(Qt::Checked);
    p.save(w);
    QVERIFY(!w->saveButton()->isEnabled());
    p.close(w);
    QTRY_VERIFY(!p.properties->window(p.ids[1]));

    QCOMPARE(p.device(1, "s1") + "," + p.device(1, "s2") + "," + p.device(1, "s3"), QStringLiteral("6,3,0"));
    QCOMPARE(p.device(1, "plate1"), QStringLiteral("1"));
    QCOMPARE(p.rows("koddevice=? and plate=1 and nport=5 and j2id='TRACT5' and typej2id=true", {p.ids[1]}),
             1);
    QCOMPARE(
        p.rows("koddevice=? and plate=1 and zavorottracts=true and nport=7 and erld_los=true", {p.ids[1]}),
        1);

    w = p.open(1);
    QVERIFY(w);
    QCOMPARE(w->marker(QStringLiteral("MarkerJ0IDW"))->marker(), (Marker{QStringLiteral("N4 WEST"), true}));
    QCOMPARE(w->marker(QStringLiteral("MarkerJ1STE"))->marker(), (Marker{QStringLiteral("200"), false}));
    QVERIFY(w->check(QStringLiteral("V3B8_MON_E"))->isChecked());
    QCOMPARE(w->combo(QStringLiteral("cbDCCRW"))->currentIndex(), 3);
    QCOMPARE(qobject_cast<QComboBox*>(w->sourceGrid()->cellWidget(0, 0))->currentText(),
             QStringLiteral("C1.1"));
    plate = w->platePage(1);
    QCOMPARE(plate->selectedKind(), plate::E1);
    QCOMPARE(plate->e1Grid()->item(4, PlatePage::E1J2Id)->text(), QStringLiteral("\"TRACT5\""));
    QCOMPARE(plate->e1Grid()->item(6, PlatePage::E1Zavorot)->checkState(), Qt::Checked);
    QVERIFY(!w->saveButton()->isEnabled());
}

void TestConfigWindow::ethernetAndSerialPlates()
{
    PropertiesFixture p;
    TfmAdjust* w = p.open(0);
    QVERIFY(w);
    PlatePage* eth = w->platePage(2);
    eth->selectKind(plate::Ethernet6);
    QCOMPARE(eth->ethernetPorts()->rowCount(), 6);
    QCOMPARE(eth->ethernetPorts()->item(2, PlatePage::EthPort)->text(), QStringLiteral("ETH2.3"));
    // Port ETH2.3 takes streams 4 and 2 through its picker.
    onNextModal<TfmEthernet>([](TfmEthernet* picker) {
        QCOMPARE(picker->windowTitle(), QStringLiteral("ETH2.3 Число потоков: 0"));
        QCOMPARE(picker->freeList()->topLevelItemCount(), 21);
        picker->freeList()->setCurrentItem(picker->freeList()->topLevelItem(3));
        picker->moveRight();
        picker->freeList()->setCurrentItem(picker->freeList()->topLevelItem(1));
        emit picker->freeList()->itemDoubleClicked(picker->freeList()->topLevelItem(1), 0);
        QCOMPARE(picker->windowTitle(), QStringLiteral("ETH2.3 Число потоков: 2"));
        QCOMPARE(picker->chosenList()->topLevelItem(0)->text(1), QStringLiteral("C2.2"));
        picker->accept();
    });
    emit eth->ethernetPorts()->cellActivated(2, PlatePage::EthThreads);
    QCOMPARE(eth->ethernetPorts()->item(2, PlatePage::EthThreads)->text(), QStringLiteral("2"));
    // The extended settings show the streams, the assigned ones first.
    eth->extendedSettings()->click();
    QCOMPARE(eth->streamGrid()->item(0, PlatePage::StStream)->text(), QStringLiteral("C2.2"));
    QCOMPARE(eth->streamGrid()->item(0, PlatePage::StPort)->text(), QStringLiteral("ETH2.3"));
    QCOMPARE(eth->streamGrid()->item(2, PlatePage::StPort)->text(), QString());

    // A two-port serial plate in slot 3: port D3.1 synchronous at 4096 kbit/s (three streams).
    PlatePage* serial = w->platePage(3);
    serial->selectKind(plate::Serial2);
    QCOMPARE(serial->serialTabs()->count(), 2);
    QCOMPARE(serial->serialTabs()->tabText(1), QStringLiteral("D3.2"));
    QWidget* port1 = serial->serialTabs()->widget(0);
    auto* sync = port1->findChild<QComboBox*>(QStringLiteral("cbSync"));
    sync->setCurrentIndex(sync->findData(QStringLiteral("S")));
    emit sync->activated(sync->currentIndex());
    auto* speed = port1->findChild<QComboBox*>(QStringLiteral("cbBrSync"));
    speed->setCurrentIndex(speed->findData(QStringLiteral("33")));
    emit speed->activated(speed->currentIndex());
    auto* threads = port1->findChild<QPushButton*>(QStringLiteral("BtThreadsSync"));
    QCOMPARE(threads->text(), QStringLiteral("3"));
    onNextModal<TfmV35>([](TfmV35* picker) {
        // The plate's streams were distributed before the picker opened: the port holds its three.
        QCOMPARE(picker->chosenList()->topLevelItemCount(), 3);
        QVERIFY(picker->okButton()->isEnabled());
        picker->moveLeft();
        QVERIFY(!picker->okButton()->isEnabled()); // exactly three
        picker->moveRight();
        QVERIFY(picker->okButton()->isEnabled());
        picker->accept();
    });
    threads->click();
    // Asynchronous with a speed code above 17: the code goes down to 17.
    sync->setCurrentIndex(sync->findData(QStringLiteral("A")));
    emit sync->activated(sync->currentIndex());
    QCOMPARE(port1->findChild<QComboBox*>(QStringLiteral("cbBrAsync"))->currentData().toString(),
             QStringLiteral("17"));
    QCOMPARE(port1->findChild<QComboBox*>(QStringLiteral("cbStopBits"))->count(), 3);
    p.save(w);
    QVERIFY(!w->saveButton()->isEnabled());
    QCOMPARE(p.rows("koddevice=? and plate=2 and adjust=false and nport=3", {p.ids[0]}), 2);
    QCOMPARE(p.rows("koddevice=? and plate=2 and adjust=true and nport=3 and nthread=2", {p.ids[0]}), 1);
    QCOMPARE(p.rows("koddevice=? and plate=3 and adjust=true and linksetup=false and plateto=8", {p.ids[0]}),
             2);
    QCOMPARE(p.rows("koddevice=? and plate=3 and adjust=true and nport=1 and br='17' and sync='A' and "
                    "brmatrix='A_8' and sc='1'",
                    {p.ids[0]}),
             1);
    QCOMPARE(p.rows("koddevice=? and plate=3 and adjust=false and nport=1", {p.ids[0]}), 1);
}

void TestConfigWindow::smallWindows()
{
    // The identifier window refuses a fourth digit and starts with "Строка".
    TfmMarker marker;
    QVERIFY(marker.textChoice()->isChecked());
    QVERIFY(!marker.numberEdit()->isEnabled());
    marker.numberChoice()->click();
    QVERIFY(marker.numberEdit()->isEnabled() && !marker.textEdit()->isEnabled());
    marker.numberEdit()->clear();
    QTest::keyClicks(marker.numberEdit(), QStringLiteral("1234"));
    QCOMPARE(marker.marker(), (Marker{QStringLiteral("123"), false}));
    marker.textChoice()->click();
    QTest::keyClicks(marker.textEdit(), QStringLiteral("ABCDEFGHIJKLMNOPQ"));
    QCOMPARE(marker.marker().value.size(), 15);

    // The write question: "ОК" only while something is ticked.
    TfmInformationNastr question;
    QVERIFY(question.settingsBox()->isChecked() && !question.switchingBox()->isChecked());
    question.settingsBox()->click();
    QVERIFY(!question.okButton()->isEnabled());
    question.switchingBox()->click();
    QVERIFY(question.okButton()->isEnabled());
    QCOMPARE(question.windowTitle(), QStringLiteral("Внимание"));

    // The serial picker moves only what there is.
    TfmV35 picker;
    picker.setup(QStringLiteral("D1.1"), 1, {}, {1, 2}, 2);
    QVERIFY(!picker.rightButton()->isEnabled());
    QVERIFY(picker.leftButton()->isEnabled());
    QVERIFY(picker.okButton()->isEnabled());
    QCOMPARE(picker.windowTitle(), QStringLiteral("D1.1 Число потоков: 2"));
}

void TestConfigWindow::equipmentRequestsOnTheBoard()
{
    PropertiesFixture p;
    rc::link::RequestBoard board;
    p.f.ctx().board = &board;
    TfmAdjust* w = p.open(0);
    QVERIFY(w);
    // Until the engine can serve them, the read and write buttons stay off.
    QVERIFY(!w->readButton()->isEnabled());
    QVERIFY(!w->writeButton()->isEnabled());
    QVERIFY(!w->breakButton()->isEnabled());
    std::optional<rc::link::DevicePropertiesState> state =
        board.find<rc::link::DevicePropertiesState>(p.ids[0]);
    QVERIFY(state);
    QCOMPARE(state->device.serialnumber, QStringLiteral("100001"));
    QCOMPARE(state->device.IP, QStringLiteral("127.0.0.2"));
    QCOMPARE(state->writeTag, 0);

    p.properties->setExchangeAvailable(true);
    QVERIFY(w->writeButton()->isEnabled());
    w->check(QStringLiteral("ledE"))->click();
    onNextModal<TfmInformationNastr>([](TfmInformationNastr* q) {
        q->switchingBox()->click();
        q->accept();
    });
    w->writeButton()->click();
    state = board.find<rc::link::DevicePropertiesState>(p.ids[0]);
    QCOMPARE(state->writeTag, 1);
    QVERIFY(state->writeSettings && state->writeSwitching && state->unsavedChanges);
    QVERIFY(board.takeNewJob());
    QVERIFY(!w->writeButton()->isEnabled() && !w->readButton()->isEnabled());
    QVERIFY(w->breakButton()->isEnabled());
    // The engine reports the end of the job.
    rc::link::WindowRecord end;
    end.window = rc::link::WindowKind::DeviceProperties;
    end.device = p.ids[0];
    end.what = QStringLiteral("jobEnd");
    w->takeRecord(end);
    QVERIFY(w->readButton()->isEnabled());
    // Reading asks first.
    p.f.messages.answers = {Answer::Yes};
    w->readButton()->click();
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Прочитать настройки из оборудования?"));
    QCOMPARE(board.find<rc::link::DevicePropertiesState>(p.ids[0])->readTag, 1);
    // "Прервать" stops the read.
    p.f.messages.answers = {Answer::Yes};
    w->breakButton()->click();
    QCOMPARE(board.find<rc::link::DevicePropertiesState>(p.ids[0])->readTag, 0);
    QCOMPARE(w->statusLabel()->text(), QStringLiteral("Прервано"));
    // A request the engine breaks off (or refuses) gives the buttons back with its status.
    p.f.messages.answers = {Answer::Yes};
    w->readButton()->click();
    QVERIFY(!w->readButton()->isEnabled());
    end.what = QStringLiteral("break");
    end.values = {{QStringLiteral("status"), QStringLiteral("Разрыв соединения")}};
    w->takeRecord(end);
    QVERIFY(w->readButton()->isEnabled());
    QCOMPARE(w->statusLabel()->text(), QStringLiteral("Разрыв соединения"));
    // The window leaves the board when it closes.
    p.f.messages.answers = {Answer::No};
    p.close(w);
    QTRY_VERIFY(!board.find<rc::link::DevicePropertiesState>(p.ids[0]));
    p.f.ctx().board = nullptr;
}

void TestConfigWindow::transitProblemsAreToldAndJournalled()
{
    // A tract from Узел 4 to Узел 1 of the demo ring with every VC-3 switched: no channel for its hop.
    PropertiesFixture p;
    p.f.query(QStringLiteral("update namering set we100=true,we200=true,we300=true where kod=?"), {p.kod});
    const auto tract = [&](int index, int w, bool we) {
        QSqlQuery q =
            p.f.query(QStringLiteral("insert into linksetup%1 (koddevice,plateto,plate,nport,npotok,w,we) "
                                     "values (?,1,1,1,1,?,?)")
                          .arg(p.kod),
                      {p.ids[index], w, we});
        return q.lastInsertId().toInt();
    };
    const int east = tract(3, 4, true);
    const int west = tract(0, 9, false);
    p.f.query(QStringLiteral("update linksetup%1 set platefrom=? where kod=?").arg(p.kod), {west, east});
    p.f.query(QStringLiteral("update linksetup%1 set platefrom=? where kod=?").arg(p.kod), {east, west});
    const TransitReport report = LoopBack(p.f.ctx().db()).AutoZavorot(p.kod);
    QCOMPARE(report.problems.size(), 1);
    const int journalBefore = static_cast<int>(p.f.journal().size());
    reportTransitProblems(p.f.ctx(), p.kod, report,
                          RingSnapshot::load(p.f.ctx().db(), TableSet::saved(p.kod)));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Внимание"));
    QCOMPARE(p.f.messages.lastText(),
             QStringLiteral("Нет свободного канала для транзита через пункт Узел 3: тракт C1.1 пункта Узел 4 "
                            "(рабочий канал) к пункту Узел 1"));
    const QStringList journal = p.f.journal().mid(journalBefore);
    QCOMPARE(journal.size(), 1);
    QVERIFY(journal.first().startsWith(QStringLiteral("70:Нет свободного канала")));
}

QTEST_MAIN(TestConfigWindow)
#include "tst_config_window.moc"
