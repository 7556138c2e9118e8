#pragma once

#include "db/StatementCache.h"
#include "db/WorkList.h"
#include "link/monitor/ActivityParser.h"
#include "link/monitor/FrameFeed.h"
#include "link/monitor/NotificationBlock.h"
#include "link/monitor/Polling.h"
#include "link/monitor/ReconnectBackoff.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/TelnetLink.h"
#include "link/monitor/TerminalLog.h"
#include "link/monitor/Timings.h"
#include "link/monitor/TrafficChannel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rc::db {
class MonitoringJournalWriter;
}

namespace rc::link {

struct EngineOptions
{
    quint16 telnetPort = 23; // the TELNET port of every ring's gateway
    Timings timings;
    QString terminalLogPath = TerminalLog::fileName();
    std::function<QDateTime()> clock; // the moment of events; the local clock when empty
    std::function<bool()> exiting;    // the program is ending; never when empty
    // Where received traffic goes for the terminal window; the engine makes its own when empty.
    std::shared_ptr<TrafficChannel> traffic;
    // Where the frame's indicator, status texts and progress go; the engine makes its own when empty.
    std::shared_ptr<FrameFeed> frameFeed;
};

// The monitoring engine: the one background activity that talks to the equipment.
//
// It lives in the monitoring thread with its own database connection (TMDM) and the monitoring journal
// writer. On every pass it lets the arbiter choose the activity from the requests on the request board,
// picks the job's target, opens the TELNET link to the target's ring when needed, addresses the half-set
// with "conn", builds the activity's script and sends it command by command, each after the previous
// command's reply marker and the prompt have arrived, while the activity's reply parser interprets the
// answers. When nobody asks for anything it polls the monitored half-sets of all rings.
//
// A pass runs as soon as something happens (a reply marker, a prompt, a connection, a request on the board)
// and at least every Timings::pass. The engine reads no widget: windows publish on the board; results leave
// as signals (connect them queued to the GUI).
//
// Activities whose windows come later (2, 3, 4, 5, 6, 10) take their scripts from builders registered with
// setScriptBuilder(); the cycle, the arbiter, job selection, job end and break handling are here. A request
// whose builder or whose reply parser (ActivityInfo::needsParser) is not there is refused with the break
// handling of its activity, so registering them is what switches a request on. No request may send one
// command more than MaxSendsPerRequest times in a row: a request that keeps coming back unchanged after
// its job end is given up the same way.
//
// A gateway whose session ended without an answered command is retried by polling only after a growing
// pause (ReconnectBackoff); its outage goes to the error window once, and its ring's network state is
// journalled "Нет сети" once and "Соединение восстановлено" once a command is answered again.
class MonitoringEngine : public QObject, private ParserContext
{
    Q_OBJECT
public:
    // Builds the script of a job of an activity whose builder lives with its window's subsystem.
    using ScriptBuilder = std::function<Script(LinkMode activity, const TDevice& job,
                                               const BoardSnapshot& board, const QSqlDatabase& db)>;
    // Carries out a journal cleaning request on the engine's connection.
    using JournalCleaner = std::function<void(const JournalCleaningState& request, const QSqlDatabase& db)>;

    // Link indicator states (see TfmFrameForm::setLinkState).
    enum Indicator
    {
        IndicatorCleared = 0,
        IndicatorConnecting = 1,
        IndicatorConnected = 2,
        IndicatorReset = 3,
        IndicatorNoNetwork = 4
    };

    MonitoringEngine(const QSqlDatabase& db, rc::db::MonitoringJournalWriter& journal, RequestBoard& board,
                     std::unique_ptr<ReplyParsers> parsers, EngineOptions options = {},
                     QObject* parent = nullptr);
    ~MonitoringEngine() override;

    // Marks every ring reachable and every half-set present (so the first failure after a start is
    // journalled) and starts the cycle.
    void start();
    // Stops the cycle and closes the link.
    void stop();
    bool isRunning() const { return m_tick.isActive(); }

    // How often one command may be sent for one request (consecutive jobs of one activity on one half-set)
    // before the request is given up. Polling and the requests that repeat by design are not counted.
    static constexpr int MaxSendsPerRequest = 16;

    void setScriptBuilder(LinkMode activity, ScriptBuilder builder);
    void setJournalCleaner(JournalCleaner cleaner) { m_cleaner = std::move(cleaner); }
    void setTimings(const Timings& timings);

