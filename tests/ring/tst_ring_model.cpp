// The ring diagram as data (link counts, wrong links, topology, pictures, stored form) and its storage
// in a real database: numbering, save and load, the half-set clean-up, the demonstration ring.
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SqlUtil.h"
#include "ring/model/DemoRing.h"
#include "ring/model/DiagramStore.h"
#include "ring/model/RingDiagram.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <numeric>

using namespace rc::ring;
using rc::db::execOrThrow;

namespace {

// Links written as "1E-2W": block 1's east point (source) to block 2's west point (target).
struct LinkSpec
{
    int source;
    int sourcePoint;
    int target;
    int targetPoint;
};

// Splits the text at the hyphen, so it expects exactly two ends. Each end drops its last character
// and reads the rest as the block number. A final 'W' gives West and any other letter gives East.
// For example, "12E-3W" becomes {12, East, 3, West}.
LinkSpec parseLink(const QString& text)
{
    const QStringList ends = text.split(u'-');
    auto end = [](const QString& e) {
        // Only the last character is cut off, so block numbers with several digits parse
        // correctly.
        return std::pair<int, int>{e.left(e.size() - 1).toInt(), e.endsWith(u'W') ? West : East};
    };
    const auto [s, sp] = end(ends.at(0));
    const auto [t, tp] = end(ends.at(1));
    return {s, sp, t, tp};
}

// Adds every block first and then the lines in the listed order, so link keys follow the list
// order. The key returned by addLink is dropped. Lines that break the link rules are still added
// and only flagged, as wrongLinks shows, so check() sees them too.
RingDiagram makeDiagram(const QList<int>& blocks, const QStringList& links)
{
    RingDiagram diagram;
    for (int id : blocks)
        diagram.addBlock(id);
    for (const QString& text : links) {
        const LinkSpec l = parseLink(text);
        diagram.addLink({l.source, l.sourcePoint}, {l.target, l.targetPoint});
    }
    return diagram;
}

// Undirected description of every line, for comparing diagrams regardless of drawing order.
QStringList lineSet(const RingDiagram& diagram)
{
    // Each end is written as block number plus letter, for example "5E". The two ends are ordered
    // by string comparison, so a line drawn 7W→5E and one drawn 5E→7W both give "5E~7W".
    QStringList result;
    for (const DiagramLink& link : diagram.links()) {
        QString a =
            QStringLiteral("%1%2").arg(link.source.block).arg(link.source.point == West ? u'W' : u'E');
        QString b =
            QStringLiteral("%1%2").arg(link.target.block).arg(link.target.point == West ? u'W' : u'E');
        if (b < a)
            std::swap(a, b);
        result << a + u'~' + b;
    }
    // Sorting removes the drawing order, so two diagrams compare equal whenever they hold the same
    // undirected lines.
    result.sort();
    return result;
}

// A data folder with the schema, and rings created the way the program creates them.
struct RingDatabase
{
    // Declared before database, so the folder exists when Database is constructed and is removed
    // only after Database is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<rc::db::Database> database;

    RingDatabase()
        : database(std::make_unique<rc::db::Database>(dir.path()))
    {}

    QSqlDatabase db() const { return database->database(); }
    // Returns the first column of the first row, or an invalid QVariant when the query yields no
    // row. Errors are left to execOrThrow.
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const
    {
        QSqlQuery q = execOrThrow(db(), sql, values);
        return q.next() ? q.value(0) : QVariant();
    }
    void exec(const QString& sql, const QVariantList& values = {}) const { execOrThrow(db(), sql, values); }

    // Inserts the ring with bound parameters and takes the new key from lastInsertId. It then
    // creates that ring's own tables, as the program does. The local serial defaults to "000000".
    int addRing(const QString& name, const QString& localSerial = QStringLiteral("000000"))
    {
        QSqlQuery q =
            execOrThrow(db(), QStringLiteral("insert into namering (name,localserialnumber) values (?,?)"),
                        {name, localSerial});
        const int kod = q.lastInsertId().toInt();
        database->createRingTables(kod);
        return kod;
    }
    // Places the half-set at 10,10 through DiagramStore, then overwrites its name and serial.
    // Returns the devices row id, not the per-ring device number.
    int addHalfSet(int ring, const QString& name, const QString& serial)
    {
        const NewHalfSet added = DiagramStore(db()).insertHalfSet(ring, 10, 10);
        exec(QStringLiteral("update devices set name=?,serialnumber=? where id=?"), {name, serial, added.id});
        return added.id;
    }
};

} // namespace

