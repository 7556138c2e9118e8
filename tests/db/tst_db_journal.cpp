/*
 * Tests the journal writers that add rows to the statistics table, the day numbers stored beside
 * each timestamp, and the start-up of the main database. Each writer test gets a TempDatabase
 * whose schema is first built by startUp, optionally a JournalNotifier watched by QSignalSpy, and,
 * for the general writer, a fixed clock. It then reads the newest row back through lastRow. The
 * later tests run both writers at once, on separate connections and threads against one folder,
 * and check row counts, stored user codes and that notifications reach the test thread.
 */
#include "DbFixture.h"
#include "db/Database.h"
#include "db/DbTime.h"
#include "db/Journal.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

using namespace rc::db;

namespace {

// Builds a local-time QDateTime to the minute, used as fixed clock values and event times.
QDateTime at(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

struct StoredRow
{
    // Fields hold the statistics columns in the order lastRow selects them.
    int device, command, ntract, ring, polz, day;
    QString text, date;
};

// Takes the row with the highest kod as the newest; an empty table gives a row of zeros and empty
// strings.
StoredRow lastRow(const TempDatabase& t)
{
    QSqlQuery q =
        execOrThrow(t.db(), "select koddevice, command, ntract, kodloop, polz, eventdatefloat, event, "
                            "eventdate from statistics order by kod desc limit 1");
    if (!q.next())
        return {};
    return {q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(),    q.value(3).toInt(),
            q.value(4).toInt(), q.value(5).toInt(), q.value(6).toString(), q.value(7).toString()};
}

} // namespace

class JournalTest : public QObject
{
    Q_OBJECT
private slots:
    void dayNumbers_data();
    void dayNumbers();
    void generalWriter();
    void generalWriterDayBoundary();
    void loggedOutUser();
    void monitoringWriter_data();
    void monitoringWriter();
    void monitoringBurst();
    void eventdateRangeUsesIndex();
    void twoThreadsWriteConcurrently();
    void mainDatabaseStartUp();
};

void JournalTest::dayNumbers_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("day");
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2; checking both directions shows the conversion
    // round-trips.
    QTest::newRow("day zero") << QDate(1899, 12, 30) << 0;
    QTest::newRow("1900-01-01") << QDate(1900, 1, 1) << 2;
    QTest::newRow("2000-01-01") << QDate(2000, 1, 1) << 36526;
    QTest::newRow("2024-03-01 after a leap day") << QDate(2024, 3, 1) << 45352;
}

void JournalTest::dayNumbers()
{
    QFETCH(QDate, date);
    QFETCH(int, day);
    QCOMPARE(DbTime::dayNumber(date), day);
    QCOMPARE(DbTime::dateOfDayNumber(day), date);
}

void JournalTest::generalWriter()
{
    TempDatabase t;
    // Builds the schema first so the statistics table exists before anything is written.
    t.startUp();
    JournalNotifier notifier;
    QSignalSpy spy(&notifier, &JournalNotifier::rowsAdded);
    GeneralJournalWriter writer(t.db(), &notifier);
    // A fixed clock makes the stored date and day number predictable.
    writer.setClock([] { return at(2024, 5, 17, 15, 0); });

    const QString text = QString::fromUtf8("Добавление нового оптического кольца:Кольцо 'Юг' \"1\"");
    // As the checks below show, the arguments land in ntract, polz, koddevice and kodloop in that
    // order, and the row's command is 15, which is none of the arguments.
    QVERIFY(writer.write(70, 4, 12, 3, text));
    const StoredRow row = lastRow(t);
    QCOMPARE(row.command, 15);
    QCOMPARE(row.ntract, 70);
    QCOMPARE(row.polz, 4);
    QCOMPARE(row.device, 12);
    QCOMPARE(row.ring, 3);
    QCOMPARE(row.text, text);
    // The date is stored as ISO text with milliseconds, so text order matches time order.
    QCOMPARE(row.date, QStringLiteral("2024-05-17T15:00:00.000"));
    QCOMPARE(row.day, DbTime::dayNumber(QDate(2024, 5, 17)));
    QCOMPARE(spy.size(), 1);
    // The signal's first argument is the kod of the newest row written.
    QCOMPARE(spy.at(0).at(0).toLongLong(), t.scalar("select max(kod) from statistics").toLongLong());

    // "Старт программы": no user, no device, no ring, no text.
    QVERIFY(writer.write(66, 0, 0, 0));
    const StoredRow start = lastRow(t);
    QCOMPARE(start.ring, 0);
    QCOMPARE(start.polz, 0);
    QCOMPARE(start.text, QString());
    // A missing text is stored as an empty string, not NULL, or this count would be 0.
    QCOMPARE(t.scalar("select count(*) from statistics where event=''").toInt(), 1);
    QCOMPARE(spy.size(), 2);
}

