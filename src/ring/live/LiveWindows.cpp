#include "ring/live/LiveWindows.h"

#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "ring/live/ControlDialogs.h"
#include "ring/live/TfmCurrentStatesDevice.h"
#include "ring/live/TfmSSEL.h"
#include "shell/ChildWindowRegistry.h"
#include "shell/KeptWindows.h"
#include "shell/ShellContext.h"
#include "shell/TfmFrameForm.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace rc::ring::live {

using rc::shell::ChildKind;
using rc::shell::KeptWindows;

namespace {

// The open current-states window of a half-set is brought forward; otherwise one is made, as a child of the
// frame that closes with its ring window.
void showCurrentStates(rc::shell::ShellContext& ctx, TfmLoops& ring, const HalfSetRef& halfSet)
{
    if (auto* open = qobject_cast<TfmCurrentStatesDevice*>(ctx.children->CurrentStatesDevice(halfSet.id))) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(open->parentWidget())) {
            if (sub->isMinimized())
                sub->showNormal();
            ctx.frame->mdiArea()->setActiveSubWindow(sub);
        }
        open->raise();
        return;
    }
    auto* window = new TfmCurrentStatesDevice(ctx, halfSet.ring, halfSet.id);
    QMdiSubWindow* sub =
        ctx.frame->addChildWindow(window, ChildKind::CurrentStatesDevice, halfSet.id, halfSet.ring);
    QObject::connect(&ring, &QObject::destroyed, sub, &QWidget::close);
    // As large as it likes within the frame's working area, at its top right beside the ring window.
    const QSize room = ctx.frame->mdiArea()->viewport()->size();
    const QSize size(std::min(760, room.width()), std::min(600, room.height()));
    sub->resize(size);
    sub->move(std::max(0, room.width() - size.width()), 0);
    sub->show();
    ctx.frame->mdiArea()->setActiveSubWindow(sub);
}

template <class T> T* keptDialog(rc::shell::ShellContext& ctx)
{
    if (T* dialog = ctx.windows->get<T>())
        return dialog;
    ctx.windows->add<T>(KeptWindows::Stage::AfterFrame, [&ctx] { return new T(ctx, ctx.frame); });
    return ctx.windows->get<T>();
}

} // namespace

void installLiveWindows(RingWindowManager& rings)
{
    rc::shell::ShellContext& ctx = rings.context();
    rings.setHandler(RingCommand::CurrentStates, [&ctx](TfmLoops& ring, const HalfSetRef& halfSet) {
        if (halfSet.id != 0)
            showCurrentStates(ctx, ring, halfSet);
    });
    rings.setHandler(RingCommand::SncpState, [&ctx](TfmLoops& ring, const HalfSetRef& halfSet) {
        if (halfSet.id == 0)
            return;
        TfmSSEL window(ctx, &ring);
        ctx.children->add(&window, ChildKind::SSEL, halfSet.id, halfSet.ring);
        window.open(halfSet);
    });
    rings.setHandler(RingCommand::HalfSetInfo, [&ctx](TfmLoops&, const HalfSetRef& halfSet) {
        if (halfSet.id != 0)
            keptDialog<TfmDispDevice>(ctx)->open(halfSet);
    });
    rings.setHandler(RingCommand::ReserveTract, [&ctx](TfmLoops&, const HalfSetRef& halfSet) {
        if (halfSet.id != 0)
            keptDialog<TfmTres>(ctx)->open(halfSet);
    });
    rings.setHandler(RingCommand::HalfSetReset, [&ctx](TfmLoops&, const HalfSetRef& halfSet) {
        if (halfSet.id != 0)
            keptDialog<TfmUnSet>(ctx)->open(halfSet);
    });
    rings.setHandler(RingCommand::RestoreControl, [&ctx](TfmLoops&, const HalfSetRef& local) {
        if (local.id != 0)
            keptDialog<TfmUnSet1>(ctx)->open(local);
    });
}

} // namespace rc::ring::live