// The first slots test RingDiagram in memory; from numberingWithGaps on, the slots go through
// DiagramStore and DemoRing against a real database in a temporary folder.
class TestRingModel : public QObject
{
    Q_OBJECT

private slots:
    void ringCheck_data();
    void ringCheck();
    void noHalfSetsDecidesNothing();
    void topologyOfEveryDrawingOfOneRing();
    void topologyOfTwoRings();
    void wrongLinks_data();
    void wrongLinks();
    void linkCountOfOverloadedBlock();
    void storedFormRoundTrip();
    void storedLinkDrawnOnce();
    void storedRowsThatDrawNothing();

    void numberingWithGaps();
    void saveAndLoad();
    void deleteHalfSetCleansUp();
    void deleteWithoutLinkSetupTable();
    void localHalfSet();
    void ringRecordAndGeometry();
    void quotesInNames();
    void demoRing();
    void demoRingSeededAgain_data();
    void demoRingSeededAgain();
};

// "local" is the block id of the local half-set, with 0 meaning none. In "open chain of three",
// blocks 1 and 3 each hold one line and show ImageRed, while block 2 holds two and shows
// ImageGreen. In "two separate rings of two", every block is fully linked and so green, but the
// diagram is not closed. Block 1, being local, gets the Local variant.
void TestRingModel::ringCheck_data()
{
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("local");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QList<int>>("images"); // in block order

    QTest::newRow("one half-set") << QList<int>{1} << QStringList{} << 0 << false << QList<int>{ImageRed};
    QTest::newRow("one local half-set")
        << QList<int>{1} << QStringList{} << 1 << false << QList<int>{ImageRedLocal};
    QTest::newRow("two joined both ways") << QList<int>{1, 2} << QStringList{"1E-2W", "2E-1W"} << 0 << true
                                          << QList<int>{ImageClosed, ImageClosed};
    QTest::newRow("two joined both ways, drawn the other way round")
        << QList<int>{1, 2} << QStringList{"2W-1E", "1W-2E"} << 2 << true
        << QList<int>{ImageClosed, ImageClosedLocal};
    QTest::newRow("two separate rings of two")
        << QList<int>{1, 2, 3, 4} << QStringList{"1E-2W", "2E-1W", "3E-4W", "4E-3W"} << 1 << false
        << QList<int>{ImageGreenLocal, ImageGreen, ImageGreen, ImageGreen};
    QTest::newRow("open chain of three") << QList<int>{1, 2, 3} << QStringList{"1E-2W", "2E-3W"} << 0 << false
                                         << QList<int>{ImageRed, ImageGreen, ImageRed};
    QTest::newRow("ring of four, mixed directions")
        << QList<int>{1, 2, 3, 4} << QStringList{"1E-2W", "3W-2E", "3E-4W", "1W-4E"} << 3 << true
        << QList<int>{ImageClosed, ImageClosed, ImageClosedLocal, ImageClosed};
    QTest::newRow("local half-set not found")
        << QList<int>{1, 2} << QStringList{"1E-2W"} << 0 << false << QList<int>{ImageRed, ImageRed};
}

// Images are read back in the order of the blocks column, so the expected list lines up with the
// ids.
void TestRingModel::ringCheck()
{
    QFETCH(QList<int>, blocks);
    QFETCH(QStringList, links);
    QFETCH(int, local);
    QFETCH(bool, closed);
    QFETCH(QList<int>, images);
    const RingDiagram diagram = makeDiagram(blocks, links);
    const RingCheckResult result = diagram.check(local, true);
    QVERIFY(result.hasHalfSets);
    QCOMPARE(result.closed, closed);
    QList<int> got;
    for (int id : blocks)
        got << result.images.value(id);
    QCOMPARE(got, images);
}

// An empty diagram has no half-sets, no images and is never closed, whichever value the second
// argument of check takes.
void TestRingModel::noHalfSetsDecidesNothing()
{
    const RingCheckResult result = RingDiagram().check(0, false);
    QVERIFY(!result.hasHalfSets);
    QVERIFY(result.images.isEmpty());
    QVERIFY(!result.closed);
    // Blocks without any half-set behind them never make a closed ring.
    QVERIFY(!RingDiagram().check(0, true).closed);
}

