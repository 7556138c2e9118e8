#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>

namespace rc::config {

// Runs a query whose columns are all integers and hands each row to `row` as an array of `columns` values
// (NULL reads as 0). On an SQLite connection the values come straight from SQLite, without a QVariant per
// value, which makes reading a whole ring's LinkSetup table several times cheaper; on any other connection
// the query runs through QSqlQuery. Values are bound in order (integers and texts). Throws rc::db::DbError.
void readIntRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values, int columns,
                 const std::function<void(const qint64* row)>& row);

} // namespace rc::config
