/*
 * Connects the GUI thread to the monitoring engine that lives in the monitoring thread. The
 * constructor publishes the board and itself in the shell context, registers the terminal window
 * with the kept windows, and hands factory() to the shell. The factory then builds, wires and
 * starts the engine in the monitoring thread. Engine reports return through queued connections;
 * frame-feed and traffic signals only request a paced update, after which showFrameFeed and
 * showTraffic drain their batches. The poll interval is kept in an atomic so that both threads can
 * read it.
 */
#include "shell/EngineBridge.h"

#include "db/Database.h"
#include "link/monitor/control/ControlJobs.h"
#include "link/write/WriteJobs.h"
#include "shell/KeptWindows.h"
#include "shell/MessageService.h"
#include "shell/ShellApplication.h"
#include "shell/SmallWindows.h"
#include "shell/TfmFrameForm.h"
#include "shell/TfmTrm.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <utility>

namespace rc::shell {

using rc::link::MonitoringEngine;

EngineBridge::EngineBridge(ShellApplication& shell, rc::link::RequestBoard& board, Options options,
                           QObject* parent)
    : QObject(parent)
    , m_shell(shell)
    , m_board(board)
    , m_options(options)
    , m_pollIntervalMs(options.timings.pollInterval.count())
{
    // Needed so that WindowRecord values can travel over the queued connection to windowRecord.
    qRegisterMetaType<rc::link::WindowRecord>();
    shell.context().board = &m_board;
    shell.context().engine = this;
    // Runs only when the terminal window is made; it ties the window's visibility to the traffic
    // channel and forwards switches and typed bytes.
    shell.keptWindows().add<TfmTrm>(KeptWindows::Stage::WithFrame, [this] {
        auto* trm = new TfmTrm;
        connect(trm, &TfmTrm::shownChanged, this, [this](bool shown) { m_traffic->setOpen(shown); });
        // shownChanged reports only later changes, so the current visibility is passed on once
        // here.
        m_traffic->setOpen(trm->isVisible());
        connect(trm, &TfmTrm::logSwitched, this, [this](bool on) {
            m_board.modifyFrame([on](rc::link::FrameState& f) { f.terminalLog = on; });
        });
        connect(trm, &TfmTrm::ringWriteTestSwitched, this, [this](bool on) {
            m_board.modifyFrame([on](rc::link::FrameState& f) { f.ringWriteTest = on; });
        });
        connect(trm, &TfmTrm::typed, this, [this](const QByteArray& bytes) {
            // Bytes typed before an engine exists are dropped; the call is queued because the
            // engine lives in another thread.
            if (MonitoringEngine* engine = m_engine.load())
                QMetaObject::invokeMethod(engine, "sendTerminalInput", Qt::QueuedConnection,
                                          Q_ARG(QByteArray, bytes));
        });
        return trm;
    });
    shell.setEngineFactory(factory());
    connect(&shell, &ShellApplication::started, this, &EngineBridge::onStarted);
}

MonitoringThread::EngineFactory EngineBridge::factory()
{
    return [this](rc::db::MonitoringDatabase& tmdm, MonitoringThread& host) -> QObject* {
        rc::link::EngineOptions options;
        options.telnetPort = m_options.telnetPort;
        options.timings = m_options.timings;
        // Read once into a local so that the check below can detect a change made while the engine
        // was being built.
        const qint64 pollIntervalMs = m_pollIntervalMs.load();
        options.timings.pollInterval = std::chrono::milliseconds(pollIntervalMs);
        options.terminalLogPath =
            QDir(m_shell.context().dataFolder).filePath(rc::link::TerminalLog::fileName());
        // The callback asks the host on every call, so the engine sees a shutdown as soon as it is
        // requested.
        options.exiting = [&host] { return host.exiting(); };
        options.traffic = m_traffic;
        options.frameFeed = m_frameFeed;
        auto* engine =
            new MonitoringEngine(tmdm.database(), tmdm.journal(), m_board,
                                 rc::link::write::withWriteJobs(rc::link::makeReplyParsers()), options);
        rc::link::control::installControlJobs(*engine);
        rc::link::write::installWriteJobs(*engine);
        connectEngine(engine);
        for (const EngineSetup& setup : std::as_const(m_setups))
            setup(*engine);
        connect(&host, &MonitoringThread::workListChanged, engine,
                [engine, &host] { engine->setWorkList(host.workList()); });
        engine->setWorkList(host.workList());
        // Until this store, engine() returns null and the terminal drops input.
        m_engine.store(engine);
        // Using the engine as context makes the lambda run in the engine's thread and disconnects
        // it when the engine is destroyed.
        connect(
            this, &EngineBridge::pollIntervalChanged, engine,
            [engine](qint64 ms) { engine->setPollInterval(std::chrono::milliseconds(ms)); },
            Qt::QueuedConnection);
        // A change made while the engine was being made, before the connection above could pass it on.
        if (const qint64 now = m_pollIntervalMs.load(); now != pollIntervalMs)
            engine->setPollInterval(std::chrono::milliseconds(now));
        engine->start();
        return engine;
    };
}

void EngineBridge::setPollInterval(std::chrono::milliseconds interval)
{
    // Storing before emitting means an engine built later reads the new value, while a running
    // engine receives it through the signal.
    m_pollIntervalMs.store(interval.count());
    emit pollIntervalChanged(interval.count());
}

void EngineBridge::connectEngine(MonitoringEngine* engine)
{
    // The engine lives in the monitoring thread; everything it reports is taken here, in the GUI thread.
    const auto queued = Qt::QueuedConnection;
    connect(
        engine, &MonitoringEngine::frameFeedReady, this, [this] { m_framePacer.request(); }, queued);
    connect(engine, &MonitoringEngine::errorReported, this, &EngineBridge::addErrorLine, queued);
    connect(
        engine, &MonitoringEngine::trafficReady, this, [this] { m_trafficPacer.request(); }, queued);
    connect(
        engine, &MonitoringEngine::messageRequested, this,
        [this](const QString& text, const QString& caption) {
            if (MessageService* messages = m_shell.context().messages)
                messages->error(text, caption);
        },
        queued);
    connect(
        engine, &MonitoringEngine::workListRebuildRequested, this,
        [this] {
            // The rebuild is skipped when there is no frame or the shell has finished.
            if (TfmFrameForm* frame = m_shell.frame(); frame && !m_shell.isFinished())
                frame->DeviceRefreshMonitoring();
        },
        queued);
    connect(engine, &MonitoringEngine::windowRecord, this, &EngineBridge::windowRecord, queued);
}

void EngineBridge::onStarted()
{
    // UniqueConnection keeps a repeated started signal from connecting the terminal request twice.
    if (TfmFrameForm* frame = m_shell.frame())
        connect(frame, &TfmFrameForm::terminalRequested, this, &EngineBridge::showTerminal,
                Qt::UniqueConnection);
}

void EngineBridge::showTerminal()
{
    if (TfmTrm* trm = m_shell.keptWindows().get<TfmTrm>()) {
        // exchange returns the old flag and sets it, so the window is centred only the first time
        // it is shown; after that it reopens where it was left.
        if (!std::exchange(m_terminalPlaced, true))
            centreOn(trm, m_shell.frame());
        trm->show();
        trm->raise();
    }
}

void EngineBridge::addErrorLine(const QString& line)
{
    TfmErrors* errors = m_shell.keptWindows().get<TfmErrors>();
    if (!errors)
        return;
    // The line is appended every time; the window is shown only when it is hidden.
    errors->append(line);
    if (!errors->isVisible())
        showErrors();
}

void EngineBridge::showErrors()
{
    TfmErrors* errors = m_shell.keptWindows().existing<TfmErrors>();
    if (!errors || errors->isVisible() || m_shell.isFinished())
        return;
    // While a popup is open the check is retried every 300 ms, and m_errorsPending keeps at most
    // one retry queued.
    if (QApplication::activePopupWidget()) {
        // A menu of the frame is open: the window would cover it. It comes once the menu has closed.
        if (!std::exchange(m_errorsPending, true))
            QTimer::singleShot(300, this, [this] {
                m_errorsPending = false;
                showErrors();
            });
        return;
    }
    if (!std::exchange(m_errorsPlaced, true))
        centreOn(errors, m_shell.frame());
    // The window appears without taking the keyboard focus away from the frame.
    errors->setAttribute(Qt::WA_ShowWithoutActivating);
    errors->show();
}

void EngineBridge::showFrameFeed()
{
    // The batch is taken even when there is no frame, so the feed is drained rather than left to
    // accumulate.
    const rc::link::FrameFeed::Batch batch = m_frameFeed->take();
    TfmFrameForm* frame = m_shell.frame();
    if (!frame)
        return;
    for (const rc::link::FrameFeed::Segment& segment : batch.segments) {
        if (segment.link)
            frame->setLinkState(segment.link->state, segment.link->address);
        // Panels are numbered from 1 but texts are indexed from 0, so panel 1 reads texts[0]; an
        // empty optional leaves that panel unchanged.
        for (int panel = 1; panel <= rc::link::FrameFeed::Panels; ++panel)
            if (const std::optional<QString>& text = segment.texts[std::size_t(panel - 1)])
                frame->setStatusText(panel, *text);
    }
    // The progress bar changes only when the batch carries a progress value.
    if (batch.progress)
        frame->setProgress(batch.progress->value, batch.progress->maximum);
}

void EngineBridge::showTraffic()
{
    // Taken before the visibility check, so traffic that arrives while the terminal is hidden is
    // discarded rather than queued.
    const rc::link::TrafficChannel::Batch batch = m_traffic->take();
    TfmTrm* trm = m_shell.keptWindows().existing<TfmTrm>();
    if (!trm || !trm->isVisible())
        return;
    // What the bounded channel dropped is reported before the bytes that did arrive.
    trm->terminal()->showDropped(batch.dropped);
    trm->showReceived(batch.bytes);
}

} // namespace rc::shell
