// The whole control centre over a long run: the real frame on the offscreen platform (real database file in a
// temporary data folder, a user and a scripted login through the password prompt), the monitoring engine
// polling RINGS rings of HALF-SETS half-sets behind one `ringsim` process on loopback (all gateways on one
// TELNET port at addresses of their own, as --telnet-port does), and the window of the first ring open.
// Every SAMPLE seconds it prints one row: its own resident memory and CPU (all threads, /proc/self), the size
// of the database's write-ahead log, the quarter seconds in which the engine committed (PRAGMA data_version
// seen from the GUI's connection, read every 250 ms; with nothing to poll only once a row), the journal's
// rows and the commands the simulator received; then a summary.
//
//     bench_soak [--rings=100] [--half-sets=16] [--minutes=1 | --seconds=S] [--sample=10] [--warm-up=60]
//                [--poll-interval-ms=1000] [--faults] [--fault-every=15] [--quiet-network] [--ringsim=PATH]
//     bench_soak --rings=0 --seconds=120          idle: nothing to poll
//
// --faults    every FAULT-EVERY seconds the previous fault ends and the next begins, on another ring in
//             turn: a mute gateway, a gateway refusing connections, a gateway offline, the gateway dropping
//             every connection, the gateway dropping the connection after a few commands, a half-set out of
//             reach, a half-set answering some commands with its prompt alone, an alarm (optical errors
//             counted every second on a half-set, then cleared).
// --quiet-network   the simulator's clock stands still: nothing the engine reads ever changes (for the
//             write-ahead log over quiet polling). Without it the clock runs (counters' times move).
// Growth figures are taken from the first row at or after WARM-UP seconds to the last row.

#include "BenchSupport.h"
#include "RingsimControl.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "db/SqlUtil.h"
#include "link/monitor/RequestBoard.h"
#include "ring/ConnectionCommand.h"
#include "ring/RingWindowManager.h"
#include "ring/live/LiveWindows.h"
#include "shell/EngineBridge.h"
#include "shell/MessageService.h"
#include "shell/PasswordPrompt.h"
#include "shell/ShellApplication.h"
#include "shell/TfmFrameForm.h"
#include "shell/UserStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int FirstSerial = 300000;
const QString Password = QStringLiteral("soak");

using rc::bench::option;
using rc::bench::runEventsFor;
using rc::testing::ringsimControl;

QString serialOf(int ring, int halfSet)
{
    return QString::number(FirstSerial + ring * 100 + halfSet);
}

QString ringName(int ring)
{
    return QStringLiteral("soak %1").arg(ring + 1);
}

// Gateways at 127.0.0.2 ... 127.0.0.254, then 127.0.1.x (every 127.x.y.z is the loopback).
QString ringAddress(int ring)
{
    return QStringLiteral("127.0.%1.%2").arg((ring + 2) / 253).arg((ring + 2) % 253 + 1);
}

