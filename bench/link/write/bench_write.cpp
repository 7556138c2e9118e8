// The ring write next to ring polling, by the same engine in the same run: a ring of N half-sets with three
// E1 plates each and 60 of 63 tracts of every half-set cross-connected (transit maps rebuilt), behind the
// ring simulator with no reply delay. First the engine polls the ring (both optics of every half-set) for a
// while, then it writes the whole ring ("Запись настроек кольца в оборудование" up to every half-set
// "Прописан"). Prints commands per second and the engine thread's CPU time per command of both, and their
// ratio: a write must not be slower per command than polling.
//
//     bench_link_write [--halfsets=16] [--seconds=2]

#include "../../tests/config/ConfigFixture.h"
#include "BenchRing.h"
#include "BenchSupport.h"
#include "EngineThread.h"
#include "config/model/LoopBack.h"
#include "link/write/RingWrite.h"
#include "link/write/WriteJobs.h"
#include "link/write/WriteTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

using rc::bench::runEventsFor;

struct Phase
{
    qint64 commands = 0;
    double seconds = 0;
    double cpu = 0;
    double perSecond() const { return seconds > 0 ? double(commands) / seconds : 0; }
    double cpuPerCommand() const { return commands ? cpu / double(commands) * 1e6 : 0; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int halfSets = rc::bench::option(args, QStringLiteral("halfsets"), QStringLiteral("16")).toInt();
    const double seconds = rc::bench::option(args, QStringLiteral("seconds"), QStringLiteral("2")).toDouble();

    // The ring in the database, as the tract assignment model stores a busy one.
    rc::testing::ConfigDb fixture(QStringLiteral("bench-fixture"));
    QList<int> ids;
    const int ring = rc::testing::buildBusyRing(fixture, halfSets, &ids);
    rc::db::Database db(fixture.dir.path());
    rc::db::execOrThrow(db.database(),
                        "update namering set ip='127.0.0.1',localserialnumber='300001',ring=1");
    rc::db::execOrThrow(db.database(), "update devices set oerrmonw=1,oerrmone=1");
    rc::config::LoopBack(db.database()).AutoZavorot(ring);

    const quint16 port = rc::bench::freePort();
    QJsonArray sims;
    for (int i = 0; i < halfSets; ++i)
        sims.append(
            QJsonObject{{"serial", QString::number(300001 + i)}, {"boards", QJsonArray{"e1", "e1", "e1"}}});
    rc::ringsim::Simulator sim;
    if (!rc::bench::startBenchRing(sim, port, sims,
                                   QJsonObject{{"connMs", 0}, {"replyMs", 0}, {"notifyMs", 0}}))
        return 1;

    // The engine in its own thread, as in the program.
    rc::link::RequestBoard board;
    rc::bench::EngineThread host;
    const rc::db::WorkList list = rc::db::buildWorkList(db.database());
    QString outcome;
    rc::link::EngineOptions options;
    options.telnetPort = port;
    // Polled back to back: the comparison is per command, not at the program's polling pace.
    options.timings.pollInterval = std::chrono::milliseconds(0);
    host.start(fixture.dir.path(), db.currentUser(), board,
               rc::link::write::withWriteJobs(rc::link::makeReplyParsers()), options, list,
               [&](rc::link::MonitoringEngine& engine) {
                   rc::link::write::installWriteJobs(engine);
                   QObject::connect(&engine, &rc::link::MonitoringEngine::windowRecord, &engine,
                                    [&](const rc::link::WindowRecord& r) {
                                        if (r.what == rc::link::write::records::Ended)
                                            outcome = r.values.value("result").toString();
                                    });
               });
    auto snapshot = [&](Phase& p, bool begin) {
        host.call([&] {
            const double cpu = rc::bench::threadCpuSeconds();
            const qint64 n = qint64(host.engine().commandsSent());
            p.cpu = begin ? cpu : cpu - p.cpu;
            p.commands = begin ? n : n - p.commands;
        });
    };

    // Polling: after one round to warm up.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (host.commandsSent() >= 4LL * halfSets)
            break;
        runEventsFor(20);
    }
    Phase polling;
    snapshot(polling, true);
    timer.restart();
    runEventsFor(int(seconds * 1000));
    snapshot(polling, false);
    polling.seconds = double(timer.nsecsElapsed()) / 1e9;

    // The ring write.
    Phase write;
    snapshot(write, true);
    timer.restart();
    rc::link::RingWindowState w;
    w.ring = ring;
    w.address = "127.0.0.1";
    w.actionTag = 1;
    w.rows = rc::link::write::ringWriteRows(db.database(), ring);
    board.publish(w);
    board.raiseNewJob();
    while (timer.elapsed() < 600000) {
        QString done;
        host.call([&] { done = outcome; });
        if (!done.isEmpty())
            break;
        runEventsFor(10);
    }
    snapshot(write, false);
    write.seconds = double(timer.nsecsElapsed()) / 1e9;

    host.stop();

    std::printf("ring of %d half-sets, %d tracts each in use\n", halfSets, 60);
    std::printf("%-14s %10s %10s %12s %14s\n", "", "commands", "seconds", "commands/s", "cpu us/cmd");
    std::printf("%-14s %10lld %10.2f %12.0f %14.1f\n", "ring polling",
                static_cast<long long>(polling.commands), polling.seconds, polling.perSecond(),
                polling.cpuPerCommand());
    std::printf("%-14s %10lld %10.2f %12.0f %14.1f\n", "ring write", static_cast<long long>(write.commands),
                write.seconds, write.perSecond(), write.cpuPerCommand());
    std::printf("write / polling: %.2f commands per second, %.2f CPU per command; write %s\n",
                polling.perSecond() > 0 ? write.perSecond() / polling.perSecond() : 0,
                polling.cpuPerCommand() > 0 ? write.cpuPerCommand() / polling.cpuPerCommand() : 0,
                qPrintable(outcome.isEmpty() ? QStringLiteral("not finished") : outcome));
    return outcome == rc::link::write::result::Done ? 0 : 1;
}
