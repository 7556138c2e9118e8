#include "ring/model/DemoTracts.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::ring {

using rc::db::execOrThrow;

namespace {

// Plate kinds (Plate.kod).
constexpr int E1Plate = 1;
constexpr int Ethernet6Plate = 6;
constexpr int Ethernet1Plate = 7;

int deviceOf(const QSqlDatabase& db, int ring, const QString& serial)
{
    QSqlQuery q = execOrThrow(
        db, QStringLiteral("select id from devices where visible=true and loop=? and serialnumber=?"),
        {ring, serial});
    return q.next() ? q.value(0).toInt() : 0;
}

void addPlate(const QSqlDatabase& db, const QString& table, int device, int slot, int plate)
{
    execOrThrow(db, QStringLiteral("update devices set plate%1=? where id=?").arg(slot), {plate, device});
    // A new tract end starts with the identifiers "number 1" and the label 2.
    const QString insert =
        QStringLiteral(
            "insert into %1 (koddevice,plateto,platefrom,nport,npotok,plate,adjust,linksetup,nthread,"
            "j2id,typej2id,j2st,typej2st,vcst) values (?,?,0,?,?,?,?,?,?,'1',0,'1',0,2)")
            .arg(table);
    if (plate == E1Plate) {
        // Every port of an E1 plate is a tract end of its own.
        for (int n = 1; n <= 21; ++n)
            execOrThrow(db, insert, {device, plate, n, n, slot, true, true, 1});
        return;
    }
    // An Ethernet plate: its ports (carrying no stream yet) and the 21 streams of the plate.
    const int ports = plate == Ethernet6Plate ? 6 : 1;
    for (int p = 1; p <= ports; ++p)
        execOrThrow(db, insert, {device, plate, p, p, slot, true, false, 0});
    for (int n = 1; n <= 21; ++n)
        execOrThrow(db, insert, {device, E1Plate, 0, n, slot, false, true, 1});
}

int portRow(const QSqlDatabase& db, const QString& table, int device, int slot, int port)
{
    QSqlQuery q = execOrThrow(
        db,
        QStringLiteral("select kod from %1 where koddevice=? and plate=? and nport=? and adjust=true")
            .arg(table),
        {device, slot, port});
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace

void seedDemoTracts(const QSqlDatabase& db, int ring)
{
    const QString table = rc::db::Schema::linkSetupTable(ring);
    const int first = deviceOf(db, ring, QStringLiteral("100001"));
    const int second = deviceOf(db, ring, QStringLiteral("100002"));
    const int third = deviceOf(db, ring, QStringLiteral("100003"));
    const int fourth = deviceOf(db, ring, QStringLiteral("100004"));
    if (!first || !second || !third || !fourth)
        return;
    rc::db::WriteTransaction transaction(db);
    for (int device : {first, second, third, fourth})
        addPlate(db, table, device, 1, E1Plate);
    addPlate(db, table, first, 2, Ethernet6Plate);
    addPlate(db, table, third, 2, Ethernet1Plate);

    // C1.1 of 100001 (working channel 111 to the east, protection to the west) and C1.1 of 100002 (working to
    // the west), dynamic protection, with their J2 identifiers.
    const int a = portRow(db, table, first, 1, 1);
    const int b = portRow(db, table, second, 1, 1);
    const QString link =
        QStringLiteral("update %1 set platefrom=?,w=1,p=1,we=?,prmd=?,ssel=true,control=true,"
                       "j2id=?,typej2id=true,j2st=?,typej2st=true where kod=?")
            .arg(table);
    const QString dynamic = QStringLiteral("динамический");
    execOrThrow(db, link, {b, false, dynamic, QStringLiteral("UZEL1 C1.1"), QStringLiteral("UZEL2 C1.1"), a});
    execOrThrow(db, link, {a, true, dynamic, QStringLiteral("UZEL2 C1.1"), QStringLiteral("UZEL1 C1.1"), b});
    transaction.commit();
}

} // namespace rc::ring
