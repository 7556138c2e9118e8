#pragma once

#include "db/Connection.h"
#include "db/Dictionaries.h"
#include "db/Journal.h"
#include "db/SchemaUpkeep.h"

#include <QString>

namespace rc::db {

// The main data module (Tdm), GUI thread: opens the database of the data folder on the
// connection "Tdm", brings the schema up to date (creating, rebuilding and refilling tables),
// creates the per-ring tables of live rings and loads the ten V.35 look-up lists. Owns the
// journal notifier, the general journal writer and the program-wide current user, in an order
// that closes the writer before the connection. Throws DbError when the database cannot be
// opened or upgraded.
class Database
{
public:
    explicit Database(const QString& dataFolder, const QString& connectionName = Connection::mainName);

    QSqlDatabase database() const { return m_connection.database(); }
    const QString& dataFolder() const { return m_dataFolder; }
    const UpkeepReport& startUpReport() const { return m_startUpReport; }
    const V35Lists& v35Lists() const { return m_v35Lists; }

    JournalNotifier& journalNotifier() { return m_notifier; }
    GeneralJournalWriter& journal() { return m_journal; }
    CurrentUser& currentUser() { return m_currentUser; }

    // Creates LinkSetup<ring> and TempLinkSetup<ring> for a new ring. Throws DbError.
    void createRingTables(int ring);
    // Drops the per-ring tables of rings that are no longer live; for the orderly exit, once
    // no query is open on any connection. Throws DbError.
    QStringList dropStaleRingTables();

private:
    QString m_dataFolder;
    Connection m_connection;
    UpkeepReport m_startUpReport;
    V35Lists m_v35Lists;
    CurrentUser m_currentUser;
    JournalNotifier m_notifier;
    GeneralJournalWriter m_journal;
};

// The monitoring engine's data module (TMDM): its own connection to the same file and the
// monitoring journal writer. Create, use and destroy it on the engine thread.
class MonitoringDatabase
{
public:
    MonitoringDatabase(const QString& dataFolder, const CurrentUser& currentUser, JournalNotifier* notifier,
                       const QString& connectionName = Connection::monitoringName);

    QSqlDatabase database() const { return m_connection.database(); }
    MonitoringJournalWriter& journal() { return m_journal; }

private:
    Connection m_connection;
    MonitoringJournalWriter m_journal;
};

} // namespace rc::db
