// Ring polling at the speed of the wire: three clients run the same dialogue, one after another and in turn,
// against one `ringsim` process (a ring of N half-sets, no reply delay):
//
//   program  the monitoring engine in its own thread with its own database connection, and a GUI thread
//            that takes the frame's indicator, texts and progress as the program does (at most once per
//            frame interval); the terminal window is closed.
//   bare     a plain blocking socket client: sends a command, reads up to the prompt, sends the next.
//   expect   an `expect` script driving `telnet`.
//
// The bare and expect clients replay the commands the engine sent in one polling round (recorded by the
// first program run), so all three do the same work. Prints per run and as medians: commands per second,
// CPU microseconds per command (all threads of the client; for expect, expect and telnet together, start-up
// included), and the ratios program/bare (rate) and program/expect (CPU).
//
//     bench_link_wire [--runs=5] [--seconds=3] [--half-sets=16] [--ringsim=PATH] [--no-expect]
//     bench_link_wire --pace [--rings=20] [--poll-interval-ms=1000] [--runs=5] [--seconds=3] [--half-sets=16]
//
// --pace runs the program alone on many rings at its polling pace and prints the share of a core it takes.
//
// The client modes (run by the bench itself):
//     bench_link_wire --client=program --port=P --half-sets=N --seconds=S [--record=FILE]
//     bench_link_wire --client=bare --port=P --script=FILE --seconds=S
// print one line "commands=N seconds=T cpu=C" (C: CPU seconds of the measured time).

#include "BenchSupport.h"
#include "EngineThread.h"
#include "db/SqlUtil.h"
#include "shell/UpdatePacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int FirstSerial = 300000;

int serialOf(int ring, int halfSet)
{
    return FirstSerial + ring * 100 + halfSet;
}

QString ringAddress(int ring, int rings)
{
    return QStringLiteral("127.0.0.%1").arg(rings == 1 ? 1 : ring + 2);
}

using rc::bench::hostStealSeconds;
using rc::bench::median;
using rc::bench::option;
using rc::bench::processCpuSeconds;
using rc::bench::runEventsFor;

// --- The program's client
// --------------------------------------------------------------------------------------------

