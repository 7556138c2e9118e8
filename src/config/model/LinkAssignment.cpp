/*
 * Builds the tree of one port-matrix cell from the ring's working LinkSetup table and edits that
 * table. `load` reads every row, picks A's port and stream rows, resolves each row's partner
 * through PlateFrom and rebuilds m_entries and the status; every call that writes (partner choice,
 * removal, mode, channel) ends by calling `load`, so the entries reflect the table after the last
 * change. The channel chooser runs in three steps: `chooser` decides which directions may be
 * pressed, `available` works out the channels still free in a direction, and `apply` writes the
 * choice to both ends. The vc3switch functions scan and clear VC-3 groups in the same table.
 */
#include "config/model/LinkAssignment.h"

#include "config/model/LinkRules.h"
#include "config/model/PlateKinds.h"
#include "config/model/RingSnapshot.h"
#include "config/model/TableSet.h"
#include "db/SqlUtil.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>

namespace rc::config {

using rc::db::execOrThrow;

const QStringList& protectionModes()
{
    // Built once on first use; ProtectionNone comes first, and `setMode` accepts only these texts.
    static const QStringList modes = {ProtectionNone, QStringLiteral("статический"),
                                      QStringLiteral("динамический"), QStringLiteral("ручной")};
    return modes;
}

namespace {

// The mode a protection channel gets when none was set: `rule` turns ProtectionNone into this
// text, so a row with a protection channel never keeps mode "отсутствует".
const QString Static = QStringLiteral("статический");

// WE true puts the working channel on the West side; the protection channel then sits on the
// opposite side.
Side sideOf(bool we)
{
    return we ? Side::West : Side::East;
}
Side opposite(bool we)
{
    return we ? Side::East : Side::West;
}
QString rule(const QString& mode)
{
    return mode != ProtectionNone ? mode : Static;
}

// A row of the working copy as the link window reads it.
struct Row
{
    int kod = 0;
    int device = 0;
    int plateTo = 0;
    // The kod of the partner row, 0 when the row is unlinked.
    int plateFrom = 0;
    int nPort = 0;
    int nThread = 0;
    int slot = 0;
    int nPotok = 0;
    // True for a port row, false for a stream row.
    bool adjust = true;
    bool we = true;
    int w = 0;
    int p = 0;
    QString prmd;
};

// `where` is spliced into the SQL text as it stands and `values` bind its placeholders; an empty
// `where` reads the whole table.
QList<Row> readRows(const QSqlDatabase& db, const QString& table, const QString& where,
                    const QVariantList& values)
{
    QSqlQuery q = execOrThrow(
        db,
        QStringLiteral("select kod,koddevice,plateto,platefrom,nport,nthread,plate,npotok,adjust,we,w,p,prmd "
                       "from %1 %2")
            .arg(table, where),
        values);
    QList<Row> rows;
    while (q.next()) {
        Row r;
        r.kod = q.value(0).toInt();
        r.device = q.value(1).toInt();
        r.plateTo = q.value(2).toInt();
        r.plateFrom = q.value(3).toInt();
        r.nPort = q.value(4).toInt();
        r.nThread = q.value(5).toInt();
        r.slot = q.value(6).toInt();
        r.nPotok = q.value(7).toInt();
        r.adjust = q.value(8).toBool();
        r.we = q.value(9).toBool();
        r.w = q.value(10).toInt();
        r.p = q.value(11).toInt();
        r.prmd = q.value(12).toString();
        rows.append(r);
    }
    return rows;
}

// "ETH" for Ethernet plates (types 4, 5), "D" for serial ones (10, 11), "C" for the others.
QString prefixOfType(int type)
{
    if (type == 4 || type == 5)
        return QStringLiteral("ETH");
    if (type == 10 || type == 11)
        return QStringLiteral("D");
    return QStringLiteral("C");
}
int typeOfRow(const Row& r)
{
    // Stream rows always count as type 1, so their prefix is "C".
    return r.adjust ? PlateKinds::of(r.plateTo).type : 1;
}
// The name a row shows as a partner: prefix by its plate's type, slot, "." and NPotok.
QString partnerName(const Row& r)
{
    return prefixOfType(typeOfRow(r)) + QString::number(r.slot) + u'.' + QString::number(r.nPotok);
}

QString workingText(bool we, int w)
{
    // No working channel gives an empty text; for example WE true and w 5 give channelText(West,
    // 5).
    return w == 0 ? QString() : channelText(sideOf(we), w);
}
QString protectionText(bool we, int w, int p)
{
    // Shown only when both channels are set, and on the side opposite the working one.
    return w == 0 || p == 0 ? QString() : channelText(opposite(we), p);
}

} // namespace

QString LinkEntry::calcW1() const
{
    return workingText(we, w1);
}
QString LinkEntry::calcP1() const
{
    return protectionText(we, w1, p1);
}
QString LinkEntry::calcW2() const
{
    return workingText(we2, w2);
}
QString LinkEntry::calcP2() const
{
    return protectionText(we2, w2, p2);
}

LinkAssignment::LinkAssignment(QSqlDatabase db, int ring, int a, int b, int requested, RingSettings settings)
    : m_db(std::move(db))
    , m_ring(ring)
    , m_a(a)
    , m_b(b)
    , m_requested(requested)
    , m_settings(std::move(settings))
{}

void LinkAssignment::clearOrphans()
{
    // A temporary LinkRules over the ring's working tables; it holds nothing between calls.
    LinkRules(m_db, TableSet::workingCopy(m_ring)).clearOrphanChannels();
}

void LinkAssignment::open()
{
    clearOrphans();
    const auto read = [this](int id) {
        QSqlQuery q = execOrThrow(m_db, QStringLiteral("select name from tempdevices where id=?"), {id});
        // An unknown id gives an empty name.
        return q.next() ? q.value(0).toString() : QString();
    };
    m_nameA = read(m_a);
    m_nameB = read(m_b);
    load();
}

int LinkAssignment::close()
{
    clearOrphans();
    load();
    return linkedCount();
}

void LinkAssignment::load()
{
    const QString table = TableSet::workingCopy(m_ring).linkSetup();
    // The Row pointers stored below point into `all`, which lives until the end of load; the
    // entries copy the values out of it.
    const QList<Row> all = readRows(m_db, table, QString(), {});
    QHash<int, const Row*> byKod;
    // Keyed by A's kod; set when one of B's port rows names that kod in PlateFrom.
    QHash<int, bool> linkedFromB; // A's rows a port row of B names
    for (const Row& r : all) {
        byKod.insert(r.kod, &r);
        // Only B's port rows (adjust) mark a link; B's stream rows do not.
        if (r.device == m_b && r.adjust && r.plateFrom != 0)
            linkedFromB.insert(r.plateFrom, true);
    }
    QList<const Row*> ports;
    QList<const Row*> streams;
    for (const Row& r : all) {
        // Rows of other devices and rows with NThread 0 give no node; a stream row also needs an
        // NPort to hang under its port.
        if (r.device != m_a || r.nThread == 0)
            continue;
        if (r.adjust)
            ports.append(&r);
        else if (r.nPort != 0)
            streams.append(&r);
    }
    const auto order = [](const Row* x, const Row* y) {
        // kod breaks ties, so rows with equal slot and NPotok keep a fixed order between loads.
        return std::tie(x->slot, x->nPotok, x->kod) < std::tie(y->slot, y->nPotok, y->kod);
    };
    std::sort(ports.begin(), ports.end(), order);
    std::sort(streams.begin(), streams.end(), order);

    const auto fill = [&](const Row& r, LinkEntry& e) {
        e.kod = r.kod;
        e.slot = r.slot;
        e.nPort1 = r.nPort;
        e.plateTo = r.plateTo;
        e.nThread = r.nThread;
        e.plateFrom = r.plateFrom;
        e.device1 = r.device;
        e.we = r.we;
        e.w1 = r.w;
        e.p1 = r.p;
        e.prmd1 = r.prmd;
        e.adjust = r.adjust;
        e.plateType = typeOfRow(r);
        // The partner is looked up across the whole table, so it may belong to any half-set; a
        // PlateFrom naming no row leaves the partner fields at their defaults.
        if (const Row* partner = r.plateFrom != 0 ? byKod.value(r.plateFrom) : nullptr) {
            e.plate1 = partner->slot;
            e.device2 = partner->device;
            e.we2 = partner->we;
            e.w2 = partner->w;
            e.p2 = partner->p;
            e.prmd2 = partner->prmd;
            e.name2 = partnerName(*partner);
        }
        e.linkedToB = linkedFromB.value(r.kod, false);
    };

    QList<LinkEntry> entries;
    // The three plate nodes are always present, with ids 1 to 3, even when the plates have no
    // rows.
    for (int slot = 1; slot <= 3; ++slot) {
        LinkEntry plate;
        plate.id = slot;
        plate.name1 = QStringLiteral("%1 плата").arg(slot);
        entries.append(plate);
    }
    QList<int> hideStreamsOf; // Ethernet ports linked outside B show no streams
    for (const Row* r : std::as_const(ports)) {
        LinkEntry e;
        // For example slot 2, NPort 5 gives 5 + 100 + 22 = 127; the stream formula below gives
        // slot 2, NPotok 7 the id 229.
        e.id = r->nPort + 100 + 22 * (r->slot - 1);
        e.parentId = r->slot;
        // A port's own name uses NPort, while partnerName uses NPotok.
        e.name1 = prefixOfType(typeOfRow(*r)) + QString::number(r->slot) + u'.' + QString::number(r->nPort);
        fill(*r, e);
        // An Ethernet port whose partner lies outside B keeps its node but has its streams hidden.
        if ((e.plateType == 4 || e.plateType == 5) && !e.name2.isEmpty() && !e.linkedToB)
            hideStreamsOf.append(e.id);
        entries.append(e);
    }
    for (const Row* r : std::as_const(streams)) {
        LinkEntry e;
        e.id = r->nPotok + 200 + 22 * (r->slot - 1);
        // The same formula as the port id, so each stream hangs under the node of its own port.
        e.parentId = r->nPort + 100 + 22 * (r->slot - 1);
        if (hideStreamsOf.contains(e.parentId))
            continue;
        e.name1 = QStringLiteral("C") + QString::number(r->slot) + u'.' + QString::number(r->nPotok);
        fill(*r, e);
        entries.append(e);
    }
    m_entries = entries;
    // The status is recomputed from the new entries on every load.
    updateStatus();
}

const LinkEntry* LinkAssignment::entry(int id) const
{
    // A linear search; the pointer points into m_entries and is stale after the next load, which
    // is why writers copy the entry before they reload.
    for (const LinkEntry& e : m_entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

int LinkAssignment::linkedCount() const
{
    // Counts every entry, port or stream, that B names and that has a partner name.
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(),
                             [](const LinkEntry& e) { return e.linkedToB && !e.name2.isEmpty(); }));
}

QString LinkAssignment::statusText(int n)
{
    if (n < 0)
        return {};
    if (n == 0)
        return QStringLiteral("Все порты назначены");
    // The word's form follows the listed numbers only: 21 gives "Не назначен 21 порт", 23 gives
    // "порт" + "a", and 5 or 11 fall through to "портов".
    if (n == 1 || n == 21 || n == 31)
        return QStringLiteral("Не назначен %1 порт").arg(n);
    if (n == 2 || n == 3 || n == 4 || n == 22 || n == 23 || n == 24 || n == 32)
        return QStringLiteral("Не назначено %1 порт").arg(n) + u'a'; // the Latin letter, as the window has it
    return QStringLiteral("Не назначено %1 портов").arg(n);
}

void LinkAssignment::updateStatus()
{
    // A negative count (more linked than requested) leaves the previous status text, and the cell
    // counts as incomplete.
    const int n = m_requested - linkedCount();
    m_complete = n == 0;
    if (n >= 0)
        m_status = statusText(n);
}

int LinkAssignment::balance() const
{
    // Loads a whole snapshot of the working ring on every call.
    return RingSnapshot::load(m_db, TableSet::workingCopy(m_ring), m_settings).freeStreamBalance();
}

int LinkAssignment::westOf(int device) const
{
    // diagramD0 holds the West neighbour and diagramD1 the East one; an unknown device gives 0.
    QSqlQuery q = execOrThrow(m_db, QStringLiteral("select diagramD0 from tempdevices where id=?"), {device});
    return q.next() ? q.value(0).toInt() : 0;
}

int LinkAssignment::eastOf(int device) const
{
    QSqlQuery q = execOrThrow(m_db, QStringLiteral("select diagramD1 from tempdevices where id=?"), {device});
    return q.next() ? q.value(0).toInt() : 0;
}

void LinkAssignment::store(const LinkEntry& e)
{
    const QString table = TableSet::workingCopy(m_ring).linkSetup();
    // Both ends are written, because each end's channels live on its own row: end 1 on `kod`, end
    // 2 on the partner row.
    const QString sql = QStringLiteral("update %1 set w=?,p=?,prmd=?,we=? where kod=?").arg(table);
    execOrThrow(m_db, sql, {e.w1, e.p1, e.prmd1, e.we, e.kod});
    if (e.plateFrom != 0)
        execOrThrow(m_db, sql, {e.w2, e.p2, e.prmd2, e.we2, e.plateFrom});
}

// --- partners ---------------------------------------------------------------------------------------------

bool LinkAssignment::canChoosePartner(int id) const
{
    const LinkEntry* e = entry(id);
    // Plates and streams never choose a partner.
    if (!e || !e->isPort())
        return false;
    if (e->linkedToB)
        return true;
    // Linked to another half-set: never; without a partner: while ports are missing.
    return !e->hasPartner() && !m_complete;
}

QList<PartnerCandidate> LinkAssignment::candidates(int id) const
{
    const LinkEntry* e = entry(id);
    if (!e || !e->isPort())
        return {};
    // Only candidates on plates with the same joint value as A's port are kept.
    const int joint = PlateKinds::of(e->plateTo).joint;
    QList<Row> rows = readRows(
        m_db, TableSet::workingCopy(m_ring).linkSetup(),
        QStringLiteral("where koddevice=? and platefrom=0 and nthread=? and adjust=true"), {m_b, e->nThread});
    std::sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return std::tie(x.plateTo, x.slot, x.nPotok, x.kod) < std::tie(y.plateTo, y.slot, y.nPotok, y.kod);
    });
    QList<PartnerCandidate> out;
    for (const Row& r : std::as_const(rows)) {
        if (PlateKinds::of(r.plateTo).joint != joint)
            continue;
        PartnerCandidate c;
        c.kod = r.kod;
        c.name = partnerName(r);
        c.nPort = r.nPotok;
        c.slot = r.slot;
        c.plateType = typeOfRow(r);
        c.nThread = r.nThread;
        c.we = r.we;
        out.append(c);
    }
    return out;
}

