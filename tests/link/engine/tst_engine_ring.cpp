// The monitoring engine against the ring simulator over loopback TELNET, on a real database file.

#include "EngineRig.h"
#include "link/monitor/BasicParsers.h"

#include <QRegularExpression>
#include <QtTest>

using namespace rc::link;

Q_DECLARE_METATYPE(rc::link::LinkMode)

namespace {

const QString Gateway = QStringLiteral("100001");
const QString Second = QStringLiteral("100002");
const QString Third = QStringLiteral("100003");

// Jobs finished by the engine, as half-set ids.
struct JobRecorder
{
    QList<int> ids;
    QList<LinkMode> modes;
    explicit JobRecorder(MonitoringEngine& engine)
    {
        QObject::connect(&engine, &MonitoringEngine::jobFinished, &engine,
                         [this](LinkMode mode, const TDevice& job) {
                             ids << job.id;
                             modes << mode;
                         });
    }
    int count(int id) const { return int(ids.count(id)); }
};

// A parser for an activity whose own parser comes later: it only empties the buffer at each prompt.
class QuietParser : public ActivityParser
{
public:
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext&) override
    {
        if (step.prompt)
            buffer.clear();
    }
};

// The program's parsers, and quiet ones registered for more activities.
class ParsersWith : public ReplyParsers
{
public:
    explicit ParsersWith(QList<LinkMode> extra)
        : m_extra(std::move(extra))
    {}
    ActivityParser* parser(LinkMode activity) override
    {
        return m_extra.contains(activity) ? &m_quiet : m_base->parser(activity);
    }
    void ensureSlots(int count) override { m_base->ensureSlots(count); }
    void resetSlot(int slot) override { m_base->resetSlot(slot); }

private:
    std::unique_ptr<ReplyParsers> m_base = makeReplyParsers();
    QList<LinkMode> m_extra;
    QuietParser m_quiet;
};

// The program's parsers, with a ring polling parser that gives its job up at the first complete "OERR
// REPORT" (a reply the engine takes for one that lets the job go on).
class RingJobGivenUpOnce : public ReplyParsers
{
public:
    ActivityParser* parser(LinkMode activity) override
    {
        return activity == LinkMode::RingPolling ? &m_ring : m_base->parser(activity);
    }
    void ensureSlots(int count) override { m_base->ensureSlots(count); }
    void resetSlot(int slot) override { m_base->resetSlot(slot); }

private:
    class GivesUp : public ActivityParser
    {
    public:
        void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override
        {
            if (!step.prompt)
                return;
            if (!m_done && buffer.text().contains(QLatin1String("OERR REPORT"))) {
                m_done = true;
                context.raiseNewJob();
                context.setScriptPosition(0);
                context.dropCurrentJob();
            }
            buffer.clear();
        }

    private:
        bool m_done = false;
    };
    std::unique_ptr<ReplyParsers> m_base = makeReplyParsers();
    GivesUp m_ring;
};

// A window's request on the board, and its tag as the engine leaves it.
struct Request
{
    QString kind;
    int ring = 0;
    TDevice device;

    void post(RequestBoard& board) const
    {
        const QList<ProgressRow> rows{{device.serialnumber, device.name, {}}};
        if (kind == "matrix commit")
            board.publish(PortMatrixState{ring, device.IP, 5, 0, rows});
        else if (kind == "ring write")
            board.publish(RingWindowState{ring, device.IP, 1, rows});
        else if (kind == "ring rollback")
            board.publish(RingWindowState{ring, device.IP, 3, rows});
        else if (kind == "settings read")
            board.publish(DevicePropertiesState{device, 1, 0, 0});
        else if (kind == "reserve tract read")
            board.publish(DialogState{WindowKind::ReserveTract, device, true, 2, {}});
        else if (kind == "half-set information")
            board.publish(DialogState{WindowKind::HalfSetInfo, device, true, 1, {}});
        board.raiseNewJob();
    }
    int tag(const RequestBoard& board) const
    {
        if (kind == "matrix commit")
            return board.find<PortMatrixState>(ring)->buttonTag;
        if (kind.startsWith("ring "))
            return board.find<RingWindowState>(ring)->actionTag;
        if (kind == "settings read")
            return board.find<DevicePropertiesState>(device.id)->readTag;
        if (kind == "reserve tract read")
            return board.find<DialogState>(WindowKind::ReserveTract)->buttonTag;
        return board.find<DialogState>(WindowKind::HalfSetInfo)->buttonTag;
    }
};

} // namespace

class EngineRingTest : public QObject
{
    Q_OBJECT
private slots:
    void connectsIdentifiesAndAddressesOtherHalfSets()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("Кольцо", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int b = rig.addHalfSet(ring, Second, {"oerrmone"});
        rig.makeEngine();
        QSignalSpy states(rig.engine.get(), &MonitoringEngine::linkStateChanged);
        QSignalSpy texts(rig.engine.get(), &MonitoringEngine::statusTextChanged);
        JobRecorder jobs(*rig.engine);
        rig.startEngine();

        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 2 && jobs.count(b) >= 2, 5000);
        QCOMPARE(rig.engine->localSerial(), Gateway);
        QCOMPARE(rig.scalar("select localSerialnumber from namering where kod=?", {ring}).toString(),
                 Gateway);
        // One session; the indicator went connecting, then connected with the gateway's address.
        QCOMPARE(rig.sim.sessionCount(), 1);
        QVERIFY(states.size() >= 2);
        QCOMPARE(states.at(0).at(0).toInt(), int(MonitoringEngine::IndicatorConnecting));
        QCOMPARE(states.at(1).at(0).toInt(), int(MonitoringEngine::IndicatorConnected));
        QCOMPARE(states.at(1).at(1).toString(), QStringLiteral("127.0.0.1"));
        bool ringText = false;
        for (const QList<QVariant>& t : texts)
            ringText = ringText ||
                       (t.at(0).toInt() == 2 && t.at(1).toString() == QStringLiteral("Опт.кольцо: Кольцо"));
        QVERIFY(ringText);

