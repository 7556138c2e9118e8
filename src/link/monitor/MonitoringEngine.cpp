#include "link/monitor/MonitoringEngine.h"

#include "db/Journal.h"
#include "db/SqlUtil.h"
#include "link/monitor/Activities.h"
#include "link/monitor/Arbiter.h"
#include "link/monitor/SocketErrors.h"

#include <QDebug>
#include <QSqlQuery>
#include <string_view>

namespace rc::link {

namespace {

using rc::db::execOrThrow;

const QString NoLocalSerial = QStringLiteral("000000");
const QString BrokenLink = QStringLiteral("Разрыв соединения");
const QString NoLinkMessage = QStringLiteral("Нет связи с оборудованием.");
const QString ErrorCaption = QStringLiteral("Ошибка");
const QString Writing = QStringLiteral("Запись в оборудование");
const QString AwaitingCommit = QStringLiteral("Ожидание подтверждения записи");

// Immediate passes in a row before the cycle waits for its tick or for an event.
constexpr int QuickPassLimit = 16;
// Of those, the passes run in one go before the event loop gets its turn.
constexpr int PassesInARow = 4;

// The rows of a write progress grid after the job of one half-set: its row waits for the commit.
struct WrittenRows
{
    bool pending = false;     // a row is still to be written
    bool allAwaiting = false; // every row waits for its commit
};
WrittenRows markRowWritten(QList<ProgressRow>& rows, const QString& serial)
{
    WrittenRows result;
    result.allAwaiting = !rows.isEmpty();
    for (ProgressRow& row : rows) {
        if (row.serial == serial)
            row.status = AwaitingCommit;
        result.pending = result.pending || row.status.isEmpty() || row.status == Writing;
        result.allAwaiting = result.allAwaiting && row.status == AwaitingCommit;
    }
    return result;
}

bool asksMatrixWrite(const PortMatrixState& w)
{
    return w.buttonTag == 1 || w.buttonTag == 3 || w.buttonTag == 5 || w.buttonTag == 6 || w.buttonTag == 7;
}
bool asksRingWrite(const RingWindowState& w)
{
    return w.actionTag == 1 || w.actionTag == 3 || w.actionTag == 6 || w.actionTag == 7;
}

// The window whose request a job serves: the one with the job's key (ring code, half-set id) when it is
// known, else the last one asking, as the arbiter and the job selection take them.
template <class S, class Asks> const S* requesting(const BoardSnapshot& board, int key, Asks asks)
{
    const S* found = nullptr;
    for (const S& w : board.all<S>())
        if (key != 0 ? w.key() == key : asks(w))
            found = &w;
    return found;
}

bool elapsedBeyond(QElapsedTimer& timer, milliseconds limit, bool strictly)
{
    if (!timer.isValid())
        timer.start();
    const qint64 elapsed = timer.elapsed();
    return strictly ? elapsed > limit.count() : elapsed >= limit.count();
}

} // namespace

MonitoringEngine::MonitoringEngine(const QSqlDatabase& db, rc::db::MonitoringJournalWriter& journal,
                                   RequestBoard& board, std::unique_ptr<ReplyParsers> parsers,
                                   EngineOptions options, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_statements(m_db)
    , m_journal(journal)
    , m_board(board)
    , m_parsers(parsers ? std::move(parsers) : makeReplyParsers())
    , m_options(std::move(options))
    , m_link(m_options.timings)
    , m_terminalLog(m_options.terminalLogPath)
    , m_traffic(m_options.traffic ? m_options.traffic : std::make_shared<TrafficChannel>())
    , m_frameFeed(m_options.frameFeed ? m_options.frameFeed : std::make_shared<FrameFeed>())
    , m_backoff(m_options.timings.reconnectFirst, m_options.timings.reconnectMax)
{
    qRegisterMetaType<rc::link::WindowRecord>();
    qRegisterMetaType<rc::link::TDevice>();
    qRegisterMetaType<rc::link::LinkMode>();
    qRegisterMetaType<rc::db::WorkList>();

    m_steady.start();
    m_tick.setInterval(m_options.timings.pass);
    m_ringOrder.setRoundInterval(m_options.timings.pollInterval.count());
    connect(&m_tick, &QTimer::timeout, this, [this] {
        m_quickPasses = 0;
        pass();
    });
    connect(&m_board, &RequestBoard::posted, this, &MonitoringEngine::schedulePass, Qt::QueuedConnection);

    m_link.setDataHandler([this](QByteArrayView data) { onData(data); });
    connect(&m_link, &TelnetLink::connected, this, &MonitoringEngine::onConnected);
    connect(&m_link, &TelnetLink::failed, this, &MonitoringEngine::onFailed);
    connect(&m_link, &TelnetLink::peerClosed, this, &MonitoringEngine::onPeerClosed);
    connect(&m_link, &TelnetLink::idleTimeout, this, &MonitoringEngine::onIdleTimeout);
    connect(&m_link, &TelnetLink::readDone, this, [this] {
        if (m_sentAhead)
            confirmSentAhead();
        if (std::exchange(m_passAfterRead, false) && !m_passQueued)
            pass();
    });
    connect(&m_link, &TelnetLink::received, this, [this](const QByteArray& data) {
        m_now.reset();
        m_chunkParserMode.reset();
        m_terminalLog.feed(data);
        if (m_traffic->push(data))
            emit trafficReady();
        emit traffic(data);
        // Once the program ends nothing more is read: the bytes of this chunk go to no parser.
        if (m_options.exiting && m_options.exiting())
            m_link.close();
        else
            sendAheadIfSure(QByteArrayView(data));
    });
}

MonitoringEngine::~MonitoringEngine()
{
    m_tick.stop();
    m_link.close();
}

void MonitoringEngine::start()
{
    try {
        execOrThrow(m_db, QStringLiteral("update namering set status_net=true"));
        execOrThrow(m_db, QStringLiteral("update devices set status_device=true"));
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "monitoring:" << e.message();
    }
    m_tick.start();
    schedulePass();
}

void MonitoringEngine::stop()
{
    m_tick.stop();
    closeLink();
}

void MonitoringEngine::setScriptBuilder(LinkMode activity, ScriptBuilder builder)
{
    m_builders[activity] = std::move(builder);
}

void MonitoringEngine::setTimings(const Timings& timings)
{
    m_options.timings = timings;
    m_link.setTimings(timings);
    m_backoff.setLimits(timings.reconnectFirst, timings.reconnectMax);
    m_tick.setInterval(timings.pass);
    m_ringOrder.setRoundInterval(timings.pollInterval.count());
}

void MonitoringEngine::setPollInterval(milliseconds interval)
{
    m_options.timings.pollInterval = interval;
    m_ringOrder.setRoundInterval(interval.count());
    schedulePass();
}

void MonitoringEngine::setWorkList(const rc::db::WorkList& list)
{
    m_workList = list;
    m_anyMonitored = RingPollingOrder::monitoredCount(list) > 0;
    // What the jobs read for their half-sets and rings is read afresh.
    m_statements.invalidate();
    schedulePass();
}

void MonitoringEngine::sendTerminalInput(const QByteArray& bytes)
{
    m_link.sendRaw(bytes);
}

QDateTime MonitoringEngine::now() const
{
    // The clock is read once per pass (and per received chunk): a local time costs a look at the time zone.
    if (!m_now)
        m_now = m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
    return *m_now;
}

// --- The cycle
// ----------------------------------------------------------------------------------------------

void MonitoringEngine::schedulePass()
{
    // Something happened: the passes that follow it may again run at once.
    m_quickPasses = 0;
    queuePass();
}

void MonitoringEngine::passAfterRead()
{
    // Inside a read from the link the pass runs when the read is through (readDone), without a round
    // through the event loop.
    if (!m_link.isDelivering()) {
        schedulePass();
        return;
    }
    m_quickPasses = 0;
    m_passAfterRead = true;
}

void MonitoringEngine::queuePass()
{
    if (m_passQueued)
        return;
    m_passQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_passQueued = false;
            pass();
        },
        Qt::QueuedConnection);
}

void MonitoringEngine::pass()
{
    // The passes that follow one another at once (the end of a job, the choice of the next one, its start)
    // run here in a row, a few at a time: a round through the event loop for each would cost a wake-up of
    // this thread. After a few the loop gets its turn (replies, timers, windows) before the cycle goes on.
    for (int inRow = 1; !m_inPass && m_tick.isActive(); ++inRow) {
        m_inPass = true;
        m_passAfterRead = false;
        m_now.reset();
        bool again = false;
        try {
            again = runPass();
        } catch (const std::exception& e) {
            // A failed pass ends here; the cycle goes on with the next one.
            qWarning().noquote() << "monitoring pass:" << QString::fromUtf8(e.what());
        }
        m_inPass = false;
        ++m_passes;
        if (!again || ++m_quickPasses >= QuickPassLimit) {
            announceActivity();
            return;
        }
        if (inRow >= PassesInARow) {
            queuePass();
            return;
        }
    }
}

