// Open current-states windows and the ring polling round: the monitoring engine polls a ring of 16
// half-sets behind the ring simulator (no reply delay), first with no window open, then with three
// current-states windows (optical errors group open) on three of its half-sets. State polling alternates with
// ring polling, so the ring's round gets longer; this program shows by how much, next to what the commands
// the windows add (their "conn" and "oerr") cost at the per-command time of the run without windows. A ratio
// near 1 means the windows slow the round only by their own commands.
//
//     bench_link_live [--seconds=S] [--windows=3]

#include "db/Database.h"
#include "db/SqlUtil.h"
#include "db/WorkList.h"
#include "link/monitor/MonitoringEngine.h"
#include "link/monitor/control/ControlJobs.h"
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
#include <memory>

namespace {

constexpr int HalfSets = 16;

struct EngineHost
{
    std::unique_ptr<rc::db::MonitoringDatabase> tmdm;
    std::unique_ptr<rc::link::MonitoringEngine> engine;
};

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
    QTemporaryDir dir;
    rc::db::Database db(dir.path());
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();

    QJsonArray sims;
    rc::db::execOrThrow(db.database(),
                        "insert into namering (name, ip, localSerialnumber, ring) values "
                        "('bench', '127.0.0.1', ?, 1)",
                        {serialOf(0)});
    db.createRingTables(1);
    for (int i = 0; i < HalfSets; ++i) {
        sims.append(QJsonObject{{"serial", serialOf(i)}});
        rc::db::execOrThrow(
            db.database(),
            "insert into devices (loop, device, name, serialnumber, oerrmonw, oerrmone) values "
            "(1, ?, ?, ?, 1, 1)",
            {i + 1, serialOf(i), serialOf(i)});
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
    // The windows: half-sets 4, 9 and 14 (none of them the gateway), the optics group open.
    for (int w = 0; w < windows; ++w) {
        const int i = 3 + 5 * w;
        rc::link::CurrentStatesState s;
        s.device = {i + 1, serialOf(i), serialOf(i), 1, QStringLiteral("127.0.0.1")};
        s.mainGroups[rc::link::CurrentStatesState::Oerr] = true;
        board.publish(s);
    }
    QThread thread;
    thread.start();
    EngineHost host;
    QObject anchor;
    anchor.moveToThread(&thread);
    auto call = [&](auto&& f) { QMetaObject::invokeMethod(&anchor, f, Qt::BlockingQueuedConnection); };
    call([&] {
        host.tmdm = std::make_unique<rc::db::MonitoringDatabase>(dir.path(), db.currentUser(), nullptr);
        rc::link::EngineOptions options;
        options.telnetPort = port;
        host.engine = std::make_unique<rc::link::MonitoringEngine>(
            host.tmdm->database(), host.tmdm->journal(), board, rc::link::makeReplyParsers(), options);
        rc::link::control::installControlJobs(*host.engine);
        host.engine->setWorkList(list);
        host.engine->start();
    });
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Warm up: the first connection and a round.
    QElapsedTimer timer;
    timer.start();
    while (sim.log().size() < 4 * HalfSets && timer.elapsed() < 10000)
        runFor(20);

    const qsizetype from = sim.log().size();
    timer.restart();
    runFor(int(seconds * 1000));
    Result r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    for (qsizetype i = from; i < sim.log().size(); ++i) {
        const QString& text = sim.log().at(i).text;
        ++r.all;
        if (text.startsWith(QLatin1String("conn ")))
            ++r.conns;
        else if (text == QLatin1String("oerr"))
            ++r.stateCommands;
        else
            ++r.ringCommands;
    }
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
    double seconds = 3.0;
    int windows = 3;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith("--seconds="))
            seconds = arg.mid(10).toDouble();
        else if (arg.startsWith("--windows="))
            windows = arg.mid(10).toInt();
    }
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
