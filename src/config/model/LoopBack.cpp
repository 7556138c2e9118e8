/*
 * Routes each linked tract's channels west through the ring's half-sets and keeps the result as
 * one transit map per half-set. rebuild clears every map in a RingSnapshot. For each qualifying
 * tract end, Walker then steps west hop by hop, choosing a free channel at each half-set and the
 * partner's channel on the last hop. store writes the maps to the devices table. The LoopBack
 * instance wraps these steps for the saved tables, loading a fresh snapshot on each call. Problems
 * go into a TransitReport, whose texts() produces one line each.
 */
#include "config/model/LoopBack.h"

#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <algorithm>

namespace rc::config {

namespace {

// Holds references to the snapshot being rewritten and the report being filled, so it must not
// outlive either.
struct Walker
{
    RingSnapshot& ring;
    TransitReport& report;

    // Walks west from `from` towards `to`, carrying channel `channel` in and ending on `endChannel`.
    void route(const LinkRow& start, int to, int channel, int endChannel, bool protection)
    {
        ++report.routes;
        const int from = start.device;
        // A walk can pass at most as many half-sets as the ring holds. A west chain that cycles
        // without reaching `to` is therefore stopped after that many steps.
        const qsizetype limit = ring.halfSets().size();
        // Every entry this walk sets is recorded, so a failure can set it back to 0 and leave no
        // partial route in the maps.
        QList<std::pair<int, int>> written; // (half-set, position)
        int at = ring.westOf(from);
        int steps = 0;
        auto fail = [&](TransitProblem::Kind kind, int where) {
            for (const auto& [device, position] : std::as_const(written))
                ring.setTransit(device, position, 0);
            TransitProblem problem;
            problem.kind = kind;
            problem.from = from;
            problem.to = to;
            problem.at = where;
            problem.row = start.kod;
            problem.tract = start.tractName();
            problem.protection = protection;
            report.problems.append(problem);
        };
        // A start with no west neighbour fails at the starting half-set itself, before any entry
        // is written.
        if (at == 0) {
            fail(TransitProblem::OpenChain, from);
            return;
        }
        while (at != to) {
            if (++steps > limit) {
                fail(TransitProblem::OpenChain, at);
                return;
            }
            const int west = ring.westOf(at);
            if (west == 0) {
                fail(TransitProblem::OpenChain, at);
                return;
            }
            // Example: a walk 3→5→7 with to = 7. At 3 the west neighbour is 5, so a free channel
            // is chosen. At 5 the west neighbour is 7, which is `to`, so endChannel is used and
            // the route ends on the partner's channel.
            const int out = west == to ? endChannel : ring.freeChannelWestward(at, occupancy::transitHop);
            if (out == 0) {
                fail(TransitProblem::NoFreeChannel, at);
                return;
            }
            // In the map of `at`, west channel `out` continues the channel arriving from the east.
            // `out` then becomes the incoming channel for the next hop.
            ring.setTransit(at, out, channel);
            written.append({at, out});
            channel = out;
            at = west;
        }
        // Only a completed walk adds entries; every failure returned earlier after undoing its
        // writes.
        report.entries += static_cast<int>(written.size());
    }
};

} // namespace

QStringList TransitReport::texts(const RingSnapshot& ring) const
{
    const auto name = [&ring](int id) {
        const HalfSetNode* h = ring.halfSet(id);
        // Falls back to the numeric id when the snapshot has no half-set with that id.
        return h ? h->name : QString::number(id);
    };
    QStringList out;
    for (const TransitProblem& p : problems) {
        const QString what =
            QStringLiteral("тракт %1 пункта %2 (%3 канал) к пункту %4")
                .arg(p.tract, name(p.from),
                     p.protection ? QStringLiteral("резервный") : QStringLiteral("рабочий"), name(p.to));
        // NoFreeChannel gets its own message. The only other kind, OpenChain, uses the open-ring
        // message.
        if (p.kind == TransitProblem::NoFreeChannel)
            out << QStringLiteral("Нет свободного канала для транзита через пункт %1: %2")
                       .arg(name(p.at), what);
        else
            out << QStringLiteral("Кольцо разомкнуто у пункта %1: %2").arg(name(p.at), what);
    }
    return out;
}

TransitReport LoopBack::rebuild(RingSnapshot& ring)
{
    TransitReport report;
    // Clearing first means a tract that fails now keeps no stale entry from an earlier rebuild.
    ring.clearTransitMaps();
    QList<int> ids;
    for (const HalfSetNode& h : ring.halfSets())
        ids.append(h.id);
    // Sorting by id fixes the walk order, and with it which tracts get the lowest free channels
    // first.
    std::sort(ids.begin(), ids.end());
    Walker walker{ring, report};
    // Working channels of the rows that send them west, then protection channels of the rows that send
    // them west (working channel east).
    for (const bool westward : {true, false}) {
        for (int id : std::as_const(ids)) {
            for (const LinkRow* row : ring.rowsOf(id)) {
                const LinkRow* partner = ring.partner(*row);
                if (!partner || row->w == 0 || partner->w == 0 || row->we != westward)
                    continue;
                if (westward)
                    walker.route(*row, partner->device, row->w, partner->w, false);
                else if (row->p != 0 && partner->p != 0)
                    walker.route(*row, partner->device, row->p, partner->p, true);
            }
        }
    }
    return report;
}

void LoopBack::store(const QSqlDatabase& db, const RingSnapshot& ring)
{
    const TableSet& t = ring.tables();
    // Every half-set of the ring is first given the cleared text. A half-set whose map is now
    // clear therefore needs no update of its own in the loop below.
    rc::db::execOrThrow(db, QStringLiteral("update %1 set wzavorot=? where loop=?").arg(t.devices()),
                        {TransitMap::clearedText(), t.ring});
    QSqlQuery update(db);
    if (!update.prepare(QStringLiteral("update %1 set wzavorot=? where id=?").arg(t.devices())))
        rc::db::throwQueryError(update, QStringLiteral("SQL error"));
    for (const HalfSetNode& h : ring.halfSets()) {
        if (h.transit.isClear())
            continue;
        update.addBindValue(h.transit.toText());
        update.addBindValue(h.id);
        if (!update.exec())
            rc::db::throwQueryError(update, QStringLiteral("SQL error"));
    }
}

LoopBack::LoopBack(QSqlDatabase db)
    : m_db(std::move(db))
{}

bool LoopBack::NFreeCanal(bool west, int device, int ring, int position) const
{
    // Each call loads a whole snapshot of the ring's saved tables, so repeated calls read the
    // database each time.
    const RingSnapshot snapshot = RingSnapshot::load(m_db, TableSet::saved(ring));
    return snapshot.isFree(west ? Side::West : Side::East, device, position);
}

int LoopBack::FreeCanal(int device, int ring) const
{
    return RingSnapshot::load(m_db, TableSet::saved(ring)).freeChannelWestward(device);
}

void LoopBack::InCanalZavorot(int device, int position, int eastChannel) const
{
    QSqlQuery q =
        rc::db::execOrThrow(m_db, QStringLiteral("select wzavorot from devices where id=?"), {device});
    // An unknown device id writes nothing.
    if (!q.next())
        return;
    TransitMap map = TransitMap::fromText(q.value(0).toString());
    // The select is finished before the update runs on the same connection.
    q.finish();
    map.set(position, eastChannel);
    rc::db::execOrThrow(m_db, QStringLiteral("update devices set wzavorot=? where id=?"),
                        {map.toText(), device});
}

TransitReport LoopBack::AutoZavorot(int ring) const
{
    return AutoZavorot(TableSet::saved(ring), RingSettings::load(m_db, ring));
}

TransitReport LoopBack::AutoZavorot(const TableSet& tables, const RingSettings& settings) const
{
    // commit is reached only after load, rebuild and store have all returned without throwing.
    rc::db::WriteTransaction tx(m_db);
    RingSnapshot snapshot = RingSnapshot::load(m_db, tables, settings);
    const TransitReport report = rebuild(snapshot);
    store(m_db, snapshot);
    tx.commit();
    return report;
}

int LoopBack::transitValue(int device, int position) const
{
    QSqlQuery q = rc::db::execOrThrow(
        m_db, QStringLiteral("select wzavorot from devices where visible=true and id=?"), {device});
    // A half-set that is invisible or missing returns 0 without reading any map.
    if (!q.next())
        return 0;
    return TransitMap::fromText(q.value(0).toString()).eastChannel(position);
}

} // namespace rc::config