bool MonitoringEngine::runPass()
{
    if (m_options.exiting && m_options.exiting()) {
        m_tick.stop();
        closeLink();
        return false;
    }
    m_snapshot = m_board.snapshot();
    m_terminalLog.setEnabled(m_snapshot.frame.terminalLog);
    m_newJobBeforeFlag = m_newJob;
    if (m_board.takeNewJob()) {
        // A window publishes its request and then raises the flag: a pass in between may already have
        // started the job for it. A flag that finds the board as the running job found it is that one and
        // does not start the job again (its commands would go out twice).
        const bool runningJobsOwn = !m_newJob && m_job.id != 0 && m_jobGeneration == m_snapshot.generation;
        if (!runningJobsOwn)
            m_newJob = true;
    }

    // 1. The arbiter, unless the link is being (re)opened. A request the engine cannot serve is refused
    // before anything is sent for it.
    if (m_activity != LinkMode::Reconnect) {
        runArbiter();
        if (m_activity != m_refused)
            m_refused = LinkMode::None;
        if (const QString missing = missingPart(m_activity); !missing.isEmpty()) {
            m_job = requestTarget(m_activity);
            refuse(m_activity, missing);
            return false;
        }
        if (ActivityParser* parser = m_parsers->parser(m_activity))
            parser->onPass(*this);
    }

    // 3. Blocked: every so often the link is closed and reset.
    if (m_activity == LinkMode::Blocked) {
        connectionTest();
        if (elapsedBeyond(m_blockedFor, m_options.timings.blockedLimit, false)) {
            if (m_testRing != 0)
                connectionTestFailed();
            breakHandling(LinkMode::Blocked);
            closeLink();
            resetLink();
            m_heldWrite = LinkMode::None; // the session is gone: the job starts afresh
            m_blockedFor.restart();
        }
        return false;
    }
    m_blockedFor.invalidate();

    // 4. Idle for too long: close and reset.
    if (m_activity == LinkMode::None) {
        if (elapsedBeyond(m_idleFor, m_options.timings.idleLimit, true)) {
            breakHandling(LinkMode::None);
            closeLink();
            resetLink();
            m_idleFor.restart();
        }
    } else {
        m_idleFor.invalidate();
    }

    // 5. Connecting for too long: give up and go on with the next ring polling job.
    if (m_subState == SubState::Connecting) {
        if (elapsedBeyond(m_connectingFor, m_options.timings.connectingLimit, true)) {
            sessionFailed();
            breakHandling(m_activity);
            closeLink();
            resetLink();
            takeJob(LinkMode::RingPolling);
            m_subState = SubState::Failed;
            m_connectingFor.invalidate();
        }
    } else {
        m_connectingFor.invalidate();
    }

    // 6.
    if (m_activity == LinkMode::None)
        return false;

    // 7. Opening the link.
    if (m_activity == LinkMode::Reconnect) {
        switch (m_subState) {
        case SubState::None:
            openLinkForJob();
            return false;
        case SubState::Failed: {
            m_subState = SubState::None;
            m_connected = false;
            m_link.stopIdleTimer();
            setActivityValue(m_savedActivity);
            // A polling job whose gateway is in its pause was not tried: its window shows the break of the
            // attempt that failed already.
            const bool skipped = std::exchange(m_attemptSkipped, false);
            if (skipped)
                closeLink();
            else
                breakHandling(m_activity);
            pollingJobGivenUp(m_activity);
            return false;
        }
        case SubState::Connected:
            m_connected = true;
            m_promptSeen = true;
            setActivityValue(m_savedActivity);
            m_subState = SubState::None;
            m_link.stopIdleTimer();
            return true;
        case SubState::Connecting:
            m_connected = false;
            return false;
        }
    }

    // 8. No link: take the job and open the link to its ring.
    if (!m_connected) {
        networkStateCheck();
        takeJob(m_activity);
        m_newJob = true;
        m_savedActivity = m_activity;
        setActivityValue(LinkMode::Reconnect);
        return m_job.loop != 0 && m_link.state() == TelnetLink::State::Closed && m_subState == SubState::None;
    }

    // 9. Wait for the prompt.
    if (!m_promptSeen)
        return false;

    // 11. A new job.
    if (m_newJob) {
        m_position = 0;
        if (m_job.id == 0) {
            takeJob(m_activity);
            // The empty target that ends a ring polling round is passed over at once; the wait for the
            // polling pace is not.
            return m_job.id != 0 ||
                   (m_activity == LinkMode::RingPolling && m_anyMonitored && !m_ringOrder.waiting());
        }
        if (m_job.IP != m_link.address()) {
            // The job is in a ring behind another gateway.
            m_subState = SubState::None;
            closeLink();
            resetLink();
            m_savedActivity = m_activity;
            setActivityValue(LinkMode::Reconnect);
            m_connected = false;
            return true;
        }
        if (m_job.loop != m_portRing)
            m_localSerial.clear();
        m_targetSerial = m_job.serialnumber;
        m_newJob = false;
        jobStart();
        return true;
    }

    // 12. The addressed half-set is not the job's (a "conn" failed): next job.
    if (!m_link.buffer().lastPromptIs(m_targetSerial)) {
        m_newJob = true;
        dropJob();
        return true;
    }

    // 13. The marker and the prompt are in: the next command, or the end of the job.
    if (m_markerArrived) {
        if (m_position >= m_script.size()) {
            jobEnd();
            setActivityValue(LinkMode::None);
            m_position = 0;
            m_newJob = true;
            return true;
        }
        sendNext();
        return false;
    }

    // 14. A prompt came back without the command's marker: reopen the link and go on. A job that loses a
    // marker a second time is given up, so a command that never gets its marker cannot hold the cycle.
    if (m_markerMissed) {
        m_newJob = true;
        dropJob();
        return true;
    }
    m_markerMissed = true;
    m_savedActivity = m_activity;
    setActivityValue(LinkMode::Reconnect);
    return true;
}

void MonitoringEngine::setActivityValue(LinkMode mode)
{
    if (mode == m_activity)
        return;
    m_activity = mode;
}

void MonitoringEngine::announceActivity()
{
    if (m_activity == m_announcedActivity)
        return;
    m_announcedActivity = m_activity;
    {
        QMutexLocker lock(&m_announcedMutex);
        m_announced.activity = m_activity;
    }
    emit activityChanged(m_activity);
}

MonitoringEngine::AnnouncedStatus MonitoringEngine::announcedStatus() const
{
    QMutexLocker lock(&m_announcedMutex);
    return m_announced;
}

void MonitoringEngine::runArbiter()
{
    const LinkMode previous = m_activity;
    ArbiterInput input;
    input.board = &m_snapshot;
    input.previous = m_activity;
    input.closing = m_options.exiting && m_options.exiting();
    input.parity = m_parity;
    // While ring polling waits for its pace it has no job to offer.
    input.anyMonitored = m_anyMonitored && !(m_ringOrder.waiting() && steadyNow() < m_ringOrder.waitUntil());
    const ArbiterDecision d = arbitrate(input);
    setActivityValue(d.activity);
    const SncpState* showingSncp = m_snapshot.showingSncp();
    m_sncpTag = d.sncpTag.value_or(showingSncp ? showingSncp->tag : 0);
    if (d.parity)
        m_parity = *d.parity;
    if (d.sncpTag) {
        if (const SncpState* sncp = m_snapshot.showingSncp()) {
            const int tag = *d.sncpTag;
            const SncpState::Key key = sncp->key();
            if (tag != sncp->tag) {
                m_board.modify<SncpState>(key, [tag](SncpState& s) { s.tag = tag; });
                // This pass's job is built and its replies read with the tag just decided.
                for (SncpState& s : m_snapshot.all<SncpState>())
                    if (s.key() == key)
                        s.tag = tag;
            }
        }
    }
    if (d.matrixStopRing != 0)
        emit windowRecord(
            {WindowKind::PortMatrix, d.matrixStopRing, 0, {}, QStringLiteral("stopRequested"), {}});
    if (d.cleanJournal) {
        for (const JournalCleaningState& w : m_snapshot.all<JournalCleaningState>()) {
            if (!(w.showing && w.buttonTag == 1))
                continue;
            if (m_cleaner)
                m_cleaner(w, m_db);
            m_statements.invalidate();
            m_board.modify<JournalCleaningState>(w.key(), [](JournalCleaningState& s) { s.buttonTag = 0; });
            emit windowRecord({WindowKind::JournalCleaning, 0, 0, {}, QStringLiteral("cleaned"), {}});
            emit workListRebuildRequested();
        }
    }
    if (d.dropJob)
        dropJob();
    // A write whose window withdrew its request in the middle of a job (the operator stopped it before the
    // engine reported a row, the window went): the job goes, and what it wrote is discarded before anything
    // else runs on the ring. A question to the operator (blocked) keeps the job.
    const bool writing = previous == LinkMode::MatrixWrite || previous == LinkMode::SettingsWrite ||
                         previous == LinkMode::RingWrite;
    if (writing && d.activity != previous && d.activity != LinkMode::Blocked && !m_job.isEmpty()) {
        if (m_position > 0)
            oweDiscard(m_job.loop);
        dropJob();
    }
    const bool ringWide = previous == LinkMode::MatrixWrite || previous == LinkMode::RingWrite;
    if (ringWide && d.activity == LinkMode::Blocked && !m_job.isEmpty()) {
        m_heldWrite = previous;
        m_heldBeforeStart = m_newJobBeforeFlag; // the flag of the question itself starts nothing
    } else if (previous == LinkMode::Blocked && d.activity != LinkMode::Blocked) {
        resumeOrDropHeldWrite(d.activity);
    }
}

