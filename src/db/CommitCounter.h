#pragma once

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <memory>

namespace rc::db {

// Counts the commits made through the connections of this process, each as it completes.
//
// Only one program holds a data folder (ringcenter.lock), and every connection it opens to the database goes
// through Connection, which watches it here: SQLite calls back after each commit that wrote something, once
// the commit is visible to the other connections and the write lock is released. A reader that wants to know
// whether another connection has committed since it last looked (what `PRAGMA data_version` tells, without a
// statement and its locks) compares othersThan() with what it saw before.
//
// The callback is SQLite's WAL hook, which also runs the automatic checkpoint: the watch runs it as SQLite
// would (every 1000 pages of log). `PRAGMA wal_autocheckpoint` would put SQLite's own hook back in place and
// end the watch of that connection: the program does not use it.
class CommitCounter
{
public:
    using Count = std::atomic<quint64>;

    // Starts counting the commits of `db` (an open SQLite connection); false when it is none.
    static bool watch(const QSqlDatabase& db);
    // Stops counting them (before the connection closes); the automatic checkpoint stays.
    static void unwatch(const QSqlDatabase& db);

    // The commits of the watched connection `connectionName` so far, or null when it is not watched. Kept
    // alive by the returned pointer; counted in the connection's own thread.
    static std::shared_ptr<const Count> ownCommits(const QString& connectionName);
    // All commits of watched connections in this process so far.
    static quint64 total();
    // The commits of the other watched connections: total() less `own`.
    static quint64 othersThan(const Count& own) { return total() - own.load(std::memory_order_relaxed); }

    // The log size in pages from which a commit checkpoints (SQLite's default).
    static constexpr int CheckpointPages = 1000;
};

} // namespace rc::db
