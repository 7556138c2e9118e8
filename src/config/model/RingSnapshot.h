#pragma once

#include "config/model/Channels.h"
#include "config/model/RingSettings.h"
#include "config/model/TableSet.h"
#include "config/model/TransitMap.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <array>

namespace rc::config {

// One row of a LinkSetup table as the tract assignment rules see it.
//
// Port rows (`adjust` true) describe a port of a plate; stream rows (`adjust` false) a stream 1..21 of an
// Ethernet or serial plate, assigned to port `nPort` (0 = unassigned). Rows with `linkSetup` true are
// tract ends (E1 port rows and stream rows): only they carry channels. A link is symmetric: `plateFrom` of
// each row is the `kod` of the other (0 = not linked).
struct LinkRow
{
    int kod = 0;
    int device = 0;  // KodDevice
    int plateTo = 0; // plate kind (1 for stream rows)
    int plateFrom = 0;
    int nPort = 0;
    int nThread = 0;
    int slot = 0; // `plate`, 1..3
    int nPotok = 0;
    bool linkSetup = true;
    bool adjust = true;
    bool we = true; // working channel towards the west (protection towards the east)
    int w = 0;      // working channel 0..63
    int p = 0;      // protection channel 0..63

    bool isLinked() const { return plateFrom != 0; }
    // The channel this row uses on a side: working on the side of `we`, protection on the other.
    int channelOn(Side side) const { return (side == Side::West) == we ? w : p; }
    // "W.151" / "E.151" for the working channel ("" for 0) and the opposite letter for the protection one.
    QString workingText() const { return channelText(we ? Side::West : Side::East, w); }
    QString protectionText() const { return channelText(we ? Side::East : Side::West, p); }
    // The tract's name: "C" slot "." n, n the stream (stream rows) or the port (E1 port rows).
    QString tractName() const;
};

// One visible half-set of the ring.
struct HalfSetNode
{
    int id = 0;
    int number = 0; // Devices.device
    QString name;
    QString serial;
    int west = 0;                  // DiagramD0
    int east = 0;                  // DiagramD1
    std::array<bool, 3> westVc3{}; // w100, w200, w300
    std::array<bool, 3> eastVc3{}; // e100, e200, e300
    TransitMap transit;
};

// Where the channels of one side of a half-set may be taken from. Each algorithm names its sources.
enum class Occupancy : unsigned
{
    EthernetChannel = 1 << 0, // ring: ethd = 1, the channel of ethw / ethe
    EthernetVc3 = 1 << 1,     // ring: ethd = 2, the VC-3 of vc3w / vc3e
    Vc3Switches = 1 << 2,     // ring: we100..we300, both sides
    ServiceChannel = 1 << 3,  // ring: cceoff false, cce11 / cce12
    TractEnds = 1 << 4,       // the half-set's rows with linksetup = true (linked or not)
    LinkedRows = 1 << 5,      // the half-set's linked rows (plateFrom <> 0)
    Transit = 1 << 6,         // the half-set's transit map
    DeviceVc3 = 1 << 7,       // the half-set's own VC-3 flags w100..e300 of the side
};
Q_DECLARE_FLAGS(OccupancySources, Occupancy)
Q_DECLARE_OPERATORS_FOR_FLAGS(OccupancySources)

namespace occupancy {
// A hop of a transit route (free-channel search, loop-back rebuild): every reservation of the ring and of
// the half-set, including the VC-3s passed whole (ring switches and the half-set's VC-3 flags).
inline constexpr OccupancySources transitHop = {
    Occupancy::EthernetChannel, Occupancy::EthernetVc3, Occupancy::Vc3Switches, Occupancy::ServiceChannel,
    Occupancy::LinkedRows,      Occupancy::Transit,     Occupancy::DeviceVc3};
// The port matrix's automatic channel assignment: Ethernet channel, VC-3 switches, service channel and the
// tract ends of the half-set.
inline constexpr OccupancySources channelAssignment = {Occupancy::EthernetChannel, Occupancy::Vc3Switches,
                                                       Occupancy::ServiceChannel, Occupancy::TractEnds};
} // namespace occupancy

// The tract assignment state of one ring in memory: its visible half-sets with their neighbours, VC-3
// flags and transit maps, every row of its LinkSetup table, and the ring settings. Loaded from either table
// set with three queries; every rule below runs in memory, so a whole ring is examined in well under a
// millisecond per hundred rows. Changes (transit maps) are written back by the caller (LoopBack).
class RingSnapshot
{
public:
    RingSnapshot() = default;
    // A copy owns its rows (no data shared with the original), so the rows edited in memory stay where the
    // pointers handed out by row() and rowsOf() point.
    RingSnapshot(const RingSnapshot& other);
    RingSnapshot& operator=(const RingSnapshot& other);
    RingSnapshot(RingSnapshot&&) = default;
    RingSnapshot& operator=(RingSnapshot&&) = default;
    // Reads the ring's visible half-sets and all its rows. Throws rc::db::DbError.
    static RingSnapshot load(const QSqlDatabase& db, const TableSet& tables, const RingSettings& settings);
    // Reads the ring settings from NameRing as well.
    static RingSnapshot load(const QSqlDatabase& db, const TableSet& tables);

