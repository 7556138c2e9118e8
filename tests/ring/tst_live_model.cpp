// What the live windows read from the database, without widgets: the layout of the current-states window and
// the SNCP table, on a real database file.
#include "TractRows.h"
#include "db/Database.h"
#include "ring/live/model/CurrentStatesLayout.h"
#include "ring/live/model/SncpTable.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace rc::ring::live;
using rc::link::TractErrorKind;

namespace {

// Each test builds its own Rows, so every test gets a fresh database file in its own temporary
// directory. The helpers insert with the current `ring`, so addRing has to run before addHalfSet,
// addEthernet1Plate or linkAll.
struct Rows
{
    QTemporaryDir dir;
    // Members are initialised in declaration order, so `dir` already exists when its path is
    // handed to the database; moving `db` above `dir` would give it an unset path.
    rc::db::Database db{dir.path()};
    // Stays 0 until addRing runs; every later insert writes this value into its loop or table
    // name.
    int ring = 0;

    QSqlDatabase sql() const { return db.database(); }
    int addRing(bool vc3 = false)
    {
        // The flag goes into we200. The tests below read it back as vc3Visible: false in the first
        // test, true in the second.
        ring = rc::db::execOrThrow(
                   sql(), "insert into namering (name, ip, we200) values ('R', '10.0.0.1', ?)", {vc3})
                   .lastInsertId()
                   .toInt();
        // Creates the per-ring tables, such as linksetup<ring>, that linkAll and the layout loader
        // query.
        db.createRingTables(ring);
        return ring;
    }
    int addHalfSet(const QString& serial)
    {
        // Every half-set gets device number 1 in the current ring, with the serial used as both
        // its name and its serial number.
        return rc::db::execOrThrow(sql(),
                                   "insert into devices (loop, device, name, serialnumber) values (?,1,?,?)",
                                   {ring, serial, serial})
            .lastInsertId()
            .toInt();
    }
    // A one-port Ethernet plate: its port row and its streams 1..3 on the port.
    void addEthernet1Plate(int device, int slot)
    {
        // The slot number becomes part of the column name, so slot 3 updates plate3. It is set to
        // the same code 7 that the port row below carries in plateto.
        rc::db::execOrThrow(sql(), QString("update devices set plate%1=7 where id=?").arg(slot), {device});
        // One port row: adjust on, linksetup off, nthread 3, which matches the three stream rows
        // inserted next.
        rc::testing::insertRow(sql(), rc::db::Schema::linkSetupTable(ring),
                               {{"koddevice", device},
                                {"plateto", 7},
                                {"nport", 1},
                                {"npotok", 1},
                                {"plate", slot},
                                {"adjust", true},
                                {"linksetup", false},
                                {"nthread", 3}});
        // Streams 1..3 on port 1; the layout lists them as C<slot>.1 to C<slot>.3.
        for (int n = 1; n <= 3; ++n)
            rc::testing::insertRow(sql(), rc::db::Schema::linkSetupTable(ring),
                                   {{"koddevice", device},
                                    {"plateto", 1},
                                    {"nport", 1},
                                    {"npotok", n},
                                    {"plate", slot},
                                    {"adjust", false},
                                    {"linksetup", true},
                                    {"nthread", 1}});
    }
    // Points platefrom of every row on the device's slot, the port row included, at `other`, so a
    // single call links or unlinks the whole plate.
    void linkAll(int device, int slot, int other)
    {
        rc::db::execOrThrow(
            sql(), QString("update linksetup%1 set platefrom=? where koddevice=? and plate=?").arg(ring),
            {other, device, slot});
    }
};

} // namespace

