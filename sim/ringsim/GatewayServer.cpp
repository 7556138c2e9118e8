/*
 * Serves one ring's gateway over Telnet. GatewayServer listens on the ring's address, applies the
 * refuse fault, creates a GatewaySession per connection and keeps a list of them for broadcasts
 * and drops. A session decodes Telnet through TelnetCodec, edits and echoes typed characters,
 * hands each finished line to onLine(), where shared ring faults are checked and used up before
 * the Interpreter answers, and queues all output in a time-ordered queue that flush() writes out.
 * A session ends through close() or a disconnect, emitting closed(); the server then removes and
 * deletes it, ignoring a repeat.
 */
#include "ringsim/GatewayServer.h"

#include "ringsim/Simulator.h"

namespace rc::ringsim {

namespace {

// Every line a half-set outputs ends with ESC and one more character; "ESC E" also moves a VT100 terminal to
// the next line.
const QByteArray LineEnd("\x1b"
                         "E");
// Longest typed line kept; further characters are dropped without echo.
constexpr qsizetype MaxLine = 4096;
// Fault output is split into sends of at most 64 KiB.
constexpr qsizetype LongLineChunk = 64 * 1024;

} // namespace

GatewaySession::GatewaySession(Simulator& simulator, Ring& ring, QTcpSocket* socket, int id, QObject* parent)
    : QObject(parent)
    , m_simulator(simulator)
    , m_ring(ring)
    , m_socket(socket)
    , m_id(id)
{
    // The session owns its socket, so deleting the session deletes the socket.
    socket->setParent(this);
    // Replies go out as soon as they are written, not held back to be merged with later ones.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &GatewaySession::flush);
    // The codec's first callback writes encoded bytes to the socket, the second passes decoded
    // user data to onData().
    m_codec = std::make_unique<rc::link::TelnetCodec>(
        rc::link::TelnetCodec::Role::Server,
        [this](QByteArrayView bytes) {
            if (m_socket)
                m_socket->write(bytes.data(), bytes.size());
        },
        [this](QByteArrayView data) { onData(data); });
    connect(socket, &QTcpSocket::readyRead, this, &GatewaySession::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this] { emit closed(this); });
    // The prompt starts as the gateway half-set's serial followed by '>'; without a gateway it is
    // just ">".
    if (HalfSet* gateway = ring.gateway())
        m_addressed = gateway->serial;
    // A silent ring accepts the connection but sends nothing, not even the Telnet start or a
    // prompt.
    if (!m_ring.faults.silent) {
        m_codec->start();
        send(prompt());
    }
}

GatewaySession::~GatewaySession() = default;

QByteArray GatewaySession::prompt() const
{
    return m_addressed.toLatin1() + '>';
}

void GatewaySession::send(const QByteArray& bytes, int delayMs)
{
    if (bytes.isEmpty() || m_closing)
        return;
    // Due times never go backwards, so output keeps its order: with the last item due at 500 ms
    // and now at 100 ms, a send with no delay is still due at 500 ms.
    qint64 due = m_clock.elapsed() + qMax(0, delayMs);
    if (!m_queue.isEmpty())
        due = qMax(due, m_queue.last().due);
    m_queue.append(Pending{due, bytes, false});
    // The timer only runs for the queue head; flush() re-arms it for the next item.
    if (!m_timer.isActive())
        m_timer.start(int(qMax<qint64>(0, m_queue.first().due - m_clock.elapsed())));
}

void GatewaySession::flush()
{
    const qint64 now = m_clock.elapsed();
    // Sends every item that is due; an item marked closeAfter closes the session and the rest of
    // the queue is discarded.
    while (!m_queue.isEmpty() && m_queue.first().due <= now) {
        const Pending item = m_queue.takeFirst();
        // Items due while the socket is not connected are still taken off the queue, only not
        // sent.
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
            m_codec->send(item.bytes);
        if (item.closeAfter) {
            close();
            return;
        }
    }
    if (!m_queue.isEmpty())
        m_timer.start(int(qMax<qint64>(0, m_queue.first().due - now)));
}

