// Journal cleaning on a real database: the whole journal, a period (in steps), a reversed period refused, and
// the purge of deleted half-sets, rings and users no journal row names any more.
#include "JournalFixture.h"
#include "db/Schema.h"
#include "journal/JournalCleaner.h"

#include <QtTest>

using rc::journal::CleaningRequest;
using rc::journal::JournalCleaner;

namespace {

const QDate day0(2024, 4, 1);
// Lies after every event of the World, so the cleaning event sorts last.
const QDateTime now(QDate(2024, 4, 20), QTime(9, 30));

// A ring, a hidden ring, three half-sets (one live, two hidden), an active and an inactive user,
// the rows that name the half-sets, and four dated events.
struct World
{
    JournalFixture f;
    int ring = 0;
    int goneRing = 0;
    int live = 0;
    int goneNamed = 0;   // deleted, named by an event of day 0
    int goneUnnamed = 0; // deleted, named by nothing
    int user = 0;
    int goneUser = 0;

    World()
    {
        ring = f.addRing(QStringLiteral("Кольцо"));
        goneRing = f.addRing(QStringLiteral("Удалённое"), false);
        live = f.addDevice(ring, QStringLiteral("Живой"), QStringLiteral("100001"));
        goneNamed = f.addDevice(ring, QStringLiteral("Был"), QStringLiteral("100002"), false);
        goneUnnamed = f.addDevice(ring, QStringLiteral("Без событий"), QStringLiteral("100003"), false);
        user = f.addUser(QStringLiteral("Оператор"));
        goneUser = f.addUser(QStringLiteral("Уволен"), false);
        // Link setup and cross-connect rows of the half-sets.
        for (int id : {live, goneNamed, goneUnnamed}) {
            f.exec(QStringLiteral("insert into %1 (koddevice, plateto, nport) values (?, 1, ?)")
                       .arg(rc::db::Schema::linkSetupTable(ring)),
                   {id, id});
            f.exec(QStringLiteral("insert into %1 (koddevice, plateto, nport) values (?, 1, ?)")
                       .arg(rc::db::Schema::tempLinkSetupTable(ring)),
                   {id, id});
            f.exec(QStringLiteral("insert into briges (devicefrom, deviceto, kodnamering) values (?, ?, ?)"),
                   {live, id, ring});
            f.exec(
                QStringLiteral("insert into tempbriges (devicefrom, deviceto, kodnamering) values (?, ?, ?)"),
                {id, live, ring});
        }
        f.exec(QStringLiteral("insert into tempdevices (loop, name, visible) values (?, 'tmp', ?)"),
               {ring, false});
        // Day 0: the deleted half-set and the deleted user; days 1 and 2: the live half-set; the deleted ring
        // is named on day 2 only.
        f.event(QStringLiteral("d0"), QDateTime(day0, QTime(10, 0)), goneNamed, 1, 1, ring);
        // d0u at 23:59:59 and d1 at midnight sit on either side of the day 0/day 1 boundary.
        f.event(QStringLiteral("d0u"), QDateTime(day0, QTime(23, 59, 59)), 0, 15, 68, ring, goneUser);
        f.event(QStringLiteral("d1"), QDateTime(day0.addDays(1), QTime(0, 0)), live, 1, 2, ring);
        f.event(QStringLiteral("d2"), QDateTime(day0.addDays(2), QTime(8, 0)), live, 1, 2, goneRing);
    }

    QStringList journal() const
    {
        return f.column(QStringLiteral("select event from statistics order by kod"));
    }
    bool exists(const QString& table, const QString& key, int value) const
    {
        return f.scalar(QStringLiteral("select count(*) from %1 where %2=?").arg(table, key), {value})
                   .toInt() > 0;
    }
    // Counts the rows naming a device across both link setup tables and both cross-connect tables.
    int rowsNaming(int id) const
    {
        return f.scalar(QStringLiteral("select count(*) from %1 where koddevice=?")
                            .arg(rc::db::Schema::linkSetupTable(ring)),
                        {id})
                   .toInt() +
               f.scalar(QStringLiteral("select count(*) from %1 where koddevice=?")
                            .arg(rc::db::Schema::tempLinkSetupTable(ring)),
                        {id})
                   .toInt() +
               f.scalar(QStringLiteral("select count(*) from briges where devicefrom=? or deviceto=?"),
                        {id, id})
                   .toInt() +
               f.scalar(QStringLiteral("select count(*) from tempbriges where devicefrom=? or deviceto=?"),
                        {id, id})
                   .toInt();
    }
};

} // namespace

