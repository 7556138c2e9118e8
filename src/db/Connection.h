#pragma once

#include <QSqlDatabase>
#include <QString>

namespace rc::db {

// One named connection to the database file, opened on the calling thread for the lifetime of
// the object (RAII) and removed from Qt's connection registry when destroyed. Qt connections
// belong to the thread that opened them: the GUI opens "Tdm", the monitoring engine opens
// "TMDM" on its own thread. Every connection uses WAL, synchronous=NORMAL and a busy timeout,
// so several connections on one file wait for each other instead of failing with
// "database is locked". Its commits are counted (CommitCounter). Queries made on the connection must be gone
// before it is destroyed.
class Connection
{
public:
    static const QString mainName;       // "Tdm": the GUI thread's connection
    static const QString monitoringName; // "TMDM": the monitoring engine's connection
    static const QString fileName;       // "N4Data.db": the database file in the data folder
    static constexpr int busyTimeoutMs = 10000;

    // Opens <dataFolder>/N4Data.db under the given connection name (unique in the process).
    // Throws DbError when the file cannot be opened or set up.
    Connection(const QString& dataFolder, const QString& name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase database() const;
    const QString& name() const { return m_name; }

    static QString databaseFile(const QString& dataFolder);

private:
    // Creates the database file for its owner alone (0600) when it does not exist yet.
    static void createPrivateFile(const QString& path);

    QString m_name;
};

} // namespace rc::db