// Counts 2·4 + 6·8 + 24·16 + 120·32 = 4280 diagrams in all. Line i joins block i+1's east point to
// the next block's west point; for n=3 these are 1E-2W, 2E-3W and 3E-1W. Bit i of directions
// decides which end of line i is the source.
void TestRingModel::topologyOfEveryDrawingOfOneRing()
{
    // Every ring of 2..5 half-sets, every direction of every line, every order of the blocks in the
    // diagram: the walk reaches every block, so the ring counts as closed.
    for (int n = 2; n <= 5; ++n) {
        QList<int> order(n);
        std::iota(order.begin(), order.end(), 1);
        // The order starts sorted by iota, and next_permutation returns false after the last
        // ordering. The loop therefore visits each of the n! block orders exactly once.
        do {
            for (int directions = 0; directions < (1 << n); ++directions) {
                RingDiagram diagram;
                for (int id : order)
                    diagram.addBlock(id);
                for (int i = 0; i < n; ++i) {
                    const LinkEnd east{i + 1, East};
                    // (i+1)%n+1 wraps the last line back to block 1; for n=4 and i=3, it gives
                    // 4%4+1 = 1.
                    const LinkEnd west{(i + 1) % n + 1, West};
                    if (directions & (1 << i))
                        diagram.addLink(east, west);
                    else
                        diagram.addLink(west, east);
                }
                const int topology = diagram.ringTopology();
                // QFAIL with a built message names the failing n and direction mask, which a bare
                // QVERIFY would not.
                if (topology == TopologyBroken)
                    QFAIL(qPrintable(
                        QStringLiteral("ring of %1 reported broken (directions %2)").arg(n).arg(directions)));
                QVERIFY(diagram.check(0, true).closed);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Five blocks form a ring of two (1–2) and a ring of three (3–4–5). Bits 0 to 4 flip the drawing
// direction of each line, giving 32 cases. The whole diagram must be TopologyBroken and not
// closed, while every block has both points linked and shows ImageGreen.
void TestRingModel::topologyOfTwoRings()
{
    for (int directions = 0; directions < 32; ++directions) {
        RingDiagram diagram;
        for (int id = 1; id <= 5; ++id)
            diagram.addBlock(id);
        // Either branch draws the same physical line, from's east point to to's west point; only
        // which end counts as source changes.
        auto link = [&](int bit, int from, int to) {
            if (directions & (1 << bit))
                diagram.addLink({from, East}, {to, West});
            else
                diagram.addLink({to, West}, {from, East});
        };
        link(0, 1, 2);
        link(1, 2, 1);
        link(2, 3, 4);
        link(3, 4, 5);
        link(4, 5, 3);
        QCOMPARE(diagram.ringTopology(), int(TopologyBroken));
        const RingCheckResult result = diagram.check(0, true);
        QVERIFY(!result.closed);
        for (int id = 1; id <= 5; ++id)
            QCOMPARE(result.images.value(id), int(ImageGreen));
    }
}

// A valid line joins a west point to an east point of two different blocks, and each point carries
// at most one line. Closing a ring of three still counts as valid.
void TestRingModel::wrongLinks_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("wrong");
    QTest::newRow("west to east") << QStringList{} << "1W-2E" << false;
    QTest::newRow("east to west") << QStringList{} << "1E-2W" << false;
    QTest::newRow("west to west") << QStringList{} << "1W-2W" << true;
    QTest::newRow("east to east") << QStringList{} << "1E-2E" << true;
    QTest::newRow("a block to itself") << QStringList{} << "1E-1W" << true;
    QTest::newRow("second line on a link point") << QStringList{"1E-2W"} << "1E-3W" << true;
    QTest::newRow("second line at the target") << QStringList{"1E-2W"} << "3E-2W" << true;
    QTest::newRow("closing a ring of three") << QStringList{"1E-2W", "2E-3W"} << "3E-1W" << false;
}

// The added line always gets a nonzero key, so wrong lines are kept in the diagram and flagged
// rather than refused.
void TestRingModel::wrongLinks()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, added);
    QFETCH(bool, wrong);
    RingDiagram diagram = makeDiagram({1, 2, 3}, existing);
    const LinkSpec l = parseLink(added);
    const int key = diagram.addLink({l.source, l.sourcePoint}, {l.target, l.targetPoint});
    QVERIFY(key != 0);
    QCOMPARE(diagram.isWrongLink(key), wrong);
}

// Block 1 carries 1E-2W, 1E-3W and 1W-4E, so it counts 3, with two lines on its east point. Block
// 2 counts 1.
void TestRingModel::linkCountOfOverloadedBlock()
{
    // Source end of three lines: link count 3.
    RingDiagram diagram = makeDiagram({1, 2, 3, 4}, {"1E-2W", "1E-3W", "1W-4E"});
    QCOMPARE(diagram.linkCount(1), 3);
    QCOMPARE(diagram.linkCount(2), 1);
    QVERIFY(!diagram.check(0, true).closed);
}

void TestRingModel::storedFormRoundTrip()
{
    const RingDiagram drawn = makeDiagram({5, 7, 9}, {"5E-7W", "9W-7E", "9E-5W"});
    QList<StoredHalfSet> rows;
    for (int id : drawn.blocks()) {
        StoredHalfSet row;
        row.id = id;
        for (int p : {West, East})
            row.points[p] = drawn.storedPoint(id, p);
        rows << row;
    }
    QCOMPARE(rows[0].points[East], (StoredLinkPoint{QStringLiteral("S"), 7, West}));
    QCOMPARE(rows[1].points[West], (StoredLinkPoint{QStringLiteral("T"), 5, East}));
    QCOMPARE(rows[1].points[East], (StoredLinkPoint{QStringLiteral("T"), 9, West}));

    RingDiagram loaded;
    for (int id : drawn.blocks())
        loaded.addBlock(id);
    loaded.loadLinks(rows);
    // Each line is described by two rows, S and T, yet it is loaded once, so three lines come back
    // and not six.
    QCOMPARE(loaded.links().size(), 3);
    QCOMPARE(lineSet(loaded), lineSet(drawn));
    QVERIFY(loaded.check(0, true).closed);
}

// Both row orders give one line from 1E to 2W, so the direction comes from the letters and not
// from which row loads first.
void TestRingModel::storedLinkDrawnOnce()
{
    // "S" on one half-set and "T" on the other describe one line.
    StoredHalfSet a;
    a.id = 1;
    a.points[East] = {QStringLiteral("S"), 2, West};
    StoredHalfSet b;
    b.id = 2;
    b.points[West] = {QStringLiteral("T"), 1, East};
    for (const QList<StoredHalfSet>& rows : {QList<StoredHalfSet>{a, b}, QList<StoredHalfSet>{b, a}}) {
        RingDiagram diagram = makeDiagram({1, 2}, {});
        diagram.loadLinks(rows);
        QCOMPARE(diagram.links().size(), 1);
        QCOMPARE(diagram.links().first().source, (LinkEnd{1, East}));
        QCOMPARE(diagram.links().first().target, (LinkEnd{2, West}));
    }
}

// Four rows draw nothing: one has no link, one has neighbour 0, one has neighbour point -1, and
// one names a block not in the diagram. None of them may produce a line.
void TestRingModel::storedRowsThatDrawNothing()
{
    StoredHalfSet noLink;
    noLink.id = 1;
    StoredHalfSet zeroNeighbour;
    zeroNeighbour.id = 2;
    zeroNeighbour.points[West] = {QStringLiteral("S"), 0, East};
    StoredHalfSet noPoint;
    noPoint.id = 3;
    noPoint.points[East] = {QStringLiteral("T"), 1, -1};
    StoredHalfSet missing;
    missing.id = 4;
    missing.points[East] = {QStringLiteral("S"), 99, West}; // a half-set no longer in the ring
    RingDiagram diagram = makeDiagram({1, 2, 3, 4}, {});
    diagram.loadLinks({noLink, zeroNeighbour, noPoint, missing});
    QVERIFY(diagram.links().isEmpty());
    QCOMPARE(diagram.storedPoint(1, West), StoredLinkPoint{});
    // An unset stored point means an empty letter, neighbour 0 and point -1. The -1 is checked on
    // its own so the default is pinned explicitly.
    QCOMPARE(diagram.storedPoint(1, West).otherPoint, -1);
}

// Device numbers count per ring and take the largest visible number plus one. Ring A gets 1, 2, 3
// and ring B starts again at 1. Hiding 2 leaves a maximum of 3, so the next is 4. Hiding 3 and 4
// leaves only 1 visible, so the next is 2.
void TestRingModel::numberingWithGaps()
{
    RingDatabase f;
    const int ring = f.addRing(QStringLiteral("A"));
    const int other = f.addRing(QStringLiteral("B"));
    DiagramStore store(f.db());
    QCOMPARE(store.insertHalfSet(ring, 0, 0).device, 1);
    const NewHalfSet second = store.insertHalfSet(ring, 0, 0);
    QCOMPARE(second.device, 2);
    const NewHalfSet third = store.insertHalfSet(ring, 0, 0);
    QCOMPARE(third.device, 3);
    QCOMPARE(store.insertHalfSet(other, 0, 0).device, 1); // numbers are per ring
    // A gap in the middle: one more than the largest number in use.
    f.exec(QStringLiteral("update devices set visible=false where id=?"), {second.id});
    QCOMPARE(store.insertHalfSet(ring, 0, 0).device, 4);
    // Deleted half-sets do not count.
    f.exec(QStringLiteral("update devices set visible=false where loop=? and device>=3"), {ring});
    QCOMPARE(store.insertHalfSet(ring, 5, 6).device, 2);
    // The row takes the defaults of an insert that sets only these fields.
    const NewHalfSet last = store.insertHalfSet(ring, 30, 40);
    QCOMPARE(f.scalar(QStringLiteral("select linkpoint0 from devices where id=?"), {last.id}).toInt(), -1);
    QCOMPARE(f.scalar(QStringLiteral("select diagramtop from devices where id=?"), {last.id}).toInt(), 30);
    QCOMPARE(f.scalar(QStringLiteral("select diagramleft from devices where id=?"), {last.id}).toInt(), 40);
}

// Three half-sets with one line a→b are saved with positions and read back. Loading is expected to
// return the rows in insertion order, with the names and serials written by addHalfSet.
void TestRingModel::saveAndLoad()
{
    RingDatabase f;
    const int ring = f.addRing(QStringLiteral("A"));
    const int a = f.addHalfSet(ring, QStringLiteral("Узел А"), QStringLiteral("100001"));
    const int b = f.addHalfSet(ring, QStringLiteral("Узел Б"), QStringLiteral("100002"));
    const int c = f.addHalfSet(ring, QStringLiteral("Узел В"), QStringLiteral("100003"));
    RingDiagram diagram = makeDiagram({a, b, c}, {});
    diagram.addLink({a, East}, {b, West});
    QList<StoredHalfSet> rows;
    int x = 0;
    for (int id : diagram.blocks()) {
        StoredHalfSet row;
        row.id = id;
        // The chained assignment gives left values of 150, 300 and 450 to the three blocks.
        row.left = x += 150;
        row.top = 60;
        for (int p : {West, East})
            row.points[p] = diagram.storedPoint(id, p);
        rows << row;
    }
    DiagramStore store(f.db());
    store.save(ring, rows);

    const QList<StoredHalfSet> loaded = store.load(ring);
    QCOMPARE(loaded.size(), 3);
    QCOMPARE(loaded[0].id, a);
    QCOMPARE(loaded[0].name, QStringLiteral("Узел А"));
    QCOMPARE(loaded[0].serial, QStringLiteral("100001"));
    QCOMPARE(loaded[0].left, 150);
    QCOMPARE(loaded[0].top, 60);
    // The saved line reappears as S on a's east point and T on b's west point, with the neighbours
    // given as database ids.
    QCOMPARE(loaded[0].points[East], (StoredLinkPoint{QStringLiteral("S"), b, West}));
    QCOMPARE(loaded[1].points[West], (StoredLinkPoint{QStringLiteral("T"), a, East}));
    // A block with no link stores an empty letter, neighbour 0 and link point -1.
    QCOMPARE(loaded[2].points[West], StoredLinkPoint{});
    QCOMPARE(loaded[2].points[East], StoredLinkPoint{});
    QCOMPARE(f.scalar(QStringLiteral("select diagramLinkPoint0 from devices where id=?"), {c}).toString(),
             QString());
    QCOMPARE(f.scalar(QStringLiteral("select diagramD0 from devices where id=?"), {c}).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("select linkpoint1 from devices where id=?"), {c}).toInt(), -1);

    // Removing the line and saving again leaves no trace of it.
    diagram.removeLink(diagram.links().first().key);
    for (StoredHalfSet& row : rows)
        for (int p : {West, East})
            row.points[p] = diagram.storedPoint(row.id, p);
    store.save(ring, rows);
    QCOMPARE(f.scalar(QStringLiteral(
                          "select count(*) from devices where loop=? and (diagramD0<>0 or diagramD1<>0 or "
                          "diagramLinkPoint0<>'' or diagramLinkPoint1<>'' or linkpoint0<>-1 or "
                          "linkpoint1<>-1)"),
                      {ring})
                 .toInt(),
             0);
}

