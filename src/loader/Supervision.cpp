/*
 * Advances the link supervision counters once per tick: it reports Lost when any counter has
 * reached its limit, Poll when no request is pending, and otherwise ages the pending counters.
 */
#include "loader/Supervision.h"

namespace loader {

Supervision::Tick Supervision::tick()
{
    for (int i = kCounters - 1; i >= 0; --i) {
        // Example: longOperationStarted with the long limit at 4 gives counter values 2, 3 and 4
        // over three Quiet ticks, and the fourth tick reports Lost.
        const int limit = (i == 2 && counters_[2] != 0) ? longLimit_ : kLimit;
        if (counters_[std::size_t(i)] == limit)
            return Tick::Lost;
    }
    bool pending = false;
    for (int i = 1; i < kCounters; ++i)
        pending = pending || counters_[std::size_t(i)] != 0;
    if (!pending) {
        ++counters_[0];
        return Tick::Poll;
    }
    for (int i = 1; i < kCounters; ++i)
        if (counters_[std::size_t(i)] != 0)
            ++counters_[std::size_t(i)];
    counters_[0] = 0;
    return Tick::Quiet;
}

} // namespace loader
