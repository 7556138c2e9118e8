// The port matrix window "Матрица потоков" on a started control centre (offscreen, real database, the demo
// ring with E1 plates): opening from the ring window, typed and stepped cells, the automatic assignment with
// its options, save and close with their questions and journal, "Очистить" without a save, the plan printed,
// the ring-wide channel windows, the write request on the request board, and the ring window refusing to add
// or delete a half-set while the matrix is open.
#include "RingCentreFixture.h"
#include "ZipEntries.h"
#include "config/matrix/LinkWindows.h"
#include "config/matrix/MatrixDialogs.h"
#include "config/matrix/PortMatrixWindows.h"
#include "config/matrix/TfmBriges.h"
#include "config/matrix/WriteProgressPanel.h"
#include "config/model/TransitMap.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/WindowRecord.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/live/LiveWindows.h"
#include "ring/live/TfmCurrentStatesDevice.h"
#include "ring/model/DemoRing.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/ProgramSettings.h"
#include "shell/TfmFrameForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

using namespace rc::config;
using rc::ring::RingCommand;
using rc::ring::TfmLoops;
using rc::shell::Answer;
using rc::shell::ChildKind;
using rc::testing::zipMember;

namespace {

// A started control centre with the demo ring open in its window (every half-set with an E1 plate of three
// ports in slot 1) and the port matrix windows installed.
struct MatrixFixture : RingCentreFixture
{
    PortMatrixWindows* matrices = installWindows<PortMatrixWindows>();

    MatrixFixture()
    {
        seedDemoRing();
        f.query(QStringLiteral("update devices set plate1=1 where loop=?"), {kod});
        for (int id : std::as_const(ids))
            for (int port = 1; port <= 3; ++port)
                f.query(
                    QStringLiteral("insert into linksetup%1 (koddevice,plateto,plate,nport,npotok,nthread,"
                                   "linksetup,adjust,prmd) values (?,1,1,?,?,1,true,true,?)")
                        .arg(kod),
                    {id, port, port, QStringLiteral("отсутствует")});
        openRing();
    }

    TfmBriges* open()
    {
        if (!ring->actMatrix->isEnabled() || !ring->runCommand(RingCommand::Matrix))
            return nullptr;
        return matrices->window(kod);
    }
    void close(TfmBriges* w) { closeSubWindow(w); }
    // Everything the ring's saved state holds.
    QStringList saved()
    {
        QStringList out;
        for (const QString& sql : {QStringLiteral("select * from namering where kod=%1"),
                                   QStringLiteral("select * from devices where loop=%1"),
                                   QStringLiteral("select * from briges where kodnamering=%1"),
                                   QStringLiteral("select * from linksetup%1")}) {
            QSqlQuery q = f.query(sql.arg(kod));
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString();
                out << values.join(u'|');
            }
        }
        return out;
    }
    int linkedPorts()
    {
        return f.scalar(QStringLiteral("select count(*) from linksetup%1 where platefrom<>0").arg(kod))
            .toInt();
    }
    // The open cell editor (closed ones are hidden until they are deleted).
    static QLineEdit* editor(TfmBriges* w)
    {
        for (QLineEdit* e : w->grid()->findChildren<QLineEdit*>(QStringLiteral("CellEditor")))
            if (!e->isHidden())
                return e;
        return nullptr;
    }
    // Types into a cell through its editor, then presses Enter.
    static void typeInto(TfmBriges* w, int row, int column, const QString& text, bool enter = true)
    {
        QTableWidget* grid = w->grid();
        grid->setCurrentCell(row, column);
        grid->editItem(grid->item(row, column));
        QLineEdit* editor = MatrixFixture::editor(w);
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        if (enter)
            QTest::keyClick(editor, Qt::Key_Return);
    }
};

} // namespace

class TestConfigMatrixWindow : public QObject
{
    Q_OBJECT

private slots:
    void openFromTheRingWindow();
    void typedAndSteppedCells();
    void automaticAssignmentSaveAndJournal();
    void clearAndCloseWithoutSaving();
    void printedPlan();
    void ringChannelWindows();
    void writeRequestOnTheBoard();
    void ringWindowRefusesHalfSetChanges();
    void linkAssignmentWindows();
};