std::optional<QString> LinkAssignment::choosePartner(int id, int candidateKod)
{
    if (!canChoosePartner(id))
        return std::nullopt;
    // The list is read again, so a port taken since the window showed it is no longer found.
    const QList<PartnerCandidate> list = candidates(id);
    const auto found = std::find_if(list.cbegin(), list.cend(), [candidateKod](const PartnerCandidate& c) {
        return c.kod == candidateKod;
    });
    if (found == list.cend())
        return std::nullopt; // an empty list, or a port taken meanwhile: nothing changes
    const int left = balance();
    // For example a balance of 3 and a candidate with 4 streams gives the refusal "Остаток
    // свободных потоков: 3" and changes nothing.
    if (left - found->nThread < 0)
        return QStringLiteral("Остаток свободных потоков: %1").arg(left);

    // Copied because `load` replaces m_entries; canChoosePartner has already shown that the entry
    // exists.
    LinkEntry e = *entry(id);
    // Taken before any write, because the shown end-2 channels of each stream are carried over to
    // its new partner below.
    QList<LinkEntry> streams; // as shown, with the former partners' channels
    for (const LinkEntry& s : std::as_const(m_entries))
        if (s.parentId == e.id && s.isStream())
            streams.append(s);
    const TableSet work = TableSet::workingCopy(m_ring);
    const LinkRules rules(m_db, work);
    rc::db::WriteTransaction tx(m_db);
    // The old partner loses its channels before the link moves.
    if (e.plateFrom != 0)
        execOrThrow(m_db, QStringLiteral("update %1 set w=0,p=0 where kod=?").arg(work.linkSetup()),
                    {e.plateFrom});
    rules.link(e.kod, found->kod);
    // The channels shown for the old partner pass to the new one.
    e.plateFrom = found->kod;
    e.plate1 = found->slot;
    e.we2 = found->we;
    e.prmd2 = Static;
    e.device2 = m_b;
    store(e);
    // Streams anew, lowest with lowest; the former partner's streams lose their links to A's. Each stream's
    // new partner takes the channels shown for its former one and keeps its own mode.
    if (found->plateType == 4 || found->plateType == 5 || found->plateType == 10 || found->plateType == 11) {
        rules.pairStreams(e.kod, found->kod);
        for (const LinkEntry& s : std::as_const(streams)) {
            // pairStreams has just set each A stream's PlateFrom; its new partner gets the end-2
            // channels shown before the change, while prmd is left alone.
            QSqlQuery q = execOrThrow(
                m_db, QStringLiteral("select platefrom from %1 where kod=?").arg(work.linkSetup()), {s.kod});
            if (const int partner = q.next() ? q.value(0).toInt() : 0; partner != 0)
                execOrThrow(m_db,
                            QStringLiteral("update %1 set w=?,p=?,we=? where kod=?").arg(work.linkSetup()),
                            {s.w2, s.p2, s.we2, partner});
        }
    }
    // Nothing unlinked keeps a channel (the former partner and its streams).
    rules.clearOrphanChannels();
    // Everything is committed before `load` reads the table again.
    tx.commit();
    load();
    return std::nullopt;
}

