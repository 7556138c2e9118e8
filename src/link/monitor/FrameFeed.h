#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <array>
#include <optional>

namespace rc::link {

// What the engine shows in the frame's status bar (the link indicator, the three status texts and the cycle
// progress bar) on its way from the monitoring thread to the GUI thread.
//
// The engine puts every change in; the frame takes what has gathered at its own pace, so that a command
// costs the GUI thread neither a queued event nor a repaint. Of the progress only the latest value is kept,
// of each text its latest value since the last change of the indicator; changes of the indicator are all
// kept, in order with the texts set around them (the status bar shows each state for a while, and clearing
// the indicator clears the texts shown before it). The engine tells the frame only when nothing was waiting
// for it yet, so at most one notice is on its way.
//
// Thread-safe.
class FrameFeed
{
public:
    static constexpr int Panels = 3;       // status panels 1 to 3
    static constexpr int MaxSegments = 64; // indicator changes kept while nobody takes them

    struct Link
    {
        int state = 0;
        QString address;
    };
    // An indicator change (none in the first segment of a batch that starts without one) and the texts set
    // after it, by panel (index 0 is panel 1).
    struct Segment
    {
        std::optional<Link> link;
        std::array<std::optional<QString>, Panels> texts;
    };
    struct Progress
    {
        int value = 0;
        int maximum = 0;
    };
    struct Batch
    {
        QList<Segment> segments; // to be shown in this order
        std::optional<Progress> progress;
        bool isEmpty() const { return segments.isEmpty() && !progress; }
    };

    // Engine thread. Each returns true when the frame must be told: nothing was waiting for it before.
    bool setLinkState(int state, const QString& address);
    bool setStatusText(int panel, const QString& text); // panels outside 1..3 are ignored (false)
    bool setProgress(int value, int maximum);

    // Everything that waits (GUI thread); the next change tells the frame again.
    Batch take();

private:
    bool tell(); // under the mutex

    QMutex m_mutex;
    Batch m_batch;
    bool m_told = false;
};

} // namespace rc::link