// The deleted half-set has a west neighbour in diagramd0 and an east neighbour in diagramd1. In
// the link-setup table, neighbour rows facing the deleted half-set lose both w and p, and rows
// facing away lose only p. The cross-connected partner is cleared, the deleted half-set's own row
// is removed, and unrelated rows keep w and p. Bridge rows naming the deleted half-set go, so one
// of the three remains.
void TestRingModel::deleteHalfSetCleansUp()
{
    RingDatabase f;
    const int ring = f.addRing(QStringLiteral("A"));
    const int west = f.addHalfSet(ring, QStringLiteral("W"), QStringLiteral("100001"));
    const int gone = f.addHalfSet(ring, QStringLiteral("X"), QStringLiteral("100002"));
    const int east = f.addHalfSet(ring, QStringLiteral("E"), QStringLiteral("100003"));
    const int other = f.addHalfSet(ring, QStringLiteral("O"), QStringLiteral("100004"));
    f.exec(QStringLiteral("update devices set diagramd0=?,diagramd1=? where id=?"), {west, east, gone});
    const QString table = rc::db::Schema::linkSetupTable(ring);
    auto row = [&](int device, bool we, int w, int p, int platefrom = 0) {
        QSqlQuery q = execOrThrow(
            f.db(),
            QStringLiteral("insert into %1 (koddevice,we,w,p,platefrom) values (?,?,?,?,?)").arg(table),
            {device, we, w, p, platefrom});
        return q.lastInsertId().toInt();
    };
    const int westEast = row(west, false, 11, 12); // west neighbour, east-facing: loses w and p
    const int westWest = row(west, true, 13, 14);  // west neighbour, west-facing: loses p
    const int eastWest = row(east, true, 21, 22);  // east neighbour, west-facing: loses w and p
    const int eastEast = row(east, false, 23, 24); // east neighbour, east-facing: loses p
    const int far = row(other, true, 31, 32);      // untouched
    const int partner = row(other, false, 41, 42); // cross-connected to the deleted half-set
    const int own = row(gone, true, 51, 52, partner);
    // The own row's key is known only after its insert, so the partner is pointed back at it
    // afterwards, making the two rows reference each other.
    f.exec(QStringLiteral("update %1 set platefrom=? where kod=?").arg(table), {own, partner});
    const int dangling = row(other, true, 61, 62, 9999); // names a row that never existed
    f.exec(QStringLiteral("insert into briges (devicefrom,deviceto,kodnamering) values (?,?,?)"),
           {gone, east, ring});
    f.exec(QStringLiteral("insert into briges (devicefrom,deviceto,kodnamering) values (?,?,?)"),
           {west, gone, ring});
    f.exec(QStringLiteral("insert into briges (devicefrom,deviceto,kodnamering) values (?,?,?)"),
           {west, east, ring});

    DiagramStore store(f.db());
    store.deleteHalfSet(ring, gone);
    // Called after deletion. The dangling row keeps w and p (61/62), but its platefrom, naming a
    // missing row, is expected to read 0.
    store.clearDanglingLinks(ring);

    // Reports "w/p/platefrom" for a row, or "gone" when the row no longer exists.
    auto wp = [&](int kod) {
        QSqlQuery q =
            execOrThrow(f.db(), QStringLiteral("select w,p,platefrom from %1 where kod=?").arg(table), {kod});
        return q.next() ? QStringLiteral("%1/%2/%3")
                              .arg(q.value(0).toInt())
                              .arg(q.value(1).toInt())
                              .arg(q.value(2).toInt())
                        : QStringLiteral("gone");
    };
    QCOMPARE(wp(westEast), QStringLiteral("0/0/0"));
    QCOMPARE(wp(westWest), QStringLiteral("13/0/0"));
    QCOMPARE(wp(eastWest), QStringLiteral("0/0/0"));
    QCOMPARE(wp(eastEast), QStringLiteral("23/0/0"));
    QCOMPARE(wp(far), QStringLiteral("31/32/0"));
    QCOMPARE(wp(partner), QStringLiteral("0/0/0"));
    QCOMPARE(wp(own), QStringLiteral("gone"));
    QCOMPARE(wp(dangling), QStringLiteral("61/62/0"));
    // Deletion only hides the device row: visible becomes 0 and the row remains.
    QCOMPARE(f.scalar(QStringLiteral("select visible from devices where id=?"), {gone}).toInt(), 0);
    QCOMPARE(
        f.scalar(QStringLiteral("select count(*) from briges where devicefrom=? or deviceto=?"), {gone, gone})
            .toInt(),
        0);
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from briges")).toInt(), 1);
}

