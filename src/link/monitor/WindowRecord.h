#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace rc::link {

// The kinds of windows that ask the monitoring engine for work or take its results.
enum class WindowKind
{
    Ring,                 // TfmLoops: key ring code
    PortMatrix,           // TfmBriges: key ring code
    DeviceProperties,     // TfmAdjust: key device id
    CurrentStates,        // TfmCurrentStatesDevice: key serial number + ring code
    Sncp,                 // TfmSSEL: key device id (one at a time, modal)
    HalfSetInfo,          // TfmDispDevice
    ControlRestore,       // TfmUnSet1
    ReserveTract,         // TfmTres
    HalfSetReset,         // TfmUnSet
    ConnectionParameters, // TfmParameterJoin
    JournalCleaning,      // the journal cleaning window
};

// A result of the engine for one window: what happened (`what`, a short name the window knows) and its
// values. A window takes the records whose kind and key are its own (ring code, device id, serial number).
//
// Records travel from the engine thread to the GUI by value in a queued signal; keep the values to plain
// types (numbers, texts, lists and maps of them).
struct WindowRecord
{
    WindowKind window = WindowKind::CurrentStates;
    int ring = 0;   // NameRing.kod of the window's ring, 0 = any
    int device = 0; // Devices.id of the window's half-set, 0 = none
    QString serial; // serial number of the window's half-set (current-states windows are found by it)
    QString what;   // e.g. "values", "message", "jobEnd", "break", "progress"
    QVariantMap values;

    bool operator==(const WindowRecord&) const = default;
};

} // namespace rc::link

Q_DECLARE_METATYPE(rc::link::WindowRecord)