void MonitoringEngine::resumeOrDropHeldWrite(LinkMode next)
{
    const LinkMode held = std::exchange(m_heldWrite, LinkMode::None);
    if (held == LinkMode::None || m_job.isEmpty())
        return;
    // The window asks for the same write again ("Нет" to its stop question): the half-set's script goes on
    // from the command it stopped at, none of it twice.
    if (next == held && writeTag(held, m_job.loop) == 1) {
        m_newJob = m_heldBeforeStart;
        return;
    }
    // Anything else ends the job. The ring-wide discard or commit that follows goes to its own half-set
    // (the local one, or the first of the grid), not to the one that was being written.
    if (next != held && m_position > 0)
        oweDiscard(m_job.loop);
    dropJob();
}

int MonitoringEngine::writeTag(LinkMode mode, int ring) const
{
    if (mode == LinkMode::RingWrite) {
        for (const RingWindowState& w : m_snapshot.all<RingWindowState>())
            if (w.ring == ring)
                return w.actionTag;
    } else if (mode == LinkMode::MatrixWrite) {
        for (const PortMatrixState& w : m_snapshot.all<PortMatrixState>())
            if (w.ring == ring)
                return w.buttonTag;
    }
    return 0;
}

void MonitoringEngine::dropJob()
{
    m_script.clear();
    m_link.buffer().watchMarker({});
    m_newJob = true;
    m_job = {};
}

bool MonitoringEngine::usesBuilder(LinkMode mode, int ring, int device) const
{
    const BoardSnapshot& b = m_snapshot;
    switch (mode) {
    case LinkMode::MatrixWrite: {
        const auto* w = requesting<PortMatrixState>(b, ring, asksMatrixWrite);
        return w && w->buttonTag == 1;
    }
    case LinkMode::RingWrite: {
        const auto* w = requesting<RingWindowState>(b, ring, asksRingWrite);
        return w && w->actionTag == 1;
    }
    case LinkMode::SettingsRead:
    case LinkMode::SncpControl:
        return true;
    case LinkMode::SettingsWrite: {
        const auto* w = requesting<DevicePropertiesState>(
            b, device, [](const DevicePropertiesState& s) { return s.writeTag >= 1 && s.writeTag <= 3; });
        return w && w->writeTag == 1;
    }
    case LinkMode::ReserveTract: {
        const DialogState* d = b.showingDialog(WindowKind::ReserveTract);
        return d && d->buttonTag == 1 && d->payload.isEmpty();
    }
    default:
        return false;
    }
}

QString MonitoringEngine::missingPart(LinkMode mode) const
{
    if (activityInfo(mode).needsParser && !m_parsers->parser(mode))
        return QStringLiteral("no reply parser");
    if (usesBuilder(mode, 0, 0)) {
        const auto it = m_builders.find(mode);
        if (it == m_builders.end() || !it->second)
            return QStringLiteral("no script builder");
    }
    return {};
}

TDevice MonitoringEngine::requestTarget(LinkMode mode) const
{
    const BoardSnapshot& b = m_snapshot;
    switch (mode) {
    case LinkMode::MatrixWrite:
        if (const auto* w = requesting<PortMatrixState>(b, 0, asksMatrixWrite))
            return TDevice{0, {}, {}, w->ring, w->address};
        break;
    case LinkMode::RingWrite:
        if (const auto* w = requesting<RingWindowState>(b, 0, asksRingWrite))
            return TDevice{0, {}, {}, w->ring, w->address};
        break;
    case LinkMode::SettingsRead:
        if (const auto* w = requesting<DevicePropertiesState>(
                b, 0, [](const DevicePropertiesState& s) { return s.readTag == 1; }))
            return w->device;
        break;
    case LinkMode::SettingsWrite:
        if (const auto* w = requesting<DevicePropertiesState>(
                b, 0, [](const DevicePropertiesState& s) { return s.writeTag >= 1 && s.writeTag <= 3; }))
            return w->device;
        break;
    case LinkMode::SncpControl:
        if (const SncpState* s = b.showingSncp())
            return s->device;
        break;
    case LinkMode::HalfSetInfo:
    case LinkMode::ControlRestore:
    case LinkMode::ReserveTract:
    case LinkMode::HalfSetReset:
        if (const DialogState* d = b.showingDialog(activityInfo(mode).window))
            return d->device;
        break;
    case LinkMode::CounterReset:
    case LinkMode::ErrorReset: {
        TDevice target;
        for (const CurrentStatesState& w : b.all<CurrentStatesState>())
            if (w.hasResetRequest())
                target = w.device;
        return target;
    }
    default:
        break;
    }
    return {};
}

void MonitoringEngine::refuse(LinkMode mode, const QString& reason)
{
    // A window that keeps asking at once (the SNCP window's periodic query) hears of it once.
    const bool again = m_refused == mode;
    m_refused = mode;
    if (!again) {
        qWarning().noquote() << "monitoring: request refused:" << linkModeName(mode) << '-' << reason;
        if (m_job.isEmpty())
            m_job = requestTarget(mode);
        breakWindows(mode);
        if (mode == LinkMode::SncpControl) {
            if (const SncpState* s = m_snapshot.showingSncp(); s && s->tag != 0)
                m_board.modify<SncpState>(s->key(), [](SncpState& w) { w.tag = 0; });
        }
        emit requestRefused(mode, reason);
    }
    dropJob();
    m_position = 0;
    setActivityValue(LinkMode::None);
}

bool MonitoringEngine::repeatsByDesign(LinkMode mode) const
{
    switch (mode) {
    case LinkMode::RingPolling:
    case LinkMode::StatePolling:
        return true;
    case LinkMode::SncpControl:
        // The selections are read again on every pass while the window is open.
        return m_sncpTag == 3;
    case LinkMode::RingWrite: {
        // The test cycle reads the optical counters of the ring over and over.
        const auto* w = requesting<RingWindowState>(m_snapshot, m_job.loop, asksRingWrite);
        return w && w->actionTag == 7;
    }
    default:
        return false;
    }
}

void MonitoringEngine::pollingJobGivenUp(LinkMode mode)
{
    if (mode == LinkMode::RingPolling)
        m_parity ^= 1;
    else if (mode == LinkMode::StatePolling)
        advanceStateRound();
}

void MonitoringEngine::advanceStateRound()
{
    const int windows = int(m_snapshot.all<CurrentStatesState>().size());
    if (++m_stateRound >= windows) {
        m_stateRound = 0;
        m_parity ^= 1;
    }
}

