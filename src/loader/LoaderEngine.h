#pragma once

#include "loader/CommandChannel.h"
#include "loader/Firmware.h"
#include "loader/Grids.h"
#include "loader/MessageService.h"
#include "loader/NameLists.h"
#include "loader/Protocol.h"
#include "loader/ReplyMatcher.h"
#include "loader/Supervision.h"

#include <QDate>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class QUdpSocket;

namespace loader {

class PackingWorker;

struct EngineOptions
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 listenPort = kListenPort; // 0 picks a free port
    quint16 boardCommandPort = kBoardCommandPort;
    int tickMs = 1000;              // supervision tick
    int progressCheckMs = 100;      // window progress check
    int checksPerRetry = 15;        // checks without progress before a packet is sent again
    int attempts = 3;               // the third time the window is given up
    int packMoveTimeoutMs = 120000; // a board moving flash blocks answers within this
};

struct BoardIdentity
{
    QString address;
    QString serial;
    QString version;
    QString purpose;
};

// "Подключение:" and its twelve octets (IP, mask, gateway).
struct ConnectionView
{
    QString kind;
    std::array<QString, 12> octets;
};

struct UploadSummary
{
    int taken = 0;     // files taken into the upload
    int completed = 0; // written with success
    int failed = 0;    // the board reported an error
    int skipped = 0;   // missing, unreadable, declined or not fitting
    bool badName = false;
    bool linkLost = false;
    bool stopped = false;
    bool ok() const { return !badName && !linkLost && !stopped && failed == 0 && skipped == 0; }
};

// The loader's side of the link to one board in loader mode: sockets, supervision, the board's
// configuration, firmware upload, deletion, packing, network parameters and leaving loader mode.
// Lives in the main thread; datagrams of the command socket and data packets are handled by a
// CommandChannel in the transfer thread, packing moves are chosen by a packing thread.
class LoaderEngine : public QObject
{
    Q_OBJECT
public:
    LoaderEngine(MessageService& messages, NameLists names, EngineOptions options = {},
                 QObject* parent = nullptr);
    ~LoaderEngine() override;

    // Opens the listening socket; false (with the log lines) when it cannot be opened.
    bool start();
    void shutdown();
    quint16 listenPort() const;

    bool linkUp() const { return linkUp_; }
    bool commandsEnabled() const { return commandsEnabled_; }
    bool stopEnabled() const { return stopEnabled_; }
    bool uploading() const { return upload_.active; }
    bool deleting() const { return deleteRunning_; }
    bool packing() const { return packing_.active; }

    const ConfigBlock& block() const { return block_; }
    BoardIdentity identity() const { return identity_; }
    ConnectionView connection() const { return connection_; }
    QList<FirmwareRow> firmwareRows() const;
    QList<ExtensionRow> extensionRows() const;
    int rowOfType(int firmwareType) const; // 1-based, 0 when not shown

    const NameLists& names() const { return names_; }
    void setNames(const NameLists& names);
    bool askOnReplace() const { return askOnReplace_; }
    void setAskOnReplace(bool ask) { askOnReplace_ = ask; }
    // Called when the board starts its control program (it comes back with another identity).
    void setArpCacheClearer(std::function<void()> clear) { clearArpCache_ = std::move(clear); }

    void startUpload(const QStringList& queue);
    void stopUpload();
    void deleteFirmwareRow(int row); // 1-based row of the firmware grid
    void packFlash();
    void readNetworkParameters();
    // The twelve editor fields in the shown order: IP 1-4, mask 1-4, gateway 1-4.
    void writeNetworkParameters(const QStringList& fields);
    void restartBoard();
    void leaveLoaderMode();

    // Progress figures: position in the current image and over all files.
    qint64 fileProgress() const { return fileValue_; }
    qint64 fileProgressMaximum() const { return fileMaximum_; }
    qint64 totalProgress() const { return totalValue_; }
    qint64 totalProgressMaximum() const { return totalMaximum_; }

signals:
    void logged(const QString& text, int mode);
    void identityChanged();
    void connectionChanged();
    void firmwareTableChanged();
    void commandsEnabledChanged(bool enabled);
    void stopEnabledChanged(bool enabled);
    void progressChanged();
    void networkParametersRead(const loader::NetworkParameters& parameters);
    void linkEstablished();
    void linkLost();
    void boardBusy();
    void initStarted();
    void uploadFinished(const loader::UploadSummary& summary);
    void deleteFinished(bool ok);
    void packingFinished(bool ok);
    void networkWriteFinished(bool ok);
    void startupStatus(int moduleType, int status);
    void loaderExitFinished(bool controlProgramStarted);
    // The board answered a request or acknowledged data: whoever waits on it may wait afresh.
    void boardAnswered();

private:
    struct Upload
    {
        bool active = false;
        quint64 generation = 0;
        QStringList files;
        int current = 0;
        int last = -1;
        QString path;
        FirmwareId id;
        QDate fileDate;
        QByteArray image;
        int blockCount = 0;
        int window = 0; // first 64 KB block of the image in the next window
        int firstBlock = 0;
        WindowSpan span;
        int spanFlashBlock = 0;
        bool awaitingWrite = false; // command 7 sent
        bool lastWindowSent = false;
        bool verifying = false; // the last window is written: its record is checked in the next table
        FirmwareRecord record;  // the record sent for the current file
        // The image of the next file, read while the board is busy (nullopt inside: it could not be read).
        QString readAheadPath;
        std::optional<PreparedImage> readAhead;
        qint64 totalDone = 0;
        UploadSummary summary;
    };
    struct Packing
    {
        bool active = false;
        bool movePending = false;
        bool finalPending = false;
        bool withinUpload = false;
    };