    // --- State, for the program and for tests -------------------------------------------------------------
    LinkMode currentActivity() const { return m_activity; }
    const TDevice& currentJob() const { return m_job; }
    // The serial number of the half-set that answered at the gateway; empty before the first prompt.
    const QString& localSerial() const { return m_localSerial; }
    int parity() const { return m_parity; }
    const rc::db::WorkList& workList() const { return m_workList; }
    TelnetLink& link() { return m_link; }
    RequestBoard& requestBoard() { return m_board; }
    ReplyParsers& parsers() { return *m_parsers; }
    quint64 passCount() const { return m_passes; }
    quint64 commandsSent() const { return m_commandsSent; }
    // Of those, the commands sent before the reply to the one before was read.
    quint64 commandsSentAhead() const { return m_commandsSentAhead; }
    const ReconnectBackoff& backoff() const { return m_backoff; }
    // Received traffic for the terminal window (shared with the GUI thread).
    TrafficChannel& trafficChannel() { return *m_traffic; }
    // The frame's indicator, status texts and progress (shared with the GUI thread).
    FrameFeed& frameFeed() { return *m_frameFeed; }

    // The link indicator and the activity as last announced, readable from any thread: an observer that
    // connects to linkStateChanged/activityChanged after the engine started reads this once after
    // connecting, so it cannot miss a change made before.
    struct AnnouncedStatus
    {
        int indicator = -1;
        QString address;
        LinkMode activity = LinkMode::None;
    };
    AnnouncedStatus announcedStatus() const;

public slots:
    // The work list as the frame rebuilt it.
    void setWorkList(const rc::db::WorkList& list);
    // Bytes the operator typed into the terminal window.
    void sendTerminalInput(const QByteArray& bytes);
    // Runs a pass now (coalesced).
    void schedulePass();
    // The least time between two polling rounds of one ring (0: back to back).
    void setPollInterval(milliseconds interval);

signals:
    // Link indicator of the frame (see Indicator) with the gateway address for state 2.
    void linkStateChanged(int state, const QString& address);
    // Status panel 1 (gateway address), 2 (ring) or 3 (half-set).
    void statusTextChanged(int panel, const QString& text);
    // The frame's cycle progress bar.
    void progressChanged(int value, int maximum);
    // Lines for the error window "Ошибки".
    void errorReported(const QString& line);
    // A message box for the operator (break handling: "Нет связи с оборудованием.", caption "Ошибка").
    void messageRequested(const QString& text, const QString& caption);
    // Data received on the link, chunk by chunk, for observers in the engine's own thread. The terminal
    // window takes received traffic from trafficChannel() when trafficReady() tells it to (connect that
    // one queued): a queued connection to this signal would copy every chunk into the GUI thread's queue.
    void traffic(const QByteArray& data);
    // Received traffic waits in trafficChannel() (emitted once until the waiting traffic is taken).
    void trafficReady();
    // The frame's indicator, texts or progress changed and wait in frameFeed() (emitted once until taken;
    // connect it queued). The three signals above report the same changes one by one.
    void frameFeedReady();
    // A request the engine cannot serve was refused (no script builder, no reply parser, or it sent one
    // command too often); `reason` names what was missing.
    void requestRefused(rc::link::LinkMode activity, const QString& reason);
    // A result for a window.
    void windowRecord(const rc::link::WindowRecord& record);
    // The work list must be rebuilt (a gateway's half-set belongs to another ring, the journal was cleaned).
    void workListRebuildRequested();
    // The activity, as it stands whenever the engine waits for something: a job that ends and is followed
    // at once by the next one of the same activity does not announce the short activity 0 between them.
    void activityChanged(rc::link::LinkMode activity);
    // A command line went out (text without CR).
    void commandSent(const QString& text);
    void jobFinished(rc::link::LinkMode activity, const rc::link::TDevice& job);
    void jobBroken(rc::link::LinkMode activity, const rc::link::TDevice& job);
    // "rlbk all" owed to a ring (changes written but never committed) was taken by the ring.
    void discardDone(int ring);

private:
    enum class SubState
    {
        None = 0,
        Connecting = 1,
        Failed = 2,
        Connected = 3
    };

    // The cycle.
    void pass();
    void queuePass();
    void passAfterRead();
    bool runPass();
    void runArbiter();
    void setActivityValue(LinkMode mode);
    void announceActivity();
    void takeJob(LinkMode mode);
    void jobStart();
    Script buildScript(LinkMode mode, bool& built);
    void sendNext();
    // A command of the script goes (or went) out: its answer is awaited, and it counts as sent.
    void awaitAnswerTo(const Command& command);
    void countSent(const Command& command);
    // The next command of a polling job, sent before the reply to the one before is read (see the .cpp),
    // and what the engine then owes it once the reply has been read.
    void sendAheadIfSure(QByteArrayView chunk);
    void confirmSentAhead();
    void jobEnd();
    void breakHandling(LinkMode mode);
    // The window side of the break handling (the link is left as it is).
    void breakWindows(LinkMode mode);
    void dropJob();
    void resumeOrDropHeldWrite(LinkMode next);
    int writeTag(LinkMode mode, int ring) const;
    // Requests that cannot be served.
    bool usesBuilder(LinkMode mode, int ring, int device) const;
    QString missingPart(LinkMode mode) const;
    TDevice requestTarget(LinkMode mode) const;
    void refuse(LinkMode mode, const QString& reason);
    bool repeatsByDesign(LinkMode mode) const;
    // A polling job whose gateway could not be reached counts as done for the alternation of the two
    // pollings (so one dead gateway cannot hold the other polling back).
    void pollingJobGivenUp(LinkMode mode);
    void advanceStateRound();

