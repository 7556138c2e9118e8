/*
 * Drives the two kinds of automatic polling. RingPollingOrder walks the monitored work-list rows
 * under a per-ring pace and keeps the parsers' per-row memory slots in step with the list.
 * StatePollingOrder cycles the current-states windows in ring-window order. ringPollingPlan and
 * statePollingScript turn device settings, or a window's view, into command scripts. Both builders
 * read the ring's linksetup table only after checking that it exists, and return what they have
 * built so far when it does not.
 */
#include "link/monitor/Polling.h"

#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::link {

namespace {

using rc::db::execOrThrow;

// One table per ring: ring 3 gives "linksetup3".
QString linkSetupTable(int ring)
{
    return QStringLiteral("linksetup") + QString::number(ring);
}

bool tableExists(const QSqlDatabase& db, const QString& table)
{
    // The name is compared case-insensitively, so a table created with other letter case still
    // counts.
    QSqlQuery query = execOrThrow(
        db, QStringLiteral("select 1 from sqlite_master where type='table' and lower(name)=lower(?)"),
        {table});
    return query.next();
}

bool tableExists(rc::db::StatementCache& statements, const QString& table)
{
    // The same check as above, run through the statement cache.
    return statements
        .run(QStringLiteral("select 1 from sqlite_master where type='table' and lower(name)=lower(?)"),
             {table})
        .next();
}

// Plate kinds (Plate.Type) of E1 boards and of Ethernet boards.
const QString e1Plates = QStringLiteral(
    "(plateto=(select kod from plate where type=1) or plateto=(select kod from plate where type=0))");
const QString ethernetPlates = QStringLiteral(
    "(plateto=(select kod from plate where type=4) or plateto=(select kod from plate where type=5))");

bool flag(const QSqlQuery& query, int index)
{
    // Any nonzero integer counts as set; a null value converts to 0 and reads as false.
    return query.value(index).toInt() != 0;
}

} // namespace

TDevice jobFor(const rc::db::WorkItem& item)
{
    // Only the identifying fields of the row are carried over.
    TDevice job;
    job.id = item.id;
    job.serialnumber = item.serialnumber;
    job.name = item.name;
    job.loop = item.loop;
    job.IP = item.ip;
    return job;
}

// --- Ring polling order -----------------------------------------------------------------------------------

int RingPollingOrder::monitoredCount(const rc::db::WorkList& list)
{
    int n = 0;
    for (const rc::db::WorkItem& item : list)
        if (item.ring && item.monitoring)
            ++n;
    return n;
}

void RingPollingOrder::follow(const rc::db::WorkList& list, ReplyParsers& memories)
{
    // The slots and targets only change with the list: a list shared with the one seen last is the same.
    if (m_followed && list.isSharedWith(m_list) && list.size() == m_list.size())
        return;
    // From here the slots, the id map and the target rows are rebuilt for the new list.
    m_followed = true;
    m_list = list;
    const int rows = int(list.size());

    // Slots 1..rows in work-list order; a slot that changes hands is reset.
    memories.ensureSlots(rows + 1);
    // Slot ids only grow, like the memories, so a slot beyond the current rows keeps its last id
    // and is not reset if the same half-set comes back to it.
    if (m_slotIds.size() < rows + 1)
        m_slotIds.resize(rows + 1, 0);
    m_slotById.clear();
    m_monitoredRows.clear();
    for (int slot = 1; slot <= rows; ++slot) {
        const rc::db::WorkItem& item = list.at(slot - 1);
        if (m_slotIds.at(slot) != item.id) {
            m_slotIds[slot] = item.id;
            memories.resetSlot(slot);
        }
        // A device id seen twice keeps the later slot.
        m_slotById.insert(item.id, slot);
        if (item.ring && item.monitoring)
            m_monitoredRows.append(slot - 1);
    }
}

