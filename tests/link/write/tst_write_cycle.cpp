// The bookkeeping of the ring write test cycle: which readings count as increases of the optical errors, when
// the test stops, how long after a commit the ring is read, and in which order.

#include "link/write/TestCycle.h"
#include "link/write/WriteTexts.h"

#include <QtTest>

using rc::link::write::TestCycle;

namespace {

const qint64 Noon = 12 * 3600 * 1000;

TestCycle ringOfThree()
{
    TestCycle cycle;
    cycle.setBlocks({{1, "100001", "A"}, {2, "100002", "B"}, {3, "100003", "C"}});
    return cycle;
}

QString oerr(const QString& serial, std::optional<int> west, std::optional<int> east = 0)
{
    QString text = serial + ": OERR REPORT\x1b"
                            "E";
    if (west)
        text += QStringLiteral("WEST=%1\tTIME=100\x1b"
                               "E")
                    .arg(*west);
    if (east)
        text += QStringLiteral("EAST=%1\tTIME=100\x1b"
                               "E")
                    .arg(*east);
    return text + serial + u'>';
}

} // namespace

class TstWriteCycle : public QObject
{
    Q_OBJECT

private slots:
    // West counts of one half-set after a commit, read one after another: the first reading after the commit
    // is the baseline whatever it reads, every growth after it is an increase, the third stops the test.
    void increases_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("numbers"); // the increase numbers of the lines, in order
        QTest::addColumn<bool>("stops");
        QTest::newRow("a clean line that starts erring: 0 then 5")
            << QList<int>{0, 5} << QStringList{"1"} << false;
        QTest::newRow("0, 5, 7") << QList<int>{0, 5, 7} << QStringList{"1", "2"} << false;
        QTest::newRow("4, 6, 6, 9, 12") << QList<int>{4, 6, 6, 9, 12} << QStringList{"1", "2", "3"} << true;
        QTest::newRow("steady") << QList<int>{3, 3, 3} << QStringList{} << false;
    }
    void increases()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, numbers);
        QFETCH(bool, stops);
        TestCycle cycle = ringOfThree();
        cycle.committed(1, Noon, "100001");
        QStringList lines;
        bool stopped = false;
        for (int count : counts) {
            const TestCycle::Evaluation e = cycle.evaluate(oerr("100002", count), Noon + 1000, "12:00:01");
            lines += e.lines;
            stopped = stopped || e.stop;
        }
        QStringList found;
        for (const QString& line : lines.filter("ош.)")) {
            QVERIFY(line.startsWith("12:00:01 100002: Канал по оптике \"Запад\" отсутствует ("));
            found << line.section('(', 1).section("ош.", 0, 0);
        }
        QCOMPARE(found, numbers);
        QCOMPARE(stopped, stops);
        if (stops)
            QCOMPARE(lines.mid(lines.size() - 3),
                     (QStringList{"12:00:01 100002: Канал по оптике \"Запад\" отсутствует", "Стоп",
                                  QString(120, u'-')}));
        // Every entry is followed by the rule line.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).endsWith("ош.)"))
                QCOMPARE(lines.at(i + 1), QString(120, u'-'));
    }

    void eastSideCountsOnItsOwn()
    {
        TestCycle cycle = ringOfThree();
        cycle.committed(1, Noon, "100001");
        cycle.evaluate(oerr("100003", 2, 0), Noon, "t");
        const TestCycle::Evaluation e = cycle.evaluate(oerr("100003", 2, 9), Noon, "t");
        QCOMPARE(e.lines.size(), 2);
        QVERIFY(e.lines.first().contains("\"Восток\" отсутствует (1ош.)"));
        // A new commit starts every counter again.
        cycle.committed(2, Noon, "100001");
        QVERIFY(cycle.evaluate(oerr("100003", 2, 20), Noon, "t").lines.isEmpty());
    }

    void secondsSinceTheCommit_data()
    {
        QTest::addColumn<qint64>("commit");
        QTest::addColumn<qint64>("report");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("readOn");
        QTest::newRow("7 seconds") << Noon << Noon + 7000 << 7 << true;
        QTest::newRow("12 seconds") << Noon << Noon + 12000 << 10 << false;
        QTest::newRow("10 seconds exactly") << Noon << Noon + 10000 << 10 << false;
        QTest::newRow("9.6 seconds round up") << Noon << Noon + 9600 << 10 << false;
        // A difference across midnight is negative: taken as unsigned, it is a long time.
        QTest::newRow("across midnight") << qint64(24 * 3600 * 1000 - 1000) << qint64(2000) << 10 << false;
    }
    void secondsSinceTheCommit()
    {
        QFETCH(qint64, commit);
        QFETCH(qint64, report);
        QFETCH(int, shown);
        QFETCH(bool, readOn);
        TestCycle cycle = ringOfThree();
        cycle.committed(1, commit, "100001");
        cycle.evaluate(oerr("100002", 1), report, "t"); // the first reading sets the mark
        const TestCycle::Evaluation e = cycle.evaluate(oerr("100002", 1), report, "t");
        QCOMPARE(e.shownSeconds, shown);
        QCOMPARE(e.nextReading, readOn);
        QCOMPARE(rc::link::write::status::committedFor(shown), QStringLiteral("Прописан(%1)").arg(shown));
    }

    void roundStartsAfterTheLocalHalfSet()
    {
        TestCycle cycle = ringOfThree();
        cycle.committed(3, Noon, "100001");
        QStringList order;
        for (int i = 0; i < 4; ++i)
            order << cycle.nextTarget().serial;
        QCOMPARE(order, (QStringList{"100002", "100003", "100001", "100002"}));
        cycle.committed(3, Noon, "999999"); // no local half-set among the blocks: from the first
        QCOMPARE(cycle.nextTarget().serial, QStringLiteral("100001"));
    }

    void reportWithoutWestPartKeepsNoMark()
    {
        TestCycle cycle = ringOfThree();
        cycle.committed(1, Noon, "100001");
        for (int i = 0; i < 3; ++i) {
            const TestCycle::Evaluation e =
                cycle.evaluate(oerr("100002", std::nullopt, 5 + i), Noon + 20000, "t");
            QVERIFY(e.nextReading); // passed over on every visit, never the end of the interval
            QVERIFY(e.lines.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TstWriteCycle)
#include "tst_write_cycle.moc"