bool LinkAssignment::removeLink(int id)
{
    const LinkEntry* e = entry(id);
    if (!e || !e->linkedToB)
        return false;
    // The node itself and, for an Ethernet or serial port, each of its stream nodes shown in the
    // tree.
    QList<int> rows{e->kod};
    if (e->carriesStreams())
        for (const LinkEntry& s : std::as_const(m_entries))
            if (s.parentId == e->id && s.isStream())
                rows.append(s.kod);
    const TableSet work = TableSet::workingCopy(m_ring);
    const LinkRules rules(m_db, work);
    rc::db::WriteTransaction tx(m_db);
    for (int kod : std::as_const(rows)) {
        // Each row is unlinked and its protection mode is reset to ProtectionNone.
        rules.unlink(kod, true);
        execOrThrow(m_db, QStringLiteral("update %1 set prmd=? where kod=?").arg(work.linkSetup()),
                    {ProtectionNone, kod});
    }
    rules.clearOrphanChannels();
    tx.commit();
    load();
    return true;
}

// --- protection modes -------------------------------------------------------------------------------------

bool LinkAssignment::canEditMode(int id, LinkEnd end) const
{
    const LinkEntry* e = entry(id);
    // Plates never; ports only while B links them; streams are always allowed.
    if (!e || e->isPlate() || (e->isPort() && !e->linkedToB))
        return false;
    // Mode A needs a protection channel on end 1; mode B also needs a partner row with a
    // protection channel.
    return end == LinkEnd::A ? e->p1 != 0 : e->hasPartner() && e->p2 != 0;
}

