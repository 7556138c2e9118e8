/*
 * Finds or builds the demonstration ring in the database. place looks for an existing visible ring
 * in three steps: by the demo serial numbers on its visible half-sets, by name, then by gateway.
 * It returns that ring's code, or a refusal text when the serials or the gateway match several
 * rings, and calls create only when no step finds anything. create inserts the ring row and makes
 * its tables. It then adds four named half-sets in a row, writes their J0 identifiers, links them
 * into a closed loop, saves the diagram and, when withTracts is set, seeds tracts.
 */
#include "ring/model/DemoRing.h"

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ring/model/DemoTracts.h"
#include "ring/model/DiagramStore.h"

#include <QSqlQuery>

namespace rc::ring {

using rc::db::execOrThrow;

QStringList DemoRing::serials()
{
    QStringList result;
    // The index is padded to two digits, so i=1 gives "1000" + "01" = "100001".
    for (int i = 1; i <= 4; ++i)
        result << QStringLiteral("1000%1").arg(i, 2, 10, QLatin1Char('0'));
    return result;
}

namespace {

struct LiveRing
{
    int kod = 0;
    QString name;
};

QList<LiveRing> liveRings(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QList<LiveRing> rings;
    QSqlQuery query = execOrThrow(db, sql, values);
    while (query.next())
        rings.append({query.value(0).toInt(), query.value(1).toString()});
    return rings;
}

QString quotedNames(const QList<LiveRing>& rings)
{
    QStringList names;
    // Each name is wrapped in double quotes, and the names are joined with ", ".
    for (const LiveRing& ring : rings)
        names << QStringLiteral("\"%1\"").arg(ring.name);
    return names.join(QStringLiteral(", "));
}

} // namespace

DemoRing::Seeded DemoRing::place(rc::db::Database& database) const
{
    const QSqlDatabase db = database.database();
    const QStringList demoSerials = serials();
    Seeded seeded;
    // Records the found ring and returns a copy of seeded with created still false and no refusal.
    auto found = [&seeded](const LiveRing& ring) {
        seeded.ring = ring.kod;
        seeded.name = ring.name;
        return seeded;
    };

    // The live rings holding any of the demonstration's serial numbers.
    const QList<LiveRing> bySerial = liveRings(
        db,
        QStringLiteral(
            "select distinct n.kod, n.name from namering n join devices d on d.loop=n.kod "
            "where n.visible=true and d.visible=true and d.serialnumber in (?,?,?,?) order by n.kod"),
        {demoSerials[0], demoSerials[1], demoSerials[2], demoSerials[3]});
    // Exactly one ring carrying any demo serial is taken; several such rings give a refusal and
    // nothing is created.
    if (bySerial.size() == 1)
        return found(bySerial.first());
    if (bySerial.size() > 1) {
        seeded.refusal =
            QStringLiteral("the serial numbers %1 of the demonstration ring are used in the rings %2")
                .arg(demoSerials.join(QStringLiteral(", ")), quotedNames(bySerial));
        return seeded;
    }
    const QList<LiveRing> byName = liveRings(
        db, QStringLiteral("select kod, name from namering where visible=true and name=? order by kod"),
        {name()});
    // Unlike the serial and gateway steps, several rings with the same name are not refused; the
    // one with the lowest code is taken.
    if (!byName.isEmpty())
        return found(byName.first());
    const QList<LiveRing> byGateway = liveRings(
        db, QStringLiteral("select kod, name from namering where visible=true and ip=? order by kod"),
        {gateway});
    if (byGateway.size() == 1)
        return found(byGateway.first());
    if (byGateway.size() > 1) {
        seeded.refusal = QStringLiteral("the rings %1 all have the gateway %2 of the demonstration ring")
                             .arg(quotedNames(byGateway), gateway);
        return seeded;
    }
    // Reached only when no visible ring matches the serials, the name or the gateway.
    seeded.ring = create(database);
    seeded.name = name();
    seeded.created = true;
    return seeded;
}

int DemoRing::create(rc::db::Database& database) const
{
    const QSqlDatabase db = database.database();
    int ring = 0;
    {
        rc::db::WriteTransaction tx(db);
        // The first demo serial also becomes the ring's localserialnumber.
        QSqlQuery insert = execOrThrow(db,
                                       QStringLiteral("insert into namering (name,ip,localserialnumber,ring,"
                                                      "fmloopsleft,fmloopstop,fmloopswidth,fmloopsheight) "
                                                      "values (?,?,?,?,?,?,?,?)"),
                                       {name(), gateway, serials().first(), true, 10, 10, 900, 360});
        ring = insert.lastInsertId().toInt();
        // The new code is read and the insert finished before the transaction commits.
        insert.finish();
        tx.commit();
    }
    // The ring's own tables are made only after its code is known from the committed insert.
    database.createRingTables(ring);

    const QStringList names = {QStringLiteral("Узел 1"), QStringLiteral("Узел 2"), QStringLiteral("Узел 3"),
                               QStringLiteral("Узел 4")};
    const QStringList demoSerials = serials();
    const auto serial = [&demoSerials](int i) { return demoSerials.at(i); };
    DiagramStore store(db);
    RingDiagram diagram;
    QList<StoredHalfSet> rows;
    for (int i = 0; i < names.size(); ++i) {
        // Half-sets stand in one row at top 100, with left positions 60, 250, 440 and 630 (190
        // apart).
        const NewHalfSet added = store.insertHalfSet(ring, 100, 60 + i * 190);
        execOrThrow(db,
                    QStringLiteral("update devices set name=?,serialnumber=?,oerrmonw=true,oerrmone=true,"
                                   "j0monw=true,j0mone=true,syncmon=true where id=?"),
                    {names[i], serial(i), added.id});
        diagram.addBlock(added.id);
        StoredHalfSet row;
        row.id = added.id;
        row.top = 100;
        row.left = 60 + i * 190;
        rows.append(row);
    }
    // The J0 identifiers the half-sets send ("N4 " + serial) and expect from their neighbours, as the
    // configuration would have stored them, so only a real mismatch in the equipment raises an alarm.
    const auto trace = [&serial](int i) { return QStringLiteral("N4 ") + serial(i); };
    for (int i = 0; i < rows.size(); ++i) {
        // Neighbours wrap around: with four half-sets, half-set 0's west neighbour is 3 and
        // half-set 3's east neighbour is 0.
        const int west = (i + rows.size() - 1) % rows.size();
        const int east = (i + 1) % rows.size();
        // Half-set i stores its own trace in both j0id columns and its west and east neighbours'
        // traces in j0stw and j0ste; half-set 0, for example, gets "N4 100004" in j0stw.
        execOrThrow(db,
                    QStringLiteral("update devices set j0idw=?,typej0idw=true,j0ide=?,typej0ide=true,"
                                   "j0stw=?,typej0stw=true,j0ste=?,typej0ste=true where id=?"),
                    {trace(i), trace(i), trace(west), trace(east), rows[i].id});
    }
    const QList<int> ids = diagram.blocks();
    // Each block's East point is linked to the next block's West point, and the last block links
    // back to the first, closing the ring.
    for (int i = 0; i < ids.size(); ++i)
        diagram.addLink({ids[i], East}, {ids[(i + 1) % ids.size()], West});
    // Points are read only after every link is added, so each row carries the diagram's final
    // state for both of its points.
    for (StoredHalfSet& row : rows)
        for (int point : {West, East})
            row.points[point] = diagram.storedPoint(row.id, point);
    store.save(ring, rows);
    // Tracts are seeded only after the diagram rows are saved.
    if (withTracts)
        seedDemoTracts(db, ring);
    return ring;
}

} // namespace rc::ring