void JournalTest::generalWriterDayBoundary()
{
    TempDatabase t;
    t.startUp();
    GeneralJournalWriter writer(t.db());
    QDateTime now = at(2024, 12, 31, 23, 59);
    // The clock captures now by reference, so assigning now moves the writer's time.
    writer.setClock([&now] { return now; });
    QVERIFY(writer.write(68, 1, 0, 0, "a"));
    const int before = lastRow(t).day;
    now = at(2025, 1, 1, 0, 1);
    QVERIFY(writer.write(68, 1, 0, 0, "b"));
    // Crossing midnight into a new year still moves the day number on by exactly one.
    QCOMPARE(lastRow(t).day, before + 1);
    QCOMPARE(t.column("select event from statistics order by eventdate"), (QStringList{"a", "b"}));
}

void JournalTest::loggedOutUser()
{
    TempDatabase t;
    t.startUp();
    // With no user rows, or only rows whose act is false, the code is noLiveUser; a user inserted
    // without setting act counts as live and gives nobody.
    QCOMPARE(CurrentUser::loggedOutCode(t.db()), CurrentUser::noLiveUser);
    t.exec("insert into users (Name) values ('op')");
    QCOMPARE(CurrentUser::loggedOutCode(t.db()), CurrentUser::nobody);
    t.exec("update users set act=false");
    QCOMPARE(CurrentUser::loggedOutCode(t.db()), CurrentUser::noLiveUser);

    // A user action with no live user stores -1, as does a monitoring event of category 15.
    CurrentUser user;
    user.setCode(CurrentUser::loggedOutCode(t.db()));
    GeneralJournalWriter general(t.db());
    QVERIFY(general.write(69, user.code(), 0, 0));
    QCOMPARE(lastRow(t).polz, -1);
    MonitoringJournalWriter monitoring(t.db(), user);
    QCOMPARE(monitoring.write({1, 1, 15, 79, QDateTime::currentDateTime(), {}}),
             MonitoringJournalWriter::Result::Added);
    QCOMPARE(lastRow(t).polz, -1);
}

void JournalTest::monitoringWriter_data()
{
    QTest::addColumn<int>("ring");
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("storedCategory");
    QTest::addColumn<int>("storedUser");

    QTest::newRow("optics") << 2 << 1 << 1 << 0;
    // Categories 21, 25 and 30 are stored as 4, while the neighbours 20 and 31 are kept as they
    // are.
    QTest::newRow("21 -> 4") << 2 << 21 << 4 << 0;
    QTest::newRow("25 -> 4") << 2 << 25 << 4 << 0;
    QTest::newRow("30 -> 4") << 2 << 30 << 4 << 0;
    QTest::newRow("20 kept") << 2 << 20 << 20 << 0;
    QTest::newRow("31 kept") << 2 << 31 << 31 << 0;
    QTest::newRow("link event -1") << 2 << -1 << -1 << 0;
    // Only category 15 stores the current user's code, here 7; the other categories store user 0.
    QTest::newRow("user action takes the current user") << 2 << 15 << 15 << 7;
    // Ring 0 makes the writer skip the event, so no row is written and no signal is sent.
    QTest::newRow("no ring: nothing written") << 0 << 1 << 0 << 0;
}

void JournalTest::monitoringWriter()
{
    QFETCH(int, ring);
    QFETCH(int, category);
    QFETCH(int, storedCategory);
    QFETCH(int, storedUser);
    // Opens under the monitoring connection name.
    TempDatabase t(Connection::monitoringName);
    t.startUp();
    CurrentUser user;
    user.setCode(7);
    JournalNotifier notifier;
    QSignalSpy spy(&notifier, &JournalNotifier::rowsAdded);
    MonitoringJournalWriter writer(t.db(), user, &notifier);

    // Fields in order: device 5, ring, category, ntract 1, time, text, matching the checks on the
    // stored row.
    const JournalEvent event{5, ring, category, 1, at(2024, 2, 29, 23, 59), QString::fromUtf8("Нет сети")};
    const auto result = writer.write(event);
    if (ring == 0) {
        QCOMPARE(result, MonitoringJournalWriter::Result::Skipped);
        QCOMPARE(t.scalar("select count(*) from statistics").toInt(), 0);
        QCOMPARE(spy.size(), 0);
        return;
    }
    QCOMPARE(result, MonitoringJournalWriter::Result::Added);
    const StoredRow row = lastRow(t);
    QCOMPARE(row.command, storedCategory);
    QCOMPARE(row.polz, storedUser);
    QCOMPARE(row.device, 5);
    QCOMPARE(row.ring, ring);
    QCOMPARE(row.ntract, 1);
    // 23:59 on the leap day still belongs to that day's number.
    QCOMPARE(row.day, DbTime::dayNumber(QDate(2024, 2, 29)));
    QCOMPARE(row.date, QStringLiteral("2024-02-29T23:59:00.000"));
    QCOMPARE(spy.size(), 1);
}

