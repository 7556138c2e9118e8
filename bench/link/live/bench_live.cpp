// Open current-states windows and the ring polling round: the monitoring engine polls a ring of 16
// half-sets behind the ring simulator (no reply delay), first with no window open, then with three
// current-states windows (optical errors group open) on three of its half-sets. State polling alternates with
// ring polling, so the ring's round gets longer; this program shows by how much, next to what the commands
// the windows add (their "conn" and "oerr") cost at the per-command time of the run without windows. A ratio
// near 1 means the windows slow the round only by their own commands.
//
//     bench_link_live [--seconds=S] [--windows=3]

#include "BenchRing.h"
#include "BenchSupport.h"
#include "EngineThread.h"
#include "link/monitor/control/ControlJobs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

namespace {

using rc::bench::runEventsFor;

constexpr int HalfSets = 16;

struct Result
{
    double seconds = 0;
    qint64 ringCommands = 0;  // ring polling's "oerr w"/"oerr e"/"c2rd w"/"c2rd e"
    qint64 stateCommands = 0; // the windows' "oerr"
    qint64 conns = 0;
    qint64 all = 0;
};

QString serialOf(int i)
{
    return QString::number(500000 + i);
}

Result run(int windows, double seconds)
{
    rc::bench::OpticsRing ring;
    QStringList serials;
    for (int i = 0; i < HalfSets; ++i)
        serials << serialOf(i);
    if (!ring.start(serials))
        std::exit(1);
    const rc::db::WorkList list = rc::db::buildWorkList(ring.db.database());

    rc::link::RequestBoard board;
    // The windows: half-sets 4, 9 and 14 (none of them the gateway), the optics group open.
    for (int w = 0; w < windows; ++w) {
        const int i = 3 + 5 * w;
        rc::link::CurrentStatesState s;
        s.device = {i + 1, serialOf(i), serialOf(i), 1, QStringLiteral("127.0.0.1")};
        s.mainGroups[rc::link::CurrentStatesState::Oerr] = true;
        board.publish(s);
    }
    rc::bench::EngineThread host;
    rc::link::EngineOptions options;
    options.telnetPort = ring.port;
    host.start(ring.dir.path(), ring.db.currentUser(), board, rc::link::makeReplyParsers(), options, list,
               [](rc::link::MonitoringEngine& engine) { rc::link::control::installControlJobs(engine); });
    // Warm up: the first connection and a round.
    QElapsedTimer timer;
    timer.start();
    while (ring.sim.log().size() < 4 * HalfSets && timer.elapsed() < 10000)
        runEventsFor(20);

    const qsizetype from = ring.sim.log().size();
    timer.restart();
    runEventsFor(int(seconds * 1000));
    Result r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    for (qsizetype i = from; i < ring.sim.log().size(); ++i) {
        const QString& text = ring.sim.log().at(i).text;
        ++r.all;
        if (text.startsWith(QLatin1String("conn ")))
            ++r.conns;
        else if (text == QLatin1String("oerr"))
            ++r.stateCommands;
        else
            ++r.ringCommands;
    }
    return r; // the engine stops with its thread
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const double seconds = rc::bench::option(args, QStringLiteral("seconds"), QStringLiteral("3")).toDouble();
    const int windows = rc::bench::option(args, QStringLiteral("windows"), QStringLiteral("3")).toInt();
    const Result without = run(0, seconds);
    const Result with = run(windows, seconds);
    // A ring round is four commands per half-set.
    const double perRound = 4.0 * HalfSets;
    const double roundWithout = without.seconds / (double(without.ringCommands) / perRound);
    const double roundWith = with.seconds / (double(with.ringCommands) / perRound);
    const double perCommand = without.seconds / double(without.all); // conns included
    // What the windows added to one ring round: their commands and the extra "conn"s, per round.
    const double rounds = double(with.ringCommands) / perRound;
    const double addedPerRound = double(with.stateCommands + with.conns -
                                        without.conns * (with.ringCommands / double(without.ringCommands))) /
                                 rounds;
    const double explained = roundWithout + addedPerRound * perCommand;
    std::printf("%-28s %12s %12s\n", "", "no windows",
                QString("%1 windows").arg(windows).toLatin1().constData());
    std::printf("%-28s %12.1f %12.1f\n", "ring round (ms)", roundWithout * 1000, roundWith * 1000);
    std::printf("%-28s %12lld %12lld\n", "ring polling commands",
                static_cast<long long>(without.ringCommands), static_cast<long long>(with.ringCommands));
    std::printf("%-28s %12lld %12lld\n", "state polling commands",
                static_cast<long long>(without.stateCommands), static_cast<long long>(with.stateCommands));
    std::printf("%-28s %12lld %12lld\n", "conn", static_cast<long long>(without.conns),
                static_cast<long long>(with.conns));
    std::printf(
        "commands the windows add per ring round: %.1f, at %.3f ms a command: round expected %.1f ms\n",
        addedPerRound, perCommand * 1000, explained * 1000);
    std::printf("measured / expected round: %.2f\n", roundWith / explained);
    return 0;
}
