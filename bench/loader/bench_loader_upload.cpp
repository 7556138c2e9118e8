// Upload speed of the loader against boardsim, next to the round trip of a bare UDP ping-pong
// between the same kind of socket pair (an event-driven socket in a transfer thread and the
// board's socket in its own thread) on loopback.
//
//   bench_loader_upload [image-bytes] [runs]
#include "BoardSim.h"
#include "loader/LoaderEngine.h"
#include "loader/Protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <cstdio>
#include <memory>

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
// without the loader.
class PingPong : public QObject
{
public:
    PingPong(quint16 boardPort, int rounds)
        : boardPort_(boardPort)
        , rounds_(rounds)
    {}

    void run()
    {
        socket_ = std::make_unique<QUdpSocket>();
        socket_->bind(QHostAddress::LocalHost, 0);
        connect(socket_.get(), &QUdpSocket::readyRead, this, [this] {
            char buffer[64];
            while (socket_->hasPendingDatagrams())
                socket_->readDatagram(buffer, sizeof buffer);
            if (++done_ == rounds_) {
                nanoseconds_ = clock_.nsecsElapsed();
                thread()->quit();
                return;
            }
            send();
        });
        clock_.start();
        send();
    }
    qint64 nanoseconds() const { return nanoseconds_; }

private:
    void send()
    {
        loader::makeDataPacket(packet_, quint8(done_ + 1), 0x8000, QByteArray(loader::kMaxPayload, 'p'));
        socket_->writeDatagram(packet_, QHostAddress::LocalHost, boardPort_);
    }

    quint16 boardPort_;
    int rounds_;
    int done_ = 0;
    std::unique_ptr<QUdpSocket> socket_;
    QByteArray packet_;
    QElapsedTimer clock_;
    qint64 nanoseconds_ = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 imageBytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : (1 << 20);
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 5;

    // The board in its own thread.
    QThread boardThread;
    boardsim::Options simOptions;
    simOptions.loaderPort = 0;
    simOptions.commandPort = 0;
    simOptions.announcePort = 0;
    simOptions.announceIntervalMs = 100;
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
    {
        QByteArray bytes(imageBytes, '\0');
        QRandomGenerator random(7);
        for (qint64 i = 0; i < imageBytes; ++i)
            bytes[i] = char(random.bounded(256));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != imageBytes)
            return 1;
    }
    const int packetsPerRun = int((imageBytes + 16 + loader::kMaxPayload - 1) / loader::kMaxPayload) + 2;

    double best = 0;
    double sum = 0;
    for (int run = 0; run < runs; ++run) {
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
        if (!ok) {
            std::fprintf(stderr, "upload failed\n");
            return 1;
        }
        const double rate = imageBytes / seconds;
        best = qMax(best, rate);
        sum += seconds;
        std::printf("upload %d: %lld bytes in %.1f ms = %.2f MB/s (%.1f us per packet)\n", run + 1,
                    static_cast<long long>(imageBytes), seconds * 1e3, rate / 1e6,
                    seconds * 1e6 / packetsPerRun);
    }

    // The bare round trip: a 1017-byte packet out, a 24-byte acknowledgement back.
    const int rounds = 20000;
    QThread pingThread;
    PingPong ping(sim->dataPort(), rounds);
    ping.moveToThread(&pingThread);
    pingThread.start();
    QMetaObject::invokeMethod(
        &ping, [&] { ping.run(); }, Qt::QueuedConnection);
    pingThread.wait();
    const double rttUs = ping.nanoseconds() / 1e3 / rounds;

    const double meanSeconds = sum / runs;
    std::printf("ping-pong: %d round trips, %.1f us each\n", rounds, rttUs);
    std::printf("upload mean %.1f ms for %d packets = %.1f us per packet; bound by round trips: %.1f ms "
                "(upload / bound = %.2f); best %.2f MB/s\n",
                meanSeconds * 1e3, packetsPerRun, meanSeconds * 1e6 / packetsPerRun,
                packetsPerRun * rttUs / 1e3, meanSeconds * 1e6 / (packetsPerRun * rttUs), best / 1e6);

    engine.shutdown();
    QMetaObject::invokeMethod(
        sim.get(), [&] { sim.reset(); }, Qt::BlockingQueuedConnection);
    boardThread.quit();
    boardThread.wait();
    return 0;
}
