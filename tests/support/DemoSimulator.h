// The ring simulator's demo scenario run in-process on a free port of its gateway address (127.0.0.2),
// without its control socket, for tests of the whole control centre against the demo ring.
#pragma once

#include "ringsim/Simulator.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

namespace rc::testing {

inline bool startDemoSimulator(rc::ringsim::Simulator& sim, quint16& port)
{
    QFile file(QStringLiteral(RC_SOURCE_DIR "/sim/ringsim/demo.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
    scenario.remove(QStringLiteral("control"));
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        return false;
    port = probe.serverPort();
    probe.close();
    QJsonArray rings = scenario.value(QStringLiteral("rings")).toArray();
    QJsonObject ring = rings.at(0).toObject();
    ring.insert(QStringLiteral("port"), port);
    rings.replace(0, ring);
    scenario.insert(QStringLiteral("rings"), rings);
    QString error;
    if (!sim.loadScenario(scenario, &error) || !sim.start(&error)) {
        qWarning() << error;
        return false;
    }
    return true;
}

} // namespace rc::testing
