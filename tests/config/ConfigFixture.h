// A database with rings of half-sets and LinkSetup rows, for the tract assignment model, its windows and the
// benchmark.
#pragma once

#include "../db/DbFixture.h"
#include "SqlRows.h"
#include "db/SqlUtil.h"

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantMap>

namespace rc::testing {

struct ConfigDb : TempDatabase
{
    explicit ConfigDb(const QString& connectionName = rc::db::Connection::mainName)
        : TempDatabase(connectionName)
    {
        startUp();
    }

    // A live ring with its per-ring tables; `fields` go into its NameRing row.
    int addRing(const QString& name, const QVariantMap& fields = {})
    {
        QVariantMap row = fields;
        row.insert(QStringLiteral("name"), name);
        const int kod = insertRow(db(), QStringLiteral("namering"), row);
        rc::db::SchemaUpkeep(db()).createRingTables(kod);
        return kod;
    }

    // n half-sets "П1".."Пn" (serials 2000nn) closed into a ring: each one's west neighbour (DiagramD0) is
    // the previous one, its east neighbour (DiagramD1) the next one.
    QList<int> addClosedRing(int ring, int n, int firstSerial = 200001)
    {
        QList<int> ids;
        for (int i = 0; i < n; ++i)
            ids << insertRow(db(), QStringLiteral("devices"),
                             {{QStringLiteral("loop"), ring},
                              {QStringLiteral("device"), i + 1},
                              {QStringLiteral("name"), QStringLiteral("П%1").arg(i + 1)},
                              {QStringLiteral("serialnumber"), QString::number(firstSerial + i)}});
        for (int i = 0; i < n; ++i)
            exec(QStringLiteral("update devices set diagramD0=?,diagramD1=? where id=?"),
                 {ids[(i + n - 1) % n], ids[(i + 1) % n], ids[i]});
        return ids;
    }

    // One row of LinkSetup<ring>; defaults: an E1 port row.
    int addRow(int ring, const QVariantMap& fields)
    {
        QVariantMap row = {{QStringLiteral("plateto"), 1},
                           {QStringLiteral("nthread"), 1},
                           {QStringLiteral("linksetup"), true},
                           {QStringLiteral("adjust"), true},
                           {QStringLiteral("prmd"), QStringLiteral("отсутствует")}};
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            row.insert(it.key(), it.value());
        if (!row.contains(QStringLiteral("npotok")) && row.contains(QStringLiteral("nport")))
            row.insert(QStringLiteral("npotok"), row.value(QStringLiteral("nport")));
        return insertRow(db(), QStringLiteral("linksetup%1").arg(ring), row);
    }
    // An E1 tract end (port row) of a half-set.
    int addTract(int ring, int device, int slot, int port, int w = 0, bool we = true, int p = 0)
    {
        return addRow(ring, {{QStringLiteral("koddevice"), device},
                             {QStringLiteral("plate"), slot},
                             {QStringLiteral("nport"), port},
                             {QStringLiteral("w"), w},
                             {QStringLiteral("p"), p},
                             {QStringLiteral("we"), we}});
    }
    void link(int ring, int a, int b)
    {
        exec(QStringLiteral("update linksetup%1 set platefrom=? where kod=?").arg(ring), {b, a});
        exec(QStringLiteral("update linksetup%1 set platefrom=? where kod=?").arg(ring), {a, b});
    }
    QVariant field(int ring, int kod, const QString& name)
    {
        return scalar(QStringLiteral("select %1 from linksetup%2 where kod=?").arg(name).arg(ring), {kod});
    }
    // Everything the saved state of a ring holds (its NameRing, Devices, Briges and LinkSetup rows), one line
    // per row, to compare before and after.
    QStringList savedState(int ring) const
    {
        QStringList out;
        const auto dump = [&](const QString& table, const QString& where) {
            QSqlQuery q = rc::db::execOrThrow(
                db(), QStringLiteral("select * from %1 where %2 order by 1").arg(table, where), {ring});
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString();
                out << table + u':' + values.join(u'|');
            }
        };
        dump(QStringLiteral("namering"), QStringLiteral("kod=?"));
        dump(QStringLiteral("devices"), QStringLiteral("loop=?"));
        dump(QStringLiteral("briges"), QStringLiteral("kodnamering=?"));
        dump(QStringLiteral("linksetup%1").arg(ring), QStringLiteral("? is not null"));
        return out;
    }
};

