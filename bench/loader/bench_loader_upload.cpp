// Upload speed of the loader against boardsim, next to its bound: a bare UDP ping-pong that sends the
// same number of data packets (1017 bytes out, a 24-byte acknowledgement back) to the same board socket,
// one at a time. Both halves of the comparison do the same work per packet on both ends:
//  - the peer is the same boardsim data socket and handler, in the same thread;
//  - the ping-pong client reads like the loader's transfer thread: one datagram per read notification
//    into a fixed buffer, with the sender's address, and checks the acknowledgement's sequence number
//    (poll, recvmsg and sendmsg per packet);
//  - both are timed from the main thread, from the request to the report of the end, so both include
//    the hand-offs between the main thread and the thread doing the work.
// The two are measured in pairs, one right after the other (the order alternates from pair to pair),
// so both see the same load on the machine; every pair is printed, and the figure is the median over
// the pairs of
//
//     ratio = ping-pong time / upload time      (1.0 = the upload runs at the speed of the round trips)
//
// Where the threads run is fixed before the pairs start (--cpus): left to the scheduler, the round trip's
// two ends share a core in one run and wake each other across cores in the next, and the time per packet
// changes threefold between runs whatever is measured.
//
// Beside the wall-clock ratio it prints the same ratio of the process's CPU time (board, loader and
// ping-pong threads alike), which a busy machine disturbs less, the spread of the ratios and the load
// average before and after.
//
// The upload also carries what the protocol and the file add to the data packets (reading and framing
// the file, the table request before the first window, per window a one-byte packet, the write command
// with the board's flash write and a table request, the planning of the next window in the main
// thread), so it cannot quite reach 1.0.
#include "BenchSupport.h"
#include "BoardSim.h"
#include "loader/Firmware.h"
#include "loader/LoaderEngine.h"
#include "loader/Protocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sched.h>
#include <vector>

namespace {

struct QuietMessages : loader::MessageService
{
    void show(Icon, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool ask(const QString&, const QString&) override { return true; }
};

// Sends a data packet, waits for its acknowledgement, sends the next: the loader's transfer loop
// without the loader. Lives in its own thread, as the loader's transfer does, and sends the same bytes
// as the upload into the same places of the board's receive buffer.
class PingPong : public QObject
{
public:
    PingPong(quint16 boardPort, QByteArray data)
        : boardPort_(boardPort)
        , data_(std::move(data))
    {}

    // Runs `rounds` round trips in this object's thread; `done` is released at the end.
    void start(int rounds, QSemaphore* done)
    {
        if (!socket_) {
            socket_ = std::make_unique<QUdpSocket>();
            socket_->bind(QHostAddress::LocalHost, 0);
            connect(socket_.get(), &QUdpSocket::readyRead, this, &PingPong::acknowledged);
        }
        rounds_ = rounds;
        count_ = 0;
        done_ = done;
        send();
    }
    void stop() { socket_.reset(); }

private:
    // One datagram per notification, as the transfer thread reads: the socket notifies again while more
    // are waiting.
    void acknowledged()
    {
        const qint64 got = socket_->readDatagram(buffer_, sizeof buffer_, &sender_);
        if (got < 10 || quint8(buffer_[0]) != loader::reply::DataAck ||
            quint8(buffer_[9]) != quint8(count_ + 1))
            return;
        if (++count_ == rounds_) {
            done_->release();
            return;
        }
        send();
    }
    void send()
    {
        constexpr qint64 kWindowBytes = qint64(loader::kWindowBlocks) * loader::kFlashBlockSize;
        const qint64 at =
            (qint64(count_) * loader::kMaxPayload) % qMax<qint64>(1, data_.size() - loader::kMaxPayload);
        const qint64 length = qMin<qint64>(loader::kMaxPayload, data_.size() - at);
        loader::makeDataPacket(packet_, quint8(count_ + 1),
                               loader::kReceiveBufferBase +
                                   quint32(at % (kWindowBytes - loader::kMaxPayload)),
                               QByteArrayView(data_.constData() + at, length));
        socket_->writeDatagram(packet_, QHostAddress::LocalHost, boardPort_);
    }