void LinkAssignment::setMode(int id, LinkEnd end, const QString& mode)
{
    // A mode text outside the list is ignored without a change.
    if (!canEditMode(id, end) || !protectionModes().contains(mode))
        return;
    LinkEntry e = *entry(id);
    (end == LinkEnd::A ? e.prmd1 : e.prmd2) = mode;
    store(e);
    load();
}

// --- channels ---------------------------------------------------------------------------------------------

bool LinkAssignment::canEditPartnerChannels(int id) const
{
    const LinkEntry* e = entry(id);
    return e && e->hasPartner();
}

std::optional<ChooserSetup> LinkAssignment::chooser(int id, LinkEnd end, ChannelField field) const
{
    const LinkEntry* e = entry(id);
    // Ethernet and serial ports are refused because their channels are edited per stream.
    if (!e || e->isPlate() || !e->hasPartner() || e->carriesStreams() || (e->isPort() && !e->linkedToB))
        return std::nullopt;
    ChooserSetup s;
    s.entry = id;
    s.end = end;
    s.field = field;
    s.title = field == ChannelField::Working ? QStringLiteral("Связь") : QStringLiteral("Защита");
    s.ownDevice = end == LinkEnd::A ? e->device1 : e->device2;
    s.editedRow = end == LinkEnd::A ? e->kod : e->plateFrom;
    s.w1 = e->w1;
    s.p1 = e->p1;
    s.w2 = e->w2;
    s.p2 = e->p2;
    s.prmd1 = e->prmd1;
    s.prmd2 = e->prmd2;
    // Locks the chooser to one direction and presses it.
    const auto only = [&s](Side side) {
        s.westEnabled = side == Side::West;
        s.eastEnabled = side == Side::East;
        s.pressed = side;
    };
    // The edited end's channels and the other end's, the same for A and for B.
    struct End
    {
        int w;
        bool we;
        int p;
    };
    const End a{e->w1, e->we, e->p1};
    const End b{e->w2, e->we2, e->p2};
    // own and other hold the edited end and the far end, so one set of rules serves both ends.
    const End& own = end == LinkEnd::A ? a : b;
    const End& other = end == LinkEnd::A ? b : a;
    if (field == ChannelField::Working) {
        s.current = own.w;
        // The working channel must face the other end's working one: for example, other end WE
        // true (West) with w 5 allows only East. Without it, an existing protection channel pins
        // own's WE side; with neither set, both directions stay open.
        if (other.w != 0)
            only(opposite(other.we));
        else if (own.p != 0)
            only(sideOf(own.we));
        else
            s.pressed = sideOf(own.we);
    } else {
        // A protection chooser does not open without a working channel and always points away from
        // the working side.
        if (own.w == 0)
            return std::nullopt;
        s.current = own.p;
        only(opposite(own.we));
    }
    return s;
}

