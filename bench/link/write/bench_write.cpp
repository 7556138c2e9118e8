// The ring write next to ring polling, by the same engine in the same run: a ring of N half-sets with three
// E1 plates each and 60 of 63 tracts of every half-set cross-connected (transit maps rebuilt), behind the
// ring simulator with no reply delay. First the engine polls the ring (both optics of every half-set) for a
// while, then it writes the whole ring ("Запись настроек кольца в оборудование" up to every half-set
// "Прописан"). Prints commands per second and the engine thread's CPU time per command of both, and their
// ratio: a write must not be slower per command than polling.
//
//     bench_link_write [--halfsets=16] [--seconds=2]

#include "../../tests/config/ConfigFixture.h"
#include "config/model/LoopBack.h"
#include "db/Database.h"
#include "db/WorkList.h"
#include "link/monitor/MonitoringEngine.h"
#include "link/write/RingWrite.h"
#include "link/write/WriteJobs.h"
#include "link/write/WriteTexts.h"
#include "ringsim/Simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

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
    int halfSets = 16;
    double seconds = 2.0;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith("--halfsets="))
            halfSets = arg.mid(11).toInt();
        else if (arg.startsWith("--seconds="))
            seconds = arg.mid(10).toDouble();
    }

    // The ring in the database, as the tract assignment model stores a busy one.
    rc::testing::ConfigDb fixture(QStringLiteral("bench-fixture"));
    QList<int> ids;
    const int ring = rc::testing::buildBusyRing(fixture, halfSets, &ids);
    rc::db::Database db(fixture.dir.path());
    rc::db::execOrThrow(db.database(),
                        "update namering set ip='127.0.0.1',localserialnumber='300001',ring=1");
    rc::db::execOrThrow(db.database(), "update devices set oerrmonw=1,oerrmone=1");
    rc::config::LoopBack(db.database()).AutoZavorot(ring);

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QJsonArray sims;
    for (int i = 0; i < halfSets; ++i)
        sims.append(
            QJsonObject{{"serial", QString::number(300001 + i)}, {"boards", QJsonArray{"e1", "e1", "e1"}}});
    rc::ringsim::Simulator sim;
    QString error;
    const QJsonObject scenario{
        {"clock", "manual"},
        {"rings",
         QJsonArray{QJsonObject{{"name", "bench"},
                                {"address", "127.0.0.1"},
                                {"port", port},
                                {"timing", QJsonObject{{"connMs", 0}, {"replyMs", 0}, {"notifyMs", 0}}},
                                {"halfSets", sims}}}}};
    if (!sim.loadScenario(scenario, &error) || !sim.start(&error)) {
        std::fprintf(stderr, "ringsim: %s\n", qPrintable(error));
        return 1;
    }

    // The engine in its own thread, as in the program.
    rc::link::RequestBoard board;
    QThread thread;
    thread.start();
    std::unique_ptr<rc::db::MonitoringDatabase> tmdm;
    std::unique_ptr<rc::link::MonitoringEngine> engine;
    QObject anchor;
    anchor.moveToThread(&thread);
    auto call = [&](auto&& f) { QMetaObject::invokeMethod(&anchor, f, Qt::BlockingQueuedConnection); };
    const rc::db::WorkList list = rc::db::buildWorkList(db.database());
    QString outcome;
    call([&] {
        tmdm = std::make_unique<rc::db::MonitoringDatabase>(fixture.dir.path(), db.currentUser(), nullptr);
        rc::link::EngineOptions options;
        options.telnetPort = port;
        // Polled back to back: the comparison is per command, not at the program's polling pace.
        options.timings.pollInterval = std::chrono::milliseconds(0);
        engine = std::make_unique<rc::link::MonitoringEngine>(
            tmdm->database(), tmdm->journal(), board,
            rc::link::write::withWriteJobs(rc::link::makeReplyParsers()), options);
        rc::link::write::installWriteJobs(*engine);
        QObject::connect(engine.get(), &rc::link::MonitoringEngine::windowRecord, engine.get(),
                         [&](const rc::link::WindowRecord& r) {
                             if (r.what == rc::link::write::records::Ended)
                                 outcome = r.values.value("result").toString();
                         });
        engine->setWorkList(list);
        engine->start();
    });
    auto snapshot = [&](Phase& p, bool begin) {
        call([&] {
            const double cpu = threadCpuSeconds();
            const qint64 n = qint64(engine->commandsSent());
            p.cpu = begin ? cpu : cpu - p.cpu;
            p.commands = begin ? n : n - p.commands;
        });
    };

    // Polling: after one round to warm up.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        qint64 n = 0;
        call([&] { n = qint64(engine->commandsSent()); });
        if (n >= 4LL * halfSets)
            break;
        runFor(20);
    }
    Phase polling;
    snapshot(polling, true);
    timer.restart();
    runFor(int(seconds * 1000));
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
        call([&] { done = outcome; });
        if (!done.isEmpty())
            break;
        runFor(10);
    }
    snapshot(write, false);
    write.seconds = double(timer.nsecsElapsed()) / 1e9;

    call([&] {
        engine.reset();
        tmdm.reset();
    });
    thread.quit();
    thread.wait();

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