void GatewaySession::sendNotification(const QString& serial, const QString& message)
{
    const HalfSet* from = m_ring.find(serial);
    // The number of spaces after the colon comes from the sender's half-set, 2 for an unknown
    // serial, and negatives count as 0.
    const int spaces = from ? from->notifySpaces : 2;
    send(LineEnd + serial.toLatin1() + ':' + QByteArray(qMax(0, spaces), ' ') + message.toLatin1() + LineEnd +
         prompt());
}

void GatewaySession::sendLongLine(int bytes)
{
    static const QByteArray pattern("LONG LINE WITHOUT END 0123456789 ");
    QByteArray chunk;
    // Repeats the pattern with no line end at all: 100000 bytes go out as one 65536-byte send and
    // one 34464-byte send.
    for (qsizetype left = bytes; left > 0;) {
        chunk.clear();
        while (chunk.size() < qMin(left, LongLineChunk))
            chunk += pattern;
        chunk.truncate(qMin(left, LongLineChunk));
        left -= chunk.size();
        send(chunk);
    }
}

void GatewaySession::sendLines(int bytes)
{
    // One stream of numbered lines, cut into chunks; only the very end may cut a line short.
    QByteArray chunk;
    int number = 0;
    for (qsizetype left = bytes; left > 0;) {
        // A line cut at a chunk boundary stays in `chunk` and continues at the start of the next
        // send; lines are numbered from 1.
        const qsizetype size = qMin(left, LongLineChunk);
        while (chunk.size() < size)
            chunk += QByteArrayLiteral("LINE WITHOUT A PROMPT ") + QByteArray::number(++number) + LineEnd;
        send(chunk.first(size));
        chunk.remove(0, size);
        left -= size;
    }
}

void GatewaySession::close()
{
    // Runs once; pending replies are dropped so nothing more is written after closing starts.
    if (m_closing)
        return;
    m_closing = true;
    m_queue.clear();
    m_timer.stop();
    // While the socket is connected, closed() is emitted later through the disconnected()
    // connection set up in the constructor; otherwise it is emitted here.
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost(); // emits disconnected() once written out
    else
        emit closed(this);
}

void GatewaySession::onReadyRead()
{
    if (!m_socket)
        return;
    m_codec->receive(m_socket->readAll());
    // Telnet data the codec cannot handle ends the session.
    if (m_codec->failed())
        close();
}

void GatewaySession::onData(QByteArrayView data)
{
    QByteArray echo;
    const bool silent = m_ring.faults.silent;
    for (char c : data) {
        if (m_closing)
            return;
        // The CR flag survives between calls, so a CR ending one packet and an LF starting the
        // next still end only one line.
        const bool afterCr = m_skipAfterCr;
        m_skipAfterCr = false;
        // CR or a bare LF ends a line: "ab\r\n" gives one line "ab", while "ab\n\n" gives "ab" and
        // an empty line.
        if (c == '\r' || (c == '\n' && !afterCr)) {
            m_skipAfterCr = c == '\r';
            // The echo with its line end is queued before onLine(), so it always precedes the
            // reply to that line.
            if (!silent) {
                echo += LineEnd;
                send(echo);
            }
            echo.clear();
            const QString line = QString::fromLatin1(m_line);
            m_line.clear();
            onLine(line);
            continue;
        }
        if ((c == '\n' || c == '\0') && afterCr)
            continue; // CR LF and CR NUL end a line once
        // Backspace or DEL removes the last character and echoes "\b \b" to erase it on the
        // terminal; on an empty line nothing is echoed.
        if (c == '\b' || c == '\x7f') {
            if (!m_line.isEmpty()) {
                m_line.chop(1);
                echo += "\b \b";
            }
            continue;
        }
        // Other control characters and anything past MaxLine are dropped without echo.
        if (static_cast<unsigned char>(c) < 0x20 || m_line.size() >= MaxLine)
            continue;
        m_line += c;
        echo += c;
    }
    if (!silent)
        send(echo);
}

