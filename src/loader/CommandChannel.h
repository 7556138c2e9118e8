#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <atomic>
#include <memory>
#include <optional>

class QUdpSocket;

namespace loader {

// The command socket and the data transfer of one window. The object lives in the transfer thread:
// its slots are called through queued invocations and its signals reach the engine queued.
// Data acknowledgements are handled here, so the next packet leaves as soon as its acknowledgement
// arrives; so do the window's write command (7) after the last one and the request for the firmware
// table (8) after the board's answer to the write. Every other accepted datagram is passed on.
//
// The next window of the same file may be handed over with a window, planned by the engine from the
// firmware table it holds: it starts here the moment the table that answers that request arrives, if
// that table is the very one the plan was made from, so that the board does not wait for the main
// thread between windows. Such a window is the engine's only once the engine has confirmed it (it
// plans the window again from the same table and finds the same): until then its write command is
// held back, and the engine may abort it instead.
class CommandChannel : public QObject
{
    Q_OBJECT
public:
    struct PlannedWindow
    {
        QByteArray image;
        qint64 start = 0;
        qint64 end = 0;
        quint64 windowId = 0;
        QByteArray writeCommand;
        QByteArray table; // the reply 14 the plan was made from, byte for byte
    };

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
    // `next`, when given, is started on the table that follows this window's write (see above).
    void startWindow(const QByteArray& image, qint64 start, qint64 end, quint16 dataPort, quint64 windowId,
                     const QByteArray& writeCommand, const std::optional<PlannedWindow>& next = std::nullopt);
    void resendLast(quint64 windowId);
    void abortWindow();
    // The engine takes over (confirm, with the plan of the window after it) or drops (abort) a window
    // started ahead.
    void confirmWindow(quint64 windowId, const std::optional<PlannedWindow>& next = std::nullopt);
    void abortWindow(quint64 windowId);
    void dropNextWindow(); // the plan handed over with the current window is not started

signals:
    void opened(quint64 session, quint16 localPort);
    void openFailed(quint64 session, const QString& error);
    void datagramReceived(quint64 session, const QByteArray& datagram);
    void windowDone(quint64 windowId);
    void windowFailed(quint64 windowId);
    // A planned window was started; emitted just before the table that started it is passed on.
    void windowStartedAhead(quint64 windowId);

private:
    void readPending();
    void acknowledge(QByteArrayView datagram);
    void sendNextPacket(bool first);
    void finishWindow();
    bool writePacket();
    void failWindow();
    void beginWindow(const QByteArray& image, qint64 start, qint64 end, quint64 windowId,
                     const QByteArray& writeCommand);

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
    bool tableAsked_ = false;   // command 8 sent after that answer, the table not seen yet
    std::optional<PlannedWindow> next_;
    bool confirmed_ = true;  // the current window is the engine's
    bool writeHeld_ = false; // an unconfirmed window is complete: command 7 waits for the confirmation
    bool failed_ = false;    // an unconfirmed window could not be sent
    quint8 sequence_ = 1;
    QByteArray packet_;
    std::atomic<qint64> position_{0};
};

} // namespace loader
