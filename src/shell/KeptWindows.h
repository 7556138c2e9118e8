#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <typeindex>

namespace rc::shell {

// The dialogs and single windows that are created once and kept for the whole run. Each kind is
// registered with a factory and a stage; ShellApplication creates the stages during start-up, and
// get<T>() creates a window on first use when its stage has not run (for example the windows that
// "-a" leaves out), so no operation ever finds its window missing. Windows are deleted, newest
// first, when this object goes.
//
//     ctx.windows->add<TfmNew>(KeptWindows::Stage::WithFrame, [&] { return new TfmNew(ctx); });
//     ctx.windows->get<TfmNew>()->exec();
class KeptWindows
{
public:
    enum class Stage
    {
        WithFrame,  // created while the main frame is built, one splash step each
        AfterFrame, // created after the main frame (left out by "-a")
    };

    KeptWindows() = default;
    ~KeptWindows();
    KeptWindows(const KeptWindows&) = delete;
    KeptWindows& operator=(const KeptWindows&) = delete;

    template <class T> void add(Stage stage, std::function<T*()> factory)
    {
        m_entries.append(Entry{
            std::type_index(typeid(T)), stage, [f = std::move(factory)]() -> QWidget* { return f(); }, {}});
    }

    // The window, created now when it does not exist yet; nullptr when T was never registered.
    template <class T> T* get() { return static_cast<T*>(instance(std::type_index(typeid(T)), true)); }
    // The window if it exists, without creating it.
    template <class T> T* existing() const
    {
        return static_cast<T*>(const_cast<KeptWindows*>(this)->instance(std::type_index(typeid(T)), false));
    }

    // Creates every window of the stage not yet created, in registration order, calling
    // `afterEach` after each one.
    void createStage(Stage stage, const std::function<void()>& afterEach = {});
    int count(Stage stage) const;

    // Deletes every window, newest first.
    void destroyAll();

private:
    struct Entry
    {
        std::type_index type;
        Stage stage;
        std::function<QWidget*()> factory;
        QPointer<QWidget> window;
    };
    QWidget* instance(std::type_index type, bool create);

    QList<Entry> m_entries;
    QList<QPointer<QWidget>> m_created; // in creation order
};

} // namespace rc::shell
