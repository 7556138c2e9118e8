// Helpers for tests that run the ringsim program as a separate process.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace rc::testing {

// A loopback TCP port nobody listens on at the moment of asking.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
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

} // namespace rc::testing