void TestConfigMatrixWindow::openFromTheRingWindow()
{
    MatrixFixture p;
    const QStringList before = p.saved();
    TfmBriges* w = p.open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("[Демо-кольцо]-матрица потоков"));
    QCOMPARE(p.f.ctx().children->MatrixForm(p.kod), w);
    QTableWidget* grid = w->grid();
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QStringLiteral("Узел 3"));
    QCOMPARE(grid->columnWidth(0), TfmBriges::CellSize);
    QCOMPARE(grid->rowHeight(0), TfmBriges::CellSize);
    QVERIFY(!(grid->item(1, 1)->flags() & Qt::ItemIsEditable));
    QCOMPARE(w->cellText(0, 1), QStringLiteral("0"));
    QVERIFY(!w->saveButton()->isEnabled());
    QVERIFY(!w->writeButton()->isEnabled()); // no writer for the matrix yet
    QVERIFY(!w->vc3Button()->isEnabled());
    // A second request brings the same window forward.
    QCOMPARE(p.open(), w);
    QCOMPARE(p.f.ctx().children->windows(ChildKind::Briges).size(), 1);
    // The working copies exist while it is open; nothing saved has changed.
    QCOMPARE(p.f.scalar(QStringLiteral("select count(*) from templinksetup%1").arg(p.kod)).toInt(), 12);
    QCOMPARE(p.saved(), before);

    // An open ring is shown with the program's colours; an open ring check greys the grid.
    w->setRingClosed(false);
    QVERIFY(!grid->isEnabled());
    QVERIFY(!w->assignButton()->isEnabled());
    p.ring->CheckRing();
    QVERIFY(w->ringClosed());
    QVERIFY(grid->isEnabled());

    // Closing without changes asks nothing and drops the working copies.
    p.f.messages.clear();
    p.close(w);
    QTRY_VERIFY(!p.matrices->window(p.kod));
    QVERIFY(p.f.messages.shown.isEmpty());
    QCOMPARE(p.f.scalar(QStringLiteral("select count(*) from templinksetup%1").arg(p.kod)).toInt(), 0);
    QCOMPARE(p.saved(), before);
}

void TestConfigMatrixWindow::typedAndSteppedCells()
{
    MatrixFixture p;
    TfmBriges* w = p.open();
    QVERIFY(w);
    // Typed: the mirror shows it at once; Enter checks and keeps it.
    p.typeInto(w, 2, 0, QStringLiteral("2"), false);
    QCOMPARE(w->cellText(0, 2), QStringLiteral("2"));
    QVERIFY(w->saveButton()->isEnabled());
    QTest::keyClick(MatrixFixture::editor(w), Qt::Key_Return);
    QTRY_COMPARE(w->matrix().request(0, 2), 2);
    QCOMPARE(w->matrix().request(2, 0), 2);
    QVERIFY(p.f.messages.shown.isEmpty());
    // The red colour of the settings: requested, not linked.
    QCOMPARE(w->grid()->item(2, 0)->background().color(), p.f.ctx().settings->shapeRed());
    // Too many: the message with the ports left, and the value comes back.
    p.typeInto(w, 2, 0, QStringLiteral("9"));
    QTRY_COMPARE(p.f.messages.shown.size(), 1);
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("В пункте Узел 1 осталось 3 свободных портов"));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Неверный ввод"));
    QCOMPARE(w->cellText(2, 0), QStringLiteral("2"));
    QCOMPARE(w->cellText(0, 2), QStringLiteral("2"));
    // Escape puts both cells back without a check.
    p.typeInto(w, 2, 0, QStringLiteral("1"), false);
    QCOMPARE(w->cellText(0, 2), QStringLiteral("1"));
    QTest::keyClick(MatrixFixture::editor(w), Qt::Key_Escape);
    QTRY_COMPARE(w->cellText(0, 2), QStringLiteral("2"));
    QCOMPARE(w->matrix().request(0, 2), 2);
    // Steps: the + key and the buttons on the cell.
    w->grid()->setFocus();
    w->grid()->setCurrentCell(2, 0);
    QTest::keyClick(w->grid(), Qt::Key_Plus);
    QCOMPARE(w->matrix().request(0, 2), 3);
    QTest::keyClick(w->grid(), Qt::Key_Plus);
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Нету портов!"));
    QCOMPARE(w->matrix().request(0, 2), 3);
    QVERIFY(w->upButton()->isVisibleTo(w));
    QVERIFY(w->linkButton()->isVisibleTo(w));
    QVERIFY(!w->linkButton()->isEnabled()); // no link window installed
    w->downButton()->click();
    w->downButton()->click();
    w->downButton()->click();
    QCOMPARE(w->matrix().request(2, 0), 0);
    QVERIFY(!w->linkButton()->isVisibleTo(w));
    int opened = 0;
    p.matrices->setLinkWindowOpener([&](TfmBriges&, int row, int column) {
        QCOMPARE(row, p.ids[2]);
        QCOMPARE(column, p.ids[0]);
        ++opened;
    });
    w->upButton()->click();
    QVERIFY(w->linkButton()->isEnabled());
    w->linkButton()->click();
    QCOMPARE(opened, 1);
    // Typing 0 over linked ports is refused and the value restored.
    p.f.query(QStringLiteral("update templinksetup%1 set platefrom=(select kod from templinksetup%1 where "
                             "koddevice=? and nport=1) where koddevice=? and nport=1")
                  .arg(p.kod),
              {p.ids[2], p.ids[0]});
    p.f.query(QStringLiteral("update templinksetup%1 set platefrom=(select kod from templinksetup%1 where "
                             "koddevice=? and nport=1) where koddevice=? and nport=1")
                  .arg(p.kod),
              {p.ids[0], p.ids[2]});
    w->recount();
    QVERIFY(w->matrix().isAssigned(2, 0));
    QCOMPARE(w->grid()->item(0, 2)->background().color(), p.f.ctx().settings->shapeGreen());
    p.typeInto(w, 0, 2, QStringLiteral("0"));
    QTRY_COMPARE(
        p.f.messages.lastText(),
        QStringLiteral("В этом направлении назначено больше портов.Сначала удалите не нужные больше порты."));
    QCOMPARE(w->cellText(0, 2), QStringLiteral("1"));
    QCOMPARE(w->matrix().request(2, 0), 1);
    p.f.messages.answers = {Answer::No};
    p.close(w);
    QTRY_VERIFY(!p.matrices->window(p.kod));
}