class TestLiveModel : public QObject
{
    Q_OBJECT

private slots:
    // Only ports with an existing partner row get a marker, while the rows with an error still
    // list every port that names a partner.
    void e1SlotListsItsCrossConnectedPorts()
    {
        Rows r;
        r.addRing();
        const int a = r.addHalfSet("1");
        const int b = r.addHalfSet("2");
        rc::testing::addE1Plate(r.sql(), r.ring, a, 2);
        rc::testing::addE1Plate(r.sql(), r.ring, b, 2);
        // Joins ports 3 and 5 of slot 2 on both half-sets; tractRow looks up the row id of a given
        // half-set, slot and port.
        for (int n : {3, 5})
            rc::testing::linkTracts(r.sql(), r.ring, rc::testing::tractRow(r.sql(), r.ring, b, 2, n),
                                    rc::testing::tractRow(r.sql(), r.ring, a, 2, n), n, 0, true);
        // Port 7 names a partner row that does not exist: an error row, but no received identifier.
        rc::db::execOrThrow(r.sql(),
                            QString("update linksetup%1 set platefrom=99999 where kod=?").arg(r.ring),
                            {rc::testing::tractRow(r.sql(), r.ring, b, 2, 7)});
        // Loaded for B; A's rows must not leak into it.
        const CurrentStatesLayout layout = loadCurrentStatesLayout(r.sql(), r.ring, b);
        QVERIFY(!layout.vc3Visible);
        // B has a plate only in slot 2, and boards is indexed from zero, so boards[1] below is
        // slot 2.
        QCOMPARE(layout.firstSlot(), 2);
        const SlotLayout& slot = layout.boards[1];
        QCOMPARE(slot.kind, SlotLayout::Kind::E1);
        // C2.7 counts as a tract row because it names a partner, even though that partner is
        // missing.
        QCOMPARE(slot.tractRows, (QStringList{"C2.3", "C2.5", "C2.7"}));
        QCOMPARE(slot.labelRows, (QStringList{"C2.3", "C2.5", "C2.7"}));
        QCOMPARE(slot.markerRows, (QStringList{"C2.3", "C2.5"}));
        // An E1 slot shows labels and hides the port buttons; the Ethernet test checks the
        // opposite.
        QVERIFY(slot.labelsVisible() && !slot.portsVisible());
        // LLE and RLE are off for an E1 plate; the others on.
        for (std::size_t i = 0; i < ErrorKindOrder.size(); ++i)
            QCOMPARE(slot.kindEnabled[i],
                     ErrorKindOrder[i] != TractErrorKind::Lle && ErrorKindOrder[i] != TractErrorKind::Rle);
    }

    // Whether a slot is offered depends on the half-set's own cross-connections, not on whether it
    // has a plate.
    void aSlotIsOfferedOnlyForThisHalfSetsOwnCrossConnections()
    {
        Rows r;
        r.addRing(true);
        const int a = r.addHalfSet("1");
        const int b = r.addHalfSet("2");
        const int c = r.addHalfSet("3");
        // A and C are joined on slot 1; B has a plate in slot 1 but nothing cross-connected there.
        for (int d : {a, b, c})
            rc::testing::addE1Plate(r.sql(), r.ring, d, 1);
        rc::testing::linkTracts(r.sql(), r.ring, rc::testing::tractRow(r.sql(), r.ring, a, 1, 1),
                                rc::testing::tractRow(r.sql(), r.ring, c, 1, 1), 1, 0, true);
        const CurrentStatesLayout layout = loadCurrentStatesLayout(r.sql(), r.ring, b);
        QVERIFY(layout.vc3Visible);
        // B has a plate in slot 1 but nothing linked there. With no slot offered, firstSlot
        // returns 0.
        QVERIFY(!layout.boards[0].offered());
        QCOMPARE(layout.firstSlot(), 0);
        // The same slot is offered for A, which takes part in the A–C link.
        QVERIFY(loadCurrentStatesLayout(r.sql(), r.ring, a).boards[0].offered());
    }

