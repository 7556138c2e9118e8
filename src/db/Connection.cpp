/*
 * Opens, configures and closes one named Qt SQLite connection to the data folder's database file.
 * The constructor creates the file with owner-only permissions if it is missing, then opens it
 * with a busy timeout, switches it to WAL with synchronous=NORMAL, and registers it with
 * CommitCounter. The destructor reverses these steps in order: unwatch, close, then remove from
 * Qt's registry.
 */
#include "db/Connection.h"

#include "db/CommitCounter.h"
#include "db/SqlUtil.h"

#include <QDir>
#include <QFile>
#include <QSqlError>

namespace rc::db {

const QString Connection::mainName = QStringLiteral("Tdm");
const QString Connection::monitoringName = QStringLiteral("TMDM");
const QString Connection::fileName = QStringLiteral("N4Data.db");

QString Connection::databaseFile(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(fileName);
}

void Connection::createPrivateFile(const QString& path)
{
    // The database holds the users' password hashes. SQLite would create it readable by everyone;
    // an empty file made here for the owner alone is a valid empty database, and SQLite gives its
    // journal files the same permissions. An existing file is left as it is.
    QFile file(path);
    if (file.exists())
        return;
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.close();
}

Connection::Connection(const QString& dataFolder, const QString& name)
    : m_name(name)
{
    // Refuses a duplicate name rather than letting addDatabase replace a connection that is
    // already registered under that name.
    if (QSqlDatabase::contains(name))
        throw DbError(QStringLiteral("database connection \"%1\" is already open").arg(name));
    createPrivateFile(databaseFile(dataFolder));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile(dataFolder));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        try {
            if (!db.open())
                throw DbError(QStringLiteral("cannot open the database %1: %2")
                                  .arg(db.databaseName(), db.lastError().text()));
            QSqlQuery mode = execOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"));
            if (!mode.next() ||
                mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                throw DbError(
                    QStringLiteral("cannot switch the database %1 to WAL mode").arg(db.databaseName()));
            mode.finish();
            execOrThrow(db, QStringLiteral("PRAGMA synchronous=NORMAL"));
            CommitCounter::watch(db);
        } catch (...) {
            // The connection is closed and the local handle dropped before removeDatabase, which
            // expects no live QSqlDatabase copies. A failed setup therefore leaves no registered
            // connection, and the exception propagates.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
    }
}

Connection::~Connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // Stops the watch while the sqlite3 handle is still open, before close() invalidates it.
        CommitCounter::unwatch(db);
        db.close();
    }
    // Runs outside the block so the local db copy is destroyed before the name is removed.
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase Connection::database() const
{
    // Passing false returns the registered connection without reopening it if it has been closed.
    return QSqlDatabase::database(m_name, false);
}

} // namespace rc::db