void MonitoringEngine::takeJob(LinkMode mode)
{
    const BoardSnapshot& b = m_snapshot;
    auto dialogJob = [&](WindowKind kind) {
        const DialogState* d = b.showingDialog(kind);
        return d ? d->device : TDevice{};
    };
    // A half-set of a write job: the local half-set, the first row of the progress grid, or the next row to
    // write (empty or being written, else waiting for its commit).
    enum class Row
    {
        Local,
        First,
        Next
    };
    auto rowJob = [&](int ring, const QString& address, const QList<ProgressRow>& rows, Row which) {
        TDevice job;
        const ProgressRow* chosen = nullptr;
        QString serial;
        if (which == Row::Local) {
            QSqlQuery local = execOrThrow(
                m_db, QStringLiteral("select localserialnumber from namering where kod=?"), {ring});
            serial = local.next() ? local.value(0).toString() : QString();
        } else if (which == Row::First) {
            chosen = rows.isEmpty() ? nullptr : &rows.first();
        } else {
            for (const ProgressRow& row : rows) {
                if (row.status.isEmpty() || row.status == Writing) {
                    chosen = &row;
                    break;
                }
            }
            for (const ProgressRow& row : rows) {
                if (!chosen && row.status == AwaitingCommit)
                    chosen = &row;
            }
        }
        if (chosen)
            serial = chosen->serial;
        if (serial.isEmpty() || serial == NoLocalSerial)
            return job;
        QSqlQuery device = execOrThrow(
            m_db,
            QStringLiteral("select id,name from devices where visible=true and loop=? and serialnumber=?"),
            {ring, serial});
        if (!device.next())
            return job;
        job.id = device.value(0).toInt();
        job.name = chosen ? chosen->name : device.value(1).toString();
        job.serialnumber = serial;
        job.loop = ring;
        job.IP = address;
        return job;
    };

    // A ring that owes a discard is served before polling goes on.
    if (mode == LinkMode::RingPolling && !m_owedDiscards.isEmpty()) {
        if (const TDevice discard = discardJob(); !discard.isEmpty()) {
            m_job = discard;
            return;
        }
    }
    // A parser that keeps its own round (or waits) names the target itself.
    if (ActivityParser* parser = m_parsers->parser(mode)) {
        if (std::optional<TDevice> target = parser->jobTarget(*this)) {
            m_job = *target;
            return;
        }
    }

    switch (mode) {
    case LinkMode::RingPolling:
        m_job = m_ringOrder.next(m_workList, *m_parsers, steadyNow());
        if (m_ringOrder.waiting()) {
            // Nothing is awaited from the gateway until the next round: its silence is no failure.
            m_link.stopIdleTimer();
        } else if (m_job.isEmpty()) {
            setProgress(0, m_progressMax);
        }
        break;
    case LinkMode::StatePolling: {
        const CurrentStatesState* w = m_stateOrder.next(b);
        m_job = w ? w->device : TDevice{};
        break;
    }
    case LinkMode::MatrixWrite:
        m_job = {};
        for (const PortMatrixState& w : b.all<PortMatrixState>()) {
            if (w.buttonTag == 1 || w.buttonTag == 2)
                m_job = rowJob(w.ring, w.address, w.rows, Row::Next);
            else if (w.buttonTag == 3 || w.buttonTag == 5 || w.buttonTag == 6 || w.buttonTag == 7)
                m_job = rowJob(w.ring, w.address, w.rows, Row::Local);
        }
        break;
    case LinkMode::RingWrite:
        m_job = {};
        // Tag 7 (the test cycle) takes the half-set its cycle chooses: a builder's matter.
        for (const RingWindowState& w : b.all<RingWindowState>()) {
            if (w.actionTag == 1 || w.actionTag == 2)
                m_job = rowJob(w.ring, w.address, w.rows, Row::Next);
            else if (w.actionTag == 3)
                m_job = rowJob(w.ring, w.address, w.rows, Row::Local);
            else if (w.actionTag == 6)
                m_job = rowJob(w.ring, w.address, w.rows, Row::First);
        }
        break;
    case LinkMode::SettingsRead:
        m_job = {};
        for (const DevicePropertiesState& w : b.all<DevicePropertiesState>())
            if (w.readTag == 1)
                m_job = w.device;
        break;
    case LinkMode::SettingsWrite:
        m_job = {};
        for (const DevicePropertiesState& w : b.all<DevicePropertiesState>())
            if (w.writeTag >= 1 && w.writeTag <= 3)
                m_job = w.device;
        break;
    case LinkMode::SncpControl: {
        const SncpState* s = b.showingSncp();
        m_job = s ? s->device : TDevice{};
        break;
    }
    case LinkMode::HalfSetInfo:
        m_job = dialogJob(WindowKind::HalfSetInfo);
        break;
    case LinkMode::ControlRestore:
        m_job = dialogJob(WindowKind::ControlRestore);
        break;
    case LinkMode::ReserveTract:
        m_job = dialogJob(WindowKind::ReserveTract);
        break;
    case LinkMode::HalfSetReset:
        m_job = dialogJob(WindowKind::HalfSetReset);
        break;
    case LinkMode::CounterReset:
    case LinkMode::ErrorReset:
        m_job = {};
        for (const CurrentStatesState& w : b.all<CurrentStatesState>())
            if (w.hasResetRequest())
                m_job = w.device;
        break;
    default:
        break;
    }
}

void MonitoringEngine::jobStart()
{
    m_markerMissed = false;
    if (m_activity == LinkMode::SncpControl) {
        const SncpState* sncp = m_snapshot.showingSncp();
        m_sncpOpening = sncp ? sncp->opening : 0;
    }
    // What was read for earlier jobs holds until another connection writes (or the work list changes).
    m_statements.refresh();
    const quint64 generation = m_statements.generation();
    // The ring of the job's half-set and the local half-set recorded for it.
    const int* liveRing = m_deviceRing.find(m_job.id, generation);
    if (!liveRing) {
        const rc::db::StatementCache::Run query = m_statements.run(
            QStringLiteral("select loop from devices where visible=true and id=?"), {m_job.id});
        liveRing = &m_deviceRing.insert(m_job.id, query.next() ? query.value(0).toInt() : 0, generation);
    }
    const int ring = *liveRing != 0 ? *liveRing : m_job.loop;
    const QString* recordedLocal = m_recordedLocal.find(ring, generation);
    if (!recordedLocal) {
        const rc::db::StatementCache::Run query = m_statements.run(
            QStringLiteral("select localserialnumber from namering where visible=true and kod=?"), {ring});
        recordedLocal =
            &m_recordedLocal.insert(ring, query.next() ? query.value(0).toString() : QString(), generation);
    }
    const QString recorded = *recordedLocal;

    if (m_localSerial.isEmpty()) {
        // The gateway has not been identified on this link yet: reopen it, then start this job.
        m_savedActivity = m_activity;
        setActivityValue(LinkMode::Reconnect);
        m_newJob = true;
        return;
    }
    if (recorded != m_localSerial) {
        // The half-set cannot be reached through this gateway.
        const LinkMode mode = m_activity;
        breakHandling(mode);
        jobEnd();
        setActivityValue(LinkMode::None);
        m_position = 0;
        m_newJob = true;
        m_job = {};
        return;
    }

    bool built = false;
    Script script = buildScript(m_activity, built);
    if (!built) {
        // Nothing to run for this request (its builder is not there): it is refused, never ended as done.
        refuse(m_activity, QStringLiteral("script builder"));
        m_newJob = true;
        return;
    }

    // Changes left in the ring by a write that ended without its commit go first.
    if (m_owedDiscards.contains(m_job.loop) &&
        (script.isEmpty() || script.first().text != cmd::rlbkAll().text)) {
        int& attempts = m_owedDiscards[m_job.loop];
        if (++attempts > DiscardAttempts) {
            m_owedDiscards.remove(m_job.loop);
            emit errorReported(now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss ")) + m_job.IP +
                               QStringLiteral(" Кольцо %1: не удалось отменить незавершённую запись настроек "
                                              "(\"rlbk all\" не принят)")
                                   .arg(m_job.loop));
        } else {
            script.prepend(cmd::rlbkAll());
        }
    }

    // The request being served: consecutive jobs of one activity on one half-set.
    if (m_activity != m_runActivity || m_job.id != m_runTarget || repeatsByDesign(m_activity)) {
        m_runActivity = m_activity;
        m_runTarget = m_job.id;
        m_runSends.clear();
    }

    // Address the half-set.
    if (!m_link.buffer().lastPromptIs(m_job.serialnumber)) {
        m_promptSeen = false;
        m_awaitingAnswer = true;
        m_link.sendConn(m_job.serialnumber);
        emit commandSent(QStringLiteral("conn ") + m_job.serialnumber);
    }

    m_script = std::move(script);
    m_position = 0;
    m_jobGeneration = m_snapshot.generation;
    m_markerArrived = true;
    m_link.buffer().watchMarker({});
    const ActivityInfo& info = activityInfo(m_activity);
    if (info.statusTexts)
        prepareStatusTexts(m_job);
    if (info.frameProgressOnBuild)
        setProgress(0, int(m_script.size()));
    if (ActivityParser* parser = m_parsers->parser(m_activity))
        parser->jobStarted(*this);
}

