/*
 * Fills the port matrix in two passes over a RingSnapshot. PortClasses sorts ports into
 * compatibility classes. assignPorts then links free ports of each cell's row and column half-sets
 * until the cell's wanted count is reached. assignChannels afterwards gives unchannelled tract
 * ends their working and protection channels. Both passes change the snapshot only in memory and
 * return counts in a result struct, with an optional progress callback. Ports linked by
 * assignPorts get channels only if assignChannels runs after it.
 */
#include "config/model/MatrixAssignment.h"

#include "config/model/PlateKinds.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <algorithm>

namespace rc::config {

size_t qHash(const PortClass& c, size_t seed)
{
    // Hashes all three fields that decide class equality, so equal classes hash equally as QHash
    // requires.
    return qHashMulti(seed, c.joint, c.nThread, c.brmatrix);
}

PortClasses PortClasses::load(const QSqlDatabase& db, const TableSet& tables)
{
    PortClasses classes;
    // Only adjusted rows with a brmatrix other than OFF are stored. Every other port reads back as
    // OFF through the default in of().
    QSqlQuery q = rc::db::execOrThrow(
        db,
        QStringLiteral(
            "select kod,brmatrix from %1 where adjust=true and brmatrix is not null and brmatrix<>?")
            .arg(tables.linkSetup()),
        {QStringLiteral("OFF")});
    while (q.next())
        classes.m_brmatrix.insert(q.value(0).toInt(), q.value(1).toString());
    return classes;
}

void PortClasses::set(int kod, const QString& brmatrix)
{
    // Follows the same rule: setting OFF removes the entry, so the map never holds OFF.
    if (brmatrix == QStringLiteral("OFF"))
        m_brmatrix.remove(kod);
    else
        m_brmatrix.insert(kod, brmatrix);
}

PortClass PortClasses::of(const LinkRow& port) const
{
    // Two ports share a class only when joint, nThread and brmatrix all match. Two ports equal in
    // joint and nThread, one with a brmatrix value and one OFF, are never paired.
    return {PlateKinds::of(port.plateTo).joint, port.nThread,
            m_brmatrix.value(port.kod, QStringLiteral("OFF"))};
}

namespace matrix {

namespace {

// The matrix's ports of a half-set in order of slot and NPotok.
QList<const LinkRow*> portsOf(const RingSnapshot& ring, int device)
{
    QList<const LinkRow*> out;
    for (const LinkRow* r : ring.rowsOf(device))
        if (isMatrixPort(*r))
            out.append(r);
    // stable_sort keeps the rowsOf order among ports with equal slot and NPotok, so the choice of
    // first candidate does not vary between runs.
    std::stable_sort(out.begin(), out.end(), [](const LinkRow* x, const LinkRow* y) {
        return std::pair(x->slot, x->nPotok) < std::pair(y->slot, y->nPotok);
    });
    return out;
}

QHash<PortClass, int> freePortsByClass(const RingSnapshot& ring, const PortClasses& classes, int device)
{
    QHash<PortClass, int> counts;
    for (const LinkRow* r : ring.rowsOf(device))
        if (isMatrixPort(*r) && !r->isLinked())
            ++counts[classes.of(*r)];
    return counts;
}

// Tract ends of a half-set in order of slot and NPotok.
QList<const LinkRow*> tractEndsOf(const RingSnapshot& ring, int device)
{
    QList<const LinkRow*> out;
    for (const LinkRow* r : ring.rowsOf(device))
        if (r->linkSetup)
            out.append(r);
    std::stable_sort(out.begin(), out.end(), [](const LinkRow* x, const LinkRow* y) {
        return std::pair(x->slot, x->nPotok) < std::pair(y->slot, y->nPotok);
    });
    return out;
}

// Half-sets that have a west neighbour in the ring, in order of id.
QList<int> halfSetsWithWestNeighbour(const RingSnapshot& ring)
{
    QList<int> ids;
    for (const HalfSetNode& h : ring.halfSets())
        if (ring.westOf(h.id) != 0)
            ids.append(h.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

int portBudget(const RingSnapshot& ring, int device)
{
    int budget = 0;
    // Counts every row of the half-set with nonzero nThread, whether or not it is a matrix port
    // and whether or not it is linked.
    for (const LinkRow* r : ring.rowsOf(device))
        if (r->nThread != 0)
            ++budget;
    return budget;
}

int linkedPorts(const RingSnapshot& ring, int a, int b)
{
    int count = 0;
    for (const LinkRow* r : ring.rowsOf(a)) {
        if (!isMatrixPort(*r) || !r->isLinked())
            continue;
        // A partner kod that is missing from the snapshot is not counted.
        if (const LinkRow* partner = ring.row(r->plateFrom); partner && partner->device == b)
            ++count;
    }
    return count;
}

QHash<std::pair<int, int>, int> linkedPortsByPair(const RingSnapshot& ring)
{
    QHash<std::pair<int, int>, int> counts;
    for (const LinkRow& r : ring.rows()) {
        if (!isMatrixPort(r) || !r.isLinked())
            continue;
        // Keys are ordered as (this row's half-set, partner's half-set). A link between matrix
        // ports of half-sets 2 and 5 that are both linked counts under {2,5} and again under
        // {5,2}.
        if (const LinkRow* partner = ring.row(r.plateFrom))
            ++counts[{r.device, partner->device}];
    }
    return counts;
}

int possibleLinks(const RingSnapshot& ring, const PortClasses& classes, int a, int b)
{
    // For each class, the smaller of the two free counts can be linked. Example: 3 free class-X
    // ports on a and 1 on b give 1. An a with no free ports returns 0 without counting b.
    const QHash<PortClass, int> mine = freePortsByClass(ring, classes, a);
    if (mine.isEmpty())
        return 0;
    const QHash<PortClass, int> theirs = freePortsByClass(ring, classes, b);
    int sum = 0;
    for (auto it = mine.cbegin(); it != mine.cend(); ++it)
        sum += std::min(it.value(), theirs.value(it.key()));
    return sum;
}

PortPassResult assignPorts(RingSnapshot& ring, const PortClasses& classes, const QList<Cell>& cells,
                           const std::function<bool(const Cell&)>& needsWork, int progressMaximum,
                           const Progress& progress)
{
    PortPassResult result;
    int step = 0;
    const auto advance = [&] {
        ++step;
        if (progress)
            progress(step, progressMaximum);
    };
    // The balance limits every link below. Stream-carrying links need 2 × the candidate's nThread
    // of balance; other links need at least 2.
    int balance = ring.freeStreamBalance();
    for (const Cell& cell : cells) {
        // A cell wanting nothing, or one that needsWork rejects, is skipped. A null needsWork
        // accepts every cell.
        if (cell.want == 0 || (needsWork && !needsWork(cell)))
            continue;
        // Links already between the two half-sets count toward the cell. With want 3 and 1 already
        // linked, at most 2 more ports are linked.
        int linked = linkedPorts(ring, cell.row, cell.column);
        const QList<const LinkRow*> candidates = portsOf(ring, cell.column);
        for (const LinkRow* r : portsOf(ring, cell.row)) {
            if (r->isLinked())
                continue;
            if (linked >= cell.want)
                break;
            const PortClass wanted = classes.of(*r);
            const LinkRow* candidate = nullptr;
            // Takes the first free column port, in slot and NPotok order, of the same class.
            for (const LinkRow* c : candidates) {
                if (!c->isLinked() && classes.of(*c) == wanted) {
                    candidate = c;
                    break;
                }
            }
            if (!candidate)
                continue;
            // The kods are copied before the snapshot changes, and the calls below use them
            // instead of the row pointers.
            const int rowKod = r->kod;
            const int candidateKod = candidate->kod;
            if (!PlateKinds::carriesStreams(candidate->plateTo)) {
                if (balance >= 2) {
                    // Whether both ends already had working channels is read before linking. Only
                    // that case re-reads the balance afterwards.
                    const bool counted = r->w != 0 && candidate->w != 0;
                    ring.linkRows(rowKod, candidateKod);
                    ++result.links;
                    if (counted)
                        balance = ring.freeStreamBalance();
                } else {
                    ++result.refused;
                }
                // The cell counts the attempt either way, so a full ring does not try every port.
                ++linked;
                advance();
            } else if (balance - 2 * candidate->nThread >= 0) {
                ring.linkRows(rowKod, candidateKod);
                result.streamPairs += ring.pairStreams(rowKod, candidateKod);
                ++result.links;
                balance = ring.freeStreamBalance();
                ++linked;
                advance();
            } else {
                // A refused stream port does not increase `linked`, so the next free row port
                // still gets a try.
                ++result.refused;
            }
        }
    }
    return result;
}

int channelProgressMaximum(const RingSnapshot& ring)
{
    int count = 0;
    for (const LinkRow& r : ring.rows())
        if (r.isLinked() && r.linkSetup && r.w == 0)
            ++count;
    // Two steps per linked tract end that lacks a working channel. assignChannels clamps its steps
    // to this figure and finishes with progress(maximum, maximum).
    return 2 * count;
}

ChannelPassResult assignChannels(RingSnapshot& ring, const Progress& progress)
{
    ChannelPassResult result;
    const int maximum = channelProgressMaximum(ring);
    int step = 0;
    const auto advance = [&] {
        ++step;
        if (progress)
            progress(std::min(step, maximum), maximum);
    };
    // One set of occupancy sources serves every lookup, so both passes see the same occupied
    // channels.
    static constexpr OccupancySources sources = occupancy::matrixAssignment;
    // The lowest channel free on one side of a half-set and the facing side of its neighbour there.
    const auto lowestFree = [&ring](int device, Side side) {
        const int neighbour = side == Side::West ? ring.westOf(device) : ring.eastOf(device);
        // A side with no neighbour yields 0, the same value as no free channel, so the end is
        // counted as missing.
        if (neighbour == 0)
            return 0;
        const Side facing = side == Side::West ? Side::East : Side::West;
        return ChannelSet::lowestFreeInBoth(ring.occupied(side, device, sources),
                                            ring.occupied(facing, neighbour, sources));
    };
    const QList<int> order = halfSetsWithWestNeighbour(ring);

    // Working channels.
    for (int x : order) {
        for (const LinkRow* end : tractEndsOf(ring, x)) {
            if (!end->isLinked() || end->w != 0)
                continue;
            const LinkRow* partner = ring.partner(*end);
            if (!partner)
                continue;
            advance();
            const int kod = end->kod;
            const int partnerKod = partner->kod;
            // If the partner already has a working channel, this end searches on the side named by
            // the partner's we flag and is stored with that flag inverted. Example: partner we =
            // true means x searches its east side and stores we = false.
            if (partner->w != 0) {
                const bool east = partner->we;
                const int c = lowestFree(x, east ? Side::East : Side::West);
                if (c == 0) {
                    ++result.missing;
                    continue;
                }
                ring.setWorkingChannel(kod, c, !east);
                ++result.working;
            } else {
                // Neither end has a channel yet, so this end takes a west channel. When the
                // partner's half-set is x's west neighbour, the same channel is free on both sides
                // of that hop and is given to the partner with we false.
                const int c = lowestFree(x, Side::West);
                if (c == 0) {
                    ++result.missing;
                    continue;
                }
                const bool adjacent = ring.eastOf(partner->device) == x;
                ring.setWorkingChannel(kod, c, true);
                ++result.working;
                if (adjacent) {
                    ring.setWorkingChannel(partnerKod, c, false);
                    ++result.working;
                }
            }
        }
    }

    // Protection channels.
    static const QString staticMode = QStringLiteral("статический");
    for (int x : order) {
        for (const LinkRow* end : tractEndsOf(ring, x)) {
            if (!end->isLinked() || end->p != 0 || end->w == 0)
                continue;
            const LinkRow* partner = ring.partner(*end);
            if (!partner || partner->w == 0)
                continue;
            const int kod = end->kod;
            const int partnerKod = partner->kod;
            const bool west = partner->we;
            const int c = lowestFree(x, west ? Side::West : Side::East);
            if (c == 0) {
                ++result.missing;
                continue;
            }
            // partnerHadNone and the partner's neighbour are read before this end changes. The
            // neighbour is on the partner's east side when its we is set, otherwise its west side.
            // The partner gets the same channel only if it had none and that neighbour is x.
            const bool partnerHadNone = partner->p == 0;
            const int partnerNeighbour =
                partner->we ? ring.eastOf(partner->device) : ring.westOf(partner->device);
            ring.setProtectionChannel(kod, c, staticMode);
            ++result.protection;
            if (partnerHadNone && partnerNeighbour == x) {
                ring.setProtectionChannel(partnerKod, c, staticMode);
                ++result.protection;
            }
        }
        // Progress advances once per half-set in this pass, not once per end.
        advance();
    }
    // A final call reports completion even when fewer steps ran than the maximum.
    if (progress)
        progress(maximum, maximum);
    return result;
}

} // namespace matrix

} // namespace rc::config
