/*
 * Wraps Qt SQL calls so that failures become DbError exceptions carrying SQLite's message and the
 * statement text. Also gives a scoped write transaction that rolls back unless commit() ran.
 */
#include "db/SqlUtil.h"

#include <QLoggingCategory>
#include <QSqlError>

namespace rc::db {

Q_LOGGING_CATEGORY(lcSql, "rc.db")

DbError::DbError(const QString& message)
    : std::runtime_error(message.toStdString())
{}

void throwQueryError(const QSqlQuery& query, const QString& what)
{
    // The message reads "what: driver message [statement]", so the failing SQL travels with the
    // exception.
    throw DbError(QStringLiteral("%1: %2 [%3]").arg(what, query.lastError().text(), query.lastQuery()));
}

QSqlQuery execOrThrow(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throwQueryError(query, QStringLiteral("SQL error"));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throwQueryError(query, QStringLiteral("SQL error"));
    return query;
}

WriteTransaction::WriteTransaction(QSqlDatabase db)
    : m_db(std::move(db))
{
    execOrThrow(m_db, QStringLiteral("BEGIN IMMEDIATE"));
    // Set only after BEGIN succeeded; a throw from the constructor skips the destructor, so there
    // is nothing to roll back.
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    if (!m_open)
        return;
    QSqlQuery rollback(m_db);
    // A destructor must not throw, so a failed rollback is only logged.
    if (!rollback.exec(QStringLiteral("ROLLBACK")))
        qCWarning(lcSql) << "rollback failed:" << rollback.lastError().text();
}

void WriteTransaction::commit()
{
    execOrThrow(m_db, QStringLiteral("COMMIT"));
    // Cleared only after COMMIT succeeded; a failing COMMIT throws with m_open still true, and the
    // destructor then rolls back.
    m_open = false;
}

} // namespace rc::db