std::array<bool, ChannelCount + 1> LinkAssignment::available(const ChooserSetup& setup, Side d) const
{
    // Index 0 (none) stays open because the loop below starts at 1.
    std::array<bool, ChannelCount + 1> open{};
    open.fill(true);
    ChannelSet taken;
    const QString table = TableSet::workingCopy(m_ring).linkSetup();
    // A row's working channel sits on its WE side and its protection channel on the other; for
    // example WE true and side West give w, side East gives p.
    const auto channelOn = [](const Row& r, Side side) { return (side == Side::West) == r.we ? r.w : r.p; };
    // The half-set's other rows, on side d.
    for (const Row& r : readRows(m_db, table, QStringLiteral("where koddevice=?"), {setup.ownDevice}))
        if (r.kod != setup.editedRow)
            taken.add(channelOn(r, d));
    // The neighbour on side d: what its linked rows use on their side facing this half-set.
    QSqlQuery q = execOrThrow(
        m_db,
        QStringLiteral(
            "select diagramD0,diagramD1,w100,w200,w300,e100,e200,e300 from tempdevices where id=?"),
        {setup.ownDevice});
    if (q.next()) {
        // Column 0 or 1 picks the West or East neighbour.
        const int neighbour = q.value(d == Side::West ? 0 : 1).toInt();
        // The neighbour's side that faces this half-set is the opposite of d.
        const Side facing = d == Side::West ? Side::East : Side::West;
        if (neighbour != 0)
            for (const Row& r : readRows(m_db, table,
                                         QStringLiteral("where koddevice=? and platefrom<>0 and exists "
                                                        "(select 1 from %1 s where s.kod=%1.platefrom)")
                                             .arg(table),
                                         {neighbour}))
                taken.add(channelOn(r, facing));
        // The half-set's own VC-3s of side d.
        for (int g = 1; g <= 3; ++g)
            if (q.value((d == Side::West ? 1 : 4) + g).toBool())
                taken.addVc3(g);
    }
    taken |= m_settings.ethernetChannel(d);
    taken |= m_settings.vc3Switches();
    taken |= m_settings.serviceChannel(d);
    // The Ethernet channel's VC-3 as well, as everywhere else in the ring's rules.
    taken |= m_settings.ethernetVc3(d);
    for (int c = 1; c <= ChannelCount; ++c)
        open[std::size_t(c)] = !taken.contains(c);
    // The value at opening stays choosable in the direction it opened in; in the other one it is open only
    // when that side has it free.
    if (d == setup.pressed)
        open[std::size_t(setup.current)] = true;
    return open;
}

