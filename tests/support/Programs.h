// Helpers for tests that run the ringcenter and ringsim programs as separate processes.
#pragma once

#include "RingsimControl.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace rc::testing {

// Every command ringsim has received so far (objects with "to" and "text").
inline QJsonArray ringsimLog(quint16 port)
{
    return ringsimControl(port, {{"op", "log"}, {"since", 0}}).value("entries").toArray();
}

// Writes the scenario to `file` and starts the ringsim program on it; true once its control socket
// (`controlPort`, as the scenario names it) answers.
inline bool startRingsim(QProcess& sim, const QJsonObject& scenario, const QString& file, quint16 controlPort)
{
    if (!writeRingsimScenario(scenario, file))
        return false;
    sim.start(QStringLiteral(RC_BIN_DIR "/ringsim"), {QStringLiteral("--quiet"), file});
    if (!sim.waitForStarted(5000))
        return false;
    return QTest::qWaitFor(
        [controlPort] {
            return ringsimControl(controlPort, {{"op", "sessions"}}).value("ok").toBool();
        },
        10000);
}

// A private home for ringcenter processes: the runtime folder (owner only, as XDG requires) and the
// settings folder live under `home`.
inline bool prepareRingcenterHome(const QString& home)
{
    const QString runtime = home + QStringLiteral("/runtime");
    return QDir().mkpath(runtime) &&
           QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The environment of a ringcenter process living in `home` (see prepareRingcenterHome), offscreen.
inline QProcessEnvironment ringcenterEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return env;
}

// Starts the ringcenter program in `home` with the arguments; true once it runs.
inline bool startRingcenter(QProcess& center, const QString& home, const QStringList& args)
{
    center.setProcessEnvironment(ringcenterEnvironment(home));
    center.start(QStringLiteral(RC_BIN_DIR "/ringcenter"), args);
    return center.waitForStarted(10000);
}

} // namespace rc::testing