        // The second half-set is addressed with conn; the gateway's own commands need none the first time.
        const QStringList log = rig.log();
        const qsizetype conn = log.indexOf(Gateway + "> conn " + Second);
        QVERIFY2(conn >= 0, qPrintable(log.join('\n')));
        QCOMPARE(log.mid(conn + 1, 2), (QStringList{Second + "> oerr e", Second + "> c2rd e"}));
        QVERIFY(log.contains(Gateway + "> oerr w"));
        // Every command was sent after the previous one's reply: the simulator saw no two commands of one job
        // while a reply was pending (its log order is the script order).
        QCOMPARE(rig.journalCount("Нет сети"), 0);
    }

    void ringPollingScripts_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("vc3Switches");
        QTest::addColumn<bool>("tracts");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("OERRMONW only")
            << QStringList{"oerrmonw"} << QString() << false << QStringList{"oerr w", "c2rd w"};
        QTest::newRow("paths and identifiers")
            << QStringList{"oerrmone", "syncmon", "j0monw", "j1mone"} << QString() << false
            << QStringList{"oerr e", "c2rd e", "svew", "j0rd w", "j1rd e"};
        const QStringList vc3{"v3ermonw", "v3ermone", "v3b8monw", "v3b8mone",
                              "v3trmonw", "v3trmone", "v3rdmonw", "v3rdmone"};
        QTest::newRow("we200 only with V3ER flags")
            << vc3 << QStringLiteral("we200") << false
            << QStringList{"v3er w.200", "v3er e.200", "v3b8 w", "v3b8 e",
                           "v3tr w",     "v3tr e",     "v3rd w", "v3rd e"};
        QTest::newRow("we100 and we300")
            << QStringList{"v3ermone", "v3b8monw"} << QStringLiteral("we100,we300") << false
            << QStringList{"v3er e.100", "v3er e.300", "v3b8 w"};
        QTest::newRow("all three VC-3 switches")
            << QStringList{"v3ermonw", "v3ermone", "v3trmone"} << QStringLiteral("we100,we200,we300") << false
            << QStringList{"v3er w", "v3er e", "v3tr e"};
        QTest::newRow("VC-3 flags without a switch")
            << vc3 << QString() << true
            << QStringList{"j2rd C1.3", "ssel C1.3",   "trer C1.3",   "j2rd C1.5", "ssel C1.5",
                           "trer C1.5", "ests ETH2.1", "eerr ETH2.1", "vcrd C1.5"};
    }
    void ringPollingScripts()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, vc3Switches);
        QFETCH(bool, tracts);
        QFETCH(QStringList, expected);

        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(ring, Gateway, {}); // the gateway itself has nothing to poll
        const int b = rig.addHalfSet(ring, Second, flags);
        for (const QString& sw : vc3Switches.split(',', Qt::SkipEmptyParts))
            rig.exec(QStringLiteral("update namering set %1=1 where kod=?").arg(sw), {ring});
        if (tracts) {
            const QString table = QStringLiteral("linksetup%1").arg(ring);
            // kod 1: the far end; a controlled stream tract C1.3, a controlled port tract C1.5 (also its
            // VC-12 label), an uncontrolled tract, a looped-back one and a controlled Ethernet port ETH2.1.
            auto row = [&](int plateTo, int plate, int nport, int npotok, bool adjust, bool control,
                           bool loop) {
                rig.exec(QStringLiteral(
                             "insert into %1 (koddevice, plateto, platefrom, nport, plate, npotok, adjust, "
                             "control, zavorottracts, prmd, ssel) values (?,?,?,?,?,?,?,?,?,?,?)")
                             .arg(table),
                         {b, plateTo, 1, nport, plate, npotok, adjust, control, loop, "динамический", 0});
            };
            row(1, 1, 13, 3, false, true, false);
            row(1, 1, 5, 0, true, true, false);
            row(1, 1, 14, 4, false, false, false);
            row(1, 1, 16, 6, false, true, true);
            row(6, 2, 1, 0, true, true, false);
        }
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(b) >= 1, 5000);
        QStringList sent = rig.commandsTo(Second);
        sent = sent.mid(0, expected.size());
        QCOMPARE(sent, expected);
    }

    void twoRingsBehindTwoGateways()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("east", "127.0.0.1", rig.port, {Gateway, Second}),
                              EngineRig::ringJson("west", "127.0.0.2", rig.port, {"200001", "200002"})}));
        const int r1 = rig.addRing("Восток", "127.0.0.1", Gateway);
        const int r2 = rig.addRing("Запад", "127.0.0.2", "200001");
        // Work-list order interleaves the rings: the link moves between the gateways.
        const int a1 = rig.addHalfSet(r1, Gateway);
        const int a2 = rig.addHalfSet(r2, "200001");
        const int b1 = rig.addHalfSet(r1, Second);
        const int b2 = rig.addHalfSet(r2, "200002");
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(
            jobs.count(a1) >= 2 && jobs.count(a2) >= 2 && jobs.count(b1) >= 2 && jobs.count(b2) >= 2, 8000);
        QVERIFY(rig.commandsTo("200002").contains("oerr w"));
        QVERIFY(rig.commandsTo(Second).contains("oerr w"));
        QCOMPARE(rig.journalCount("Нет сети"), 0);
        QCOMPARE(rig.scalar("select localSerialnumber from namering where kod=?", {r2}).toString(),
                 QStringLiteral("200001"));
    }

    void sessionClosedByTheGatewayIsOpenedAgain()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int b = rig.addHalfSet(ring, Second);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1 && jobs.count(b) >= 1, 5000);
        rig.sim.control({{"op", "drop"}, {"ring", "r"}});
        const int before = jobs.count(a) + jobs.count(b);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) + jobs.count(b) >= before + 4, 5000);
        QCOMPARE(rig.sim.sessionCount(), 1);
        // A session the gateway ended is a lost link until the gateway answers again.
        QCOMPARE(rig.journalCount("Нет сети"), 1);
        QCOMPARE(rig.journalCount("Соединение восстановлено"), 1);
    }

    void ringPollingOrderOverTheWire()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second, Third})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int b = rig.addHalfSet(ring, Second);
        rig.addHalfSet(ring, Third, {}); // not monitored: never a target
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        QSignalSpy progress(rig.engine.get(), &MonitoringEngine::progressChanged);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.ids.size() >= 5, 5000);
        // B, (empty), A, B, (empty), A ...
        QCOMPARE(jobs.ids.mid(0, 5), (QList<int>{b, a, b, a, b}));
        QVERIFY(rig.commandsTo(Third).isEmpty());
        // Each job sets the bar to 0 of its two commands and moves it with each reply.
        bool sawFull = false;
        for (const QList<QVariant>& p : progress)
            sawFull = sawFull || (p.at(0).toInt() == 2 && p.at(1).toInt() == 2);
        QVERIFY(sawFull);
    }

    // The next command of a polling job goes out as soon as the reply before it has surely come whole, before
    // that reply is read. The gateway sees the commands of the plain cycle in their order, in one session,
    // and the replies are read as before.
    void pollingCommandsGoOutAheadInTheirOrder()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second, Third})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const QStringList flags{"oerrmone", "syncmon", "j0monw", "j1mone"};
        const QStringList script{"oerr e", "c2rd e", "svew", "j0rd w", "j1rd e"};
        const int a = rig.addHalfSet(ring, Gateway, flags);
        rig.addHalfSet(ring, Second, flags);
        rig.addHalfSet(ring, Third, flags);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 4, 10000);
        rig.engine->stop();

        // Every job of the three half-sets runs the whole script in order, each after its own "conn".
        QString addressed = Gateway;
        qsizetype inScript = 0;
        for (const QString& line : rig.log()) {
            const QString to = line.section(QStringLiteral("> "), 0, 0);
            const QString text = line.section(QStringLiteral("> "), 1);
            if (text.startsWith(QLatin1String("conn "))) {
                QCOMPARE(inScript, 0); // a job ended only after its last command
                addressed = text.mid(5);
                continue;
            }
            QCOMPARE(to, addressed);
            QCOMPARE(text, script.at(inScript));
            inScript = (inScript + 1) % script.size();
        }
        // Of each job's six commands ("conn" and five), the five after the first reply went out ahead.
        const quint64 sent = rig.engine->commandsSent();
        const quint64 ahead = rig.engine->commandsSentAhead();
        QVERIFY2(ahead * 6 >= sent * 4, qPrintable(QStringLiteral("%1 of %2").arg(ahead).arg(sent)));
        QCOMPARE(rig.sim.connectionAttempts(), 1);
        QCOMPARE(rig.journalCount("Нет сети"), 0);
    }

    // A reply the engine sent the next command ahead of, whose parser then gives the job up: the answer to
    // the command already out must not be read into the next job. That session ends and the link is opened
    // again, without an outage in the journal; polling goes on.
    void commandSentAheadOfAJobGivenUpEndsItsSession()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(ring, Gateway, {});
        const int b = rig.addHalfSet(ring, Second); // oerr w, c2rd w
        rig.makeEngine(EngineRig::shortTimings(), std::make_unique<RingJobGivenUpOnce>());
        JobRecorder jobs(*rig.engine);
        QTest::ignoreMessage(QtWarningMsg, "monitoring: a command sent ahead was not confirmed; the link is "
                                           "reopened");
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(b) >= 2, 5000);
        QCOMPARE(rig.sim.connectionAttempts(), 2);
        QCOMPARE(rig.sim.sessionCount(), 1);
        QCOMPARE(rig.journalCount("Нет сети"), 0);
        // The first session ended with the command sent ahead; the next jobs ran their whole script.
        const QStringList sent = rig.commandsTo(Second);
        QCOMPARE(sent.mid(0, 6), (QStringList{"oerr w", "c2rd w", "oerr w", "c2rd w", "oerr w", "c2rd w"}));
    }

    void quietNetworkLeavesTheDatabaseAlone()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway, {"oerrmonw", "oerrmone", "syncmon"});
        const int b = rig.addHalfSet(ring, Second, {"oerrmonw", "j0monw", "j1mone"});
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        // The first rounds record what was found; then nothing changes on the ring.
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 3 && jobs.count(b) >= 3, 10000);
        auto dataVersion = [&] { return rig.scalar("PRAGMA data_version").toLongLong(); };
        const qint64 version = dataVersion();
        const QStringList journal = rig.journal();
        const int seen = jobs.count(b);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(b) >= seen + 10, 20000);
        // No other connection committed anything meanwhile: not a row, not an unchanged value written again.
        QCOMPARE(dataVersion(), version);
        QCOMPARE(rig.journal(), journal);
    }

    void settingsChangedElsewhereReachTheNextJob()
    {
        // The engine keeps what its jobs read until another connection commits: a change made through the
        // GUI's connection while polling runs is what the next job of that half-set polls.
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(ring, Gateway, {});
        const int b = rig.addHalfSet(ring, Second, {"oerrmonw"});
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(b) >= 3, 10000);
        QVERIFY(!rig.commandsTo(Second).contains("svew"));

        rig.exec("update devices set syncmon=1, oerrmonw=0 where id=?", {b});
        const int from = rig.logSize();
        const int seen = jobs.count(b);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(b) >= seen + 2, 10000);
        // The job that was running may still end with its old script; the one after it polls the new one.
        const QStringList after = rig.commandsTo(Second, from);
        QVERIFY2(!after.isEmpty() && after.last() == "svew", qPrintable(after.join(',')));
        QVERIFY2(after.count("oerr w") <= 1, qPrintable(after.join(',')));
    }

    void halfSetMissingFromDevicesGetsNoCommands()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int b = rig.addHalfSet(ring, Second);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.rebuild();                                            // the work list still holds B ...
        rig.exec("update devices set visible=0 where id=?", {b}); // ... which is then deleted
        rig.engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 2 && jobs.count(b) >= 1, 5000);
        QVERIFY2(rig.commandsTo(Second).isEmpty(), qPrintable(rig.commandsTo(Second).join(',')));
        QVERIFY(rig.commandsTo(Gateway).contains("oerr w"));
    }

    void halfSetTheRingDoesNotKnow()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int ghost = rig.addHalfSet(ring, "100009"); // "DEVICE NOT FOUND": the job is dropped
        const int b = rig.addHalfSet(ring, Second);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 2 && jobs.count(b) >= 2, 5000);
        QCOMPARE(jobs.count(ghost), 0);
        QVERIFY(rig.log().contains(Gateway + "> conn 100009") ||
                rig.log().contains(Second + "> conn 100009"));
        QVERIFY(rig.commandsTo("100009").isEmpty());
        QCOMPARE(rig.journalCount("Не найдено устройство"), 0);
    }

    void connCrossingTheRingHasTheLongerTimeout_data()
    {
        QTest::addColumn<int>("afterConnMs");
        QTest::addColumn<bool>("reached");
        QTest::newRow("longer than the crossing") << 1200 << true;
        QTest::newRow("shorter than the crossing") << 300 << false;
    }
    void connCrossingTheRingHasTheLongerTimeout()
    {
        QFETCH(int, afterConnMs);
        QFETCH(bool, reached);
        EngineRig rig;
        QJsonObject ring = EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second});
        ring["timing"] = QJsonObject{{"connMs", 600}, {"replyMs", 0}}; // the gateway echoes at once
        QVERIFY(rig.startSim({ring}));
        const int kod = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(kod, Gateway, {});
        const int b = rig.addHalfSet(kod, Second);
        Timings timings = EngineRig::shortTimings();
        timings.idle = std::chrono::milliseconds(250);
        timings.afterConn = std::chrono::milliseconds(afterConnMs);
        rig.makeEngine(timings);
        JobRecorder jobs(*rig.engine);
        rig.startEngine(timings);
        if (reached) {
            QTRY_VERIFY_WITH_TIMEOUT(jobs.count(b) >= 1, 5000);
            QCOMPARE(rig.journalCount("Нет сети"), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Нет сети"), 1, 5000);
            QCOMPARE(jobs.count(b), 0);
        }
    }

    void noMonitoredHalfSetOpensNoLink()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(ring, Gateway, {});
        const int other =
            rig.addRing("Без шлюза", "127.0.0.1", "000000"); // never polled without a local serial
        rig.addHalfSet(other, Second);
        rig.makeEngine();
        QSignalSpy states(rig.engine.get(), &MonitoringEngine::linkStateChanged);
        // The frame takes what the engine gathered each time it is told (as the program's frame does): with
        // nothing to poll there is nothing new to tell it after the first pass.
        int frameNotices = 0;
        QObject::connect(rig.engine.get(), &MonitoringEngine::frameFeedReady, rig.engine.get(), [&] {
            ++frameNotices;
            rig.engine->frameFeed().take();
        });
        rig.startEngine();
        QTest::qWait(400);
        QVERIFY(rig.engine->passCount() > 5);
        QVERIFY2(frameNotices <= 1, qPrintable(QString::number(frameNotices)));
        QCOMPARE(rig.sim.sessionCount(), 0);
        QVERIFY(rig.sim.log().isEmpty());
        QVERIFY(states.isEmpty());
        QVERIFY(rig.engine->currentJob().isEmpty());
    }

    void outageJournalledOnceAndRecoveryOnce()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        rig.addHalfSet(ring, Second);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        QSignalSpy states(rig.engine.get(), &MonitoringEngine::linkStateChanged);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1, 5000);

        // The gateway stops answering: idle timeouts, reconnections that get no prompt.
        rig.sim.control({{"op", "ring"}, {"set", QJsonObject{{"faults", QJsonObject{{"silent", true}}}}}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Нет сети"), 1, 5000);
        QCOMPARE(rig.scalar("select status_net from namering where kod=?", {ring}).toInt(), 0);
        const int sessions = int(rig.sim.log().size());
        QTRY_VERIFY_WITH_TIMEOUT(rig.sim.sessionCount() >= 1 && rig.sim.log().size() >= sessions, 3000);
        QTest::qWait(1500); // several more timeouts
        QCOMPARE(rig.journalCount("Нет сети"), 1);
        bool noNetwork = false;
        for (const QList<QVariant>& s : states)
            noNetwork = noNetwork || s.at(0).toInt() == MonitoringEngine::IndicatorNoNetwork;
        QVERIFY(noNetwork);

        // It answers again.
        rig.sim.control({{"op", "ring"}, {"set", QJsonObject{{"faults", QJsonObject{{"silent", false}}}}}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Соединение восстановлено"), 1, 5000);
        const int before = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) > before + 1, 5000);
        QCOMPARE(rig.journalCount("Соединение восстановлено"), 1);
        QCOMPARE(rig.journalCount("Нет сети"), 1);
        QCOMPARE(rig.scalar("select status_net from namering where kod=?", {ring}).toInt(), 1);
        QCOMPARE(
            rig.scalar("select count(*) from statistics where event='Нет сети' and kodloop=? and command=-1",
                       {ring})
                .toInt(),
            1);
    }

    // A gateway that fails is retried after growing pauses, and its outage is reported once: one "Нет сети",
    // no "Соединение восстановлено" for a session that shows a prompt and answers nothing, one entry in the
    // error window (with its time and gateway) for a socket error. Once it answers, recovery is journalled
    // once and the pauses end.
    void failingGatewayIsRetriedWithPausesAndReportedOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("socketError");
        QTest::newRow("connection refused") << QStringLiteral("offline") << true;
        QTest::newRow("closed at once") << QStringLiteral("refuse") << false;
        QTest::newRow("prompt, then no answer") << QStringLiteral("mute") << false;
        QTest::newRow("no prompt") << QStringLiteral("silent") << false;
    }
    void failingGatewayIsRetriedWithPausesAndReportedOnce()
    {
        QFETCH(QString, fault);
        QFETCH(bool, socketError);
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        auto setFault = [&](bool on) {
            QVERIFY(
                rig.sim.control({{"op", "ring"}, {"set", QJsonObject{{"faults", QJsonObject{{fault, on}}}}}})
                    .value("ok")
                    .toBool());
        };
        setFault(true);
        Timings timings = EngineRig::shortTimings();
        timings.idle = std::chrono::milliseconds(250);
        timings.reconnectFirst = std::chrono::milliseconds(400);
        timings.reconnectMax = std::chrono::milliseconds(1600);
        rig.makeEngine(timings);
        JobRecorder jobs(*rig.engine);
        QSignalSpy errors(rig.engine.get(), &MonitoringEngine::errorReported);
        rig.startEngine(timings);
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Нет сети"), 1, 5000);

        // Without pauses a refused gateway saw dozens of connections a second, a silent one one after every
        // timeout (about 12 in this time); now 0.4 s, 0.8 s, 1.6 s, 1.6 s ... pass between the attempts.
        const quint64 from = rig.engine->link().connectAttempts();
        QTest::qWait(3000);
        const quint64 attempts = rig.engine->link().connectAttempts() - from;
        QVERIFY2(attempts >= 1 && attempts <= 5, qPrintable(QString::number(attempts)));
        if (fault == QStringLiteral("refuse"))
            QVERIFY(quint64(rig.sim.connectionAttempts()) <= rig.engine->link().connectAttempts());
        QCOMPARE(rig.journalCount("Нет сети"), 1);
        QCOMPARE(rig.journalCount("Соединение восстановлено"), 0);
        QCOMPARE(jobs.count(a), 0);
        if (socketError) {
            QCOMPARE(errors.size(), 2);
            const QRegularExpression line(QStringLiteral(
                R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d 127\.0\.0\.1 \[ErrorCode:10061\] Удаленный компьютер отказал)"));
            QVERIFY2(line.match(errors.at(0).at(0).toString()).hasMatch(),
                     qPrintable(errors.at(0).at(0).toString()));
            QCOMPARE(errors.at(1).at(0).toString(), QString(72, '-'));
        } else {
            QCOMPARE(errors.size(), 0);
        }

        setFault(false);
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Соединение восстановлено"), 1, 5000);
        const int before = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) > before + 1, 5000);
        QCOMPARE(rig.journalCount("Соединение восстановлено"), 1);
        QCOMPARE(rig.journalCount("Нет сети"), 1);
        QCOMPARE(rig.engine->backoff().failures("127.0.0.1"), 0);
        QCOMPARE(rig.scalar("select status_net from namering where kod=?", {ring}).toInt(), 1);
    }

    // A request whose script builder or reply parser is not registered is refused with the break handling
    // of its activity and one message: nothing is sent for it, its tag is cleared, and polling goes on.
    void requestWithoutBuilderOrParserIsRefused_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("port matrix commit, no parser") << QStringLiteral("matrix commit");
        QTest::newRow("ring write, no builder or parser") << QStringLiteral("ring write");
        QTest::newRow("settings read, no builder or parser") << QStringLiteral("settings read");
        QTest::newRow("reserve tract read, no parser") << QStringLiteral("reserve tract read");
        QTest::newRow("half-set information, no parser") << QStringLiteral("half-set information");
    }
    void requestWithoutBuilderOrParserIsRefused()
    {
        QFETCH(QString, request);
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        // Parsers that know ring polling only: the program's own set has the control jobs' parsers.
        rig.makeEngine(EngineRig::shortTimings(), std::make_unique<BasicReplyParsers>());
        JobRecorder jobs(*rig.engine);
        QSignalSpy messages(rig.engine.get(), &MonitoringEngine::messageRequested);
        QSignalSpy refused(rig.engine.get(), &MonitoringEngine::requestRefused);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1, 5000);

        const Request r{request, ring, {a, Gateway, "HS " + Gateway, ring, "127.0.0.1"}};
        const int from = rig.logSize();
        r.post(rig.board);
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 5000);
        QCOMPARE(r.tag(rig.board), 0);
        const int polled = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) > polled + 1, 5000);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Нет связи с оборудованием."));
        QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("Ошибка"));
        QVERIFY(!jobs.modes.contains(refused.at(0).at(0).value<LinkMode>()));
        for (const QString& command : rig.commandsTo(Gateway, from))
            QVERIFY2(command == "oerr w" || command == "c2rd w", qPrintable(command));
    }

    // Registering a parser (and a builder) is what switches a request on; its job end clears the tag, so the
    // command goes out once.
    void registeredRequestRunsOnceAndClearsItsTag_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<LinkMode>("activity");
        QTest::addColumn<bool>("builder");
        QTest::addColumn<QString>("command");
        QTest::newRow("reserve tract read") << QStringLiteral("reserve tract read") << LinkMode::ReserveTract
                                            << false << QStringLiteral("tres");
        QTest::newRow("settings read")
            << QStringLiteral("settings read") << LinkMode::SettingsRead << true << QStringLiteral("vcfg");
    }
    void registeredRequestRunsOnceAndClearsItsTag()
    {
        QFETCH(QString, request);
        QFETCH(LinkMode, activity);
        QFETCH(bool, builder);
        QFETCH(QString, command);
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        rig.makeEngine(EngineRig::shortTimings(), std::make_unique<ParsersWith>(QList<LinkMode>{activity}));
        if (builder)
            rig.engine->setScriptBuilder(activity, [](LinkMode, const TDevice&, const BoardSnapshot&,
                                                      const QSqlDatabase&) { return Script{cmd::vcfg()}; });
        JobRecorder jobs(*rig.engine);
        QSignalSpy messages(rig.engine.get(), &MonitoringEngine::messageRequested);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1, 5000);

        const Request r{request, ring, {a, Gateway, "HS " + Gateway, ring, "127.0.0.1"}};
        const int from = rig.logSize();
        r.post(rig.board);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.modes.contains(activity), 5000);
        QCOMPARE(r.tag(rig.board), 0);
        const int polled = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) > polled + 1, 5000);
        QCOMPARE(rig.commandsTo(Gateway, from).count(command), 1);
        QCOMPARE(int(jobs.modes.count(activity)), 1);
        QVERIFY(messages.isEmpty());
    }

    // A request whose job end leaves it as it was (here a commit whose notifications nobody reads) sends its
    // command a bounded number of times, then it is given up like a break.
    void requestThatNeverAdvancesIsGivenUp()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        rig.makeEngine(EngineRig::shortTimings(),
                       std::make_unique<ParsersWith>(QList<LinkMode>{LinkMode::RingWrite}));
        JobRecorder jobs(*rig.engine);
        QSignalSpy messages(rig.engine.get(), &MonitoringEngine::messageRequested);
        QSignalSpy refused(rig.engine.get(), &MonitoringEngine::requestRefused);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1, 5000);

        const Request r{
            QStringLiteral("ring rollback"), ring, {a, Gateway, "HS " + Gateway, ring, "127.0.0.1"}};
        const int from = rig.logSize();
        r.post(rig.board);
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 5000);
        QCOMPARE(r.tag(rig.board), 0);
        QCOMPARE(rig.board.find<RingWindowState>(ring)->rows.first().status,
                 QStringLiteral("Разрыв соединения"));
        const int polled = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) > polled + 1, 5000);
        QCOMPARE(rig.commandsTo(Gateway, from).count("rlbk all"), MonitoringEngine::MaxSendsPerRequest);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(refused.size(), 1);
    }

    void endlessLineIsBoundedAndTheCycleRecovers()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1, 5000);
        // The next command is answered by 3 MB of one line without ESC or prompt, then nothing.
        qint64 peak = 0;
        QObject::connect(rig.engine.get(), &MonitoringEngine::traffic, rig.engine.get(),
                         [&] { peak = std::max<qint64>(peak, rig.engine->link().buffer().size()); });
        rig.sim.control(
            {{"op", "ring"}, {"set", QJsonObject{{"faults", QJsonObject{{"longLine", 3000000}}}}}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Нет сети"), 1, 10000);
        QVERIFY(peak > 0);
        QVERIFY(peak <= rc::link::ReplyBuffer::DefaultLimit);
        const int before = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) > before + 1, 5000);
        QCOMPARE(rig.journalCount("Соединение восстановлено"), 1);
    }

    // A gateway streams lines without a prompt while the terminal window does not take what arrives: what
    // waits for the window stays within the channel's limit and it is told once; while the window is hidden
    // nothing waits at all. The terminal log gets every line.
    void receivedTrafficWaitsBoundedForTheTerminal_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("terminal shown, not keeping up") << true;
        QTest::newRow("terminal hidden") << false;
    }
    void receivedTrafficWaitsBoundedForTheTerminal()
    {
        QFETCH(bool, shown);
        constexpr int Flood = 10'000'000;
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        rig.board.modifyFrame([](FrameState& f) { f.terminalLog = true; });
        rig.makeEngine();
        TrafficChannel& channel = rig.engine->trafficChannel();
        channel.setOpen(shown);
        JobRecorder jobs(*rig.engine);
        QSignalSpy ready(rig.engine.get(), &MonitoringEngine::trafficReady);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= 1, 5000);

        const qint64 before = rig.engine->link().bytesReceived();
        QVERIFY(rig.sim.control({{"op", "lines"}, {"bytes", Flood}}).value("ok").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->link().bytesReceived() >= before + Flood, 60000);
        QVERIFY(channel.pending() <= channel.limit());
        QCOMPARE(ready.size(), shown ? 1 : 0);
        if (shown) {
            const TrafficChannel::Batch batch = channel.take();
            QVERIFY(batch.dropped >= Flood - channel.limit());
            QVERIFY(!batch.bytes.isEmpty());
        } else {
            QCOMPARE(channel.pending(), 0);
        }

        // Every complete line of the stream is in the log, once and in order.
        const QByteArray prefix("LINE WITHOUT A PROMPT ");
        int lines = 0;
        for (qsizetype total = 0;; ++lines) {
            const qsizetype size = prefix.size() + QByteArray::number(lines + 1).size() + 2;
            if (total + size > Flood)
                break;
            total += size;
        }
        QFile log(rig.dir.filePath("trm.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        int logged = 0;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const qsizetype at = line.indexOf(prefix); // the first one follows the prompt on its line
            if (at >= 0 && line.mid(at + prefix.size()).trimmed() == QByteArray::number(logged + 1))
                ++logged;
        }
        QCOMPARE(logged, lines);
    }

    void halfSetUnreachableOverTheControlChannel()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int b = rig.addHalfSet(ring, Second);
        rig.sim.control({{"op", "halfset"}, {"serial", Second}, {"set", QJsonObject{{"reachable", false}}}});
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Не найдено устройство"), 1, 5000);
        QCOMPARE(rig.scalar("select status_device from devices where id=?", {b}).toInt(), 0);
        QCOMPARE(rig.scalar("select koddevice from statistics where event='Не найдено устройство'").toInt(),
                 b);
        // Polling goes on with the others, and the failure is journalled once.
        const int before = jobs.count(a);
        QTRY_VERIFY_WITH_TIMEOUT(jobs.count(a) >= before + 2, 5000);
        QCOMPARE(rig.journalCount("Не найдено устройство"), 1);
        QVERIFY(rig.commandsTo(Second).isEmpty());
        QCOMPARE(rig.journalCount("Нет сети"), 0);

        rig.sim.control({{"op", "halfset"}, {"serial", Second}, {"set", QJsonObject{{"reachable", true}}}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.journalCount("Найдено устройство"), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsTo(Second).contains("oerr w"), 5000);
        QCOMPARE(rig.scalar("select status_device from devices where id=?", {b}).toInt(), 1);
    }

    void gatewayAnsweringWithASerialOfAnotherRing()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        // Ring 1 believes its gateway is 999999; the half-set answering there belongs to ring 2.
        const int ring1 = rig.addRing("Первое", "127.0.0.1", "999999");
        rig.addHalfSet(ring1, "999999");
        rig.addHalfSet(ring1, "200002");
        const int ring2 = rig.addRing("Второе", "127.0.0.9", "000000");
        rig.addHalfSet(ring2, Gateway);
        rig.makeEngine();
        QSignalSpy rebuilds(rig.engine.get(), &MonitoringEngine::workListRebuildRequested);
        QSignalSpy records(rig.engine.get(), &MonitoringEngine::windowRecord);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(rebuilds.size() >= 1, 5000);
        QCOMPARE(rig.scalar("select localSerialnumber from namering where kod=?", {ring2}).toString(),
                 Gateway);
        QCOMPARE(rig.scalar("select localSerialnumber from namering where kod=?", {ring1}).toString(),
                 QStringLiteral("000000"));
        // Nothing was sent for ring 1's half-sets; the rebuilt work list holds only ring 2.
        QTest::qWait(200);
        QStringList commands;
        for (const auto& e : rig.sim.log())
            commands << e.text;
        QVERIFY2(commands.isEmpty(), qPrintable(commands.join(',')));
        for (const rc::db::WorkItem& w : rig.engine->workList())
            QCOMPARE(w.loop, ring2);
        QVERIFY(!rig.engine->workList().isEmpty());
        bool refreshed = false;
        for (const QList<QVariant>& r : records) {
            const auto record = r.at(0).value<WindowRecord>();
            refreshed = refreshed || (record.window == WindowKind::Ring && record.ring == ring2 &&
                                      record.what == QStringLiteral("linkSetupRefresh"));
        }
        QVERIFY(refreshed);
    }

    void statePollingAlternatesWithRingPolling()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway, Second})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        const int a = rig.addHalfSet(ring, Gateway);
        const int b = rig.addHalfSet(ring, Second, {});
        CurrentStatesState window;
        window.device = {b, Second, "HS " + Second, ring, "127.0.0.1"};
        window.mainGroups[CurrentStatesState::Oerr] = true;
        rig.board.publish(window);
        rig.makeEngine();
        JobRecorder jobs(*rig.engine);
        QSignalSpy records(rig.engine.get(), &MonitoringEngine::windowRecord);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.ids.size() >= 6, 5000);
        // One state polling job of the window, then one ring polling job, and so on.
        QCOMPARE(jobs.modes.mid(0, 4), (QList<LinkMode>{LinkMode::StatePolling, LinkMode::RingPolling,
                                                        LinkMode::StatePolling, LinkMode::RingPolling}));
        QCOMPARE(jobs.ids.at(0), b);
        QVERIFY(rig.commandsTo(Second).startsWith("oerr"));
        QCOMPARE(rig.commandsTo(Second).first(), QStringLiteral("oerr"));
        QVERIFY(jobs.ids.contains(a));
        bool cleared = false;
        for (const QList<QVariant>& r : records) {
            const auto record = r.at(0).value<WindowRecord>();
            cleared = cleared || (record.window == WindowKind::CurrentStates && record.serial == Second &&
                                  record.what == QStringLiteral("message"));
        }
        QVERIFY(cleared);

        // A counter reset chosen in the window is sent and its request cleared.
        rig.board.modify<CurrentStatesState>(window.key(), [](CurrentStatesState& w) {
            w.counterResetTag = true;
            w.counterResetCommands = {cmd::oerrClear(Side::West)};
        });
        rig.board.raiseNewJob();
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsTo(Second).contains("oerr clear w"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.board.find<CurrentStatesState>(window.key())->counterResetTag, 5000);
        QVERIFY(jobs.modes.contains(LinkMode::CounterReset));
    }

    void blockedWhileConnectionParametersShowAndTheirTest()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", "000000"); // not known yet: not polled
        rig.addHalfSet(ring, Gateway);
        rig.board.publish(ConnectionParametersState{ring, true, 0, "127.0.0.1"});
        rig.makeEngine();
        QSignalSpy records(rig.engine.get(), &MonitoringEngine::windowRecord);
        rig.startEngine();
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->currentActivity(), LinkMode::Blocked, 2000);
        QCOMPARE(rig.sim.sessionCount(), 0);

        // "Проверить": the gateway answers, the ring learns its local half-set.
        rig.board.modify<ConnectionParametersState>(ring,
                                                    [](ConnectionParametersState& s) { s.testTag = 1; });
        auto testAnswer = [&]() -> std::optional<WindowRecord> {
            for (const QList<QVariant>& r : records)
                if (r.at(0).value<WindowRecord>().what == "testAnswer")
                    return r.at(0).value<WindowRecord>();
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(testAnswer().has_value(), 5000);
        const WindowRecord answer = *testAnswer();
        QCOMPARE(answer.window, WindowKind::ConnectionParameters);
        QCOMPARE(
            answer.values.value("text").toString(),
            QStringLiteral("Тест подключения успешно проверен.\rЛокальный заводской номер полукомплекта\r") +
                Gateway);
        QCOMPARE(rig.board.find<ConnectionParametersState>(ring)->testTag, 0);
        QCOMPARE(rig.scalar("select localSerialnumber from namering where kod=?", {ring}).toString(),
                 Gateway);
        QVERIFY(rig.sim.log().isEmpty()); // nothing but the connection

        // Closing the window ends the block; the rebuilt work list is polled.
        rig.board.remove<ConnectionParametersState>(ring);
        rig.rebuild();
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsTo(Gateway).contains("oerr w"), 5000);
    }

    // A test that opened the link anew while the ring was polled leaves no outage behind it in the journal.
    void connectionTestOfAPolledRingJournalsNoOutage()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(ring, Gateway);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsTo(Gateway).contains("oerr w"), 5000);
        rig.board.publish(ConnectionParametersState{ring, true, 0, "127.0.0.1"});
        rig.board.raiseNewJob();
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->currentActivity(), LinkMode::Blocked, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.sessionCount(), 0, 5000); // the block's limit closed the link
        const int attempts = rig.sim.connectionAttempts();
        rig.board.modify<ConnectionParametersState>(ring,
                                                    [](ConnectionParametersState& s) { s.testTag = 1; });
        QTRY_COMPARE_WITH_TIMEOUT(rig.board.find<ConnectionParametersState>(ring)->testTag, 0, 5000);
        QCOMPARE(rig.sim.connectionAttempts(), attempts + 1);
        rig.board.remove<ConnectionParametersState>(ring);
        rig.rebuild();
        const int from = rig.logSize();
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsTo(Gateway, from).contains("oerr w"), 5000);
        QCOMPARE(rig.journalCount("Нет сети"), 0);
        QCOMPARE(rig.journalCount("Соединение восстановлено"), 0);
    }

    void terminalTrafficAndLog()
    {
        EngineRig rig;
        QVERIFY(rig.startSim({EngineRig::ringJson("r", "127.0.0.1", rig.port, {Gateway})}));
        const int ring = rig.addRing("R", "127.0.0.1", Gateway);
        rig.addHalfSet(ring, Gateway);
        rig.board.modifyFrame([](FrameState& f) { f.terminalLog = true; });
        rig.makeEngine();
        QByteArray traffic;
        QObject::connect(rig.engine.get(), &MonitoringEngine::traffic, rig.engine.get(),
                         [&](const QByteArray& data) { traffic += data; });
        JobRecorder jobs(*rig.engine);
        rig.startEngine();
        QTRY_VERIFY_WITH_TIMEOUT(jobs.ids.size() >= 1, 5000);
        QVERIFY(traffic.contains("OERR REPORT"));
        QFile log(rig.dir.filePath("trm.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.startsWith(QByteArray(55, '*')));
        QVERIFY(text.contains("OERR REPORT"));
        QVERIFY(!text.contains('\x1b'));
    }
};

QTEST_GUILESS_MAIN(EngineRingTest)
#include "tst_engine_ring.moc"
