/*
 * Sends one window of an image to a board over UDP, each packet only after the previous one is
 * acknowledged, then asks the board to write it and, when a next window was planned, starts that
 * window straight from the firmware table that follows. readPending filters datagrams by sender
 * and signature and feeds data acknowledgements to acknowledge, which advances position_ and calls
 * sendNextPacket or finishWindow. For a window that is not yet confirmed, finishWindow holds back
 * the write command through writeHeld_ and failWindow holds back windowFailed through failed_;
 * confirmWindow releases whichever is held. open must come before any window; close and
 * abortWindow reset the same window state.
 */
#include "loader/CommandChannel.h"

#include "loader/Protocol.h"

#include <QNetworkProxy>
#include <QUdpSocket>
#include <utility>

namespace loader {

namespace {

// Room for the longest datagram a board sends (a configuration block) and one byte more, by which a
// longer one shows itself.
constexpr qsizetype kReceiveRoom = kConfigBlockSize + 1;

} // namespace

CommandChannel::CommandChannel(QObject* parent)
    : QObject(parent)
    , received_(kReceiveRoom, Qt::Uninitialized)
{}

CommandChannel::~CommandChannel() = default;

void CommandChannel::open(const QHostAddress& board, quint16 port, quint64 session)
{
    // Reopening first drops any earlier socket and window.
    close();
    session_ = session;
    board_ = board;
    bool ok = false;
    // boardIpv4_ is compared with each sender's address in readPending.
    boardIpv4_ = board.toIPv4Address(&ok);
    remotePort_ = port;
    socket_ = std::make_unique<QUdpSocket>();
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Binds to an ephemeral port on every IPv4 interface; on failure the socket is dropped, so
    // send and writePacket do nothing until the next open.
    if (!socket_->bind(QHostAddress::AnyIPv4, 0)) {
        const QString error = socket_->errorString();
        socket_.reset();
        emit openFailed(session, error);
        return;
    }
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    connect(socket_.get(), &QUdpSocket::readyRead, this, &CommandChannel::readPending);
    emit opened(session, socket_->localPort());
}

void CommandChannel::close()
{
    windowActive_ = false;
    writePending_ = false;
    tableAsked_ = false;
    next_.reset();
    confirmed_ = true;
    writeHeld_ = false;
    failed_ = false;
    image_.clear();
    if (socket_) {
        socket_->disconnect(this);
        socket_->close();
        socket_.reset();
    }
}

void CommandChannel::setRemotePort(quint16 port)
{
    remotePort_ = port;
}

void CommandChannel::send(const QByteArray& datagram)
{
    if (socket_)
        socket_->writeDatagram(datagram, board_, remotePort_);
}

void CommandChannel::startWindow(const QByteArray& image, qint64 start, qint64 end, quint16 dataPort,
                                 quint64 windowId, const QByteArray& writeCommand,
                                 const std::optional<PlannedWindow>& next)
{
    dataPort_ = dataPort;
    writePending_ = false;
    tableAsked_ = false;
    next_ = next;
    // A window the engine starts is its own at once; only windows started ahead in readPending
    // begin unconfirmed.
    confirmed_ = true;
    beginWindow(image, start, end, windowId, writeCommand);
}

void CommandChannel::beginWindow(const QByteArray& image, qint64 start, qint64 end, quint64 windowId,
                                 const QByteArray& writeCommand)
{
    windowId_ = windowId;
    image_ = image;
    windowStart_ = start;
    windowEnd_ = end;
    writeCommand_ = writeCommand;
    writeHeld_ = false;
    failed_ = false;
    // Every window's first packet carries sequence 1, which acknowledge expects back.
    sequence_ = 1;
    position_.store(start, std::memory_order_release);
    if (!socket_) {
        failWindow();
        return;
    }
    windowActive_ = true;
    // An empty window (start >= end) sends no data and goes straight to the write command.
    if (start >= end) {
        finishWindow();
        return;
    }
    sendNextPacket(true);
}

void CommandChannel::confirmWindow(quint64 windowId, const std::optional<PlannedWindow>& next)
{
    // A confirm for another window, or for one already confirmed, does nothing, so a repeated
    // confirm is harmless.
    if (windowId != windowId_ || confirmed_)
        return;
    confirmed_ = true;
    next_ = next;
    // A window that completed or failed while unconfirmed now gets its held write command or its
    // held failure report.
    if (writeHeld_) {
        writeHeld_ = false;
        finishWindow();
    } else if (failed_) {
        failed_ = false;
        emit windowFailed(windowId_);
    }
}

void CommandChannel::dropNextWindow()
{
    next_.reset();
}

void CommandChannel::abortWindow(quint64 windowId)
{
    if (windowId == windowId_)
        abortWindow();
}

void CommandChannel::resendLast(quint64 windowId)
{
    // Resends the packet last built, with the same sequence, so its acknowledgement still matches;
    // a failed send fails the window.
    if (windowActive_ && windowId == windowId_ && !writePacket())
        failWindow();
}

void CommandChannel::abortWindow()
{
    windowActive_ = false;
    writePending_ = false;
    tableAsked_ = false;
    next_.reset();
    confirmed_ = true;
    writeHeld_ = false;
    failed_ = false;
    image_.clear();
}

// One datagram per notification, read straight into the channel's buffer: no size is asked first, and
// the socket notifies again while more are waiting. Only what is passed on is copied.
void CommandChannel::readPending()
{
    if (!socket_)
        return;
    // A datagram of kReceiveRoom bytes or more is longer than any board reply and is dropped.
    const qint64 got = socket_->readDatagram(received_.data(), kReceiveRoom, &sender_);
    if (got < 0 || got >= kReceiveRoom)
        return; // nothing there, or longer than any reply of a board
    const QByteArrayView d(received_.constData(), got);
    bool ok = false;
    // Only datagrams from the board's IPv4 address with the board signature are handled; the
    // sender's port is not checked.
    if (sender_.toIPv4Address(&ok) != boardIpv4_ || !ok || !hasBoardSignature(d))
        return;
    const int code = replyCode(d);
    // Data acknowledgements are consumed here and never passed on.
    if (code == reply::DataAck) {
        if (windowActive_)
            acknowledge(d);
        return;
    }
    // Whatever the first answer to the write command is, a table request (8) follows; only a
    // written window arms tableAsked_, so the plan starts only after a successful write.
    if (writePending_ &&
        (code == reply::WindowWritten || code == reply::Failed || code == reply::WriteError)) {
        writePending_ = false;
        send(makeShortCommand(cmd::ReadConfig));
        tableAsked_ = code == reply::WindowWritten;
        if (!tableAsked_)
            next_.reset(); // the window was not written: the engine decides what follows
    } else if (tableAsked_ && code == reply::Config) {
        tableAsked_ = false;
        std::optional<PlannedWindow> next = std::exchange(next_, std::nullopt);
        // The plan starts only when no window is in flight and the table equals, byte for byte,
        // the one it was made from; it starts unconfirmed, so its write waits for confirmWindow.
        if (next && !windowActive_ && d == QByteArrayView(next->table)) {
            confirmed_ = false;
            beginWindow(next->image, next->start, next->end, next->windowId, next->writeCommand);
            emit windowStartedAhead(next->windowId);
        }
    }
    // Emitted after windowStartedAhead, so the engine learns the window started before it sees the
    // table that started it.
    emit datagramReceived(session_, d.toByteArray());
}

void CommandChannel::acknowledge(QByteArrayView datagram)
{
    // Byte 9 holds the acknowledged sequence; a duplicate acknowledgement no longer matches after
    // the increment, so the position cannot advance twice.
    if (datagram.size() < 10 || quint8(datagram[9]) != sequence_)
        return; // another packet's acknowledgement, or a repeated one
    // With start 0, the first acknowledgement reaches 1 (the one-byte first packet) and the second
    // reaches 1 + kMaxPayload.
    const qint64 reached = position() + sentLength_;
    position_.store(reached, std::memory_order_release);
    // sequence_ is 8-bit and wraps from 255 to 0, matching the single byte compared in the
    // acknowledgement.
    ++sequence_;
    if (reached >= windowEnd_) {
        finishWindow();
        return;
    }
    sendNextPacket(false);
}

// The whole window is acknowledged: the board is asked to write it at once, or, for a window started
// ahead, once the engine has confirmed it.
void CommandChannel::finishWindow()
{
    windowActive_ = false;
    // An unconfirmed window keeps its write command back until confirmWindow.
    if (!confirmed_) {
        writeHeld_ = true;
        return;
    }
    image_.clear();
    send(writeCommand_);
    writePending_ = true;
    emit windowDone(windowId_);
}

void CommandChannel::sendNextPacket(bool first)
{
    const qint64 pos = position();
    // The first packet carries one byte, later ones up to kMaxPayload but never past windowEnd_:
    // with 10 bytes left, 10 are sent.
    sentLength_ = first ? 1 : qMin<qint64>(kMaxPayload, windowEnd_ - pos);
    // The board address is the offset inside the window plus kReceiveBufferBase, so every window
    // starts at the same board address.
    makeDataPacket(packet_, sequence_, quint32(pos - windowStart_) + kReceiveBufferBase,
                   QByteArrayView(image_.constData() + pos, sentLength_));
    if (!writePacket())
        failWindow();
}

void CommandChannel::failWindow()
{
    windowActive_ = false;
    // An unconfirmed window reports its failure only once confirmWindow arrives.
    if (!confirmed_) {
        failed_ = true;
        return;
    }
    emit windowFailed(windowId_);
}

bool CommandChannel::writePacket()
{
    // A packet counts as sent only when the socket exists and the whole datagram was written.
    return socket_ && socket_->writeDatagram(packet_, board_, dataPort_) == packet_.size();
}

} // namespace loader
