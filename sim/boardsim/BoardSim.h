#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

class QUdpSocket;

namespace boardsim {

// One entry of the board's firmware table, as the board keeps it.
struct StoredFirmware
{
    int firstBlock = 0;
    int blockCount = 0;
    bool damaged = false;
    int type = 0;
    bool deleted = false;
    int version = 0;
    QDate date;
};

struct Options
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    QHostAddress loaderAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 loaderPort = 45678;   // 0: no announcements until setLoaderPort()
    quint16 commandPort = 45679;  // 0 picks a free port
    quint16 announcePort = 45680; // data packets arrive on the next port; 0 picks a free pair
    QByteArray serial = "000123";
    // Extension slots 1-3: board type (above 30 = empty) and modification.
    std::array<std::array<quint8, 2>, 3> extensionSlots{{{0, 1}, {0xff, 0}, {0xff, 0}}};
    int flashPower = 23; // 8 MB, 126 usable blocks
    quint16 versionWord = 0x4103;
    // Working parameters in the order the board keeps them: IP, gateway, mask.
    std::array<quint8, 12> network{{10, 0, 0, 2, 10, 0, 0, 1, 255, 255, 255, 0}};
    bool working = false; // runs with the working parameters
    int announceIntervalMs = 1000;
    int contactTimeoutMs = 3000; // announces again when the loader has been quiet this long
    int restartDelayMs = 200;
};

// A board in loader mode: announces itself to the loader, answers its commands, keeps a flash of
// 64 KB blocks with a firmware table, writes uploaded windows, moves blocks when packing, keeps the
// working network parameters and reports its start-up. Faults can be injected at any time.
// The board's state may be read from any thread.
class BoardSim : public QObject
{
    Q_OBJECT
public:
    explicit BoardSim(const Options& options = {}, QObject* parent = nullptr);
    ~BoardSim() override;

    bool start(QString* error = nullptr);
    quint16 commandPort() const;
    quint16 announcePort() const;
    quint16 dataPort() const;

    // Faults.
    void dropAcks(int count);           // the next `count` data packets are not acknowledged
    void setSilent(bool silent);        // nothing is answered or announced
    void setBusy(bool busy);            // every command is answered with "busy"
    void failNextWindow(int replyCode); // 10 or 11 answers the next command 7
    void failNextNetworkWrite();
    void failNextTableWrite();            // a delete or packing move answers 10
    void setAckDelayMs(int ms);           // acknowledgements wait this long (0 = at once)
    void goSilentAfterPackets(int count); // the board stops answering after `count` more data packets
    void corruptNextPacket();             // one payload byte of the next data packet changes on its way
    void setWindowWriteDelayMs(int ms);   // a window write is answered this long after its command 7
    void setMoveDelayMs(int ms);          // a packing move is carried out this long after its command 12
    void setReplyDelayMs(int ms);         // every answer on the command socket leaves this long late
    // The next command 7 is first answered with a copy of the previous window's answer (a stale
    // duplicate still on its way); its own answer follows `gapMs` later.
    void staleReplyOnNextWindow(int gapMs = 100);
    void duplicateReplies(int delayMs); // every answer to a command comes again `delayMs` later (0 = off)

    // Control.
    void returnToLoader(); // after leaving loader mode
    void announce();
    void setLoaderPort(quint16 port); // announces at once when in loader mode
    void forgetLoader();              // announces again until a loader says hello

    // Preloads a firmware file as if it had been uploaded; false when it does not fit.
    bool installFirmware(int type, int version, const QByteArray& file, QDate date = QDate(2008, 3, 5));

    // State.
    QList<StoredFirmware> table() const;
    QByteArray flash(int firstBlock, qint64 bytes) const;
    QByteArray storedImage(const StoredFirmware& firmware) const; // length, data and check sum
    std::array<quint8, 12> network() const;
    bool working() const;
    bool inLoaderMode() const;
    int commandCount(int code) const;
    int usableBlocks() const;

signals:
    void commandReceived(int code);
    void windowWritten(int firstBlock, int blocks);
    void tableStored();
    void networkStored();
    void loaderLeft();
    void message(const QString& line);

private:
    enum class Mode
    {
        Loader,
        Running
    };

    QUdpSocket* newSocket();
    void readSocket(QUdpSocket* socket);
    void handleCommand(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port);
    void handleData(const QByteArray& d, const QHostAddress& from, quint16 port);
    void writeWindow(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port);
    void writeTable(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port);
    // Runs `answer` after `delayMs` unless the board stopped answering meanwhile.
    void answerLater(int delayMs, std::function<void()> answer);
    void leaveLoader(QUdpSocket* socket, const QHostAddress& from, quint16 port);
    void storeTable(QByteArrayView tableBytes);
    void checkIntegrity(StoredFirmware& f) const;
    QByteArray configReply(int code) const;
    QByteArray shortReply(int code, quint8 b9 = 0, quint8 b10 = 0) const;
    void send(QUdpSocket* socket, const QByteArray& d, const QHostAddress& to, quint16 port);
    void answerWindow(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port);
    void onAnnounceTimer();
    void enterLoader();
    std::optional<int> freeRun(int blocks) const;
    int totalBlocks() const { return 1 << qMin(options_.flashPower - 16, 8); }
    void inThread(std::function<void()> f);

    Options options_;
    QUdpSocket* announceSocket_ = nullptr;
    QUdpSocket* dataSocket_ = nullptr;
    QUdpSocket* commandSocket_ = nullptr;
    QTimer announceTimer_;

    mutable QRecursiveMutex mutex_;
    Mode mode_ = Mode::Loader;
    bool contacted_ = false;
    qint64 lastContactMs_ = 0;
    bool silent_ = false;
    bool busy_ = false;
    int dropAcks_ = 0;
    int ackDelayMs_ = 0;
    int packetsBeforeSilence_ = -1;
    bool corruptNext_ = false;
    int windowWriteDelayMs_ = 0;
    int moveDelayMs_ = 0;
    int replyDelayMs_ = 0;
    int staleGapMs_ = -1; // armed when not negative
    int duplicateDelayMs_ = 0;
    QByteArray lastWindowReply_;
    int failWindowReply_ = 0;
    bool failNetworkWrite_ = false;
    bool failTableWrite_ = false;
    bool workingValid_ = false;
    std::array<quint8, 12> network_{};
    QList<StoredFirmware> table_;
    QByteArray flash_;
    QByteArray receiveBuffer_;
    QHash<int, int> commandCounts_;
};

} // namespace boardsim