    // The link.
    void openLinkForJob();
    void openLinkTo(const QString& address, int ring);
    void closeLink();
    void resetLink();
    void networkStateCheck();
    // Journals "Нет сети" / "Соединение восстановлено" for the ring when its stored state changes.
    void noteNetworkState(int ring, bool up);
    void onConnected();
    void onFailed(QAbstractSocket::SocketError error, const QString& text);
    void onPeerClosed();
    void onIdleTimeout();
    // Received data: every byte into the buffer, the engine and the parser asked after those that matter.
    void onData(QByteArrayView data);
    // `notificationPrompt`: the byte is a prompt after transaction notifications only, which answers nothing.
    void onByte(const ReplyBuffer::Step& step, bool notificationPrompt);
    // Whether the current activity's parser must be asked after `byte` (it reads the others later).
    bool parserWakesOn(char byte)
    {
        return chunkParser() && (!m_chunkWake || (*m_chunkWake)[static_cast<unsigned char>(byte)]);
    }
    // The current activity's parser (null when it has none), looked up again when the activity changed.
    ActivityParser* chunkParser()
    {
        if (m_chunkParserMode != m_activity) [[unlikely]]
            findChunkParser();
        return m_chunkParser;
    }
    void findChunkParser();
    // The session of the link: its first answered command, its end without one.
    void sessionAnswered();
    void sessionFailed();
    qint64 steadyNow() const { return m_steady.elapsed(); }
    void identifyLocal();
    void connectionTest();
    void connectionTestAnswer();
    void connectionTestFailed();
    void setIndicator(int state, const QString& address = {});

    // Texts and progress.
    void prepareStatusTexts(const TDevice& job);
    void showStatusTexts();
    void setProgress(int value, int maximum);
    void markerProgress();
    void writeRingEvent(int ring, const QString& text);
    void writeUserWork(int option, int ring, int device, const QString& text);
    void publishFor(LinkMode mode, const QString& what, QVariantMap values = {});
    const CurrentStatesState* jobWindow() const;

    // ParserContext.
    const TDevice& job() const override { return m_job; }
    int slot() const override { return m_ringOrder.slotOf(m_job.id); }
    LinkMode activity() const override { return m_activity; }
    const Script& script() const override { return m_script; }
    int scriptPosition() const override { return m_position; }
    ExpectedValues& expected() override { return m_expected; }
    QSqlDatabase database() const override { return m_db; }
    rc::db::MonitoringJournalWriter& journal() override { return m_journal; }
    QDateTime now() const override;
    rc::db::StatementCache* statements() override { return &m_statements; }
    const BoardSnapshot& snapshot() const override { return m_snapshot; }
    RequestBoard& board() override { return m_board; }
    void raiseNewJob() override { m_newJob = true; }
    void setScriptPosition(int position) override { m_position = position; }
    void setActivity(LinkMode mode) override { setActivityValue(mode); }
    void dropCurrentJob() override { dropJob(); }
    void stopIdleTimer() override { m_link.stopIdleTimer(); }
    void publish(const WindowRecord& record) override;
    void appendCommands(const Script& commands) override { m_script += commands; }
    void oweDiscard(int ring) override;

    // Discards owed to rings: the first job on such a ring starts with "rlbk all", and polling serves them
    // first. A ring whose discard is refused this many times is given up (and reported).
    static constexpr int DiscardAttempts = 3;
    TDevice discardJob();
    void discardAcknowledged();

