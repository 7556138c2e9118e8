/*
 * Checks which devices buildWorkList returns and the monitoring flag it gives each one, on rings
 * and devices added through addRing and addDevice. rowsAndFlags sets up one case per rule: an
 * unknown local serial, a hidden ring, a hidden device, and the flag columns and link setup
 * control that affect monitoring. It then expects the surviving ids in the order listed, row
 * fields copied from devices and namering, and monitoringFlag agreeing with each item's monitoring
 * value. emptyDatabase covers an empty database and a ring with no per-ring table.
 */
#include "DbFixture.h"
#include "db/WorkList.h"

#include <QtTest>

using namespace rc::db;

// Helpers insert through bound values and read new keys back with max(), so each test must add
// rows one at a time.
class WorkListTest : public QObject
{
    Q_OBJECT
private:
    // Adds a live ring and its per-ring tables; returns its code.
    static int addRing(TempDatabase& t, const QString& name, const QString& localSerial, const QString& ip,
                       bool closed = true)
    {
        // The closed argument fills the ring column.
        t.exec("insert into namering (name, localserialnumber, ip, ring) values (?, ?, ?, ?)",
               {name, localSerial, ip, closed});
        const int kod = t.scalar("select max(kod) from namering").toInt();
        // Creates linksetup<kod>, which the controlled device's row below needs.
        SchemaUpkeep(t.db()).createRingTables(kod);
        return kod;
    }
    static int addDevice(TempDatabase& t, int ring, int number, const QString& name, const QString& flag = {})
    {
        t.exec("insert into devices (loop, device, name, serialnumber) values (?, ?, ?, ?)",
               {ring, number, name, QStringLiteral("%1").arg(100000 + ring * 100 + number)});
        const int id = t.scalar("select max(id) from devices").toInt();
        // The flag is a column name put into the SQL and set to true.
        if (!flag.isEmpty())
            t.exec(QStringLiteral("update devices set %1=true where id=?").arg(flag), {id});
        return id;
    }

private slots:
    void rowsAndFlags()
    {
        TempDatabase t;
        t.startUp();
        const int a = addRing(t, "Кольцо 'A'", "123456", "10.0.0.1", false);
        // "000000" equals the schema's localSerialnumber default; this ring's device is expected
        // to be left out.
        const int unknownLocal = addRing(t, "B", "000000", "10.0.0.2");
        const int deleted = addRing(t, "C", "222222", "10.0.0.3");
        const int vc3 = addRing(t, "D", "333333", "10.0.0.4");
        t.exec("update namering set visible=false where kod=?", {deleted});
        t.exec("update namering set we200=true where kod=?", {vc3});

        const int plain = addDevice(t, a, 1, "O'Brien");
        const int optical = addDevice(t, a, 2, "opt", "oerrmone");
        const int controlled = addDevice(t, a, 3, "ctl");
        // A link setup row with control set is what makes this device monitored.
        t.exec(QStringLiteral("insert into linksetup%1 (koddevice, control) values (?, true)").arg(a),
               {controlled});
        const int vc3WithoutSwitch = addDevice(t, a, 4, "v3", "v3ermonw");
        const int gone = addDevice(t, a, 5, "gone", "syncmon");
        t.exec("update devices set visible=false where id=?", {gone});
        addDevice(t, unknownLocal, 1, "x", "syncmon");
        addDevice(t, deleted, 1, "y", "syncmon");
        const int vc3WithSwitch = addDevice(t, vc3, 1, "z", "v3trmone");

        const WorkList list = buildWorkList(t.db());
        QList<int> ids;
        for (const WorkItem& item : list)
            ids << item.id;
        // Hidden devices, hidden rings and the ring with the default serial contribute nothing.
        QCOMPARE(ids, (QList<int>{plain, optical, controlled, vc3WithoutSwitch, vc3WithSwitch}));

        const WorkItem& first = list.first();
        QCOMPARE(first.loop, a);
        QCOMPARE(first.device, 1);
        QCOMPARE(first.name, QStringLiteral("O'Brien"));
        QCOMPARE(first.serialnumber, QString::number(100000 + a * 100 + 1));
        QCOMPARE(first.ip, QStringLiteral("10.0.0.1"));
        // Ring a was added with closed false, and its value reaches WorkItem.ring.
        QCOMPARE(first.ring, false);
        QCOMPARE(list.last().ring, true);

        // Expected monitoring per item: plain false, optical true, controlled true, v3ermonw alone
        // false, v3trmone on a we200 ring true.
        const QList<bool> expected{false, true, true, false, true};
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list[i].monitoring, expected[i]);
            QCOMPARE(monitoringFlag(t.db(), list[i].loop, list[i].id), expected[i]);
        }
    }

    void emptyDatabase()
    {
        TempDatabase t;
        t.startUp();
        QVERIFY(buildWorkList(t.db()).isEmpty());
        // A ring with no LinkSetup table gives false rather than an error.
        QCOMPARE(monitoringFlag(t.db(), 7, 1), false); // no such ring, no LinkSetup7 table
    }
};

QTEST_GUILESS_MAIN(WorkListTest)
#include "tst_db_worklist.moc"
