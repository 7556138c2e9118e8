#pragma once

#include <QMetaType>
#include <QString>

namespace rc::link {

// The monitoring thread's current activity.
enum class LinkMode : int
{
    None = 0, // decide
    RingPolling = 1,
    MatrixWrite = 2,
    SettingsRead = 3,
    SettingsWrite = 4,
    SncpControl = 5,
    RingWrite = 6,
    HalfSetInfo = 7,
    StatePolling = 8,
    ControlRestore = 9,
    ReserveTract = 10,
    HalfSetReset = 11,
    Reconnect = 12,
    CounterReset = 14,
    ErrorReset = 15,
    Blocked = 16,
};

// Short name of an activity, for logs and test output.
QString linkModeName(LinkMode mode);

// The target of a link job: one half-set and the gateway of its ring. id 0 = no target.
struct TDevice
{
    int id = 0;           // Devices.id
    QString serialnumber; // six digits
    QString name;
    int loop = 0; // NameRing.kod, 0 = none
    QString IP;   // the ring's gateway address

    bool isEmpty() const { return id == 0; }
    bool operator==(const TDevice&) const = default;
};

} // namespace rc::link

Q_DECLARE_METATYPE(rc::link::TDevice)