Script MonitoringEngine::buildScript(LinkMode mode, bool& built)
{
    built = true;
    const BoardSnapshot& b = m_snapshot;
    auto fromBuilder = [&]() -> Script {
        const auto it = m_builders.find(mode);
        if (it == m_builders.end() || !it->second) {
            built = false;
            return {};
        }
        return it->second(mode, m_job, b, m_db);
    };

    switch (mode) {
    case LinkMode::RingPolling: {
        const quint64 generation = m_statements.generation();
        const RingPollingPlan* plan = m_plans.find(m_job.id, generation);
        if (!plan || !plan->isFor(m_job))
            plan = &m_plans.insert(m_job.id, ringPollingPlan(m_statements, m_job), generation);
        plan->expectInto(m_expected);
        if (plan->script.isEmpty())
            m_parity = 0;
        return plan->script;
    }
    case LinkMode::StatePolling: {
        const CurrentStatesState* w = jobWindow();
        if (!w)
            return {};
        emit windowRecord({WindowKind::CurrentStates,
                           w->device.loop,
                           w->device.id,
                           w->device.serialnumber,
                           QStringLiteral("message"),
                           {{QStringLiteral("text"), QString()}}});
        return statePollingScript(m_db, *w);
    }
    case LinkMode::MatrixWrite: {
        for (const PortMatrixState& w : b.all<PortMatrixState>()) {
            if (w.ring != m_job.loop)
                continue;
            emit windowRecord({WindowKind::PortMatrix,
                               w.ring,
                               0,
                               {},
                               QStringLiteral("buttons"),
                               {{QStringLiteral("enabled"), false}}});
            if (usesBuilder(mode, m_job.loop, m_job.id))
                return fromBuilder();
            switch (w.buttonTag) {
            case 3:
                return {cmd::rlbkAll()};
            case 5:
                return {cmd::cmmtAll()};
            case 6:
                return {cmd::cmmtSaveAll()};
            default:
                return {};
            }
        }
        return {};
    }
    case LinkMode::RingWrite: {
        for (const RingWindowState& w : b.all<RingWindowState>()) {
            if (w.ring != m_job.loop)
                continue;
            if (usesBuilder(mode, m_job.loop, m_job.id))
                return fromBuilder();
            switch (w.actionTag) {
            case 3:
                return {cmd::rlbkAll()};
            case 6:
                return {cmd::cmmtSaveAll()};
            case 7: {
                Command oerr = cmd::oerr();
                oerr.marker = QStringLiteral("OERR REPORT");
                return {oerr};
            }
            default:
                return {};
            }
        }
        return {};
    }
    case LinkMode::SettingsWrite: {
        if (usesBuilder(mode, m_job.loop, m_job.id))
            return fromBuilder();
        const auto* w = b.find<DevicePropertiesState>(m_job.id);
        if (w && w->writeTag == 2)
            return {cmd::cmmtSave(SaveMarker::Saved)};
        if (w && w->writeTag == 3)
            return {cmd::rlbk()};
        return {};
    }
    case LinkMode::HalfSetInfo:
        return {cmd::vcfg(), cmd::flst()};
    case LinkMode::ControlRestore:
        return {cmd::dccm()};
    case LinkMode::HalfSetReset:
        return {cmd::drst()};
    case LinkMode::ReserveTract: {
        if (usesBuilder(mode, m_job.loop, m_job.id))
            return fromBuilder();
        const DialogState* d = b.showingDialog(WindowKind::ReserveTract);
        if (d && d->buttonTag == 2)
            return {cmd::tres()};
        if (d && d->buttonTag == 1)
            return d->payload;
        return {};
    }
    case LinkMode::CounterReset:
    case LinkMode::ErrorReset: {
        const CurrentStatesState* w = jobWindow();
        if (!w)
            return {};
        return mode == LinkMode::CounterReset ? w->counterResetCommands : w->errorResetCommands;
    }
    case LinkMode::SettingsRead:
    case LinkMode::SncpControl:
        if (mode == LinkMode::SncpControl)
            emit windowRecord({WindowKind::Sncp,
                               m_job.loop,
                               m_job.id,
                               m_job.serialnumber,
                               QStringLiteral("clearStatus"),
                               {}});
        return fromBuilder();
    default:
        built = false;
        return {};
    }
}

const CurrentStatesState* MonitoringEngine::jobWindow() const
{
    return m_snapshot.find<CurrentStatesState>({m_job.serialnumber, m_job.loop});
}

void MonitoringEngine::sendNext()
{
    const Command& command = m_script.at(m_position);
    if (++m_runSends[command.text] > MaxSendsPerRequest) {
        // The request keeps coming back as it was (its tag neither cleared nor advanced): it is given up.
        m_runSends.clear();
        refuse(m_activity, QStringLiteral("\"%1\" sent %2 times").arg(command.text).arg(MaxSendsPerRequest));
        m_newJob = true;
        return;
    }
    awaitAnswerTo(command);
    m_link.write(command);
    countSent(command);
}

void MonitoringEngine::awaitAnswerTo(const Command& command)
{
    m_promptSeen = false;
    m_awaitingAnswer = true;
    m_markerArrived = command.marker.isEmpty(); // without a marker the prompt alone releases the next one
    m_link.expect(command);
}

void MonitoringEngine::countSent(const Command& command)
{
    ++m_position;
    ++m_commandsSent;
    emit commandSent(command.text);
}

void MonitoringEngine::sendAheadIfSure(QByteArrayView chunk)
{
    // Ring polling reads reports and goes on with the next command of the job whatever they say, unless the
    // half-set is not there. When a received chunk is surely the whole answer of the command in flight and
    // nothing in it or on the board can change what comes next, the next command goes out before the chunk
    // is read: the half-set works on it while this reply is parsed. The engine takes the command as sent
    // once the chunk has been read (confirmSentAhead), where the pass would have sent it; the wire sees the
    // same commands in the same order.
    //
    // Sure means: ring polling with its link up and a job on its way; no new job, no test, no pending
    // request (the board as the last pass saw it); the chunk is one read that begins a reply and whose only
    // ">" is its last byte, the prompt of the job's half-set; the marker of the command in flight (if still
    // awaited) is in it; it says neither "NOT AVAILABLE" nor "TRANSACTION" (a half-set out of reach, a
    // notification); the next command is not one the request limit would refuse.
    constexpr qsizetype Largest = 4096; // polling replies are far shorter; a bound on the look
    m_sentAhead.reset();
    if (m_activity != LinkMode::RingPolling || !m_connected || m_subState != SubState::None || m_newJob ||
        m_job.id == 0 || m_inPass || m_testRing != 0 || m_localSerial.isEmpty() || m_promptSeen ||
        m_position >= m_script.size() || !m_link.buffer().isEmpty() || chunk.size() > Largest ||
        chunk.size() != m_link.readSize() || m_targetSerial.size() != 6 || !m_tick.isActive())
        return;
    const QLatin1StringView latin1(chunk);
    if (latin1.size() < 7 || latin1.indexOf(u'>') != latin1.size() - 1 ||
        latin1.sliced(latin1.size() - 7, 6) != m_targetSerial)
        return;
    if (latin1.contains(QLatin1StringView("NOT AVAILABLE"), Qt::CaseInsensitive) ||
        latin1.contains(QLatin1StringView("TRANSACTION"), Qt::CaseInsensitive))
        return;
    if (!m_markerArrived) {
        MarkerWatch watch = m_link.buffer().markerWatch();
        bool found = false;
        for (char byte : chunk)
            found = watch.feed(byte) || found;
        if (!found)
            return;
    }
    const Command& next = m_script.at(m_position);
    if (m_runSends.value(next.text) + 1 > MaxSendsPerRequest)
        return;
    if (m_board.newJobPending() || m_board.generation() != m_snapshot.generation)
        return;
    m_sentAhead = SentAhead{m_link.session(), m_job.id, m_position};
    m_link.write(next);
}

void MonitoringEngine::confirmSentAhead()
{
    const SentAhead ahead = *std::exchange(m_sentAhead, std::nullopt);
    if (ahead.session != m_link.session())
        return; // the link was closed meanwhile: nothing of that session is awaited any more
    const bool asPlanned = m_activity == LinkMode::RingPolling && m_connected &&
                           m_subState == SubState::None && !m_newJob && m_job.id == ahead.job &&
                           m_position == ahead.position && m_position < m_script.size() && m_promptSeen &&
                           m_markerArrived && m_link.buffer().lastPromptIs(m_targetSerial);
    if (!asPlanned) {
        // The reply did not let the job go on as it looked: the answer to the command already out would be
        // read as the answer to whatever comes next. Its session ends here and the link is opened again, as
        // after a lost marker (the engine's own doing: no outage).
        qWarning() << "monitoring: a command sent ahead was not confirmed; the link is reopened";
        closeLink();
        if (m_activity != LinkMode::Reconnect)
            m_savedActivity = m_activity;
        setActivityValue(LinkMode::Reconnect);
        m_subState = SubState::None;
        return;
    }
    const Command& command = m_script.at(m_position);
    ++m_runSends[command.text];
    ++m_commandsSentAhead;
    awaitAnswerTo(command);
    countSent(command);
}

void MonitoringEngine::markerProgress()
{
    const ActivityInfo& info = activityInfo(m_activity);
    if (info.frameProgressOnMarker) {
        setProgress(m_position, info.frameProgressOnBuild ? m_progressMax : int(m_script.size()));
        return;
    }
    switch (m_activity) {
    case LinkMode::MatrixWrite:
    case LinkMode::RingWrite:
    case LinkMode::SettingsRead:
    case LinkMode::SettingsWrite:
    case LinkMode::SncpControl:
        publishFor(
            m_activity, QStringLiteral("progress"),
            {{QStringLiteral("position"), m_position}, {QStringLiteral("count"), int(m_script.size())}});
        if (m_activity == LinkMode::MatrixWrite || m_activity == LinkMode::RingWrite)
            setProgress(m_position, int(m_script.size()));
        break;
    default:
        break;
    }
}