// A closed ring of n half-sets "П1".."Пn" with an E1 plate in slot 1, and `ports` E1 port rows in each of the
// slots 1..slotCount of every half-set.
struct E1Ring
{
    int kod = 0;
    QList<int> ids;
    QList<QList<int>> ports; // per half-set, the kods of its port rows in slot and port order
};

inline E1Ring e1Ring(ConfigDb& d, int n, int ports, const QVariantMap& ringFields = {}, int slotCount = 1)
{
    E1Ring r;
    r.kod = d.addRing(QStringLiteral("Кольцо"), ringFields);
    r.ids = d.addClosedRing(r.kod, n);
    d.exec(QStringLiteral("update devices set plate1=1 where loop=?"), {r.kod});
    for (int id : std::as_const(r.ids)) {
        QList<int> kods;
        for (int s = 1; s <= slotCount; ++s)
            for (int p = 1; p <= ports; ++p)
                kods << d.addTract(r.kod, id, s, p);
        r.ports << kods;
    }
    return r;
}

// An Ethernet port (six-port plate) in slot `slot` with its streams (stream numbers given); it declares
// `nThread` streams, by default as many as given.
inline int ethernetPort(ConfigDb& d, int ring, int device, int slot, int port, const QList<int>& streams,
                        int nThread = -1)
{
    const int kod = d.addRow(ring, {{"koddevice", device},
                                    {"plate", slot},
                                    {"plateto", 6},
                                    {"nport", port},
                                    {"nthread", nThread < 0 ? int(streams.size()) : nThread},
                                    {"linksetup", false}});
    for (int s : streams)
        d.addRow(ring, {{"koddevice", device},
                        {"plate", slot},
                        {"plateto", 1},
                        {"nport", port},
                        {"npotok", s},
                        {"adjust", false}});
    return kod;
}

// A ring of n half-sets, three E1 plates each, where every half-set sends ten tracts to each of its three
// nearest half-sets to the west (over 0, 1 and 2 transit half-sets), with working channels chosen so that no
// side holds a channel twice: 60 of the 63 tracts of every half-set in use. Returns the ring code.
inline int buildBusyRing(ConfigDb& d, int n, QList<int>* idsOut = nullptr)
{
    const int ring = d.addRing(QStringLiteral("Нагруженное кольцо"));
    const QList<int> ids = d.addClosedRing(ring, n, 300001);
    d.exec(QStringLiteral("update devices set plate1=1,plate2=1,plate3=1 where loop=?"), {ring});
    QSqlDatabase db = d.db();
    rc::db::WriteTransaction tx(db);
    // kods[i][slot-1][port-1]
    QList<QList<QList<int>>> kods(n, QList<QList<int>>(3, QList<int>(21, 0)));
    for (int i = 0; i < n; ++i)
        for (int slot = 1; slot <= 3; ++slot)
            for (int port = 1; port <= 21; ++port)
                kods[i][slot - 1][port - 1] = d.addTract(ring, ids[i], slot, port);
    for (int i = 0; i < n; ++i) {
        for (int slot = 1; slot <= 3; ++slot) {
            const int t = (i - slot + n) % n; // the far end, `slot` half-sets to the west
            for (int k = 1; k <= 10; ++k) {
                const int east = kods[i][slot - 1][k - 1]; // ports 1..10 send west
                const int west = kods[t][slot - 1][k + 9]; // ports 11..20 receive from the east
                // East end: a working channel leaving west, unique on its span per slot; west end: a channel
                // arriving from the east, above the ones the east ends use.
                const int eastChannel = (slot - 1) * 10 + k;
                const int westChannel = slot == 1 ? eastChannel : 30 + (slot - 2) * 10 + k;
                d.exec(QStringLiteral("update linksetup%1 set platefrom=?,w=?,we=true where kod=?").arg(ring),
                       {west, eastChannel, east});
                d.exec(
                    QStringLiteral("update linksetup%1 set platefrom=?,w=?,we=false where kod=?").arg(ring),
                    {east, westChannel, west});
            }
        }
    }
    tx.commit();
    if (idsOut)
        *idsOut = ids;
    return ring;
}

} // namespace rc::testing
