/*
 * Holds the out-of-line parts of the board: the polling test of a current-states window and the
 * locked reads of frame, snapshot and generation. raiseNewJob sets the atomic flag before
 * emitting, so a pass started by posted() finds it.
 */
#include "link/monitor/RequestBoard.h"

namespace rc::link {

bool CurrentStatesState::wantsPolling() const
{
    // An unreachable half-set is never polled, whatever groups are expanded.
    if (unreachable)
        return false;
    if (page == Page::MainModule) {
        for (bool expanded : mainGroups)
            if (expanded)
                return true;
        return false;
    }
    // The boards page polls only with a slot from 1 to 3 chosen and at least one board group
    // expanded.
    if (chosenSlot < 1 || chosenSlot > 3)
        return false;
    for (bool expanded : boardGroups)
        if (expanded)
            return true;
    return false;
}

RequestBoard::RequestBoard(QObject* parent)
    : QObject(parent)
{}

void RequestBoard::setFrame(const FrameState& frame)
{
    modifyFrame([&](FrameState& f) { f = frame; });
}

FrameState RequestBoard::frame() const
{
    QMutexLocker lock(&m_mutex);
    return m_board.frame;
}

BoardSnapshot RequestBoard::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_board;
}

quint64 RequestBoard::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_board.generation;
}

void RequestBoard::raiseNewJob()
{
    m_newJob.store(true);
    emit newJobRaised();
    emit posted();
}

} // namespace rc::link
