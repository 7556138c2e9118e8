// Ring polling throughput: the monitoring engine polls a ring of N half-sets behind the ring simulator (no
// reply delay) over loopback TELNET. The engine runs in its own thread with its own database connection, as
// in the program; the simulator runs in the main thread. Prints commands per second, the engine thread's CPU
// time per command, and what the same rounds would take at one fixed 30 ms pass per command.
//
//     bench_link_engine [--seconds=S] [--sizes=1,16,64]

#include "BenchRing.h"
#include "BenchSupport.h"
#include "EngineThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

using rc::bench::runEventsFor;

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
    // The ring: every half-set reads both optics (4 commands each).
    rc::bench::OpticsRing ring;
    QStringList serials;
    for (int i = 0; i < halfSets; ++i)
        serials << QString::number(300000 + i);
    if (!ring.start(serials))
        std::exit(1);
    const rc::db::WorkList list = rc::db::buildWorkList(ring.db.database());

    rc::link::RequestBoard board;
    rc::bench::EngineThread host;
    rc::link::EngineOptions options;
    options.telnetPort = ring.port;
    options.timings.pollInterval = std::chrono::milliseconds(0); // back to back
    host.start(ring.dir.path(), ring.db.currentUser(), board, rc::link::makeReplyParsers(), options, list);

    // Warm up: one full round.
    QElapsedTimer timer;
    timer.start();
    const qint64 perRound = 4LL * halfSets;
    // The simulator's thread waits in its event loop like a real peer (no busy polling).
    while (host.commandsSent() < perRound && timer.elapsed() < 10000)
        runEventsFor(20);

    double cpu0 = 0;
    qint64 c0 = 0;
    const qsizetype log0 = ring.sim.log().size();
    host.call([&] {
        cpu0 = rc::bench::threadCpuSeconds();
        c0 = qint64(host.engine().commandsSent());
    });
    timer.restart();
    runEventsFor(int(seconds * 1000));
    Result r;
    r.halfSets = halfSets;
    host.call([&] {
        r.cpuSeconds = rc::bench::threadCpuSeconds() - cpu0;
        r.commands = qint64(host.engine().commandsSent()) - c0;
    });
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.conns = 0;
    for (qsizetype i = log0; i < ring.sim.log().size(); ++i)
        if (ring.sim.log().at(i).text.startsWith(QLatin1String("conn ")))
            ++r.conns;
    r.rounds = double(r.commands) / double(perRound);

    return r; // the engine stops with its thread
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const double seconds = rc::bench::option(args, QStringLiteral("seconds"), QStringLiteral("2")).toDouble();
    QList<int> sizes;
    for (const QString& s :
         rc::bench::option(args, QStringLiteral("sizes"), QStringLiteral("1,16,64")).split(','))
        sizes << s.toInt();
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