    void log(const QString& text, int mode = 1);
    // A line about something beside the current operation: held back while an upload, delete or
    // packing may still append its result to the last line, written once it has ended.
    void note(const QString& text);
    void flushNotes();
    void post(std::function<void()> call);
    void sendCommand(const QByteArray& datagram);
    // A command whose answer is awaited: counted by the supervision and by the reply matcher.
    void sendRequest(ReplyMatcher::Request request, const QByteArray& datagram);
    // Counts a request already sent as awaiting its answer.
    void awaitAnswer(ReplyMatcher::Request request);
    void sendShortRequest(ReplyMatcher::Request request, quint8 code)
    {
        sendRequest(request, makeShortCommand(code));
    }
    // Command 12 of a delete or packing step; its long operation is watched by the caller.
    void sendTableWrite(int source, int destination, int moveCount);
    void startSupervision();
    void stopSupervision();
    void armWatchdog(int ms);
    void setCommandsEnabled(bool enabled);
    void setStopEnabled(bool enabled);
    void setProgress(qint64 fileValue, qint64 fileMaximum, qint64 totalValue, qint64 totalMaximum);

    void readListening();
    void onAnnouncement(const QHostAddress& board, quint16 port);
    void onChannelOpened(quint64 session, quint16 localPort);
    void onDatagram(quint64 session, const QByteArray& datagram);
    void onTick();
    void onWatchdog();
    void loseLink();
    void takeBlock(const ConfigBlock& block);
    void showBoard();
    void showConnection();
    void clearBoardView();

    void onDone();
    void onFailed(bool windowAnswer);
    void onWriteError(bool windowAnswer);
    void onWindowWritten();
    // The firmware table that follows a reply to a write: asked for here, or, when the reply answered a
    // window's command 7, already asked by the transfer thread.
    void askTable(bool windowAnswer);
    void onConfig();
    void onNetworkWriteConfig();
    void onStartupStatus(const QByteArray& datagram);

    void continueUpload();
    void planCurrentFile();
    void offerPacking();
    void skipFile();
    void failFile();
    void transferWindow();
    // The next window of the current file as it will be planned if the next table is the one now held.
    std::optional<CommandChannel::PlannedWindow> planNextWindow(quint64 windowId) const;
    void readAhead(int fileIndex);
    void onWindowDone(quint64 windowId);
    void onWindowFailed(quint64 windowId);
    void onProgressCheck();
    void giveUpWindow();
    void confirmStoredFile();
    void finishUpload();
    bool uploadStillRuns(quint64 generation) const;

    void startPacking(bool withinUpload);
    void onPackMove(quint64 generation, const PackMove& move, const QList<FirmwareRecord>& table);
    void onPackPlanned(quint64 generation, const QList<FirmwareRecord>& table);
    void abortPacking();

    MessageService& messages_;
    NameLists names_;
    EngineOptions options_;
    std::function<void()> clearArpCache_;

    QUdpSocket* listen_ = nullptr;
    QThread transferThread_;
    std::unique_ptr<CommandChannel> channel_;
    std::unique_ptr<PackingWorker> packer_;
    QTimer supervisionTimer_;
    QTimer progressTimer_;
    QTimer watchdog_;
    Supervision supervision_;
    ReplyMatcher matcher_;
    QSet<quint32> ignoredBoards_; // other boards whose announcements were logged while linked
    QStringList notes_;

    QHostAddress board_;
    quint16 announcePort_ = 0;
    quint64 session_ = 0;
    bool linkUp_ = false;
    bool commandsEnabled_ = false;
    bool stopEnabled_ = false;
    bool askOnReplace_ = true;
    bool gridsShown_ = false;

    ConfigBlock block_;
    QByteArray blockReply_; // the reply block_ was taken from
    ConfigBlock outgoing_;  // the block sent with commands 7 and 12
    int lastTableSource_ = 0;
    int lastTableDestination_ = 0;
    BoardIdentity identity_;
    ConnectionView connection_;

    Upload upload_;
    Packing packing_;
    quint64 packGeneration_ = 0;
    bool deleteRunning_ = false;
    bool networkWriteRequested_ = false;
    QStringList networkFields_;

    quint64 windowId_ = 0;
    bool windowActive_ = false;
    quint64 startedAhead_ = 0; // a planned window the transfer thread has started, not yet confirmed
    std::optional<CommandChannel::PlannedWindow> plannedAhead_; // the plan handed to the transfer thread
    qint64 lastPosition_ = 0;
    int checks_ = 0;
    int retries_ = 0;

    qint64 fileValue_ = 0;
    qint64 fileMaximum_ = 0;
    qint64 totalValue_ = 0;
    qint64 totalMaximum_ = 0;
};

} // namespace loader

Q_DECLARE_METATYPE(loader::UploadSummary)
Q_DECLARE_METATYPE(loader::NetworkParameters)
