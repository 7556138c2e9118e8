/*
 * Keeps one device properties window (TfmAdjust) per half-set id, looked up in the shell's child
 * registry under ChildKind::Adjust and the device id. install wires three inputs: the ring
 * windows' Settings command opens a window, the engine's window records go to the window of their
 * device, and each ring window's halfSetDeleting discards that half-set's window. The exchange
 * flag is stored and pushed to every open window. halfSetSaved pushes a saved window's name and
 * serial number to its ring window, or asks the frame to refresh monitoring when no ring window is
 * found.
 */
#include "config/DevicePropertiesWindows.h"

#include "config/TfmAdjust.h"
#include "link/monitor/WindowRecord.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace rc::config {

using rc::shell::ChildKind;

DevicePropertiesWindows::DevicePropertiesWindows(rc::shell::ShellContext& ctx,
                                                 rc::ring::RingWindowManager& rings, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_rings(rings)
{}

DevicePropertiesWindows::~DevicePropertiesWindows() = default;

void DevicePropertiesWindows::install()
{
    m_rings.setHandler(
        rc::ring::RingCommand::Settings,
        [this](rc::ring::TfmLoops&, const rc::ring::HalfSetRef& halfSet) { open(halfSet.id); });
    // Without an engine no records are routed; UniqueConnection keeps a repeated install from
    // delivering each record twice.
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this,
                &DevicePropertiesWindows::takeRecord, Qt::UniqueConnection);
    // A half-set deleted in its ring window takes its properties window with it, unsaved.
    const auto follow = [this](rc::ring::TfmLoops* ring) {
        connect(ring, &rc::ring::TfmLoops::halfSetDeleting, this, [this](int deviceId) {
            if (TfmAdjust* w = window(deviceId))
                w->discardForDeletion();
        });
    };
    // Rings opened later are followed through ringOpened and rings already open through the loop
    // below, so every ring is covered whenever install runs.
    connect(&m_rings, &rc::ring::RingWindowManager::ringOpened, this,
            [follow](int, rc::ring::TfmLoops* ring) { follow(ring); });
    for (rc::ring::TfmLoops* ring : m_rings.windows())
        follow(ring);
}

TfmAdjust* DevicePropertiesWindows::window(int deviceId) const
{
    // Id 0 never has a window.
    if (!m_ctx.children || deviceId == 0)
        return nullptr;
    return m_ctx.children->find<TfmAdjust>(ChildKind::Adjust, deviceId);
}

TfmAdjust* DevicePropertiesWindows::open(int deviceId)
{
    if (deviceId == 0 || !m_ctx.frame)
        return nullptr;
    // A second request for the same half-set brings the existing window forward instead of
    // creating a duplicate.
    if (TfmAdjust* open = window(deviceId)) {
        m_ctx.frame->bringForward(open);
        return open;
    }
    auto* window = new TfmAdjust(m_ctx, *this, deviceId);
    // A window that fails to load is deleted before the frame ever sees it.
    if (!window->load()) {
        delete window;
        return nullptr;
    }
    QMdiSubWindow* sub = m_ctx.frame->addChildWindow(window, ChildKind::Adjust, deviceId, window->ringCode());
    // As large as the frame allows, up to the size the window asks for.
    const QSize room = m_ctx.frame->mdiArea()->viewport()->size();
    // Example: viewport 1200x700 and hint 700x400 give 700x400, then at least 900x560; viewport
    // 800x500 and hint 1000x600 give 800x500.
    sub->resize(
        sub->sizeHint().boundedTo(room).expandedTo(QSize(qMin(room.width(), 900), qMin(room.height(), 560))));
    sub->move(0, 0);
    m_ctx.frame->mdiArea()->setActiveSubWindow(sub);
    window->nameEdit()->setFocus();
    return window;
}

void DevicePropertiesWindows::setExchangeAvailable(bool available)
{
    // Stored even when no registry exists, so exchangeAvailable() still reports it.
    m_exchange = available;
    if (!m_ctx.children)
        return;
    for (TfmAdjust* w : m_ctx.children->windowsOf<TfmAdjust>(ChildKind::Adjust))
        w->setExchangeAvailable(available);
}

void DevicePropertiesWindows::halfSetSaved(TfmAdjust& window)
{
    const DeviceProperties& p = window.properties();
    if (rc::ring::TfmLoops* ring = m_rings.LoopForm(p.ring))
        ring->setHalfSetIdentity(p.id, p.settings.name, p.settings.serialNumber);
    else if (m_ctx.frame)
        m_ctx.frame->DeviceRefreshMonitoring();
}

void DevicePropertiesWindows::takeRecord(const rc::link::WindowRecord& record)
{
    // Records for other window kinds, or for devices without an open window, are dropped.
    if (record.window != rc::link::WindowKind::DeviceProperties)
        return;
    if (TfmAdjust* w = window(record.device))
        w->takeRecord(record);
}

} // namespace rc::config
