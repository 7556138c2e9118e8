#pragma once

#include <QString>

namespace rc::config {

// The tables one set of rules works on: the saved state of ring K (Devices, Briges, LinkSetup K) or the
// working copies the port matrix edits while it is open (TempDevices, TempBriges, TempLinkSetup K).
// Every statement of the model names its tables through this, so the same code serves both.
struct TableSet
{
    int ring = 0;
    bool working = false;

    static TableSet saved(int ring) { return {ring, false}; }
    static TableSet workingCopy(int ring) { return {ring, true}; }

    QString devices() const;   // "Devices" / "TempDevices"
    QString briges() const;    // "Briges" / "TempBriges"
    QString linkSetup() const; // "LinkSetup" K / "TempLinkSetup" K

    friend bool operator==(const TableSet&, const TableSet&) = default;
};

} // namespace rc::config