    quint16 boardPort_;
    int rounds_ = 0;
    int count_ = 0;
    QSemaphore* done_ = nullptr;
    std::unique_ptr<QUdpSocket> socket_;
    const QByteArray data_;
    QByteArray packet_;
    char buffer_[64];
    QHostAddress sender_;
};

// Data packets of an upload: per window one packet of one byte, then packets of up to 1000 bytes.
int dataPackets(qint64 fileBytes, qint64 imageBytes)
{
    const int blocks = loader::blocksNeeded(fileBytes);
    int packets = 0;
    for (int w = 0; w < blocks; w += loader::kWindowBlocks) {
        const loader::WindowSpan span = loader::windowSpan(w, blocks, imageBytes);
        packets += 1 + int((span.length() - 1 + loader::kMaxPayload - 1) / loader::kMaxPayload);
    }
    return packets;
}

// CPU time of the threads that take part, by role: the board, the client (the ping-pong thread or the
// loader's transfer thread) and the main thread (the loader's engine; idle during a ping-pong).
struct ThreadCpu
{
    double board = 0;
    double client = 0;
    double main = 0;
};

// Run time in seconds of one thread of this process (the scheduler's own count, in nanoseconds).
double taskSeconds(const QString& task)
{
    QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().split(' ').value(0).toDouble() / 1e9;
}

ThreadCpu threadCpu(const QString& board, const QString& client, const QString& main)
{
    return {taskSeconds(board), taskSeconds(client), taskSeconds(main)};
}

// The id of the thread with this name (the name of its QThread's object).
QString taskNamed(const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readLine().trimmed() == name)
            return task;
    }
    return {};
}

// Puts every thread of this process on CPU `rest`, the board's thread on CPU `board`. The scheduler
// otherwise moves the two ends of the round trip between sharing a core and waking each other across
// cores from one run to the next, which on a virtual machine changes the time per packet threefold.
bool pinThreads(const QString& boardTask, int board, int rest)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    bool ok = true;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(task == boardTask ? board : rest, &set);
        ok = sched_setaffinity(pid_t(task.toInt()), sizeof set, &set) == 0 && ok;
    }
    return ok;
}

// The CPUs this process may run on, in order.
std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

using rc::bench::processCpuSeconds;

