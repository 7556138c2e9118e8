// Speed of the tract assignment model and of opening the device properties window on a busy ring: N half-sets
// (64 by default) with three E1 plates each, 60 of every half-set's 63 tracts linked to its three nearest
// half-sets to the west (so most tracts pass through one or two other half-sets), channels assigned.
//
// Each figure is the median of several runs, beside its peer in the same run: reading the ring's LinkSetup
// table row by row with a plain query, which every model operation must do at least once. The goals: each
// model operation below 10 ms, the window open (load and first paint) below 200 ms.
//
//     bench_config [--halfsets=64] [--runs=15] [--check]     (--check: exit 1 when a goal is missed)

#include "../../tests/config/ConfigFixture.h"
#include "../../tests/shell/ShellFixture.h"
#include "BenchSupport.h"
#include "config/DevicePropertiesWindows.h"
#include "config/TfmAdjust.h"
#include "config/model/LoopBack.h"
#include "config/model/RingSnapshot.h"
#include "db/Database.h"
#include "ring/RingWindowManager.h"
#include "shell/ShellContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace rc::config;

namespace {

using rc::bench::measure;
using rc::bench::Timing;

struct Line
{
    const char* what;
    Timing t;
    double limit;
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int halfSets = rc::bench::option(args, QStringLiteral("halfsets"), QStringLiteral("64")).toInt();
    const int runs = qMax(1, rc::bench::option(args, QStringLiteral("runs"), QStringLiteral("15")).toInt());
    const bool check = args.contains(QStringLiteral("--check"));

    ShellFixture f(true, false, false);
    auto* rings = new rc::ring::RingWindowManager(f.ctx(), f.shell.get());
    f.shell->setRingWindows(rings);
    f.shell->start();
    auto* properties = new DevicePropertiesWindows(f.ctx(), *rings, f.shell.get());
    properties->install();

    // The busy ring, in a database of its own for the model figures; copied into the control centre's
    // database for the window.
    const QSqlDatabase db = f.ctx().db();
    QList<int> ids;
    rc::testing::ConfigDb d(QStringLiteral("busy"));
    const int ring = rc::testing::buildBusyRing(d, halfSets, &ids);
    const QString table = TableSet::saved(ring).linkSetup();
    const int rowCount = d.scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();

    const Timing peer = measure(runs, [&] {
        QSqlQuery q = rc::db::execOrThrow(d.db(), QStringLiteral("select * from %1").arg(table));
        int n = 0;
        while (q.next())
            n += q.value(0).toInt() != 0;
        Q_UNUSED(n)
    });
    const Timing load = measure(runs, [&] { RingSnapshot::load(d.db(), TableSet::saved(ring)); });
    int balance = 0;
    const Timing balanceMs = measure(
        runs, [&] { balance = RingSnapshot::load(d.db(), TableSet::saved(ring)).freeStreamBalance(); });
    int taken = 0;
    const Timing occupancyMs = measure(runs, [&] {
        const RingSnapshot s = RingSnapshot::load(d.db(), TableSet::saved(ring));
        taken = 0;
        for (const HalfSetNode& h : s.halfSets())
            for (Side side : rc::link::BothSides)
                taken += s.occupied(side, h.id, occupancy::transitHop).count();
    });
    TransitReport report;
    const Timing autoZavorot = measure(runs, [&] { report = LoopBack(d.db()).AutoZavorot(ring); });

    // The properties window of one half-set of the same ring, in the control centre.
    {
        rc::db::execOrThrow(db, QStringLiteral("attach database ? as busy"),
                            {d.dir.filePath(QStringLiteral("N4Data.db"))});
        rc::db::execOrThrow(
            db, QStringLiteral("insert into namering select * from busy.namering where kod=?"), {ring});
        f.ctx().database->createRingTables(ring);
        rc::db::execOrThrow(db, QStringLiteral("insert into devices select * from busy.devices where loop=?"),
                            {ring});
        rc::db::execOrThrow(db, QStringLiteral("insert into %1 select * from busy.%1").arg(table));
        rc::db::execOrThrow(db, QStringLiteral("detach database busy"));
    }
    const Timing openMs = measure(qMin(runs, 7), [&] {
        TfmAdjust* w = properties->open(ids[halfSets / 2]);
        if (!w)
            return;
        w->grab(); // first paint of the visible page
        QApplication::processEvents();
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
            sub->close();
        QApplication::processEvents();
    });

    std::printf(
        "ring of %d half-sets, %d LinkSetup rows; transit routes %d, entries %d, problems %lld; balance %d; "
        "channels taken on all sides %d\n",
        halfSets, rowCount, report.routes, report.entries, static_cast<long long>(report.problems.size()),
        balance, taken);
    std::printf("%-40s %9s %9s %9s\n", "", "wall ms", "CPU ms", "x peer");
    std::printf("%-40s %9.3f %9.3f\n", "peer: plain read of the LinkSetup table", peer.wall, peer.cpu);
    const Line lines[] = {{"ring in memory (load)", load, 10},
                          {"free-stream balance", balanceMs, 10},
                          {"occupancy of every side", occupancyMs, 10},
                          {"AutoZavorot (load, rebuild, store)", autoZavorot, 10},
                          {"properties window open", openMs, 200}};
    bool ok = true;
    for (const Line& l : lines) {
        // The goal is judged on the CPU time the work takes.
        const bool within = l.t.cpu < l.limit;
        ok = ok && within;
        std::printf("%-40s %9.3f %9.3f %9.2f  goal < %.0f ms: %s\n", l.what, l.t.wall, l.t.cpu,
                    l.t.cpu / peer.cpu, l.limit, within ? "met" : "MISSED");
    }
    return check && !ok ? 1 : 0;
}
