#pragma once

#include "link/TelnetCodec.h"
#include "ringsim/Interpreter.h"
#include "ringsim/Ring.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace rc::ringsim {

class Simulator;

// One TELNET connection to a ring's gateway: echoes what it receives, collects lines, runs them and sends the
// replies, the prompts and the notifications in order.
class GatewaySession : public QObject
{
    Q_OBJECT

public:
    GatewaySession(Simulator& simulator, Ring& ring, QTcpSocket* socket, int id, QObject* parent);
    ~GatewaySession() override;

    int id() const { return m_id; }
    const QString& addressed() const { return m_addressed; }
    // Queues output; it goes out `delayMs` from now, and never before what was queued earlier.
    void send(const QByteArray& bytes, int delayMs = 0);
    void sendNotification(const QString& serial, const QString& message);
    void sendLongLine(int bytes);
    // Lines ended by ESC and one more character, `bytes` in all, with no prompt.
    void sendLines(int bytes);
    void close();

signals:
    void closed(rc::ringsim::GatewaySession* session);

private:
    void onReadyRead();
    void onData(QByteArrayView data);
    void onLine(const QString& line);
    void deliver(const Outcome& outcome);
    void flush();
    QByteArray prompt() const;

    struct Pending
    {
        qint64 due = 0;
        QByteArray bytes;
        bool closeAfter = false;
    };

    Simulator& m_simulator;
    Ring& m_ring;
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<rc::link::TelnetCodec> m_codec;
    int m_id;
    QString m_addressed;
    QByteArray m_line;
    bool m_skipAfterCr = false;
    bool m_closing = false;
    QList<Pending> m_queue;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The gateway of one ring: a TELNET server at the ring's address and port.
class GatewayServer : public QObject
{
    Q_OBJECT

public:
    GatewayServer(Simulator& simulator, Ring& ring, QObject* parent);

    Ring& ring() const { return m_ring; }
    bool listen(QString* error);
    // Stops listening and closes every connection.
    void close();
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_port; }
    const QList<GatewaySession*>& sessions() const { return m_sessions; }
    void dropSessions();
    void broadcastNotification(const QString& serial, const QString& message);
    void broadcastLongLine(int bytes);
    void broadcastLines(int bytes);
    // Connections accepted since the start, refused ones included.
    int connectionAttempts() const { return m_attempts; }

private:
    void onNewConnection();

    Simulator& m_simulator;
    Ring& m_ring;
    QTcpServer m_server;
    quint16 m_port = 0;
    QList<GatewaySession*> m_sessions;
    int m_attempts = 0;
};

} // namespace rc::ringsim
