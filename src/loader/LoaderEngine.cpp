/*
 * Drives a board in loader mode over UDP. A listening socket takes the board's announcements, and
 * each accepted announcement opens a command channel on a separate transfer thread and sends
 * Hello; the board-info reply brings the link up and starts polling supervision. Every reply goes
 * through onDatagram, which drops answers from an older session or to no outstanding request
 * before dispatching them. Uploads, deletes, packing and network writes each write the
 * configuration table and then read it back, keeping their progress in upload_, packing_ and flags
 * that loseLink and new announcements reset. While supervision is stopped, a single-shot watchdog
 * limits the wait for an answer.
 */
#include "loader/LoaderEngine.h"

#include "loader/CommandChannel.h"
#include "loader/NetworkFields.h"
#include "loader/PackingWorker.h"
#include "loader/StartupReport.h"
#include "loader/Texts.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QUdpSocket>
#include <cerrno>
#include <sys/socket.h>
#include <utility>

namespace loader {

Q_LOGGING_CATEGORY(lcLoader, "rc.loader")

namespace {

// startUpload takes only the first 32 paths of a queue. The rest are dropped without being counted
// as skipped.
constexpr int kMaxFilesPerUpload = 32;

QString octetText(quint8 b)
{
    return QString::number(b);
}

// Gives nullopt when the file cannot be opened, otherwise whatever readImage makes of its
// contents.
std::optional<PreparedImage> readFileImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readImage(file);
}

} // namespace

LoaderEngine::LoaderEngine(MessageService& messages, NameLists names, EngineOptions options, QObject* parent)
    : QObject(parent)
    , messages_(messages)
    , names_(std::move(names))
    , options_(options)
    , channel_(std::make_unique<CommandChannel>())
{
    transferThread_.setObjectName(QStringLiteral("loader-transfer"));
    // After this move the channel's signals reach the engine through queued connections. The
    // engine reaches the channel through post or invokeMethod, except for the position read in
    // onProgressCheck.
    channel_->moveToThread(&transferThread_);
    connect(channel_.get(), &CommandChannel::opened, this, &LoaderEngine::onChannelOpened);
    // A failure from an older session is ignored. A current one is only logged and changes no link
    // state.
    connect(channel_.get(), &CommandChannel::openFailed, this, [this](quint64 session, const QString& error) {
        if (session == session_)
            qCWarning(lcLoader) << "command socket:" << error;
    });
    connect(channel_.get(), &CommandChannel::datagramReceived, this, &LoaderEngine::onDatagram);
    connect(channel_.get(), &CommandChannel::windowDone, this, &LoaderEngine::onWindowDone);
    connect(channel_.get(), &CommandChannel::windowFailed, this, &LoaderEngine::onWindowFailed);
    // Records a window the channel began on its own. onDatagram and transferWindow then decide
    // whether that window is kept or aborted.
    connect(channel_.get(), &CommandChannel::windowStartedAhead, this,
            [this](quint64 windowId) { startedAhead_ = windowId; });
    transferThread_.start();

    supervisionTimer_.setInterval(options_.tickMs);
    connect(&supervisionTimer_, &QTimer::timeout, this, &LoaderEngine::onTick);
    progressTimer_.setInterval(options_.progressCheckMs);
    connect(&progressTimer_, &QTimer::timeout, this, &LoaderEngine::onProgressCheck);
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &LoaderEngine::onWatchdog);

    identity_ = {text::kAddressUnknown, text::kSerialUnknown, text::kVersionUnknown, text::kPurposeUnknown};
    connection_.kind = text::kConnectionNone;
}

LoaderEngine::~LoaderEngine()
{
    // The packer goes first, so no packing callback is queued during teardown. The channel is then
    // closed on its own thread with a blocking call, and the thread is joined before the channel
    // object is destroyed here.
    packer_.reset();
    QMetaObject::invokeMethod(
        channel_.get(), [c = channel_.get()] { c->close(); }, Qt::BlockingQueuedConnection);
    transferThread_.quit();
    transferThread_.wait();
    channel_.reset();
}

bool LoaderEngine::start()
{
    // Calling start again while listening returns true and changes nothing.
    if (listen_)
        return true;
    auto* socket = new QUdpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->bind(options_.listenAddress, options_.listenPort)) {
        qCWarning(lcLoader) << "listening socket:" << socket->errorString();
        delete socket;
        log(text::kEthernetInitError);
        return false;
    }
    // A failure to enable broadcast is logged with errno, but the socket is kept and start still
    // succeeds.
    int on = 1;
    if (::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const int error = errno;
        log(text::kEthernetInitError);
        log(text::kBroadcastError + QString::number(error));
    }
    listen_ = socket;
    connect(listen_, &QUdpSocket::readyRead, this, &LoaderEngine::readListening);
    upload_ = {};
    supervision_.reset();
    return true;
}

void LoaderEngine::shutdown()
{
    abortPacking();
    supervisionTimer_.stop();
    progressTimer_.stop();
    watchdog_.stop();
    // The new session number makes the engine ignore any opened signal or datagram still queued
    // from the channel. An active upload is not finished here and no finished signals are emitted.
    ++session_;
    post([c = channel_.get()] { c->close(); });
    if (listen_) {
        listen_->close();
        listen_->deleteLater();
        listen_ = nullptr;
    }
    linkUp_ = false;
}

quint16 LoaderEngine::listenPort() const
{
    return listen_ ? listen_->localPort() : 0;
}

void LoaderEngine::setNames(const NameLists& names)
{
    names_ = names;
    emit identityChanged();
    emit firmwareTableChanged();
}

QList<FirmwareRow> LoaderEngine::firmwareRows() const
{
    // The grids stay empty until a block has been taken, and clearBoardView empties them again.
    return gridsShown_ ? loader::firmwareRows(block_.records(), names_) : QList<FirmwareRow>{};
}

QList<ExtensionRow> LoaderEngine::extensionRows() const
{
    return gridsShown_ ? loader::extensionRows(block_, names_) : QList<ExtensionRow>{};
}

// Gives the 1-based row of a firmware type, or 0 when no row has it. With row types 0, 1 and 5,
// rowOfType(5) returns 3.
int LoaderEngine::rowOfType(int firmwareType) const
{
    const auto rows = firmwareRows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].firmwareType == firmwareType)
            return i + 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sending, supervision and the link