// "Назначить порты" with its options window, then "Сохранить" with its question: the ports and channels are
// in the saved tables, the middle half-sets got their transit entries, the journal has the save.
void TestConfigMatrixWindow::automaticAssignmentSaveAndJournal()
{
    MatrixFixture p;
    TfmBriges* w = p.open();
    QVERIFY(w);
    p.typeInto(w, 2, 0, QStringLiteral("1"));
    QTRY_COMPARE(w->matrix().request(0, 2), 1);
    // Cancelled in the options window: nothing happens.
    onNextModal<TfmPurpose>([](TfmPurpose* d) { d->reject(); });
    w->assignButton()->click();
    QCOMPARE(p.f.scalar(QStringLiteral("select count(*) from templinksetup%1 where platefrom<>0").arg(p.kod))
                 .toInt(),
             0);
    // "Каналы" needs "Порты".
    TfmPurpose* purpose = w->purposeWindow();
    purpose->reset();
    purpose->portsBox()->setChecked(false);
    QVERIFY(!purpose->channelsBox()->isEnabled());
    QVERIFY(!purpose->assignButton()->isEnabled());
    onNextModal<TfmPurpose>([](TfmPurpose* d) {
        QVERIFY(d->portsBox()->isChecked() && d->channelsBox()->isChecked());
        d->assignButton()->click();
    });
    p.f.messages.answers = {Answer::Yes};
    w->assignButton()->click();
    QCOMPARE(p.f.messages.shown.last().text,
             QStringLiteral("Назначить недостающие порты и каналы автоматически?"));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Авторасстановка"));
    QVERIFY(w->matrix().isAssigned(2, 0));
    QCOMPARE(w->grid()->item(2, 0)->background().color(), p.f.ctx().settings->shapeGreen());
    QCOMPARE(w->progressBar()->value(), w->progressBar()->maximum());
    QCOMPARE(p.linkedPorts(), 0); // saved tables untouched so far

    // The current states of Узел 1, open while saving, show the newly linked tract afterwards.
    rc::ring::live::installLiveWindows(*p.rings);
    p.ring->setHoverBlock(p.ids[0]);
    p.ring->updatePopupItems(true);
    QVERIFY(p.ring->runCommand(RingCommand::CurrentStates));
    auto* states = qobject_cast<rc::ring::live::TfmCurrentStatesDevice*>(
        p.f.ctx().children->CurrentStatesDevice(p.ids[0]));
    QVERIFY(states);
    QVERIFY(!states->slotButton(1)->isEnabled());
    p.f.ctx().frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));

    const int journalBefore = int(p.f.journal().size());
    p.f.messages.answers = {Answer::Yes};
    w->saveButton()->click();
    QCOMPARE(p.f.messages.shown.last().text, QStringLiteral("Сохранить изменения в матрице потоков?"));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Сохранение"));
    QVERIFY(!w->saveButton()->isEnabled());
    QCOMPARE(p.linkedPorts(), 2);
    QCOMPARE(
        p.f.scalar(QStringLiteral("select count(*) from linksetup%1 where platefrom<>0 and w<>0 and p<>0")
                       .arg(p.kod))
            .toInt(),
        2);
    int transits = 0;
    for (int id : {p.ids[1], p.ids[3]})
        if (!rc::config::TransitMap::fromText(
                 p.f.scalar(QStringLiteral("select wzavorot from devices where id=?"), {id}).toString())
                 .isClear())
            ++transits;
    QCOMPARE(transits, 2);
    QVERIFY(states->slotButton(1)->isEnabled());
    QCOMPARE(states->rowsOf("TRER.BIP2.1"), QStringList{"C1.1"});
    const QStringList journal = p.f.journal().mid(journalBefore);
    QCOMPARE(journal.size(), 1);
    QVERIFY2(journal.first().startsWith(QStringLiteral("72:Сохранение в базу данных")),
             qPrintable(journal.first()));
    // Saved: closing asks nothing.
    p.f.messages.clear();
    p.close(w);
    QTRY_VERIFY(!p.matrices->window(p.kod));
    QVERIFY(p.f.messages.shown.isEmpty());
    QCOMPARE(p.linkedPorts(), 2);
}

