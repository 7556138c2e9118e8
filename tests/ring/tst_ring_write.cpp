// The ring write from the ring window on a started control centre whose engine talks to the ring simulator:
// the checks before it starts, the progress grid (order, statuses, pictures, colours), stopping it, the one
// message a failure ends with, closing the window during a write, and the terminal window's test switch.
#include "../shell/ShellFixture.h"
#include "SimulatedRing.h"
#include "config/DevicePropertiesWindows.h"
#include "config/TfmAdjust.h"
#include "config/matrix/PortMatrixWindows.h"
#include "config/matrix/TfmBriges.h"
#include "db/Database.h"
#include "link/monitor/RequestBoard.h"
#include "link/write/WriteTexts.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/live/LiveWidgets.h"
#include "ring/model/DiagramStore.h"
#include "ring/model/RingDiagram.h"
#include "ring/write/ProgressPanel.h"
#include "ring/write/RingWrites.h"
#include "ringsim/Simulator.h"
#include "shell/EngineBridge.h"
#include "shell/KeptWindows.h"
#include "shell/RingDialogs.h"
#include "shell/TfmTrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

using namespace rc::ring;
using namespace rc::ring::write;
using rc::shell::Answer;
namespace status = rc::link::write::status;

namespace {

// Runs each case against a ring simulator on a free local port and a control centre whose engine
// bridge reaches it over telnet. WriteFixture seeds the database with one ring of three half-sets
// and its diagram. It then builds the engine, the ring window manager and the ring-write service,
// and opens the ring window. Tests drive the window's actions or RingWrites::start, queue answers
// to message boxes in f.messages.answers, and check the progress grid, the request board's
// published state and the simulator's log and memory layers. Long is the timeout in milliseconds
// for every QTRY wait.
constexpr int Long = 30000;

// Three half-sets B (the gateway, device 1), C (device 2) and A (device 3): named against their numbers, so
// that the grid's order tells names from numbers.
struct WriteFixture
{
    // Declared before engine, so with members destroyed in reverse order the simulator and board
    // outlive the engine bridge that was built against them.
    rc::ringsim::Simulator sim;
    rc::link::RequestBoard board;
    ShellFixture f{true, false, false};
    std::unique_ptr<rc::shell::EngineBridge> engine;
    // These three are not owned by the fixture: each is created with the shell as its Qt parent,
    // and window is null if openRing returns something other than a TfmLoops.
    RingWindowManager* rings = nullptr;
    RingWrites* writes = nullptr;
    TfmLoops* window = nullptr;
    // Ring key returned by addLoopbackRing; the panel, the board state, the close tag and the
    // matrix window are all looked up by it.
    int kod = 0;
    // Database ids in insertion order, so ids[0] is B (device 1), ids[1] is C (device 2) and
    // ids[2] is A (device 3).
    QList<int> ids;

