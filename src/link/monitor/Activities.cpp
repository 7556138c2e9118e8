/*
 * Maps each link activity to its fixed handling traits through a table indexed by the activity's
 * numeric value, so the row order must follow the enum values, including the placeholder row.
 */
#include "link/monitor/Activities.h"

#include <array>

namespace rc::link {

namespace {

using W = WindowKind;
using M = LinkMode;

//                          mode                 window                 hasWin breakMsg buildBar markBar
//                          status write  parser
const std::array<ActivityInfo, 17> table = {{
    {M::None, W::Ring, false, false, false, false, false, false, false},
    {M::RingPolling, W::Ring, false, false, true, true, true, false, false},
    {M::MatrixWrite, W::PortMatrix, true, true, true, false, true, true, true},
    {M::SettingsRead, W::DeviceProperties, true, true, false, false, true, true, true},
    {M::SettingsWrite, W::DeviceProperties, true, true, false, false, true, true, true},
    {M::SncpControl, W::Sncp, true, false, false, false, false, false, true},
    {M::RingWrite, W::Ring, true, true, true, false, true, true, true},
    {M::HalfSetInfo, W::HalfSetInfo, true, true, false, false, false, false, true},
    {M::StatePolling, W::CurrentStates, true, false, true, true, true, false, false},
    {M::ControlRestore, W::ControlRestore, true, true, false, false, true, false, false},
    {M::ReserveTract, W::ReserveTract, true, true, false, false, false, false, true},
    {M::HalfSetReset, W::HalfSetReset, true, true, false, false, true, false, true},
    {M::Reconnect, W::Ring, false, false, false, false, false, false, false},
    {static_cast<M>(13), W::Ring, false, false, false, false, false, false, false}, // no activity 13
    // The replies of the resets go to the state polling parser; the commands alone do the work.
    {M::CounterReset, W::CurrentStates, true, true, false, false, false, false, false},
    {M::ErrorReset, W::CurrentStates, true, true, false, true, false, false, false},
    {M::Blocked, W::PortMatrix, false, false, false, false, false, false, false},
}};

} // namespace

// Returns a reference into the static table, which stays valid for the whole program.
const ActivityInfo& activityInfo(LinkMode mode)
{
    // Any value outside 0..16 falls back to row 0, the None row. For example, a mode of 20 gets
    // the traits of no activity rather than an exception from at().
    const int index = static_cast<int>(mode);
    return table.at(index >= 0 && index < int(table.size()) ? index : 0);
}

} // namespace rc::link