// Links, channels and settings saved before; "Очистить" in the window, then closing with No to the save
// question: the saved state is as it was.
void TestConfigMatrixWindow::clearAndCloseWithoutSaving()
{
    MatrixFixture p;
    TfmBriges* w = p.open();
    QVERIFY(w);
    p.typeInto(w, 1, 0, QStringLiteral("2"));
    QTRY_COMPARE(w->matrix().request(0, 1), 2);
    onNextModal<TfmPurpose>([](TfmPurpose* d) { d->assignButton()->click(); });
    p.f.messages.answers = {Answer::Yes, Answer::Yes};
    w->assignButton()->click();
    w->saveButton()->click();
    QCOMPARE(p.linkedPorts(), 4);
    const QStringList before = p.saved();

    p.f.messages.answers = {Answer::No};
    w->clearButton()->click();
    QCOMPARE(p.f.messages.shown.last().text, QStringLiteral("Очистить матрицу потоков?"));
    QCOMPARE(w->matrix().request(0, 1), 2);
    p.f.messages.answers = {Answer::Yes};
    w->clearButton()->click();
    QCOMPARE(w->cellText(0, 1), QStringLiteral("0"));
    QCOMPARE(w->matrix().linked(0, 1), 0);
    QVERIFY(w->saveButton()->isEnabled());
    p.f.messages.answers = {Answer::No};
    p.close(w);
    QTRY_VERIFY(!p.matrices->window(p.kod));
    QCOMPARE(p.f.messages.shown.last().text, QStringLiteral("Сохранить изменения в матрице потоков?"));
    QCOMPARE(p.saved(), before);
    QCOMPARE(
        p.f.scalar(QStringLiteral("select count(*) from tempbriges where kodnamering=?"), {p.kod}).toInt(),
        0);
}

void TestConfigMatrixWindow::printedPlan()
{
    MatrixFixture p;
    TfmBriges* w = p.open();
    QVERIFY(w);
    p.typeInto(w, 3, 1, QStringLiteral("1"));
    QTRY_COMPARE(w->matrix().request(1, 3), 1);
    onNextModal<TfmPurpose>([](TfmPurpose* d) { d->assignButton()->click(); });
    p.f.messages.answers = {Answer::Yes};
    w->assignButton()->click();
    const QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("матрица.xlsx"));
    p.f.messages.fileNames = {path};
    const int journalBefore = int(p.f.journal().size());
    w->printButton()->click();
    const QString strings = zipMember(path, QStringLiteral("xl/sharedStrings.xml"));
    QVERIFY2(strings.contains(QStringLiteral("Демо-кольцо")), "no workbook or no ring name ");
    QVERIFY(strings.contains(QStringLiteral("Узел 4")) && strings.contains(QStringLiteral("C1.1")));
    QStringList journal = p.f.journal().mid(journalBefore);
    QCOMPARE(journal.size(), 1);
    QVERIFY(journal.first().startsWith(QStringLiteral("72:Печать")));
    // A file that cannot be written: the failure message, nothing journalled.
    p.f.messages.fileNames = {out.filePath(QStringLiteral("нет такой папки/матрица.xlsx"))};
    w->printButton()->click();
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Сбой в системе.\r\nНе удалось создать отчет."));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Ошибка"));
    QCOMPARE(p.f.journal().size(), journalBefore + 1);
    // Cancelled file dialog: nothing.
    w->printButton()->click();
    QCOMPARE(p.f.journal().size(), journalBefore + 1);
    p.f.messages.answers = {Answer::No};
    p.close(w);
}

