#include "DbFixture.h"
#include "db/DataFolder.h"
#include "db/StatementCache.h"

#include <QThread>
#include <QtTest>

using namespace rc::db;

class ConnectionTest : public QObject
{
    Q_OBJECT
private slots:
    void dataOption_data();
    void dataOption();
    void resolveCreatesGivenFolder();
    void resolveRefusesBadFolder();
    void resolveDefaultsBesideProgram();
    void connectionSettings();
    void connectionNamesAreUnique();
    void unopenableFileThrows();
    void cachedValuesFollowCommitsOfOtherConnections();
    void commitsStillCheckpointTheLog();
};

void ConnectionTest::dataOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("value");

    QTest::newRow("none") << QStringList{"ringcenter"} << false << QString();
    QTest::newRow("separate") << QStringList{"ringcenter", "--data", "/x/y"} << true << "/x/y";
    QTest::newRow("joined") << QStringList{"ringcenter", "--data=/x/y"} << true << "/x/y";
    QTest::newRow("among others") << QStringList{"ringcenter", "-a", "--data", "d", "--other"} << true << "d";
    // With several --data options the later one is taken, whichever spelling each uses.
    QTest::newRow("last one wins") << QStringList{"ringcenter", "--data", "a", "--data=b"} << true << "b";
    // A bare --data at the end counts as given but with an empty value, which resolve refuses
    // below.
    QTest::newRow("missing value") << QStringList{"ringcenter", "--data"} << true << QString();
    // The first argument is taken as the program name and is never read as an option.
    QTest::newRow("program name is not an option") << QStringList{"--data=x"} << false << QString();
}

void ConnectionTest::dataOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, given);
    QFETCH(QString, value);
    const auto option = DataFolder::optionValue(arguments);
    QCOMPARE(option.has_value(), given);
    // The value is compared only when the option is present, since dereferencing an empty optional
    // is undefined.
    if (given)
        QCOMPARE(*option, value);
}

void ConnectionTest::resolveCreatesGivenFolder()
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath("a/b/Data");
    QString error;
    // resolve returns the path it was given and also creates the missing parents a and b.
    QCOMPARE(DataFolder::resolve({"ringcenter", "--data", wanted}, &error), wanted);
    QVERIFY(QFileInfo(wanted).isDir());

    // A relative folder is taken from the working directory.
    const QString old = QDir::currentPath();
    // setCurrent changes the working directory for the whole process, so it is restored before any
    // QCOMPARE could fail and return early.
    QDir::setCurrent(dir.path());
    const QString relative = DataFolder::resolve({"ringcenter", "--data=rel"}, &error);
    QDir::setCurrent(old);
    QCOMPARE(relative, QDir(dir.path()).filePath("rel"));

    // The folder holds a working database.
    Connection c(wanted, "c");
    // checkAll writes through the connection, so the database and its -wal file exist on disk for
    // the permission checks below.
    SchemaUpkeep(c.database()).checkAll();
    QVERIFY(QFileInfo::exists(QDir(wanted).filePath(Connection::fileName)));

    // The folder and the database with its journal files (password hashes inside) are the owner's
    // alone.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masking with every group and other bit must leave nothing, so only owner bits may be set.
    QCOMPARE(QFileInfo(wanted).permissions() & others, QFileDevice::Permissions());
    const QStringList files = QDir(wanted).entryList(QDir::Files);
    // If the log file is missing, the failure message lists the files that were found.
    QVERIFY2(files.contains(Connection::fileName + QStringLiteral("-wal")), qPrintable(files.join(u' ')));
    for (const QString& name : files) {
        const QFileInfo info(QDir(wanted).filePath(name));
        QVERIFY2((info.permissions() & others) == QFileDevice::Permissions(), qPrintable(name));
        QVERIFY(info.permissions() & QFileDevice::WriteOwner);
    }
}