TDevice RingPollingOrder::next(const rc::db::WorkList& list, ReplyParsers& memories, qint64 nowMs)
{
    follow(list, memories);
    m_waiting = false;
    const int n = int(m_monitoredRows.size());
    if (n == 0 || list.isEmpty())
        return {};
    // Trace with n = 2: m_cursor 0 gives 1 (B); 1 gives 2, which is >= n, so the round ends empty;
    // 2 gives 0 (A). A list that shrank below the cursor also starts again at 0.
    const int cursor = m_cursor < n ? m_cursor + 1 : 0;
    if (cursor >= n) {
        m_cursor = cursor;
        return {}; // the empty target that ends the round
    }
    // Starting over forgets the rings seen, so the first half-set of each ring meets the pace
    // check again.
    if (cursor == 0)
        m_ringsInRound.clear();
    const rc::db::WorkItem& item = m_list.at(m_monitoredRows.at(cursor));
    if (!m_ringsInRound.contains(item.loop)) {
        // The first half-set of its ring in this round: the ring's round begins, when its pace allows.
        const auto began = m_roundBegan.constFind(item.loop);
        // Example: interval 10000, ring began at 5000, now 12000: 7000 < 10000, so wait until
        // 15000; m_cursor is left as it was, so the same half-set is tried on the next call. A
        // ring with no recorded beginning never waits.
        if (m_intervalMs > 0 && began != m_roundBegan.constEnd() && nowMs - began.value() < m_intervalMs) {
            m_waiting = true;
            m_waitUntil = began.value() + m_intervalMs;
            return {};
        }
        // Later half-sets of the same ring in this round pass without a pace check.
        m_ringsInRound.append(item.loop);
        m_roundBegan.insert(item.loop, nowMs);
    }
    m_cursor = cursor;
    return jobFor(item);
}

// --- State polling order ----------------------------------------------------------------------------------

QList<const CurrentStatesState*> StatePollingOrder::ordered(const BoardSnapshot& board)
{
    const QList<RingWindowState>& rings = board.all<RingWindowState>();
    // A window ranks by the index of its ring's window; a window whose ring has no ring window
    // ranks after all of them.
    auto rank = [&](const CurrentStatesState& w) {
        for (qsizetype i = 0; i < rings.size(); ++i)
            if (rings.at(i).ring == w.device.loop)
                return i;
        return rings.size();
    };
    QList<const CurrentStatesState*> result;
    for (const CurrentStatesState& w : board.all<CurrentStatesState>())
        result.append(&w);
    // stable_sort keeps the publish order among windows of the same rank.
    std::stable_sort(
        result.begin(), result.end(),
        [&](const CurrentStatesState* a, const CurrentStatesState* b) { return rank(*a) < rank(*b); });
    return result;
}

const CurrentStatesState* StatePollingOrder::next(const BoardSnapshot& board)
{
    const QList<const CurrentStatesState*> windows = ordered(board);
    if (windows.isEmpty())
        return nullptr;
    // Index of the window polled last; -1 when it has gone, so the search starts at index 0.
    qsizetype last = -1;
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (windows.at(i)->key() == m_last)
            last = i;
    // Each window is tried at most once, starting after the last; m_last moves onto every window
    // tried, even one that does not want polling. Example with 3 windows and last = 2: tries 0, 1,
    // 2.
    for (qsizetype attempt = 1; attempt <= windows.size(); ++attempt) {
        const CurrentStatesState* w = windows.at((last + attempt) % windows.size());
        m_last = w->key();
        if (w->wantsPolling())
            return w;
    }
    return nullptr;
}

// --- Scripts ----------------------------------------------------------------------------------------------