void MonitoringEngine::publishFor(LinkMode mode, const QString& what, QVariantMap values)
{
    const ActivityInfo& info = activityInfo(mode);
    if (!info.hasWindow)
        return;
    values.insert(QStringLiteral("activity"), static_cast<int>(mode));
    publish({info.window, m_job.loop, m_job.id, m_job.serialnumber, what, values});
}

void MonitoringEngine::publish(const WindowRecord& record)
{
    // What a job found for the SNCP window carries the window's opening the job was built for; a broken link
    // concerns whichever window shows.
    if (record.window != WindowKind::Sncp || record.what == QLatin1String("break")) {
        emit windowRecord(record);
        return;
    }
    WindowRecord marked = record;
    marked.values.insert(QStringLiteral("opening"), m_sncpOpening);
    emit windowRecord(marked);
}

void MonitoringEngine::jobEnd()
{
    const LinkMode mode = m_activity;
    const TDevice job = m_job;
    if (ActivityParser* parser = m_parsers->parser(mode))
        parser->jobEnded(*this);
    auto clearDialog = [&](WindowKind kind) {
        m_board.modify<DialogState>(kind, [](DialogState& d) { d.buttonTag = 0; });
    };
    switch (mode) {
    case LinkMode::RingPolling:
        m_parity ^= 1;
        break;
    case LinkMode::MatrixWrite: {
        bool again = false;
        m_board.modify<PortMatrixState>(job.loop, [&](PortMatrixState& w) {
            if (w.buttonTag == 5) {
                // "cmmt all" went out: the window now waits for the commit notifications.
                w.buttonTag = 7;
                return;
            }
            if (w.buttonTag == 0 || w.buttonTag == 7)
                return;
            const WrittenRows rows = markRowWritten(w.rows, job.serialnumber);
            if (rows.pending) {
                w.buttonTag = 1;
                again = true;
            } else {
                w.buttonTag = rows.allAwaiting ? 5 : 0;
            }
        });
        if (again)
            m_newJob = true;
        break;
    }
    case LinkMode::RingWrite: {
        // The write of one half-set: the next one follows, and once every row waits for its commit,
        // "cmmt save all". Stop, commit and the test cycle end with the notifications their parser reads.
        bool again = false;
        m_board.modify<RingWindowState>(job.loop, [&](RingWindowState& w) {
            if (w.actionTag != 1)
                return;
            const WrittenRows rows = markRowWritten(w.rows, job.serialnumber);
            if (rows.pending)
                again = true;
            else
                w.actionTag = rows.allAwaiting ? 6 : 0;
        });
        if (again)
            m_newJob = true;
        break;
    }
    case LinkMode::SettingsRead:
        m_board.modify<DevicePropertiesState>(
            job.id, [](DevicePropertiesState& w) { w.readTag = w.writeTag = w.thirdTag = 0; });
        writeUserWork(75, job.loop, job.id, QStringLiteral("Чтение настроек с устройства"));
        break;
    case LinkMode::SettingsWrite:
        m_board.modify<DevicePropertiesState>(
            job.id, [](DevicePropertiesState& w) { w.readTag = w.writeTag = w.thirdTag = 0; });
        writeUserWork(75, job.loop, job.id, QStringLiteral("Запись настроек в устройство"));
        break;
    case LinkMode::SncpControl:
        m_board.modify<SncpState>(job.id, [](SncpState& s) { s.tag = 0; });
        break;
    case LinkMode::HalfSetInfo:
        clearDialog(WindowKind::HalfSetInfo);
        break;
    case LinkMode::StatePolling:
        advanceStateRound();
        break;
    case LinkMode::ControlRestore:
        clearDialog(WindowKind::ControlRestore);
        break;
    case LinkMode::ReserveTract:
        clearDialog(WindowKind::ReserveTract);
        break;
    case LinkMode::HalfSetReset:
        clearDialog(WindowKind::HalfSetReset);
        break;
    case LinkMode::CounterReset:
        m_board.modify<CurrentStatesState>({job.serialnumber, job.loop},
                                           [](CurrentStatesState& w) { w.counterResetTag = false; });
        break;
    case LinkMode::ErrorReset:
        m_board.modify<CurrentStatesState>({job.serialnumber, job.loop},
                                           [](CurrentStatesState& w) { w.errorResetTag = false; });
        break;
    default:
        break;
    }
    QVariantMap values;
    if (mode == LinkMode::ControlRestore)
        values.insert(QStringLiteral("text"), QStringLiteral("Выполнено"));
    else if (mode == LinkMode::HalfSetReset)
        values.insert(QStringLiteral("text"), QStringLiteral("Сброс выполнен"));
    publishFor(mode, QStringLiteral("jobEnd"), values);
    emit jobFinished(mode, job);
    m_job = {};
    // A job other than polling may have written through this connection (its parser, a journal cleaning):
    // what the jobs keep is read afresh.
    if (mode != LinkMode::RingPolling && mode != LinkMode::StatePolling)
        m_statements.invalidate();
}

void MonitoringEngine::breakHandling(LinkMode mode)
{
    breakWindows(mode);
    closeLink();
}

void MonitoringEngine::breakWindows(LinkMode mode)
{
    const TDevice job = m_job;
    if (mode != LinkMode::RingPolling && mode != LinkMode::StatePolling)
        m_statements.invalidate();
    const ActivityInfo& info = activityInfo(mode);
    if (!job.isEmpty())
        if (ActivityParser* parser = m_parsers->parser(mode))
            parser->jobBroken(*this);
    if (info.breakMessage)
        emit messageRequested(NoLinkMessage, ErrorCaption);
    auto brokenRows = [](QList<ProgressRow>& rows) {
        for (ProgressRow& row : rows)
            row.status = BrokenLink;
    };
    switch (mode) {
    case LinkMode::MatrixWrite:
        m_board.modify<PortMatrixState>(job.loop, [&](PortMatrixState& w) {
            brokenRows(w.rows);
            w.buttonTag = 0;
        });
        break;
    case LinkMode::SettingsRead:
    case LinkMode::SettingsWrite:
        m_position = int(m_script.size());
        setActivityValue(LinkMode::None);
        m_board.modify<DevicePropertiesState>(job.id, [&](DevicePropertiesState& w) {
            w.readTag = 0;
            if (mode == LinkMode::SettingsWrite)
                w.writeTag = 0;
        });
        break;
    case LinkMode::SncpControl:
        m_position = int(m_script.size());
        setActivityValue(LinkMode::None);
        break;
    case LinkMode::RingWrite:
        setActivityValue(LinkMode::None);
        m_board.modify<RingWindowState>(job.loop, [&](RingWindowState& w) {
            brokenRows(w.rows);
            w.actionTag = 0;
        });
        break;
    case LinkMode::HalfSetInfo:
    case LinkMode::ControlRestore:
    case LinkMode::ReserveTract:
    case LinkMode::HalfSetReset:
        m_board.modify<DialogState>(info.window, [](DialogState& d) { d.buttonTag = 0; });
        break;
    case LinkMode::CounterReset:
    case LinkMode::ErrorReset:
        // The request is not retried with a message on every pass while the link stays down.
        m_board.modify<CurrentStatesState>({job.serialnumber, job.loop}, [&](CurrentStatesState& w) {
            if (mode == LinkMode::CounterReset)
                w.counterResetTag = false;
            else
                w.errorResetTag = false;
        });
        break;
    case LinkMode::Blocked:
        for (const PortMatrixState& w : m_snapshot.all<PortMatrixState>()) {
            if (w.ring != job.loop || w.buttonTag != 2)
                continue;
            m_board.modify<PortMatrixState>(w.ring, [&](PortMatrixState& s) {
                brokenRows(s.rows);
                s.buttonTag = 0;
            });
            emit windowRecord({WindowKind::PortMatrix,
                               w.ring,
                               0,
                               {},
                               QStringLiteral("break"),
                               {{QStringLiteral("status"), BrokenLink}}});
        }
        break;
    default:
        break;
    }
    if (info.hasWindow)
        publishFor(mode, QStringLiteral("break"),
                   {{QStringLiteral("status"), BrokenLink}, {QStringLiteral("message"), info.breakMessage}});
    if (mode != LinkMode::None && mode != LinkMode::Reconnect)
        emit jobBroken(mode, job);
}

// --- The link ----------------------------------------------------------------------------------------------

void MonitoringEngine::openLinkForJob()
{
    if (m_job.loop == 0) {
        setActivityValue(LinkMode::None);
        return;
    }
    const LinkMode polling = m_savedActivity;
    if ((polling == LinkMode::RingPolling || polling == LinkMode::StatePolling) &&
        m_backoff.waiting(m_job.IP, steadyNow())) {
        // The gateway failed lately and its pause is not over: polling passes its job by without trying.
        // A request of an operator is always tried.
        m_subState = SubState::Failed;
        m_attemptSkipped = true;
        return;
    }
    openLinkTo(m_job.IP, m_job.loop);
}

