/*
 * Builds the monitoring work list and answers single monitoring-flag questions from the devices,
 * namering and per-ring linksetup tables. buildWorkList walks live devices in id order and reads
 * each ring once, keeping its address, closed flag, VC-3 switch and the devices with a controlled
 * tract. A device is monitored when it has a controlled tract or any path flag, or when its ring's
 * VC-3 switch is on and it has any VC-3 flag. monitoringFlag applies the same rule to one device
 * with separate queries.
 */
#include "db/WorkList.h"

#include "db/SqlUtil.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>

namespace rc::db {

namespace {

// Seven path flag columns and eight VC-3 flag columns; the offsets and counts passed to anyTrue
// below depend on these counts and on where the lists sit in each select.
const QString pathFlags = QStringLiteral("j0monw,j0mone,j1monw,j1mone,syncmon,oerrmonw,oerrmone");
const QString vc3Flags =
    QStringLiteral("v3rdmonw,v3rdmone,v3b8monw,v3b8mone,v3trmonw,v3trmone,v3ermonw,v3ermone");

bool anyTrue(const QSqlQuery& query, int first, int count)
{
    // True when any of `count` columns starting at `first` holds a nonzero integer; a NULL column
    // reads as 0.
    for (int i = first; i < first + count; ++i)
        if (query.value(i).toInt() != 0)
            return true;
    return false;
}

struct RingInfo
{
    QString ip;
    bool closed = false;
    bool vc3Switch = false;
    QSet<int> controlled; // half-sets with a tract marked for control
};

QString linkSetupTable(int ring)
{
    return QStringLiteral("linksetup") + QString::number(ring);
}

bool tableExists(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query = execOrThrow(db,
                                  QStringLiteral("select 1 from sqlite_master where type='table' and "
                                                 "lower(name)=lower(?)"),
                                  {table});
    return query.next();
}

QSet<int> controlledDevices(const QSqlDatabase& db, int ring)
{
    QSet<int> result;
    const QString table = linkSetupTable(ring);
    // A ring without its linksetup table has no controlled devices rather than an error.
    if (!tableExists(db, table))
        return result;
    QSqlQuery query =
        execOrThrow(db, QStringLiteral("select distinct koddevice from %1 where control=true").arg(table));
    while (query.next())
        result.insert(query.value(0).toInt());
    return result;
}

// The ring's data when it is live and has a known local half-set; nothing otherwise.
std::optional<RingInfo> monitoredRing(const QSqlDatabase& db, int ring)
{
    // A hidden ring, or one whose localSerialnumber is '000000', gives no row and so nullopt; its
    // devices are then left out of the list.
    QSqlQuery query =
        execOrThrow(db,
                    QStringLiteral("select ring,ip,we100,we200,we300 from namering where visible=true "
                                   "and kod=? and localSerialnumber<>'000000'"),
                    {ring});
    if (!query.next())
        return std::nullopt;
    RingInfo info;
    info.closed = query.value(0).toInt() != 0;
    info.ip = query.value(1).toString();
    info.vc3Switch = anyTrue(query, 2, 3);
    info.controlled = controlledDevices(db, ring);
    return info;
}

} // namespace

WorkList buildWorkList(const QSqlDatabase& db)
{
    WorkList list;
    QHash<int, std::optional<RingInfo>> rings;
    QSqlQuery devices =
        execOrThrow(db, QStringLiteral("select id,loop,device,name,serialnumber,%1,%2 from devices "
                                       "where visible=true order by id")
                            .arg(pathFlags, vc3Flags));
    while (devices.next()) {
        const int loop = devices.value(1).toInt();
        auto found = rings.find(loop);
        // nullopt is cached too, so a skipped ring is queried once, not once per device.
        if (found == rings.end())
            found = rings.insert(loop, monitoredRing(db, loop));
        const std::optional<RingInfo>& ring = found.value();
        if (!ring)
            continue;
        WorkItem item;
        item.id = devices.value(0).toInt();
        item.loop = loop;
        item.device = devices.value(2).toInt();
        item.name = devices.value(3).toString();
        item.serialnumber = devices.value(4).toString();
        item.ip = ring->ip;
        item.ring = ring->closed;
        // After id, loop, device, name and serialnumber, columns 5 to 11 hold the seven path flags
        // and 12 to 19 the eight VC-3 flags.
        item.monitoring = ring->controlled.contains(item.id) || anyTrue(devices, 5, 7) ||
                          (ring->vc3Switch && anyTrue(devices, 12, 8));
        list.append(item);
    }
    return list;
}

bool monitoringFlag(const QSqlDatabase& db, int ring, int deviceId)
{
    if (tableExists(db, linkSetupTable(ring))) {
        QSqlQuery control =
            execOrThrow(db,
                        QStringLiteral("select 1 from %1 where control=true and koddevice=? limit 1")
                            .arg(linkSetupTable(ring)),
                        {deviceId});
        if (control.next())
            return true;
    }
    QSqlQuery device =
        execOrThrow(db,
                    QStringLiteral("select %1,%2 from devices where visible=true and loop=? and id=?")
                        .arg(pathFlags, vc3Flags),
                    {ring, deviceId});
    if (!device.next())
        return false;
    // Here the select starts with the flags, so the path flags sit at 0 to 6 and the VC-3 flags at
    // 7 to 14.
    if (anyTrue(device, 0, 7))
        return true;
    QSqlQuery switches = execOrThrow(
        db, QStringLiteral("select we100,we200,we300 from namering where visible=true and kod=?"), {ring});
    // The ring is read only when no path flag is set; a missing or hidden ring gives false.
    return switches.next() && anyTrue(switches, 0, 3) && anyTrue(device, 7, 8);
}

} // namespace rc::db