QString syncSourceEventText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("от внутреннего генератора");
    case 2:
        return QStringLiteral("по приему с запада");
    case 3:
        return QStringLiteral("по приему с востока");
    case 4:
        return QStringLiteral("внешний генератор");
    case 5:
        return QStringLiteral("байт подстановки частоты");
    default:
        break;
    }
    // Code 6 gives board 1, tract 1; the codes then run on tract by tract, TractsPerBoard per
    // board.
    if (code >= 6 && code <= 68) {
        const Tract tract{(code - 6) / TractsPerBoard + 1, (code - 6) % TractsPerBoard + 1};
        return QStringLiteral("по тракту ") + tract.name();
    }
    return {};
}

ExpectedValues RingPollingPlan::expected() const
{
    ExpectedValues out;
    expectInto(out);
    return out;
}

void RingPollingPlan::expectInto(ExpectedValues& out) const
{
    // Reset first so nothing from a previous job remains; an empty syncText leaves the reset value
    // in place.
    out.reset();
    if (!syncText.isEmpty())
        out.syncText = syncText;
    for (const TractExpectation& t : tracts) {
        // The tract column is the index; a later expectation for the same column overwrites an
        // earlier one.
        out.configuredWork[std::size_t(t.column)] = t.configuredWork;
        out.protectionMode[std::size_t(t.column)] = t.protectionMode;
    }
}

RingPollingScript ringPollingScript(const QSqlDatabase& db, const TDevice& target)
{
    // A fresh statement cache for this one plan.
    rc::db::StatementCache statements(db);
    const RingPollingPlan plan = ringPollingPlan(statements, target);
    return RingPollingScript{plan.script, plan.expected(), plan.found};
}