void MonitoringEngine::openLinkTo(const QString& address, int ring)
{
    m_portRing = ring;
    setIndicator(IndicatorConnecting);
    m_terminalLog.markAttempt();
    m_link.close();
    m_connected = false;
    m_promptSeen = false;
    m_markerArrived = false;
    m_localSerial.clear();
    m_subState = SubState::Connecting;
    m_connectingFor.start();
    m_sessionOpen = true;
    m_sessionAnswered = false;
    m_awaitingAnswer = false;
    m_localBelongs = false;
    m_notifications.reset();
    m_link.open(address, m_options.telnetPort);
}

void MonitoringEngine::sessionAnswered()
{
    if (m_sessionAnswered || !m_sessionOpen)
        return;
    m_sessionAnswered = true;
    m_backoff.answered(m_link.address());
    if (m_localBelongs)
        noteNetworkState(m_portRing, true);
}

void MonitoringEngine::sessionFailed()
{
    if (!std::exchange(m_sessionOpen, false) || m_sessionAnswered)
        return;
    m_backoff.failed(m_link.address(), steadyNow());
}

void MonitoringEngine::closeLink()
{
    // A session the engine ends itself is not a failure of its gateway.
    m_sessionOpen = false;
    m_link.close();
    m_connected = false;
    m_promptSeen = false;
}

void MonitoringEngine::resetLink()
{
    setActivityValue(LinkMode::None);
    m_subState = SubState::None;
    m_connected = false;
    m_promptSeen = false;
    m_link.buffer().clear();
    setIndicator(IndicatorReset);
}

void MonitoringEngine::networkStateCheck()
{
    if (m_link.address().isEmpty() || m_link.address() != m_job.IP || m_job.loop == 0)
        return;
    m_job.id = 0;
    noteNetworkState(m_job.loop, false);
}

void MonitoringEngine::noteNetworkState(int ring, bool up)
{
    {
        const rc::db::StatementCache::Run query =
            m_statements.run(QStringLiteral("select status_net from namering where kod=?"), {ring});
        if (!query.next() || (query.value(0).toInt() != 0) == up)
            return;
    }
    writeRingEvent(ring, up ? QStringLiteral("Соединение восстановлено") : QStringLiteral("Нет сети"));
    m_statements.run(QStringLiteral("update namering set status_net=? where kod=?"), {up ? 1 : 0, ring});
}

void MonitoringEngine::onConnected()
{
    // The session is up; it counts as connected once the gateway's prompt has named the local half-set.
    m_localSerial.clear();
    setIndicator(IndicatorConnected, m_link.address());
    schedulePass();
}

void MonitoringEngine::onFailed(QAbstractSocket::SocketError error, const QString& text)
{
    sessionFailed();
    m_subState = SubState::Failed;
    m_connected = false;
    m_link.buffer().clear();
    setIndicator(IndicatorNoNetwork);
    try {
        noteNetworkState(m_portRing, false);
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "monitoring:" << e.message();
    }
    if (m_testRing != 0)
        connectionTestFailed();
    // The error window hears of an outage once, with the time and the gateway.
    const QString gateway = m_link.address();
    if (!m_backoff.reportOutage(gateway))
        return;
    const int code = socketErrorCode(error);
    // A code without a text of its own shows none in the window; what the socket said goes to the log.
    if (socketErrorText(code).isEmpty() && code != SocketClosedCode)
        qWarning().noquote() << "monitoring: socket error" << code << "at" << gateway << '-' << text;
    QStringList lines = errorWindowLines(code);
    if (!lines.isEmpty())
        lines.first().prepend(now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss ")) + gateway +
                              QLatin1Char(' '));
    for (const QString& line : std::as_const(lines))
        emit errorReported(line);
}

void MonitoringEngine::onPeerClosed()
{
    // The gateway ended the session: the link is reset and the cycle opens it again when it needs it. A job
    // that was running ends with its break handling.
    sessionFailed();
    const LinkMode mode = m_activity == LinkMode::Reconnect ? m_savedActivity : m_activity;
    if (mode != LinkMode::None && mode != LinkMode::RingPolling && mode != LinkMode::StatePolling &&
        mode != LinkMode::Blocked && !m_job.isEmpty())
        breakHandling(mode);
    resetLink();
    schedulePass();
}

void MonitoringEngine::onIdleTimeout()
{
    if (m_activity == LinkMode::Blocked) {
        // Blocked, the link waits for the operator; only a connection test that got no answer ends here.
        if (m_testRing != 0) {
            sessionFailed();
            closeLink();
            connectionTestFailed();
        }
        return;
    }
    const LinkMode mode = m_activity;
    sessionFailed();
    closeLink();
    resetLink();
    m_connected = false;
    try {
        networkStateCheck();
    } catch (const rc::db::DbError& e) {
        qWarning().noquote() << "monitoring:" << e.message();
    }
    if (mode == LinkMode::Reconnect) {
        m_subState = SubState::Failed;
        setIndicator(IndicatorNoNetwork);
        // The pass loop continues the saved activity with its break handling.
        setActivityValue(LinkMode::Reconnect);
    } else {
        breakHandling(mode);
    }
    schedulePass();
}

void MonitoringEngine::onData(QByteArrayView data)
{
    // Every byte goes into the buffer and past the notification tracker. The engine is asked after a byte
    // that completes a prompt or the marker, the parser also after the bytes it names; it reads the others
    // from the buffer then. So a reply costs a call per line or report, not per byte.
    const quint64 session = m_link.session();
    for (const char byte : data) {
        const ReplyBuffer::Step step = m_link.takeByte(byte);
        const bool notificationPrompt = m_notifications.feed(byte, step);
        if (!step.prompt && !step.marker && !parserWakesOn(byte))
            continue;
        onByte(step, notificationPrompt);
        if (m_link.session() != session)
            return; // closed or opened again
    }
}

void MonitoringEngine::findChunkParser()
{
    m_chunkParser = m_parsers->parser(m_activity);
    m_chunkWake = m_chunkParser ? m_chunkParser->wakeBytes() : nullptr;
    m_chunkParserMode = m_activity;
}

void MonitoringEngine::onByte(const ReplyBuffer::Step& step, bool notificationPrompt)
{
    ReplyBuffer& buffer = m_link.buffer();
    try {
        if (step.marker) {
            m_markerArrived = true;
            m_promptSeen = false;
            m_awaitingAnswer = false;
            sessionAnswered();
            if (m_position > 0 && m_position <= m_script.size() &&
                m_script.at(m_position - 1).text == cmd::rlbkAll().text)
                discardAcknowledged();
            markerProgress();
            passAfterRead();
        }
        if (step.prompt && !notificationPrompt) {
            m_promptSeen = true;
            if (std::exchange(m_awaitingAnswer, false))
                sessionAnswered();
            if (m_indicator != IndicatorConnected)
                setIndicator(IndicatorConnected, m_link.address());
            if (m_testRing != 0)
                connectionTestAnswer();
            if (m_localSerial.isEmpty())
                identifyLocal();
            if (m_localSerial == m_recordedLocalSerial && m_link.address() == m_job.IP &&
                m_portRing == m_job.loop)
                showStatusTexts();
            passAfterRead();
        }
        if (ActivityParser* parser = chunkParser())
            parser->onByte(buffer, step, *this);
        else if (step.prompt)
            buffer.clear();
    } catch (const std::exception& e) {
        qWarning().noquote() << "monitoring reply:" << QString::fromUtf8(e.what());
        if (step.prompt)
            buffer.clear();
    }
}

void MonitoringEngine::oweDiscard(int ring)
{
    if (ring != 0 && !m_owedDiscards.contains(ring))
        m_owedDiscards.insert(ring, 0);
}

TDevice MonitoringEngine::discardJob()
{
    for (auto it = m_owedDiscards.begin(); it != m_owedDiscards.end();) {
        QSqlQuery q =
            execOrThrow(m_db,
                        QStringLiteral("select d.id,d.name,d.serialnumber,n.ip from devices d join "
                                       "namering n on n.kod=d.loop where n.visible=true and "
                                       "d.visible=true and d.loop=? and d.serialnumber=n.localserialnumber"),
                        {it.key()});
        if (q.next())
            return TDevice{q.value(0).toInt(), q.value(2).toString(), q.value(1).toString(), it.key(),
                           q.value(3).toString()};
        it = m_owedDiscards.erase(it); // the ring is gone, or no half-set of it answers at its gateway
    }
    return {};
}

void MonitoringEngine::discardAcknowledged()
{
    const int ring = m_job.loop;
    if (m_owedDiscards.remove(ring) > 0)
        emit discardDone(ring);
}

