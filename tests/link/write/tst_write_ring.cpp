// The ring write against the ring simulator, end to end: what reaches the half-sets (the simulator's command
// log), what they hold afterwards in their three configuration layers, and what the ring window is told.
// Every way a write can fail must leave every half-set as it was.

#include "WriteRig.h"
#include "link/write/PropertiesExchange.h"
#include "link/write/SettingsScript.h"

#include <QtTest>

using namespace rc::link;
using namespace rc::testing;
namespace result = rc::link::write::result;
namespace status = rc::link::write::status;

// Each slot builds its own WriteRig, so no state carries over between test functions. Every slot
// follows the same order: start (optionally with per-half-set simulator options), make,
// startEngine. Only then does it ask for a write, either with requestWrite or by publishing a
// window state and calling raiseNewJob.
class TstWriteRing : public QObject
{
    Q_OBJECT

private:
    // Timeout in milliseconds for every QTRY_* wait below: 30000 ms, so 30 s. It is long enough
    // for a whole ring script to pass through the simulator.
    static constexpr int Long = 30000;
    // The three serials as QString, so they compare directly with LogEntry::to and can be given to
    // the serial-keyed rig calls. The order a, b, c matches rig.ids[0..2], as the read of C with
    // rig.ids[2] relies on.
    const QString a = QString::fromLatin1(WriteRig::A);
    const QString b = QString::fromLatin1(WriteRig::B);
    const QString c = QString::fromLatin1(WriteRig::C);

