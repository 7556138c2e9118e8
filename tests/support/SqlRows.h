// Test data: rows inserted from field maps, with bound values.
#pragma once

#include "db/SqlUtil.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantMap>

namespace rc::testing {

// Inserts one row into `table` with the given fields and returns its key (the row id); throws
// rc::db::DbError on failure.
inline int insertRow(const QSqlDatabase& db, const QString& table, const QVariantMap& fields)
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    return rc::db::execOrThrow(db,
                               QStringLiteral("insert into %1 (%2) values (%3)")
                                   .arg(table, names.join(u','), marks.join(u',')),
                               values)
        .lastInsertId()
        .toInt();
}

} // namespace rc::testing