// "Ethernet трафик" with the ring switching VC-3 100: "VC-3" offers W.100/E.100, "E1" takes a channel outside
// 1..21; "Дополнительные каналы управления" then keeps clear of the Ethernet channel. Closing stores into the
// matrix's settings and enables "Сохранить"; the save writes them into the ring.
void TestConfigMatrixWindow::ringChannelWindows()
{
    MatrixFixture p;
    p.f.query(QStringLiteral("update namering set we100=true where kod=?"), {p.kod});
    TfmBriges* w = p.open();
    QVERIFY(w);
    onNextModal<TfmOfficial>([](TfmOfficial* d) {
        QVERIFY(d->modeButton(0)->isChecked());
        QVERIFY(d->modeButton(2)->isEnabled());
        d->modeButton(2)->click();
        QCOMPARE(d->westField()->text(), QStringLiteral("W.100"));
        QCOMPARE(d->eastField()->text(), QStringLiteral("E.100"));
        d->modeButton(1)->click();
        QCOMPARE(d->westField()->text(), QStringLiteral("W.211"));
        QCOMPARE(d->eastField()->text(), QStringLiteral("E.211"));
        // The picker offers free channels of the side only.
        d->picker()->setup(
            TfmE1DCCR::Ethe, [](int c) { return c > 21; }, 22);
        QCOMPARE(d->picker()->button(22)->text(), QStringLiteral("E.211"));
        QVERIFY(d->picker()->button(22)->isChecked());
        QVERIFY(!d->picker()->button(5)->isEnabled());
        d->chooseChannel(23);
        QCOMPARE(d->westField()->text(), QStringLiteral("W.221"));
        QCOMPARE(d->eastField()->text(), QStringLiteral("E.221"));
        d->accept();
    });
    w->ethernetButton()->click();
    QCOMPARE(w->matrix().settings().ethd, 1);
    QCOMPARE(w->matrix().settings().ethw, QStringLiteral("W.221"));
    QVERIFY(w->saveButton()->isEnabled());
    onNextModal<TfmCCE>([](TfmCCE* d) {
        QVERIFY(d->offButton()->isChecked());
        QVERIFY(!d->westField()->isEnabled());
        d->onButton()->click();
        QCOMPARE(d->westField()->text(), QStringLiteral("W.211"));
        QCOMPARE(d->eastField()->text(), QStringLiteral("E.211"));
        d->accept();
    });
    w->controlButton()->click();
    QCOMPARE(w->matrix().settings().cceoff, false);
    QCOMPARE(w->matrix().settings().cce12, QStringLiteral("E.211"));
    p.f.messages.answers = {Answer::Yes};
    w->saveButton()->click();
    QCOMPARE(p.f.scalar(QStringLiteral(
                            "select ethw || ' ' || ethe || ' ' || cce11 || ' ' || ethd || ' ' || cceoff "
                            "from namering where kod=?"),
                        {p.kod})
                 .toString(),
             QStringLiteral("W.221 E.221 W.211 1 0"));

    // Every channel switched: "E1" falls back to "DCCR" with the message.
    TfmOfficial* official = w->ethernetWindow();
    RingSettings all = w->matrix().settings();
    all.vc3Switch = {true, true, true};
    QStringList messages;
    official->setup(RingChannels(w->matrix().working(), all),
                    [&](const QString& text, const QString&) { messages << text; });
    QVERIFY(!official->modeButton(1)->isEnabled());
    QCOMPARE(official->result().ethd, 0); // E1 no longer offered
    official->chooseMode(1);
    QCOMPARE(messages, QStringList{"Невозможно назначить автоматически, так как нет свободных каналов!\r"
                                   "Принудительное переключение на DCCR"});
    QVERIFY(official->modeButton(0)->isChecked());
    p.close(w);
}