// "VmRSS" or "VmHWM" of /proc/self/status, in kB.
qint64 statusKb(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int openFiles()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

class Prompt : public rc::shell::PasswordPrompt
{
public:
    int asked = 0;
    std::optional<QString> askPassword() override
    {
        ++asked;
        return Password;
    }
};

// The commands the simulator has received since it started; its log is emptied each time (an hour of
// polling would fill its memory).
qint64 takeCommandCount(quint16 port)
{
    const QJsonObject answer = ringsimControl(port, {{"op", "log"}, {"since", 1e15}});
    ringsimControl(port, {{"op", "clearLog"}});
    return qint64(answer.value(QStringLiteral("next")).toDouble(-1));
}

// The faults, each a request that begins it and one that ends it.
struct Fault
{
    const char* name;
    QJsonObject begin;
    QJsonObject end;
};

Fault faultOf(int step, int rings, int halfSets)
{
    const int ring = (step * 7) % rings;
    const QString name = ringName(ring);
    const QString serial = serialOf(ring, 1 + step % std::max(1, halfSets - 1));
    auto ringFaults = [&](const QJsonObject& faults) {
        return QJsonObject{{"op", "ring"}, {"ring", name}, {"set", QJsonObject{{"faults", faults}}}};
    };
    auto halfSet = [&](const QJsonObject& set) {
        return QJsonObject{{"op", "halfset"}, {"serial", serial}, {"set", set}};
    };
    switch (step % 8) {
    case 0:
        return {"mute", ringFaults({{"mute", true}}), ringFaults({{"mute", false}})};
    case 1:
        return {"refuse", ringFaults({{"refuse", true}}), ringFaults({{"refuse", false}})};
    case 2:
        return {"offline", ringFaults({{"offline", true}}), ringFaults({{"offline", false}})};
    case 3:
        return {"drop", QJsonObject{{"op", "drop"}, {"ring", name}}, {}};
    case 4:
        return {"dropAfter", ringFaults({{"dropAfter", 5}}), ringFaults({{"dropAfter", -1}})};
    case 5:
        return {"unreachable", halfSet({{"reachable", false}}), halfSet({{"reachable", true}})};
    case 6:
        return {"unanswered", halfSet({{"unanswered", QJsonArray{"c2rd", "svew"}}}),
                halfSet({{"unanswered", QJsonArray{}}})};
    default:
        return {
            "alarm", halfSet({{"counters", QJsonObject{{"oerr.w", QJsonObject{{"lost", true}}}}}}),
            halfSet({{"counters", QJsonObject{{"oerr.w", QJsonObject{{"lost", false}, {"clear", true}}}}}})};
    }
}

struct Row
{
    double t = 0;
    qint64 rssKb = 0;
    qint64 hwmKb = 0;
    double cpuPercent = 0;
    qint64 walBytes = 0;
    qint64 commits = 0;
    qint64 journalRows = 0;
    double commandsPerSecond = 0;
    int files = 0;
};

void seedRings(const QString& dataFolder, int rings, int halfSets)
{
    rc::db::Database seeding(dataFolder, QStringLiteral("seed"));
    const QSqlDatabase db = seeding.database();
    rc::shell::UserStore users(db);
    QList<int> everyRight;
    for (int r = 1; r <= rc::shell::UserStore::rightsLength; ++r)
        everyRight << r;
    users.insert(QStringLiteral("Диспетчер"), Password, rc::shell::UserStore::rightsText(everyRight));
    for (int r = 0; r < rings; ++r) {
        const int kod =
            rc::db::execOrThrow(
                db, "insert into namering (name, ip, localSerialnumber, ring) values (?, ?, ?, 1)",
                {ringName(r), ringAddress(r), serialOf(r, 0)})
                .lastInsertId()
                .toInt();
        seeding.createRingTables(kod);
        // Every half-set reads its west optics and its synchronisation source.
        for (int i = 0; i < halfSets; ++i)
            rc::db::execOrThrow(db,
                                "insert into devices (loop, device, name, serialnumber, oerrmonw, syncmon, "
                                "diagramtop, diagramleft) values (?, ?, ?, ?, 1, 1, ?, ?)",
                                {kod, i + 1, QStringLiteral("Узел %1").arg(serialOf(r, i)), serialOf(r, i),
                                 40 + (i / 4) * 140, 40 + (i % 4) * 200});
    }
}

int run(const QStringList& args)
{
    const int rings = option(args, QStringLiteral("rings"), QStringLiteral("100")).toInt();
    const int halfSets = option(args, QStringLiteral("half-sets"), QStringLiteral("16")).toInt();
    double seconds = option(args, QStringLiteral("minutes"), QStringLiteral("1")).toDouble() * 60;
    if (!option(args, QStringLiteral("seconds")).isEmpty())
        seconds = option(args, QStringLiteral("seconds")).toDouble();
    const int sample = std::max(1, option(args, QStringLiteral("sample"), QStringLiteral("10")).toInt());
    const double warmUp = option(args, QStringLiteral("warm-up"), QStringLiteral("60")).toDouble();
    const qint64 intervalMs =
        option(args, QStringLiteral("poll-interval-ms"), QStringLiteral("1000")).toLongLong();
    const bool faults = args.contains(QStringLiteral("--faults"));
    const int faultEvery =
        std::max(1, option(args, QStringLiteral("fault-every"), QStringLiteral("15")).toInt());
    const bool quietNetwork = args.contains(QStringLiteral("--quiet-network"));
    const QString ringsim = option(args, QStringLiteral("ringsim"), QStringLiteral(RC_RINGSIM_PATH));

    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    const QString dataFolder = dir.filePath(QStringLiteral("Data"));
    QDir().mkpath(dataFolder);
    seedRings(dataFolder, rings, halfSets);

    // The simulator: one process, every ring's gateway on one port.
    QProcess sim;
    quint16 telnetPort = 23;
    quint16 controlPort = 0;
    if (rings > 0) {
        telnetPort = rc::bench::freePort(QHostAddress(ringAddress(0)));
        controlPort = rc::bench::freePort();
        QJsonArray ringList;
        for (int r = 0; r < rings; ++r) {
            QJsonArray members;
            for (int i = 0; i < halfSets; ++i)
                members.append(QJsonObject{{"serial", serialOf(r, i)}});
            ringList.append(QJsonObject{
                {"name", ringName(r)},
                {"address", ringAddress(r)},
                {"port", telnetPort},
                {"timing", QJsonObject{{"connMs", 0}, {"replyMs", 0}, {"notifyMs", 0}, {"restartMs", 3000}}},
                {"halfSets", members}});
        }
        const QJsonObject scenario{{"clock", quietNetwork ? "manual" : "real"},
                                   {"control", QJsonObject{{"address", "127.0.0.1"}, {"port", controlPort}}},
                                   {"rings", ringList}};
        const QString file = dir.filePath(QStringLiteral("rings.json"));
        if (!rc::testing::writeRingsimScenario(scenario, file))
            return 1;
        sim.setStandardOutputFile(QProcess::nullDevice());
        sim.start(ringsim, {QStringLiteral("--quiet"), file});
        if (!sim.waitForStarted(5000)) {
            std::fprintf(stderr, "cannot start %s (--ringsim=PATH)\n", qPrintable(ringsim));
            return 1;
        }
        QElapsedTimer wait;
        wait.start();
        while (
            !ringsimControl(controlPort, {{"op", "sessions"}, {"ring", ringName(0)}}).value("ok").toBool()) {
            if (wait.elapsed() > 20000 || sim.state() != QProcess::Running) {
                std::fprintf(stderr, "ringsim did not start\n");
                return 1;
            }
            runEventsFor(100);
        }
    }

    // The program as main() puts it together (the windows the soak does not open are left out), with a
    // scripted login instead of the password window.
    rc::shell::ConsoleMessageService messages;
    Prompt prompt;
    rc::link::RequestBoard board;
    rc::shell::ShellApplication::Options options;
    options.dataFolder = dataFolder;
    options.trayAvailable = false;
    options.showSplash = false;
    rc::shell::ShellApplication shell(options, messages);
    shell.setPasswordPrompt(&prompt);
    rc::shell::EngineBridge::Options engineOptions;
    engineOptions.telnetPort = telnetPort;
    engineOptions.timings.pollInterval = std::chrono::milliseconds(intervalMs);
    rc::shell::EngineBridge engine(shell, board, engineOptions);
    auto* ringWindows = new rc::ring::RingWindowManager(shell.context(), &shell);
    shell.setRingWindows(ringWindows);
    rc::ring::installConnectionParameters(*ringWindows);
    rc::ring::live::installLiveWindows(*ringWindows);
    shell.start();
    ringWindows->attachEngine();
    QElapsedTimer wait;
    wait.start();
    while (!(shell.frame() && shell.frame()->isVisible()) && wait.elapsed() < 30000)
        runEventsFor(50);
    if (!shell.frame() || !shell.frame()->isVisible() || prompt.asked == 0) {
        std::fprintf(stderr, "the frame did not show after the login\n");
        return 1;
    }
    if (rings > 0) {
        QSqlQuery q =
            rc::db::execOrThrow(shell.context().db(), "select kod from namering where name=?", {ringName(0)});
        const int kod = q.next() ? q.value(0).toInt() : 0;
        if (!ringWindows->openRing(kod)) {
            std::fprintf(stderr, "the ring window did not open\n");
            return 1;
        }
    }

    const QString wal = QDir(dataFolder).filePath(rc::db::Connection::fileName + QStringLiteral("-wal"));
    auto scalar = [&](const char* sql) {
        QSqlQuery q = rc::db::execOrThrow(shell.context().db(), QString::fromLatin1(sql));
        return q.next() ? q.value(0).toLongLong() : 0;
    };
    std::printf("bench_soak: %d rings of %d half-sets, least time between rounds %lld ms, %s%s, %.0f s, "
                "a row every %d s\n",
                rings, halfSets, static_cast<long long>(intervalMs), faults ? "faults every " : "no faults",
                faults ? qPrintable(QString::number(faultEvery) + QStringLiteral(" s")) : "", seconds,
                sample);
    std::printf("%8s %9s %9s %7s %9s %8s %8s %9s %5s  %s\n", "t s", "RSS MB", "peak MB", "CPU %", "WAL kB",
                "writes", "journal", "cmd/s", "fds", "fault");
    std::fflush(stdout);

    std::vector<Row> rows;
    QElapsedTimer clock;
    clock.start();
    double lastCpu = rc::bench::processCpuSeconds();
    double lastT = 0;
    qint64 lastVersion = scalar("pragma data_version");
    qint64 commits = 0;
    qint64 lastCommands = rings > 0 ? takeCommandCount(controlPort) : 0;
    int step = 0;
    Fault current{"", {}, {}};
    qint64 nextFaultMs = faultEvery * 1000LL;
    qint64 nextSampleMs = sample * 1000LL;
    const qint64 endMs = qint64(seconds * 1000);
    while (clock.elapsed() < endMs) {
        const qint64 now = clock.elapsed();
        // Awake at least every 250 ms to see whether the engine committed meanwhile (idle: only at the rows,
        // so that the bench's own look adds nothing to what the idle program costs).
        runEventsFor(int(std::clamp<qint64>(std::min(nextSampleMs, faults ? nextFaultMs : endMs) - now, 1,
                                            rings > 0 ? 250 : sample * 1000LL)));
        if (faults && rings > 0 && clock.elapsed() >= nextFaultMs) {
            if (!current.end.isEmpty())
                ringsimControl(controlPort, current.end);
            current = faultOf(step++, rings, halfSets);
            ringsimControl(controlPort, current.begin);
            nextFaultMs += faultEvery * 1000LL;
        }
        // The GUI's connection sees every commit of the engine's as a new data_version.
        const qint64 version = scalar("pragma data_version");
        if (version != lastVersion)
            ++commits;
        lastVersion = version;
        if (clock.elapsed() < nextSampleMs)
            continue;
        nextSampleMs += sample * 1000LL;
        Row row;
        row.t = double(clock.elapsed()) / 1000;
        const double cpu = rc::bench::processCpuSeconds();
        row.cpuPercent = 100 * (cpu - lastCpu) / (row.t - lastT);
        lastCpu = cpu;
        row.rssKb = statusKb("VmRSS");
        row.hwmKb = statusKb("VmHWM");
        row.walBytes = QFileInfo(wal).size();
        row.commits = commits;
        row.journalRows = scalar("select count(*) from statistics");
        if (rings > 0) {
            const qint64 commands = takeCommandCount(controlPort);
            row.commandsPerSecond = double(commands - lastCommands) / (row.t - lastT);
            lastCommands = commands;
        }
        row.files = openFiles();
        lastT = row.t;
        rows.push_back(row);
        std::printf("%8.0f %9.1f %9.1f %7.2f %9.1f %8lld %8lld %9.0f %5d  %s\n", row.t, row.rssKb / 1024.0,
                    row.hwmKb / 1024.0, row.cpuPercent, row.walBytes / 1024.0,
                    static_cast<long long>(row.commits), static_cast<long long>(row.journalRows),
                    row.commandsPerSecond, row.files, current.name);
        std::fflush(stdout);
    }

    if (!rows.empty()) {
        const auto first =
            std::find_if(rows.begin(), rows.end(), [warmUp](const Row& r) { return r.t >= warmUp; });
        const Row& from = first == rows.end() ? rows.front() : *first;
        const Row& to = rows.back();
        double cpuSum = 0;
        int cpuRows = 0;
        qint64 maxRss = 0;
        for (auto it = first == rows.end() ? rows.begin() : first; it != rows.end(); ++it) {
            cpuSum += it->cpuPercent;
            ++cpuRows;
            maxRss = std::max(maxRss, it->rssKb);
        }
        std::printf(
            "summary from %.0f s to %.0f s: RSS %.1f -> %.1f MB (%+.2f%%, %+.3f MB a minute), highest "
            "%.1f MB, peak %.1f MB; CPU %.2f%% of a core on average; WAL %.1f -> %.1f kB; engine writes in "
            "%lld quarter "
            "seconds; journal %lld -> %lld rows\n",
            from.t, to.t, from.rssKb / 1024.0, to.rssKb / 1024.0,
            100.0 * double(to.rssKb - from.rssKb) / double(std::max<qint64>(1, from.rssKb)),
            (to.rssKb - from.rssKb) / 1024.0 / std::max(1.0, (to.t - from.t) / 60), maxRss / 1024.0,
            to.hwmKb / 1024.0, cpuRows ? cpuSum / cpuRows : 0.0, from.walBytes / 1024.0, to.walBytes / 1024.0,
            static_cast<long long>(to.commits - from.commits), static_cast<long long>(from.journalRows),
            static_cast<long long>(to.journalRows));
    }
    std::fflush(stdout);
    if (faults && !current.end.isEmpty())
        ringsimControl(controlPort, current.end);
    shell.terminate();
    runEventsFor(200);
    if (rings > 0) {
        sim.terminate();
        sim.waitForFinished(10000);
    }
    if (rings > 0 && lastCommands <= 0) {
        std::fprintf(stderr, "bench_soak: the program polled nothing\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ringcenter"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf(
            "usage: bench_soak [--rings=100] [--half-sets=16] [--minutes=1 | --seconds=S] [--sample=10]\n"
            "                  [--warm-up=60] [--poll-interval-ms=1000] [--faults] [--fault-every=15]\n"
            "                  [--quiet-network] [--ringsim=PATH]\n"
            "       bench_soak --rings=0 --seconds=120   (idle: nothing to poll)\n");
        return 0;
    }
    try {
        return run(args);
    } catch (const rc::db::DbError& e) {
        std::fprintf(stderr, "bench_soak: %s\n", qPrintable(e.message()));
        return 1;
    }
}
