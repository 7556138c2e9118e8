#include "ring/model/DemoRing.h"

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ring/model/DemoTracts.h"
#include "ring/model/DiagramStore.h"

#include <QSqlQuery>

namespace rc::ring {

using rc::db::execOrThrow;

int DemoRing::seed(rc::db::Database& database) const
{
    const QSqlDatabase db = database.database();
    {
        QSqlQuery existing = execOrThrow(
            db, QStringLiteral("select kod from namering where visible=true and name=?"), {name()});
        if (existing.next())
            return existing.value(0).toInt();
    }

    int ring = 0;
    {
        rc::db::WriteTransaction tx(db);
        QSqlQuery insert = execOrThrow(db,
                                       QStringLiteral("insert into namering (name,ip,localserialnumber,ring,"
                                                      "fmloopsleft,fmloopstop,fmloopswidth,fmloopsheight) "
                                                      "values (?,?,?,?,?,?,?,?)"),
                                       {name(), gateway, QStringLiteral("100001"), true, 10, 10, 900, 360});
        ring = insert.lastInsertId().toInt();
        insert.finish();
        tx.commit();
    }
    database.createRingTables(ring);

    const QStringList names = {QStringLiteral("Узел 1"), QStringLiteral("Узел 2"), QStringLiteral("Узел 3"),
                               QStringLiteral("Узел 4")};
    const auto serial = [](int i) { return QStringLiteral("1000%1").arg(i + 1, 2, 10, QLatin1Char('0')); };
    DiagramStore store(db);
    RingDiagram diagram;
    QList<StoredHalfSet> rows;
    for (int i = 0; i < names.size(); ++i) {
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
        const int west = (i + rows.size() - 1) % rows.size();
        const int east = (i + 1) % rows.size();
        execOrThrow(db,
                    QStringLiteral("update devices set j0idw=?,typej0idw=true,j0ide=?,typej0ide=true,"
                                   "j0stw=?,typej0stw=true,j0ste=?,typej0ste=true where id=?"),
                    {trace(i), trace(i), trace(west), trace(east), rows[i].id});
    }
    const QList<int> ids = diagram.blocks();
    for (int i = 0; i < ids.size(); ++i)
        diagram.addLink({ids[i], East}, {ids[(i + 1) % ids.size()], West});
    for (StoredHalfSet& row : rows)
        for (int point : {West, East})
            row.points[point] = diagram.storedPoint(row.id, point);
    store.save(ring, rows);
    if (withTracts)
        seedDemoTracts(db, ring);
    return ring;
}

} // namespace rc::ring
