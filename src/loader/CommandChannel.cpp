#include "loader/CommandChannel.h"

#include "loader/Protocol.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace loader {

CommandChannel::CommandChannel(QObject* parent)
    : QObject(parent)
{}

CommandChannel::~CommandChannel() = default;

void CommandChannel::open(const QHostAddress& board, quint16 port, quint64 session)
{
    close();
    session_ = session;
    board_ = board;
    bool ok = false;
    boardIpv4_ = board.toIPv4Address(&ok);
    remotePort_ = port;
    socket_ = std::make_unique<QUdpSocket>();
    socket_->setProxy(QNetworkProxy::NoProxy);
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
                                 quint64 windowId)
{
    windowId_ = windowId;
    image_ = image;
    windowStart_ = start;
    windowEnd_ = end;
    dataPort_ = dataPort;
    sequence_ = 1;
    position_.store(start, std::memory_order_release);
    if (!socket_) {
        emit windowFailed(windowId);
        return;
    }
    windowActive_ = true;
    if (start >= end) {
        windowActive_ = false;
        emit windowDone(windowId);
        return;
    }
    sendNextPacket(true);
}

void CommandChannel::resendLast(quint64 windowId)
{
    if (windowActive_ && windowId == windowId_ && !writePacket()) {
        windowActive_ = false;
        emit windowFailed(windowId_);
    }
}

void CommandChannel::abortWindow()
{
    windowActive_ = false;
    image_.clear();
}

void CommandChannel::readPending()
{
    while (socket_ && socket_->hasPendingDatagrams()) {
        // A fresh buffer each time: a datagram handed to the engine is never written again here.
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        if (!datagram.isValid())
            break;
        const QByteArray d = datagram.data();
        bool ok = false;
        if (datagram.senderAddress().toIPv4Address(&ok) != boardIpv4_ || !ok || !hasBoardSignature(d))
            continue;
        if (replyCode(d) == reply::DataAck) {
            if (windowActive_)
                acknowledge(d);
            continue;
        }
        emit datagramReceived(session_, d);
    }
}

void CommandChannel::acknowledge(const QByteArray& datagram)
{
    if (datagram.size() < 10 || quint8(datagram[9]) != sequence_)
        return; // another packet's acknowledgement, or a repeated one
    const qint64 reached = position() + sentLength_;
    position_.store(reached, std::memory_order_release);
    ++sequence_;
    if (reached >= windowEnd_) {
        windowActive_ = false;
        image_.clear();
        emit windowDone(windowId_);
        return;
    }
    sendNextPacket(false);
}

void CommandChannel::sendNextPacket(bool first)
{
    const qint64 pos = position();
    sentLength_ = first ? 1 : qMin<qint64>(kMaxPayload, windowEnd_ - pos);
    makeDataPacket(packet_, sequence_, quint32(pos - windowStart_) + kReceiveBufferBase,
                   QByteArrayView(image_.constData() + pos, sentLength_));
    if (!writePacket()) {
        windowActive_ = false;
        emit windowFailed(windowId_);
    }
}

bool CommandChannel::writePacket()
{
    return socket_ && socket_->writeDatagram(packet_, board_, dataPort_) == packet_.size();
}

} // namespace loader