    // The saved layers before anything happened.
    QMap<QString, QJsonObject> savedBefore(WriteRig& rig)
    {
        // Keyed by serial. Callers take this snapshot after startEngine and before requestWrite,
        // so it holds the saved layers before any command of the write went out.
        QMap<QString, QJsonObject> out;
        for (const QString& s : {a, b, c})
            out[s] = rig.saved(s);
        return out;
    }
    void verifyUnchanged(WriteRig& rig, const QMap<QString, QJsonObject>& before)
    {
        for (const QString& s : {a, b, c}) {
            // The discard can still be travelling when the write has already ended, so this waits
            // up to Long for unchangedSinceSaved before the comparison below. The two checks
            // differ: the first is about what is left unsaved, the second that the saved layer
            // itself did not move.
            QTRY_VERIFY2_WITH_TIMEOUT(rig.unchangedSinceSaved(s), qPrintable(s + " keeps changes"), Long);
            QCOMPARE(rig.saved(s), before.value(s));
        }
    }

private slots:
    void writesEveryHalfSetInDeviceOrderAndSavesWhatTheDatabaseHolds()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        rig.make();
        rig.startEngine();
        rig.requestWrite();
        // A successful write ends with result::Done, every row Committed and the window's
        // actionTag back at 0.
        QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), result::Done, Long);
        QCOMPARE(rig.statuses(), QStringList(3, status::Committed));
        QCOMPARE(rig.window().actionTag, 0);

        // One half-set after the other, in device order; one commit of the whole ring, saved.
        QStringList order;
        // Collapses the log to the sequence of recipients, skipping "conn " entries and repeats.
        // For example, a log to A,A,B,B,C,A gives A,B,C,A. Only the first three are compared, so
        // traffic after C's script (such as the ring-wide commit) does not matter.
        for (const auto& entry : rig.sim.log())
            if (!entry.text.startsWith("conn ") && (order.isEmpty() || order.last() != entry.to))
                order << entry.to;
        QCOMPARE(order.mid(0, 3), (QStringList{a, b, c}));
        // Exactly one ring-wide "cmmt save all" and no "rlbk" at all: a successful write never
        // discards.
        QCOMPARE(rig.count("cmmt save all"), 1);
        QCOMPARE(rig.count("rlbk"), 0);
        // Index i names both the serial (0 = a, 1 = b, 2 = c) and the argument of savedDiffers. An
        // empty string from savedDiffers means the saved layer matches; anything else is printed
        // as the failure text.
        for (int i = 0; i < 3; ++i) {
            const QString serial = i == 0 ? a : i == 1 ? b : c;
            QVERIFY2(rig.unchangedSinceSaved(serial), qPrintable(serial));
            const QString differs = rig.savedDiffers(i);
            QVERIFY2(differs.isEmpty(), qPrintable(differs));
        }
        // The successful ring write leaves exactly one journal entry under this text.
        QCOMPARE(rig.journalCount("Запись настроек кольца в оборудование"), 1);

        // A settings read of C afterwards finds what the database holds.
        DevicePropertiesState read;
        // A read request for C, built with rig.ids[2] and c, and published like a window state;
        // readTag = 1 asks for the read.
        read.device = TDevice{rig.ids[2], c, "HS " + c, rig.ring, "127.0.0.1"};
        read.readTag = 1;
        rig.board.publish(read);
        rig.board.raiseNewJob();
        // Waits for the read to report its values; the last ReadValues record is used below.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.recordsOf(write::records::ReadValues).isEmpty(), Long);
        // What the database holds for C, loaded independently of the engine, to compare with what
        // the half-set answered.
        rc::config::DeviceProperties stored = rc::config::DevicePropertiesStore(rig.db()).load(rig.ids[2]);
        const QVariantMap values =
            rig.recordsOf(write::records::ReadValues).last().values.value("values").toMap();
        // Each key must be present in the read answer; a missing one is reported by name.
        for (const char* key : {"optic.w", "j0id.e", "j1cl.w", "sync", "subnet", "ethm", "ethd", "dcc",
                                "phtp", "astp", "j2id.C1.21", "erld.C1.21"})
            QVERIFY2(values.contains(key), key);
        // applyReadValues returns the list of differences between the read values and the stored
        // properties. An empty list means C holds exactly what the database holds.
        QCOMPARE(write::applyReadValues(values, stored), QStringList());
    }

    void stoppingLeavesNoChangeAnywhere_data()
    {
        // beforeFirstMarker picks the command that triggers the stop; beforeAnyStatus picks
        // between the window's plain stop (tag 0) and the asked-and-confirmed stop (tags 2 then
        // 3).
        QTest::addColumn<bool>("beforeFirstMarker");
        QTest::addColumn<bool>("beforeAnyStatus");
        QTest::newRow("mid-write, after the first half-set") << false << false;
        QTest::newRow("before the first marker, the operator asked") << true << false;
        QTest::newRow("before the first marker, no row reported yet") << true << true;
    }
    void stoppingLeavesNoChangeAnywhere()
    {
        QFETCH(bool, beforeFirstMarker);
        QFETCH(bool, beforeAnyStatus);
        WriteRig rig;
        QVERIFY(rig.start());
        rig.make();
        rig.startEngine();
        const auto before = savedBefore(rig);
        bool stopped = false;
        // Only read when beforeAnyStatus is set: a stop while no row has a status is answered by
        // discardDone rather than by a Stopped end.
        QSignalSpy discarded(rig.engine.get(), &MonitoringEngine::discardDone);
        // Runs for every command the simulator receives. The stopped flag makes it act once. For
        // example, in the first row (false, false) every command to A is ignored, and the first
        // command addressed to B triggers the stop.
        QObject::connect(&rig.sim, &rc::ringsim::Simulator::commandReceived, &rig.sim,
                         [&](const rc::ringsim::LogEntry& e) {
                             const bool firstWrite = e.text.startsWith("erld optic");
                             const bool secondHalfSet = e.to == b;
                             if (stopped || !(beforeFirstMarker ? firstWrite : secondHalfSet))
                                 return;
                             stopped = true;
                             if (beforeAnyStatus) {
                                 rig.setTag(0); // the window's stop while no row had a status
                             } else {
                                 rig.setTag(2); // "Прервать ...?" asked, "Да"
                                 rig.setTag(3);
                             }
                         });
        rig.requestWrite();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, Long);
        // The two kinds of stop are checked by different signs. With no status, discardDone fires
        // exactly once. Otherwise the write ends Stopped with every row Cancelled.
        if (beforeAnyStatus) {
            QTRY_COMPARE_WITH_TIMEOUT(discarded.size(), 1, Long);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), result::Stopped, Long);
            QCOMPARE(rig.statuses(), QStringList(3, status::Cancelled));
            QVERIFY(rig.endText().isEmpty()); // the operator stopped it: nothing to say
        }
        // At least one "rlbk all" and nothing counted under "cmmt": a stop never commits.
        // verifyUnchanged then checks every half-set.
        QVERIFY(rig.count("rlbk all") >= 1);
        QCOMPARE(rig.count("cmmt"), 0);
        verifyUnchanged(rig, before);
    }

    // The stop question holds the half-set being written where it is: "Да" discards at the local half-set,
    // "Нет" lets the script go on from where it stopped (no command of it goes out twice).
    void stopQuestionHoldsTheJob_data()
    {
        // The answer is written to the window as its tag: 3 for "Да", 1 for "Нет".
        QTest::addColumn<int>("answer");
        QTest::newRow("Да") << 3;
        QTest::newRow("Нет") << 1;
    }
    void stopQuestionHoldsTheJob()
    {
        QFETCH(int, answer);
        WriteRig rig;
        QVERIFY(rig.start());
        rig.make();
        rig.startEngine();
        int stopAt = -1;
        QObject::connect(&rig.sim, &rc::ringsim::Simulator::commandReceived, &rig.sim,
                         [&](const rc::ringsim::LogEntry& e) {
                             // Fires on B's "sdel all", after A's script, and raises the stop
                             // question through tag 2. stopAt only serves as the flag that the
                             // question was asked.
                             if (stopAt < 0 && e.to == b && e.text == "sdel all") {
                                 stopAt = rig.logSize();
                                 rig.setTag(2); // "Прервать запись настроек кольца в оборудование?"
                             }
                         });
        rig.requestWrite();
        QTRY_VERIFY_WITH_TIMEOUT(stopAt >= 0, Long);
        // Blocked activity shows the engine is holding the job while the question is open. The 200
        // ms wait lets any stray command arrive before answeredAt is taken. That way,
        // commandsTo(…, answeredAt) sees only what the answer caused.
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->currentActivity(), LinkMode::Blocked, Long);
        QTest::qWait(200);
        const int answeredAt = rig.logSize();
        rig.setTag(answer);
        // "Да": after the answer, A gets only "rlbk all" and B nothing. "Нет": B's "sdel all"
        // appears once over the whole log, so the script resumed instead of starting B's script
        // again.
        if (answer == 3) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), result::Stopped, Long);
            QCOMPARE(rig.commandsTo(a, answeredAt), QStringList{"rlbk all"});
            QCOMPARE(rig.commandsTo(b, answeredAt), QStringList());
            QCOMPARE(rig.statuses(), QStringList(3, status::Cancelled));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), result::Done, Long);
            const QStringList toB = rig.commandsTo(b);
            QCOMPARE(toB.count("sdel all"), 1);
            QCOMPARE(rig.statuses(), QStringList(3, status::Committed));
        }
    }

    // Every failure ends with a discard of what was written, one message, and the half-sets as they were.
    void failuresDiscardEverywhere_data()
    {
        // One simulator option object per half-set, in the order A, B, C; an empty object leaves
        // that half-set at its defaults. "reachable": false makes B unreachable, and "unanswered"
        // lists commands C does not answer.
        QTest::addColumn<QList<QJsonObject>>("halfSets");
        QTest::addColumn<QString>("expected");
        // Text the end message must contain: the unreachable half-set's serial, or the refused
        // command.
        QTest::addColumn<QString>("named");
        QTest::newRow("B cannot be reached") << QList<QJsonObject>{{}, {{"reachable", false}}, {}}
                                             << QString(result::Unreachable) << QString(WriteRig::B);
        QTest::newRow("C refuses a command")
            << QList<QJsonObject>{{}, {}, {{"unanswered", QJsonArray{"ldel all"}}}}
            << QString(result::Refused) << QStringLiteral("ldel all");
    }
    void failuresDiscardEverywhere()
    {
        QFETCH(QList<QJsonObject>, halfSets);
        QFETCH(QString, expected);
        QFETCH(QString, named);
        WriteRig rig;
        QVERIFY(rig.start(halfSets));
        rig.make();
        rig.startEngine();
        const auto before = savedBefore(rig);
        rig.requestWrite();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), expected, Long);
        QVERIFY2(rig.endText().contains(named), qPrintable(rig.endText()));
        // Exactly one Ended record, which is the single message to the operator; after that, every
        // row must be Cancelled.
        QCOMPARE(rig.recordsOf(write::records::Ended).size(), 1);
        QCOMPARE(rig.statuses(), QStringList(3, status::Cancelled));
        // Exactly one "rlbk all" is counted across the log, and no commit.
        QCOMPARE(rig.count("rlbk all"), 1);
        QCOMPARE(rig.count("cmmt"), 0);
        if (expected == result::Refused)
            QCOMPARE(rig.count("ldel all"), 3); // A's, B's and C's once: no row is written again
        verifyUnchanged(rig, before);
        // The window's action tag returns to 0 after a failure, as after a success.
        QCOMPARE(rig.window().actionTag, 0);
    }

    void invalidValueRefusesTheWriteNamingHalfSetAndField()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        // Leaves the ring's Ethernet channel at 'Авто' with ethd = 1. invalidValuesRefuseTheRing
        // refuses this as NameRing.ethw, so the write must end Invalid before any script starts.
        rig.exec("update namering set ethd=1,ethw='Авто',ethe='E.111' where kod=?", {rig.ring});
        rig.make();
        rig.startEngine();
        const auto before = savedBefore(rig);
        rig.requestWrite();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), result::Invalid, Long);
        // The message names both the field and the half-set (A is the first device checked).
        QVERIFY2(rig.endText().contains("ethw") && rig.endText().contains(a), qPrintable(rig.endText()));
        QCOMPARE(rig.count("sdel all"), 0); // nothing of a script went out
        verifyUnchanged(rig, before);
    }

    void halfSetThatNeverNotifiesIsWaitedForOnce()
    {
        WriteRig rig;
        // C never notifies. The other two half-sets are left at their defaults.
        QVERIFY(rig.start({{}, {}, {{"notifies", false}}}));
        // make is given an explicit 1200 ms here, unlike the other tests, which use its default.
        rig.make(std::chrono::milliseconds(1200));
        rig.startEngine();
        rig.requestWrite();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ended(), result::NoCommit, Long);
        // A and B commit, and C's row ends NotFound; the end text names C.
        QCOMPARE(rig.statuses(), (QStringList{status::Committed, status::Committed, status::NotFound}));
        QVERIFY2(rig.endText().contains(c), qPrintable(rig.endText()));
        // Gives the engine time to send anything more. A single "cmmt save all" afterwards shows
        // the silent half-set was not waited for a second time.
        QTest::qWait(500);
        QCOMPARE(rig.count("cmmt save all"), 1);
        // A write that ended NoCommit leaves no journal entry under the success text.
        QCOMPARE(rig.journalCount("Запись настроек кольца в оборудование"), 0);
    }

    void droppedLinkGivesOneMessageAndDiscardsFirstAfterReconnecting()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        rig.make();
        rig.startEngine();
        const auto before = savedBefore(rig);
        QSignalSpy discarded(rig.engine.get(), &MonitoringEngine::discardDone);
        int dropAt = -1;
        // Records the log size at the first session close. Commands from that point on are what
        // the engine sends after reconnecting.
        QObject::connect(&rig.sim, &rc::ringsim::Simulator::sessionClosed, &rig.sim,
                         [&](const QString&, int) {
                             if (dropAt < 0)
                                 dropAt = rig.logSize();
                         });
        // The gateway drops the session in the middle of B's script.
        QObject::connect(
            &rig.sim, &rc::ringsim::Simulator::commandReceived, &rig.sim,
            [&](const rc::ringsim::LogEntry& e) {
                // The fault is set on B's "sdel all", so A's script has already gone out when the
                // session drops.
                if (e.to == b && e.text == "sdel all")
                    rig.sim.control(
                        {{"op", "ring"}, {"set", QJsonObject{{"faults", QJsonObject{{"dropAfter", 5}}}}}});
            });
        rig.requestWrite();
        QTRY_VERIFY_WITH_TIMEOUT(dropAt >= 0, Long);
        // After the drop, every row shows BrokenLink, and the engine reports one discard.
        QTRY_COMPARE_WITH_TIMEOUT(rig.statuses(), QStringList(3, status::BrokenLink), Long);
        QTRY_COMPARE_WITH_TIMEOUT(discarded.size(), 1, Long);
        QCOMPARE(rig.messages, 1);
        // The first command after the drop must be "rlbk all": the discard comes before anything
        // else once the link is back.
        const QStringList after = rig.commandsOnly(dropAt);
        QVERIFY(!after.isEmpty());
        QCOMPARE(after.first(), QStringLiteral("rlbk all"));
        verifyUnchanged(rig, before);
        // Checked again after verifyUnchanged's wait, so the reconnection and discard did not
        // raise a second message.
        QCOMPARE(rig.messages, 1);
    }

    // The port matrix write commits into the temporary storage of every half-set ("cmmt all" once), and a
    // later "cmmt save all" keeps it in permanent memory.
    void matrixWriteCommitsThenSaves()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        // Fills the temporary tables with the ring's devices and link rows. The matrix write reads
        // these working copies, not the saved tables.
        rig.exec("insert into tempdevices select * from devices where loop=?", {rig.ring});
        rig.exec(QStringLiteral("insert into templinksetup%1 select * from linksetup%1").arg(rig.ring));
        rig.make();
        rig.startEngine();
        // Collects only the PortMatrix window's Ended records, so records of other windows do not
        // disturb the counts.
        auto ended = [&] {
            QList<WindowRecord> out;
            for (const WindowRecord& r : rig.records)
                if (r.window == WindowKind::PortMatrix && r.what == write::records::Ended)
                    out << r;
            return out;
        };
        PortMatrixState m;
        m.ring = rig.ring;
        m.address = "127.0.0.1";
        // Button tag 1 starts the write. The setting we100 = true shows up below as "v3en W.100=ON
        // E.100=ON" and "V3AD W.100=E.100", once for each of the three half-sets.
        m.buttonTag = 1;
        m.rows = write::ringWriteRows(rig.db(), rig.ring);
        m.settings = {{"we100", true}};
        rig.board.publish(m);
        rig.board.raiseNewJob();
        QTRY_COMPARE_WITH_TIMEOUT(ended().size(), 1, Long);
        QCOMPARE(ended().first().values.value("result").toString(), result::Done);
        QVERIFY(ended().first().values.value("written").toBool());
        // One "cmmt all" for the whole ring; "cmmt save all" follows only on the second press.
        QCOMPARE(rig.count("cmmt all"), 1);
        QVERIFY(rig.log().filter("v3en W.100=ON E.100=ON").size() == 3);
        QVERIFY(rig.log().filter("V3AD W.100=E.100").size() == 3);
        for (const QString& serial : {a, b, c}) {
            // Pending equals committed, so nothing is left uncommitted. Committed differs from
            // saved, so the change is not yet in permanent memory.
            const QJsonObject l = rig.layers(serial);
            QCOMPARE(l.value("pending"), l.value("committed"));
            QVERIFY(l.value("committed") != l.value("saved")); // in the temporary storage only
        }
        // Tag 6 asks for the save; the second Ended record reports saved = true.
        rig.board.modify<PortMatrixState>(rig.ring, [](PortMatrixState& w) { w.buttonTag = 6; });
        rig.board.raiseNewJob();
        QTRY_COMPARE_WITH_TIMEOUT(ended().size(), 2, Long);
        QVERIFY(ended().last().values.value("saved").toBool());
        QCOMPARE(rig.count("cmmt save all"), 1);
        for (const QString& serial : {a, b, c})
            QVERIFY(rig.unchangedSinceSaved(serial));
        // The save leaves one journal entry under this text.
        QCOMPARE(rig.journalCount("Прописан в оборудование"), 1);
    }

    // The properties window writes one half-set into its temporary storage; the close question keeps it
    // ("cmmt save") or discards it ("rlbk", which returns the half-set to its permanent memory).
    void propertiesWriteKeepsOrDiscards_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("kept") << true;
        QTest::newRow("discarded") << false;
    }
    void propertiesWriteKeepsOrDiscards()
    {
        QFETCH(bool, keep);
        WriteRig rig;
        QVERIFY(rig.start());
        rig.make();
        rig.startEngine();
        // B's saved layer before the write, to show the temporary write leaves it alone.
        const QJsonObject before = rig.saved(b);
        // Properties of B loaded from the database, with subnet changed to "33" in memory only.
        rc::config::DeviceProperties values = rc::config::DevicePropertiesStore(rig.db()).load(rig.ids[1]);
        values.settings.subnet = "33";
        DevicePropertiesState w;
        w.device = TDevice{rig.ids[1], b, "HS " + b, rig.ring, "127.0.0.1"};
        w.writeTag = 1;
        // The script is built with a default PropertiesChoice, and only its command list is taken.
        w.payload = write::propertiesWriteScript(rig.db(), values, {}).script;
        rig.board.publish(w);
        rig.board.raiseNewJob();
        // Each step of the window ends with one Finished record: first the write, then the close.
        auto finished = [&] { return rig.recordsOf(write::records::Finished).size(); };
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 1, Long);
        QCOMPARE(rig.recordsOf(write::records::TemporaryStorage).last().values.value("written").toBool(),
                 true);
        // The committed layer of B holds subnet "33", while the saved layer is still the one taken
        // before.
        QCOMPARE(
            rig.layers(b).value("committed").toObject().value("values").toObject().value("subnet").toString(),
            QStringLiteral("33"));
        QCOMPARE(rig.saved(b), before);

        rig.board.modify<DevicePropertiesState>(
            rig.ids[1], [keep](DevicePropertiesState& s) { s.writeTag = keep ? 2 : 3; });
        rig.board.raiseNewJob();
        QTRY_COMPARE_WITH_TIMEOUT(finished(), 2, Long);
        QVERIFY(rig.recordsOf(write::records::Finished).last().values.value("close").toBool());
        QVERIFY(rig.unchangedSinceSaved(b));
        // A kept write leaves "33" in the saved layer. A discarded one leaves the subnet as it
        // was.
        const QString subnet = rig.saved(b).value("values").toObject().value("subnet").toString();
        QCOMPARE(subnet,
                 keep ? QStringLiteral("33") : before.value("values").toObject().value("subnet").toString());
        // Exactly one of "cmmt save" or "rlbk" goes out, depending on the answer.
        QCOMPARE(rig.count(keep ? "cmmt save" : "rlbk"), 1);
        QCOMPARE(rig.journalCount("Настройки прописаны"), keep ? 1 : 0);
    }

    // The test cycle: every half-set commits on its own; the optics of the ring are read in block order from
    // the half-set after the local one until the interval is over; then the next half-set is written.
    void testCycleCommitsEachHalfSetAndReadsTheRingInTurn()
    {
        WriteRig rig;
        QVERIFY(rig.start());
        rig.make();
        // The frame's ringWriteTest switch turns the ring write into the test cycle.
        rig.board.modifyFrame([](FrameState& f) { f.ringWriteTest = true; });
        rig.startEngine();
        rig.requestWrite();
        // The window reaches action tag 7 once the first row is committed and the cycle has
        // started.
        QTRY_COMPARE_WITH_TIMEOUT(rig.window().actionTag, 7, Long);
        QVERIFY(rig.statuses().first().startsWith(status::Committed));
        // A committed by itself; no ring-wide commit.
        QCOMPARE(rig.count("cmmt"), 1);
        QCOMPARE(rig.count("cmmt save all"), 0);
        // Reading goes B, C, A, B ... while the clock stands still.
        QTRY_VERIFY_WITH_TIMEOUT(rig.log().filter("> oerr").size() >= 4, Long);
        QStringList readers;
        // Log lines have the form "serial> command", so the text before the first '>' is the
        // half-set that was read.
        for (const QString& line : rig.log().filter("> oerr"))
            readers << line.section('>', 0, 0);
        QCOMPARE(readers.mid(0, 4), (QStringList{b, c, a, b}));
        // C's west errors grow after the baseline: the error window hears of it.
        rig.sim.control(
            {{"op", "halfset"},
             {"serial", c},
             {"set", QJsonObject{{"counters", QJsonObject{{"oerr.w", QJsonObject{{"count", 5}}}}}}}});
        QTRY_VERIFY_WITH_TIMEOUT(!rig.recordsOf(write::records::TestLines).isEmpty(), Long);
        const QStringList lines =
            rig.recordsOf(write::records::TestLines).first().values.value("lines").toStringList();
        QVERIFY2(lines.first().endsWith(c + ": Канал по оптике \"Запад\" отсутствует (1ош.)"),
                 qPrintable(lines.first()));
        // Eleven seconds later the next half-set is written.
        const int before = rig.logSize();
        rig.clock = rig.clock.addSecs(11);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log(before).filter(b + "> cmmt").size() == 1, Long);
        QTRY_COMPARE_WITH_TIMEOUT(rig.statuses().at(0), status::committedFor(10), Long);
        // C's turn; once every row has had its ten seconds, the write starts again from the first row.
        rig.clock = rig.clock.addSecs(11);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log(before).filter(c + "> cmmt").size() == 1, Long);
        QTRY_COMPARE_WITH_TIMEOUT(rig.statuses().at(1), status::committedFor(10), Long);
        rig.clock = rig.clock.addSecs(11);
        QTRY_VERIFY_WITH_TIMEOUT(rig.log(before).filter(a + "> cmmt").size() == 1, Long);
        QCOMPARE(rig.count("cmmt save all"), 0);
    }
};

QTEST_GUILESS_MAIN(TstWriteRing)
#include "tst_write_ring.moc"
