/*
 * Builds the two data modules, each on its own connection to the database in a data folder. In
 * Database, the member order in the header sets the steps: the connection opens, schema upkeep
 * runs and its report is kept, and then the V.35 lists are read from the upgraded tables.
 */
#include "db/Database.h"

namespace rc::db {

namespace {

UpkeepReport startUp(const QSqlDatabase& db)
{
    SchemaUpkeep upkeep(db);
    upkeep.checkAll();
    return upkeep.report();
}

} // namespace

Database::Database(const QString& dataFolder, const QString& connectionName)
    : m_dataFolder(dataFolder)
    , m_connection(dataFolder, connectionName)
    , m_startUpReport(startUp(m_connection.database()))
    , m_v35Lists(V35Lists::load(m_connection.database()))
    , m_journal(m_connection.database(), &m_notifier)
{}

void Database::createRingTables(int ring)
{
    // Each call makes a new SchemaUpkeep on the main connection.
    SchemaUpkeep(database()).createRingTables(ring);
}

QStringList Database::dropStaleRingTables()
{
    return SchemaUpkeep(database()).dropStaleRingTables();
}

MonitoringDatabase::MonitoringDatabase(const QString& dataFolder, const CurrentUser& currentUser,
                                       JournalNotifier* notifier, const QString& connectionName)
    : m_connection(dataFolder, connectionName)
    , m_journal(m_connection.database(), currentUser, notifier)
{}

} // namespace rc::db