// With the ring's link-setup table dropped, both calls must still finish and the half-set must
// still be hidden.
void TestRingModel::deleteWithoutLinkSetupTable()
{
    RingDatabase f;
    const int ring = f.addRing(QStringLiteral("A"));
    const int id = f.addHalfSet(ring, QStringLiteral("X"), QStringLiteral("100001"));
    f.exec(QStringLiteral("drop table %1").arg(rc::db::Schema::linkSetupTable(ring)));
    DiagramStore store(f.db());
    store.deleteHalfSet(ring, id);
    store.clearDanglingLinks(ring);
    QCOMPARE(f.scalar(QStringLiteral("select visible from devices where id=?"), {id}).toInt(), 0);
}

// The ring's local serial is 100002. With no half-sets, hasHalfSets is false. A half-set with
// serial 000000 makes hasHalfSets true but id 0. Adding serial 100002 makes it local. Resetting
// the ring's serial to 000000 gives id 0 again, even though half-set A holds 000000.
void TestRingModel::localHalfSet()
{
    RingDatabase f;
    const int ring = f.addRing(QStringLiteral("A"), QStringLiteral("100002"));
    DiagramStore store(f.db());
    QVERIFY(!store.localHalfSet(ring).hasHalfSets);
    const int a = f.addHalfSet(ring, QStringLiteral("A"), QStringLiteral("000000"));
    QCOMPARE(store.localHalfSet(ring).hasHalfSets, true);
    QCOMPARE(store.localHalfSet(ring).id, 0);
    const int b = f.addHalfSet(ring, QStringLiteral("B"), QStringLiteral("100002"));
    QCOMPARE(store.localHalfSet(ring).id, b);
    // An unknown local half-set ("000000") never makes a half-set without serial number local.
    f.exec(QStringLiteral("update namering set localserialnumber='000000' where kod=?"), {ring});
    QCOMPARE(store.localHalfSet(ring).id, 0);
    Q_UNUSED(a)
    store.storeRingFlag(ring, false);
    QCOMPARE(f.scalar(QStringLiteral("select ring from namering where kod=?"), {ring}).toInt(), 0);
}