// Without a writer for the matrix the button stays disabled; with one, the write is requested on the board
// with the half-sets in device order, and "Прервать" asks before it discards.
void TestConfigMatrixWindow::writeRequestOnTheBoard()
{
    MatrixFixture p;
    rc::link::RequestBoard board;
    p.f.ctx().board = &board;
    TfmBriges* w = p.open();
    QVERIFY(w);
    std::optional<rc::link::PortMatrixState> state = board.find<rc::link::PortMatrixState>(p.kod);
    QVERIFY(state);
    QCOMPARE(state->buttonTag, 0);
    QCOMPARE(state->address, QStringLiteral("127.0.0.2"));
    QVERIFY(!w->writeButton()->isEnabled());
    p.matrices->setWriteAvailable(true);
    QVERIFY(w->writeButton()->isEnabled());
    board.takeNewJob();
    w->writeButton()->click();
    state = board.find<rc::link::PortMatrixState>(p.kod);
    QCOMPARE(state->buttonTag, 1);
    QVERIFY(board.takeNewJob());
    QCOMPARE(state->rows.size(), 4);
    QCOMPARE(state->rows[0].serial, QStringLiteral("100001"));
    QCOMPARE(state->rows[3].name, QStringLiteral("Узел 4"));
    QTRY_VERIFY(w->writePanel()->isVisibleTo(w));
    QVERIFY(!w->writeButton()->isEnabled());
    QVERIFY(w->stopButton()->isEnabled());
    QVERIFY(!w->assignButton()->isEnabled());
    // The engine's statuses reach the grid.
    board.modify<rc::link::PortMatrixState>(p.kod, [](rc::link::PortMatrixState& s) {
        s.rows[0].status = QStringLiteral("Прописан");
        s.rows[1].status = QStringLiteral("Ожидание подтверждения записи");
    });
    QTRY_COMPARE(w->writePanel()->status(0), QStringLiteral("Прописан"));
    QCOMPARE(WriteProgressPanel::background(QStringLiteral("Прописан(3)")), QColor(Qt::green));
    // "Прервать": No resumes, Yes discards.
    p.f.messages.answers = {Answer::No};
    w->stopButton()->click();
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Прервать запись настроек кольца в оборудование?"));
    QCOMPARE(board.find<rc::link::PortMatrixState>(p.kod)->buttonTag, 1);
    p.f.messages.answers = {Answer::Yes};
    w->stopButton()->click();
    QCOMPARE(board.find<rc::link::PortMatrixState>(p.kod)->buttonTag, 3);
    // Closing while it runs breaks it off and stays open.
    p.close(w);
    QVERIFY(p.matrices->window(p.kod));
    // The engine ends the write: the window closes as it was asked to.
    board.modify<rc::link::PortMatrixState>(p.kod, [](rc::link::PortMatrixState& s) { s.buttonTag = 0; });
    w->takeRecord({rc::link::WindowKind::PortMatrix,
                   p.kod,
                   0,
                   {},
                   QStringLiteral("writeEnded"),
                   {{QStringLiteral("result"), QStringLiteral("stopped")}}});
    QTRY_VERIFY(!p.matrices->window(p.kod));
    QVERIFY(!board.find<rc::link::PortMatrixState>(p.kod));
    p.f.ctx().board = nullptr;
}

