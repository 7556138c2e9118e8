#include "ringsim/Clock.h"

namespace rc::ringsim {

SimClock::SimClock(Mode mode)
    : m_mode(mode)
{
    m_timer.start();
}

void SimClock::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    const qint64 now = seconds();
    m_mode = mode;
    m_timer.restart();
    m_offset = now; // the time does not jump when the mode changes
}

qint64 SimClock::seconds() const
{
    if (m_mode == Mode::Manual)
        return m_offset;
    return m_offset + m_timer.elapsed() / 1000;
}

void SimClock::advance(qint64 seconds)
{
    if (seconds > 0)
        m_offset += seconds;
}

} // namespace rc::ringsim
