// Test data for the ring and device files: a ring whose values exercise every escape of the files,
// and a comparison of a ring's rows that does not depend on the codes the database gave them.
#pragma once

#include "SqlRows.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SchemaUpkeep.h"
#include "db/SqlUtil.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>

namespace rc::testing {

// A transit map holding every code: position i (1..63) carries 100 + i, positions 64..66 code 1.
inline QString everyTransitCode()
{
    QString map;
    for (int i = 1; i <= 63; ++i)
        map += QChar(char16_t(100 + i));
    map += QString(3, QChar(char16_t(1)));
    return map;
}

// Codes of the rows of a ring made by makeAwkwardRing.
struct AwkwardRing
{
    int ring = 0;
    QList<int> devices;
    QList<int> linkSetup;
};

// A ring of three half-sets linked into a closed ring, with quotes, commas, "!", "/", ":", ";", "%",
// "ё", characters outside code page 1251, control characters, empty strings, nulls, Booleans and every
// transit-map code in its values, cross-connected link-setup rows, one row of a half-set that is not in
// the ring and one link to a row that does not exist.
inline AwkwardRing makeAwkwardRing(rc::db::Database& database, const QString& name,
                                   const QString& serialBase = "2000")
{
    const QSqlDatabase db = database.database();
    AwkwardRing r;
    insertRow(db, "NameRing",
              {{"Name", name},
               {"IP", "10.0.0.1"},
               {"localSerialnumber", serialBase + "01"},
               {"filestr", "a;b:c?d!e%f\\g"},
               {"ethw", "W.111"},
               {"ethd", QVariant()},
               {"vc3w", ""},
               {"Monitoring", true},
               {"cceoff", false},
               {"fmLoopsTop", 17},
               {"MatrixUsers", QVariant()},
               {"we200", true}});
    {
        QSqlQuery q = rc::db::execOrThrow(db, "select kod from namering where name=?", {name});
        q.next();
        r.ring = q.value(0).toInt();
    }
    database.createRingTables(r.ring);
    const QStringList names = {QString::fromUtf8("Узел \"1\", стойка 2!"), QString::fromUtf8("ёлка/ель; 50%"),
                               QString::fromUtf8("名前 😀 \x1b\r\n\t")};
    for (int i = 0; i < names.size(); ++i) {
        insertRow(db, "Devices",
                  {{"loop", r.ring},
                   {"device", i + 1},
                   {"Name", names[i]},
                   {"SerialNumber", serialBase + QString::number(i + 1).rightJustified(2, u'0')},
                   {"plate1", i == 0 ? 1 : 0},
                   {"plate2", i == 1 ? 7 : 0},
                   {"diagramtop", 100},
                   {"diagramleft", 60 + 190 * i},
                   {"DiagramLinkpoint0", "T"},
                   {"DiagramLinkpoint1", i == 2 ? QVariant("") : QVariant("S")},
                   {"WZavorot", i == 0 ? everyTransitCode() : QString(66, QChar(char16_t(1)))},
                   {"J0IDW", "N4 !?:;"},
                   {"J0CLW", QVariant()},
                   {"J0CLE", true},
                   {"J1IDE", ""},
                   {"TypeJ0IDW", true},
                   {"KoeffPer", -7},
                   {"s1", 3},
                   {"s2", 5},
                   {"ETHM", QVariant()},
                   {"OERRMONW", true},
                   {"status_device", false}});
        QSqlQuery q = rc::db::execOrThrow(db, "select max(id) from devices");
        q.next();
        r.devices << q.value(0).toInt();
    }
    // Neighbours: 1 -> 2 -> 3 -> 1 (east to west).
    for (int i = 0; i < 3; ++i)
        rc::db::execOrThrow(db,
                            "update devices set diagramd0=?,diagramd1=?,linkpoint0=1,linkpoint1=0 where id=?",
                            {r.devices[(i + 2) % 3], r.devices[(i + 1) % 3], r.devices[i]});
    for (int i = 0; i < 3; ++i)
        insertRow(db, "Briges",
                  {{"DeviceFrom", r.devices[i]},
                   {"DeviceTo", r.devices[(i + 1) % 3]},
                   {"ChanelCount", i == 2 ? QVariant() : QVariant(i)},
                   {"kodNameRing", r.ring}});
    const QString table = rc::db::Schema::linkSetupTable(r.ring);
    const QList<int> owners = {r.devices[0], r.devices[0], r.devices[1], r.devices[1], 999999};
    for (int i = 0; i < owners.size(); ++i) {
        insertRow(db, table,
                  {{"KodDevice", owners[i]},
                   {"PlateTo", 1},
                   {"NPort", i + 1},
                   {"plate", 1},
                   {"NPotok", i + 1},
                   {"W", 10 + i},
                   {"P", 40 + i},
                   {"WE", i % 2 == 0},
                   {"PRMD", QString::fromUtf8("статический")},
                   {"J2ID", "a/b,c"},
                   {"J2ST", QVariant()},
                   {"VCST", 2},
                   {"ERLD_LOS", true},
                   {"portmode", "DTE/DCE"},
                   {"brmatrix", "S_64"}});
        QSqlQuery q = rc::db::execOrThrow(db, QStringLiteral("select max(kod) from %1").arg(table));
        q.next();
        r.linkSetup << q.value(0).toInt();
    }
    // Rows 1 and 3, 2 and 4 are cross-connected; row 5 names a row that does not exist.
    auto link = [&](int row, int partner) {
        rc::db::execOrThrow(db, QStringLiteral("update %1 set platefrom=? where kod=?").arg(table),
                            {partner, row});
    };
    link(r.linkSetup[0], r.linkSetup[2]);
    link(r.linkSetup[2], r.linkSetup[0]);
    link(r.linkSetup[1], r.linkSetup[3]);
    link(r.linkSetup[3], r.linkSetup[1]);
    link(r.linkSetup[4], 777777);
    return r;
}

// A ring of `halfSets` half-sets (serial numbers base + 1, 2, ...) closed east to west, each with three
// E1 plates whose 63 port rows are all cross-connected to the next half-set's (half-sets 1-2, 3-4,
// ...), with a transit map and links: what a full ring file carries. Returns the ring's code.
inline int makeFullRing(rc::db::Database& database, const QString& name, int halfSets,
                        int serialBase = 300000)
{
    const QSqlDatabase db = database.database();
    rc::db::WriteTransaction tx(db);
    insertRow(
        db, "NameRing",
        {{"Name", name}, {"IP", "10.20.30.40"}, {"localSerialnumber", QString::number(serialBase + 1)}});
    int ring = 0;
    {
        QSqlQuery q =
            rc::db::execOrThrow(db, "select kod from namering where name=? and visible=true", {name});
        q.next();
        ring = q.value(0).toInt();
    }
    rc::db::SchemaUpkeep upkeep(db);
    upkeep.setCallerTransaction(true);
    upkeep.createRingTables(ring);
    const QString table = rc::db::Schema::linkSetupTable(ring);
    QList<qint64> ids;
    for (int i = 0; i < halfSets; ++i) {
        QString map;
        for (int c = 1; c <= 63; ++c)
            map += QChar(char16_t(c % 3 == 0 ? 100 + c : 1));
        map += QString(3, QChar(char16_t(1)));
        insertRow(db, "Devices",
                  {{"loop", ring},
                   {"device", i + 1},
                   {"Name", QStringLiteral("Узел %1, стойка %2").arg(i + 1).arg(i / 8 + 1)},
                   {"SerialNumber", QString::number(serialBase + i + 1)},
                   {"plate1", 1},
                   {"plate2", 1},
                   {"plate3", 1},
                   {"diagramtop", 100 + 80 * (i / 8)},
                   {"diagramleft", 60 + 190 * (i % 8)},
                   {"WZavorot", map},
                   {"J0IDW", QStringLiteral("N4 %1").arg(serialBase + i + 1)},
                   {"TypeJ0IDW", true},
                   {"s1", 2},
                   {"s2", 1}});
        QSqlQuery q = rc::db::execOrThrow(db, "select max(id) from devices");
        q.next();
        ids << q.value(0).toLongLong();
    }
    for (int i = 0; i < halfSets; ++i) {
        rc::db::execOrThrow(
            db,
            "update devices set diagramd0=?,diagramd1=?,diagramlinkpoint0='T',diagramlinkpoint1='S',"
            "linkpoint0=1,linkpoint1=0 where id=?",
            {ids[(i + halfSets - 1) % halfSets], ids[(i + 1) % halfSets], ids[i]});
        insertRow(db, "Briges",
                  {{"DeviceFrom", ids[i]},
                   {"DeviceTo", ids[(i + 1) % halfSets]},
                   {"ChanelCount", 63},
                   {"kodNameRing", ring}});
    }
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("insert into %1 (KodDevice,PlateTo,NPort,plate,NPotok,W,P,WE,J2ID,J2ST,VCST,PRMD) "
                       "values (?,1,?,?,?,?,?,?,?,?,2,?)")
            .arg(table));
    for (int i = 0; i < halfSets; ++i) {
        for (int slot = 1; slot <= 3; ++slot) {
            for (int port = 1; port <= 21; ++port) {
                const int channel = (slot - 1) * 21 + port;
                for (const QVariant& v :
                     QVariantList{ids[i], port, slot, port, channel, 64 - channel, i % 2 == 0,
                                  QStringLiteral("J2 %1.%2").arg(slot).arg(port),
                                  QStringLiteral("J2, %1").arg(i), QString::fromUtf8("статический")})
                    insert.addBindValue(v);
                if (!insert.exec())
                    rc::db::throwQueryError(insert, "insert");
            }
        }
    }
    insert.finish();
    // Every row of an odd half-set is linked with the same port of the next one.
    rc::db::execOrThrow(
        db, QStringLiteral(
                "update %1 set platefrom=(select b.kod from %1 b join devices da on da.id=%1.koddevice "
                "join devices db on db.id=b.koddevice where b.plate=%1.plate and b.nport=%1.nport and "
                "db.device = case when da.device % 2 = 1 then da.device + 1 else da.device - 1 end "
                "and db.loop=da.loop and db.visible=true)")
                .arg(table));
    tx.commit();
    return ring;
}