class JournalCleanerTest : public QObject
{
    Q_OBJECT

private slots:
    void wholeJournal();
    void period_data();
    void period();
    void reversedPeriodRefused();
    void requestTravelsAsPayload();
};

void JournalCleanerTest::wholeJournal()
{
    World w;
    CleaningRequest request;
    request.user = w.user;
    const rc::journal::CleaningResult result = JournalCleaner::clean(w.f.db(), request, now);
    QVERIFY2(result.ok, qPrintable(result.error));
    // All four World events (d0, d0u, d1, d2) are removed.
    QCOMPARE(result.rowsRemoved, 4);
    // Exactly one event remains: the cleaning itself, for the user who asked.
    QCOMPARE(w.f.scalar(QStringLiteral("select count(*) from statistics")).toInt(), 1);
    QSqlQuery row =
        w.f.exec(QStringLiteral("select command, ntract, event, polz, koddevice, kodloop, eventdate, "
                                "eventdatefloat from statistics"));
    QVERIFY(row.next());
    // The cleaning event is stored with category 15 and option 76.
    QCOMPARE(row.value(0).toInt(), 15);
    QCOMPARE(row.value(1).toInt(), 76);
    QCOMPARE(row.value(2).toString(), QStringLiteral("Очистил весь журнал"));
    QCOMPARE(row.value(3).toInt(), w.user);
    QCOMPARE(row.value(4).toInt(), 0);
    QCOMPARE(row.value(5).toInt(), 0);
    QCOMPARE(rc::db::DbTime::fromText(row.value(6)), now);
    QCOMPARE(row.value(7).toInt(), rc::db::DbTime::dayNumber(now.date()));
    row.finish();
    // Nothing names the deleted rows any more: all of them are gone, with the rows that named the half-sets.
    QVERIFY(!w.exists(QStringLiteral("devices"), QStringLiteral("id"), w.goneNamed));
    QVERIFY(!w.exists(QStringLiteral("devices"), QStringLiteral("id"), w.goneUnnamed));
    QCOMPARE(w.rowsNaming(w.goneNamed), 0);
    QCOMPARE(w.rowsNaming(w.goneUnnamed), 0);
    QVERIFY(w.exists(QStringLiteral("devices"), QStringLiteral("id"), w.live));
    // Left for live: one row in each link setup table, plus its live-to-live cross-connect and
    // temp cross-connect, 1 + 1 + 1 + 1 = 4.
    QCOMPARE(w.rowsNaming(w.live), 4); // its own link setup rows and its cross-connects with itself
    QVERIFY(!w.exists(QStringLiteral("namering"), QStringLiteral("kod"), w.goneRing));
    QVERIFY(w.exists(QStringLiteral("namering"), QStringLiteral("kod"), w.ring));
    QVERIFY(!w.exists(QStringLiteral("users"), QStringLiteral("users"), w.goneUser));
    QVERIFY(w.exists(QStringLiteral("users"), QStringLiteral("users"), w.user));
    QCOMPARE(w.f.scalar(QStringLiteral("select count(*) from tempdevices")).toInt(), 0);
    QCOMPARE(result.devicesPurged, 2);
    QCOMPARE(result.ringsPurged, 1);
    QCOMPARE(result.usersPurged, 1);
    // Keys are never reused.
    QVERIFY(w.f.scalar(QStringLiteral("select kod from statistics")).toInt() > 4);
}

void JournalCleanerTest::period_data()
{
    // first and last are day offsets from day0.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("goneNamedStays");
    QTest::addColumn<bool>("goneRingStays");
    // Removing day 0 drops d0 and d0u, so the hidden half-set and hidden user go; the hidden ring
    // stays because d2 still names it.
    QTest::newRow("one day (start equals end)") << 0 << 0 << QStringList{"d1", "d2"} << false << true;
    QTest::newRow("the middle day") << 1 << 1 << QStringList{"d0", "d0u", "d2"} << true << true;
    // Removing days 1 and 2 drops d2, the only event naming the hidden ring.
    QTest::newRow("two days") << 1 << 2 << QStringList{"d0", "d0u"} << true << false;
    QTest::newRow("every day there is (removed at once)") << 0 << 2 << QStringList{} << false << false;
}