int runProgram(quint16 port, int rings, int halfSets, double seconds, const QString& recordFile,
               qint64 intervalMs)
{
    QTemporaryDir dir;
    rc::db::Database db(dir.path());
    // Every half-set reads its west optics and its synchronisation source: "oerr w", "c2rd w", "svew". Ring r
    // (from 0) has its gateway at 127.0.0.(r + 1) when there is one ring, else at 127.0.0.(r + 2).
    for (int r = 0; r < rings; ++r) {
        rc::db::execOrThrow(
            db.database(), "insert into namering (name, ip, localSerialnumber, ring) values (?, ?, ?, 1)",
            {QStringLiteral("bench %1").arg(r + 1), ringAddress(r, rings), QString::number(serialOf(r, 0))});
        db.createRingTables(r + 1);
        for (int i = 0; i < halfSets; ++i) {
            const QString serial = QString::number(serialOf(r, i));
            rc::db::execOrThrow(db.database(),
                                "insert into devices (loop, device, name, serialnumber, oerrmonw, syncmon) "
                                "values (?, ?, ?, ?, 1, 1)",
                                {r + 1, i + 1, serial, serial});
        }
    }
    const rc::db::WorkList list = rc::db::buildWorkList(db.database());

    rc::link::RequestBoard board;
    auto feed = std::make_shared<rc::link::FrameFeed>();
    rc::bench::EngineThread host;

    // Counted in the engine thread as the commands go out; the first round is recorded for the other
    // clients.
    std::atomic<qint64> sent{0};
    QStringList round;
    const bool record = !recordFile.isEmpty();
    int frameUpdates = 0;
    rc::shell::UpdatePacer pacer([&] {
        feed->take();
        ++frameUpdates;
    });
    rc::link::EngineOptions options;
    options.telnetPort = port;
    options.timings.pollInterval = std::chrono::milliseconds(intervalMs); // 0: back to back
    options.frameFeed = feed;
    options.terminalLogPath = dir.filePath(QStringLiteral("trm.txt"));
    host.start(dir.path(), db.currentUser(), board, rc::link::makeReplyParsers(), options, list,
               [&](rc::link::MonitoringEngine& engine) {
                   QObject::connect(&engine, &rc::link::MonitoringEngine::commandSent, &engine,
                                    [&, record](const QString& text) {
                                        sent.fetch_add(1, std::memory_order_relaxed);
                                        if (record && round.size() < 64 * 4)
                                            round << text;
                                    });
                   // As the program's frame does: the GUI thread is told once and takes what gathered.
                   QObject::connect(
                       &engine, &rc::link::MonitoringEngine::frameFeedReady, &pacer,
                       [&pacer] { pacer.request(); }, Qt::QueuedConnection);
               });

    // Warm up: two full rounds (the first one also writes what it found).
    QElapsedTimer timer;
    timer.start();
    const qint64 perRound = 4LL * halfSets * rings;
    while (sent.load() < 2 * perRound + 2 && timer.elapsed() < 60000)
        runEventsFor(20);
    if (sent.load() < 2 * perRound) {
        std::fprintf(stderr, "program: the engine did not poll (%lld commands)\n",
                     static_cast<long long>(sent.load()));
        return 1;
    }

    const double cpu0 = processCpuSeconds();
    const qint64 c0 = sent.load();
    const qint64 ahead0 = host.commandsSentAhead();
    timer.restart();
    runEventsFor(int(seconds * 1000));
    const qint64 commands = sent.load() - c0;
    const double cpu = processCpuSeconds() - cpu0;
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    const qint64 ahead = host.commandsSentAhead() - ahead0;

    host.stop();

    if (record) {
        // One round from the first "conn" of a half-set to the same "conn" again.
        QStringList one;
        qsizetype first = 0;
        while (first < round.size() && !round.at(first).startsWith(QLatin1String("conn ")))
            ++first;
        if (first == round.size())
            first = -1;
        for (qsizetype i = first; first >= 0 && i < round.size(); ++i) {
            if (i > first && round.at(i) == round.at(first))
                break;
            one << round.at(i);
        }
        QFile out(recordFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "program: cannot write %s\n", qPrintable(recordFile));
            return 1;
        }
        out.write(one.join(QLatin1Char('\n')).toLatin1() + '\n');
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "commands=%lld seconds=%.3f cpu=%.4f frame-updates=%d core=%.1f%% max-rss-kb=%ld ahead=%lld\n",
        static_cast<long long>(commands), elapsed, cpu, frameUpdates, cpu / elapsed * 100, usage.ru_maxrss,
        static_cast<long long>(ahead));
    return 0;
}

// --- The bare client
// -------------------------------------------------------------------------------------------------

int connectTo(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bare: connect");
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Reads until the received text ends with `prompt`; false when the peer closed.
bool readUntil(int fd, std::string& received, const std::string& prompt)
{
    char chunk[4096];
    for (;;) {
        if (received.size() >= prompt.size() &&
            received.compare(received.size() - prompt.size(), prompt.size(), prompt) == 0)
            return true;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        received.append(chunk, std::size_t(n));
    }
}

int runBare(quint16 port, const QString& scriptFile, double seconds)
{
    QFile file(scriptFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bare: cannot read %s\n", qPrintable(scriptFile));
        return 1;
    }
    std::vector<std::string> script;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            script.push_back(line.toStdString());
    const int fd = connectTo(port);
    if (fd < 0 || script.empty())
        return 1;
    // The gateway greets with its own prompt.
    std::string received;
    std::string addressed = std::to_string(FirstSerial);
    if (!readUntil(fd, received, addressed + ">"))
        return 1;

    qint64 commands = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = processCpuSeconds();
    const qint64 limit = qint64(seconds * 1e9);
    while (timer.nsecsElapsed() < limit) {
        for (const std::string& command : script) {
            if (command.rfind("conn ", 0) == 0)
                addressed = command.substr(5);
            const std::string line = command + "\r";
            if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
                return 1;
            received.clear();
            if (!readUntil(fd, received, addressed + ">"))
                return 1;
            ++commands;
        }
    }
    const double cpu = processCpuSeconds() - cpu0;
    ::close(fd);
    std::printf("commands=%lld seconds=%.3f cpu=%.4f\n", static_cast<long long>(commands),
                double(timer.nsecsElapsed()) / 1e9, cpu);
    return 0;
}

// --- The bench
// -------------------------------------------------------------------------------------------------------

struct Measured
{
    qint64 commands = 0;
    double seconds = 0;
    double cpu = 0;
    qint64 maxRssKb = 0; // the program's, at its end
    qint64 ahead = 0;    // the program's commands sent before the reply to the one before was read
    double rate() const { return seconds > 0 ? double(commands) / seconds : 0; }
    double cpuPerCommandUs() const { return commands > 0 ? cpu / double(commands) * 1e6 : 0; }
};

// Runs a program, waits for it; its output and the CPU it (and what it waited for) used.
std::optional<std::pair<QByteArray, double>> runChild(const QStringList& argv)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> storage;
    for (const QString& arg : argv)
        storage.push_back(arg.toStdString());
    std::vector<char*> args;
    for (std::string& s : storage)
        args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return std::nullopt;
    }
    QByteArray output;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(chunk, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        return std::nullopt;
    }
    return std::make_pair(output, rc::bench::cpuSeconds(usage));
}

