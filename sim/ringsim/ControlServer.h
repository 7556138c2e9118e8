#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace rc::ringsim {

class Simulator;

// The control interface on a socket: one JSON object per line in, one JSON object per line out (the answer of
// Simulator::control()). Meant for tests and people on the same machine; it listens on a loopback address
// unless told otherwise.
class ControlServer : public QObject
{
    Q_OBJECT

public:
    ControlServer(Simulator& simulator, QObject* parent);

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }

private:
    void onNewConnection();

    Simulator& m_simulator;
    QTcpServer m_server;
};

} // namespace rc::ringsim