void LoaderEngine::log(const QString& text, int mode)
{
    emit logged(text, mode);
}

void LoaderEngine::note(const QString& text)
{
    notes_.append(text);
    flushNotes();
}

void LoaderEngine::flushNotes()
{
    // Notes are held while an upload, delete or packing runs and logged in order once none does.
    // onDatagram, loseLink and finishUpload call this again. std::exchange empties the list before
    // logging it.
    if (upload_.active || deleteRunning_ || packing_.active)
        return;
    for (const QString& text : std::exchange(notes_, {}))
        log(text);
}

void LoaderEngine::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(channel_.get(), std::move(call), Qt::QueuedConnection);
}

void LoaderEngine::sendCommand(const QByteArray& datagram)
{
    post([c = channel_.get(), datagram] { c->send(datagram); });
}

void LoaderEngine::sendRequest(ReplyMatcher::Request request, const QByteArray& datagram)
{
    sendCommand(datagram);
    awaitAnswer(request);
}

void LoaderEngine::awaitAnswer(ReplyMatcher::Request request)
{
    // The matcher and the supervision both learn of the request. If the supervision timer is not
    // running, the watchdog is armed for kLimit ticks instead; with tickMs 200 that is kLimit ×
    // 200 ms.
    matcher_.sent(request);
    supervision_.requestSent();
    if (!supervisionTimer_.isActive())
        armWatchdog(Supervision::kLimit * options_.tickMs);
}

void LoaderEngine::sendTableWrite(int source, int destination, int moveCount)
{
    // Only the matcher is told of this request. Callers handle supervision themselves, through
    // longOperationStarted and armWatchdog.
    matcher_.sent(ReplyMatcher::Request::WriteTable);
    // A move count of 255 marks a plain table write, such as a delete or the final packed table,
    // and stores 0 for both blocks. onNetworkWriteConfig later repeats the stored source and
    // destination with move count 0.
    lastTableSource_ = moveCount == 255 ? 0 : source;
    lastTableDestination_ = moveCount == 255 ? 0 : destination;
    sendCommand(makeWriteTable(source, destination, moveCount, outgoing_));
}

void LoaderEngine::startSupervision()
{
    // The running timer now counts the ticks, so the watchdog would only duplicate it.
    watchdog_.stop();
    if (!supervisionTimer_.isActive())
        supervisionTimer_.start();
}

void LoaderEngine::stopSupervision()
{
    supervisionTimer_.stop();
    // A request still waiting keeps a time limit through the watchdog.
    if (supervision_.requestPending())
        armWatchdog(Supervision::kLimit * options_.tickMs);
}

// While the supervision timer is stopped a request still must not wait for ever: the same seven
// ticks the supervision would allow end the link.
void LoaderEngine::armWatchdog(int ms)
{
    watchdog_.start(ms);
}

void LoaderEngine::onWatchdog()
{
    // A timeout is ignored when supervision has been restarted in the meantime or the link is
    // already down.
    if (linkUp_ && !supervisionTimer_.isActive())
        loseLink();
}

void LoaderEngine::setCommandsEnabled(bool enabled)
{
    // The signal is emitted only when the value actually changes; setStopEnabled works the same
    // way.
    if (commandsEnabled_ == enabled)
        return;
    commandsEnabled_ = enabled;
    emit commandsEnabledChanged(enabled);
}

void LoaderEngine::setStopEnabled(bool enabled)
{
    if (stopEnabled_ == enabled)
        return;
    stopEnabled_ = enabled;
    emit stopEnabledChanged(enabled);
}

void LoaderEngine::setProgress(qint64 fileValue, qint64 fileMaximum, qint64 totalValue, qint64 totalMaximum)
{
    fileValue_ = fileValue;
    fileMaximum_ = fileMaximum;
    // Only the total value is clamped: 1200 against a maximum of 1000 shows 1000. The file value
    // is stored as given.
    totalValue_ = qMin(totalValue, totalMaximum);
    totalMaximum_ = totalMaximum;
    emit progressChanged();
}

void LoaderEngine::readListening()
{
    // Reading stops at the first invalid datagram. Datagrams without the board signature are
    // skipped, and only announcements and socket-error reports are acted on.
    while (listen_ && listen_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = listen_->receiveDatagram();
        if (!datagram.isValid())
            break;
        const QByteArray d = datagram.data();
        const QHostAddress from = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        if (!hasBoardSignature(d))
            continue;
        switch (replyCode(d)) {
        case reply::Announce:
            onAnnouncement(from, port);
            break;
        case reply::SocketError:
            log(text::kBoardSocketError);
            break;
        default:
            break;
        }
    }
}

void LoaderEngine::onAnnouncement(const QHostAddress& board, quint16 port)
{
    bool ok = false;
    const quint32 ipv4 = board.toIPv4Address(&ok);
    // An announcement that is not from an IPv4 sender is ignored.
    if (!ok)
        return;
    // Each foreign address is noted only once, until ignoredBoards_ is cleared on link loss, on a
    // new board-info reply or on the board's own announcement.
    if (linkUp_ && ipv4 != board_.toIPv4Address()) {
        // Another board in loader mode (or a stray datagram): the board being worked on keeps the link.
        if (!ignoredBoards_.contains(ipv4)) {
            ignoredBoards_.insert(ipv4);
            note(text::kIgnoredAnnouncementPrefix + QHostAddress(ipv4).toString() +
                 text::kIgnoredAnnouncementMiddle + board_.toString() + QLatin1Char('.'));
        }
        return;
    }
    if (upload_.active || windowActive_) {
        // The board started again in the middle of an upload: what was sent is gone.
        windowActive_ = false;
        progressTimer_.stop();
        post([c = channel_.get()] { c->abortWindow(); });
        log(text::kLinkLostDuringUpload);
        upload_.summary.linkLost = true;
        finishUpload();
    }
    // An announcement from the linked board, or any announcement while unlinked, is taken as a
    // fresh start. Running operations and pending answers are dropped, and the channel is reopened
    // to the sender's port.
    abortPacking();
    deleteRunning_ = false;
    networkWriteRequested_ = false;
    supervisionTimer_.stop();
    watchdog_.stop();
    supervision_.reset();
    matcher_.clear();
    ignoredBoards_.clear();
    board_ = QHostAddress(ipv4);
    announcePort_ = port;
    // The session number travels with the open call and comes back in opened, so an older
    // channel's signals no longer match.
    const quint64 session = ++session_;
    post([c = channel_.get(), board = board_, port, session] { c->open(board, port, session); });
}

