// Test data: plates and tract rows of half-sets in a ring's LinkSetup table, as the tract assignment model
// stores them (E1 port rows that are tract ends; links made both ways).
#pragma once

#include "SqlRows.h"
#include "db/Schema.h"

#include <QSqlQuery>

namespace rc::testing {

// An E1 plate (Plate.kod 1) in a slot of a half-set: Devices.plate<slot> and one port row per tract.
inline void addE1Plate(const QSqlDatabase& db, int ring, int device, int slot)
{
    rc::db::execOrThrow(db, QStringLiteral("update devices set plate%1=1 where id=?").arg(slot), {device});
    for (int n = 1; n <= 21; ++n)
        insertRow(db, rc::db::Schema::linkSetupTable(ring),
                  {{"koddevice", device},
                   {"plateto", 1},
                   {"platefrom", 0},
                   {"nport", n},
                   {"npotok", n},
                   {"plate", slot},
                   {"adjust", true},
                   {"linksetup", true},
                   {"nthread", 1}});
}

// The row of a tract of a half-set.
inline int tractRow(const QSqlDatabase& db, int ring, int device, int slot, int n)
{
    QSqlQuery q = rc::db::execOrThrow(
        db,
        QStringLiteral("select kod from %1 where koddevice=? and plate=? and nport=? and adjust=true")
            .arg(rc::db::Schema::linkSetupTable(ring)),
        {device, slot, n});
    return q.next() ? q.value(0).toInt() : 0;
}

// Links two tract rows (of two half-sets) with working and protection channels; `weA`: A's working channel
// leaves to the west. The protection mode is `prmd` on both ends.
inline void linkTracts(const QSqlDatabase& db, int ring, int rowA, int rowB, int w, int p, bool weA,
                       const QString& prmd = QStringLiteral("статический"), bool control = false)
{
    const QString sql = QStringLiteral("update %1 set platefrom=?,w=?,p=?,we=?,prmd=?,control=? where kod=?")
                            .arg(rc::db::Schema::linkSetupTable(ring));
    rc::db::execOrThrow(db, sql, {rowB, w, p, weA, prmd, control, rowA});
    rc::db::execOrThrow(db, sql, {rowA, w, p, !weA, prmd, control, rowB});
}

} // namespace rc::testing