std::optional<Measured> parseMeasured(const QByteArray& output)
{
    Measured m;
    bool any = false;
    for (const QByteArray& field : output.simplified().split(' ')) {
        const QList<QByteArray> kv = field.split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "max-rss-kb")
            m.maxRssKb = kv[1].toLongLong();
        else if (kv[0] == "commands")
            m.commands = kv[1].toLongLong(&any);
        else if (kv[0] == "seconds")
            m.seconds = kv[1].toDouble();
        else if (kv[0] == "cpu")
            m.cpu = kv[1].toDouble();
        else if (kv[0] == "ahead")
            m.ahead = kv[1].toLongLong();
    }
    return any ? std::optional<Measured>(m) : std::nullopt;
}

// The expect script: the recorded round again and again over telnet for a number of seconds.
QByteArray expectScript()
{
    return QByteArrayLiteral(R"EXP(
set port [lindex $argv 0]
set scriptFile [lindex $argv 1]
set seconds [lindex $argv 2]
set addressed [lindex $argv 3]
set f [open $scriptFile]
set script [split [string trim [read $f]] "\n"]
close $f
log_user 0
set timeout 10
spawn -noecho telnet 127.0.0.1 $port
expect {
    "$addressed>" {}
    timeout { puts stderr "expect: no prompt"; exit 1 }
}
set commands 0
set start [clock milliseconds]
set until [expr {$start + int($seconds * 1000)}]
while {[clock milliseconds] < $until} {
    foreach command $script {
        if {[string match "conn *" $command]} {
            set addressed [string range $command 5 end]
        }
        if {[catch {send -- "$command\r"} problem]} {
            puts stderr "expect: $problem after $commands commands"
            exit 1
        }
        expect {
            -ex "$addressed>" {}
            eof { puts stderr "expect: the session ended after $commands commands"; exit 1 }
            timeout { puts stderr "expect: no answer to $command"; exit 1 }
        }
        incr commands
    }
}
set elapsed [expr {([clock milliseconds] - $start) / 1000.0}]
close
wait
puts "commands=$commands seconds=$elapsed cpu=0"
)EXP");
}

