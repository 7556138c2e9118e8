#pragma once

#include <array>
#include <cstddef>

namespace loader {

// Link supervision counters, advanced by a once-a-second tick.
// Counter 0 watches the keep-alive, counter 1 an ordinary request, counter 2 a long operation.
class Supervision
{
public:
    enum class Tick
    {
        Quiet,
        Poll,
        Lost
    };
    static constexpr int kCounters = 11;
    static constexpr int kLimit = 7;

    Tick tick();

    void requestSent() { counters_[1] = 1; }
    void requestAnswered() { counters_[1] = 0; }
    void longOperationStarted() { counters_[2] = 1; }
    void longOperationAnswered() { counters_[2] = 0; }
    void pollAnswered() { counters_[0] = 1; }
    void setLongOperationLimit(int ticks) { longLimit_ = ticks; }
    void reset() { counters_.fill(0); }

    int counter(int i) const { return counters_[std::size_t(i)]; }
    bool requestPending() const { return counters_[1] != 0 || counters_[2] != 0; }

private:
    std::array<int, kCounters> counters_{};
    int longLimit_ = 4;
};

} // namespace loader
