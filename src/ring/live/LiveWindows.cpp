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
        ctx.frame->bringForward(open);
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

// The device properties window says when it has saved a half-set's configuration (its signal
// "saved(int,QString,QString)"); the half-set's open current-states window then lays itself out again.
class ConfigurationFollower : public QObject
{
    Q_OBJECT
public:
    ConfigurationFollower(rc::shell::ShellContext& ctx, QObject* parent)
        : QObject(parent)
        , m_ctx(ctx)
    {
        connect(ctx.children, &rc::shell::ChildWindowRegistry::windowAdded, this,
                [this](QObject* window, ChildKind kind) {
                    if (kind == ChildKind::Adjust)
                        follow(window);
                });
        for (QObject* window : ctx.children->windows(ChildKind::Adjust))
            follow(window);
    }

private slots:
    void configurationSaved(int device, const QString&, const QString&)
    {
        if (auto* w = qobject_cast<TfmCurrentStatesDevice*>(m_ctx.children->CurrentStatesDevice(device)))
            w->BuildCurrentStates();
    }

private:
    void follow(QObject* window)
    {
        if (window->metaObject()->indexOfSignal("saved(int,QString,QString)") >= 0)
            connect(window, SIGNAL(saved(int, QString, QString)), this,
                    SLOT(configurationSaved(int, QString, QString)), Qt::UniqueConnection);
    }

    rc::shell::ShellContext& m_ctx;
};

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
    rings.setHandler(RingCommand::CurrentStates, [&ctx, &rings](TfmLoops& ring, const HalfSetRef& halfSet) {
        if (halfSet.id == 0)
            return;
        // The windows follow the configurations saved meanwhile (made once, when the shell has started).
        if (!rings.findChild<ConfigurationFollower*>())
            new ConfigurationFollower(ctx, &rings);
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

#include "LiveWindows.moc"
