/*
 * Counts completed commits per watched SQLite connection and in total through SQLite's WAL hook,
 * which also takes over SQLite's automatic checkpoint. A registry keyed by connection name holds
 * each connection's counter, and the hook receives a raw pointer to that same counter.
 */
#include "db/CommitCounter.h"

#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace rc::db {

namespace {

std::atomic<quint64> s_total{0};

QMutex s_mutex;
// The registry is a function-local static, built on first use, and every access to it happens
// under s_mutex.
QHash<QString, std::shared_ptr<CommitCounter::Count>>& watched()
{
    static QHash<QString, std::shared_ptr<CommitCounter::Count>> connections;
    return connections;
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Only the QSQLITE driver exposes a handle of type sqlite3*; any other driver yields null, and
    // watch() then returns false.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Runs after each commit that wrote pages to the log, with the write lock released.
int afterCommit(void* own, sqlite3* db, const char* name, int pages)
{
    static_cast<CommitCounter::Count*>(own)->fetch_add(1, std::memory_order_relaxed);
    s_total.fetch_add(1, std::memory_order_release);
    // Installing this hook replaces SQLite's own automatic checkpoint, so the hook checkpoints
    // itself once the log reaches CheckpointPages pages.
    if (pages >= CommitCounter::CheckpointPages)
        sqlite3_wal_checkpoint(db, name);
    return SQLITE_OK;
}

} // namespace

bool CommitCounter::watch(const QSqlDatabase& db)
{
    sqlite3* handle = handleOf(db);
    if (!handle)
        return false;
    auto own = std::make_shared<Count>(0);
    {
        QMutexLocker lock(&s_mutex);
        watched().insert(db.connectionName(), own);
    }
    sqlite3_wal_hook(handle, afterCommit, own.get());
    return true;
}

void CommitCounter::unwatch(const QSqlDatabase& db)
{
    // Restoring autocheckpoint reinstalls SQLite's own WAL hook, so afterCommit is no longer
    // called for this handle.
    if (sqlite3* handle = handleOf(db))
        sqlite3_wal_autocheckpoint(handle, CheckpointPages);
    QMutexLocker lock(&s_mutex);
    watched().remove(db.connectionName());
}

std::shared_ptr<const CommitCounter::Count> CommitCounter::ownCommits(const QString& connectionName)
{
    QMutexLocker lock(&s_mutex);
    return watched().value(connectionName);
}

quint64 CommitCounter::total()
{
    return s_total.load(std::memory_order_acquire);
}

} // namespace rc::db
