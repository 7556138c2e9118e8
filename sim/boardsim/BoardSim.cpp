/*
 * Simulates a board's loader on UDP so firmware-transfer code can be driven against it. start()
 * binds a command socket, an announcement socket and a data socket on the next port, then enters
 * loader mode, where a timer announces the board until a hello arrives. Data packets fill a
 * receive buffer that a later window command copies into the simulated flash. Table and move
 * commands rewrite the firmware table and check new images. Test-side setters change shared state
 * under mutex_ from any thread, and inThread() runs socket and timer work on the object's own
 * thread.
 */
#include "BoardSim.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cstring>

namespace boardsim {

namespace {

// Size of one flash block, 64 KiB. Block offsets in flash are always a block number times this.
constexpr int kBlock = 65536;
// Data packets address the receive buffer from this base, so offset 0x8000 lands at receive buffer
// index 0.
constexpr quint32 kBufferBase = 0x8000;
// The receive buffer holds four blocks (256 KiB). One window can never carry more than this.
constexpr int kReceiveBuffer = 4 * kBlock;
// Every reply carries these 8 bytes at positions 1..8.
constexpr char kBoardSignature[] = "RavPhone";
// Incoming packets without these 8 bytes at positions 1..8 are dropped in readSocket().
constexpr char kProgramSignature[] = "PCzPhone";

// Command and reply codes as the board's loader knows them.
enum : quint8
{
    CmdHello = 1,
    CmdPoll = 2,
    CmdLeave = 3,
    CmdData = 5,
    CmdWriteWindow = 7,
    CmdConfig = 8,
    CmdReadNetwork = 10,
    CmdWriteTable = 12,
    CmdBeginNetworkWrite = 13,
    CmdRestart = 14,
};
enum : quint8
{
    RepAnnounce = 1,
    RepBoardInfo = 2,
    RepPoll = 4,
    RepInit = 5,
    RepAck = 8,
    RepDone = 9,
    RepFailed = 10,
    RepWriteError = 11,
    RepWindowWritten = 12,
    RepConfig = 14,
    RepNetwork = 17,
    RepNetworkWritten = 18,
    RepNetworkError = 19,
    RepNetworkWriteConfig = 20,
    RepStartup = 21,
    RepExitRefused = 22,
    RepBusy = 23,
};

// Reads an unsigned little-endian value of `bytes` bytes (at most 4). For example, bytes 0x34 0x12
// give 0x1234.
quint32 le(const char* p, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

void putLe(char* p, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

// The 32-bit sum of the bytes, eight at a time in four 16-bit lanes folded before they overflow.
quint32 sum(const char* p, qsizetype n)
{
    // Each 64-bit word splits into even and odd bytes, so each 16-bit lane gains at most 2 * 255 =
    // 510 per word. 128 words give at most 65280, which still fits in 16 bits, so the lanes are
    // folded into `s` after every 128 words.
    constexpr quint64 kEvenBytes = 0x00ff00ff00ff00ffULL;
    quint32 s = 0;
    qsizetype i = 0;
    while (n - i >= 8) {
        const qsizetype words = qMin<qsizetype>((n - i) / 8, 128);
        quint64 lanes = 0;
        for (qsizetype w = 0; w < words; ++w, i += 8) {
            quint64 v = 0;
            std::memcpy(&v, p + i, sizeof v);
            lanes += (v & kEvenBytes) + ((v >> 8) & kEvenBytes);
        }
        s += quint32((lanes & 0xffff) + ((lanes >> 16) & 0xffff) + ((lanes >> 32) & 0xffff) + (lanes >> 48));
    }
    for (; i < n; ++i)
        s += quint8(p[i]);
    return s;
}

// A record is 6 bytes: first block, block count with the damaged flag in bit 7, type with the
// deleted flag in bit 7, version, then a packed date. The date holds the day in bits 0..4 of byte
// 4 and the month split over bits 5..7 of byte 4 and bit 7 of byte 5. The year is the low 7 bits
// of byte 5 added to 2006.
StoredFirmware decodeRecord(const char* r)
{
    StoredFirmware f;
    f.firstBlock = quint8(r[0]);
    f.blockCount = quint8(r[1]) & 0x7f;
    f.damaged = (quint8(r[1]) & 0x80) != 0;
    f.type = quint8(r[2]) & 0x7f;
    f.deleted = (quint8(r[2]) & 0x80) != 0;
    f.version = quint8(r[3]);
    const int day = quint8(r[4]) & 0x1f;
    const int month = (quint8(r[4]) >> 5) | ((quint8(r[5]) & 0x80) >> 4);
    f.date = QDate(2006 + (quint8(r[5]) & 0x7f), month, day);
    return f;
}

// The inverse of decodeRecord(); an invalid date is stored as 2006-01-01. Month 12 (0b1100) puts 4
// into the top bits of byte 4 and sets bit 7 of byte 5, and decoding gives back 4 | 8 = 12.
void encodeRecord(const StoredFirmware& f, char* r)
{
    r[0] = char(f.firstBlock);
    r[1] = char((f.blockCount & 0x7f) | (f.damaged ? 0x80 : 0));
    r[2] = char((f.type & 0x7f) | (f.deleted ? 0x80 : 0));
    r[3] = char(f.version);
    const QDate d = f.date.isValid() ? f.date : QDate(2006, 1, 1);
    r[4] = char((d.day() & 0x1f) | ((d.month() & 7) << 5));
    r[5] = char(((d.year() - 2006) & 0x7f) | ((d.month() & 8) << 4));
}

// Wall-clock milliseconds, compared against contactTimeoutMs to let a loader contact expire.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

BoardSim::BoardSim(const Options& options, QObject* parent)
    : QObject(parent)
    , options_(options)
    , announceTimer_(this)
{
    network_ = options_.network;
    // workingValid_ is the working flag that the next entry into loader mode puts into
    // options_.working.
    workingValid_ = options_.working;
    // The whole flash starts erased (all 0xff). The table starts empty until installFirmware() or
    // a table write fills it.
    flash_ = QByteArray(qint64(totalBlocks()) * kBlock, char(0xff));
    receiveBuffer_ = QByteArray(kReceiveBuffer, '\0');
    announceTimer_.setInterval(options_.announceIntervalMs);
    connect(&announceTimer_, &QTimer::timeout, this, &BoardSim::onAnnounceTimer);
}

BoardSim::~BoardSim() = default;

QUdpSocket* BoardSim::newSocket()
{
    auto* socket = new QUdpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

// The sockets must be bound before enterLoader(), because announce() sends from announceSocket_.
bool BoardSim::start(QString* error)
{
    auto fail = [&](const QString& what) {
        if (error)
            *error = what;
        return false;
    };
    commandSocket_ = newSocket();
    if (!commandSocket_->bind(options_.address, options_.commandPort))
        return fail(QStringLiteral("command port: ") + commandSocket_->errorString());
    // The announcement's source port and the next one, for data packets.
    for (int attempt = 0; attempt < 64; ++attempt) {
        announceSocket_ = newSocket();
        dataSocket_ = newSocket();
        // With announcePort 0 the system picks a port, and the loop retries up to 64 times until
        // port + 1 is also free. A fixed announcePort gets one attempt only.
        if (announceSocket_->bind(options_.address, options_.announcePort)) {
            const quint16 port = announceSocket_->localPort();
            if (port < 65535 && dataSocket_->bind(options_.address, quint16(port + 1)))
                break;
        }
        delete announceSocket_;
        delete dataSocket_;
        announceSocket_ = dataSocket_ = nullptr;
        if (options_.announcePort != 0)
            break;
    }
    if (!announceSocket_)
        return fail(QStringLiteral("no free pair of announcement and data ports"));
    // Asks for a 1 MiB receive buffer, so a burst of data packets is less likely to be dropped
    // before readSocket() drains them.
    dataSocket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
    // The command and announcement sockets both dispatch to handleCommand(). Only the data socket
    // goes to handleData().
    for (QUdpSocket* s : {commandSocket_, announceSocket_, dataSocket_})
        connect(s, &QUdpSocket::readyRead, this, [this, s] { readSocket(s); });
    enterLoader();
    return true;
}

quint16 BoardSim::commandPort() const
{
    return commandSocket_ ? commandSocket_->localPort() : 0;
}

quint16 BoardSim::announcePort() const
{
    return announceSocket_ ? announceSocket_->localPort() : 0;
}

quint16 BoardSim::dataPort() const
{
    return dataSocket_ ? dataSocket_->localPort() : 0;
}

// Runs `f` at once on the object's thread. From any other thread it is queued and this returns
// without waiting.
void BoardSim::inThread(std::function<void()> f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

// The next `count` data packets are stored and counted but get no acknowledgement.
void BoardSim::dropAcks(int count)
{
    QMutexLocker lock(&mutex_);
    dropAcks_ = count;
}

void BoardSim::setAckDelayMs(int ms)
{
    QMutexLocker lock(&mutex_);
    ackDelayMs_ = ms;
}

// Leaving silence re-enters loader mode, which clears the contact and restarts announcements.
// Entering silence only stops answers and announcements.
void BoardSim::setSilent(bool silent)
{
    inThread([this, silent] {
        {
            QMutexLocker lock(&mutex_);
            if (silent_ == silent)
                return;
            silent_ = silent;
        }
        if (!silent)
            enterLoader();
    });
}

void BoardSim::setBusy(bool busy)
{
    inThread([this, busy] {
        {
            QMutexLocker lock(&mutex_);
            if (busy_ == busy)
                return;
            busy_ = busy;
        }
        if (!busy)
            enterLoader();
    });
}

// A count of 0 makes the next valid data packet switch the board to silent. A count of n lets n
// packets through first. After it fires the counter is -1, which is off.
void BoardSim::goSilentAfterPackets(int count)
{
    QMutexLocker lock(&mutex_);
    packetsBeforeSilence_ = count;
}

void BoardSim::corruptNextPacket()
{
    QMutexLocker lock(&mutex_);
    corruptNext_ = true;
}

void BoardSim::setWindowWriteDelayMs(int ms)
{
    QMutexLocker lock(&mutex_);
    windowWriteDelayMs_ = qMax(0, ms);
}

void BoardSim::setMoveDelayMs(int ms)
{
    QMutexLocker lock(&mutex_);
    moveDelayMs_ = qMax(0, ms);
}

void BoardSim::setReplyDelayMs(int ms)
{
    QMutexLocker lock(&mutex_);
    replyDelayMs_ = qMax(0, ms);
}

// Arms a one-shot stale reply: the next window command first gets the previous window reply again,
// and its own answer comes gapMs later.
void BoardSim::staleReplyOnNextWindow(int gapMs)
{
    QMutexLocker lock(&mutex_);
    staleGapMs_ = qMax(0, gapMs);
}

// From now on every immediate reply on the command socket is sent a second time after delayMs. A
// value of 0 turns this off.
void BoardSim::duplicateReplies(int delayMs)
{
    QMutexLocker lock(&mutex_);
    duplicateDelayMs_ = qMax(0, delayMs);
}

// Takes effect at once with an announcement, if the board is in loader mode and not silent.
void BoardSim::setLoaderPort(quint16 port)
{
    inThread([this, port] {
        {
            QMutexLocker lock(&mutex_);
            options_.loaderPort = port;
        }
        announce();
    });
}

// The next announce-timer tick resumes announcements.
void BoardSim::forgetLoader()
{
    QMutexLocker lock(&mutex_);
    contacted_ = false;
}

// The next window command is answered with `replyCode` instead of being written. It is one-shot.
void BoardSim::failNextWindow(int replyCode)
{
    QMutexLocker lock(&mutex_);
    failWindowReply_ = replyCode;
}

void BoardSim::failNextNetworkWrite()
{
    QMutexLocker lock(&mutex_);
    failNetworkWrite_ = true;
}

void BoardSim::failNextTableWrite()
{
    QMutexLocker lock(&mutex_);
    failTableWrite_ = true;
}

void BoardSim::returnToLoader()
{
    inThread([this] { enterLoader(); });
}

void BoardSim::announce()
{
    inThread([this] {
        {
            QMutexLocker lock(&mutex_);
            // Announcements go only to a nonzero loader port, and only while the board is in
            // loader mode and not silent.
            if (silent_ || mode_ != Mode::Loader || options_.loaderPort == 0)
                return;
        }
        send(announceSocket_, shortReply(RepAnnounce), options_.loaderAddress, options_.loaderPort);
    });
}

void BoardSim::enterLoader()
{
    {
        QMutexLocker lock(&mutex_);
        mode_ = Mode::Loader;
        contacted_ = false;
        // A network write done since the last entry into loader mode changes the working flag in
        // replies only from here on.
        options_.working = workingValid_;
    }
    announce();
    announceTimer_.start();
}

void BoardSim::onAnnounceTimer()
{
    bool due = false;
    {
        QMutexLocker lock(&mutex_);
        // A hello sets contacted_. Once no packet has come for contactTimeoutMs, the contact
        // lapses and announcing resumes on this same tick.
        if (mode_ == Mode::Loader && contacted_ && nowMs() - lastContactMs_ > options_.contactTimeoutMs)
            contacted_ = false;
        due = mode_ == Mode::Loader && !contacted_ && !silent_;
    }
    if (due)
        announce();
}

// First fit over blocks 1..usableBlocks(). Block 0 and the last two blocks are never handed out.
// For example, with 5 usable blocks, blocks 2..3 taken and blocks = 2, the run reaches 2 at block
// 5, so it returns 4.
std::optional<int> BoardSim::freeRun(int blocks) const
{
    const int usable = usableBlocks();
    QList<bool> used(usable + 1, false);
    for (const StoredFirmware& f : table_)
        for (int b = f.firstBlock; b < f.firstBlock + f.blockCount && b <= usable; ++b)
            if (b >= 1)
                used[b] = true;
    int run = 0;
    for (int b = 1; b <= usable; ++b) {
        run = used[b] ? 0 : run + 1;
        if (run == blocks)
            return b - blocks + 1;
    }
    return std::nullopt;
}

int BoardSim::usableBlocks() const
{
    return qMax(0, totalBlocks() - 2);
}

// Stores the file like a written image. The layout is a 4-byte length of the data padded to even
// size, then the data, then a 4-byte sum of length and data, as checkIntegrity() expects. The
// record goes into the table, so later calls to freeRun() skip its blocks.
bool BoardSim::installFirmware(int type, int version, const QByteArray& file, QDate date)
{
    QMutexLocker lock(&mutex_);
    QByteArray data = file;
    if (data.size() % 2)
        data.append('\0');
    QByteArray image(4, '\0');
    putLe(image.data(), quint32(data.size()), 4);
    image.append(data);
    char tail[4];
    putLe(tail, sum(image.constData(), image.size()), 4);
    image.append(tail, 4);
    // The 8 extra bytes are the length and sum fields. For example, a 65530-byte file needs (65538
    // + 65535) / 65536 = 2 blocks.
    const int blocks = int((file.size() + 8 + kBlock - 1) / kBlock);
    const auto first = freeRun(blocks);
    if (!first)
        return false;
    std::memcpy(flash_.data() + qint64(*first) * kBlock, image.constData(), size_t(image.size()));
    StoredFirmware f;
    f.firstBlock = *first;
    f.blockCount = blocks;
    f.type = type;
    f.version = version;
    f.date = date;
    table_.append(f);
    return true;
}

QList<StoredFirmware> BoardSim::table() const
{
    QMutexLocker lock(&mutex_);
    return table_;
}

QByteArray BoardSim::flash(int firstBlock, qint64 bytes) const
{
    QMutexLocker lock(&mutex_);
    return flash_.mid(qint64(firstBlock) * kBlock, bytes);
}

// Takes the length from the image's first 4 bytes and returns the length plus 8 bytes, capped at
// the record's blocks. It returns empty when the first block lies beyond the flash.
QByteArray BoardSim::storedImage(const StoredFirmware& firmware) const
{
    QMutexLocker lock(&mutex_);
    const qint64 at = qint64(firmware.firstBlock) * kBlock;
    if (at + 4 > flash_.size())
        return {};
    const qint64 n = le(flash_.constData() + at, 4);
    return flash_.mid(at, qMin<qint64>(n + 8, qint64(firmware.blockCount) * kBlock));
}

std::array<quint8, 12> BoardSim::network() const
{
    QMutexLocker lock(&mutex_);
    return network_;
}

bool BoardSim::working() const
{
    QMutexLocker lock(&mutex_);
    return options_.working;
}

bool BoardSim::inLoaderMode() const
{
    QMutexLocker lock(&mutex_);
    return mode_ == Mode::Loader;
}

int BoardSim::commandCount(int code) const
{
    QMutexLocker lock(&mutex_);
    return commandCounts_.value(code);
}

// Delays and duplicates apply only to the command socket. A delayed reply is sent once, without
// the duplicate.
void BoardSim::send(QUdpSocket* socket, const QByteArray& d, const QHostAddress& to, quint16 port)
{
    if (!socket)
        return;
    int late = 0;
    int again = 0;
    {
        QMutexLocker lock(&mutex_);
        late = socket == commandSocket_ ? replyDelayMs_ : 0;
        again = socket == commandSocket_ ? duplicateDelayMs_ : 0;
    }
    if (late > 0) {
        QTimer::singleShot(late, this, [socket, d, to, port] { socket->writeDatagram(d, to, port); });
        return;
    }
    socket->writeDatagram(d, to, port);
    if (again > 0)
        QTimer::singleShot(again, this, [socket, d, to, port] { socket->writeDatagram(d, to, port); });
}

// A 24-byte reply: the code, the signature, two argument bytes at 9 and 10, then zeros.
QByteArray BoardSim::shortReply(int code, quint8 b9, quint8 b10) const
{
    QByteArray d(24, '\0');
    d[0] = char(code);
    std::memcpy(d.data() + 1, kBoardSignature, 8);
    d[9] = char(b9);
    d[10] = char(b10);
    return d;
}

// Reads options_, network_ and table_, so callers in handleCommand() hold mutex_ around it. Bit 7
// of the code byte carries the working flag. The serial is padded with '0' or cut to 6 bytes. The
// 12 network bytes are followed by their 16-bit byte sum, and one 6-byte record follows for each
// table entry.
QByteArray BoardSim::configReply(int code) const
{
    QByteArray d(38, '\0');
    d[0] = char(code | (options_.working ? 0x80 : 0));
    std::memcpy(d.data() + 1, kBoardSignature, 8);
    std::memcpy(d.data() + 9, options_.serial.leftJustified(6, '0', true).constData(), 6);
    for (int i = 0; i < 3; ++i) {
        d[15 + 2 * i] = char(options_.extensionSlots[size_t(i)][0]);
        d[16 + 2 * i] = char(options_.extensionSlots[size_t(i)][1]);
    }
    d[21] = char(options_.flashPower);
    putLe(d.data() + 22, options_.versionWord, 2);
    quint16 checksum = 0;
    for (int i = 0; i < 12; ++i) {
        d[24 + i] = char(network_[size_t(i)]);
        checksum = quint16(checksum + network_[size_t(i)]);
    }
    putLe(d.data() + 36, checksum, 2);
    for (const StoredFirmware& f : table_) {
        char r[6];
        encodeRecord(f, r);
        d.append(r, 6);
    }
    return d;
}

void BoardSim::readSocket(QUdpSocket* socket)
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        const QByteArray d = datagram.data();
        const QHostAddress from = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        if (d.size() < 9 || std::memcmp(d.constData() + 1, kProgramSignature, 8) != 0)
            continue;
        if (socket == dataSocket_)
            handleData(d, from, port);
        else
            handleCommand(socket, d, from, port);
    }
}

void BoardSim::handleData(const QByteArray& d, const QHostAddress& from, quint16 port)
{
    QMutexLocker lock(&mutex_);
    // Data packets count only in loader mode, while the board is neither silent nor busy. The
    // header is code, signature, sequence at 9, a 3-byte address at 10 and a 2-byte length at 13,
    // with the payload from 15.
    if (silent_ || busy_ || mode_ != Mode::Loader || quint8(d[0]) != CmdData || d.size() < 15)
        return;
    const quint8 sequence = quint8(d[9]);
    const quint32 offset = le(d.constData() + 10, 3);
    const qint64 length = le(d.constData() + 13, 2);
    // The payload must lie inside the receive buffer. For example, address 0x8100 with length 512
    // fills indexes 256..767.
    if (offset < kBufferBase || d.size() < 15 + length || offset - kBufferBase + length > kReceiveBuffer)
        return;
    if (packetsBeforeSilence_ == 0) {
        packetsBeforeSilence_ = -1;
        silent_ = true;
        return;
    }
    if (packetsBeforeSilence_ > 0)
        --packetsBeforeSilence_;
    std::memcpy(receiveBuffer_.data() + (offset - kBufferBase), d.constData() + 15, size_t(length));
    if (corruptNext_ && length > 0) {
        corruptNext_ = false;
        // Flips one byte in the middle of the stored payload. The damage shows up only when a
        // window from this buffer is written and its image is checked.
        receiveBuffer_[offset - kBufferBase + length / 2] ^= char(0x5a);
    }
    ++commandCounts_[CmdData];
    lastContactMs_ = nowMs();
    if (dropAcks_ > 0) {
        --dropAcks_;
        return;
    }
    // The acknowledgement echoes the packet's sequence byte in byte 9.
    const QByteArray ack = shortReply(RepAck, sequence);
    if (ackDelayMs_ > 0)
        QTimer::singleShot(ackDelayMs_, this,
                           [this, ack, from, port] { send(dataSocket_, ack, from, port); });
    else
        send(dataSocket_, ack, from, port);
}

void BoardSim::handleCommand(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port)
{
    const int code = quint8(d[0]);
    {
        QMutexLocker lock(&mutex_);
        // A silent board, or one not in loader mode, ignores commands completely: they are not
        // counted and no signal is emitted.
        if (silent_ || mode_ != Mode::Loader)
            return;
        ++commandCounts_[code];
        lastContactMs_ = nowMs();
        if (code == CmdHello)
            contacted_ = true;
        // A busy board still counts the command and refreshes contact, but answers every command
        // with RepBusy.
        if (busy_) {
            send(socket, shortReply(RepBusy), from, port);
            lock.unlock();
            emit commandReceived(code);
            return;
        }
    }
    emit commandReceived(code);
    switch (code) {
    case CmdHello: {
        QMutexLocker lock(&mutex_);
        send(socket, configReply(RepBoardInfo), from, port);
        break;
    }
    case CmdPoll:
        send(socket, shortReply(RepPoll), from, port);
        break;
    case CmdLeave:
        leaveLoader(socket, from, port);
        break;
    case CmdWriteWindow:
        answerWindow(socket, d, from, port);
        break;
    case CmdConfig: {
        QMutexLocker lock(&mutex_);
        send(socket, configReply(RepConfig), from, port);
        break;
    }
    case CmdReadNetwork: {
        QMutexLocker lock(&mutex_);
        send(socket, configReply(RepNetwork), from, port);
        break;
    }
    case CmdWriteTable: {
        int delay = 0;
        // A nonzero count other than 255 in byte 11 means blocks are moved first. Only such moves
        // wait for moveDelayMs_.
        if (d.size() > 11 && quint8(d[11]) != 0 && quint8(d[11]) != 255) {
            QMutexLocker lock(&mutex_);
            delay = moveDelayMs_;
        }
        if (delay == 0) {
            writeTable(socket, d, from, port);
            break;
        }
        // Commands that come meanwhile are answered as usual, from the table before the move.
        answerLater(delay, [this, socket, d, from, port] { writeTable(socket, d, from, port); });
        break;
    }
    case CmdBeginNetworkWrite: {
        QMutexLocker lock(&mutex_);
        send(socket, configReply(RepNetworkWriteConfig), from, port);
        break;
    }
    // The board leaves loader mode for restartDelayMs and then comes back announcing. Commands in
    // between are ignored.
    case CmdRestart:
        send(socket, shortReply(RepInit), from, port);
        announceTimer_.stop();
        {
            QMutexLocker lock(&mutex_);
            mode_ = Mode::Running;
        }
        QTimer::singleShot(options_.restartDelayMs, this, [this] { enterLoader(); });
        break;
    default:
        break;
    }
}

// Writes the window now, or later for a slow board or behind a stale answer.
void BoardSim::answerWindow(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port)
{
    QByteArray stale;
    int delay = 0;
    {
        QMutexLocker lock(&mutex_);
        delay = windowWriteDelayMs_;
        // staleGapMs_ is reset on every window command, so the stale replay fires at most once.
        // With a 100 ms write delay and a 50 ms gap, the old reply goes out now and the new one
        // after 150 ms.
        if (staleGapMs_ >= 0 && !lastWindowReply_.isEmpty()) {
            stale = lastWindowReply_;
            delay += staleGapMs_;
        }
        staleGapMs_ = -1;
    }
    if (!stale.isEmpty())
        send(socket, stale, from, port);
    if (delay == 0) {
        writeWindow(socket, d, from, port);
        return;
    }
    answerLater(delay, [this, socket, d, from, port] { writeWindow(socket, d, from, port); });
}

void BoardSim::answerLater(int delayMs, std::function<void()> answer)
{
    // A board that went silent or left loader mode meanwhile answers nothing.
    QTimer::singleShot(delayMs, this, [this, answer = std::move(answer)] {
        bool answering = false;
        {
            QMutexLocker lock(&mutex_);
            answering = !silent_ && mode_ == Mode::Loader;
        }
        if (answering)
            answer();
    });
}

void BoardSim::writeWindow(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port)
{
    int first = 0;
    int blocks = 0;
    bool tableWritten = false;
    {
        QMutexLocker lock(&mutex_);
        // A window command needs a 19-byte header plus at least the 14-byte table header that
        // follows it.
        if (d.size() < 19 + 14)
            return;
        if (failWindowReply_ != 0) {
            lastWindowReply_ = shortReply(quint8(failWindowReply_));
            send(socket, lastWindowReply_, from, port);
            failWindowReply_ = 0;
            return;
        }
        // The length field counts 16-bit words. For example, 0x8000 words are 65536 bytes.
        const qint64 length = qint64(le(d.constData() + 12, 3)) * 2;
        first = quint8(d[15]);
        blocks = quint8(d[16]);
        // A nonzero byte 17 or 18 marks the last window, which also carries the new table from
        // byte 19.
        const bool last = d[17] != 0 || d[18] != 0;
        if (first < 1 || blocks < 1 || first + blocks - 1 > usableBlocks() || length > kReceiveBuffer) {
            lastWindowReply_ = shortReply(RepWriteError);
            send(socket, lastWindowReply_, from, port);
            return;
        }
        // The window is written into its blocks; the padding after an image is not stored.
        const qint64 stored = qMin<qint64>(length, qint64(blocks) * kBlock);
        char* at = flash_.data() + qint64(first) * kBlock;
        std::memcpy(at, receiveBuffer_.constData(), size_t(stored));
        // The rest of the window's blocks is erased. For example, 65536 bytes into 2 blocks leaves
        // the second block all 0xff.
        std::memset(at + stored, 0xff, size_t(qint64(blocks) * kBlock - stored));
        if (last)
            storeTable(QByteArrayView(d).sliced(19));
        tableWritten = last;
        // Kept so that staleReplyOnNextWindow() can replay it.
        lastWindowReply_ = shortReply(RepWindowWritten);
        send(socket, lastWindowReply_, from, port);
    }
    emit windowWritten(first, blocks);
    if (tableWritten)
        emit tableStored();
}

void BoardSim::writeTable(QUdpSocket* socket, const QByteArray& d, const QHostAddress& from, quint16 port)
{
    enum class Stored
    {
        Nothing,
        Table,
        Network
    } stored = Stored::Nothing;
    {
        QMutexLocker lock(&mutex_);
        if (d.size() < 19 + 14)
            return;
        const int source = quint8(d[9]);
        const int destination = quint8(d[10]);
        const int count = quint8(d[11]);
        const QByteArrayView table = QByteArrayView(d).sliced(19);
        // Count 0 is a network write: 12 bytes, then their 16-bit sum little-endian at 12..13. A
        // sum mismatch or an armed failure answers RepNetworkError and changes nothing.
        if (count == 0) {
            quint16 checksum = 0;
            for (int i = 0; i < 12; ++i)
                checksum = quint16(checksum + quint8(table[i]));
            if (failNetworkWrite_ || checksum != le(table.data() + 12, 2)) {
                failNetworkWrite_ = false;
                send(socket, shortReply(RepNetworkError), from, port);
                return;
            }
            for (int i = 0; i < 12; ++i)
                network_[size_t(i)] = quint8(table[i]);
            // The new network bytes show at once in config replies, but the working flag only
            // after the next entry into loader mode.
            workingValid_ = true;
            send(socket, shortReply(RepNetworkWritten), from, port);
            stored = Stored::Network;
        } else {
            if (failTableWrite_) {
                failTableWrite_ = false;
                send(socket, shortReply(RepFailed), from, port);
                return;
            }
            // Count 255 rewrites only the table. Other counts first move `count` blocks from
            // source to destination. For example, source 3, destination 1 and count 2 copy blocks
            // 3..4 onto 1..2, and memmove() allows such overlap.
            if (count != 255) {
                const qint64 from64 = qint64(source) * kBlock;
                const qint64 to64 = qint64(destination) * kBlock;
                const qint64 bytes = qint64(count) * kBlock;
                if (source < 1 || destination < 1 || from64 + bytes > flash_.size() ||
                    to64 + bytes > flash_.size()) {
                    send(socket, shortReply(RepFailed), from, port);
                    return;
                }
                std::memmove(flash_.data() + to64, flash_.constData() + from64, size_t(bytes));
            }
            storeTable(table);
            send(socket, shortReply(RepDone), from, port);
            stored = Stored::Table;
        }
    }
    if (stored == Stored::Network)
        emit networkStored();
    else
        emit tableStored();
}

void BoardSim::storeTable(QByteArrayView tableBytes)
{
    // Records follow the 14-byte table header, 6 bytes each. A trailing partial record is ignored.
    const qsizetype records = (tableBytes.size() - 14) / 6;
    const QList<StoredFirmware> previous = table_;
    table_.clear();
    for (qsizetype i = 0; i < records; ++i) {
        StoredFirmware f = decodeRecord(tableBytes.data() + 14 + 6 * i);
        // A record that matches an old one by first block, type and version keeps its flags
        // unchecked. New records and records marked damaged are checked again, so a damaged image
        // that now verifies becomes undamaged.
        const bool known = std::any_of(previous.begin(), previous.end(), [&](const StoredFirmware& p) {
            return p.firstBlock == f.firstBlock && p.type == f.type && p.version == f.version;
        });
        if (!known || f.damaged)
            checkIntegrity(f);
        table_.append(f);
    }
}

// The board checks a newly written image: its length, data and the check sum at the end.
void BoardSim::checkIntegrity(StoredFirmware& f) const
{
    const qint64 at = qint64(f.firstBlock) * kBlock;
    const qint64 room = qint64(f.blockCount) * kBlock;
    if (f.firstBlock < 1 || at + room > flash_.size()) {
        f.damaged = true;
        return;
    }
    // The image must fit its blocks, and the sum over its length field and data must equal the 4
    // bytes after the data. Erased flash reads a length of 0xffffffff and so is always damaged.
    const qint64 n = le(flash_.constData() + at, 4);
    f.damaged = n + 8 > room || sum(flash_.constData() + at, 4 + n) != le(flash_.constData() + at + 4 + n, 4);
}

void BoardSim::leaveLoader(QUdpSocket* socket, const QHostAddress& from, quint16 port)
{
    QList<QByteArray> replies;
    bool started = false;
    {
        QMutexLocker lock(&mutex_);
        // Only undeleted, undamaged records count as present.
        const auto stored = [this](int type) {
            return std::any_of(table_.begin(), table_.end(), [type](const StoredFirmware& f) {
                return f.type == type && !f.deleted && !f.damaged;
            });
        };
        replies.append(shortReply(RepInit));
        // Type 1 must be present (code 0 here, else 5). After it, type 0 must be present, else
        // code 6 follows. Either failure ends with RepExitRefused and the board stays in loader
        // mode.
        replies.append(shortReply(RepStartup, 0, 4));
        bool mainOk = true;
        if (!stored(1)) {
            replies.append(shortReply(RepStartup, 0, 5));
            mainOk = false;
        } else {
            replies.append(shortReply(RepStartup, 0, 0));
        }
        if (mainOk && !stored(0)) {
            replies.append(shortReply(RepStartup, 0, 6));
            mainOk = false;
        }
        if (mainOk) {
            for (const auto& slot : options_.extensionSlots) {
                // Slots with a first byte above 30 are skipped. Others map to a type: 4 gives type
                // 6, and 7 gives type 10. Each reports 99, then 0 when that type is present, else
                // 4.
                if (slot[0] > 30)
                    continue;
                const int type = slot[0] <= 5 ? slot[0] + 2 : slot[0] + 3;
                replies.append(shortReply(RepStartup, quint8(type), 99));
                replies.append(shortReply(RepStartup, quint8(type), stored(type) ? 0 : 4));
            }
            replies.append(shortReply(RepStartup, 2, 7));
            mode_ = Mode::Running;
            started = true;
        } else {
            replies.append(shortReply(RepExitRefused));
        }
    }
    for (const QByteArray& r : replies)
        send(socket, r, from, port);
    // Announcements stop only when the board really started. After a refusal they go on.
    if (started) {
        announceTimer_.stop();
        emit loaderLeft();
    }
}

} // namespace boardsim
