// Ring polling throughput: the monitoring engine polls a ring of N half-sets behind the ring simulator (no
// reply delay) over loopback TELNET. The engine runs in its own thread with its own database connection, as
// in the program; the simulator runs in the main thread. Prints commands per second, the engine thread's CPU
// time per command, and what the same rounds would take at one fixed 30 ms pass per command.
//
//     bench_link_engine [--seconds=S] [--sizes=1,16,64]

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "db/WorkList.h"
#include "link/monitor/MonitoringEngine.h"
#include "ringsim/Simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The engine and its connection, made and destroyed in the engine thread.
struct EngineHost
{
    std::unique_ptr<rc::db::MonitoringDatabase> tmdm;
    std::unique_ptr<rc::link::MonitoringEngine> engine;
};

struct Result
{
    int halfSets = 0;
    qint64 commands = 0;
    qint64 conns = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    double rounds = 0;
};

Result run(int halfSets, double seconds)
{
    QTemporaryDir dir;
    rc::db::Database db(dir.path());
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();

    // The ring: every half-set reads both optics (4 commands each).
    QJsonArray sims;
    rc::db::execOrThrow(db.database(), "insert into namering (name, ip, localSerialnumber, ring) values "
                                       "('bench', '127.0.0.1', '300000', 1)");
    db.createRingTables(1);
    for (int i = 0; i < halfSets; ++i) {
        const QString serial = QString::number(300000 + i);
        sims.append(QJsonObject{{"serial", serial}});
        rc::db::execOrThrow(
            db.database(),
            "insert into devices (loop, device, name, serialnumber, oerrmonw, oerrmone) values "
            "(1, ?, ?, ?, 1, 1)",
            {i + 1, serial, serial});
    }
    rc::ringsim::Simulator sim;
    QString error;
    const QJsonObject ring{{"name", "bench"},
                           {"address", "127.0.0.1"},
                           {"port", port},
                           {"timing", QJsonObject{{"connMs", 0}, {"replyMs", 0}}},
                           {"halfSets", sims}};
    if (!sim.loadScenario(QJsonObject{{"clock", "manual"}, {"rings", QJsonArray{ring}}}, &error) ||
        !sim.start(&error)) {
        std::fprintf(stderr, "ringsim: %s\n", qPrintable(error));
        std::exit(1);
    }
    const rc::db::WorkList list = rc::db::buildWorkList(db.database());

    rc::link::RequestBoard board;
    QThread thread;
    thread.start();
    EngineHost host;
    QObject anchor; // runs calls in the engine thread
    anchor.moveToThread(&thread);
    auto call = [&](auto&& f) { QMetaObject::invokeMethod(&anchor, f, Qt::BlockingQueuedConnection); };
    call([&] {
        host.tmdm = std::make_unique<rc::db::MonitoringDatabase>(dir.path(), db.currentUser(), nullptr);
        rc::link::EngineOptions options;
        options.telnetPort = port;
        options.timings.pollInterval = std::chrono::milliseconds(0); // back to back
        host.engine = std::make_unique<rc::link::MonitoringEngine>(
            host.tmdm->database(), host.tmdm->journal(), board, rc::link::makeReplyParsers(), options);
        host.engine->setWorkList(list);
        host.engine->start();
    });

    // Warm up: one full round.
    auto commands = [&] {
        qint64 n = 0;
        call([&] { n = qint64(host.engine->commandsSent()); });
        return n;
    };
    QElapsedTimer timer;
    timer.start();
    const qint64 perRound = 4LL * halfSets;
    // The simulator's thread waits in its event loop like a real peer (no busy polling).
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    while (commands() < perRound && timer.elapsed() < 10000)
        runFor(20);

    double cpu0 = 0;
    qint64 c0 = 0;
    const qsizetype log0 = sim.log().size();
    call([&] {
        cpu0 = threadCpuSeconds();
        c0 = qint64(host.engine->commandsSent());
    });
    timer.restart();
    runFor(int(seconds * 1000));
    Result r;
    r.halfSets = halfSets;
    call([&] {
        r.cpuSeconds = threadCpuSeconds() - cpu0;
        r.commands = qint64(host.engine->commandsSent()) - c0;
    });
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.conns = 0;
    for (qsizetype i = log0; i < sim.log().size(); ++i)
        if (sim.log().at(i).text.startsWith(QLatin1String("conn ")))
            ++r.conns;
    r.rounds = double(r.commands) / double(perRound);

    call([&] {
        host.engine.reset();
        host.tmdm.reset();
    });
    thread.quit();
    thread.wait();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 2.0;
    QList<int> sizes{1, 16, 64};
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith("--seconds="))
            seconds = arg.mid(10).toDouble();
        else if (arg.startsWith("--sizes=")) {
            sizes.clear();
            for (const QString& s : arg.mid(8).split(','))
                sizes << s.toInt();
        }
    }
    std::printf("%-10s %10s %10s %12s %14s %16s %18s\n", "half-sets", "commands", "conns", "commands/s",
                "cpu us/cmd", "round measured", "round at 30ms/cmd");
    for (int n : sizes) {
        const Result r = run(n, seconds);
        const double perSecond = double(r.commands) / r.seconds;
        const double cpuPerCommand = r.commands ? r.cpuSeconds / double(r.commands) * 1e6 : 0;
        const qint64 perRound = 4LL * n;
        const double roundMs = r.rounds > 0 ? r.seconds * 1000 / r.rounds : 0;
        // The same round with one fixed 30 ms pass per command (the "conn" of every half-set but the gateway
        // counted as one more command).
        const double fixedMs = double(perRound + (n - 1)) * 30.0;
        std::printf("%-10d %10lld %10lld %12.0f %14.1f %13.1f ms %15.0f ms\n", n,
                    static_cast<long long>(r.commands), static_cast<long long>(r.conns), perSecond,
                    cpuPerCommand, roundMs, fixedMs);
    }
    return 0;
}
