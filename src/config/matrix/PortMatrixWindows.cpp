/*
 * Opens the port matrix window of a ring and keeps the state its windows share. install() makes
 * the ring windows' Matrix command call open() and routes the engine's window records to the
 * matching window. open() reuses a registered TfmBriges or creates, loads and docks a new one,
 * then ties its ring-closed flag to the ring window's check. The windows read the write flag, the
 * engine activity and the two openers from here, and call matrixSaved and matrixClosed back.
 */
#include "config/matrix/PortMatrixWindows.h"

#include "config/matrix/TfmBriges.h"
#include "link/monitor/WindowRecord.h"
#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/EngineBridge.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <QTimer>

namespace rc::config {

using rc::shell::ChildKind;

PortMatrixWindows::PortMatrixWindows(rc::shell::ShellContext& ctx, rc::ring::RingWindowManager& rings,
                                     QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_rings(rings)
{}

PortMatrixWindows::~PortMatrixWindows() = default;

void PortMatrixWindows::install()
{
    // The half-set argument is ignored; only the ring code selects the matrix.
    m_rings.setHandler(
        rc::ring::RingCommand::Matrix,
        [this](rc::ring::TfmLoops& ring, const rc::ring::HalfSetRef&) { open(ring.ringCode()); });
    // UniqueConnection stops a second install() from delivering each record twice. Without an
    // engine, no records arrive.
    if (m_ctx.engine)
        connect(m_ctx.engine, &rc::shell::EngineBridge::windowRecord, this, &PortMatrixWindows::takeRecord,
                Qt::UniqueConnection);
}

TfmBriges* PortMatrixWindows::window(int ring) const
{
    // Ring 0 never has a window.
    if (!m_ctx.children || ring == 0)
        return nullptr;
    return m_ctx.children->find<TfmBriges>(ChildKind::Briges, ring);
}

TfmBriges* PortMatrixWindows::open(int ring)
{
    if (ring == 0 || !m_ctx.frame)
        return nullptr;
    // An open window is brought forward without loading it again.
    if (TfmBriges* open = window(ring)) {
        m_ctx.frame->bringForward(open);
        return open;
    }
    auto* window = new TfmBriges(m_ctx, *this, ring);
    // A window that fails to load is deleted before the frame registers it.
    if (!window->load()) {
        delete window;
        return nullptr;
    }
    QMdiSubWindow* sub = m_ctx.frame->addChildWindow(window, ChildKind::Briges, ring);
    const QSize room = m_ctx.frame->mdiArea()->viewport()->size();
    // The size hint is raised to at least 640 × 480, then capped by the viewport; for example, a
    // 500 × 700 hint in a 1000 × 600 viewport gives 640 × 600.
    sub->resize(sub->sizeHint().expandedTo(QSize(640, 480)).boundedTo(room));
    sub->move(0, 0);
    m_ctx.frame->mdiArea()->setActiveSubWindow(sub);
    window->grid()->setFocus();
    if (rc::ring::TfmLoops* loops = m_rings.LoopForm(ring)) {
        // The matrix can be edited while every half-set has both its links (the ring check).
        const auto linked = [loops] {
            for (rc::ring::HalfSetBlock* block : loops->scene()->blocks())
                if (loops->scene()->diagram().linkCount(block->id()) != 2)
                    return false;
            return true;
        };
        // The window is the context object, so the connection ends when the window is destroyed.
        connect(loops, &rc::ring::TfmLoops::ringChecked, window,
                [window, linked] { window->setRingClosed(linked()); });
        window->setRingClosed(linked());
    }
    return window;
}

void PortMatrixWindows::setWriteAvailable(bool available)
{
    // The flag is kept so that windows opened later can read writeAvailable().
    m_write = available;
    if (!m_ctx.children)
        return;
    for (TfmBriges* w : m_ctx.children->windowsOf<TfmBriges>(ChildKind::Briges))
        w->setWriteAvailable(available);
}

void PortMatrixWindows::setLinkWindowOpener(CellWindowOpener opener)
{
    m_linkWindow = std::move(opener);
    emit openersChanged();
}

void PortMatrixWindows::setVc3SwitchWindowOpener(MatrixWindowOpener opener)
{
    m_vc3Window = std::move(opener);
    emit openersChanged();
}

int PortMatrixWindows::engineActivity() const
{
    return m_rings.engineStatus().linkMode;
}

void PortMatrixWindows::matrixSaved(TfmBriges& window)
{
    // The current-states windows of the ring's half-sets lay themselves out again from the saved links
    // (their slot "BuildCurrentStates"; they live in another library).
    if (m_ctx.children)
        for (QObject* states :
             m_ctx.children->windowsOfRing(ChildKind::CurrentStatesDevice, window.ringCode()))
            QMetaObject::invokeMethod(states, "BuildCurrentStates");
    if (rc::ring::TfmLoops* loops = m_rings.LoopForm(window.ringCode()))
        loops->CheckRing();
}

void PortMatrixWindows::matrixClosed(int ring)
{
    rc::ring::TfmLoops* loops = m_rings.LoopForm(ring);
    if (!loops)
        return;
    loops->CheckRing();
    // The ring window was waiting for the matrix to go.
    if (loops->waitingToClose())
        QTimer::singleShot(0, loops, [loops] {
            if (loops->waitingToClose())
                (loops->parentWidget() ? loops->parentWidget() : static_cast<QWidget*>(loops))->close();
        });
}

void PortMatrixWindows::takeRecord(const rc::link::WindowRecord& record)
{
    // Other records are dropped; a record for a ring with no open matrix is dropped too.
    if (record.window != rc::link::WindowKind::PortMatrix)
        return;
    if (TfmBriges* w = window(record.ring))
        w->takeRecord(record);
}

} // namespace rc::config