void ConnectionTest::resolveRefusesBadFolder()
{
    QString error;
    QVERIFY(DataFolder::resolve({"ringcenter", "--data"}, &error).isEmpty());
    QVERIFY(error.contains("--data"));

    QTemporaryDir dir;
    QFile file(dir.filePath("plain"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    error.clear();
    QVERIFY(DataFolder::resolve({"ringcenter", "--data", file.fileName()}, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void ConnectionTest::resolveDefaultsBesideProgram()
{
    const QString beside = QDir::cleanPath(DataFolder::besideProgram());
    // besideProgram is a Data folder next to the test executable.
    QCOMPARE(beside, QDir(QCoreApplication::applicationDirPath()).filePath("Data"));
    const bool existed = QFileInfo::exists(beside);
    QCOMPARE(DataFolder::resolve(QStringList{"ringcenter"}), beside);
    // The folder is deleted only if resolve created it, so a folder that already existed is left
    // alone.
    if (!existed)
        QDir(beside).removeRecursively();
    QVERIFY(DataFolder::userFolder().endsWith("ringcenter/Data"));
    // An installed program keeps its data in the user's folder.
    QVERIFY(DataFolder::isSystemFolder("/usr/bin"));
    QVERIFY(DataFolder::isSystemFolder("/usr/local/bin"));
    QVERIFY(!DataFolder::isSystemFolder(QCoreApplication::applicationDirPath()));
}

void ConnectionTest::connectionSettings()
{
    TempDatabase t;
    QCOMPARE(t.scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
    QCOMPARE(t.scalar("PRAGMA synchronous").toInt(), 1); // NORMAL
    QCOMPARE(t.scalar("PRAGMA busy_timeout").toInt(), Connection::busyTimeoutMs);
    QCOMPARE(t.connection->name(), Connection::mainName);
}

void ConnectionTest::connectionNamesAreUnique()
{
    TempDatabase t;
    // A second connection on a name that is already in use throws DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, Connection(t.dir.path(), Connection::mainName));
    QVERIFY(t.db().isOpen()); // the first connection is untouched
    {
        Connection other(t.dir.path(), Connection::monitoringName);
        QVERIFY(QSqlDatabase::contains(Connection::monitoringName));
    }
    // Leaving the scope destroys other, and that removes its name from Qt's connection registry.
    QVERIFY(!QSqlDatabase::contains(Connection::monitoringName));
}

void ConnectionTest::unopenableFileThrows()
{
    QTemporaryDir dir;
    // The missing folder cannot hold the file, and the failed open must not leave the name
    // registered.
    QVERIFY_THROWS_EXCEPTION(DbError, Connection(dir.filePath("no/such/folder"), "x"));
    QVERIFY(!QSqlDatabase::contains("x"));
}

void ConnectionTest::cachedValuesFollowCommitsOfOtherConnections()
{
    TempDatabase t;
    t.exec("create table t (x integer)");
    Connection engine(t.dir.path(), Connection::monitoringName);
    StatementCache cache(engine.database());
    QVERIFY(!cache.refresh()); // the first look only takes the state
    // generation counts the commits that refresh has detected, starting from the state taken by
    // the first refresh.
    const quint64 start = cache.generation();

    t.exec("insert into t values (1)"); // another connection of this thread
    // One commit from t's connection makes refresh report a change exactly once.
    QVERIFY(cache.refresh());
    QVERIFY(!cache.refresh());
    // One detected commit moves the counter by exactly one, e.g. from 5 to 6.
    QCOMPARE(cache.generation(), start + 1);

    // The cache's own connection, and a statement that writes nothing, leave it as it is.
    cache.run("insert into t values (2)");
    t.exec("update t set x = 5 where x = 99");
    QVERIFY(!cache.refresh());

    // A connection of another thread (as the GUI's is to the engine's).
    QThread* writer = QThread::create([&t] {
        Connection other(t.dir.path(), QStringLiteral("other thread"));
        QSqlQuery(other.database()).exec("insert into t values (3)");
    });
    writer->start();
    // The ten-second limit makes a hung writer fail the test instead of blocking it.
    QVERIFY(writer->wait(10000));
    delete writer;
    QVERIFY(cache.refresh());
    StatementCache::Run count = cache.run("select count(*) from t");
    QVERIFY(count.next());
    // Rows 1, 2 and 3 come from three different connections, and the update of x = 99 matched no
    // row.
    QCOMPARE(count.value(0).toInt(), 3);
}

void ConnectionTest::commitsStillCheckpointTheLog()
{
    // Counting commits takes SQLite's hook after commits, which also runs the automatic checkpoint: the log
    // must still be written back and begun again instead of growing with every commit.
    TempDatabase t;
    t.exec("create table t (b blob)");
    const QByteArray blob(64 * 1024, 'x');
    for (int i = 0; i < 200; ++i) // about 3,200 pages of 4 kB
        t.exec("insert into t values (?)", {blob});
    // 200 rows of 64 kB is about 12.8 MB of data, so a log under 6 MB shows that it was written
    // back and restarted and does not hold every page.
    const qint64 log = QFileInfo(Connection::databaseFile(t.dir.path()) + "-wal").size();
    QVERIFY2(log < 6 * 1024 * 1024, qPrintable(QString::number(log)));
}

QTEST_GUILESS_MAIN(ConnectionTest)
#include "tst_db_connection.moc"