int runBench(const QStringList& args)
{
    const int runs = option(args, QStringLiteral("runs"), QStringLiteral("5")).toInt();
    const double seconds = option(args, QStringLiteral("seconds"), QStringLiteral("3")).toDouble();
    const int halfSets = option(args, QStringLiteral("half-sets"), QStringLiteral("16")).toInt();
    QString ringsim = option(args, QStringLiteral("ringsim"));
    if (ringsim.isEmpty())
        ringsim = QStringLiteral(RC_RINGSIM_PATH);
    QString expect = QStandardPaths::findExecutable(QStringLiteral("expect"));
    if (args.contains(QStringLiteral("--no-expect")) || QStandardPaths::findExecutable("telnet").isEmpty())
        expect.clear();
    if (expect.isEmpty())
        std::printf(
            "expect/telnet: not used (--no-expect, or not installed: apt-get install expect telnet)\n");

    // --pace: the program alone polls RINGS rings at its pace (PollInterval) and tells what share of a core
    // it takes; the rings share one port at addresses of their own.
    const bool pace = args.contains(QStringLiteral("--pace"));
    const int rings = pace ? option(args, QStringLiteral("rings"), QStringLiteral("20")).toInt() : 1;
    const QString intervalMs = option(args, QStringLiteral("poll-interval-ms"), QStringLiteral("1000"));
    int commonPort = 0;
    if (pace)
        commonPort = rc::bench::freePort(QHostAddress(QStringLiteral("127.0.0.2")));
    QTemporaryDir dir;
    QJsonArray ringList;
    for (int r = 0; r < rings; ++r) {
        QJsonArray members;
        for (int i = 0; i < halfSets; ++i)
            members.append(QJsonObject{{"serial", QString::number(serialOf(r, i))}});
        ringList.append(QJsonObject{{"name", QStringLiteral("bench %1").arg(r + 1)},
                                    {"address", ringAddress(r, rings)},
                                    {"port", commonPort},
                                    {"timing", QJsonObject{{"connMs", 0}, {"replyMs", 0}, {"notifyMs", 0}}},
                                    {"halfSets", members}});
    }
    const QJsonObject scenario{{"clock", "manual"}, {"rings", ringList}};
    const QString scenarioFile = dir.filePath(QStringLiteral("ring.json"));
    const QString scriptFile = dir.filePath(QStringLiteral("round.txt"));
    const QString expectFile = dir.filePath(QStringLiteral("poll.exp"));
    {
        QFile f(scenarioFile);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(scenario).toJson());
        QFile e(expectFile);
        e.open(QIODevice::WriteOnly);
        e.write(expectScript());
    }

    // The simulator in a process of its own, the same peer for every client.
    int outFds[2];
    if (pipe(outFds) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, outFds[0]);
    std::string simPath = ringsim.toStdString();
    std::string quiet = "--quiet", noControl = "--no-control", scen = scenarioFile.toStdString();
    char* simArgs[] = {simPath.data(), quiet.data(), noControl.data(), scen.data(), nullptr};
    pid_t sim = 0;
    if (posix_spawn(&sim, simArgs[0], &actions, nullptr, simArgs, environ) != 0) {
        std::fprintf(stderr, "cannot start %s (--ringsim=PATH)\n", simPath.c_str());
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFds[1]);
    QByteArray simOut;
    char chunk[512];
    while (!simOut.contains("ready\n")) {
        const ssize_t n = ::read(outFds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        simOut.append(chunk, n);
    }
    const QRegularExpression portLine(QStringLiteral(":(\\d+)\\n"));
    const QRegularExpressionMatch match = portLine.match(QString::fromLatin1(simOut));
    auto stopSim = [&] {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
        ::close(outFds[0]);
    };
    if (!match.hasMatch()) {
        std::fprintf(stderr, "ringsim did not start: %s\n", simOut.constData());
        stopSim();
        return 1;
    }
    const QString port = match.captured(1);
    const QString self = QCoreApplication::applicationFilePath();
    const QString secondsText = QString::number(seconds);

    if (pace) {
        std::printf("%d rings of %d half-sets, the least time between two rounds of a ring %s ms, %d runs of "
                    "%.1f s\n",
                    rings, halfSets, qPrintable(intervalMs), runs, seconds);
        std::vector<double> shares;
        for (int run = 1; run <= runs; ++run) {
            const auto child =
                runChild({self, "--client=program", "--port=" + port, "--rings=" + QString::number(rings),
                          "--half-sets=" + QString::number(halfSets), "--poll-interval-ms=" + intervalMs,
                          "--seconds=" + secondsText});
            const std::optional<Measured> m = child ? parseMeasured(child->first) : std::nullopt;
            if (!m) {
                stopSim();
                return 1;
            }
            shares.push_back(m->cpu / m->seconds * 100);
            std::printf(
                "run %d: %lld commands, %.0f commands/s, %.1f%% of a core, at most %lld kB resident\n", run,
                static_cast<long long>(m->commands), m->rate(), shares.back(),
                static_cast<long long>(m->maxRssKb));
        }
        stopSim();
        std::printf("median: %.1f%% of a core (goal at most 10%% with the default pace)\n", median(shares));
        return 0;
    }

    std::printf("ring of %d half-sets, %d runs of %.1f s per client, clients in turn\n", halfSets, runs,
                seconds);
    std::printf("%-4s %-8s %10s %12s %12s %10s\n", "run", "client", "commands", "commands/s", "cpu us/cmd",
                "steal ms");
    std::vector<double> rates[3], cpus[3], rateRatios, cpuRatios, aheadShares;
    const char* names[3] = {"program", "bare", "expect"};
    bool failed = false;
    double stealTotal = 0; // CPU time the host gave to other machines while the clients ran
    for (int run = 1; run <= runs && !failed; ++run) {
        std::optional<Measured> m[3];
        for (int c = 0; c < 3 && !failed; ++c) {
            QStringList argv;
            if (c == 0)
                argv = {self, "--client=program", "--port=" + port,
                        "--half-sets=" + QString::number(halfSets), "--seconds=" + secondsText};
            else if (c == 1)
                argv = {self, "--client=bare", "--port=" + port, "--script=" + scriptFile,
                        "--seconds=" + secondsText};
            else if (!expect.isEmpty())
                argv = {expect, expectFile, port, scriptFile, secondsText, QString::number(FirstSerial)};
            else
                continue;
            if (c == 0 && run == 1)
                argv << "--record=" + scriptFile;
            // A client that fails (the machine is shared and busy) is given one more try.
            const double steal0 = hostStealSeconds();
            auto child = runChild(argv);
            if (!child || !parseMeasured(child->first)) {
                std::fprintf(stderr, "%s: once more\n", names[c]);
                child = runChild(argv);
            }
            m[c] = child ? parseMeasured(child->first) : std::nullopt;
            if (!m[c]) {
                failed = true;
                break;
            }
            if (c == 2)
                m[c]->cpu = child->second; // expect and telnet as a whole
            rates[c].push_back(m[c]->rate());
            cpus[c].push_back(m[c]->cpuPerCommandUs());
            const double steal = hostStealSeconds() - steal0;
            stealTotal += steal;
            std::printf("%-4d %-8s %10lld %12.0f %12.1f %10.0f\n", run, names[c],
                        static_cast<long long>(m[c]->commands), m[c]->rate(), m[c]->cpuPerCommandUs(),
                        steal * 1000);
            std::fflush(stdout);
        }
        if (failed)
            break;
        rateRatios.push_back(m[0]->rate() / m[1]->rate());
        aheadShares.push_back(100.0 * double(m[0]->ahead) / double(std::max<qint64>(1, m[0]->commands)));
        if (m[2])
            cpuRatios.push_back(m[0]->cpuPerCommandUs() / m[2]->cpuPerCommandUs());
    }
    stopSim();
    if (failed) {
        std::fprintf(stderr, "a client failed\n");
        return 1;
    }
    std::printf("\nmedians   %12s %12s\n", "commands/s", "cpu us/cmd");
    for (int c = 0; c < 3; ++c)
        if (!rates[c].empty())
            std::printf("%-9s %12.0f %12.1f\n", names[c], median(rates[c]), median(cpus[c]));
    std::printf("program: %.0f%% of its commands sent before the reply to the one before was read\n",
                median(aheadShares));
    std::printf("\nrate program/bare:  %.2f (median of the runs' ratios; goal at least 0.9)\n",
                median(rateRatios));
    if (!cpuRatios.empty())
        std::printf("cpu program/expect: %.2f (median of the runs' ratios; goal at most 0.2)\n",
                    median(cpuRatios));
    std::printf("cpu program/bare:   %.2f (medians)\n", median(cpus[0]) / std::max(1e-9, median(cpus[1])));
    if (stealTotal >= 0.1)
        std::printf("host: other machines took %.1f s of CPU time while the clients ran (steal): the figures "
                    "are less sure\n",
                    stealTotal);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help"))) {
        std::printf("usage: bench_link_wire [--runs=5] [--seconds=3] [--half-sets=16] [--ringsim=PATH] "
                    "[--no-expect]\n"
                    "       bench_link_wire --pace [--rings=20] [--poll-interval-ms=1000] [--runs=5] "
                    "[--seconds=3] [--half-sets=16]\n");
        return 0;
    }
    const QString client = option(args, QStringLiteral("client"));
    const quint16 port = quint16(option(args, QStringLiteral("port")).toUInt());
    const double seconds = option(args, QStringLiteral("seconds"), QStringLiteral("3")).toDouble();
    if (client == QLatin1String("program"))
        return runProgram(port, option(args, QStringLiteral("rings"), QStringLiteral("1")).toInt(),
                          option(args, QStringLiteral("half-sets"), QStringLiteral("16")).toInt(), seconds,
                          option(args, QStringLiteral("record")),
                          option(args, QStringLiteral("poll-interval-ms"), QStringLiteral("0")).toLongLong());
    if (client == QLatin1String("bare"))
        return runBare(port, option(args, QStringLiteral("script")), seconds);
    return runBench(args);
}
