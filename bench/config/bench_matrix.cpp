// Speed of the port matrix's automatic assignment: a ring of N half-sets (64 by default) with three E1 plates
// each (63 ports), every pair of half-sets requesting one link (N(N-1)/2 links, every port of the ring in
// use). "Назначить порты" with "Каналы": the port pass, both channel passes and the transit rebuild, each
// written into the working copy, as the window runs them.
//
// Beside it, its peer in the same run: writing every row of the working copy once with one prepared
// statement in one transaction, which the assignment must do at least once. The goal: the whole assignment
// below one second on 64 half-sets. The growth is fitted against the number of links by running subsets of
// the pairs on the same ring (t = a * links^b by least squares on the logarithms).
//
//     bench_matrix [--halfsets=64] [--runs=5] [--check]     (--check: exit 1 when the goal is missed)

#include "../../tests/config/ConfigFixture.h"
#include "BenchSupport.h"
#include "config/model/PortMatrix.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace rc::config;

namespace {

using rc::bench::measure;
using rc::bench::Timing;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int n =
        std::max(3, rc::bench::option(args, QStringLiteral("halfsets"), QStringLiteral("64")).toInt());
    const int runs =
        std::max(1, rc::bench::option(args, QStringLiteral("runs"), QStringLiteral("5")).toInt());
    const bool check = args.contains(QStringLiteral("--check"));

    rc::testing::ConfigDb d;
    const int ring = d.addRing(QStringLiteral("Кольцо"));
    const QList<int> ids = d.addClosedRing(ring, n, 400001);
    d.exec(QStringLiteral("update devices set plate1=1,plate2=1,plate3=1 where loop=?"), {ring});
    {
        QSqlDatabase db = d.db();
        rc::db::WriteTransaction tx(db);
        for (int id : ids)
            for (int slot = 1; slot <= 3; ++slot)
                for (int port = 1; port <= 21; ++port)
                    d.addTract(ring, id, slot, port);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                d.exec(QStringLiteral("insert into briges (devicefrom,deviceto,chanelcount,kodnamering) "
                                      "values (?,?,0,?)"),
                       {ids[i], ids[j], ring});
        tx.commit();
    }
    const int pairs = n * (n - 1) / 2;
    const int rows = d.scalar(QStringLiteral("select count(*) from linksetup%1").arg(ring)).toInt();
    std::printf("ring of %d half-sets, %d ports, %d pairs; median of %d runs (wall / thread CPU, ms)\n", n,
                rows, pairs, runs);

    // Requests one link for every k-th pair (k = 1: every pair).
    const auto request = [&](int every) {
        int requested = 0;
        int index = 0;
        QSqlDatabase db = d.db();
        rc::db::WriteTransaction tx(db);
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j, ++index) {
                const bool on = index % every == 0;
                requested += on ? 1 : 0;
                d.exec(QStringLiteral("update briges set chanelcount=? where devicefrom=? and deviceto=?"),
                       {on ? 1 : 0, ids[i], ids[j]});
            }
        }
        tx.commit();
        return requested;
    };

    // The peer: every working row written once.
    PortMatrix peerMatrix(d.db(), ring);
    peerMatrix.open();
    const Timing peer = measure(runs, {}, [&] {
        QSqlDatabase db = d.db();
        rc::db::WriteTransaction tx(db);
        QSqlQuery update(db);
        update.prepare(
            QStringLiteral(
                "update templinksetup%1 set platefrom=?,we=?,w=?,p=?,prmd=coalesce(?,prmd) where kod=?")
                .arg(ring));
        for (const LinkRow& r : peerMatrix.working().rows()) {
            update.addBindValue(r.plateFrom);
            update.addBindValue(r.we);
            update.addBindValue(r.w);
            update.addBindValue(r.p);
            update.addBindValue(QVariant(QMetaType::fromType<QString>()));
            update.addBindValue(r.kod);
            update.exec();
        }
        tx.commit();
    });
    peerMatrix.close();
    std::printf("%-44s %9.1f %9.1f\n", "peer: every working row written once", peer.wall, peer.cpu);

    struct Point
    {
        int links;
        Timing t;
    };
    std::vector<Point> points;
    bool met = true;
    for (const int every : {8, 4, 2, 1}) {
        const int requested = request(every);
        std::unique_ptr<PortMatrix> matrix;
        int links = 0;
        int missing = 0;
        Timing open;
        Timing parts[3];
        const Timing whole = measure(
            runs,
            [&] {
                if (matrix)
                    matrix->close();
                matrix = std::make_unique<PortMatrix>(d.db(), ring);
                QElapsedTimer t;
                t.start();
                matrix->open();
                open.wall = double(t.nsecsElapsed()) / 1e6;
            },
            [&] {
                QElapsedTimer t;
                t.start();
                links = matrix->assignPorts().links;
                parts[0].wall = double(t.nsecsElapsed()) / 1e6;
                t.restart();
                missing = matrix->assignChannels().missing;
                parts[1].wall = double(t.nsecsElapsed()) / 1e6;
                t.restart();
                matrix->rebuildTransit();
                parts[2].wall = double(t.nsecsElapsed()) / 1e6;
            });
        matrix->close();
        points.push_back({links, whole});
        char what[96];
        std::snprintf(what, sizeof what, "assignment, %d of %d pairs requested", requested, pairs);
        std::printf("%-44s %9.1f %9.1f   x%.1f of the peer  (ports %.0f, channels %.0f, transit %.0f; "
                    "%d links, %d ends without channel; open %.0f)\n",
                    what, whole.wall, whole.cpu, whole.wall / std::max(peer.wall, 0.001), parts[0].wall,
                    parts[1].wall, parts[2].wall, links, missing, open.wall);
        if (every == 1 && whole.wall > 1000)
            met = false;
    }
    // t = a * links^b
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Point& p : points) {
        const double x = std::log(double(std::max(1, p.links)));
        const double y = std::log(std::max(0.001, p.t.wall));
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double k = double(points.size());
    const double b = (k * sxy - sx * sy) / std::max(1e-9, k * sxx - sx * sx);
    std::printf("growth: time ~ links^%.2f (1.0 = linear)\n", b);
    std::printf("goal (all pairs below 1000 ms): %s\n", met ? "met" : "MISSED");
    return check && !met ? 1 : 0;
}