void JournalCleanerTest::period()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QStringList, kept);
    QFETCH(bool, goneNamedStays);
    QFETCH(bool, goneRingStays);
    World w;
    CleaningRequest request;
    request.period = true;
    request.from = day0.addDays(first);
    request.to = day0.addDays(last);
    request.user = w.user;
    QVERIFY(JournalCleaner::clean(w.f.db(), request, now).ok);
    const QString text = QStringLiteral("Очистил за период с %1 по %2")
                             .arg(request.from.toString(QStringLiteral("dd.MM.yyyy")),
                                  request.to.toString(QStringLiteral("dd.MM.yyyy")));
    // The kept events come first, then the cleaning event with both dates in dd.MM.yyyy form.
    QCOMPARE(w.journal(), kept + QStringList{text});
    // A deleted half-set still named by a kept event stays (marked) until its last event goes.
    QCOMPARE(w.exists(QStringLiteral("devices"), QStringLiteral("id"), w.goneNamed), goneNamedStays);
    QCOMPARE(w.rowsNaming(w.goneNamed) > 0, goneNamedStays);
    QVERIFY(!w.exists(QStringLiteral("devices"), QStringLiteral("id"), w.goneUnnamed));
    QCOMPARE(w.exists(QStringLiteral("namering"), QStringLiteral("kod"), w.goneRing), goneRingStays);
    // The hidden user is named only on day 0, like the hidden half-set, so it shares that
    // expectation.
    QCOMPARE(w.exists(QStringLiteral("users"), QStringLiteral("users"), w.goneUser), goneNamedStays);
}

void JournalCleanerTest::reversedPeriodRefused()
{
    World w;
    const QStringList before = w.journal();
    CleaningRequest request;
    request.period = true;
    request.from = day0.addDays(2);
    request.to = day0;
    // The request itself reports the reversed dates as invalid.
    QVERIFY(!request.isValid());
    const rc::journal::CleaningResult result = JournalCleaner::clean(w.f.db(), request, now);
    QVERIFY(!result.ok);
    QCOMPARE(result.error,
             QStringLiteral("Дата начала интервала не может быть больше даты окончания интервала."));
    // Nothing removed, nothing purged, nothing journalled.
    QCOMPARE(w.journal(), before);
    // The unnamed hidden half-set is still there, so no purge ran.
    QVERIFY(w.exists(QStringLiteral("devices"), QStringLiteral("id"), w.goneUnnamed));
}

void JournalCleanerTest::requestTravelsAsPayload()
{
    // A period larger than one step goes in several steps and still removes exactly its rows.
    World w;
    // 1000 events one second apart on day 5, written in one transaction.
    const int many = 1000;
    {
        rc::db::WriteTransaction tx(w.f.db());
        for (int i = 0; i < many; ++i)
            w.f.event(QStringLiteral("x"), QDateTime(day0.addDays(5), QTime(1, 0)).addSecs(i), w.live, 1, 1,
                      w.ring);
        tx.commit();
    }
    CleaningRequest asked;
    asked.period = true;
    asked.from = day0.addDays(5);
    asked.to = day0.addDays(5);
    asked.user = 42;
    // Round-trips the request through its payload form, which must keep every field.
    const CleaningRequest request = CleaningRequest::fromPayload(asked.toPayload());
    QCOMPARE(request.period, true);
    QCOMPARE(request.from, asked.from);
    QCOMPARE(request.to, asked.to);
    QCOMPARE(request.user, 42);
    // With a step of 64, the 1000 rows take 16 steps (15 × 64 = 960, then 40), and the count
    // removed must still be exactly 1000.
    const rc::journal::CleaningResult result = JournalCleaner::clean(w.f.db(), request, now, 64);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.rowsRemoved, many);
    QCOMPARE(w.journal().mid(0, 4), (QStringList{"d0", "d0u", "d1", "d2"}));
    // The cleaning event carries the user from the payload.
    QCOMPARE(w.f.scalar(QStringLiteral("select polz from statistics where ntract=76")).toInt(), 42);
}

QTEST_GUILESS_MAIN(JournalCleanerTest)
#include "tst_journal_cleaner.moc"
