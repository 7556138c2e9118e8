#pragma once

#include <QList>
#include <QString>

// The kinds of extension plate a slot can hold.
//
// A kind is known by its `kod` (Plate.kod, LinkSetup.PlateTo, Devices.plate1..plate3). The four kinds of
// the Plate dictionary (no plate 11, E1 1, Ethernet 6 and 7) and the two serial-interface kinds 8 and 9,
// which the dictionary does not hold and which are recognised by their codes, are all described here, so
// code that needs a kind's ports, joint or type asks this catalogue rather than the Plate table (a join with
// Plate would lose the serial kinds).
//
// "No plate" is stored as 0 in Devices and as kind 11 elsewhere: isNone() is true for both, and every other
// function treats 0 as 11.
namespace rc::config {

struct PlateKind
{
    int kod = 11;
    int type = -1;   // Plate.Type: -1 none, 0 E1, 4 and 5 Ethernet, 10 and 11 serial
    int joint = 0;   // ports are paired only across plates of equal joint
    int ports = 0;   // Plate.port
    int nThread = 0; // streams per port, 0 = as the operator assigns them
    QString name;    // Plate.Name ("" for no plate)
};

namespace plate {
inline constexpr int None = 11;
inline constexpr int E1 = 1;
inline constexpr int Ethernet6 = 6;
inline constexpr int Ethernet1 = 7;
inline constexpr int Serial2 = 8;
inline constexpr int Serial1 = 9;
// Streams of an Ethernet or serial plate (LinkSetup stream rows, NPotok 1..21).
inline constexpr int StreamCount = 21;
} // namespace plate

class PlateKinds
{
public:
    // The kinds an operator may choose for a slot, in the order offered: none, E1, Ethernet 6, Ethernet 1,
    // serial 2, serial 1.
    static const QList<PlateKind>& all();
    // The kind of a code; 0 and unknown codes give the "no plate" kind.
    static const PlateKind& of(int kod);
    static bool isKnown(int kod);

    static bool isNone(int kod) { return of(kod).kod == plate::None; }
    static bool isEthernet(int kod) { return kod == plate::Ethernet6 || kod == plate::Ethernet1; }
    static bool isSerial(int kod) { return kod == plate::Serial2 || kod == plate::Serial1; }
    // Ethernet and serial plates carry streams: their ports are not tracts, their stream rows are.
    static bool carriesStreams(int kod) { return isEthernet(kod) || isSerial(kod); }
    // An E1 kind: any kind with ports that carries no streams (its port rows are tract ends).
    static bool isE1(int kod) { return !isNone(kod) && !carriesStreams(kod); }

    // The value stored in Devices.plateN: 0 for no plate, else the code.
    static int storedInDevices(int kod) { return isNone(kod) ? 0 : of(kod).kod; }
    // The code used everywhere else: 11 for no plate.
    static int normalised(int kod) { return of(kod).kod; }

    // "C", "ETH" or "D"; empty for no plate.
    static QString portPrefix(int kod);
    // "C2.5", "ETH1.3", "D3.1".
    static QString portName(int kod, int slot, int port);
    // A stream of a slot: "C" slot "." stream.
    static QString streamName(int slot, int stream);
};

} // namespace rc::config