// While the matrix is open the ring window adds and deletes no half-set: the matrix's copies would miss it.
void TestConfigMatrixWindow::ringWindowRefusesHalfSetChanges()
{
    MatrixFixture p;
    TfmBriges* w = p.open();
    QVERIFY(w);
    const int before =
        p.f.scalar(QStringLiteral("select count(*) from devices where visible=true and loop=?"), {p.kod})
            .toInt();
    QCOMPARE(p.ring->insertHalfSetAt(QPointF(50, 300)), 0);
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Закройте пожалуйста матрицу!"));
    QCOMPARE(p.f.messages.shown.last().caption, QStringLiteral("Совет"));
    p.f.messages.clear();
    p.ring->block(p.ids[1])->setSelected(true);
    p.ring->deleteSelected();
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Закройте пожалуйста матрицу!"));
    QCOMPARE(p.f.scalar(QStringLiteral("select count(*) from devices where visible=true and loop=?"), {p.kod})
                 .toInt(),
             before);
    // "Восстановить настройки из файла" adds a half-set too.
    bool restored = false;
    p.rings->setHandler(RingCommand::RestoreFromFile,
                        [&restored](TfmLoops&, const rc::ring::HalfSetRef&) { restored = true; });
    p.f.messages.clear();
    QVERIFY(!p.ring->runCommand(RingCommand::RestoreFromFile));
    QVERIFY(!restored);
    QCOMPARE(p.f.messages.lastText(), QStringLiteral("Закройте пожалуйста матрицу!"));
    p.close(w);
    QTRY_VERIFY(!p.matrices->window(p.kod));
    // Closed: deleting works again (after its own question).
    p.f.messages.clear();
    bool asked = false;
    onNextModal<QDialog>([&asked](QDialog* d) {
        asked = true;
        d->reject();
    });
    p.ring->block(p.ids[1])->setSelected(true);
    p.ring->deleteSelected();
    QVERIFY(asked);
    QVERIFY(p.f.messages.shown.isEmpty());

    // Closing the ring window closes its matrix first (here after "No" to the save question), then itself.
    w = p.open();
    QVERIFY(w);
    p.typeInto(w, 1, 0, QStringLiteral("1"));
    QTRY_COMPARE(w->matrix().request(1, 0), 1);
    p.f.messages.answers = {Answer::No};
    QPointer<TfmLoops> ring = p.ring;
    qobject_cast<QMdiSubWindow*>(ring->parentWidget())->close();
    QTRY_VERIFY(!p.matrices->window(p.kod));
    QTRY_VERIFY(!ring);
    QCOMPARE(p.f.messages.shown.last().text, QStringLiteral("Сохранить изменения в матрице потоков?"));
}