// A fresh ring record carries the default gateway and window geometry compared here. saveGeometry
// round-trips, and a hidden ring yields an invalid record.
void TestRingModel::ringRecordAndGeometry()
{
    RingDatabase f;
    const int ring = f.addRing(QStringLiteral("Кольцо"));
    DiagramStore store(f.db());
    RingRecord record = store.ring(ring);
    QCOMPARE(record.name, QStringLiteral("Кольцо"));
    QCOMPARE(record.ip, QStringLiteral("192.168.154.0"));
    QCOMPARE(record.geometry, QRect(0, 0, 626, 394));
    store.saveGeometry(ring, QRect(15, 25, 700, 400));
    QCOMPARE(store.ring(ring).geometry, QRect(15, 25, 700, 400));
    f.exec(QStringLiteral("update namering set visible=false where kod=?"), {ring});
    QVERIFY(!store.ring(ring).isValid());
}

// The name holds quotes, a semicolon and a comment marker. It must come back unchanged from the
// ring record, from load, and from the device row left behind after deleteHalfSet.
void TestRingModel::quotesInNames()
{
    RingDatabase f;
    const QString name = QStringLiteral("Узел 'Север' \"1\"; drop table devices; --");
    const int ring = f.addRing(name);
    const int id = f.addHalfSet(ring, name, QStringLiteral("100001"));
    DiagramStore store(f.db());
    QCOMPARE(store.ring(ring).name, name);
    QCOMPARE(store.load(ring).first().name, name);
    store.deleteHalfSet(ring, id);
    QCOMPARE(f.scalar(QStringLiteral("select name from devices where id=?"), {id}).toString(), name);
}

