/*
 * Looks for the raw sqlite3 connection behind the Qt driver and, when it finds one, prepares,
 * binds and steps the statement directly. Otherwise it fills the same buffer from QSqlQuery
 * values. Either way the buffer is overwritten for every row, so the pointer handed to `row` is
 * valid only during that call and must be copied if kept.
 */
#include "config/model/IntRows.h"

#include "db/SqlUtil.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVarLengthArray>
#include <sqlite3.h>

namespace rc::config {

namespace {

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    // The Qt SQLite driver exposes its connection as a QVariant holding a sqlite3 pointer; a
    // missing driver yields an invalid QVariant and so the QSqlQuery path.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Checking the type name keeps a driver that stores some other pointer type from being read as
    // sqlite3.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Finalizes the statement whatever happens.
struct Statement
{
    sqlite3_stmt* stmt = nullptr;
    // sqlite3_finalize accepts a null statement, so a failed prepare still destructs without harm,
    // and a throw from `fail` finalizes what was prepared.
    ~Statement() { sqlite3_finalize(stmt); }
};

} // namespace

void readIntRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values, int columns,
                 const std::function<void(const qint64* row)>& row)
{
    // One buffer of `columns` values is reused for every row; up to 32 columns it lives on the
    // stack.
    QVarLengthArray<qint64, 32> buffer(columns);
    sqlite3* handle = sqliteHandle(db);
    if (!handle) {
        QSqlQuery q = rc::db::execOrThrow(db, sql, values);
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                buffer[c] = q.value(c).toLongLong();
            row(buffer.constData());
        }
        return;
    }
    const auto fail = [&](const char* what) {
        throw rc::db::DbError(
            QStringLiteral("SQL error: %1: %2 [%3]")
                .arg(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(handle)), sql));
    };
    Statement s;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &s.stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        int rc = SQLITE_OK;
        // Strings go in as UTF-8 text with SQLITE_TRANSIENT because `bytes` dies at the end of
        // this block; any other value is bound as toLongLong, so a bool binds 1 or 0. Parameter
        // indexes start at 1.
        if (v.typeId() == QMetaType::QString) {
            const QByteArray bytes = v.toString().toUtf8();
            rc = sqlite3_bind_text(s.stmt, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(s.stmt, i + 1, v.toLongLong());
        }
        if (rc != SQLITE_OK)
            fail("bind");
    }
    for (;;) {
        const int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail("step");
        // sqlite3_column_int64 reads a NULL column as 0, matching QVariant::toLongLong on the
        // other path.
        for (int c = 0; c < columns; ++c)
            buffer[c] = sqlite3_column_int64(s.stmt, c);
        row(buffer.constData());
    }
}

} // namespace rc::config