    QSqlDatabase m_db;
    // Statements of m_db prepared once; what the jobs read through them is kept while its generation stays.
    rc::db::StatementCache m_statements;
    rc::db::ValueCache<int, int> m_deviceRing;        // live half-set -> its ring (0: not live)
    rc::db::ValueCache<int, QString> m_recordedLocal; // live ring -> its recorded local serial
    rc::db::ValueCache<int, std::pair<QString, QString>> m_ringTexts; // ring -> name, local serial
    rc::db::ValueCache<int, RingPollingPlan> m_plans;                 // half-set -> its ring polling plan
    rc::db::MonitoringJournalWriter& m_journal;
    RequestBoard& m_board;
    std::unique_ptr<ReplyParsers> m_parsers;
    // The parser that reads the bytes of the current chunk and the bytes it must be asked after, looked up
    // again for every chunk and whenever the activity changes within one.
    ActivityParser* m_chunkParser = nullptr;
    const ActivityParser::ByteSet* m_chunkWake = nullptr; // its wakeBytes()
    std::optional<LinkMode> m_chunkParserMode;
    EngineOptions m_options;
    TelnetLink m_link;
    TerminalLog m_terminalLog;
    std::shared_ptr<TrafficChannel> m_traffic;
    std::shared_ptr<FrameFeed> m_frameFeed;
    QTimer m_tick;
    std::map<LinkMode, ScriptBuilder> m_builders;
    JournalCleaner m_cleaner;

    // The cycle.
    BoardSnapshot m_snapshot;
    rc::db::WorkList m_workList;
    bool m_anyMonitored = false;
    LinkMode m_activity = LinkMode::None;
    LinkMode m_savedActivity = LinkMode::None;
    TDevice m_job;
    Script m_script;
    int m_position = 0;
    bool m_newJob = true;
    bool m_markerMissed = false; // the job lost a reply marker once already
    struct SentAhead
    {
        quint64 session = 0;
        int job = 0;
        qsizetype position = 0;
    };
    std::optional<SentAhead> m_sentAhead; // a command on the wire the engine has not accounted yet
    int m_parity = 0;
    int m_stateRound = 0;
    RingPollingOrder m_ringOrder;
    StatePollingOrder m_stateOrder;
    ExpectedValues m_expected;
    QElapsedTimer m_blockedFor;
    QElapsedTimer m_idleFor;
    QElapsedTimer m_connectingFor;
    bool m_inPass = false;
    LinkMode m_announcedActivity = LinkMode::None;
    mutable std::optional<QDateTime> m_now; // the clock as read once in this pass
    bool m_passQueued = false;
    quint64 m_jobGeneration = 0;  // the board's generation the running job was started from
    bool m_passAfterRead = false; // a prompt arrived: the next pass runs once the read is through
    int m_quickPasses = 0;
    quint64 m_passes = 0;
    quint64 m_commandsSent = 0;
    quint64 m_commandsSentAhead = 0;
    LinkMode m_refused = LinkMode::None; // the request refused last, while it keeps being asked for
    // A write job held where it stopped while its window asks the operator (blocked), and whether it was
    // still to start then.
    LinkMode m_heldWrite = LinkMode::None;
    bool m_heldBeforeStart = false;
    bool m_newJobBeforeFlag = false; // m_newJob before this pass took the board's new-job flag
    quint64 m_sncpOpening = 0;       // the SNCP window's opening the current SNCP job was built for
    int m_sncpTag = 0;               // the SNCP window's Tag as the arbiter left it

    // The request being served: its activity and half-set, and how often each command went out for it.
    LinkMode m_runActivity = LinkMode::None;
    int m_runTarget = 0;
    QHash<QString, int> m_runSends;

    // The link state.
    SubState m_subState = SubState::None;
    bool m_connected = false;
    bool m_promptSeen = false;
    bool m_markerArrived = false;
    QString m_targetSerial;
    QString m_localSerial;
    int m_portRing = 0; // the ring the link was opened for
    int m_localId = 0;
    QString m_localName;
    int m_testRing = 0; // a connection test waits for the gateway's prompt
    int m_indicator = -1;
    mutable QMutex m_announcedMutex;
    AnnouncedStatus m_announced; // guarded by m_announcedMutex
    // Reconnection.
    QElapsedTimer m_steady;
    ReconnectBackoff m_backoff;
    bool m_sessionOpen = false;     // a session was opened and has not been accounted for
    bool m_sessionAnswered = false; // a command was answered in this session
    bool m_awaitingAnswer = false;  // a command or "conn" went out and its prompt has not come back
    bool m_localBelongs = false;    // the gateway's half-set belongs to the ring entered
    bool m_attemptSkipped = false;  // the last "attempt" was not made: its gateway is in its pause

    // Discards owed (ring code -> attempts made) and the received line being classified.
    QHash<int, int> m_owedDiscards;
    NotificationBlock m_notifications;

    // Status texts of the current job.
    QString m_recordedLocalSerial;
    QString m_statusTexts[4];
    QString m_shownTexts[4];
    int m_progressMax = 0;
    // The progress the frame was last told: a pass that finds nothing to poll sets it again every time,
    // and telling the frame the same again would wake the GUI thread 33 times a second for nothing.
    std::optional<std::pair<int, int>> m_fedProgress;
};

} // namespace rc::link