// A value with its kind: "-" for null, "i:" integer, "s:" text (exact), "d:" anything else.
inline QString render(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("-");
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return QStringLiteral("i:") + v.toString();
    case QMetaType::QString:
        return QStringLiteral("s:") + v.toString();
    default:
        return QStringLiteral("d:") + v.toString();
    }
}

// Every row of the ring (its NameRing row, live half-sets, links and LinkSetup rows), field by field in
// the schema's order, with codes replaced by the row's place in its table ("#2") so that two copies of a
// ring compare equal. A reference to a row outside the ring reads "#0". Fields in `masked` are left out.
inline QStringList ringRows(const QSqlDatabase& db, int ring, const QStringList& masked = {})
{
    using rc::db::Family;
    using rc::db::Schema;
    QHash<qint64, int> devices;
    QHash<qint64, int> links;
    {
        QSqlQuery q = rc::db::execOrThrow(
            db, "select id from devices where visible=true and loop=? order by id", {ring});
        while (q.next())
            devices.insert(q.value(0).toLongLong(), int(devices.size()) + 1);
        QSqlQuery l = rc::db::execOrThrow(
            db, QStringLiteral("select kod from %1 order by kod").arg(Schema::linkSetupTable(ring)));
        while (l.next())
            links.insert(l.value(0).toLongLong(), int(links.size()) + 1);
    }
    auto ref = [](const QHash<qint64, int>& codes, const QVariant& v) {
        if (v.isNull())
            return QStringLiteral("-");
        return QStringLiteral("#%1").arg(codes.value(v.toLongLong(), 0));
    };
    QStringList out;
    auto dump = [&](const QString& word, Family family, const QString& table, const QString& where,
                    const QVariantList& args, const QString& order) {
        const auto& structure = Schema::structure(family);
        QSqlQuery q = rc::db::execOrThrow(
            db, QStringLiteral("select * from %1 where %2 order by %3").arg(table, where, order), args);
        while (q.next()) {
            QStringList fields;
            for (const auto& f : structure.fields) {
                if (masked.contains(f.name) || f.type == rc::db::FieldType::AutoInc)
                    continue;
                const QVariant v = q.value(f.name);
                QString text;
                const QString n = f.name.toLower();
                if (n == "loop" || n == "kodnamering")
                    text = v.toInt() == ring ? QStringLiteral("ring") : render(v);
                else if (n == "diagramd0" || n == "diagramd1" || n == "devicefrom" || n == "deviceto" ||
                         n == "koddevice")
                    text = ref(devices, v);
                else if (n == "platefrom")
                    text = ref(links, v);
                else
                    text = render(v);
                fields << f.name + "=" + text;
            }
            out << word + ": " + fields.join(QStringLiteral("; "));
        }
    };
    dump("namering", Family::NameRing, "namering", "kod=?", {ring}, "kod");
    dump("devices", Family::Devices, "devices", "visible=true and loop=?", {ring}, "id");
    dump("briges", Family::Briges, "briges", "kodnamering=?", {ring}, "kod");
    dump("linksetup", Family::LinkSetup, Schema::linkSetupTable(ring), "1=1", {}, "kod");
    return out;
}

} // namespace rc::testing
