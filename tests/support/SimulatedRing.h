// One ring behind the ring simulator running in this process, and the same ring in the database: for the
// tests and benches that poll or write a ring on the loopback. Needs rc_db and rc_ringsim.
#pragma once

#include "RingsimControl.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "ringsim/Simulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace rc::testing {

// Loads a scenario of this one ring (an entry of a scenario's "rings") on the manual clock and starts the
// simulator; false, with the reason in `error`, when either fails.
inline bool startManualRing(rc::ringsim::Simulator& sim, const QJsonObject& ring, QString* error)
{
    return sim.loadScenario(QJsonObject{{"clock", "manual"}, {"rings", QJsonArray{ring}}}, error) &&
           sim.start(error);
}

// The ring "Кольцо" with its gateway `gatewaySerial` at 127.0.0.1, closed or not, and its tables; its kod.
inline int addLoopbackRing(rc::db::Database& db, const QString& gatewaySerial, bool closed)
{
    const int kod =
        rc::db::execOrThrow(db.database(),
                            "insert into namering (name,ip,localserialnumber,ring) values (?,?,?,?)",
                            {QStringLiteral("Кольцо"), QStringLiteral("127.0.0.1"), gatewaySerial, closed})
            .lastInsertId()
            .toInt();
    db.createRingTables(kod);
    return kod;
}

} // namespace rc::testing
