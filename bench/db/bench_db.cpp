// Journal insert rate of the monitoring writer and the time of a start-up schema check on a
// database with a large journal. Usage: bench_db [--rows=N] [benchmark options]
// (--rows: journal rows of the large database, 1000000 by default).

#include "db/Connection.h"
#include "db/Dictionaries.h"
#include "db/Journal.h"
#include "db/SchemaUpkeep.h"
#include "db/SqlUtil.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

using namespace rc::db;

namespace {

// Journal row count for the large database, replaced by --rows in main before the benchmarks are
// registered, so both SecondStartUp's second size and the large-journal writer use it.
long long g_rows = 1000000;

// A started database with `rows` journal rows and 20 live rings, built once per size.
class PreparedDatabase
{
public:
    // Builds the database in its own temporary folder: a full schema check, then 20 rings with
    // their tables, then `rows` journal rows in one transaction from a recursive sequence, each
    // row 30 s after the last; with integer division 86400 / 30, 2880 consecutive rows share one
    // eventdatefloat day.
    explicit PreparedDatabase(long long rows)
    {
        // This connection lives only in the constructor, so it is closed before any benchmark
        // opens its own connection under another name.
        Connection c(m_dir.path(), QStringLiteral("prepare"));
        SchemaUpkeep upkeep(c.database());
        upkeep.checkAll();
        for (int ring = 1; ring <= 20; ++ring) {
            execOrThrow(c.database(), QStringLiteral("insert into NameRing (Name) values (?)"),
                        {QStringLiteral("Кольцо %1").arg(ring)});
            upkeep.createRingTables(ring);
        }
        WriteTransaction tx(c.database());
        execOrThrow(
            c.database(),
            QStringLiteral("WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM seq WHERE n < ?) "
                           "INSERT INTO Statistics (kodDevice, command, ntract, event, eventdate, "
                           "eventdatefloat, kodloop, polz) "
                           "SELECT n % 50, 1 + n % 14, n % 117, 'Событие ' || n, "
                           "strftime('%Y-%m-%dT%H:%M:%f', 1704067200 + n * 30, 'unixepoch'), "
                           "45292 + (n * 30) / 86400, 1 + n % 20, 0 FROM seq"),
            {rows});
        tx.commit();
        // Truncating the WAL leaves the timed benchmarks a database with all rows in the main
        // file.
        execOrThrow(c.database(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QString path() const { return m_dir.path(); }

private:
    // Removed with the object; the static map in prepared keeps it until the program ends.
    QTemporaryDir m_dir;
};

// Builds each size lazily on first request and caches it by row count. Callers ask for it before
// their timed loop, so the build is never timed, and callers asking for the same size share one
// folder.
PreparedDatabase& prepared(long long rows)
{
    static std::map<long long, std::unique_ptr<PreparedDatabase>> byRows;
    auto& slot = byRows[rows];
    if (!slot)
        slot = std::make_unique<PreparedDatabase>(rows);
    return *slot;
}

// Times start-up against a database that is already current. checkAll must change nothing there,
// so any change fails the run rather than timing a migration.
void BM_SecondStartUp(benchmark::State& state)
{
    const long long rows = state.range(0);
    const QString folder = prepared(rows).path();
    for (auto _ : state) {
        Connection c(folder, Connection::mainName);
        SchemaUpkeep upkeep(c.database());
        upkeep.checkAll();
        const V35Lists lists = V35Lists::load(c.database());
        // Keeps the dictionary load from being optimised away.
        benchmark::DoNotOptimize(lists.list(V35Group::Sync).size());
        if (!upkeep.report().changedNothing())
            state.SkipWithError("the second start changed the database");
    }
    state.counters["journal_rows"] = static_cast<double>(rows);
}

// Times a schema check that creates everything in an empty folder.
void BM_FirstStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        // Creating and removing the temporary folder are paused, so only connecting and the schema
        // check are timed.
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        state.ResumeTiming();
        {
            Connection c(dir->path(), Connection::mainName);
            SchemaUpkeep(c.database()).checkAll();
        }
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
}

// Single rows, one commit each: the monitoring writer as the engine calls it per event.
void BM_MonitoringWriteSingle(benchmark::State& state)
{
    const QString folder = prepared(0).path();
    Connection c(folder, Connection::monitoringName);
    CurrentUser user;
    JournalNotifier notifier;
    MonitoringJournalWriter writer(c.database(), user, &notifier);
    const JournalEvent event{12, 3, 4, 17, QDateTime::currentDateTime(), QStringLiteral("С1.15 AIS")};
    for (auto _ : state) {
        if (writer.write(event) != MonitoringJournalWriter::Result::Added)
            state.SkipWithError(qPrintable(writer.lastError()));
    }
    state.SetItemsProcessed(state.iterations());
}

// Bursts of N rows in one transaction, as a report with many changes produces them.
void BM_MonitoringWriteBurst(benchmark::State& state)
{
    const QString folder = prepared(0).path();
    Connection c(folder, Connection::monitoringName);
    CurrentUser user;
    JournalNotifier notifier;
    MonitoringJournalWriter writer(c.database(), user, &notifier);
    QList<JournalEvent> burst;
    // Tract numbers cycle through 3 to 65, so a burst of 100 repeats tracts after the 63rd event.
    for (int i = 0; i < state.range(0); ++i)
        burst << JournalEvent{12, 3, 4, 3 + i % 63, QDateTime::currentDateTime(), QStringLiteral("AIS")};
    for (auto _ : state) {
        // writeBurst returns how many rows it wrote; any shortfall counts as failure.
        if (writer.writeBurst(burst) != burst.size())
            state.SkipWithError(qPrintable(writer.lastError()));
    }
    // Counting every row of the burst makes the reported rate per row, comparable with the
    // single-row benchmarks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Single rows into the large journal (index maintenance on a big table).
void BM_MonitoringWriteSingleLargeJournal(benchmark::State& state)
{
    const QString folder = prepared(g_rows).path();
    Connection c(folder, Connection::monitoringName);
    CurrentUser user;
    // Unlike the two writers above, this one gets no notifier.
    MonitoringJournalWriter writer(c.database(), user);
    const JournalEvent event{12, 3, 4, 17, QDateTime::currentDateTime(), QStringLiteral("С1.15 AIS")};
    for (auto _ : state) {
        if (writer.write(event) != MonitoringJournalWriter::Result::Added)
            state.SkipWithError(qPrintable(writer.lastError()));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    // Take our own option out before the benchmark library sees the arguments.
    int kept = 1;
    // Compacts argv in place, dropping every --rows= argument; kept starts at 1 to keep the
    // program name, and 7 is the length of "--rows=".
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            g_rows = std::atoll(argv[i] + 7);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // The application sees only the trimmed arguments.
    QCoreApplication app(argc, argv);

    // Registration comes after parsing because Arg(g_rows) copies the value at this point.
    benchmark::RegisterBenchmark("SecondStartUp", BM_SecondStartUp)
        ->Arg(0)
        ->Arg(g_rows)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FirstStartUp", BM_FirstStartUp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MonitoringWriteSingle", BM_MonitoringWriteSingle)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MonitoringWriteSingleLargeJournal", BM_MonitoringWriteSingleLargeJournal)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MonitoringWriteBurst", BM_MonitoringWriteBurst)
        ->Arg(10)
        ->Arg(100)
        ->Arg(1000)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    // Any argument the library does not recognise ends the program with exit code 1 before a
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
