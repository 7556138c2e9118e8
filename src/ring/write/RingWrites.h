#pragma once

#include "link/monitor/RequestBoard.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QSplitter;

namespace rc::link {
struct WindowRecord;
}
namespace rc::shell {
struct ShellContext;
}
namespace rc::ring::live {
class TfmOzid;
}

namespace rc::ring {
class RingWindowManager;
class TfmLoops;
} // namespace rc::ring

namespace rc::ring::write {

class ProgressPanel;

// The ring write of the ring windows: "Запись настроек кольца в оборудование" (actRunAllDevice) and its stop
// (actStop), the progress panel at the bottom of each ring window, the waiting window while a stop is being
// carried out, and what the engine reports back: the grid's statuses and pictures, the end of the write with
// its message, and the lines and counter of the terminal window's test cycle.
//
// The window and the engine meet only on the request board: the write's tag (RingWindowState::actionTag: 0
// idle, 1 write, 2 stop asked, 3 stopping, 6 commit, 7 test cycle) and the grid's rows in device order.
//
//     auto* writes = new RingWrites(ctx, rings, parent);
//     writes->install();   // after RingWindowManager::attachEngine()
class RingWrites : public QObject
{
    Q_OBJECT
public:
    RingWrites(rc::shell::ShellContext& ctx, RingWindowManager& rings, QObject* parent = nullptr);
    ~RingWrites() override;

    // Installs the two commands of the ring windows and follows the windows and the engine.
    void install();

    // actRunAllDeviceExecute: starts the write of the window's ring; `byOperator` false when the test cycle
    // starts it again. False when it was refused (a message says why) or not confirmed.
    bool start(TfmLoops& window, bool byOperator = true);
    // actStopExecute.
    void stop(TfmLoops& window, bool byOperator = true);
    // The button "X" of the panel (also run without sender when the window is asked to close during a write).
    void closePanel(TfmLoops& window, bool byOperator = true);

    ProgressPanel* panel(int ring) const;
    // FillProgressGrid: the ring's half-sets by name, without statuses.
    void fillByName(TfmLoops& window);
    // The close-button tag of a ring's panel: 0 nothing, 1 hide the panel, 2 close the window at the end.
    int closeTag(int ring) const { return m_windows.value(ring).closeTag; }
    rc::ring::live::TfmOzid* waitingWindow() const;

private:
    struct Window
    {
        QPointer<TfmLoops> window;
        QPointer<ProgressPanel> panel;
        QPointer<QSplitter> splitter;
        int closeTag = 0;
        QHash<QString, std::pair<int, int>> steps; // serial -> script position of its count
        QList<rc::link::ProgressRow> shown;
    };

    void attach(int ring, TfmLoops* window);
    Window* windowOf(int ring);
    std::optional<rc::link::RingWindowState> state(int ring) const;
    void setTag(TfmLoops& window, int tag, const QList<rc::link::ProgressRow>* rows = nullptr);
    void showPanel(Window& w, bool shown);
    void refreshGrid(int ring);
    void takeRecord(const rc::link::WindowRecord& record);
    void ended(int ring, const QVariantMap& values);
    void showWaiting(TfmLoops& window);
    void closeWaiting();

    rc::shell::ShellContext& m_ctx;
    RingWindowManager& m_rings;
    QHash<int, Window> m_windows;
    QPointer<rc::ring::live::TfmOzid> m_waiting;
};

} // namespace rc::ring::write