void TestRingModel::demoRing()
{
    RingDatabase f;
    DemoRing demo;
    const DemoRing::Seeded seeded = demo.place(*f.database);
    const int ring = seeded.ring;
    QVERIFY(ring > 0);
    QVERIFY(seeded.created);
    QCOMPARE(seeded.name, DemoRing::name());
    QCOMPARE(demo.seed(*f.database), ring); // seeding twice adds nothing
    QVERIFY(!demo.place(*f.database).created);
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from namering")).toInt(), 1);
    QCOMPARE(
        f.scalar(QStringLiteral("select localserialnumber from namering where kod=?"), {ring}).toString(),
        QStringLiteral("100001"));
    QCOMPARE(f.scalar(QStringLiteral("select ip from namering where kod=?"), {ring}).toString(),
             QStringLiteral("127.0.0.2"));
    const QList<StoredHalfSet> rows = DiagramStore(f.db()).load(ring);
    QCOMPARE(rows.size(), 4);
    QStringList serials;
    RingDiagram diagram;
    for (const StoredHalfSet& row : rows) {
        serials << row.serial;
        diagram.addBlock(row.id);
    }
    QCOMPARE(serials, (QStringList{"100001", "100002", "100003", "100004"}));
    diagram.loadLinks(rows);
    QCOMPARE(diagram.links().size(), 4);
    QVERIFY(diagram.check(rows.first().id, true).closed);
    // All four seeded half-sets have both oerrmonw and oerrmone set.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from devices where oerrmonw=true and oerrmone=true"))
                 .toInt(),
             4);
    // The seeded ring is monitored.
    QCOMPARE(DiagramStore(f.db()).localHalfSet(ring).id, rows.first().id);
}