    void oneEthernetPortPlate()
    {
        Rows r;
        r.addRing();
        // A half-set is added only so that B takes serial "2".
        r.addHalfSet("1");
        const int b = r.addHalfSet("2");
        r.addEthernet1Plate(b, 3);
        // Partner 99 is not an existing row id, so the first load gets tract rows but no markers.
        r.linkAll(b, 3, 99);
        // boards[2] is slot 3.
        const SlotLayout slot = loadCurrentStatesLayout(r.sql(), r.ring, b).boards[2];
        QCOMPARE(slot.kind, SlotLayout::Kind::Ethernet);
        QVERIFY(!slot.labelsVisible() && slot.portsVisible());
        QCOMPARE(slot.tractRows, (QStringList{"C3.1", "C3.2", "C3.3"}));
        QVERIFY(slot.markerRows.isEmpty()); // their partner (99) does not exist
        // The smallest kod is always a row that exists, so the second linkAll points every row at
        // a real partner.
        QSqlQuery first =
            rc::db::execOrThrow(r.sql(), QString("select min(kod) from linksetup%1").arg(r.ring));
        QVERIFY(first.next());
        r.linkAll(b, 3, first.value(0).toInt());
        // `slot` still holds the first load; only this fresh load sees the real partner, and the
        // checks after it go back to the earlier copy.
        QCOMPARE(loadCurrentStatesLayout(r.sql(), r.ring, b).boards[2].markerRows, slot.tractRows);
        QCOMPARE(slot.portErrorRows, QStringList{"ETH3.1"});
        QCOMPARE(slot.portRows[0], (QStringList{"C3.1", "C3.2", "C3.3"}));
        // Only the first port of a one-port plate is enabled, and it starts pressed.
        QVERIFY(slot.portEnabled[0] && slot.portPressed[0]);
        QVERIFY(!slot.portEnabled[1]);
        // For Ethernet the LOS, LOF and AIS kinds are off and the rest on.
        for (std::size_t i = 0; i < ErrorKindOrder.size(); ++i)
            QCOMPARE(slot.kindEnabled[i], ErrorKindOrder[i] != TractErrorKind::Los &&
                                              ErrorKindOrder[i] != TractErrorKind::Lof &&
                                              ErrorKindOrder[i] != TractErrorKind::Ais);
    }

    void sncpTableAndItsStorage()
    {
        Rows r;
        r.addRing();
        const int a = r.addHalfSet("1");
        const int b = r.addHalfSet("2");
        rc::testing::addE1Plate(r.sql(), r.ring, a, 1);
        rc::testing::addE1Plate(r.sql(), r.ring, b, 1);
        using namespace rc::testing;
        // Judging by the expectations below, the fifth and sixth numbers are the working and
        // protection channels; 0 in the third call stands for no protection channel. The string is
        // the stored mode.
        linkTracts(r.sql(), r.ring, tractRow(r.sql(), r.ring, b, 1, 1), tractRow(r.sql(), r.ring, a, 1, 1), 1,
                   2, true, "динамический");
        linkTracts(r.sql(), r.ring, tractRow(r.sql(), r.ring, b, 1, 2), tractRow(r.sql(), r.ring, a, 1, 2), 3,
                   4, true, "отсутствует");
        linkTracts(r.sql(), r.ring, tractRow(r.sql(), r.ring, b, 1, 3), tractRow(r.sql(), r.ring, a, 1, 3), 5,
                   0, true);
        // zavorottracts=1 is what turns port 4 into a loop-back row.
        rc::db::execOrThrow(r.sql(),
                            QString("update linksetup%1 set zavorottracts=1,p=6 where kod=?").arg(r.ring),
                            {tractRow(r.sql(), r.ring, b, 1, 4)});
        SncpTable t = SncpTable::load(r.sql(), r.ring, b);
        // Protected, dynamic: both lists; protected without a mode: the mode list only; no protection
        // channel: nothing and "отсутствует" whatever is stored; loop-back: nothing.
        QVERIFY(t.at(1, 1).modeEnabled() && t.at(1, 1).selectionEnabled());
        QCOMPARE(t.at(1, 1).modeIndex(), 2);
        QVERIFY(t.at(1, 2).modeEnabled() && !t.at(1, 2).selectionEnabled());
        QVERIFY(!t.at(1, 3).modeEnabled());
        QCOMPARE(t.at(1, 3).modeIndex(), 0);
        QVERIFY(t.at(1, 4).loopBack && !t.at(1, 4).modeEnabled());
        // B has no plate in slot 2, so that cell is not known.
        QVERIFY(!t.at(2, 1).known);

        // Writes only B's row for slot 1, port 1.
        SncpTable::save(r.sql(), r.ring, b, {{1, 1, "ручной", false}});
        t = SncpTable::load(r.sql(), r.ring, b);
        QCOMPARE(t.at(1, 1).prmd, QStringLiteral("ручной"));
        // After reloading, the saved mode "ручной" shows up as selection index 1.
        QCOMPARE(t.at(1, 1).selectionIndex(), 1);
        // A's cell keeps the mode it was linked with.
        QCOMPARE(SncpTable::load(r.sql(), r.ring, a).at(1, 1).prmd,
                 QStringLiteral("динамический")); // its own rows
    }
};

// Only the database is touched, so no widget application is needed.
QTEST_GUILESS_MAIN(TestLiveModel)
#include "tst_live_model.moc"
