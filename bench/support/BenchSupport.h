// Small helpers the bench programs share: `--name=value` options, CPU clocks, medians, a free port and
// waiting in the event loop. Header only; needs Qt Core and Network.
#pragma once

#include "RingsimControl.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace rc::bench {

// The value of `--name=value` among the arguments (the first such), or `fallback` when there is none.
inline QString option(const QStringList& args, const QString& name, const QString& fallback = {})
{
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& arg : args)
        if (arg.startsWith(prefix))
            return arg.mid(prefix.size());
    return fallback;
}

// CPU seconds the calling thread has used.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User and system CPU seconds of a resource usage (this process's or a child's).
inline double cpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds this process (all its threads) has used.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// CPU seconds the hypervisor has given to other machines ("steal", summed over this machine's CPUs) since
// boot; 0 where /proc/stat does not tell. A run during which it grows was measured on a busy host.
inline double hostStealSeconds()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "cpu  user nice system idle iowait irq softirq steal ..." in clock ticks
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    const long ticks = sysconf(_SC_CLK_TCK);
    if (fields.size() < 9 || fields[0] != "cpu" || ticks <= 0)
        return 0;
    return double(fields[8].toULongLong()) / double(ticks);
}

// The median of the values (the mean of the two middle ones when their number is even); 0 when empty.
template <typename Values> double median(Values values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}

// Median wall time and median CPU time of the calling thread over some runs, in milliseconds (on a loaded
// machine the CPU time is the fairer figure: it leaves out the time the thread waited for a core).
struct Timing
{
    double wall = 0;
    double cpu = 0;
};

// Times `work` `runs` times; `prepare`, when given, runs untimed before each run.
inline Timing measure(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        const double cpu0 = threadCpuSeconds();
        timer.start();
        work();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back((threadCpuSeconds() - cpu0) * 1e3);
    }
    return {median(wall), median(cpu)};
}

inline Timing measure(int runs, const std::function<void()>& work)
{
    return measure(runs, {}, work);
}

// A TCP port on an address (the loopback by default) nobody listens on at the moment of asking.
using rc::testing::freePort;

// Runs the calling thread's event loop for `ms` milliseconds (waits like a real peer: no busy polling).
inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace rc::bench
