#pragma once

#include <chrono>

namespace rc::link {

using std::chrono::milliseconds;

// The durations of the link and the monitoring cycle. The defaults are the program's; tests shorten them.
//
// The link's timers were counted in ticks of 1/18.2 s: 95 ticks of silence (about 5.2 s) end a session,
// 152 ticks (about 8.4 s) right after "conn", which crosses the ring. The cycle's limits were counted in
// passes of 30 ms; passes now run as soon as something happens, so the limits are kept as times: 200
// passes blocked (6 s), more than 199 passes connecting (6 s), more than 209 passes idle (6.3 s).
//
// A gateway whose last session ended without one command answered (refused, reset, silent) is tried again
// by polling only after a pause that starts at reconnectFirst and doubles with every further failure up to
// reconnectMax; the first answered command ends the pauses. The timings of a live link are not affected.
struct Timings
{
    static constexpr milliseconds ticks(int count) { return milliseconds(count * 10000 / 182); }

    milliseconds idle = ticks(95);          // no byte after the last chunk or command
    milliseconds afterConn = ticks(152);    // no byte after "conn"
    milliseconds pass{30};                  // a pass runs at least this often
    milliseconds blockedLimit{200 * 30};    // in the blocked activity: close and reset the link
    milliseconds connectingLimit{200 * 30}; // connecting for longer: give up
    milliseconds idleLimit{210 * 30};       // in activity 0 for longer: close and reset the link
    milliseconds reconnectFirst{1000};      // pause after the first failed session to a gateway
    milliseconds reconnectMax{30000};       // the longest pause
    // Ring polling: the least time between two polling rounds of one ring (the program setting
    // "PollInterval"); 0 polls back to back.
    milliseconds pollInterval{1000};
};

} // namespace rc::link
