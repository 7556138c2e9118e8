#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <stdexcept>

namespace rc::db {

// A database failure the caller cannot work around (opening the database, schema upkeep).
// what() carries the failing statement and SQLite's message in UTF-8.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Runs one statement with its values bound in order; throws DbError on failure.
// The returned query is positioned before the first row.
QSqlQuery execOrThrow(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// Throws DbError describing the query's last error.
[[noreturn]] void throwQueryError(const QSqlQuery& query, const QString& what);

// An immediate write transaction ("BEGIN IMMEDIATE"): takes the write lock up front so a
// transaction that reads before it writes never fails on a lock taken meanwhile by another
// connection. Rolled back when left without commit(). Throws DbError on failure.
class WriteTransaction
{
public:
    explicit WriteTransaction(QSqlDatabase db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

} // namespace rc::db
