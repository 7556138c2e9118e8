#include "link/monitor/Activities.h"

#include <array>

namespace rc::link {

namespace {

using W = WindowKind;
using M = LinkMode;

//                          mode                 window                 hasWin breakMsg buildBar markBar
//                          status write
const std::array<ActivityInfo, 17> table = {{
    {M::None, W::Ring, false, false, false, false, false, false},
    {M::RingPolling, W::Ring, false, false, true, true, true, false},
    {M::MatrixWrite, W::PortMatrix, true, true, true, false, true, true},
    {M::SettingsRead, W::DeviceProperties, true, true, false, false, true, true},
    {M::SettingsWrite, W::DeviceProperties, true, true, false, false, true, true},
    {M::SncpControl, W::Sncp, true, false, false, false, false, false},
    {M::RingWrite, W::Ring, true, true, true, false, true, true},
    {M::HalfSetInfo, W::HalfSetInfo, true, true, false, false, false, false},
    {M::StatePolling, W::CurrentStates, true, false, true, true, true, false},
    {M::ControlRestore, W::ControlRestore, true, true, false, false, true, false},
    {M::ReserveTract, W::ReserveTract, true, true, false, false, false, false},
    {M::HalfSetReset, W::HalfSetReset, true, true, false, false, true, false},
    {M::Reconnect, W::Ring, false, false, false, false, false, false},
    {static_cast<M>(13), W::Ring, false, false, false, false, false, false}, // no activity 13
    {M::CounterReset, W::CurrentStates, true, true, false, false, false, false},
    {M::ErrorReset, W::CurrentStates, true, true, false, true, false, false},
    {M::Blocked, W::PortMatrix, false, false, false, false, false, false},
}};

} // namespace

const ActivityInfo& activityInfo(LinkMode mode)
{
    const int index = static_cast<int>(mode);
    return table.at(index >= 0 && index < int(table.size()) ? index : 0);
}

} // namespace rc::link
