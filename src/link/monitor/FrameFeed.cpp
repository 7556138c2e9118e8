/*
 * Accumulates status bar changes under a mutex until the GUI thread takes them. tell() makes the
 * first change after each take() the only one that reports a notice is needed.
 */
#include "link/monitor/FrameFeed.h"

#include <QMutexLocker>
#include <utility>

namespace rc::link {

bool FrameFeed::tell()
{
    return !std::exchange(m_told, true);
}

bool FrameFeed::setLinkState(int state, const QString& address)
{
    QMutexLocker lock(&m_mutex);
    // The merge keeps the newer texts. If panel 2 was set in both of the two oldest segments, the
    // second one's value survives, while a text set only in the oldest segment moves forward.
    if (m_batch.segments.size() >= MaxSegments) {
        // Nobody has taken the changes for long: the oldest state is given up, its texts go on in the next.
        Segment& next = m_batch.segments[1];
        for (std::size_t i = 0; i < next.texts.size(); ++i)
            if (!next.texts[i])
                next.texts[i] = std::move(m_batch.segments[0].texts[i]);
        m_batch.segments.removeFirst();
    }
    Segment segment;
    segment.link = Link{state, address};
    m_batch.segments.append(std::move(segment));
    return tell();
}

bool FrameFeed::setStatusText(int panel, const QString& text)
{
    if (panel < 1 || panel > Panels)
        return false;
    QMutexLocker lock(&m_mutex);
    if (m_batch.segments.isEmpty())
        m_batch.segments.append(Segment{});
    m_batch.segments.last().texts[std::size_t(panel - 1)] = text;
    return tell();
}

bool FrameFeed::setProgress(int value, int maximum)
{
    QMutexLocker lock(&m_mutex);
    m_batch.progress = Progress{value, maximum};
    return tell();
}

FrameFeed::Batch FrameFeed::take()
{
    QMutexLocker lock(&m_mutex);
    // Clearing the flag lets the next change return true again.
    m_told = false;
    return std::exchange(m_batch, Batch{});
}

} // namespace rc::link