void LinkAssignment::apply(const ChooserSetup& setup, int channel, Side d)
{
    const LinkEntry* found = entry(setup.entry);
    // Out-of-range channels are ignored; a channel in range that is no longer free becomes 0
    // below.
    if (!found || channel < 0 || channel > ChannelCount)
        return;
    LinkEntry e = *found;
    const int c = available(setup, d)[std::size_t(channel)] ? channel : 0;
    const bool west = d == Side::West;
    const auto neighbourOn = [this, d](int device) {
        return d == Side::West ? westOf(device) : eastOf(device);
    };
    // The fields of the end the chooser edits and of the other end, the same for A and for B.
    struct End
    {
        int& w;
        bool& we;
        int& p;
        QString& prmd;
        int device;
        // Copied from the setup, so the values from when the chooser opened are kept while e's
        // fields change.
        int openedP; // the protection channel at opening
        const QString& openedPrmd;
    };
    End a{e.w1, e.we, e.p1, e.prmd1, e.device1, setup.p1, setup.prmd1};
    End b{e.w2, e.we2, e.p2, e.prmd2, e.device2, setup.p2, setup.prmd2};
    End& own = setup.end == LinkEnd::A ? a : b;
    End& other = setup.end == LinkEnd::A ? b : a;
    // The other end on the neighbour of side d takes the same channel.
    const bool facing = neighbourOn(own.device) == other.device;
    if (setup.field == ChannelField::Working) {
        own.w = c;
        own.we = west;
        if (c != 0) {
            // A working channel brings back the protection channels both ends had at opening.
            own.p = own.openedP;
            other.p = other.openedP;
        } else {
            // Clearing the working channel clears the protection channels and modes at both ends.
            own.p = other.p = 0;
            own.prmd = other.prmd = ProtectionNone;
        }
        // Both directions were open only when the far end had no working channel and own had no
        // protection, so the far end is reset.
        if (setup.freeDirection()) {
            other.w = 0;
            other.we = true;
            other.p = 0;
            other.prmd = ProtectionNone;
        }
        if (facing) {
            other.w = c;
            other.we = !west;
            if (c != 0) {
                other.p = other.openedP;
            } else {
                other.p = 0;
                other.prmd = ProtectionNone;
            }
        }
    } else {
        own.p = c;
        // Setting a protection channel turns mode "отсутствует" into static and keeps any other
        // mode.
        own.prmd = c != 0 ? rule(own.openedPrmd) : ProtectionNone;
        if (c != 0) {
            other.p = other.openedP;
            other.prmd = rule(other.openedPrmd);
        } else {
            other.p = 0;
            other.prmd = ProtectionNone;
        }
        if (facing) {
            other.p = c;
            // The far end takes the same protection channel, and its WE flag follows d.
            other.we = west;
        }
    }
    // Both rows are written and the tree is read again.
    store(e);
    load();
}