    const TableSet& tables() const { return m_tables; }
    const RingSettings& settings() const { return m_settings; }
    void setSettings(const RingSettings& settings) { m_settings = settings; }

    // Visible half-sets in `device` order.
    const QList<HalfSetNode>& halfSets() const { return m_halfSets; }
    const HalfSetNode* halfSet(int id) const;
    HalfSetNode* halfSet(int id);
    // West / east neighbour of a half-set when it is a visible half-set of this ring, else 0.
    int westOf(int id) const;
    int eastOf(int id) const;

    const QList<LinkRow>& rows() const { return m_rows; }
    const LinkRow* row(int kod) const;
    QList<const LinkRow*> rowsOf(int device) const;
    // The row a row is linked to (nullptr when not linked or the partner row is missing).
    const LinkRow* partner(const LinkRow& row) const;

    // Channels taken on one side of a half-set (an unknown half-set has only the ring's reservations).
    ChannelSet occupied(Side side, int device, OccupancySources sources) const;
    // `NFreeCanal`: the channel is free on that side.
    bool isFree(Side side, int device, int channel, OccupancySources sources = occupancy::transitHop) const;
    // `FreeCanal`: the lowest channel free on the half-set's west side and on the east side of its west
    // neighbour; 0 when none is, or when the half-set has no west neighbour in the ring.
    int freeChannelWestward(int device, OccupancySources sources = occupancy::transitHop) const;

    // The free-stream balance ("Остаток свободных потоков: "): 125 minus the joined rows (row and partner
    // both with a working channel) of port rows other than Ethernet and of stream rows, plus 1 when the
    // Ethernet channel is not on E1, minus 21 when it takes a VC-3, minus 1 when the control channels are on.
    int freeStreamBalance() const;

    // Transit maps are edited in memory; LoopBack writes them back.
    void setTransit(int device, int position, int eastChannel);
    void clearTransitMaps();

    // --- Rows edited in memory ---------------------------------------------------------------------------
    // The port matrix's assignment passes (and the stream pairing of LinkRules) edit the rows here and write
    // the changed ones back at once with storeRows(). Every edit keeps a link symmetric.

    // Links rows a and b: each names the other, whatever either was linked to before loses its link, both
    // get PRMD "отсутствует". Channels stay as they are. Nothing happens when either row is missing.
    void linkRows(int a, int b);
    // Pairs the streams of two Ethernet or serial port rows: the streams of port A (stream rows of its
    // half-set, slot and port) lose their links, partners included; then they are linked by rank of NPotok,
    // lowest with lowest, to the free streams of port B. Streams without a partner stay free. Returns the
    // number of stream pairs linked.
    int pairStreams(int portA, int portB);
    // The working channel and its direction; the protection channel with its PRMD.
    void setWorkingChannel(int kod, int channel, bool we);
    void setProtectionChannel(int kod, int channel, const QString& prmd);

    // Rows changed by the edits above since the last storeRows().
    const QSet<int>& changedRows() const { return m_changed; }
    // Writes PlateFrom, WE, W, P (and PRMD where an edit set it) of every changed row into the snapshot's
    // LinkSetup table and forgets the changes. Run it inside the caller's transaction. Throws
    // rc::db::DbError.
    void storeRows(const QSqlDatabase& db);

private:
    LinkRow* editableRow(int kod);
    // Stream rows of a port (its half-set's rows with adjust false in the same slot and port), by NPotok.
    QList<LinkRow*> streamsOf(const LinkRow& port);

    TableSet m_tables;
    RingSettings m_settings;
    QList<HalfSetNode> m_halfSets;
    QHash<int, qsizetype> m_halfSetIndex;
    QList<LinkRow> m_rows;
    QHash<int, qsizetype> m_rowIndex;
    QHash<int, QList<qsizetype>> m_rowsByDevice;
    QSet<int> m_changed;
    QHash<int, QString> m_prmd; // PRMD set by edits, by row
};

} // namespace rc::config