// Seeding again after the operator changed the database: the demonstration ring is found by its
// serial numbers, name or gateway, or nothing is added; a live serial number is never doubled.
void TestRingModel::demoRingSeededAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expect"); // "same", "other" (another ring found), "new", "refused"
    QTest::newRow("renamed") << "update namering set name='Моё кольцо'"
                             << "same";
    QTest::newRow("renamed, new gateway") << "update namering set name='Моё', ip='10.0.0.1'"
                                          << "same";
    QTest::newRow("renamed, half-sets but one deleted")
        << "update namering set name='Моё'; update devices set visible=false where serialnumber<>'100003'"
        << "same";
    QTest::newRow("half-sets all deleted") << "update devices set visible=false"
                                           << "same";
    QTest::newRow("ring deleted") << "update namering set visible=false; update devices set visible=false"
                                  << "new";
    QTest::newRow("renamed, emptied, other gateway")
        << "update namering set name='Моё', ip='10.0.0.1'; update devices set visible=false"
        << "new";
    QTest::newRow("one serial moved to another ring")
        << "insert into namering (name) values ('Чужое'); "
           "update devices set loop=(select max(kod) from namering) where serialnumber='100002'"
        << "refused";
    QTest::newRow("renamed and emptied, gateway kept")
        << "update namering set name='Моё'; update devices set visible=false"
        << "same";
    QTest::newRow("two rings on the gateway, emptied")
        << "update namering set name='Моё'; update devices set visible=false; "
           "insert into namering (name, ip) values ('Второе', '127.0.0.2')"
        << "refused";
}

// The change is split at ';' and each statement runs on its own, so literals in the data rows must
// not contain ';'. The ring count taken after the change lets the final check require exactly one
// new ring when, and only when, place reports created.
void TestRingModel::demoRingSeededAgain()
{
    QFETCH(QString, change);
    QFETCH(QString, expect);
    RingDatabase f;
    DemoRing demo;
    const int ring = demo.seed(*f.database);
    for (const QString& statement : change.split(u';', Qt::SkipEmptyParts))
        f.exec(statement.trimmed());
    const int rings = f.scalar(QStringLiteral("select count(*) from namering")).toInt();

    const DemoRing::Seeded again = demo.place(*f.database);
    if (expect == QLatin1String("same")) {
        QCOMPARE(again.ring, ring);
        QCOMPARE(again.name,
                 f.scalar(QStringLiteral("select name from namering where kod=?"), {ring}).toString());
        QVERIFY(!again.created);
    } else if (expect == QLatin1String("new")) {
        QVERIFY(again.created);
        QVERIFY(again.ring != ring);
    } else {
        QCOMPARE(again.ring, 0);
        QVERIFY(!again.refusal.isEmpty());
    }
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from namering")).toInt(),
             rings + (again.created ? 1 : 0));
    // No serial number is held by two live half-sets of live rings.
    QCOMPARE(
        f.scalar(QStringLiteral("select count(*) from (select d.serialnumber from devices d join namering n "
                                "on n.kod=d.loop where d.visible=true and n.visible=true "
                                "group by d.serialnumber having count(*)>1)"))
            .toInt(),
        0);
}

// Uses a core application without widgets, since no window is created here.
QTEST_GUILESS_MAIN(TestRingModel)
#include "tst_ring_model.moc"