    // closed=false leaves out the link from A back to B. faults goes into the simulated ring as
    // is, replyMs sets the simulator's reply delay, and extraC adds keys to half-set C only.
    explicit WriteFixture(bool closed = true, const QJsonObject& faults = {}, int replyMs = 0,
                          const QJsonObject& extraC = {})
    {
        const quint16 port = rc::testing::freePort();
        QJsonObject c{{"serial", "500002"}};
        // QJsonObject::insert replaces an existing key, so extraC could even override C's serial.
        for (auto it = extraC.begin(); it != extraC.end(); ++it)
            c.insert(it.key(), it.value());
        const QJsonObject ring{{"name", "r"},
                               {"address", "127.0.0.1"},
                               {"port", port},
                               {"timing", QJsonObject{{"connMs", 5}, {"replyMs", replyMs}, {"notifyMs", 5}}},
                               {"faults", faults},
                               {"halfSets", QJsonArray{QJsonObject{{"serial", "500001"}}, c,
                                                       QJsonObject{{"serial", "500003"}}}}};
        QString error;
        // A failed start only logs a warning; the test then fails on its own later checks.
        if (!rc::testing::startManualRing(sim, ring, &error))
            qWarning() << error;
        {
            // The scope closes this seeding connection before the engine and windows are created.
            rc::db::Database seeding(f.dir.filePath(QStringLiteral("Data")), QStringLiteral("seed"));
            const QSqlDatabase db = seeding.database();
            kod = rc::testing::addLoopbackRing(seeding, QStringLiteral("500001"), closed);
            int left = 40;
            // Device numbers come from ids.size()+1 at each insert, giving B=1, C=2, A=3, with
            // diagram left positions 40, 240 and 440.
            for (const auto& [name, serial] :
                 {std::pair{"B", "500001"}, std::pair{"C", "500002"}, std::pair{"A", "500003"}}) {
                ids << rc::db::execOrThrow(
                           db,
                           "insert into devices (loop,device,name,serialnumber,diagramtop,diagramleft) "
                           "values (?,?,?,?,?,?)",
                           {kod, int(ids.size()) + 1, QString::fromLatin1(name), QString::fromLatin1(serial),
                            80, left})
                           .lastInsertId()
                           .toInt();
                left += 200;
            }
            RingDiagram diagram;
            for (int id : ids)
                diagram.addBlock(id);
            // Closed: links B→C, C→A and A→B, each East to West. Open: only i=0 and i=1, so A's
            // East point stays free, and that is what the "ring not closed" refusal sees.
            for (int i = 0; i < 3; ++i)
                if (closed || i < 2)
                    diagram.addLink({ids[i], East}, {ids[(i + 1) % 3], West});
            QList<StoredHalfSet> stored;
            // Every stored row gets top 80 and left 40 whatever the devices table holds; only the
            // two connection points come from the diagram built above.
            for (int id : ids) {
                StoredHalfSet row;
                row.id = id;
                row.top = 80;
                row.left = 40;
                for (int point : {West, East})
                    row.points[point] = diagram.storedPoint(id, point);
                stored << row;
            }
            DiagramStore(db).save(kod, stored);
        }
        rc::shell::EngineBridge::Options options;
        options.telnetPort = port;
        // Engine timings are around a second, well under Long, so a stalled exchange still fails
        // within one QTRY wait.
        options.timings.idle = std::chrono::milliseconds(800);
        options.timings.afterConn = std::chrono::milliseconds(1000);
        options.timings.connectingLimit = std::chrono::milliseconds(1500);
        options.timings.idleLimit = std::chrono::milliseconds(1500);
        engine = std::make_unique<rc::shell::EngineBridge>(*f.shell, board, options);
        rings = new RingWindowManager(f.ctx(), f.shell.get());
        // The manager is handed to the shell before start(), and the engine is attached only after
        // it; the write service is installed before the ring window opens.
        f.shell->setRingWindows(rings);
        f.shell->start();
        rings->attachEngine();
        writes = new RingWrites(f.ctx(), *rings, f.shell.get());
        writes->install();
        window = qobject_cast<TfmLoops*>(rings->openRing(kod));
    }

    ProgressPanel* panel() const { return writes->panel(kod); }
    // Reads column c of each data row as text. Per the tests, column 0 holds the serial, 1 the
    // name and 3 the status.
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < panel()->dataRows(); ++r)
            out << panel()->grid()->item(r, c)->text();
        return out;
    }
    // Per the tests below: 0 when no write runs, 1 once a write starts, 7 in the terminal's test
    // cycle.
    int tag() const { return window->ringWriteTag(); }
    // Empty when the board has published no RingWindowState for this ring yet.
    QStringList boardStatuses() const
    {
        QStringList out;
        if (const auto s = board.find<rc::link::RingWindowState>(kod))
            for (const auto& row : s->rows)
                out << row.status;
        return out;
    }
    // Counts simulator log lines starting with "erld optic"; the tests treat a zero count as proof
    // that nothing was written.
    int writeCommands() const
    {
        int n = 0;
        for (const auto& e : sim.log())
            n += e.text.startsWith("erld optic") ? 1 : 0;
        return n;
    }
    // Exact match against any message shown so far, not only the last one.
    bool asked(const QString& text) const { return f.messages.texts().contains(text); }
};

} // namespace