RingPollingPlan ringPollingPlan(rc::db::StatementCache& statements, const TDevice& target)
{
    RingPollingPlan out;
    out.deviceId = target.id;
    out.ring = target.loop;
    out.serial = target.serialnumber;
    // Indices 0..14 follow the column order of the select and of the enum below; column 15 is the
    // synchronisation source code.
    bool flags[16] = {};
    int s1 = 0;
    {
        const rc::db::StatementCache::Run device =
            statements.run(QStringLiteral("select J0MONW,J0MONE,J1MONW,J1MONE,SYNCMON,OERRMONW,OERRMONE,"
                                          "V3RDMONW,V3RDMONE,V3B8MONW,V3B8MONE,V3TRMONW,V3TRMONE,V3ERMONW,"
                                          "V3ERMONE,s1 from devices where visible=true and id=?"),
                           {target.id});
        // No visible row: found stays false and the script stays empty.
        if (!device.next())
            return out;
        for (int i = 0; i < 15; ++i)
            flags[i] = flag(*device, i);
        s1 = device.value(15).toInt();
    }
    out.found = true;
    enum
    {
        J0W,
        J0E,
        J1W,
        J1E,
        Sync,
        OerrW,
        OerrE,
        V3rdW,
        V3rdE,
        V3b8W,
        V3b8E,
        V3trW,
        V3trE,
        V3erW,
        V3erE
    };
    Script& s = out.script;
    // Error counters go first, each side's oerr followed by its c2rd, then synchronisation and the
    // J0/J1 reads, west before east.
    if (flags[OerrW])
        s << cmd::oerr(Side::West) << cmd::c2rd(Side::West);
    if (flags[OerrE])
        s << cmd::oerr(Side::East) << cmd::c2rd(Side::East);
    if (flags[Sync])
        s << cmd::svew();
    if (flags[J0W])
        s << cmd::j0rd(Side::West);
    if (flags[J0E])
        s << cmd::j0rd(Side::East);
    if (flags[J1W])
        s << cmd::j1rd(Side::West);
    if (flags[J1E])
        s << cmd::j1rd(Side::East);

    // Code 0 or an unknown code gives an empty text, which leaves the default expectation.
    out.syncText = syncSourceEventText(s1);

    // VC-3: every channel at once when the ring switches all three on, otherwise channel by channel.
    bool we[3] = {false, false, false};
    {
        const rc::db::StatementCache::Run ring = statements.run(
            QStringLiteral("select we100,we200,we300 from namering where kod=?"), {target.loop});
        // Without a ring row all three switches stay off, so no VC-3 commands are added.
        if (ring.next())
            for (int i = 0; i < 3; ++i)
                we[i] = flag(*ring, i);
    }
    auto sideCommands = [&](int westFlag, int eastFlag, Command (*make)(std::optional<Side>)) {
        if (flags[westFlag])
            s << make(Side::West);
        if (flags[eastFlag])
            s << make(Side::East);
    };
    if (we[0] && we[1] && we[2]) {
        if (flags[V3erW])
            s << cmd::v3er(Side::West);
        if (flags[V3erE])
            s << cmd::v3er(Side::East);
    } else {
        // Example: we = {1, 0, 1} sends v3er for channels 100 and 300 on each flagged side.
        for (int i = 0; i < 3; ++i) {
            if (!we[i])
                continue;
            const int number = 100 * (i + 1);
            if (flags[V3erW])
                s << cmd::v3er(vc3Channel(Side::West, number));
            if (flags[V3erE])
                s << cmd::v3er(vc3Channel(Side::East, number));
        }
    }
    // The b8, tr and rd reads go once per flagged side when any channel is on, not per channel.
    if (we[0] || we[1] || we[2]) {
        sideCommands(V3b8W, V3b8E, &cmd::v3b8);
        sideCommands(V3trW, V3trE, &cmd::v3tr);
        sideCommands(V3rdW, V3rdE, &cmd::v3rd);
    }

    const QString table = linkSetupTable(target.loop);
    // Without the table the plan keeps the main-module script and has no tract expectations.
    if (!tableExists(statements, table))
        return out;
    const QString serial = target.serialnumber;

    // Controlled tracts of E1 boards: those on multiplexer streams, then those on adjusted ports.
    const QString streams =
        QStringLiteral("select npotok,plate,ssel,prmd from %1 where Adjust=false and "
                       "zavorottracts=false and platefrom<>0 and koddevice=? and control=true "
                       "and %2 order by plate,npotok")
            .arg(table, e1Plates);
    const QString ports =
        QStringLiteral("select nport,plate,ssel,prmd from %1 where Adjust=true and "
                       "zavorottracts=false and koddevice=? and control=true and platefrom<>0 "
                       "and %2 order by plate,nport")
            .arg(table, e1Plates);
    QList<Tract> adjustedPorts;
    // Multiplexer streams first, then adjusted ports; each valid tract gets one expectation and
    // the same three commands.
    for (const QString& sql : {streams, ports}) {
        const rc::db::StatementCache::Run tracts = statements.run(sql, {target.id});
        while (tracts.next()) {
            // Column 1 is the board, column 0 the stream or port number.
            const Tract tract{tracts.value(1).toInt(), tracts.value(0).toInt()};
            // Invalid tracts are skipped before the expectation is added, so expectations and
            // commands stay together.
            if (!tract.isValid())
                continue;
            out.tracts.append({tract.column(), flag(*tracts, 2), tracts.value(3).toString()});
            s << cmd::j2rd(tract, serial) << cmd::ssel(tract, serial) << cmd::trer(tract, serial);
            if (sql == ports)
                adjustedPorts << tract;
        }
    }

    // Controlled Ethernet ports.
    {
        const rc::db::StatementCache::Run eth =
            statements.run(QStringLiteral("select nport,plate from %1 where Adjust=true and koddevice=? and "
                                          "control=true and platefrom<>0 and %2 order by plate,nport")
                               .arg(table, ethernetPlates),
                           {target.id});
        while (eth.next()) {
            const EthPort port{eth.value(1).toInt(), eth.value(0).toInt()};
            if (!port.isValid())
                continue;
            s << cmd::ests(port, serial) << cmd::eerr(port, serial);
        }
    }

    // VC-12 signal labels of the controlled adjusted E1 ports.
    for (const Tract& tract : adjustedPorts)
        s << cmd::vcrd(tract, serial);
    return out;
}