void LoaderEngine::onChannelOpened(quint64 session, quint16 localPort)
{
    Q_UNUSED(localPort)
    if (session != session_)
        return;
    // Hello goes to the announcing port. The board-info reply switches the channel to the
    // configured command port.
    matcher_.sent(ReplyMatcher::Request::Hello);
    sendCommand(makeShortCommand(cmd::Hello));
}

void LoaderEngine::onTick()
{
    switch (supervision_.tick()) {
    case Supervision::Tick::Lost:
        loseLink();
        break;
    case Supervision::Tick::Poll:
        sendCommand(makeShortCommand(cmd::Poll));
        break;
    case Supervision::Tick::Quiet:
        break;
    }
}

// Whether a delete, packing or network write was running is saved before the resets clear it. Its
// finished(false) signal is then emitted last, after the view is cleared, any upload is finished
// and the notes are logged.
void LoaderEngine::loseLink()
{
    supervisionTimer_.stop();
    watchdog_.stop();
    progressTimer_.stop();
    windowActive_ = false;
    ++session_;
    post([c = channel_.get()] { c->close(); });
    const bool wasDeleting = deleteRunning_;
    const bool wasPacking = packing_.active;
    const bool wasWriting = networkWriteRequested_;
    abortPacking();
    deleteRunning_ = false;
    networkWriteRequested_ = false;
    matcher_.clear();
    ignoredBoards_.clear();
    linkUp_ = false;
    setCommandsEnabled(false);
    clearBoardView();
    log(text::kLinkLost);
    if (upload_.active) {
        upload_.summary.linkLost = true;
        finishUpload();
    }
    setProgress(0, 0, 0, 0);
    supervision_.reset();
    flushNotes();
    if (wasDeleting)
        emit deleteFinished(false);
    if (wasPacking)
        emit packingFinished(false);
    if (wasWriting)
        emit networkWriteFinished(false);
    emit linkLost();
}

// Empty grids, purpose not known and no connection.
void LoaderEngine::clearBoardView()
{
    gridsShown_ = false;
    emit firmwareTableChanged();
    identity_.purpose = text::kPurposeUnknown;
    emit identityChanged();
    connection_ = {};
    connection_.kind = text::kConnectionNone;
    emit connectionChanged();
}

// Only stores the block and marks the grids shown, without emitting. Callers emit
// firmwareTableChanged as they need.
void LoaderEngine::takeBlock(const ConfigBlock& block)
{
    block_ = block;
    gridsShown_ = true;
}

void LoaderEngine::showBoard()
{
    log(text::kLinkEstablished);
    // The version is shown as major.minor, so 2 and 15 give "2.15".
    identity_.version = QStringLiteral("%1.%2").arg(block_.versionMajor()).arg(block_.versionMinor());
    identity_.purpose = names_.purpose(block_.purposeCode());
    identity_.address = board_.toString();
    identity_.serial = QString::fromLatin1(block_.serialNumber());
    emit identityChanged();
    showConnection();
    emit firmwareTableChanged();
}

// The octets array holds IP in 0–3, mask in 4–7 and gateway in 8–11. When the block does not use
// working parameters, the fixed engineering parameters are shown instead.
void LoaderEngine::showConnection()
{
    const bool working = block_.usesWorkingParameters();
    const NetworkParameters p = working ? block_.network() : kEngineeringParameters;
    connection_.kind = working ? text::kConnectionWorking : text::kConnectionEngineering;
    for (int i = 0; i < 4; ++i) {
        connection_.octets[size_t(i)] = octetText(p.ip[size_t(i)]);
        connection_.octets[size_t(4 + i)] = octetText(p.mask[size_t(i)]);
        connection_.octets[size_t(8 + i)] = octetText(p.gateway[size_t(i)]);
    }
    emit connectionChanged();
}

