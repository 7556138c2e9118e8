#include "link/monitor/TelnetLink.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace rc::link {

TelnetLink::TelnetLink(Timings timings, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
{
    m_idle.setSingleShot(true);
    m_idleClock.start();
    connect(&m_idle, &QTimer::timeout, this, [this] {
        const qint64 left = m_idleEnd - m_idleClock.elapsed();
        if (left > 0) {
            m_idleFiresAt = m_idleEnd;
            m_idle.start(int(left));
            return;
        }
        emit idleTimeout();
    });
}

TelnetLink::~TelnetLink()
{
    close();
}

void TelnetLink::makeSession()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // The socket may be in the middle of emitting; let its thread's loop delete it.
        m_socket.release()->deleteLater();
    }
    if (m_delivering)
        m_retired = std::move(m_codec);
    m_codec = std::make_unique<TelnetCodec>(
        TelnetCodec::Role::Client, [this](QByteArrayView bytes) { writeToSocket(bytes); },
        [this](QByteArrayView data) { onData(data); });
}

void TelnetLink::open(const QString& address, quint16 port)
{
    close();
    makeSession();
    m_buffer.clear();
    m_buffer.forgetPrompt();
    m_buffer.watchMarker({});
    m_address = address;
    m_port = port;
    m_awaitingConn = false;
    m_state = State::Connecting;
    ++m_session;
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setProxy(QNetworkProxy::NoProxy);
    QTcpSocket* socket = m_socket.get();
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_socket.get())
            return;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_state = State::Connected;
        m_codec->start();
        emit connected();
    });
    connect(socket, &QTcpSocket::readyRead, this, &TelnetLink::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &TelnetLink::onError);
    restartIdleTimer();
    ++m_connectAttempts;
    // Unbuffered: a command goes to the kernel at once and a read takes what the kernel holds, without the
    // socket's own buffers and the notifier switching they need.
    socket->connectToHost(address, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void TelnetLink::close()
{
    m_idle.stop();
    if (m_state == State::Closed && !m_socket)
        return;
    m_state = State::Closed;
    ++m_session;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
}

void TelnetLink::writeToSocket(QByteArrayView bytes)
{
    if (!m_socket || m_state != State::Connected)
        return;
    m_bytesSent += bytes.size();
    m_socket->write(bytes.data(), bytes.size());
    // Out at once: what the kernel did not take waits for the next turn of the event loop otherwise. (A
    // failed write has already closed the session through onError.)
    if (m_socket)
        m_socket->flush();
}

void TelnetLink::expect(const Command& command)
{
    m_buffer.watchMarker(command.marker);
    m_awaitingConn = false;
    restartIdleTimer();
}

void TelnetLink::write(const Command& command)
{
    restartIdleTimer();
    writeLine(command.text);
}

void TelnetLink::sendConn(QStringView serial)
{
    m_buffer.watchMarker({});
    m_awaitingConn = true;
    restartIdleTimer();
    writeLine(u"conn ", serial);
}

void TelnetLink::writeLine(QStringView text, QStringView more)
{
    wireInto(m_wire, text, more); // into the kept buffer: a command costs no allocation
    if (m_codec && m_state == State::Connected)
        m_codec->send(m_wire);
    emit sent(m_wire);
}

void TelnetLink::sendRaw(QByteArrayView bytes)
{
    if (m_codec && m_state == State::Connected)
        m_codec->send(bytes);
}

void TelnetLink::restartIdleTimer()
{
    const int interval = int((m_awaitingConn ? m_timings.afterConn : m_timings.idle).count());
    m_idleEnd = m_idleClock.elapsed() + interval;
    if (!m_idle.isActive() || m_idleFiresAt > m_idleEnd) {
        m_idleFiresAt = m_idleEnd;
        m_idle.start(interval);
    }
}

void TelnetLink::stopIdleTimer()
{
    m_idle.stop();
}

void TelnetLink::onReadyRead()
{
    if (!m_socket)
        return;
    // At most one chunk per read: what is left waits in the kernel and the socket reports it again, so a peer
    // that streams faster than its bytes are handled is held back by the network, not by this process.
    if (m_readChunk.size() != ReadChunk)
        m_readChunk.resize(ReadChunk);
    const qint64 n = m_socket->read(m_readChunk.data(), m_readChunk.size());
    if (n < 0) {
        // An unbuffered socket tells of the end of the session (or a failed read) only here, by no signal.
        onError(m_socket->error());
        return;
    }
    if (n == 0)
        return;
    const QByteArrayView raw(m_readChunk.constData(), n);
    m_readSize = n;
    m_bytesReceived += raw.size();
    restartIdleTimer();
    m_delivering = true;
    TelnetCodec* codec = m_codec.get();
    codec->receive(raw);
    m_delivering = false;
    const bool broken = codec == m_codec.get() && codec->failed() && m_state == State::Connected;
    m_retired.reset();
    if (broken) {
        // The peer broke the TELNET protocol beyond repair: the session is given up like a failed socket.
        const QString text = m_codec->errorString();
        close();
        emit failed(QAbstractSocket::UnknownSocketError, text);
        return;
    }
    emit readDone();
}

void TelnetLink::onData(QByteArrayView data)
{
    const quint64 session = m_session;
    emit received(data.toByteArray());
    if (session != m_session)
        return; // closed by a receiver
    if (m_onData) {
        m_onData(data);
        return;
    }
    for (char byte : data)
        takeByte(byte);
}

void TelnetLink::onError(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    const QString text = m_socket->errorString();
    const bool byPeer = error == QAbstractSocket::RemoteHostClosedError;
    m_idle.stop();
    m_state = State::Closed;
    ++m_session;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket.release()->deleteLater();
    if (byPeer)
        emit peerClosed();
    else
        emit failed(error, text);
}

} // namespace rc::link
