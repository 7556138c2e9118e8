/*
 * Keeps one ring window per ring code. openRing builds a window from the ring's stored record, or
 * brings forward the one already open, and the RingWindows calls pass renames, gateway changes and
 * ring checks to the open window through the child-window registry. The manager also holds the
 * command handlers, keyed by command, and announces every change so the windows re-evaluate their
 * menus. After attachEngine, the monitoring engine's activity and link state are merged into one
 * EngineStatus, which is emitted only when it differs. Ring-window records and finished polling
 * jobs update the alarm store, and its changes go to the matching half-set block.
 */
#include "ring/RingWindowManager.h"

#include "db/SqlUtil.h"
#include "link/monitor/MonitoringEngine.h"
#include "link/monitor/WindowRecord.h"
#include "link/monitor/parse/WindowRecords.h"
#include "ring/TfmLoops.h"
#include "ring/model/DiagramStore.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/MonitoringThread.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace rc::ring {

using rc::shell::ChildKind;

RingWindowManager::RingWindowManager(rc::shell::ShellContext& ctx, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
{
    // Registration is needed before EngineStatus can be carried by a queued signal-slot
    // connection.
    qRegisterMetaType<rc::ring::EngineStatus>();
}

RingWindowManager::~RingWindowManager() = default;

QString RingWindowManager::caption(const QString& ringName)
{
    // For example, the ring name "North" gives "[North]-оптическое кольцо".
    return QStringLiteral("[") + ringName + QStringLiteral("]-оптическое кольцо");
}

TfmLoops* RingWindowManager::LoopForm(int kod) const
{
    // With no child-window registry there is nothing to find, and the callers here treat nullptr
    // as "not open".
    if (!m_ctx.children)
        return nullptr;
    return m_ctx.children->find<TfmLoops>(ChildKind::Loops, kod);
}

QList<TfmLoops*> RingWindowManager::windows() const
{
    if (!m_ctx.children)
        return {};
    return m_ctx.children->windowsOf<TfmLoops>(ChildKind::Loops);
}

QWidget* RingWindowManager::loopForm(int kod) const
{
    return LoopForm(kod);
}

QWidget* RingWindowManager::openRing(int kod)
{
    rc::shell::TfmFrameForm* frame = m_ctx.frame;
    if (!frame)
        return nullptr;
    // An already open window is only brought forward; its diagram is not reloaded.
    if (TfmLoops* open = LoopForm(kod)) {
        frame->bringForward(open);
        return open;
    }
    RingRecord ring;
    try {
        ring = DiagramStore(m_ctx.db()).ring(kod);
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), QStringLiteral("Ошибка"));
        return nullptr;
    }
    // An unknown code gives an invalid record, and nullptr is returned without a message.
    if (!ring.isValid())
        return nullptr;

    // CreateChildForm: the window with the ring's position, size, caption and gateway.
    QMdiArea* mdi = frame->mdiArea();
    // Repainting of the MDI area is off while the window is built, sized, loaded and checked, and
    // it is switched back on before the window is activated.
    mdi->setUpdatesEnabled(false);
    auto* window = new TfmLoops(m_ctx, *this, kod);
    window->setRingName(ring.name);
    window->setGatewayAddress(ring.ip);
    QMdiSubWindow* sub = frame->addChildWindow(window, ChildKind::Loops, kod, kod);
    sub->setGeometry(ring.geometry);
    // Watching the sub-window from the start records its moves and resizes as the geometry the
    // window stores when it closes.
    window->watchSubWindow(sub);
    // Suspension makes any SaveDiagram reached while the diagram is loaded and checked return
    // without writing.
    window->setSavingSuspended(true);
    window->LoadDiagram(kod);
    // The check needs the blocks and links that LoadDiagram has just put in the scene.
    window->CheckRing();
    window->setSavingSuspended(false);
    mdi->setUpdatesEnabled(true);
    mdi->setActiveSubWindow(sub);
    frame->DeviceRefreshMonitoring();
    emit ringOpened(kod, window);
    return window;
}

bool RingWindowManager::closeRing(int kod)
{
    TfmLoops* window = LoopForm(kod);
    // Closing a ring that is not open counts as success.
    if (!window)
        return true;
    // The sub-window is closed so the MDI frame goes with the widget. The result is false when
    // TfmLoops::closeEvent refuses, for example during a ring write or while the ring's matrix or
    // settings windows are open.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        return sub->close();
    return window->close();
}

void RingWindowManager::ringRenamed(int kod, const QString& name)
{
    if (TfmLoops* window = LoopForm(kod))
        window->setRingName(name);
}

void RingWindowManager::CheckRing(int kod)
{
    if (TfmLoops* window = LoopForm(kod))
        window->CheckRing();
}

void RingWindowManager::setGatewayAddress(int kod, const QString& ip)
{
    if (TfmLoops* window = LoopForm(kod))
        window->setGatewayAddress(ip);
}

void RingWindowManager::setHandler(RingCommand command, RingCommandHandler handler)
{
    // An empty handler removes the command, so hasHandler turns false and the windows disable its
    // items.
    if (handler)
        m_handlers.insert(command, std::move(handler));
    else
        m_handlers.remove(command);
    // This is emitted on every call, even when removing a command that had no handler; each window
    // then reruns updatePopupItems and updateActions.
    emit handlersChanged();
}