void LoaderEngine::onDatagram(quint64 session, const QByteArray& d)
{
    // A window the transfer thread started on this table is kept only if the planning that follows
    // the table arrives at it (transferWindow confirms it); otherwise it is dropped before it is written.
    const auto dropUnconfirmed = qScopeGuard([this] {
        if (const quint64 id = std::exchange(startedAhead_, 0)) {
            qCDebug(lcLoader) << "window" << id << "started ahead: dropped";
            post([c = channel_.get(), id] { c->abortWindow(id); });
        }
    });
    // A reply from an older session is dropped, but the scope guard still runs, so a window
    // started ahead on it is aborted.
    if (session != session_)
        return;
    const int code = replyCode(d);
    std::optional<ConfigBlock> block;
    // These four codes carry a configuration block. The block is parsed before the matcher sees
    // the reply, so a malformed block does not use up the outstanding request.
    if (code == reply::BoardInfo || code == reply::Config || code == reply::NetworkConfig ||
        code == reply::NetworkWriteConfig) {
        // A block that cannot be taken counts as no answer.
        block = ConfigBlock::fromReply(d);
        if (!block) {
            qCWarning(lcLoader) << "configuration block of" << d.size() << "bytes ignored";
            return;
        }
    }
    if (!matcher_.accept(code)) {
        qCDebug(lcLoader) << "reply" << code << "answers no outstanding request: ignored";
        return;
    }
    // The raw reply is kept for planNextWindow, which plans ahead only when it came from a Config
    // reply.
    if (block)
        blockReply_ = d;
    // Poll answers do not count as board activity for boardAnswered listeners.
    if (code != reply::PollAnswer)
        emit boardAnswered();
    // When the matched request was a window write, askTable afterwards only registers the wait for
    // the table and sends no read command.
    const bool windowAnswer = matcher_.answered() == ReplyMatcher::Request::WriteWindow;
    switch (code) {
    case reply::BoardInfo:
        takeBlock(*block);
        ignoredBoards_.clear();
        showBoard();
        post([c = channel_.get(), port = options_.boardCommandPort] { c->setRemotePort(port); });
        linkUp_ = true;
        supervision_.reset();
        supervision_.pollAnswered();
        startSupervision();
        sendCommand(makeShortCommand(cmd::Poll));
        // Commands are enabled on a new link only when no upload or packing is running.
        setCommandsEnabled(!upload_.active && !packing_.active);
        emit linkEstablished();
        break;
    case reply::PollAnswer:
        supervision_.pollAnswered();
        break;
    case reply::InitStarted:
        supervision_.requestAnswered();
        log(text::kInitStarted);
        setCommandsEnabled(false);
        stopSupervision();
        emit initStarted();
        break;
    case reply::Done:
        onDone();
        break;
    case reply::Failed:
        onFailed(windowAnswer);
        break;
    case reply::WriteError:
        onWriteError(windowAnswer);
        break;
    case reply::WindowWritten:
        onWindowWritten();
        break;
    case reply::Text:
        // The text starts at byte 9. A shorter datagram gives an empty view, because the offset is
        // capped at the datagram's size.
        log(boardText(QByteArrayView(d).sliced(qMin<qsizetype>(9, d.size()))));
        break;
    case reply::Config:
        takeBlock(*block);
        onConfig();
        break;
    case reply::NetworkConfig:
        takeBlock(*block);
        supervision_.requestAnswered();
        emit firmwareTableChanged();
        emit networkParametersRead(block_.network());
        log(text::kNetworkRead);
        break;
    case reply::NetworkWritten:
        supervision_.requestAnswered();
        log(text::kNetworkWritten);
        emit networkWriteFinished(true);
        break;
    case reply::NetworkWriteError:
        supervision_.requestAnswered();
        log(text::kNetworkWriteError);
        emit networkWriteFinished(false);
        break;
    case reply::NetworkWriteConfig:
        takeBlock(*block);
        onNetworkWriteConfig();
        break;
    case reply::StartupStatus:
        onStartupStatus(d);
        break;
    case reply::ExitRefused:
        log(text::kExitRefused);
        setCommandsEnabled(linkUp_);
        startSupervision();
        emit loaderExitFinished(false);
        break;
    case reply::Busy:
        // After a busy reply every outstanding request is forgotten and the supervision stops. The
        // board is then left alone until further answers arrive.
        matcher_.clear(); // nothing asked is done
        supervision_.requestAnswered();
        setCommandsEnabled(false);
        stopSupervision();
        emit boardBusy();
        break;
    default:
        break;
    }
    // The watchdog is kept only while a request is pending and the supervision timer is stopped.
    if (!supervision_.requestPending() || supervisionTimer_.isActive())
        watchdog_.stop();
    flushNotes();
}

void LoaderEngine::onConfig()
{
    supervision_.requestAnswered();
    // A move already sent keeps its own time limit: the board may take longer over it than a tick allows.
    if (!packing_.movePending)
        startSupervision();
    emit firmwareTableChanged();
    // During an upload, the table that follows the file's last window decides the file's result.
    // Planning then goes on from this fresh table.
    if (upload_.active) {
        if (upload_.verifying)
            confirmStoredFile();
        continueUpload();
    } else if (!packing_.active && !deleteRunning_)
        setCommandsEnabled(linkUp_);
}

void LoaderEngine::onDone()
{
    supervision_.longOperationAnswered();
    stopSupervision();
    log(text::kFinished, LogAppend);
    if (packing_.movePending) {
        // The move is done: the table is read again (the grid shows each step; planning waits until
        // the packed table is stored) and the packing thread goes on with the next move.
        packing_.movePending = false;
        sendShortRequest(ReplyMatcher::Request::ReadConfig, cmd::ReadConfig);
        if (packer_)
            packer_->resume();
        return;
    }
    // The final packed table is stored, so packing ends. Commands are re-enabled only outside an
    // upload, since an upload resumes from the table read below through onConfig.
    if (packing_.finalPending) {
        const bool withinUpload = packing_.withinUpload;
        packing_ = {};
        packer_.reset();
        if (!withinUpload)
            setCommandsEnabled(linkUp_);
        emit packingFinished(true);
    } else if (deleteRunning_) {
        deleteRunning_ = false;
        emit deleteFinished(true);
    }
    sendShortRequest(ReplyMatcher::Request::ReadConfig, cmd::ReadConfig);
}

// Called after a failure or write reply. After a window answer only the wait is registered;
// otherwise the table read is sent here.
void LoaderEngine::askTable(bool windowAnswer)
{
    if (windowAnswer)
        awaitAnswer(ReplyMatcher::Request::ReadConfig);
    else
        sendShortRequest(ReplyMatcher::Request::ReadConfig, cmd::ReadConfig);
}

void LoaderEngine::onFailed(bool windowAnswer)
{
    supervision_.longOperationAnswered();
    stopSupervision();
    log(text::kFinishedWithError, LogAppend);
    // When packing was started for an upload, its failure also gives up the upload's current file.
    if (packing_.active) {
        const bool withinUpload = packing_.withinUpload;
        abortPacking();
        emit packingFinished(false);
        if (withinUpload && upload_.active)
            failFile();
    } else if (deleteRunning_) {
        deleteRunning_ = false;
        emit deleteFinished(false);
    } else if (upload_.active && upload_.awaitingWrite) {
        failFile();
    }
    askTable(windowAnswer);
}

void LoaderEngine::onWriteError(bool windowAnswer)
{
    stopSupervision();
    log(text::kWriteError, LogAppend);
    if (upload_.active) {
        upload_.awaitingWrite = false;
        ++upload_.summary.failed;
        // Setting current past last leaves no file to plan, so the next table read reaches
        // finishUpload through continueUpload. Only the current file is counted as failed.
        upload_.current = upload_.last + 1; // the rest of the queue is abandoned
        upload_.window = 0;
        upload_.blockCount = 0;
    }
    if (deleteRunning_) {
        deleteRunning_ = false;
        emit deleteFinished(false);
    }
    askTable(windowAnswer);
}

void LoaderEngine::onWindowWritten()
{
    stopSupervision();
    if (upload_.active && upload_.awaitingWrite) {
        upload_.awaitingWrite = false;
        // Verifying is set only after a file's last window. Earlier windows simply go on with the
        // next window from the table that follows.
        upload_.verifying = upload_.lastWindowSent; // success is read from the table that follows
    }
    askTable(true); // reply 12 only ever answers a window
}

