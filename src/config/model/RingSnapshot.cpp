/*
 * Holds an in-memory image of one ring's half-sets and link rows read through a TableSet, answers
 * channel-occupancy questions over it, edits links and channels, and writes changed rows back.
 * load reads the visible devices of the ring and the whole link-setup table, building
 * id-to-position indexes and a per-device list of row positions. Pointers handed out point into
 * the lists, so they hold only while the lists are not resized. Edits record touched kods in
 * m_changed and PRMD texts in m_prmd; storeRows writes just those rows, then forgets both.
 */
#include "config/model/RingSnapshot.h"

#include "config/model/IntRows.h"
#include "config/model/PlateKinds.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <algorithm>

namespace rc::config {

QString LinkRow::tractName() const
{
    return PlateKinds::streamName(slot, nPotok);
}

RingSnapshot::RingSnapshot(const RingSnapshot& other)
    : m_tables(other.m_tables)
    , m_settings(other.m_settings)
    , m_halfSets(other.m_halfSets)
    , m_halfSetIndex(other.m_halfSetIndex)
    , m_rows(other.m_rows)
    , m_rowIndex(other.m_rowIndex)
    , m_rowsByDevice(other.m_rowsByDevice)
    , m_changed(other.m_changed)
    , m_prmd(other.m_prmd)
{
    // Qt lists share storage on copy. Detaching here gives the copy its own buffers at once, so
    // pointers taken from either snapshot never point into the other's rows or half-sets.
    m_halfSets.detach();
    m_rows.detach();
}

RingSnapshot& RingSnapshot::operator=(const RingSnapshot& other)
{
    if (this != &other) {
        // Copy then move, so the detaching copy constructor is reused; self-assignment is skipped.
        RingSnapshot copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RingSnapshot RingSnapshot::load(const QSqlDatabase& db, const TableSet& tables)
{
    return load(db, tables, RingSettings::load(db, tables.ring));
}

RingSnapshot RingSnapshot::load(const QSqlDatabase& db, const TableSet& tables, const RingSettings& settings)
{
    RingSnapshot s;
    s.m_tables = tables;
    s.m_settings = settings;
    {
        // Half-sets come ordered by device, then id, and m_halfSets and its index follow that
        // order.
        QSqlQuery q = rc::db::execOrThrow(
            db,
            QStringLiteral(
                "select id,device,name,serialnumber,diagramD0,diagramD1,w100,w200,w300,e100,e200,e300,"
                "wzavorot from %1 where visible=true and loop=? order by device,id")
                .arg(tables.devices()),
            {tables.ring});
        while (q.next()) {
            HalfSetNode h;
            h.id = q.value(0).toInt();
            h.number = q.value(1).toInt();
            h.name = q.value(2).toString();
            h.serial = q.value(3).toString();
            h.west = q.value(4).toInt();
            h.east = q.value(5).toInt();
            for (int g = 0; g < 3; ++g) {
                h.westVc3[static_cast<size_t>(g)] = q.value(6 + g).toBool();
                h.eastVc3[static_cast<size_t>(g)] = q.value(9 + g).toBool();
            }
            // Column 12 (wzavorot) holds the transit map as text.
            h.transit = TransitMap::fromText(q.value(12).toString());
            s.m_halfSetIndex.insert(h.id, s.m_halfSets.size());
            s.m_halfSets.append(std::move(h));
        }
    }
    // Every row of the link-setup table is read, with no ring filter, in kod order; the 13 columns
    // arrive as qint64 in select order.
    readIntRows(
        db,
        QStringLiteral("select kod,koddevice,plateto,platefrom,nport,nthread,plate,npotok,linksetup,adjust,"
                       "we,w,p from %1 order by kod")
            .arg(tables.linkSetup()),
        {}, 13, [&s](const qint64* v) {
            LinkRow r;
            r.kod = int(v[0]);
            r.device = int(v[1]);
            r.plateTo = int(v[2]);
            r.plateFrom = int(v[3]);
            r.nPort = int(v[4]);
            r.nThread = int(v[5]);
            r.slot = int(v[6]);
            r.nPotok = int(v[7]);
            r.linkSetup = v[8] != 0;
            r.adjust = v[9] != 0;
            r.we = v[10] != 0;
            r.w = int(v[11]);
            r.p = int(v[12]);
            // The position is taken before the append, so m_rowIndex and m_rowsByDevice hold
            // indexes into m_rows, and each device's list stays in kod order.
            const qsizetype index = s.m_rows.size();
            s.m_rowIndex.insert(r.kod, index);
            s.m_rowsByDevice[r.device].append(index);
            s.m_rows.append(r);
        });
    return s;
}

const HalfSetNode* RingSnapshot::halfSet(int id) const
{
    const auto it = m_halfSetIndex.constFind(id);
    return it == m_halfSetIndex.constEnd() ? nullptr : &m_halfSets.at(*it);
}

HalfSetNode* RingSnapshot::halfSet(int id)
{
    const auto it = m_halfSetIndex.constFind(id);
    return it == m_halfSetIndex.constEnd() ? nullptr : &m_halfSets[*it];
}

int RingSnapshot::westOf(int id) const
{
    const HalfSetNode* h = halfSet(id);
    // A neighbour id that is not a loaded half-set gives 0, the same as no neighbour.
    return h && halfSet(h->west) ? h->west : 0;
}

int RingSnapshot::eastOf(int id) const
{
    const HalfSetNode* h = halfSet(id);
    return h && halfSet(h->east) ? h->east : 0;
}

const LinkRow* RingSnapshot::row(int kod) const
{
    const auto it = m_rowIndex.constFind(kod);
    return it == m_rowIndex.constEnd() ? nullptr : &m_rows.at(*it);
}

QList<const LinkRow*> RingSnapshot::rowsOf(int device) const
{
    QList<const LinkRow*> out;
    for (qsizetype index : m_rowsByDevice.value(device))
        out.append(&m_rows.at(index));
    return out;
}

const LinkRow* RingSnapshot::partner(const LinkRow& row) const
{
    // plateFrom 0 means unlinked. The partner is looked up by kod and is null when that kod is not
    // loaded; it need not point back.
    return row.plateFrom == 0 ? nullptr : this->row(row.plateFrom);
}

// Sources are combined by union. The ring-wide settings count even for an unknown device, while
// the half-set's VC-3 flags, transit channels and rows count only for a loaded one. A row adds the
// channel it uses on `side` when it ends a tract (linkSetup) under TractEnds, or is linked under
// LinkedRows.
ChannelSet RingSnapshot::occupied(Side side, int device, OccupancySources sources) const
{
    ChannelSet set;
    if (sources & Occupancy::EthernetChannel)
        set |= m_settings.ethernetChannel(side);
    if (sources & Occupancy::EthernetVc3)
        set |= m_settings.ethernetVc3(side);
    if (sources & Occupancy::Vc3Switches)
        set |= m_settings.vc3Switches();
    if (sources & Occupancy::ServiceChannel)
        set |= m_settings.serviceChannel(side);
    const HalfSetNode* h = halfSet(device);
    if (!h)
        return set;
    if (sources & Occupancy::DeviceVc3) {
        const std::array<bool, 3>& flags = side == Side::West ? h->westVc3 : h->eastVc3;
        for (int g = 1; g <= 3; ++g)
            if (flags[static_cast<size_t>(g - 1)])
                set.addVc3(g);
    }
    if (sources & Occupancy::Transit)
        set |= side == Side::West ? h->transit.westChannels() : h->transit.eastChannels();
    const bool tractEnds = sources.testFlag(Occupancy::TractEnds);
    const bool linked = sources.testFlag(Occupancy::LinkedRows);
    if (tractEnds || linked) {
        for (qsizetype index : m_rowsByDevice.value(device)) {
            const LinkRow& r = m_rows.at(index);
            if ((tractEnds && r.linkSetup) || (linked && r.isLinked()))
                set.add(r.channelOn(side));
        }
    }
    return set;
}

bool RingSnapshot::isFree(Side side, int device, int channel, OccupancySources sources) const
{
    return isChannel(channel) && !occupied(side, device, sources).contains(channel);
}

// The lowest channel free both on the device's west side and on its western neighbour's east side;
// 0 when the device or that neighbour is missing.
int RingSnapshot::freeChannelWestward(int device, OccupancySources sources) const
{
    const int west = westOf(device);
    if (!halfSet(device) || west == 0)
        return 0;
    return ChannelSet::lowestFreeInBoth(occupied(Side::West, device, sources),
                                        occupied(Side::East, west, sources));
}

int RingSnapshot::freeStreamBalance() const
{
    // Only rows with a loaded partner and a working channel on both rows count. q counts adjusted
    // rows not on either Ethernet plate; p counts unadjusted E1 rows. Each row is visited on its
    // own, so a pair can count once per end.
    int q = 0;
    int p = 0;
    for (const LinkRow& r : m_rows) {
        const LinkRow* a = partner(r);
        if (!a || r.w == 0 || a->w == 0)
            continue;
        if (r.plateTo != plate::Ethernet6 && r.plateTo != plate::Ethernet1 && r.adjust)
            ++q;
        if (r.plateTo == plate::E1 && !r.adjust)
            ++p;
    }
    // Example: q 4, p 2, ethd VC-3 and the control channels on give 125-4-2+1-21-1 = 98.
    int balance = 125 - q - p;
    if (m_settings.ethd != RingSettings::E1)
        balance += 1;
    if (m_settings.ethd == RingSettings::Vc3)
        balance -= 21;
    if (!m_settings.cceoff)
        balance -= 1;
    return balance;
}

void RingSnapshot::setTransit(int device, int position, int eastChannel)
{
    // An unknown device is ignored.
    if (HalfSetNode* h = halfSet(device))
        h->transit.set(position, eastChannel);
}

void RingSnapshot::clearTransitMaps()
{
    for (HalfSetNode& h : m_halfSets)
        h.transit.clear();
}

LinkRow* RingSnapshot::editableRow(int kod)
{
    const auto it = m_rowIndex.constFind(kod);
    return it == m_rowIndex.constEnd() ? nullptr : &m_rows[*it];
}

// Before a and b are linked, any third row still linked back to either is unlinked, so no row
// points at a row that has a new partner. Both rows then get PRMD "отсутствует" and are marked
// changed. The same kod twice, or an unknown kod, does nothing.
void RingSnapshot::linkRows(int a, int b)
{
    LinkRow* ra = editableRow(a);
    LinkRow* rb = editableRow(b);
    if (!ra || !rb || a == b)
        return;
    static const QString none = QStringLiteral("отсутствует");
    for (LinkRow* r : {ra, rb}) {
        if (r->plateFrom != 0 && r->plateFrom != a && r->plateFrom != b) {
            // Only a partner pointing back is cleared; a one-sided reference from elsewhere is
            // left as is.
            if (LinkRow* old = editableRow(r->plateFrom); old && old->plateFrom == r->kod) {
                old->plateFrom = 0;
                m_changed.insert(old->kod);
            }
        }
    }
    ra->plateFrom = b;
    rb->plateFrom = a;
    for (LinkRow* r : {ra, rb}) {
        m_prmd.insert(r->kod, none);
        m_changed.insert(r->kod);
    }
}

// The streams of a port are the unadjusted rows with the same device, slot and port number, in
// nPotok order; stable_sort keeps kod order for equal nPotok.
QList<LinkRow*> RingSnapshot::streamsOf(const LinkRow& port)
{
    QList<LinkRow*> out;
    for (qsizetype index : m_rowsByDevice.value(port.device)) {
        LinkRow& r = m_rows[index];
        if (!r.adjust && r.slot == port.slot && r.nPort == port.nPort)
            out.append(&r);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const LinkRow* x, const LinkRow* y) { return x->nPotok < y->nPotok; });
    return out;
}

// First unlinks every stream of port A, with its partner when that points back. Then it pairs A's
// E1 streams in order with B's free E1 streams in order until either list runs out, and returns
// the count. B's streams that were paired with A count as free here. Example: A has four E1
// streams, B two free ones, so A's first two are paired and 2 is returned.
int RingSnapshot::pairStreams(int portA, int portB)
{
    const LinkRow* a = row(portA);
    const LinkRow* b = row(portB);
    if (!a || !b)
        return 0;
    const QList<LinkRow*> mine = streamsOf(*a);
    for (LinkRow* s : mine) {
        if (s->plateFrom == 0)
            continue;
        if (LinkRow* partner = editableRow(s->plateFrom); partner && partner->plateFrom == s->kod) {
            partner->plateFrom = 0;
            m_changed.insert(partner->kod);
        }
        s->plateFrom = 0;
        m_changed.insert(s->kod);
    }
    QList<LinkRow*> theirs;
    for (LinkRow* s : streamsOf(*b))
        if (s->plateFrom == 0 && s->plateTo == plate::E1)
            theirs.append(s);
    int paired = 0;
    for (LinkRow* s : mine) {
        if (s->plateTo != plate::E1)
            continue;
        if (paired == theirs.size())
            break;
        LinkRow* partner = theirs[paired++];
        s->plateFrom = partner->kod;
        partner->plateFrom = s->kod;
        m_changed.insert(s->kod);
        m_changed.insert(partner->kod);
    }
    return paired;
}

void RingSnapshot::setWorkingChannel(int kod, int channel, bool we)
{
    // An unknown kod or an invalid channel leaves the row unchanged; no PRMD is recorded here.
    if (LinkRow* r = editableRow(kod); r && isChannel(channel)) {
        r->w = channel;
        r->we = we;
        m_changed.insert(kod);
    }
}

void RingSnapshot::setProtectionChannel(int kod, int channel, const QString& prmd)
{
    if (LinkRow* r = editableRow(kod); r && isChannel(channel)) {
        r->p = channel;
        m_prmd.insert(kod, prmd);
        m_changed.insert(kod);
    }
}

// Does nothing when no row changed. One prepared update is reused, rows go in ascending kod order,
// and a changed kod that is no longer loaded is skipped. The change records are cleared only after
// every update succeeds, so a throw leaves them in place.
void RingSnapshot::storeRows(const QSqlDatabase& db)
{
    if (m_changed.isEmpty())
        return;
    QSqlQuery update(db);
    if (!update.prepare(
            QStringLiteral("update %1 set platefrom=?,we=?,w=?,p=?,prmd=coalesce(?,prmd) where kod=?")
                .arg(m_tables.linkSetup())))
        rc::db::throwQueryError(update, QStringLiteral("SQL error"));
    QList<int> kods(m_changed.cbegin(), m_changed.cend());
    std::sort(kods.begin(), kods.end());
    for (int kod : std::as_const(kods)) {
        const LinkRow* r = row(kod);
        if (!r)
            continue;
        update.addBindValue(r->plateFrom);
        update.addBindValue(r->we);
        update.addBindValue(r->w);
        update.addBindValue(r->p);
        const auto prmd = m_prmd.constFind(kod);
        // A null QString binds SQL NULL, which coalesce turns into the column's current prmd.
        update.addBindValue(prmd == m_prmd.constEnd() ? QVariant(QMetaType::fromType<QString>()) : *prmd);
        update.addBindValue(kod);
        if (!update.exec())
            rc::db::throwQueryError(update, QStringLiteral("SQL error"));
    }
    m_changed.clear();
    m_prmd.clear();
}

} // namespace rc::config