// From a cell's "...": a partner picked for Узел 2's first port in its west neighbour Узел 1, a working
// channel that the neighbour takes too, the Delete key, the partner again; "Коммутатор VC-3" refusing and
// then clearing the group in use; the matrix's save storing exactly that.
void TestConfigMatrixWindow::linkAssignmentWindows()
{
    MatrixFixture p;
    TfmBriges* w = p.open();
    QVERIFY(w);
    QVERIFY(!w->linkButton()->isEnabled() && !w->vc3Button()->isEnabled()); // no windows installed yet
    installLinkWindows(*p.matrices, p.f.ctx());
    p.typeInto(w, 1, 0, QStringLiteral("1"));
    QTRY_COMPARE(w->matrix().request(1, 0), 1);
    w->grid()->setCurrentCell(1, 0);
    QTRY_VERIFY(w->linkButton()->isEnabled());
    const int port = 101; // C1.1

    bool checked = false;
    onNextModal<TfmLinkSetup>([&](TfmLinkSetup* d) {
        QCOMPARE(d->cell().nameA(), QStringLiteral("Узел 2"));
        QCOMPARE(d->cell().nameB(), QStringLiteral("Узел 1"));
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Не назначен 1 порт"));
        QCOMPARE(d->item(port)->text(TfmLinkSetup::PortA), QStringLiteral("C1.1"));
        const auto pick = [&] {
            onNextModal<TfmDeviceFrom>([](TfmDeviceFrom* from) {
                QCOMPARE(from->windowTitle(), QStringLiteral("Узел 1"));
                QVERIFY(from->selected() != 0);
                from->okButton()->click();
            });
            d->setCurrent(port);
            d->choosePartner();
        };
        pick();
        QCOMPARE(d->item(port)->text(TfmLinkSetup::PortB), QStringLiteral("C1.1"));
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Все порты назначены"));
        QCOMPARE(d->item(port)->background(TfmLinkSetup::PortB).color(), QColor(0, 255, 0));
        QCOMPARE(d->item(port)->background(TfmLinkSetup::WorkingA).color(), QColor(255, 0, 0)); // no channel
        // Delete unlinks; picked again.
        d->tree()->setFocus();
        QTest::keyClick(d->tree(), Qt::Key_Delete);
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Не назначен 1 порт"));
        QVERIFY(d->isVisible());
        // Again from the keyboard: the arrows move along the row, Enter on the partner column opens the
        // chooser.
        onNextModal<TfmDeviceFrom>([](TfmDeviceFrom* from) { from->okButton()->click(); });
        d->setCurrent(port);
        for (int i = 0; i < TfmLinkSetup::PortB; ++i)
            QTest::keyClick(d->tree(), Qt::Key_Right);
        QCOMPARE(d->tree()->currentColumn(), int(TfmLinkSetup::PortB));
        QTest::keyClick(d->tree(), Qt::Key_Return);
        QCOMPARE(d->item(port)->text(TfmLinkSetup::PortB), QStringLiteral("C1.1"));
        QVERIFY(d->isVisible());
        // The working channel towards the west: the neighbour takes it too, towards the east.
        onNextModal<TfmJoinRes>([](TfmJoinRes* join) {
            QCOMPARE(join->windowTitle(), QStringLiteral("Связь"));
            QVERIFY(join->westButton()->isChecked() && join->eastButton()->isEnabled());
            QCOMPARE(join->channelButton(5)->text(), QStringLiteral("W.151"));
            QVERIFY(join->channelButton(0)->isChecked());
            join->clickChannel(5);
            join->accept();
        });
        d->chooseChannel(LinkEnd::A, ChannelField::Working);
        QCOMPARE(d->item(port)->text(TfmLinkSetup::WorkingA), QStringLiteral("W.151"));
        QCOMPARE(d->item(port)->text(TfmLinkSetup::WorkingB), QStringLiteral("E.151"));
        // A protection channel (towards the east only), then A's protection mode from the mode cell's list.
        onNextModal<TfmJoinRes>([](TfmJoinRes* join) {
            QCOMPARE(join->windowTitle(), QStringLiteral("Защита"));
            QVERIFY(join->eastButton()->isChecked() && !join->westButton()->isEnabled());
            join->clickChannel(9);
            join->accept();
        });
        d->chooseChannel(LinkEnd::A, ChannelField::Protection);
        QCOMPARE(d->item(port)->text(TfmLinkSetup::ProtectionA), QStringLiteral("E.122"));
        QCOMPARE(d->item(port)->text(TfmLinkSetup::ModeA), QStringLiteral("статический"));
        auto* popup = new QTimer;
        popup->setInterval(5);
        QObject::connect(popup, &QTimer::timeout, [popup] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                popup->stop();
                popup->deleteLater();
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("ручной"))
                        menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        popup->start();
        d->tree()->setCurrentItem(d->item(port), TfmLinkSetup::ModeA);
        QTest::keyClick(d->tree(), Qt::Key_Return);
        QCOMPARE(d->item(port)->text(TfmLinkSetup::ModeA), QStringLiteral("ручной"));
        checked = true;
        d->accept();
    });
    w->linkButton()->click();
    QVERIFY(checked);
    QVERIFY(w->matrix().isAssigned(1, 0));
    QCOMPARE(w->grid()->item(1, 0)->background().color(), p.f.ctx().settings->shapeGreen());
    QVERIFY(w->saveButton()->isEnabled());
    QCOMPARE(p.linkedPorts(), 0); // nothing stored yet

    // VC-3 "100" is in use (channel 5): Cancel leaves the box and the channel, OK clears them.
    p.f.messages.answers = {Answer::Cancel, Answer::Ok};
    onNextModal<TfmCommutVC3>([](TfmCommutVC3* vc3) {
        QVERIFY(vc3->marked(1) && !vc3->marked(2));
        vc3->clickBox(1);
        QVERIFY(!vc3->box(1)->isChecked());
        QVERIFY(vc3->marked(1));
        vc3->clickBox(1);
        QVERIFY(vc3->box(1)->isChecked());
        QVERIFY(!vc3->marked(1));
        vc3->okButton()->click();
    });
    w->vc3Button()->click();
    QCOMPARE(p.f.messages.shown.size(), 2);
    QCOMPARE(p.f.messages.shown.first().text,
             QStringLiteral("Эти каналы используются в матрице,\rхотите очистить каналы 100?"));
    QCOMPARE(p.f.messages.shown.first().caption, QStringLiteral("Внимание"));
    QVERIFY(w->matrix().settings().vc3Switch[0]);

    p.f.messages.answers = {Answer::Yes};
    w->saveButton()->click();
    const QString links =
        QStringLiteral("select count(*) from linksetup%1 where platefrom<>0 and koddevice in (?,?)")
            .arg(p.kod);
    QCOMPARE(p.f.scalar(links, {p.ids[0], p.ids[1]}).toInt(), 2);
    QCOMPARE(p.linkedPorts(), 2);
    QCOMPARE(
        p.f.scalar(QStringLiteral("select count(*) from linksetup%1 where w<>0 or p<>0").arg(p.kod)).toInt(),
        0);
    QVERIFY(p.f.scalar(QStringLiteral("select we100 from namering where kod=?"), {p.kod}).toBool());
}

QTEST_MAIN(TestConfigMatrixWindow)
#include "tst_config_matrix_window.moc"
