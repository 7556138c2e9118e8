/*
 * Turns each link activity into the short text that logs and test output show, with a numbered
 * fallback for values that have no name of their own.
 */
#include "link/monitor/Job.h"

namespace rc::link {

QString linkModeName(LinkMode mode)
{
    // Each enumerator of LinkMode returns its own text here, so control leaves the switch only for
    // an int cast to a value none of them has.
    switch (mode) {
    case LinkMode::None:
        return QStringLiteral("none");
    case LinkMode::RingPolling:
        return QStringLiteral("ring polling");
    case LinkMode::MatrixWrite:
        return QStringLiteral("port matrix write");
    case LinkMode::SettingsRead:
        return QStringLiteral("settings read");
    case LinkMode::SettingsWrite:
        return QStringLiteral("settings write");
    case LinkMode::SncpControl:
        return QStringLiteral("SNCP control");
    case LinkMode::RingWrite:
        return QStringLiteral("ring write");
    case LinkMode::HalfSetInfo:
        return QStringLiteral("half-set information");
    case LinkMode::StatePolling:
        return QStringLiteral("state polling");
    case LinkMode::ControlRestore:
        return QStringLiteral("control channel restoration");
    case LinkMode::ReserveTract:
        return QStringLiteral("reserve tract");
    case LinkMode::HalfSetReset:
        return QStringLiteral("half-set reset");
    case LinkMode::Reconnect:
        return QStringLiteral("reconnect");
    case LinkMode::CounterReset:
        return QStringLiteral("counter reset");
    case LinkMode::ErrorReset:
        return QStringLiteral("tract or Ethernet error reset");
    case LinkMode::Blocked:
        return QStringLiteral("blocked");
    }
    // The enum skips 13, so LinkMode(13) gives "activity 13"; a negative or larger int shows its
    // number the same way.
    return QStringLiteral("activity %1").arg(static_cast<int>(mode));
}

} // namespace rc::link
