#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace rc::ring {

// Link points of a half-set block.
enum LinkPoint : int
{
    West = 0,
    East = 1,
};

// The pictures a half-set block shows, by number.
enum BlockImage : int
{
    ImageRed = 1,         // not connected on both sides
    ImageRedLocal = 2,    // the local half-set, not connected on both sides
    ImageGreen = 3,       // connected on both sides, the ring as a whole not closed
    ImageGreenLocal = 4,  // the local half-set in the same case
    ImageClosed = 5,      // a half-set of a closed ring
    ImageClosedLocal = 6, // the local half-set of a closed ring; also every block just inserted
};

// Resource-style name of a picture ("equipment_red", ..., "equipment1"); empty outside 1..6.
QString blockImageName(int image);

// Results of the ring topology walk.
enum Topology : int
{
    TopologyClosed = 1,
    TopologyChain = 2,
    TopologyBroken = 3,
};

// One end of a link line: a half-set (Devices.id) and its link point.
struct LinkEnd
{
    int block = 0;
    int point = West;
    bool operator==(const LinkEnd&) const = default;
};

// A link line from its source end to its target end. `key` identifies the line within one diagram.
struct DiagramLink
{
    int key = 0;
    LinkEnd source;
    LinkEnd target;

    // The end at `block` (source first when both are on it) and the other end.
    bool touches(int block) const { return source.block == block || target.block == block; }
};

// How one link point of a half-set is stored in its Devices row.
struct StoredLinkPoint
{
    QString letter;      // "S" source end, "T" target end, empty when no line is attached
    int other = 0;       // Devices.id at the other end, 0 = none
    int otherPoint = -1; // link point of the other block where the line ends, -1 = none
    bool operator==(const StoredLinkPoint&) const = default;
};

// One half-set as the diagram stores it in Devices.
struct StoredHalfSet
{
    int id = 0;
    int top = 0;
    int left = 0;
    QString name;
    QString serial;
    StoredLinkPoint points[2];
};

// What the ring check decides for the blocks.
struct RingCheckResult
{
    bool hasHalfSets = false;   // false: nothing was decided (no live half-set in the ring)
    bool closed = false;        // every block has two links and they form one ring
    QHash<int, int> linkCounts; // by block id
    QHash<int, int> images;     // by block id, 1..6
};

// The ring diagram as data: half-set blocks in diagram order (the order of creation) and the link
// lines between their link points in the order they were drawn. Decides link counts, wrong links,
// the topology and the block pictures, and converts to and from the stored form.
class RingDiagram
{
public:
    void clear();

    // Blocks.
    bool addBlock(int id);    // false when the id is already there
    void removeBlock(int id); // also removes its lines
    bool hasBlock(int id) const { return m_blocks.contains(id); }
    const QList<int>& blocks() const { return m_blocks; }

    // Lines. addLink returns the new line's key, or 0 when an end names no block.
    int addLink(LinkEnd source, LinkEnd target);
    void removeLink(int key);
    const QList<DiagramLink>& links() const { return m_links; }
    const DiagramLink* link(int key) const;
    // Keys of the lines attached at a link point, oldest first.
    QList<int> linksAt(int block, int point) const;
    // Keys of the lines that touch the block.
    QList<int> linksOf(int block) const;

    // The block's link count: the lines attached to either of its link points; 3 when it is the source
    // end of more than two lines or the target end of more than two lines.
    int linkCount(int block) const;

    // A line is wrong when it joins two link points of one kind (west to west, east to east) or a
    // block to itself, or when one of its end blocks has link count 3 or two lines on one link point.
    bool isWrongLink(int key) const;

    // 1 closed ring, 2 open chain, 3 broken (see the walk in the implementation).
    int ringTopology() const;

    // Link counts, pictures and whether the ring is closed. `localId` is the local half-set when it
    // was found (0 = not found); `hasHalfSets` says whether the ring has live half-sets at all.
    RingCheckResult check(int localId, bool hasHalfSets) const;

    // The stored form of the block's link points: for each point the last line attached there.
    StoredLinkPoint storedPoint(int block, int point) const;

    // Draws the lines of stored half-sets (the blocks must exist): a line stored on both of its
    // half-sets is drawn once, because the second row finds its link point already occupied. Rows
    // naming a block that is not in the diagram are skipped.
    void loadLinks(const QList<StoredHalfSet>& rows);

private:
    QList<int> m_blocks;
    QList<DiagramLink> m_links;
    int m_nextKey = 1;
};

} // namespace rc::ring