Script statePollingScript(const QSqlDatabase& db, const CurrentStatesState& window)
{
    Script s;
    using G = CurrentStatesState;
    // The main page sends its commands without a side, in a fixed group order.
    if (window.page == G::Page::MainModule) {
        const auto& g = window.mainGroups;
        if (g[G::Oerr])
            s << cmd::oerr();
        if (g[G::Sync])
            s << cmd::svew();
        if (g[G::J0])
            s << cmd::j0rd();
        if (g[G::J1])
            s << cmd::j1rd();
        if (g[G::V3er]) {
            bool all = true;
            for (bool enabled : window.v3erFields)
                all = all && enabled;
            // All six fields enabled give one command; otherwise one command per enabled field.
            if (all) {
                s << cmd::v3er();
            } else {
                for (int i = 0; i < 6; ++i)
                    if (window.v3erFields[i])
                        s << cmd::v3er(AllVc3Channels[i]);
            }
        }
        if (g[G::V3rd])
            s << cmd::v3rd();
        if (g[G::V3b8])
            s << cmd::v3b8();
        if (g[G::V3tr])
            s << cmd::v3tr();
        if (g[G::C2rd])
            s << cmd::c2rd();
        return s;
    }

    const int slot = window.chosenSlot;
    // Outside 1..BoardCount there is no board to read, so the script stays empty.
    if (slot < 1 || slot > BoardCount)
        return s;
    const QString table = linkSetupTable(window.device.loop);
    if (!tableExists(db, table))
        return s;
    const QString serial = window.device.serialnumber;
    auto numbers = [&](const QString& sql) {
        QList<int> out;
        // The bound values follow the placeholders: plate first, then koddevice.
        QSqlQuery query = execOrThrow(db, sql, {slot, window.device.id});
        while (query.next())
            out << query.value(0).toInt();
        return out;
    };
    const QList<int> streams =
        numbers(QStringLiteral("select npotok from %1 where plate=? and Adjust=false and platefrom<>0 and "
                               "koddevice=? and %2 order by npotok")
                    .arg(table, e1Plates));
    const QList<int> e1Ports =
        numbers(QStringLiteral("select nport from %1 where plate=? and Adjust=true and koddevice=? and "
                               "platefrom<>0 and %2 order by nport")
                    .arg(table, e1Plates));
    const QList<int> ethPorts =
        numbers(QStringLiteral("select nport from %1 where plate=? and Adjust=true and koddevice=? and "
                               "platefrom<>0 and %2 order by nport")
                    .arg(table, ethernetPlates));
    // Goes through the lists in the order given, sending one command per valid tract.
    auto tracts = [&](Command (*make)(const Tract&, QStringView), const QList<QList<int>>& lists) {
        for (const QList<int>& list : lists) {
            for (int n : list) {
                const Tract tract{slot, n};
                if (tract.isValid())
                    s << make(tract, serial);
            }
        }
    };
    auto ports = [&](Command (*make)(const EthPort&, QStringView)) {
        for (int p : ethPorts) {
            const EthPort port{slot, p};
            if (port.isValid())
                s << make(port, serial);
        }
    };
    const auto& g = window.boardGroups;
    // The groups are emitted in a fixed order, trer, j2rd, vcrd, ests, eerr, whatever order they
    // were expanded in; trer and j2rd cover streams and E1 ports, vcrd only ports.
    if (g[G::Trer])
        tracts(&cmd::trer, {streams, e1Ports});
    if (g[G::J2rd])
        tracts(&cmd::j2rd, {streams, e1Ports});
    if (g[G::Vcrd])
        tracts(&cmd::vcrd, {e1Ports});
    if (g[G::Ests])
        ports(&cmd::ests);
    if (g[G::Eerr])
        ports(&cmd::eerr);
    return s;
}

} // namespace rc::link