// --- VC-3 switches ----------------------------------------------------------------------------------------

namespace vc3switch {

std::array<bool, 3> inUse(const QSqlDatabase& db, int ring, const RingSettings& settings)
{
    std::array<bool, 3> used{};
    // A channel whose group falls outside 1..3, including 0, marks nothing.
    const auto mark = [&used](int channel) {
        if (const int g = vc3GroupOf(channel); g >= 1 && g <= 3)
            used[std::size_t(g - 1)] = true;
    };
    QSqlQuery q =
        execOrThrow(db, QStringLiteral("select w,p from %1").arg(TableSet::workingCopy(ring).linkSetup()));
    while (q.next()) {
        mark(q.value(0).toInt());
        mark(q.value(1).toInt());
    }
    // The control channel counts only while it is on, the Ethernet channel only in mode E1, and
    // the Ethernet VC-3 only in mode Vc3 with a West reference.
    if (!settings.cceoff)
        mark(channelOfText(settings.cce11));
    if (settings.ethd == RingSettings::E1)
        mark(channelOfText(settings.ethw));
    if (settings.ethd == RingSettings::Vc3)
        if (const std::optional<Vc3Ref> vc3 = parseVc3Text(settings.vc3w); vc3 && vc3->side == Side::West)
            used[std::size_t(vc3->group - 1)] = true;
    return used;
}

RingSettings clear(const QSqlDatabase& db, int ring, int group, RingSettings settings)
{
    // A group outside 1..3 changes neither the settings nor the table.
    if (group < 1 || group > 3)
        return settings;
    // Settings arrive by value, so these changes reach the caller only through the returned copy.
    if (settings.ethd == RingSettings::E1 && vc3GroupOf(channelOfText(settings.ethw)) == group) {
        settings.ethd = RingSettings::Dccr;
        settings.ethw.clear();
        settings.ethe.clear();
    }
    if (settings.ethd == RingSettings::Vc3) {
        if (const std::optional<Vc3Ref> vc3 = parseVc3Text(settings.vc3w); vc3 && vc3->group == group) {
            settings.ethd = RingSettings::Dccr;
            settings.vc3w.clear();
            settings.vc3e.clear();
        }
    }
    if (!settings.cceoff && vc3GroupOf(channelOfText(settings.cce11)) == group) {
        settings.cceoff = true;
        settings.cce11.clear();
        settings.cce12.clear();
    }
    const QString table = TableSet::workingCopy(ring).linkSetup();
    struct Pair
    {
        int a, b, aw, ap, bw, bp;
    };
    QList<Pair> pairs;
    // Each linked row is paired with its partner through PlateFrom; all pairs are read before the
    // transaction starts.
    QSqlQuery q = execOrThrow(
        db,
        QStringLiteral("select a.w,a.p,b.w,b.p,a.kod,b.kod from %1 a inner join %1 b on (a.platefrom=b.kod)")
            .arg(table));
    while (q.next())
        pairs.append({q.value(4).toInt(), q.value(5).toInt(), q.value(0).toInt(), q.value(1).toInt(),
                      q.value(2).toInt(), q.value(3).toInt()});
    const QString both = QStringLiteral("update %1 set w=0,p=0 where kod in (?,?)").arg(table);
    const QString protection = QStringLiteral("update %1 set p=0 where kod in (?,?)").arg(table);
    rc::db::WriteTransaction tx(db);
    for (const Pair& p : std::as_const(pairs)) {
        // For each end: a working channel in the group clears W and P on both rows, and a
        // protection channel in it clears only P on both; for example a.w in group 2 clears both
        // rows when clearing group 2.
        for (const auto& [w, pr] : {std::pair{p.aw, p.ap}, std::pair{p.bw, p.bp}}) {
            if (vc3GroupOf(w) == group)
                execOrThrow(db, both, {p.a, p.b});
            if (vc3GroupOf(pr) == group)
                execOrThrow(db, protection, {p.a, p.b});
        }
    }
    tx.commit();
    return settings;
}

} // namespace vc3switch

} // namespace rc::config