void LoaderEngine::onNetworkWriteConfig()
{
    // The board sends its current block first. The fields are checked only now and merged into
    // that block; invalid fields show a warning and nothing is written.
    supervision_.requestAnswered();
    if (!networkWriteRequested_)
        return;
    networkWriteRequested_ = false;
    const NetworkFieldsCheck check = checkNetworkFields(networkFields_);
    if (!check.ok) {
        messages_.show(MessageService::Icon::Warning, text::kAppTitle, check.error);
        emit networkWriteFinished(false);
        return;
    }
    block_.setNetwork(check.parameters);
    outgoing_ = block_;
    sendRequest(ReplyMatcher::Request::WriteNetwork,
                makeWriteTable(lastTableSource_, lastTableDestination_, 0, outgoing_));
}

void LoaderEngine::onStartupStatus(const QByteArray& d)
{
    // Byte 9 holds the module type and byte 10 the status, so shorter replies are ignored.
    if (d.size() < 11)
        return;
    const int moduleType = quint8(d[9]);
    const int status = quint8(d[10]);
    for (const LogEntry& e : startupReport(moduleType, status))
        log(e.text, e.mode);
    emit startupStatus(moduleType, status);
    // A non-zero module reporting that the control program started means the board has left loader
    // mode. The link state is dropped here without loseLink, so linkLost is not emitted.
    if (moduleType != 0 && status == kControlProgramStarted) {
        matcher_.clear();
        matcher_.endStartUp();
        linkUp_ = false;
        setCommandsEnabled(false);
        supervisionTimer_.stop();
        watchdog_.stop();
        supervision_.reset();
        clearBoardView();
        if (clearArpCache_)
            clearArpCache_();
        emit loaderExitFinished(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Upload

bool LoaderEngine::uploadStillRuns(quint64 generation) const
{
    return upload_.active && upload_.generation == generation;
}

void LoaderEngine::startUpload(const QStringList& queue)
{
    // A start while unlinked or during another upload does nothing.
    if (!linkUp_ || upload_.active)
        return;
    if (queue.isEmpty()) {
        messages_.show(MessageService::Icon::Information, text::kAppTitle, text::kNoFileChosen);
        return;
    }
    // Only a single missing file is reported in a message. In a longer queue each missing file is
    // logged and counted as skipped.
    if (queue.size() == 1 && !QFileInfo::exists(queue.first())) {
        messages_.show(MessageService::Icon::Information, text::kAppTitle, text::kChosenFileMissing);
        return;
    }
    // The generation is raised before the reset, so checks through uploadStillRuns from an earlier
    // upload fail.
    const quint64 generation = upload_.generation + 1;
    upload_ = {};
    upload_.generation = generation;
    qint64 totalMaximum = 0;
    for (const QString& path : queue.mid(0, kMaxFilesPerUpload)) {
        const QFileInfo info(path);
        if (!info.exists()) {
            log(text::kFilePrefix + path + text::kFileMissingSuffix);
            ++upload_.summary.skipped;
            continue;
        }
        upload_.files.append(path);
        totalMaximum += info.size();
    }
    upload_.summary.taken = int(upload_.files.size());
    upload_.active = true;
    // If every file was missing, last is -1. The first table read then reaches finishUpload at
    // once, since current 0 is past last.
    upload_.last = int(upload_.files.size()) - 1;
    setProgress(0, 0, 0, totalMaximum);
    setCommandsEnabled(false);
    setStopEnabled(true);
    stopSupervision();
    sendShortRequest(ReplyMatcher::Request::ReadConfig, cmd::ReadConfig);
    // The first file is read from disk while the table request is outstanding.
    readAhead(0);
}

void LoaderEngine::stopUpload()
{
    if (!upload_.active)
        return;
    // The upload is not ended here. The channel is told not to start another window, and the
    // emptied queue lets the next table read finish the upload through continueUpload.
    post([c = channel_.get()] { c->dropNextWindow(); });
    // The stopped mark is logged only when the current file still had windows left.
    if (upload_.window < upload_.blockCount)
        log(text::kUploadStopped, LogAppend);
    upload_.window = 0;
    upload_.blockCount = 0;
    upload_.current = 0;
    upload_.last = -1;
    upload_.files.clear();
    upload_.summary.stopped = true;
    setStopEnabled(false);
}

// The table after the last window of a file decides whether the file was written: the board keeps
// its record, undamaged, where and as it was sent.
void LoaderEngine::confirmStoredFile()
{
    upload_.verifying = false;
    switch (checkStoredFirmware(block_.records(), upload_.record)) {
    case StoredCheck::Written:
        log(text::kSucceeded, LogAppend);
        ++upload_.summary.completed;
        break;
    case StoredCheck::Missing:
        log(text::kFinishedWithError, LogAppend);
        log(text::kStoredMissing);
        ++upload_.summary.failed;
        break;
    case StoredCheck::Damaged:
        log(text::kFinishedWithError, LogAppend);
        log(text::kStoredDamaged);
        ++upload_.summary.failed;
        break;
    }
    // The queue moves to the next file whatever the verdict was.
    ++upload_.current;
}

void LoaderEngine::finishUpload()
{
    if (!upload_.active)
        return;
    // The summary is copied before the state is cleared. Raising the generation makes a planning
    // step waiting inside a question see the upload as gone.
    const UploadSummary summary = upload_.summary;
    upload_.active = false;
    ++upload_.generation;
    upload_.files.clear();
    upload_.image.clear();
    upload_.readAheadPath.clear();
    upload_.readAhead.reset();
    upload_.window = 0;
    upload_.blockCount = 0;
    upload_.awaitingWrite = false;
    upload_.verifying = false;
    setProgress(0, 0, 0, 0);
    setStopEnabled(false);
    setCommandsEnabled(linkUp_);
    flushNotes();
    emit uploadFinished(summary);
}

void LoaderEngine::continueUpload()
{
    // When all windows of the file are done, or none were started, the per-file state and the
    // file's progress are cleared.
    if (upload_.window >= upload_.blockCount) {
        upload_.window = 0;
        upload_.blockCount = 0;
        upload_.image.clear();
        setProgress(0, 0, upload_.totalDone, totalMaximum_);
    }
    if (upload_.current > upload_.last) {
        finishUpload();
        return;
    }
    // During packing, planning waits; the packing's final Done re-reads the table, and onConfig
    // comes back here.
    if (packing_.active)
        return;
    planCurrentFile();
}

void LoaderEngine::planCurrentFile()
{
    const quint64 generation = upload_.generation;
    const QString path = upload_.files[upload_.current];
    const QFileInfo info(path);
    const auto id = firmwareIdFromName(info.fileName());
    // A file name that does not parse ends the whole upload, not just this file.
    if (!id) {
        messages_.show(MessageService::Icon::Warning, text::kAppTitle,
                       text::kBadFirmwareName + info.fileName());
        if (uploadStillRuns(generation)) {
            upload_.summary.badName = true;
            finishUpload();
        }
        return;
    }
    const bool firstWindow = upload_.window == 0;
    // Only the first window fixes the file's path, id, block count and date. Later windows reuse
    // them.
    if (firstWindow) {
        upload_.path = path;
        upload_.id = *id;
        upload_.blockCount = blocksNeeded(info.size());
        upload_.fileDate = info.lastModified().date();
    }
    const int needed = upload_.blockCount;
    const int usable = block_.usableBlocks();
    const QList<FirmwareRecord> table = block_.records();
    // The first count being too small means the memory is full and the file is skipped. The second
    // count being too small offers packing. Otherwise a free run of the needed blocks is searched,
    // and without one packing is offered as well.
    if (freeBlockCount(table, usable, false) < needed) {
        log(text::kFilePrefix + path + text::kMemoryFull);
        skipFile();
        return;
    }
    if (freeBlockCount(table, usable, true) < needed) {
        log(text::kFilePrefix + path + text::kPackingNeeded);
        offerPacking();
        return;
    }
    const auto run = findFreeRun(table, usable, needed);
    if (!run) {
        log(text::kWriteNeedsPackingPrefix + path + text::kWriteNeedsPackingSuffix);
        offerPacking();
        return;
    }
    // The question is asked only before the first window and only when askOnReplace_ is set. Later
    // windows replace the record without asking.
    const bool ask = firstWindow && askOnReplace_;
    auto newTable = tableReplacing(table, *id, [&](StoredVersion stored) {
        if (!ask)
            return true;
        QString question;
        switch (stored) {
        case StoredVersion::Newer:
            question = text::kNewerStoredPrefix + path + text::kReplaceSuffix;
            break;
        case StoredVersion::Older:
            question = text::kOlderStoredPrefix + path + text::kReplaceSuffix;
            break;
        case StoredVersion::Same:
            question = text::kSameVersionPrefix + path + text::kSameVersionSuffix;
            break;
        }
        return messages_.ask(text::kWarningCaption, question);
    });
    // The callback may have asked the user, so the upload and link are checked again. If they are
    // gone, nothing else is done.
    if (!uploadStillRuns(generation) || !linkUp_)
        return;
    // Without a new table the file is skipped.
    if (!newTable) {
        skipFile();
        return;
    }
    if (firstWindow)
        upload_.firstBlock = *run;
    FirmwareRecord record;
    record.firstBlock = upload_.firstBlock;
    record.blockCount = needed;
    record.type = id->type;
    record.version = id->version;
    record.setDate(upload_.fileDate.isValid() ? upload_.fileDate : QDate::currentDate());
    newTable->append(record);
    upload_.record = record;
    // The fit check runs after the record is appended. For example, firstBlock 10 with 6 blocks
    // and 15 usable gives 16 > 15, so the file is skipped.
    if (upload_.firstBlock + needed > usable || needed > kMaxBlockCount || newTable->size() > kMaxRecords) {
        log(text::kFilePrefix + path + text::kDoesNotFit);
        skipFile();
        return;
    }
    // outgoing_ holds the block with the planned records. Every window write command of this file
    // is built from it.
    outgoing_ = block_;
    outgoing_.setRecords(*newTable);
    transferWindow();
}

void LoaderEngine::offerPacking()
{
    const quint64 generation = upload_.generation;
    const bool yes = messages_.ask(text::kPackCaption, text::kAskPack);
    // The answer counts only if the same upload still runs and the link is up.
    if (!uploadStillRuns(generation) || !linkUp_)
        return;
    if (yes) {
        log(text::kPackingStarted);
        startPacking(true);
    } else {
        skipFile();
    }
}

void LoaderEngine::skipFile()
{
    // The next file is planned from the table this request brings back, through onConfig.
    ++upload_.summary.skipped;
    ++upload_.current;
    upload_.window = 0;
    upload_.blockCount = 0;
    upload_.image.clear();
    setProgress(0, 0, upload_.totalDone, totalMaximum_);
    sendShortRequest(ReplyMatcher::Request::ReadConfig, cmd::ReadConfig);
}

// The board could not write a window of the current file: the file is given up, the queue goes on.
void LoaderEngine::failFile()
{
    upload_.awaitingWrite = false;
    ++upload_.summary.failed;
    ++upload_.current;
    upload_.window = 0;
    upload_.blockCount = 0;
    upload_.image.clear();
}

void LoaderEngine::transferWindow()
{
    if (upload_.window == 0) {
        // The read-ahead image is used only if it was read for this very path; otherwise the file
        // is read now. Either way the read-ahead is emptied.
        std::optional<PreparedImage> prepared = upload_.readAheadPath == upload_.path
                                                    ? std::exchange(upload_.readAhead, std::nullopt)
                                                    : readFileImage(upload_.path);
        upload_.readAheadPath.clear();
        if (!prepared) {
            const quint64 generation = upload_.generation;
            log(text::kCannotOpenFile + QLatin1Char(' ') + upload_.path);
            messages_.show(MessageService::Icon::Error, text::kErrorCaption, text::kCannotOpenFile);
            // An unreadable file is shown as an error and skipped, provided the upload and link
            // survived the message.
            if (uploadStillRuns(generation) && linkUp_)
                skipFile();
            return;
        }
        if (prepared->framedByProgram)
            totalMaximum_ += 16 + (prepared->padded ? 1 : 0);
        upload_.image = std::move(prepared->bytes);
        log(text::kUploadingPrefix + upload_.path + text::kUploadingSuffix);
    }
    upload_.span = windowSpan(upload_.window, upload_.blockCount, upload_.image.size());
    // window counts blocks and advances by kWindowBlocks, so the flash block is the file's first
    // block plus that count.
    upload_.spanFlashBlock = upload_.firstBlock + upload_.window;
    stopSupervision();
    watchdog_.stop();
    windowActive_ = true;
    // Each window gets a new id. onWindowDone, onWindowFailed and resendLast callbacks carrying an
    // older id no longer match.
    const quint64 id = ++windowId_;
    lastPosition_ = upload_.span.start;
    checks_ = 0;
    retries_ = 0;
    setProgress(upload_.span.start, upload_.image.size(), upload_.totalDone, totalMaximum_);
    // The transfer thread sends command 7 itself the moment the last packet is acknowledged, and starts
    // the next window of the file on the table that follows, if that table is the one held now.
    const WindowSpan& span = upload_.span;
    const QByteArray write =
        makeWriteWindow(quint32(span.length()), upload_.spanFlashBlock, span.blocks, span.last, outgoing_);
    // The next window's plan is prepared now and swapped in. The previous plan is what the window
    // started ahead is compared against.
    std::optional<CommandChannel::PlannedWindow> next = planNextWindow(id + 1);
    const std::optional<CommandChannel::PlannedWindow> planned = std::exchange(plannedAhead_, next);
    const quint64 ahead = std::exchange(startedAhead_, 0);
    const bool startedAhead = ahead == id;
    if (ahead != 0 && !startedAhead)
        post([c = channel_.get(), ahead] { c->abortWindow(ahead); });
    // A window started ahead is only confirmed when its id, span, write command and image all
    // equal this window's. Otherwise it is aborted and the window is started from scratch to
    // announcePort_ + 1.
    if (startedAhead && planned && planned->windowId == id && planned->start == span.start &&
        planned->end == span.end && planned->writeCommand == write &&
        (planned->image.isSharedWith(upload_.image) || planned->image == upload_.image)) {
        post([c = channel_.get(), id, next = std::move(next)] { c->confirmWindow(id, next); });
    } else {
        if (startedAhead) {
            qCDebug(lcLoader) << "window" << id << "started ahead does not match its planning: sent again";
            post([c = channel_.get(), id] { c->abortWindow(id); });
        }
        post([c = channel_.get(), image = upload_.image, start = span.start, end = span.end,
              port = quint16(announcePort_ + 1), id, write,
              next = std::move(next)] { c->startWindow(image, start, end, port, id, write, next); });
    }
    progressTimer_.start();
    // After a file's last window, the next file's image is read while the board writes.
    if (span.last)
        readAhead(upload_.current + 1);
}

std::optional<CommandChannel::PlannedWindow> LoaderEngine::planNextWindow(quint64 windowId) const
{
    // There is no plan after a file's last window, or when the table held did not come from a
    // Config reply. The plan carries that raw reply so the channel can compare it with the table
    // that follows.
    if (upload_.span.last || replyCode(blockReply_) != reply::Config)
        return std::nullopt;
    const int window = upload_.window + kWindowBlocks;
    const WindowSpan span = windowSpan(window, upload_.blockCount, upload_.image.size());
    return CommandChannel::PlannedWindow{upload_.image,
                                         span.start,
                                         span.end,
                                         windowId,
                                         makeWriteWindow(quint32(span.length()), upload_.firstBlock + window,
                                                         span.blocks, span.last, outgoing_),
                                         blockReply_};
}

// Reads the image of a file of the queue while the board is busy with a window or a table, so that the
// file's first window leaves without waiting for the disk. A file that cannot be read is reported when its
// first window is due, as if it were read then.
void LoaderEngine::readAhead(int fileIndex)
{
    upload_.readAheadPath.clear();
    upload_.readAhead.reset();
    // An index past the queue, such as after the last file, leaves nothing read ahead.
    if (fileIndex < 0 || fileIndex > upload_.last || fileIndex >= upload_.files.size())
        return;
    upload_.readAheadPath = upload_.files[fileIndex];
    upload_.readAhead = readFileImage(upload_.readAheadPath);
}

void LoaderEngine::onProgressCheck()
{
    if (!windowActive_) {
        progressTimer_.stop();
        return;
    }
    const qint64 position = channel_->position();
    setProgress(position, upload_.image.size(), upload_.totalDone + (position - upload_.span.start),
                totalMaximum_);
    // Any movement counts as board activity and resets both counters.
    if (position != lastPosition_) {
        lastPosition_ = position;
        emit boardAnswered();
        checks_ = 0;
        retries_ = 0;
        return;
    }
    // With checksPerRetry 4 and attempts 3, the last packet is resent after 4 and 8 still checks,
    // and the window is given up after 12.
    if (++checks_ < options_.checksPerRetry)
        return;
    checks_ = 0;
    if (++retries_ >= options_.attempts) {
        giveUpWindow();
        return;
    }
    log(text::kRetryMark, LogAppend);
    post([c = channel_.get(), id = windowId_] { c->resendLast(id); });
}

void LoaderEngine::onWindowDone(quint64 windowId)
{
    // Signals for an older window, or after the window was given up, are ignored.
    if (windowId != windowId_ || !windowActive_)
        return;
    windowActive_ = false;
    progressTimer_.stop();
    const WindowSpan span = upload_.span;
    upload_.totalDone += span.length();
    setProgress(span.end, upload_.image.size(), upload_.totalDone, totalMaximum_);
    upload_.awaitingWrite = true;
    upload_.lastWindowSent = span.last;
    upload_.window += kWindowBlocks;
    // The file stays awaiting its write reply until it comes. That reply, or the table that
    // follows, moves the upload on.
    awaitAnswer(ReplyMatcher::Request::WriteWindow); // command 7 has left with the last acknowledgement
}

void LoaderEngine::onWindowFailed(quint64 windowId)
{
    if (windowId != windowId_ || !windowActive_)
        return;
    giveUpWindow();
}

void LoaderEngine::giveUpWindow()
{
    windowActive_ = false;
    progressTimer_.stop();
    post([c = channel_.get()] { c->abortWindow(); });
    log(text::kLinkLostDuringUpload);
    // The whole upload ends as if the link were lost, even though the link may still be up.
    upload_.summary.linkLost = true;
    finishUpload();
    // A board that is gone is found by the supervision.
    if (linkUp_)
        startSupervision();
}

// ---------------------------------------------------------------------------------------------
// Delete and packing

void LoaderEngine::deleteFirmwareRow(int row)
{
    if (deleteRunning_) {
        messages_.show(MessageService::Icon::Information, text::kAppTitle, text::kWaitForDelete);
        return;
    }
    if (!linkUp_ || !commandsEnabled_)
        return;
    const QList<FirmwareRow> rows = firmwareRows();
    // Rows are 1-based. An out-of-range row gives an empty name in the question.
    const QString name = row >= 1 && row <= rows.size() ? rows[row - 1].file : QString();
    if (!messages_.ask(text::kWarningCaption, text::kAskDeletePrefix + name + QLatin1Char('?')))
        return;
    // The state is checked again because it may have changed while the question was open.
    if (!linkUp_ || !commandsEnabled_ || deleteRunning_)
        return;
    // Rows 1 and 2 are always types 0 and 1. Other rows take their row's type, and a row outside
    // the grid gives -1 and an error.
    const int type = row == 1   ? 0
                     : row == 2 ? 1
                                : (row >= 1 && row <= rows.size() ? rows[row - 1].firmwareType : -1);
    if (type < 0) {
        messages_.show(MessageService::Icon::Error, text::kAppTitle,
                       text::kMissingRowPrefix + QString::number(row));
        return;
    }
    outgoing_ = block_;
    outgoing_.setRecords(tableDeleting(block_.records(), type));
    supervision_.setLongOperationLimit(4);
    log(text::kDeletingPrefix + name + text::kDeletingSuffix);
    deleteRunning_ = true;
    supervision_.longOperationStarted();
    // The reduced table is written as a plain write. Its Done ends the delete and re-reads the
    // table.
    sendTableWrite(0, 0, 255);
    if (!supervisionTimer_.isActive())
        armWatchdog(Supervision::kLimit * options_.tickMs);
}

void LoaderEngine::packFlash()
{
    // Packing cannot be started twice.
    if (!linkUp_ || !commandsEnabled_ || packing_.active)
        return;
    setCommandsEnabled(false);
    log(text::kPackingStarted);
    startPacking(false);
}

void LoaderEngine::startPacking(bool withinUpload)
{
    // The plan is made from the current records and its table becomes outgoing_. The worker then
    // reports each move and finally the packed table.
    abortPacking();
    packing_.active = true;
    packing_.withinUpload = withinUpload;
    const PackingPlan plan(block_.records());
    outgoing_ = block_;
    outgoing_.setRecords(plan.table());
    // Each packing gets a new generation. Callbacks queued by an earlier worker no longer match
    // it.
    const quint64 generation = ++packGeneration_;
    packer_ = std::make_unique<PackingWorker>(
        plan,
        [this, generation](const PackMove& move, const QList<FirmwareRecord>& t) {
            QMetaObject::invokeMethod(
                this, [this, generation, move, t] { onPackMove(generation, move, t); }, Qt::QueuedConnection);
        },
        [this, generation](const QList<FirmwareRecord>& t) {
            QMetaObject::invokeMethod(
                this, [this, generation, t] { onPackPlanned(generation, t); }, Qt::QueuedConnection);
        });
    packer_->start();
}

void LoaderEngine::onPackMove(quint64 generation, const PackMove& move, const QList<FirmwareRecord>& table)
{
    // Moves and the final table arriving after an abort, a new packing or a lost link are ignored.
    if (generation != packGeneration_ || !packing_.active || !linkUp_)
        return;
    outgoing_.setRecords(table);
    stopSupervision();
    supervision_.longOperationStarted();
    packing_.movePending = true;
    sendTableWrite(move.source, move.destination, move.count);
    // A move is limited by packMoveTimeoutMs rather than by supervision ticks. onDone then
    // re-reads the table and resumes the worker.
    armWatchdog(options_.packMoveTimeoutMs);
}

void LoaderEngine::onPackPlanned(quint64 generation, const QList<FirmwareRecord>& table)
{
    if (generation != packGeneration_ || !packing_.active || !linkUp_)
        return;
    outgoing_.setRecords(table);
    // finalPending makes the next Done end the packing and emit packingFinished(true).
    packing_.finalPending = true;
    sendTableWrite(0, 0, 255);
    if (!supervisionTimer_.isActive())
        armWatchdog(options_.packMoveTimeoutMs);
}

void LoaderEngine::abortPacking()
{
    if (packer_)
        packer_->abort();
    packer_.reset();
    // Clearing packing_ sets active to false, so callbacks still queued from the worker are
    // rejected.
    packing_ = {};
}

// ---------------------------------------------------------------------------------------------
// Network parameters and leaving loader mode

void LoaderEngine::readNetworkParameters()
{
    if (linkUp_ && commandsEnabled_)
        sendShortRequest(ReplyMatcher::Request::ReadNetwork, cmd::ReadNetwork);
}

void LoaderEngine::writeNetworkParameters(const QStringList& fields)
{
    if (!linkUp_ || !commandsEnabled_)
        return;
    // The fields are only stored here. They are checked when the board's block reply reaches
    // onNetworkWriteConfig.
    networkFields_ = fields;
    networkWriteRequested_ = true;
    sendShortRequest(ReplyMatcher::Request::BeginNetworkWrite, cmd::BeginNetworkWrite);
}

void LoaderEngine::restartBoard()
{
    if (linkUp_ && commandsEnabled_)
        sendShortRequest(ReplyMatcher::Request::Restart, cmd::Restart);
}

void LoaderEngine::leaveLoaderMode()
{
    if (!linkUp_ || !commandsEnabled_)
        return;
    const QList<FirmwareRow> rows = firmwareRows();
    // Exit is refused here unless both fixed rows have a stored file. When the grids are not shown
    // there are no rows, so exit is refused as well.
    if (rows.size() >= 2 && rows[0].present && rows[1].present) {
        sendShortRequest(ReplyMatcher::Request::LeaveLoader, cmd::LeaveLoader);
        return;
    }
    log(text::kExitRefused);
    log(text::kCheckMainFirmware);
    emit loaderExitFinished(false);
}

} // namespace loader
