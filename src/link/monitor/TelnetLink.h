#pragma once

#include "link/Commands.h"
#include "link/ReplyBuffer.h"
#include "link/TelnetCodec.h"
#include "link/monitor/Timings.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QTcpSocket;

namespace rc::link {

// One TELNET session to a ring's gateway: the socket, the TELNET layer (option negotiation answered, data
// unescaped), the reply buffer with its prompt and marker watch, and the inactivity timer.
//
// Received data goes, run by run, to the data handler, which passes every byte into the reply buffer
// (takeByte() tells what the byte completed: prompt, end of line, reply marker), so the owner can run its
// parser over the text exactly as it stood. The handler may close the link; the rest of the run is then
// dropped.
//
// Lives in the thread that creates it (the monitoring thread); not thread-safe.
class TelnetLink : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Closed,
        Connecting,
        Connected
    };
    // Takes each run of received data (TELNET decoded) and passes its bytes, in order, through takeByte().
    // It stops at the first byte after which the session changed (closed or opened again by it).
    using DataHandler = std::function<void(QByteArrayView)>;
    // The most received bytes the socket holds before they are handled.
    static constexpr qint64 ReadChunk = 64 * 1024; // the most taken from the socket at one time

    explicit TelnetLink(Timings timings = {}, QObject* parent = nullptr);
    ~TelnetLink() override;

    // Without a handler the link appends what it receives to the buffer itself.
    void setDataHandler(DataHandler handler) { m_onData = std::move(handler); }
    void setTimings(const Timings& timings) { m_timings = timings; }

    // Closes any session, then connects to the address and starts the inactivity timer.
    void open(const QString& address, quint16 port);
    // Closes the session at once (nothing more is received) and stops the inactivity timer. No signal.
    void close();

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    // Received bytes are going through the byte handler (readDone() follows).
    bool isDelivering() const { return m_delivering; }
    // The bytes the read being delivered took from the socket (before TELNET decoding).
    qsizetype readSize() const { return m_readSize; }
    // Counts the sessions: changes whenever the link is opened or closed.
    quint64 session() const { return m_session; }
    // The address the link was last opened to (kept after close, as the port keeps its address).
    const QString& address() const { return m_address; }
    quint16 port() const { return m_port; }

    // A command line goes out in two halves: its reply is awaited (its marker watched, the inactivity
    // timer restarted for a command's answer) ...
    void expect(const Command& command);
    // ... and the line (text + CR) is written, restarting the inactivity timer. The engine may write a
    // command before it expects it, while the reply to the command before is still being read.
    void write(const Command& command);
    // Sends "conn " + serial. Until the next prompt the inactivity timer runs with the longer duration for
    // crossing the ring (the gateway echoes at once; the addressed half-set answers later).
    void sendConn(QStringView serial);
    // Sends bytes as typed into the terminal.
    void sendRaw(QByteArrayView bytes);

    void restartIdleTimer();
    void stopIdleTimer();
    bool idleTimerActive() const { return m_idle.isActive(); }

    ReplyBuffer& buffer() { return m_buffer; }
    const ReplyBuffer& buffer() const { return m_buffer; }
    // Appends one received byte to the buffer (a prompt ends the wait for an answered "conn"). Inline: it
    // runs for every received byte.
    ReplyBuffer::Step takeByte(char byte)
    {
        const ReplyBuffer::Step step = m_buffer.push(byte);
        if (step.prompt)
            m_awaitingConn = false;
        return step;
    }

    // Bytes written to and received from the socket since creation, and connections attempted (for
    // measurements).
    qint64 bytesSent() const { return m_bytesSent; }
    qint64 bytesReceived() const { return m_bytesReceived; }
    quint64 connectAttempts() const { return m_connectAttempts; }

signals:
    // The TCP session is up.
    void connected();
    // A socket error (not the peer closing the session).
    void failed(QAbstractSocket::SocketError error, const QString& text);
    // The peer closed the session.
    void peerClosed();
    // No byte for the inactivity time.
    void idleTimeout();
    // Data received (TELNET negotiation removed) and lines sent, for the terminal.
    void received(const QByteArray& data);
    void sent(const QByteArray& data);
    // Everything of one read from the socket has gone through the byte handler (the place to act on what
    // it found without a round through the event loop).
    void readDone();

private:
    void onReadyRead();
    // Writes text + more + CR.
    void writeLine(QStringView text, QStringView more = {});
    void onData(QByteArrayView data);
    void onError(QAbstractSocket::SocketError error);
    void writeToSocket(QByteArrayView bytes);
    void makeSession();

    Timings m_timings;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<TelnetCodec> m_codec;
    std::unique_ptr<TelnetCodec> m_retired; // a codec replaced while it was delivering data
    ReplyBuffer m_buffer;
    DataHandler m_onData;
    // The inactivity timer is moved on lazily: a restart only notes the new end, and a timer that fires
    // before it is started again for the rest (two timer restarts per command cost more than the clock
    // reads).
    QTimer m_idle;
    QElapsedTimer m_idleClock;
    qint64 m_idleEnd = 0;     // on m_idleClock: the inactivity time ends here
    qint64 m_idleFiresAt = 0; // on m_idleClock: the running timer fires here
    State m_state = State::Closed;
    QString m_address;
    quint16 m_port = 0;
    quint64 m_session = 0; // changes with every open and close
    bool m_delivering = false;
    QByteArray m_readChunk; // what one read took from the socket
    QByteArray m_wire;      // the command going out, kept for its room
    qsizetype m_readSize = 0;
    bool m_awaitingConn = false;
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;
    quint64 m_connectAttempts = 0;
};

} // namespace rc::link