class TestRingWrite : public QObject
{
    Q_OBJECT

private slots:
    void gridListsByNameThenWritesInDeviceOrder()
    {
        WriteFixture x;
        QVERIFY(x.window);
        // Before any write the grid is sorted by name (A, B, C); after the start it follows device
        // numbers (B, C, A).
        QCOMPARE(x.column(1), (QStringList{"A", "B", "C"}));
        QVERIFY(!x.panel()->isVisible());
        // Answers the start confirmation; an unanswered question would leave the write unstarted.
        x.f.messages.answers = {Answer::Yes};
        QVERIFY(x.window->actRunAllDevice->isEnabled());
        x.window->actRunAllDevice->trigger();
        QVERIFY(x.asked(QStringLiteral("Записать настройки кольца в оборудование?")));
        QCOMPARE(x.column(1), (QStringList{"B", "C", "A"}));
        QCOMPARE(x.column(0), (QStringList{"500001", "500002", "500003"}));
        QVERIFY(x.panel()->isVisibleTo(x.window));
        QVERIFY(x.window->actStop->isEnabled());
        QVERIFY(!x.window->actMatrix->isEnabled());
        // Waits until every row reads Committed. PROG10 is the full-progress picture and green is
        // the committed background.
        QTRY_COMPARE_WITH_TIMEOUT(x.column(3), QStringList(3, status::Committed), Long);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(x.panel()->picture(r), QStringLiteral("PROG10"));
            QCOMPARE(ProgressDelegate::background(x.panel()->status(r)), QColor(Qt::green));
        }
        // The run action comes back only once the write has ended, and Stop goes grey again.
        QTRY_VERIFY_WITH_TIMEOUT(x.window->actRunAllDevice->isEnabled(), Long);
        QVERIFY(!x.window->actStop->isEnabled());
        // Exactly one statistics event is logged for the whole ring, not one per half-set.
        QCOMPARE(x.f.scalar("select count(*) from statistics where event=?",
                            {QStringLiteral("Запись настроек кольца в оборудование")})
                     .toInt(),
                 1);
        QCOMPARE(x.f.messages.texts().size(), 1); // the question, nothing more
    }

    void refusedBeforeAnythingIsWritten()
    {
        {
            // Each case gets its own fixture in its own scope, so the simulator and shell of one
            // case are gone before the next case starts.
            WriteFixture open(false);
            open.f.messages.answers = {Answer::Yes};
            QVERIFY(!open.writes->start(*open.window));
            QCOMPARE(open.f.messages.lastText(), QStringLiteral("Кольцо не замкнуто!"));
            QCOMPARE(open.f.messages.shown.last().caption, QStringLiteral("Внимание!"));
            // start() returns false and the tag stays 0: the refusal happens before a write
            // exists.
            QCOMPARE(open.tag(), 0);
        }
        {
            WriteFixture x;
            auto* properties = new rc::config::DevicePropertiesWindows(x.f.ctx(), *x.rings, x.f.shell.get());
            properties->install();
            // An open properties window for C is enough to block the write, whichever half-set it
            // shows.
            QVERIFY(properties->open(x.ids[1]));
            x.f.messages.answers = {Answer::Yes};
            QVERIFY(!x.writes->start(*x.window));
            QCOMPARE(x.f.messages.lastText(), QStringLiteral("Закройте пожалуйста настройки устройств!"));
            QCOMPARE(x.f.messages.shown.last().caption, QStringLiteral("Совет"));
            // Gives any stray command time to reach the simulator before checking that none
            // arrived.
            QTest::qWait(300);
            QCOMPARE(x.writeCommands(), 0);
        }
        // A value that cannot be sent is named before anything goes out.
        WriteFixture y;
        // The quote inside J0IDW is the unsendable value. The message must name the field and the
        // half-set as "name (serial)", here A (500003).
        y.f.query("update devices set j0idw='a\"b',typej0idw=1 where id=?", {y.ids[2]});
        y.f.messages.answers = {Answer::Yes};
        QVERIFY(!y.writes->start(*y.window));
        QVERIFY2(y.f.messages.lastText().contains("J0IDW") && y.f.messages.lastText().contains("A (500003)"),
                 qPrintable(y.f.messages.lastText()));
        QTest::qWait(300);
        QCOMPARE(y.writeCommands(), 0);
    }

    void stopBeforeAnyStatusEndsAtOnceWithoutQuestion()
    {
        // Because no row ever gets a status, Stop can end the write at once.
        WriteFixture x(true,
                       QJsonObject{{"silent", true}}); // the gateway never answers: no row gets a status
        x.f.messages.answers = {Answer::Yes};
        QVERIFY(x.writes->start(*x.window));
        QCOMPARE(x.tag(), 1);
        const int before = int(x.f.messages.shown.size());
        x.window->actStop->trigger();
        QCOMPARE(x.tag(), 0);
        // The number of shown messages is unchanged, so no stop question was asked.
        QCOMPARE(int(x.f.messages.shown.size()), before); // no question
        QVERIFY(x.window->actRunAllDevice->isEnabled());
        QVERIFY(!x.window->actStop->isEnabled());
        QVERIFY(x.panel()->isVisibleTo(x.window)); // stopped by the operator: the panel stays
        // Deleting a half-set lists the ring's half-sets in the visible grid again, by name.
        QCOMPARE(x.column(1), (QStringList{"B", "C", "A"}));
        x.window->block(x.ids[1])->setSelected(true);
        // Accepts the delete confirmation that deleteSelected raises as the next modal dialog.
        onNextModal<rc::shell::TfmDeleteInformation>([](rc::shell::TfmDeleteInformation* d) { d->accept(); });
        x.window->deleteSelected();
        // After deleting C, the grid lists the remaining half-sets by name again.
        QCOMPARE(x.column(1), (QStringList{"A", "B"}));
    }

    void stopAsksShowsTheWaitingWindowAndDiscards()
    {
        // A reply delay of 3 ms slows the exchange enough to catch the AwaitingCommit state. The
        // two answers are Yes to start and Yes to stop.
        WriteFixture x(true, {}, 3);
        x.f.messages.answers = {Answer::Yes, Answer::Yes};
        QVERIFY(x.writes->start(*x.window));
        QTRY_VERIFY_WITH_TIMEOUT(x.boardStatuses().contains(status::AwaitingCommit), Long);
        x.window->actStop->trigger();
        QVERIFY(x.asked(QStringLiteral("Прервать запись настроек кольца в оборудование?")));
        QVERIFY(x.writes->waitingWindow() && x.writes->waitingWindow()->isVisible());
        // All rows end Cancelled, with a red background, while the waiting window stays up until
        // the discard is done.
        QTRY_COMPARE_WITH_TIMEOUT(x.column(3), QStringList(3, status::Cancelled), Long);
        QTRY_VERIFY_WITH_TIMEOUT(!x.writes->waitingWindow()->isVisible(), Long);
        QCOMPARE(ProgressDelegate::background(status::Cancelled), QColor(Qt::red));
        QCOMPARE(x.tag(), 0);
        // On each half-set the pending and committed layers equal the saved one, so nothing of the
        // interrupted write remains in the devices.
        for (const char* serial : {"500001", "500002", "500003"}) {
            const QJsonObject l = x.sim.control({{"op", "layers"}, {"serial", serial}});
            QCOMPARE(l.value("pending"), l.value("saved"));
            QCOMPARE(l.value("committed"), l.value("saved"));
        }
    }

    void failureEndsWithOneMessage()
    {
        // C is unreachable, so the write fails in the middle of the ring.
        WriteFixture x(true, {}, 0, QJsonObject{{"reachable", false}});
        x.f.messages.answers = {Answer::Yes};
        QVERIFY(x.writes->start(*x.window));
        QTRY_COMPARE_WITH_TIMEOUT(x.column(3), QStringList(3, status::Cancelled), Long);
        // Two messages: the start question and one failure message naming C (500002) with an error
        // icon. The later wait checks that no second failure message follows.
        QTRY_COMPARE_WITH_TIMEOUT(x.f.messages.shown.size(), 2, Long);
        QVERIFY2(x.f.messages.lastText().contains("C (500002)"), qPrintable(x.f.messages.lastText()));
        QCOMPARE(x.f.messages.shown.last().icon, rc::shell::MessageIcon::Error);
        QTest::qWait(300);
        QCOMPARE(x.f.messages.shown.size(), 2);
    }

    void closingTheWindowDuringAWriteStopsItAndClosesAfter()
    {
        WriteFixture x(true, {}, 3);
        x.f.messages.answers = {Answer::Yes, Answer::Yes};
        QVERIFY(x.writes->start(*x.window));
        QTRY_VERIFY_WITH_TIMEOUT(x.boardStatuses().contains(status::Writing), Long);
        // QPointer turns null if the window is deleted on close, which the final wait allows as
        // well as hidden.
        QPointer<TfmLoops> window = x.window;
        // close() is refused while a write runs and turns into a stop; closeTag 2 marks the window
        // as waiting to close once the stop finishes.
        QVERIFY(!window->close()); // stays while the write is stopped
        QCOMPARE(x.writes->closeTag(x.kod), 2);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull() || !window->isVisible(), Long);
    }

    // The properties window reads its half-set into its editors and writes them into the temporary storage;
    // closing it after "Нет" to the save question discards them in the half-set again.
    void propertiesWindowReadsAndWritesThroughTheEngine()
    {
        // The simulator starts C with subnet 42, which the read must bring into the editor.
        WriteFixture x(true, {}, 0, QJsonObject{{"config", QJsonObject{{"subnet", 42}}}});
        auto* properties = new rc::config::DevicePropertiesWindows(x.f.ctx(), *x.rings, x.f.shell.get());
        properties->install();
        properties->setExchangeAvailable(true);
        rc::config::TfmAdjust* w = properties->open(x.ids[1]);
        QVERIFY(w);
        QVERIFY(w->readButton()->isEnabled());
        x.f.messages.answers = {Answer::Yes};
        w->requestRead();
        QTRY_COMPARE_WITH_TIMEOUT(w->subnetEdit()->text(), QStringLiteral("42"), Long);
        // After the read, the shown message says the settings must be written back to the device.
        QTRY_VERIFY_WITH_TIMEOUT(x.asked(QStringLiteral("Необходимо перезаписать в устройство")), Long);
        QVERIFY(w->saveButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->writeButton()->isEnabled(), Long);

        w->subnetEdit()->selectAll();
        QTest::keyClicks(w->subnetEdit(), QStringLiteral("17")); // typed, as the operator does
        // requestWrite asks a question in a modal dialog. This timer fires inside that loop every
        // 20 ms and accepts whatever modal dialog is active, then it is stopped.
        QTimer accept;
        QObject::connect(&accept, &QTimer::timeout, [&] {
            if (auto* question = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                question->accept();
        });
        accept.start(20);
        w->requestWrite();
        accept.stop();
        QTRY_COMPARE_WITH_TIMEOUT(w->statusLabel()->text(), status::SettingsWritten, Long);
        const auto layer = [&](const char* name) {
            return x.sim.control({{"op", "layers"}, {"serial", "500002"}})
                .value(name)
                .toObject()
                .value("values")
                .toObject()
                .value("subnet")
                .toString();
        };
        // Committed is 17 while saved is still 42: the write reached temporary storage only.
        QCOMPARE(layer("committed"), QStringLiteral("17"));
        QCOMPARE(layer("saved"), QStringLiteral("42"));

        QPointer<rc::config::TfmAdjust> window = w;
        // No to moving the settings into permanent memory and No to saving the window; the
        // half-set then rolls back to 42 before the window goes.
        x.f.messages.answers = {Answer::No, Answer::No}; // not into permanent memory; do not save either
        auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        QVERIFY(sub);
        sub->close(); // the window stays until the half-set has confirmed the discard
        QVERIFY(!window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), Long);
        QCOMPARE(layer("committed"), QStringLiteral("42"));
        QCOMPARE(layer("pending"), QStringLiteral("42"));
        QVERIFY(x.asked(QStringLiteral("Хотите прописать из временного хранилища в постоянную память?")));
    }

    // The port matrix's "Запись в оборудование": every half-set is written and committed into its temporary
    // storage once; closing the matrix with "Да" keeps it in permanent memory everywhere.
    void matrixWriteThroughItsWindow()
    {
        WriteFixture x;
        auto* matrices = new rc::config::PortMatrixWindows(x.f.ctx(), *x.rings, x.f.shell.get());
        matrices->install();
        matrices->setWriteAvailable(true);
        // The matrix action is enabled only once the engine is ready, so it is awaited rather than
        // checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(x.window->actMatrix->isEnabled(), Long);
        QVERIFY(x.window->runCommand(RingCommand::Matrix));
        QPointer<rc::config::TfmBriges> m = matrices->window(x.kod);
        QVERIFY(m);
        QTRY_VERIFY_WITH_TIMEOUT(m->writeButton()->isEnabled(), Long);
        m->writeButton()->click();
        // Reads the statuses of the matrix write from the board, as boardStatuses does for the
        // ring write.
        const auto matrixStatuses = [&] {
            QStringList out;
            if (const auto s = x.board.find<rc::link::PortMatrixState>(x.kod))
                for (const auto& row : s->rows)
                    out << row.status;
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(matrixStatuses(), QStringList(3, status::Committed), Long);
        QTRY_VERIFY_WITH_TIMEOUT(!m->stopButton()->isEnabled(), Long); // the window has heard the end
        const auto layers = [&](const char* serial) {
            return x.sim.control({{"op", "layers"}, {"serial", serial}});
        };
        // Counts log lines equal to text exactly, so "cmmt all" does not also count "cmmt save
        // all".
        const auto count = [&](const QString& text) {
            int n = 0;
            for (const auto& e : x.sim.log())
                n += e.text == text ? 1 : 0;
            return n;
        };
        for (const char* serial : {"500001", "500002", "500003"}) {
            const QJsonObject l = layers(serial);
            // After the write every half-set's committed layer differs from saved, and one "cmmt
            // all" covered all three.
            QVERIFY2(l.value("committed") != l.value("saved"), serial); // in the temporary storage only
        }
        QCOMPARE(count("cmmt all"), 1);

        x.f.messages.answers = {Answer::Yes};
        auto* sub = qobject_cast<QMdiSubWindow*>(m->parentWidget());
        QVERIFY(sub);
        // Yes to the permanent-memory question: one "cmmt save all" and no rollback, after which
        // every committed layer equals saved with no pending changes.
        sub->close();
        QTRY_VERIFY_WITH_TIMEOUT(m.isNull(), Long);
        QVERIFY(x.asked(QStringLiteral("Хотите прописать из временного хранилища в постоянную память?")));
        for (const char* serial : {"500001", "500002", "500003"}) {
            const QJsonObject l = layers(serial);
            QVERIFY2(l.value("committed") == l.value("saved") && !l.value("pendingChanges").toBool(), serial);
        }
        QCOMPARE(count("cmmt save all"), 1);
        QCOMPARE(count("rlbk all"), 0);
    }

    void progressPictures()
    {
        // 3 of 7 done gives PROG4, a total of 0 gives PROG0, and any non-empty status text gives
        // STOP whatever the counts.
        QCOMPARE(pictureName(3, 7, QString()), QStringLiteral("PROG4"));
        QCOMPARE(pictureName(5, 0, QString()), QStringLiteral("PROG0"));
        QCOMPARE(pictureName(9, 10, QStringLiteral("Связь отсутствует")), QStringLiteral("STOP"));
        QCOMPARE(progressPicture(4).size(), QSize(73, 9));
        // committedFor(n) still counts as committed (green). AwaitingCommit is yellow and a broken
        // link is red. Writing has no background, shown by an invalid colour.
        QCOMPARE(ProgressDelegate::background(status::committedFor(7)), QColor(Qt::green));
        QCOMPARE(ProgressDelegate::background(status::AwaitingCommit), QColor(Qt::yellow));
        QCOMPARE(ProgressDelegate::background(status::BrokenLink), QColor(Qt::red));
        QVERIFY(!ProgressDelegate::background(status::Writing).isValid());
        ProgressPanel panel;
        // Row -1 appends a row. Row 5 is past the two rows there and is ignored rather than added.
        panel.setProgressRow(-1, 0, 10, QString(), "a", "1");
        panel.setProgressRow(-1, 0, 10, QString(), "b", "2");
        panel.setProgressRow(5, 3, 7, status::Writing, "x", "9"); // beyond the last row: nothing
        QCOMPARE(panel.dataRows(), 2);
        panel.setProgressRow(1, 3, 7, status::Writing, "b", "2");
        // Updating row 1 with 3 of 7 sets its picture just as pictureName does.
        QCOMPARE(panel.picture(1), QStringLiteral("PROG4"));
        panel.reset();
        QCOMPARE(panel.dataRows(), 0);
    }

    void terminalSwitchesTheTestCycle()
    {
        WriteFixture x;
        auto* trm = x.f.ctx().windows->get<rc::shell::TfmTrm>();
        QVERIFY(trm);
        // At first f1 is checked but disabled. Ticking the test box enables it, keeps f2 disabled,
        // and the flag then reaches the board's frame.
        QVERIFY(!trm->f1()->isEnabled());
        QVERIFY(trm->f1()->isChecked());
        trm->ringWriteTestBox()->setChecked(true);
        QVERIFY(trm->f1()->isEnabled());
        QVERIFY(!trm->f2()->isEnabled());
        QTRY_VERIFY(x.board.frame().ringWriteTest);
        // In the test cycle the write starts without the question, and every half-set commits on its own.
        const int before = int(x.f.messages.shown.size());
        // In the test cycle start() raises no question, which the unchanged message count shows.
        QVERIFY(x.writes->start(*x.window));
        QCOMPARE(int(x.f.messages.shown.size()), before);
        // Tag 7 marks the test cycle. The first row's status starts with Committed because
        // committedFor adds to that text.
        QTRY_VERIFY_WITH_TIMEOUT(x.tag() == 7, Long);
        QTRY_VERIFY_WITH_TIMEOUT(x.column(3).first().startsWith(status::Committed), Long);
        // Stopping here asks a question, answered Yes, after which the tag returns to 0.
        x.f.messages.answers = {Answer::Yes};
        x.window->actStop->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(x.tag(), 0, Long);
    }
};

QTEST_MAIN(TestRingWrite)
#include "tst_ring_write.moc"
