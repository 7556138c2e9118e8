#pragma once

#include "config/model/RingSnapshot.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <utility>

// The automatic assignment of the port matrix on a ring in memory (its working copy): which ports of two
// half-sets are linked, and which VC-12 channels every tract end takes. Everything runs on a RingSnapshot;
// the caller writes the changed rows back (RingSnapshot::storeRows) in one transaction.
//
// Port pass. For every requested cell below the diagonal (columns left to right, rows top to bottom), the
// free ports of the row half-set A are linked, in order of slot and NPotok, to the first free port of the
// column half-set B of the same class, until the cell's request is reached; the streams of two linked
// Ethernet or serial ports are paired by rank. A new E1 link needs a free-stream balance of 2, an Ethernet or
// serial link twice the port's streams.
//
// Channel passes. Working channels: every half-set X (in order of id) gives its linked tract ends without a
// working channel the lowest channel free on the span towards the partner's working direction (or towards
// its west neighbour); an adjacent partner east of its own west neighbour gets the same channel. Protection
// channels: the lowest channel free on the other span, shared with an adjacent partner. A span is the side of
// X and the facing side of its neighbour; a channel is free there unless the ring's Ethernet channel or VC-3,
// its VC-3 switches, its service channel, the half-set's own VC-3 flags or a tract end of the half-set takes
// it. No channel free: the tract end keeps none and is counted as missing.
namespace rc::config {

// The matching class of a port: ports are paired only within one class (the joint of the plate kind, the
// streams per port, the brmatrix of serial ports).
struct PortClass
{
    int joint = 0;
    int nThread = 0;
    QString brmatrix;

    friend bool operator==(const PortClass&, const PortClass&) = default;
};
size_t qHash(const PortClass& c, size_t seed = 0);

// The brmatrix of every port row that has another than "OFF" (the ports of serial plates).
class PortClasses
{
public:
    static PortClasses load(const QSqlDatabase& db, const TableSet& tables);
    void set(int kod, const QString& brmatrix);
    PortClass of(const LinkRow& port) const;

private:
    QHash<int, QString> m_brmatrix;
};

// The channels that decide whether a channel is free on a span during the automatic channel assignment.
namespace occupancy {
inline constexpr OccupancySources matrixAssignment =
    channelAssignment | Occupancy::EthernetVc3 | Occupancy::DeviceVc3;
}

namespace matrix {

// A port row the matrix counts: Adjust true and NThread not 0.
inline bool isMatrixPort(const LinkRow& r)
{
    return r.adjust && r.nThread != 0;
}

// The port budget of a half-set: its rows with NThread not 0.
int portBudget(const RingSnapshot& ring, int device);
// The ports of A linked to rows of B (the linked count of the cell A, B).
int linkedPorts(const RingSnapshot& ring, int a, int b);
// Every non-zero linked count at once, by (A, B).
QHash<std::pair<int, int>, int> linkedPortsByPair(const RingSnapshot& ring);
// How many more links the free ports of A and B allow: per port class, the smaller of the two counts of free
// ports.
int possibleLinks(const RingSnapshot& ring, const PortClasses& classes, int a, int b);

using Progress = std::function<void(int value, int maximum)>;

// One requested cell: row half-set, column half-set, the count requested.
struct Cell
{
    int row = 0;
    int column = 0;
    int want = 0;
};

struct PortPassResult
{
    int links = 0;       // port pairs linked
    int streamPairs = 0; // stream pairs linked with them
    int refused = 0;     // links refused for want of free streams
};

// The port pass over `cells` in the order given; `needsWork` tells, when a cell is reached, whether its
// maximum still allows more links than it has. `progressMaximum` is reported with every step.
PortPassResult assignPorts(RingSnapshot& ring, const PortClasses& classes, const QList<Cell>& cells,
                           const std::function<bool(const Cell&)>& needsWork, int progressMaximum,
                           const Progress& progress = {});

// Twice the linked tract ends without a working channel.
int channelProgressMaximum(const RingSnapshot& ring);

struct ChannelPassResult
{
    int working = 0;    // working channels stored (partner ends included)
    int protection = 0; // protection channels stored (partner ends included)
    int missing = 0;    // tract ends left without a channel because none was free
};

// The two channel passes.
ChannelPassResult assignChannels(RingSnapshot& ring, const Progress& progress = {});

} // namespace matrix

} // namespace rc::config