const RingCommandHandler* RingWindowManager::handler(RingCommand command) const
{
    auto it = m_handlers.constFind(command);
    // Returns nullptr when no handler is set; otherwise it returns a pointer into the stored map,
    // so no copy of the function is made.
    return it == m_handlers.constEnd() ? nullptr : &it.value();
}

void RingWindowManager::attachEngine()
{
    // UniqueConnection keeps repeated calls of attachEngine from delivering each record more than
    // once.
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this, &RingWindowManager::takeRecord,
                Qt::UniqueConnection);
    if (!m_ctx.monitoring)
        return;
    // attach runs for the engine that already exists and again on each engineReady; the m_attached
    // check keeps the same engine from being connected twice, and a null object is turned away by
    // the cast.
    auto attach = [this](QObject* object) {
        auto* engine = qobject_cast<rc::link::MonitoringEngine*>(object);
        if (!engine || engine == m_attached)
            return;
        m_attached = engine;
        // The engine lives in the monitoring thread: its signals arrive queued, in order. It may have
        // announced its link and activity before we connected, so the announced status is read after.
        connect(
            engine, &rc::link::MonitoringEngine::activityChanged, this,
            [this](rc::link::LinkMode mode) { applyActivity(mode); }, Qt::QueuedConnection);
        connect(
            engine, &rc::link::MonitoringEngine::linkStateChanged, this,
            [this](int state, const QString& address) { applyLinkState(state, address); },
            Qt::QueuedConnection);
        connect(
            engine, &rc::link::MonitoringEngine::jobFinished, this,
            [this](rc::link::LinkMode mode, const rc::link::TDevice& job) {
                // Only ring-polling jobs age the alarms; other finished jobs are ignored.
                if (mode == rc::link::LinkMode::RingPolling)
                    halfSetPolled(job.loop, job.id);
            },
            Qt::QueuedConnection);
        const auto announced = engine->announcedStatus();
        // A negative indicator means no link state is applied, so the connection part of the
        // status stays as it was.
        if (announced.indicator >= 0)
            applyLinkState(announced.indicator, announced.address);
        applyActivity(announced.activity);
    };
    connect(m_ctx.monitoring, &rc::shell::MonitoringThread::engineReady, this, attach, Qt::QueuedConnection);
    // This direct call covers an engine that was ready before the queued engineReady connection
    // was made.
    attach(m_ctx.monitoring->engine());
}

void RingWindowManager::applyActivity(rc::link::LinkMode mode)
{
    // Only the activity is replaced; the connection flag and address are kept.
    EngineStatus status = m_engine;
    status.linkMode = static_cast<int>(mode);
    setEngineStatus(status);
}

void RingWindowManager::applyLinkState(int state, const QString& address)
{
    EngineStatus status = m_engine;
    // IndicatorConnecting leaves the connection flag and address unchanged; any state other than
    // connected or connecting clears both.
    if (state == rc::link::MonitoringEngine::IndicatorConnected) {
        status.connected = true;
        status.address = address;
    } else if (state != rc::link::MonitoringEngine::IndicatorConnecting) {
        status.connected = false;
        status.address.clear();
    }
    setEngineStatus(status);
}

void RingWindowManager::takeRecord(const rc::link::WindowRecord& record)
{
    // Records meant for other kinds of window are ignored.
    if (record.window != rc::link::WindowKind::Ring)
        return;
    namespace records = rc::link::parse::records;
    // Device events update the alarm store even when the ring's window is closed. showAlarms runs
    // only when take returns true, and it marks the block only if the window is open.
    if (record.what == records::DeviceEvent) {
        if (m_alarms.take(record.device, record.values.value(records::Category).toInt(),
                          record.values.value(records::Option).toInt(),
                          record.values.value(records::Text).toString()))
            showAlarms(record.ring, record.device);
        return;
    }
    TfmLoops* window = LoopForm(record.ring);
    if (!window)
        return;
    // Apart from device events, the only record kind acted on is a link-setup refresh, which
    // reruns the ring check.
    if (record.what == QStringLiteral("linkSetupRefresh"))
        window->CheckRing();
}

void RingWindowManager::halfSetPolled(int ring, int device)
{
    // The block is refreshed only when polled returns true.
    if (m_alarms.polled(device))
        showAlarms(ring, device);
}

void RingWindowManager::showAlarms(int ring, int device)
{
    if (TfmLoops* window = LoopForm(ring))
        if (HalfSetBlock* block = window->block(device))
            block->setAlarms(m_alarms.alarms(device));
    // This is emitted even when the ring's window or the block is absent, so other listeners still
    // learn of the change.
    emit alarmsChanged(ring, device);
}

void RingWindowManager::setEngineStatus(const EngineStatus& status)
{
    // Comparison uses the defaulted operator==. A repeated announcement of the same status emits
    // nothing, so the windows do not redo their menus.
    if (status == m_engine)
        return;
    m_engine = status;
    emit engineStatusChanged(status);
}

} // namespace rc::ring