// The value below which a share q of the values lie (linear between neighbours).
double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const size_t below = size_t(at);
    const size_t above = qMin(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

using rc::bench::median;

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Uploads a firmware image to an in-process boardsim and, in pairs with each upload, runs a bare UDP "
        "ping-pong of the same number of data packets; prints each pair and the median of\n"
        "ping-pong time / upload time."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("image-bytes"),
                                 QStringLiteral("Size of the firmware file (1048576)."),
                                 QStringLiteral("[image-bytes]"));
    parser.addPositionalArgument(QStringLiteral("pairs"),
                                 QStringLiteral("Upload and ping-pong pairs, at least 1 (101)."),
                                 QStringLiteral("[pairs]"));
    const QCommandLineOption cpusOption(
        QStringLiteral("cpus"),
        QStringLiteral(
            "Where the threads run: \"split\" (default): the board on the second CPU, the rest on the "
            "first; \"one\": all on the first CPU; \"free\": wherever the scheduler puts them."),
        QStringLiteral("split|one|free"), QStringLiteral("split"));
    parser.addOption(cpusOption);
    parser.process(app);
    const QString cpus = parser.value(cpusOption);
    const QStringList args = parser.positionalArguments();
    bool bytesOk = true;
    bool pairsOk = true;
    const qint64 imageBytes = args.size() > 0 ? args[0].toLongLong(&bytesOk) : (1 << 20);
    const int pairs = args.size() > 1 ? args[1].toInt(&pairsOk) : 101;
    if (args.size() > 2 || !bytesOk || !pairsOk || imageBytes < 1 || imageBytes > 100'000'000 || pairs < 1 ||
        !QStringList{QStringLiteral("split"), QStringLiteral("one"), QStringLiteral("free")}.contains(cpus)) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 1;
    }

    // The board in its own thread.
    QThread boardThread;
    boardThread.setObjectName(QStringLiteral("boardsim"));
    boardsim::Options simOptions;
    simOptions.loaderPort = 0;
    simOptions.commandPort = 0;
    simOptions.announcePort = 0;
    simOptions.announceIntervalMs = 100;
    simOptions.flashPower = 24; // room for two copies of a large image
    auto sim = std::make_unique<boardsim::BoardSim>(simOptions);
    sim->moveToThread(&boardThread);
    boardThread.start();
    bool started = false;
    QMetaObject::invokeMethod(
        sim.get(), [&] { started = sim->start(); }, Qt::BlockingQueuedConnection);
    if (!started) {
        std::fprintf(stderr, "boardsim did not start\n");
        return 1;
    }

    QuietMessages messages;
    loader::EngineOptions options;
    options.listenAddress = QHostAddress(QHostAddress::LocalHost);
    options.listenPort = 0;
    options.boardCommandPort = sim->commandPort();
    loader::LoaderEngine engine(messages, loader::NameLists::defaults(), options);
    engine.setAskOnReplace(false);
    engine.start();
    sim->setLoaderPort(engine.listenPort());
    QElapsedTimer wait;
    wait.start();
    while (!engine.linkUp() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!engine.linkUp()) {
        std::fprintf(stderr, "no link to boardsim\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pe1.rbf"));
    QByteArray bytes(imageBytes, '\0');
    {
        QRandomGenerator random(7);
        for (qint64 i = 0; i < imageBytes; ++i)
            bytes[i] = char(random.bounded(256));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != imageBytes)
            return 1;
    }
    const int packets = dataPackets(imageBytes, loader::prepareImage(bytes).bytes.size());

    QThread pingThread;
    pingThread.setObjectName(QStringLiteral("ping-pong"));
    PingPong ping(sim->dataPort(), bytes);
    ping.moveToThread(&pingThread);
    pingThread.start();
    const auto runPingPong = [&] {
        QSemaphore done;
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(
            &ping, [&] { ping.start(packets, &done); }, Qt::QueuedConnection);
        done.acquire();
        return clock.nsecsElapsed() / 1e9;
    };
    const auto runUpload = [&]() -> double {
        bool finished = false;
        bool ok = false;
        auto c = QObject::connect(&engine, &loader::LoaderEngine::uploadFinished, &engine,
                                  [&](const loader::UploadSummary& s) {
                                      finished = true;
                                      ok = s.ok();
                                  });
        QElapsedTimer clock;
        clock.start();
        engine.startUpload({path});
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = clock.nsecsElapsed() / 1e9;
        QObject::disconnect(c);
        return ok ? seconds : -1;
    };

    std::printf("image %lld bytes, %d data packets per upload, %d pairs; load average %s\n",
                static_cast<long long>(imageBytes), packets, pairs, loadAverage().constData());
    // One pair first that is not counted: the first upload also reads the file and warms both sides up.
    runPingPong();
    if (runUpload() < 0) {
        std::fprintf(stderr, "upload failed\n");
        return 1;
    }
    const QString boardTask = taskNamed("boardsim");
    const QString pingTask = taskNamed("ping-pong");
    const QString transferTask = taskNamed("loader-transfer");
    const QString mainTask = QString::number(QCoreApplication::applicationPid());
    QString placement = QStringLiteral("free");
    if (const std::vector<int> allowed = allowedCpus(); cpus != QLatin1String("free") && !allowed.empty()) {
        const bool split = cpus == QLatin1String("split") && allowed.size() > 1;
        const int rest = allowed.at(0);
        const int board = split ? allowed.at(1) : rest;
        placement = !pinThreads(boardTask, board, rest) ? QStringLiteral("free (pinning failed)")
                    : split
                        ? QStringLiteral("split: board on CPU %1, the rest on CPU %2").arg(board).arg(rest)
                        : QStringLiteral("one: all on CPU %1").arg(rest);
    }
    std::printf("threads: %s\n", qPrintable(placement));
    // CPU microseconds per data packet of each thread, per half.
    std::vector<double> pingBoardUs, pingClientUs, pingMainUs, uploadBoardUs, uploadClientUs, uploadMainUs;
    const auto threadShare = [&](const ThreadCpu& before, const ThreadCpu& after, std::vector<double>& board,
                                 std::vector<double>& client, std::vector<double>& main) {
        board.push_back((after.board - before.board) * 1e6 / packets);
        client.push_back((after.client - before.client) * 1e6 / packets);
        main.push_back((after.main - before.main) * 1e6 / packets);
    };
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> uploadUs;
    std::vector<double> pingUs;
    for (int pair = 0; pair < pairs; ++pair) {
        // Which runs first alternates, so that a change of load between the two halves evens out.
        double pingSeconds = 0;
        double uploadSeconds = 0;
        double pingCpu = 0;
        double uploadCpu = 0;
        // One half: its wall time, the process's CPU time and each thread's CPU per data packet.
        const auto timed = [&](const QString& clientTask, const auto& run, double& seconds, double& cpu,
                               std::vector<double>& board, std::vector<double>& client,
                               std::vector<double>& main) {
            const ThreadCpu threads = threadCpu(boardTask, clientTask, mainTask);
            const double before = processCpuSeconds();
            seconds = run();
            cpu = processCpuSeconds() - before;
            threadShare(threads, threadCpu(boardTask, clientTask, mainTask), board, client, main);
        };
        const auto timedPingPong = [&] {
            timed(pingTask, runPingPong, pingSeconds, pingCpu, pingBoardUs, pingClientUs, pingMainUs);
        };
        const auto timedUpload = [&] {
            timed(transferTask, runUpload, uploadSeconds, uploadCpu, uploadBoardUs, uploadClientUs,
                  uploadMainUs);
        };
        if (pair % 2 == 0) {
            timedPingPong();
            timedUpload();
        } else {
            timedUpload();
            timedPingPong();
        }
        if (uploadSeconds < 0) {
            std::fprintf(stderr, "upload failed\n");
            return 1;
        }
        ratios.push_back(pingSeconds / uploadSeconds);
        cpuRatios.push_back(pingCpu / uploadCpu);
        uploadUs.push_back(uploadSeconds * 1e6 / packets);
        pingUs.push_back(pingSeconds * 1e6 / packets);
        std::printf(
            "pair %d: ping-pong %.1f ms (%.1f us per packet), upload %.1f ms (%.1f us per packet, %.2f MB/s)"
            ", ratio %.3f; CPU %.1f / %.1f ms, ratio %.3f\n",
            pair + 1, pingSeconds * 1e3, pingUs.back(), uploadSeconds * 1e3, uploadUs.back(),
            imageBytes / uploadSeconds / 1e6, ratios.back(), pingCpu * 1e3, uploadCpu * 1e3,
            cpuRatios.back());
    }
    std::printf("median over %d pairs: ping-pong %.1f us per packet, upload %.1f us per packet; "
                "upload / ping-pong bound = %.3f (CPU time: %.3f)\n",
                pairs, median(pingUs), median(uploadUs), median(ratios), median(cpuRatios));
    std::printf("median CPU per data packet: ping-pong: board %.2f us, client %.2f us, main %.2f us; "
                "upload: board %.2f us, transfer %.2f us, main %.2f us\n",
                median(pingBoardUs), median(pingClientUs), median(pingMainUs), median(uploadBoardUs),
                median(uploadClientUs), median(uploadMainUs));
    std::printf("spread of the ratios: min %.3f, quartiles %.3f / %.3f, max %.3f; load average %s\n",
                quantile(ratios, 0), quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ratios, 1),
                loadAverage().constData());

    engine.shutdown();
    QMetaObject::invokeMethod(
        &ping, [&] { ping.stop(); }, Qt::BlockingQueuedConnection);
    pingThread.quit();
    pingThread.wait();
    QMetaObject::invokeMethod(
        sim.get(), [&] { sim.reset(); }, Qt::BlockingQueuedConnection);
    boardThread.quit();
    boardThread.wait();
    return 0;
}
