// Talking to a ringsim process: a free port for it, its scenario file and its control socket. Plain Qt (Core
// and Network), so that the bench programs can use it as well as the tests.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace rc::testing {

// A TCP port on `address` (the loopback by default) nobody listens on at the moment of asking.
inline quint16 freePort(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
{
    QTcpServer probe;
    probe.listen(address, 0);
    return probe.serverPort();
}

// One request to ringsim's control socket and its one-line answer (empty on no answer within 3 s).
inline QJsonObject ringsimControl(quint16 port, const QJsonObject& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray line;
    QElapsedTimer timer;
    timer.start();
    while (!line.contains('\n') && timer.elapsed() < 3000) {
        socket.waitForReadyRead(100);
        line += socket.readAll();
    }
    return QJsonDocument::fromJson(line.trimmed()).object();
}

// Writes a ringsim scenario to `file`; false when it cannot be written.
inline bool writeRingsimScenario(const QJsonObject& scenario, const QString& file)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(scenario).toJson()) >= 0;
}

} // namespace rc::testing
