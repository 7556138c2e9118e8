// The ring the in-process engine benches poll: one ring "bench" with its gateway at 127.0.0.1, in the
// database and in the ring simulator running in this process. Header only; needs rc_db and rc_ringsim.
#pragma once

#include "BenchSupport.h"
#include "SimulatedRing.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ringsim/Simulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>

namespace rc::bench {

// Ring 1 "bench" of the half-sets with these serial numbers (the first the gateway), every one reading both
// optics ("oerr w"/"oerr e"/"c2rd w"/"c2rd e").
inline void seedOpticsRing(rc::db::Database& db, const QStringList& serials)
{
    rc::db::execOrThrow(db.database(),
                        "insert into namering (name, ip, localSerialnumber, ring) values "
                        "('bench', '127.0.0.1', ?, 1)",
                        {serials.value(0)});
    db.createRingTables(1);
    for (int i = 0; i < serials.size(); ++i)
        rc::db::execOrThrow(
            db.database(),
            "insert into devices (loop, device, name, serialnumber, oerrmonw, oerrmone) values "
            "(1, ?, ?, ?, 1, 1)",
            {i + 1, serials.at(i), serials.at(i)});
}

// Starts the simulator on ring "bench" at 127.0.0.1:`port` with the half-sets (objects with at least
// "serial") and the timing, on the manual clock; false, told on stderr, when it does not start.
inline bool startBenchRing(rc::ringsim::Simulator& sim, quint16 port, const QJsonArray& halfSets,
                           const QJsonObject& timing)
{
    const QJsonObject ring{{"name", "bench"},
                           {"address", "127.0.0.1"},
                           {"port", port},
                           {"timing", timing},
                           {"halfSets", halfSets}};
    QString error;
    if (!rc::testing::startManualRing(sim, ring, &error)) {
        std::fprintf(stderr, "ringsim: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// A ring "bench" of half-sets that all read both optics (seedOpticsRing), in a database in a temporary folder
// and behind the simulator in this process with no delays.
struct OpticsRing
{
    QTemporaryDir dir;
    rc::db::Database db{dir.path()};
    rc::ringsim::Simulator sim;
    quint16 port = 0;

    // The half-sets with these serial numbers (the first the gateway) on a free port; false, told on stderr,
    // when the simulator does not start.
    bool start(const QStringList& serials)
    {
        port = freePort();
        seedOpticsRing(db, serials);
        QJsonArray halfSets;
        for (const QString& serial : serials)
            halfSets.append(QJsonObject{{"serial", serial}});
        return startBenchRing(sim, port, halfSets, QJsonObject{{"connMs", 0}, {"replyMs", 0}});
    }
};

} // namespace rc::bench