void JournalTest::monitoringBurst()
{
    TempDatabase t;
    t.startUp();
    CurrentUser user;
    JournalNotifier notifier;
    QSignalSpy spy(&notifier, &JournalNotifier::rowsAdded);
    MonitoringJournalWriter writer(t.db(), user, &notifier);
    QList<JournalEvent> events;
    // Every tenth event (i = 0, 10, 20, 30, 40) has ring 0, so 5 of the 50 are skipped and 45 are
    // written.
    for (int i = 0; i < 50; ++i)
        events << JournalEvent{i, i % 10 == 0 ? 0 : 1, 4, 3 + i % 21, QDateTime::currentDateTime(), "C"};
    QCOMPARE(writer.writeBurst(events), 45);
    QCOMPARE(t.scalar("select count(*) from statistics").toInt(), 45);
    // The whole burst sends a single signal, whose second argument is the row count, 45.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).toInt(), 45);
    QCOMPARE(spy.at(0).at(0).toLongLong(), t.scalar("select max(kod) from statistics").toLongLong());

    // A burst that fails half-way adds nothing.
    t.exec("create trigger refuse before insert on statistics when new.koddevice = 3 "
           "begin select raise(abort, 'refused'); end");
    // Declares the warning the failed insert logs, so it is expected rather than printed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("journal insert failed"));
    QCOMPARE(writer.writeBurst(events), -1);
    QVERIFY(writer.lastError().contains("refused"));
    // The trigger aborts the event with device 3, which comes after events 1 and 2 were inserted,
    // so the unchanged count shows that the whole burst was rolled back.
    QCOMPARE(t.scalar("select count(*) from statistics").toInt(), 45);
    QCOMPARE(spy.size(), 1);
}

void JournalTest::eventdateRangeUsesIndex()
{
    TempDatabase t;
    t.startUp();
    CurrentUser user;
    MonitoringJournalWriter writer(t.db(), user);
    // Five moments straddle 17 May: the last minute of the 16th, midnight, 12:30, 23:59, and
    // midnight of the 18th.
    for (const QDateTime& moment : {at(2024, 5, 16, 23, 59), at(2024, 5, 17, 0, 0), at(2024, 5, 17, 12, 30),
                                    at(2024, 5, 17, 23, 59), at(2024, 5, 18, 0, 0)})
        QCOMPARE(writer.write({1, 1, 1, 1, moment, DbTime::toText(moment)}),
                 MonitoringJournalWriter::Result::Added);

    const QString range =
        "select event from statistics where eventdate >= ? and eventdate < ? order by eventdate";
    const QVariantList day{DbTime::startOfDay(QDate(2024, 5, 17)), DbTime::startOfDay(QDate(2024, 5, 18))};
    // The half-open range from midnight on the 17th to midnight on the 18th catches 00:00, 12:30
    // and 23:59, which is 3 rows.
    QCOMPARE(t.column(range, day).size(), 3);
    // A local QDateTime bound directly compares the same way.
    QCOMPARE(t.column(range, {at(2024, 5, 17, 12, 0), at(2024, 5, 18, 0, 0)}).size(), 2);
    // The stored day number selects the same three rows as the text range.
    QCOMPARE(t.column("select event from statistics where eventdatefloat=?",
                      {DbTime::dayNumber(QDate(2024, 5, 17))})
                 .size(),
             3);
    QSqlQuery plan = execOrThrow(t.db(), "explain query plan " + range, day);
    QVERIFY(plan.next());
    // The plan's detail names the Statistics_inddate index, so the range search uses it instead of
    // scanning the table.
    QVERIFY2(plan.value("detail").toString().contains("Statistics_inddate"),
             qPrintable(plan.value("detail").toString()));
    // Ends the plan query before the next statement runs on the same connection.
    plan.finish();
    // The third row written, at 12:30, reads back from its text as the same QDateTime.
    QCOMPARE(DbTime::fromText(t.scalar("select eventdate from statistics where kod=3")),
             at(2024, 5, 17, 12, 30));
}

