/*
 * Gives database tests a throwaway SQLite file in its own temporary folder, with one open
 * connection and small query helpers. Each helper runs its SQL through execOrThrow, so a failing
 * statement throws instead of quietly returning nothing. scalar, column, tables and columnsOf are
 * all read helpers built on that same call.
 */
#pragma once

#include "db/Connection.h"
#include "db/SchemaUpkeep.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

// A database file in a fresh temporary folder with one open connection.
struct TempDatabase
{
    // Declared before connection so the folder exists when the connection opens, and is removed
    // only after the connection is destroyed, because members are destroyed in reverse order.
    QTemporaryDir dir;
    std::unique_ptr<rc::db::Connection> connection;

    explicit TempDatabase(const QString& name = rc::db::Connection::mainName)
        : connection(std::make_unique<rc::db::Connection>(dir.path(), name))
    {}

    QSqlDatabase db() const { return connection->database(); }

    rc::db::UpkeepReport startUp() const
    {
        rc::db::SchemaUpkeep upkeep(db());
        upkeep.checkAll();
        return upkeep.report();
    }

    void exec(const QString& sql, const QVariantList& values = {}) const
    {
        rc::db::execOrThrow(db(), sql, values);
    }

    QVariant scalar(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery query = rc::db::execOrThrow(db(), sql, values);
        // A query with no rows gives an invalid QVariant instead of throwing.
        return query.next() ? query.value(0) : QVariant();
    }

    QStringList column(const QString& sql, const QVariantList& values = {}) const
    {
        QStringList out;
        QSqlQuery query = rc::db::execOrThrow(db(), sql, values);
        while (query.next())
            out << query.value(0).toString();
        return out;
    }

    QStringList tables() const
    {
        // Leaves out SQLite's own tables and sorts by name, so the list does not depend on
        // creation order.
        return column(QStringLiteral("select name from sqlite_master where type='table' and name not like "
                                     "'sqlite_%' order by name"));
    }

    // "name type default" of every column, in order.
    QStringList columnsOf(const QString& table) const
    {
        // A column with no default shows '-', so every entry has three words, e.g. 'x integer -'.
        return column(QStringLiteral("select name || ' ' || type || ' ' || coalesce(dflt_value, '-') "
                                     "from pragma_table_info(?) order by cid"),
                      {table});
    }
};
