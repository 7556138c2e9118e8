// The alarms of the ring diagram, taken from the events the monitoring journals: what raises one, what ends
// it, and error bursts that age out after a few polling rounds.
#include "ring/model/RingAlarms.h"

#include <QtTest>

using rc::ring::RingAlarms;

namespace {

// Passed to RingAlarms::take as its category; the rows use -1 for the device found and not-found
// events, which carry no side.
struct Event
{
    int category;
    // Passed as the option; in these rows, option 1 of category 1 is shown as Запад and option 2
    // as Восток.
    int option;
    // UTF-8 bytes, turned into a QString with fromUtf8 before take; a \r inside splits the event
    // into two lines, which the alarm text joins with one space.
    const char* text;
};

} // namespace

// Feeds journal events into RingAlarms and checks the alarm texts it keeps per half-set, and how
// error bursts age out over polling rounds.
class RingAlarmsTest : public QObject
{
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void burstsAgeOut();
};

void RingAlarmsTest::events_data()
{
    // Each row gives the events in the order they are taken, and the alarm list expected
    // afterwards, in the same order.
    QTest::addColumn<QList<Event>>("sequence");
    QTest::addColumn<QStringList>("alarms");
    // The double space before "(кол-во" in the event becomes a single space in the alarm, which is
    // prefixed by its group and side.
    QTest::newRow("signal lost")
        << QList<Event>{{1, 1, "оптический поток пропал  (кол-во ошибок 12)"}}
        << QStringList{"Ошибки по оптике, Запад: оптический поток пропал (кол-во ошибок 12)"};
    // The return, with the same category and option, ends the loss, so nothing is left.
    QTest::newRow("signal lost and back")
        << QList<Event>{{1, 1, "оптический поток пропал  (кол-во ошибок 12)"},
                        {1, 1, "оптический поток появился "}}
        << QStringList{};
    // Same category, but option 2 instead of 1: the loss on option 1 stays raised.
    QTest::newRow("the return of the other side ends nothing")
        << QList<Event>{{1, 1, "оптический поток пропал  (кол-во ошибок 3)"},
                        {1, 2, "оптический поток появился "}}
        << QStringList{"Ошибки по оптике, Запад: оптический поток пропал (кол-во ошибок 3)"};
    // Category 22 with option 5 is shown in the tract group with the label С1.3.
    QTest::newRow("tract LOS (kind 22 under category 4)")
        << QList<Event>{{22, 5, "LOS: тракт пропал  (кол-во ошибок 7)"}}
        << QStringList{"Ошибки по трактам, С1.3: LOS: тракт пропал (кол-во ошибок 7)"};
    // "пропал \rОжидается" becomes "пропал Ожидается": the trailing space and the \r collapse into
    // one space.
    QTest::newRow("identifier wrong, on two lines")
        << QList<Event>{{3, 115, "Маркер пропал \rОжидается WRONG, принято N4 100004"}}
        << QStringList{"Ошибки маркера оптического потока, J0 Восток: Маркер пропал Ожидается WRONG, принято "
                       "N4 100004"};
    // The second event ends the first, although its second line differs from the first event's.
    QTest::newRow("identifier right again")
        << QList<Event>{{3, 115, "Маркер пропал \rОжидается A, принято B"},
                        {3, 115, "Маркер появился \rОжидается A, принято A"}}
        << QStringList{};
    // Found ends not-found; these events use category -1 and option 0.
    QTest::newRow("not found, then found")
        << QList<Event>{{-1, 0, "Не найдено устройство"}, {-1, 0, "Найдено устройство"}} << QStringList{};
    // Not-found alone is shown as its bare text, with no group or side prefix.
    QTest::newRow("not found") << QList<Event>{{-1, 0, "Не найдено устройство"}}
                               << QStringList{"Не найдено устройство"};
    // Categories 10, 11 and 13 mark nothing, even when their text says a tract was lost.
    QTest::newRow("switches and sources are no alarms")
        << QList<Event>{{10, 3, "произошло переключение на резервный тракт (основной тракт пропал)"},
                        {11, 0, "Переключение на источника синхронизации на \"по приему с запада\""},
                        {13, 87, "Переключение в режим\r\"нет передачи данных\""}}
        << QStringList{};
    // A burst is listed like a lasting alarm until it ages out, which burstsAgeOut follows round
    // by round.
    QTest::newRow("error burst")
        << QList<Event>{{1, 2, "ошибки по оптическому каналу (кол-во ошибок 4)"}}
        << QStringList{"Ошибки по оптике, Восток: ошибки по оптическому каналу (кол-во ошибок 4)"};
}

void RingAlarmsTest::events()
{
    QFETCH(QList<Event>, sequence);
    QFETCH(QStringList, alarms);
    // A fresh RingAlarms per row, so no alarm carries over from one row to the next.
    RingAlarms a;
    for (const Event& e : sequence)
        a.take(7, e.category, e.option, QString::fromUtf8(e.text));
    QCOMPARE(a.alarms(7), alarms);
    QCOMPARE(a.hasAlarms(7), !alarms.isEmpty());
    // Alarms are kept per half-set: half-set 8 got no events, so it lists nothing.
    QVERIFY(a.alarms(8).isEmpty());
    // Events without a half-set mark nothing.
    QVERIFY(!a.take(0, -1, 0, QStringLiteral("Не найдено устройство")));
}

void RingAlarmsTest::burstsAgeOut()
{
    RingAlarms a;
    // take returns true here because the event marks an alarm on half-set 1.
    QVERIFY(a.take(1, 1, 2, QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 4)")));
    // An identifier loss (category 3), which lasts until its return rather than aging out.
    QVERIFY(a.take(1, 3, 114, QStringLiteral("Маркер пропал \rx")));
    // The job that reported the burst ends, then the next rounds: gone after the third.
    for (int round = 0; round < RingAlarms::burstRounds; ++round) {
        // Within the first burstRounds rounds, polled returns false and both alarms stay listed.
        QVERIFY(!a.polled(1));
        QCOMPARE(a.alarms(1).size(), 2);
    }
    // The next round drops the burst, and polled reports the change by returning true.
    QVERIFY(a.polled(1));
    QCOMPARE(a.alarms(1).size(), 1); // the identifier stays until its return
    // A new burst starts the count again.
    a.take(1, 1, 2, QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 1)"));
    // One round passes, then a second burst arrives on the same side.
    a.polled(1);
    // The second burst restarts the count. With burstRounds = N, the first burst has now seen N+1
    // rounds, enough to drop it, but the second has seen only N.
    a.take(1, 1, 2, QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 2)"));
    for (int round = 0; round < RingAlarms::burstRounds; ++round)
        a.polled(1);
    // The second burst and the identifier loss are still both listed.
    QCOMPARE(a.alarms(1).size(), 2);
}

// Runs without a GUI application, since RingAlarms needs no widgets.
QTEST_GUILESS_MAIN(RingAlarmsTest)
#include "tst_ring_alarms.moc"
