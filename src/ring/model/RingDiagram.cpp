/*
 * Holds the ring diagram in memory: blocks, each a half-set id, and links, each directed from a
 * source link point to a target link point, with points West or East. It judges single links,
 * counts the links of each block, walks the links to tell a closed ring from a chain or broken
 * layout, and converts links to and from the per-half-set link points that DiagramStore loads and
 * saves. Each stored link appears on the rows of both its ends, and loadLinks draws it only once.
 */
#include "ring/model/RingDiagram.h"

#include <QSet>

namespace rc::ring {

// Any unknown image code maps to an empty name.
QString blockImageName(int image)
{
    switch (image) {
    case ImageRed:
        return QStringLiteral("equipment_red");
    case ImageRedLocal:
        return QStringLiteral("equipment_red1");
    case ImageGreen:
        return QStringLiteral("equipment_green");
    case ImageGreenLocal:
        return QStringLiteral("equipment_green1");
    case ImageClosed:
        return QStringLiteral("equipment");
    case ImageClosedLocal:
        return QStringLiteral("equipment1");
    default:
        return {};
    }
}

void RingDiagram::clear()
{
    m_blocks.clear();
    m_links.clear();
}

// A duplicate id is refused, and blocks keep the order in which they were added.
bool RingDiagram::addBlock(int id)
{
    if (m_blocks.contains(id))
        return false;
    m_blocks.append(id);
    return true;
}

void RingDiagram::removeBlock(int id)
{
    m_blocks.removeAll(id);
    // Removing a block also removes every link that touches it.
    m_links.removeIf([id](const DiagramLink& link) { return link.touches(id); });
}

int RingDiagram::addLink(LinkEnd source, LinkEnd target)
{
    // Refuses links to unknown blocks or to points other than West and East, returning 0.
    if (!hasBlock(source.block) || !hasBlock(target.block))
        return 0;
    if (source.point != West && source.point != East)
        return 0;
    if (target.point != West && target.point != East)
        return 0;
    // clear does not reset this counter, so a key is not handed out twice.
    const int key = m_nextKey++;
    m_links.append(DiagramLink{key, source, target});
    return key;
}

void RingDiagram::removeLink(int key)
{
    m_links.removeIf([key](const DiagramLink& link) { return link.key == key; });
}

const DiagramLink* RingDiagram::link(int key) const
{
    for (const DiagramLink& link : m_links)
        if (link.key == key)
            return &link;
    return nullptr;
}

QList<int> RingDiagram::linksAt(int block, int point) const
{
    QList<int> keys;
    const LinkEnd end{block, point};
    for (const DiagramLink& link : m_links)
        if (link.source == end || link.target == end)
            keys.append(link.key);
    return keys;
}

QList<int> RingDiagram::linksOf(int block) const
{
    QList<int> keys;
    for (const DiagramLink& link : m_links)
        if (link.touches(block))
            keys.append(link.key);
    return keys;
}

int RingDiagram::linkCount(int block) const
{
    int count = 0;
    int asSource = 0;
    int asTarget = 0;
    for (const DiagramLink& link : m_links) {
        if (!link.touches(block))
            continue;
        ++count;
        if (link.source.block == block)
            ++asSource;
        if (link.target.block == block)
            ++asTarget;
    }
    // A block that is the source, or the target, of more than two links is reported as 3, the
    // value isWrongLink treats as overloaded. Below that limit the plain total is returned, so two
    // links as source plus two as target give 4.
    if (asSource > 2 || asTarget > 2)
        return 3;
    return count;
}

bool RingDiagram::isWrongLink(int key) const
{
    const DiagramLink* line = link(key);
    if (!line)
        return false;
    // A link from a block to itself is wrong, and so is a link joining two points of the same
    // side.
    if (line->source.block == line->target.block)
        return true;
    if (line->source.point == line->target.point)
        return true; // west to west or east to east
    // Either end block being overloaded, or carrying two links on one point, also marks the link
    // wrong.
    for (int block : {line->source.block, line->target.block}) {
        if (linkCount(block) == 3)
            return true;
        for (int point : {West, East})
            if (linksAt(block, point).size() > 1)
                return true;
    }
    return false;
}

namespace {

// The neighbours of a block as the walk sees them: across the last line (over link points 0 then 1)
// on which the block is the source end, and across the last one on which it is the target end.
struct Neighbours
{
    int asSource = 0;
    int asTarget = 0;
};

Neighbours neighboursOf(const RingDiagram& diagram, int block)
{
    Neighbours result;
    // For each point the last matching link in list order is taken, and a neighbour found at East
    // replaces one found at West.
    for (int point : {West, East}) {
        const LinkEnd end{block, point};
        int source = 0;
        int target = 0;
        for (const DiagramLink& link : diagram.links()) {
            if (link.source == end)
                source = link.target.block;
            else if (link.target == end)
                target = link.source.block;
        }
        if (source)
            result.asSource = source;
        if (target)
            result.asTarget = target;
    }
    return result;
}

} // namespace

int RingDiagram::ringTopology() const
{
    // An end block has a neighbour of one kind only. The walk starts there (or at the first block),
    // always moves to a neighbour not yet visited, preferring the one across a line on which the
    // current block is the target end, and counts the blocks it reaches. Where every block has two
    // links, the blocks form disjoint rings and the walk covers exactly the ring it starts in.
    int start = 0;
    bool endBlock = false;
    for (int block : m_blocks) {
        const Neighbours n = neighboursOf(*this, block);
        // A block with a neighbour of only one kind is an end block, and the walk starts at the
        // first one found.
        if ((n.asSource != 0) != (n.asTarget != 0)) {
            start = block;
            endBlock = true;
            break;
        }
    }
    if (!endBlock && !m_blocks.isEmpty())
        start = m_blocks.first();

    QSet<int> visited;
    int current = start;
    while (current != 0 && !visited.contains(current)) {
        visited.insert(current);
        const Neighbours n = neighboursOf(*this, current);
        if (n.asTarget && !visited.contains(n.asTarget))
            current = n.asTarget;
        else if (n.asSource && !visited.contains(n.asSource))
            current = n.asSource;
        else
            current = 0;
    }
    // Example: with links A→B and B→C, A has only a neighbour as source, so the walk starts at A,
    // goes to B, then C, and reaches all three blocks, giving TopologyChain. Blocks left unreached
    // give TopologyBroken.
    const bool all = visited.size() == m_blocks.size();
    if (endBlock)
        return all ? TopologyChain : TopologyBroken;
    return all ? TopologyClosed : TopologyBroken;
}

RingCheckResult RingDiagram::check(int localId, bool hasHalfSets) const
{
    RingCheckResult result;
    result.hasHalfSets = hasHalfSets;
    if (!hasHalfSets)
        return result;
    // An empty diagram is never closed.
    bool everyTwo = !m_blocks.isEmpty();
    for (int block : m_blocks) {
        const int count = linkCount(block);
        // A localId of 0 matches no block.
        const bool local = localId != 0 && block == localId;
        result.linkCounts.insert(block, count);
        if (count == 2) {
            result.images.insert(block, local ? ImageGreenLocal : ImageGreen);
        } else {
            result.images.insert(block, local ? ImageRedLocal : ImageRed);
            everyTwo = false;
        }
    }
    // The ring counts as closed only when every block has exactly two links and the walk does not
    // report a broken layout. All blocks then switch to the closed images.
    if (everyTwo && ringTopology() != TopologyBroken) {
        result.closed = true;
        for (int block : m_blocks)
            result.images.insert(block, block == localId ? ImageClosedLocal : ImageClosed);
    }
    return result;
}

// Gives the form save writes: "S" when the block is the source of the link at this point, "T" when
// it is the target, and the far end's block and point. When several links share the point, the
// last one in the list wins.
StoredLinkPoint RingDiagram::storedPoint(int block, int point) const
{
    StoredLinkPoint stored;
    const LinkEnd end{block, point};
    for (const DiagramLink& link : m_links) {
        if (link.source == end) {
            stored.letter = QStringLiteral("S");
            stored.other = link.target.block;
            stored.otherPoint = link.target.point;
        } else if (link.target == end) {
            stored.letter = QStringLiteral("T");
            stored.other = link.source.block;
            stored.otherPoint = link.source.point;
        }
    }
    return stored;
}

// Rows must be loaded after their blocks are added, because points naming an unknown block, or the
// row's own block, are skipped.
void RingDiagram::loadLinks(const QList<StoredHalfSet>& rows)
{
    for (const StoredHalfSet& row : rows) {
        for (int i : {West, East}) {
            const StoredLinkPoint& p = row.points[i];
            // Other 0 or otherPoint -1 marks an empty point.
            if (p.other == 0 || p.otherPoint == -1)
                continue;
            if (p.otherPoint != West && p.otherPoint != East)
                continue;
            if (!hasBlock(row.id) || !hasBlock(p.other) || p.other == row.id)
                continue;
            // A link stored on both of its rows is drawn from whichever row comes first.
            if (!linksAt(row.id, i).isEmpty())
                continue; // drawn already from the other half-set's row
            const LinkEnd here{row.id, i};
            const LinkEnd there{p.other, p.otherPoint};
            // "S" makes this row's point the source of the link and "T" its target. Any other
            // letter draws nothing.
            if (p.letter.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
                addLink(here, there);
            else if (p.letter.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0)
                addLink(there, here);
        }
    }
}

} // namespace rc::ring