void JournalTest::twoThreadsWriteConcurrently()
{
    // The program's arrangement: the GUI thread's data module and the engine's own connection
    // on its thread, both writing the journal at once.
    QTemporaryDir dir;
    Database main(dir.path());
    main.currentUser().setCode(1);
    constexpr int rowsPerWriter = 300;
    qint64 notified = 0;
    bool allInThisThread = true;
    // The notifier lives on this thread, so signals sent from the engine thread are queued and
    // delivered here; the lambda checks both the total and the thread.
    connect(&main.journalNotifier(), &JournalNotifier::rowsAdded, this, [&](qint64, int count) {
        notified += count;
        allInThisThread = allInThisThread && QThread::currentThread() == thread();
    });

    QString engineError;
    // Released once the engine's database is open, or in the catch if opening fails, so the
    // acquire below never waits forever.
    QSemaphore ready; // both sides start writing together
    std::unique_ptr<QThread> engine(QThread::create([&] {
        try {
            // Built inside the thread so that its connection belongs to that thread.
            MonitoringDatabase tmdm(dir.path(), main.currentUser(), &main.journalNotifier());
            MonitoringJournalWriter& writer = tmdm.journal();
            ready.release();
            for (int i = 0; i < rowsPerWriter; ++i) {
                // Every third pass (i % 3 == 0) writes a burst of two rows, one of category 1 and
                // one of category 15; the other passes write one category-1 row.
                const bool ok =
                    i % 3 == 0
                        ? writer.writeBurst({{1, 1, 1, 1, {}, "b1"}, {1, 1, 15, 2, {}, "b2"}}) == 2
                        : writer.write({1, 1, 1, 1, {}, "m"}) == MonitoringJournalWriter::Result::Added;
                if (!ok) {
                    engineError = writer.lastError();
                    // Stops at the first failure and keeps the error to report after wait.
                    return;
                }
            }
        } catch (const DbError& e) {
            engineError = e.message();
            ready.release();
        }
    }));
    engine->start();
    ready.acquire();
    for (int i = 0; i < rowsPerWriter; ++i) {
        QVERIFY2(main.journal().write(70, 1, 0, 1, "g"), qPrintable(main.journal().lastError()));
        // Reads on the GUI connection while the engine writes block neither side.
        if (i % 50 == 0) {
            QSqlQuery count = execOrThrow(main.database(), "select count(*) from statistics");
            QVERIFY(count.next());
        }
    }
    QVERIFY(engine->wait(60000));
    QVERIFY2(engineError.isEmpty(), qPrintable(engineError));

    // 300 general rows + 100 bursts of 2 + 200 single rows = 700.
    const int expected = rowsPerWriter + rowsPerWriter / 3 * 2 + (rowsPerWriter - rowsPerWriter / 3);
    QSqlQuery count = execOrThrow(main.database(), "select count(*), sum(polz) from statistics");
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), expected);
    // 300 general rows plus 100 burst rows of category 15, each with polz 1, give 400.
    QCOMPARE(count.value(1).toInt(), rowsPerWriter + rowsPerWriter / 3); // polz 1 on category 15 rows only
    count.finish();
    // Keeps running the event loop until the queued notifications from the engine thread have
    // arrived, or times out.
    QTRY_COMPARE(notified, qint64(expected));
    QVERIFY(allInThisThread);
}

void JournalTest::mainDatabaseStartUp()
{
    QTemporaryDir dir;
    {
        Database first(dir.path());
        // On a new folder, the report lists exactly Schema::fixedTables as created.
        QCOMPARE(first.startUpReport().created, Schema::fixedTables());
        QCOMPARE(first.v35Lists().list(V35Group::LL).size(), 4);
        QVERIFY(first.journal().write(66, 0, 0, 0));
        execOrThrow(first.database(), "insert into NameRing (Name) values ('R')");
        // After ring 1 is hidden, its LinkSetup1 and TempLinkSetup1 tables count as stale and are
        // dropped.
        first.createRingTables(1);
        execOrThrow(first.database(), "update NameRing set visible=false");
        QCOMPARE(first.dropStaleRingTables(), (QStringList{"LinkSetup1", "TempLinkSetup1"}));
    }
    Database second(dir.path());
    // Reopening the same folder changes nothing, and the one journal row written earlier is still
    // there.
    QVERIFY(second.startUpReport().changedNothing());
    QSqlQuery q = execOrThrow(second.database(), "select count(*) from statistics");
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(JournalTest)
#include "tst_db_journal.moc"
