// The error counter state machine: readings (count, counting time) in, journal texts and moments out.
#include "link/monitor/parse/Counters.h"
#include "link/monitor/parse/EventTexts.h"
#include "link/monitor/parse/HalfSetMemory.h"

#include <QtTest>

using namespace rc::link::parse;

namespace {

// One reading of a counter, as passed to feedCounter: the error count and the counting time
// reported with it.
struct Reading
{
    qint64 count;
    qint64 time;
};
// An expected event: its text and the number of the reading whose moment it carries (reading i happens at
// base + 30 i seconds).
struct Expected
{
    QString text;
    int momentOfReading;
};

// A fixed base moment keeps the expected moments reproducible; momentOf(2) is 60 seconds after it.
const QDateTime Base(QDate(2024, 1, 1), QTime(10, 0, 0));

QDateTime momentOf(int reading)
{
    return Base.addSecs(30 * reading);
}

} // namespace

// Registered so that the lists can serve as columns of the data-driven test.
Q_DECLARE_METATYPE(QList<Reading>)
Q_DECLARE_METATYPE(QList<Expected>)

class CountersTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a counter kind, the readings fed in order, and the events expected. A trace
    // of the second row: 5 at time 100 is only the base. 35 at time 130 adds 30 errors in 30
    // seconds, so every second was errored and the signal is written lost with reading 1's moment.
    // 35 at time 160 is steady, so it is written back with reading 2's moment.
    void sequences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<Reading>>("readings");
        QTest::addColumn<QList<Expected>>("expected");

        const QString optic = QStringLiteral("оптический поток ");
        QTest::newRow("same time twice is a repeat, then a steady count")
            << 1 << QList<Reading>{{5, 100}, {5, 100}, {5, 130}} << QList<Expected>{};
        QTest::newRow("every second errored: lost, then back")
            << 1 << QList<Reading>{{5, 100}, {35, 130}, {35, 160}}
            << QList<Expected>{{optic + QStringLiteral("пропал  (кол-во ошибок 30)"), 1},
                               {optic + QStringLiteral("появился "), 2}};
        // 8 - 5 = 3 errors in 30 seconds is a burst that is not every second errored. It stays
        // pending while the count might still grow and is written at reading 2, when the count
        // stops, carrying reading 1's moment.
        QTest::newRow("a burst is written when the count stops, with the moment it began")
            << 1 << QList<Reading>{{5, 100}, {8, 130}, {8, 160}}
            << QList<Expected>{{QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 3)"), 1}};
        // From 8 to 12 gives 4 new errors at reading 2. That burst replaces the pending one of 3,
        // so only one event is written, with 4 errors and reading 2's moment.
        QTest::newRow("a further burst replaces the pending one")
            << 1 << QList<Reading>{{5, 100}, {8, 130}, {12, 160}, {12, 190}, {12, 220}}
            << QList<Expected>{{QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 4)"), 2}};
        QTest::newRow("lost stays lost while every second is errored")
            << 1 << QList<Reading>{{0, 0}, {30, 30}, {60, 60}, {60, 90}}
            << QList<Expected>{{optic + QStringLiteral("пропал  (кол-во ошибок 30)"), 1},
                               {optic + QStringLiteral("появился "), 3}};
        QTest::newRow("errors while lost are no burst")
            << 1 << QList<Reading>{{0, 0}, {30, 30}, {35, 60}, {35, 90}}
            << QList<Expected>{{optic + QStringLiteral("пропал  (кол-во ошибок 30)"), 1},
                               {optic + QStringLiteral("появился "), 3}};
        // A drop from 50 to 3 writes nothing and makes 3 the base. The later rise to 10 is then a
        // burst of 7 errors, moment of reading 3.
        QTest::newRow("a reset counter reports nothing and is the new base")
            << 1 << QList<Reading>{{50, 100}, {3, 130}, {3, 160}, {10, 190}, {10, 220}}
            << QList<Expected>{{QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 7)"), 3}};
        // A steady reading keeps the time of the last change, so a signal lost after a quiet spell first
        // looks like a burst; the next reading shows it lost, and that replaces the burst.
        QTest::newRow("lost after a quiet spell")
            << 1 << QList<Reading>{{0, 0}, {0, 10}, {10, 20}, {20, 30}, {20, 40}}
            << QList<Expected>{{optic + QStringLiteral("пропал  (кол-во ошибок 10)"), 3},
                               {optic + QStringLiteral("появился "), 4}};
        QTest::newRow("the first reading is only the base")
            << 1 << QList<Reading>{{1000, 1000}} << QList<Expected>{};
        QTest::newRow("a steady count after a burst written stays quiet")
            << 1 << QList<Reading>{{5, 100}, {8, 130}, {8, 160}, {8, 190}}
            << QList<Expected>{{QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 3)"), 1}};
        QTest::newRow("Ethernet port")
            << 5 << QList<Reading>{{0, 10}, {10, 20}, {10, 30}}
            << QList<Expected>{{QStringLiteral("порт пропал  (кол-во ошибок 10)"), 1},
                               {QStringLiteral("порт появился "), 2}};
        QTest::newRow("VC-3 BIP-8") << 6 << QList<Reading>{{0, 10}, {2, 20}, {2, 30}}
                                    << QList<Expected>{
                                           {QStringLiteral("ошибки по каналу (кол-во ошибок 2)"), 1}};
        QTest::newRow("VC-3 channel")
            << 7 << QList<Reading>{{0, 10}, {10, 20}}
            << QList<Expected>{{QStringLiteral("канал пропал  (кол-во ошибок 10)"), 1}};
        QTest::newRow("BIP2 of a tract")
            << 21 << QList<Reading>{{0, 10}, {1, 20}, {1, 30}}
            << QList<Expected>{{QStringLiteral("BIP8: ошибки по тракту (кол-во ошибок 1)"), 1}};
        QTest::newRow("LOS of a tract")
            << 22 << QList<Reading>{{0, 10}, {10, 20}}
            << QList<Expected>{{QStringLiteral("LOS: тракт пропал  (кол-во ошибок 10)"), 1}};
        QTest::newRow("a burst of RDI names RDI")
            << 26 << QList<Reading>{{0, 10}, {1, 20}, {1, 30}}
            << QList<Expected>{{QStringLiteral("RDI: ошибки по тракту (кол-во ошибок 1)"), 1}};
        QTest::newRow("AIS") << 27 << QList<Reading>{{0, 10}, {1, 20}, {1, 30}}
                             << QList<Expected>{
                                    {QStringLiteral("AIS: ошибки по тракту (кол-во ошибок 1)"), 1}};
        // Kind 4 has no texts, so even a full loss and return write no events.
        QTest::newRow("a kind without texts writes nothing")
            << 4 << QList<Reading>{{0, 10}, {10, 20}, {10, 30}} << QList<Expected>{};
    }
    // One fresh CounterCell takes all the readings. Whatever each call returns is appended, and
    // the reading's index picks its moment.
    void sequences()
    {
        QFETCH(int, kind);
        QFETCH(QList<Reading>, readings);
        QFETCH(QList<Expected>, expected);

        CounterCell cell;
        QList<CounterEvent> events;
        for (int i = 0; i < readings.size(); ++i)
            events += feedCounter(cell, kind, readings[i].count, readings[i].time, momentOf(i));
        QList<CounterEvent> wanted;
        for (const Expected& e : expected)
            wanted.append({e.text, momentOf(e.momentOfReading)});
        // Lists compare element by element, so the order of the events is checked as well as their
        // content.
        QCOMPARE(events, wanted);
    }

    // Kinds 21 to 30 follow the names in order, so kind 21 + i is named names[i].
    // tractErrorCounterKind is checked at both ends of that range and at two points inside it.
    void everyTractKindHasItsOwnName()
    {
        const QStringList names{QStringLiteral("BIP8"), QStringLiteral("LOS"), QStringLiteral("LOF"),
                                QStringLiteral("REI"),  QStringLiteral("RFI"), QStringLiteral("RDI"),
                                QStringLiteral("AIS"),  QStringLiteral("LLE"), QStringLiteral("RLE"),
                                QStringLiteral("J2")};
        for (int k = 21; k <= 30; ++k) {
            const CounterTexts texts = counterTexts(k);
            QCOMPARE(texts.prefix, names[k - 21] + QStringLiteral(": тракт "));
            QCOMPARE(texts.burst, names[k - 21] + QStringLiteral(": ошибки по тракту"));
        }
        QCOMPARE(tractErrorCounterKind(rc::link::TractErrorKind::Bip2), 21);
        QCOMPARE(tractErrorCounterKind(rc::link::TractErrorKind::Ais), 27);
        QCOMPARE(tractErrorCounterKind(rc::link::TractErrorKind::Lle), 28);
        QCOMPARE(tractErrorCounterKind(rc::link::TractErrorKind::J2), 30);
    }

    // counter returns null for 41 as the first argument and for 121 as the second. Before any set,
    // Ethernet states read as active and transmitting data. After reset, every value is back to
    // those defaults and a counter's last is -1.
    void memoryReset()
    {
        HalfSetMemory memory;
        QVERIFY(memory.counter(41, 1) == nullptr);
        QVERIFY(memory.counter(1, 121) == nullptr);
        memory.counter(1, 1)->last = 5;
        memory.setStateText(3, 114, QStringLiteral("x"));
        memory.setEthernetState(1, text::EthernetNotWorking);
        QCOMPARE(memory.ethernetState(2), text::EthernetActive);
        QCOMPARE(memory.ethernetReceive(1, 3), text::EthernetReceiveData);
        QCOMPARE(memory.ethernetTransmit(1, 3), text::EthernetTransmitData);
        memory.reset();
        QVERIFY(memory.isClear());
        QCOMPARE(memory.counter(1, 1)->last, -1);
        QCOMPARE(memory.stateText(3, 114), QString());
        QCOMPARE(memory.ethernetState(1), text::EthernetActive);
    }

    // ethernetPlace numbers ports across boards as 22 (board - 1) + port, with ports 1 to 6. For
    // example, ETH3.6 is 44 + 6 = 50. Any malformed name, a wrong case, a leading zero or an empty
    // string gives 0.
    void columns()
    {
        QCOMPARE(ethernetPlace(u"ETH1.1"), 1);
        QCOMPARE(ethernetPlace(u"ETH2.1"), 23);
        QCOMPARE(ethernetPlace(u"ETH3.6"), 50);
        for (const char16_t* bad : {u"ETH1.7", u"ETH4.1", u"ETH1.1.1", u"eth1.1", u"ETH01.1", u"ETH1", u""})
            QCOMPARE(ethernetPlace(bad), 0);
        // The columns agree with the options dictionary: ETH1.5 and ETH1.6 are 100 and 101.
        const QList<int> board1{87, 88, 89, 90, 100, 101};
        // Board 1's columns break after 90 and go on at 100 and 101. Boards 2 and 3 run
        // contiguously from 102 and from 108.
        for (int p = 1; p <= 6; ++p) {
            QCOMPARE(ethernetColumn(p), board1[p - 1]);
            QCOMPARE(ethernetColumn(22 + p), 101 + p);
            QCOMPARE(ethernetColumn(44 + p), 107 + p);
        }
        QCOMPARE(ethernetPlaceName(28), QStringLiteral("ETH2.6"));
        // Tract columns follow 21 (board - 1) + stream + 2. For example, C2.7 is 21 + 7 + 2 = 30
        // and C3.21 is 42 + 21 + 2 = 65; C1.22 is past the 21 streams and gives 0.
        QCOMPARE(tractColumnOf(u"C1.1"), 3);
        QCOMPARE(tractColumnOf(u"C2.7"), 30);
        QCOMPARE(tractColumnOf(u"C3.21"), 65);
        for (const char16_t* bad : {u"C1.22", u"C4.1", u"C1.", u"C1.5.", u"c1.5", u"C"})
            QCOMPARE(tractColumnOf(bad), 0);
    }
};

QTEST_GUILESS_MAIN(CountersTest)
#include "tst_parse_counters.moc"
