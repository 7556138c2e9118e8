#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace rc::ringsim {

// The simulator's time in whole seconds. Error counters count and time themselves against it. In real mode
// it follows the wall clock from the simulator's start; in manual mode it only moves when advanced, so tests
// get exact counter readings. advance() works in both modes.
class SimClock
{
public:
    enum class Mode
    {
        Real,
        Manual
    };

    explicit SimClock(Mode mode = Mode::Real);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    qint64 seconds() const;
    void advance(qint64 seconds);

private:
    Mode m_mode;
    QElapsedTimer m_timer;
    qint64 m_offset = 0;
};

} // namespace rc::ringsim