void MonitoringEngine::identifyLocal()
{
    const QString serial = m_link.buffer().lastPromptSerial();
    const int ring = m_portRing;
    m_localSerial = serial;
    if (m_subState == SubState::Connecting)
        m_subState = SubState::Connected;
    m_connectingFor.invalidate();

    bool belongs = false;
    {
        const rc::db::StatementCache::Run local = m_statements.run(
            QStringLiteral("select id,name from devices where visible=true and serialnumber=? and loop=?"),
            {serial, ring});
        belongs = local.next();
        m_localBelongs = belongs;
        m_localId = belongs ? local.value(0).toInt() : 0;
        m_localName = belongs ? local.value(1).toString() : QString();
    }
    QString ip = m_link.address();
    {
        const rc::db::StatementCache::Run address =
            m_statements.run(QStringLiteral("select ip from namering where kod=?"), {ring});
        if (address.next())
            ip = address.value(0).toString();
    }
    if (m_job.loop == ring)
        m_job.IP = ip;
    // The rings' recorded local half-sets are written below (only where they change): read them afresh.
    m_statements.invalidate();

    if (!belongs) {
        // The gateway's half-set belongs to another ring: that ring is entered through it, this one has no
        // known local half-set any more.
        QSqlQuery other = execOrThrow(
            m_db, QStringLiteral("select loop from devices where serialnumber=? and visible=true"), {serial});
        QList<int> rings;
        while (other.next())
            rings << other.value(0).toInt();
        other.finish();
        for (int found : rings) {
            execOrThrow(m_db,
                        QStringLiteral("update namering set localserialnumber=? where kod=? and "
                                       "localserialnumber is not ?"),
                        {serial, found, serial});
            emit windowRecord({WindowKind::Ring, found, 0, {}, QStringLiteral("linkSetupRefresh"), {}});
        }
        execOrThrow(m_db,
                    QStringLiteral("update namering set localserialnumber=? where kod=? and "
                                   "localserialnumber is not ?"),
                    {NoLocalSerial, ring, NoLocalSerial});
        emit windowRecord({WindowKind::Ring, ring, 0, {}, QStringLiteral("linkSetupRefresh"), {}});
        emit workListRebuildRequested();
        return;
    }

    // The ring counts as reachable again once a command is answered through this session (a gateway that
    // shows its prompt and then says nothing has not recovered).
    if (m_sessionAnswered)
        noteNetworkState(ring, true);
    // Written only where a value changes: a quiet network leaves the database (and its log) alone.
    m_statements.run(
        QStringLiteral("update namering set localserialnumber=? where kod=? and localserialnumber is not ?"),
        {serial, ring, serial});
    m_statements.run(QStringLiteral("update namering set localserialnumber=? where kod<>? and ip=? and "
                                    "localserialnumber is not ?"),
                     {NoLocalSerial, ring, ip, NoLocalSerial});
    emit windowRecord({WindowKind::Ring, ring, 0, {}, QStringLiteral("linkSetupRefresh"), {}});
}

void MonitoringEngine::connectionTest()
{
    for (const ConnectionParametersState& w : m_snapshot.all<ConnectionParametersState>()) {
        if (!w.showing || w.testTag != 1 || m_testRing == w.ring)
            continue;
        m_testRing = w.ring;
        m_blockedFor.restart();
        if (m_link.isConnected() && m_link.address() == w.address && m_portRing == w.ring) {
            m_awaitingAnswer = true;
            m_link.sendRaw(cmd::dscn().wire());
        } else {
            closeLink();
            openLinkTo(w.address, w.ring);
        }
        return;
    }
}

void MonitoringEngine::connectionTestFailed()
{
    const int tested = m_testRing;
    m_testRing = 0;
    m_board.modify<ConnectionParametersState>(tested, [](ConnectionParametersState& s) { s.testTag = 0; });
    emit windowRecord({WindowKind::ConnectionParameters,
                       tested,
                       0,
                       {},
                       QStringLiteral("testAnswer"),
                       {{QStringLiteral("text"), QStringLiteral("Нет подключения")},
                        {QStringLiteral("found"), false},
                        {QStringLiteral("answered"), false}}});
}

void MonitoringEngine::connectionTestAnswer()
{
    const int tested = m_testRing;
    m_testRing = 0;
    const auto window = m_board.find<ConnectionParametersState>(tested);
    if (!window || window->testTag != 1)
        return;
    const QString serial = m_link.buffer().lastPromptSerial();
    QSqlQuery query = execOrThrow(
        m_db, QStringLiteral("select id from devices where loop=? and serialnumber=?"), {tested, serial});
    const bool found = query.next();
    query.finish();
    QString text;
    if (tested == m_portRing) {
        text = found ? QStringLiteral("Тест подключения успешно проверен.\rЛокальный заводской номер "
                                      "полукомплекта\r") +
                           serial
                     : QStringLiteral("Локальный заводской номер полукомплекта:") + serial +
                           QStringLiteral(
                               "\rЭтот серийный номер полукомплекта не найден в оптическом кольце\r\rНет "
                               "подключения");
    }
    m_board.modify<ConnectionParametersState>(tested, [](ConnectionParametersState& s) { s.testTag = 0; });
    emit windowRecord({WindowKind::ConnectionParameters,
                       tested,
                       0,
                       serial,
                       QStringLiteral("testAnswer"),
                       {{QStringLiteral("text"), text},
                        {QStringLiteral("found"), found},
                        {QStringLiteral("answered"), true}}});
}

void MonitoringEngine::setIndicator(int state, const QString& address)
{
    // State 3 (the link was reset) changes nothing on the frame.
    if (state == IndicatorReset || state == m_indicator)
        return;
    m_indicator = state;
    for (QString& text : m_shownTexts)
        text.clear();
    if (state == IndicatorConnected)
        m_shownTexts[1] = address;
    {
        QMutexLocker lock(&m_announcedMutex);
        m_announced.indicator = state;
        m_announced.address = address;
    }
    if (m_frameFeed->setLinkState(state, address))
        emit frameFeedReady();
    emit linkStateChanged(state, address);
}

// --- Texts and progress
// -------------------------------------------------------------------------------------

void MonitoringEngine::prepareStatusTexts(const TDevice& job)
{
    const quint64 generation = m_statements.generation();
    const std::pair<QString, QString>* texts = m_ringTexts.find(job.loop, generation);
    if (!texts) {
        const rc::db::StatementCache::Run ring = m_statements.run(
            QStringLiteral("select name,localserialnumber from namering where kod=?"), {job.loop});
        std::pair<QString, QString> read;
        if (ring.next())
            read = {ring.value(0).toString(), ring.value(1).toString()};
        texts = &m_ringTexts.insert(job.loop, read, generation);
    }
    const QString name = texts->first;
    const QString local = texts->second;
    m_recordedLocalSerial = local == NoLocalSerial ? QStringLiteral("0") : local;
    m_statusTexts[1] = job.IP;
    m_statusTexts[2] = QStringLiteral("Опт.кольцо: ") + name;
    m_statusTexts[3] = QStringLiteral("Устройство: ") + job.name;
    if (!local.isEmpty() && local != NoLocalSerial)
        showStatusTexts();
}

void MonitoringEngine::showStatusTexts()
{
    for (int panel = 1; panel <= 3; ++panel) {
        if (m_shownTexts[panel] == m_statusTexts[panel])
            continue;
        m_shownTexts[panel] = m_statusTexts[panel];
        if (m_frameFeed->setStatusText(panel, m_statusTexts[panel]))
            emit frameFeedReady();
        emit statusTextChanged(panel, m_statusTexts[panel]);
    }
}

void MonitoringEngine::setProgress(int value, int maximum)
{
    m_progressMax = maximum;
    if (m_fedProgress != std::pair{value, maximum}) {
        m_fedProgress = std::pair{value, maximum};
        if (m_frameFeed->setProgress(value, maximum))
            emit frameFeedReady();
    }
    emit progressChanged(value, maximum);
}

void MonitoringEngine::writeRingEvent(int ring, const QString& text)
{
    rc::db::JournalEvent event;
    event.device = 0;
    event.ring = ring;
    event.category = -1;
    event.option = 0;
    event.moment = now();
    event.text = text;
    if (m_journal.write(event) == rc::db::MonitoringJournalWriter::Result::Failed)
        qWarning().noquote() << "monitoring journal:" << m_journal.lastError();
}

void MonitoringEngine::writeUserWork(int option, int ring, int device, const QString& text)
{
    rc::db::JournalEvent event;
    event.device = device;
    event.ring = ring;
    event.category = 15;
    event.option = option;
    event.moment = now();
    event.text = text;
    if (m_journal.write(event) == rc::db::MonitoringJournalWriter::Result::Failed)
        qWarning().noquote() << "monitoring journal:" << m_journal.lastError();
}

} // namespace rc::link
