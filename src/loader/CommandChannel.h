#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <memory>

class QUdpSocket;

namespace loader {

// The command socket and the data transfer of one window. The object lives in the transfer thread:
// its slots are called through queued invocations and its signals reach the engine queued.
// Data acknowledgements are handled here, so the next packet leaves as soon as its acknowledgement
// arrives; so do the window's write command (7) after the last one and the request for the firmware
// table (8) after the board's answer to the write. Every other accepted datagram is passed on.
class CommandChannel : public QObject
{
    Q_OBJECT
public:
    explicit CommandChannel(QObject* parent = nullptr);
    ~CommandChannel() override;

    // Image position reached by the current window; readable from any thread.
    qint64 position() const { return position_.load(std::memory_order_acquire); }

    void open(const QHostAddress& board, quint16 port, quint64 session);
    void close();
    void setRemotePort(quint16 port);
    void send(const QByteArray& datagram);
    // Sends image[start, end) packet by packet to `dataPort`; once the last packet is acknowledged,
    // sends `writeCommand` (command 7) and reports windowDone. The first answer to it (12, 10 or 11) is
    // followed at once by command 8, then passed on.
    void startWindow(const QByteArray& image, qint64 start, qint64 end, quint16 dataPort, quint64 windowId,
                     const QByteArray& writeCommand);
    void resendLast(quint64 windowId);
    void abortWindow();

signals:
    void opened(quint64 session, quint16 localPort);
    void openFailed(quint64 session, const QString& error);
    void datagramReceived(quint64 session, const QByteArray& datagram);
    void windowDone(quint64 windowId);
    void windowFailed(quint64 windowId);

private:
    void readPending();
    void acknowledge(QByteArrayView datagram);
    void sendNextPacket(bool first);
    void finishWindow();
    bool writePacket();

    std::unique_ptr<QUdpSocket> socket_;
    QByteArray received_; // every datagram is read into this one buffer
    QHostAddress sender_;
    QHostAddress board_;
    quint32 boardIpv4_ = 0;
    quint16 remotePort_ = 0;
    quint64 session_ = 0;

    // Window transfer state (transfer thread only).
    bool windowActive_ = false;
    quint64 windowId_ = 0;
    QByteArray image_;
    qint64 windowStart_ = 0;
    qint64 windowEnd_ = 0;
    qint64 sentLength_ = 0;
    quint16 dataPort_ = 0;
    QByteArray writeCommand_;
    bool writePending_ = false; // command 7 sent, its answer not seen yet
    quint8 sequence_ = 1;
    QByteArray packet_;
    std::atomic<qint64> position_{0};
};

} // namespace loader
