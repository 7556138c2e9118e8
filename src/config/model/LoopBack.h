#pragma once

#include "config/model/RingSnapshot.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Free-channel search and the transit maps ("loop-back") of a ring.
//
// Before the settings of a ring are written into the equipment every half-set that a tract passes through
// must know which west channel continues which east channel (its transit map). The rebuild walks west from
// one end of every tract towards the other end and gives each half-set on the way a channel that is free on
// its west side and on the east side of its west neighbour; the last hop takes the far end's channel.
//
// The same rebuild serves the saved tables (the ring write, `AutoZavorot`) and the port matrix's working
// copies: it runs on a RingSnapshot loaded from either TableSet, with the ring settings given as a value.
//
// Beyond the plain lowest-free search, a hop also avoids the ring's VC-3 switches and the half-set's VC-3
// flags (a VC-3 passed whole cannot carry a single VC-12 transit), every walk is bounded by the number of
// half-sets and stops at a missing or unknown neighbour, and a tract for which no channel is free, or whose
// walk does not reach its other end, keeps no transit entry at all and is reported (TransitReport), so the
// caller can tell the operator and journal it instead of writing a half-routed stream.
namespace rc::config {

struct TransitProblem
{
    enum Kind
    {
        NoFreeChannel, // no channel was free between `at` and its west neighbour
        OpenChain      // walking west from `from`, `at` had no (known) west neighbour before `to`
    };
    Kind kind = NoFreeChannel;
    int from = 0;            // the half-set the walk started from
    int to = 0;              // the half-set of the partner row
    int at = 0;              // where the walk stopped (0 = a neighbour that is not a half-set of the ring)
    int row = 0;             // kod of the starting row
    QString tract;           // "C2.5"
    bool protection = false; // the walk carried the protection channel

    friend bool operator==(const TransitProblem&, const TransitProblem&) = default;
};

struct TransitReport
{
    int routes = 0;  // tracts walked
    int entries = 0; // transit entries stored
    QList<TransitProblem> problems;

    bool ok() const { return problems.isEmpty(); }
    // One line per problem for the operator and the journal, with the half-set names of `ring`.
    QStringList texts(const RingSnapshot& ring) const;
};

class LoopBack
{
public:
    // Rebuilds every transit map of the snapshot in memory (nothing is written).
    static TransitReport rebuild(RingSnapshot& ring);
    // Writes the snapshot's transit maps into its devices table: every half-set of the ring (visible or
    // not) gets the cleared map, then each map that is not clear is stored. Run it inside a transaction.
    // Throws rc::db::DbError.
    static void store(const QSqlDatabase& db, const RingSnapshot& ring);

    // The main frame's functions on the saved tables of a ring (Devices, LinkSetup K, NameRing).
    explicit LoopBack(QSqlDatabase db);

    // `NFreeCanal`: channel `position` is free on the west (or east) side of the half-set.
    bool NFreeCanal(bool west, int device, int ring, int position) const;
    // `FreeCanal`: the lowest channel free on the half-set's west side and its west neighbour's east side.
    int FreeCanal(int device, int ring) const;
    // `InCanalZavorot`: west channel `position` of the half-set continues east channel `eastChannel`
    // (0 clears the position).
    void InCanalZavorot(int device, int position, int eastChannel) const;
    // `AutoZavorot`: rebuilds and stores the transit maps of the ring in one transaction.
    TransitReport AutoZavorot(int ring) const;
    // The same on any table set with given ring settings (the port matrix: its working copies and its
    // edited settings). Opens its own transaction.
    TransitReport AutoZavorot(const TableSet& tables, const RingSettings& settings) const;

    // For the writer of the settings script: the east channel that west channel `position` of the
    // half-set continues (its saved map), 0 when none or when the half-set is not found.
    int transitValue(int device, int position) const;

private:
    QSqlDatabase m_db;
};

} // namespace rc::config