void GatewaySession::onLine(const QString& line)
{
    // Each line is recorded before faults are applied, so dropped, muted and silent lines still
    // show up.
    m_simulator.record(m_ring, m_id, m_addressed, line);
    RingFaults& faults = m_ring.faults;
    // dropAfter counts lines still let through, -1 meaning off: with 1, the first line is answered
    // and sets it to 0, and the second drops all of the ring's connections and resets it to -1.
    if (faults.dropAfter == 0) {
        faults.dropAfter = -1;
        m_simulator.dropConnections(m_ring);
        return;
    }
    if (faults.dropAfter > 0)
        --faults.dropAfter;
    if (faults.silent || faults.mute)
        return;
    // The long-line fault is used up once and replaces the answer to this line.
    if (faults.longLine > 0) {
        const int bytes = faults.longLine;
        faults.longLine = 0;
        sendLongLine(bytes);
        return;
    }
    // A new Interpreter is built for each line; state that must last lives in the ring.
    Interpreter interpreter(m_ring, m_simulator.clock());
    deliver(interpreter.execute(m_addressed, line));
}

void GatewaySession::deliver(const Outcome& outcome)
{
    // Notifications and a restart are timed from the same base as the reply, the restart 20 ms
    // after it.
    const int delay = qMax(0, m_ring.timing.replyMs) + qMax(0, outcome.delayMs);
    // A new address is applied before the prompt is built, so the prompt already shows it.
    if (outcome.address)
        m_addressed = *outcome.address;
    QByteArray bytes;
    for (const QString& line : outcome.lines)
        bytes += line.toLatin1() + LineEnd;
    if (outcome.prompt)
        bytes += prompt();
    send(bytes, delay);
    for (const Notification& notification : outcome.notifications)
        m_simulator.notify(m_ring, notification.serial, notification.message, delay + notification.delayMs);
    if (!outcome.restart.isEmpty()) {
        if (HalfSet* halfSet = m_ring.find(outcome.restart))
            m_simulator.restart(m_ring, *halfSet, delay + 20);
    }
}

GatewayServer::GatewayServer(Simulator& simulator, Ring& ring, QObject* parent)
    : QObject(parent)
    , m_simulator(simulator)
    , m_ring(ring)
{
    connect(&m_server, &QTcpServer::newConnection, this, &GatewayServer::onNewConnection);
}

bool GatewayServer::listen(QString* error)
{
    // Calling listen() again while listening changes nothing.
    if (m_server.isListening())
        return true;
    // Once a free port was chosen the gateway keeps it, so clients can come back after a fault.
    const quint16 wanted = m_port != 0 ? m_port : m_ring.port;
    if (!m_server.listen(m_ring.address, wanted)) {
        if (error) {
            *error = QStringLiteral("ring \"%1\": cannot listen on %2:%3: %4")
                         .arg(m_ring.name, m_ring.address.toString())
                         .arg(wanted)
                         .arg(m_server.errorString());
        }
        return false;
    }
    // The port actually bound is kept, so relistening after close() uses the same one even if the
    // ring asked for 0.
    m_port = m_server.serverPort();
    return true;
}

void GatewayServer::close()
{
    m_server.close();
    dropSessions();
}

void GatewayServer::dropSessions()
{
    // Iterates over a copy because a session closing at once emits closed(), which removes it from
    // m_sessions.
    const QList<GatewaySession*> sessions = m_sessions;
    for (GatewaySession* session : sessions)
        session->close();
}

void GatewayServer::broadcastNotification(const QString& serial, const QString& message)
{
    for (GatewaySession* session : std::as_const(m_sessions))
        session->sendNotification(serial, message);
}

void GatewayServer::broadcastLongLine(int bytes)
{
    for (GatewaySession* session : std::as_const(m_sessions))
        session->sendLongLine(bytes);
}

void GatewayServer::broadcastLines(int bytes)
{
    for (GatewaySession* session : std::as_const(m_sessions))
        session->sendLines(bytes);
}

void GatewayServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_attempts;
        // With refuse set, the connection is accepted and aborted at once, so the client sees a
        // reset; it still counts in m_attempts.
        if (m_ring.faults.refuse) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int id = m_simulator.nextSessionId();
        auto* session = new GatewaySession(m_simulator, m_ring, socket, id, this);
        m_sessions.append(session);
        connect(session, &GatewaySession::closed, this, [this](GatewaySession* closed) {
            // A session can emit closed() twice, once from close() and once from disconnected();
            // only the first is handled.
            if (!m_sessions.removeOne(closed))
                return;
            emit m_simulator.sessionClosed(m_ring.name, closed->id());
            closed->deleteLater();
        });
        emit m_simulator.sessionOpened(m_ring.name, id);
    }
}

} // namespace rc::ringsim
