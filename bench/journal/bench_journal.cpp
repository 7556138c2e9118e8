// The journal viewer on a large journal, side by side with the sqlite3 command-line tool on the same file:
//
//   open        the viewer opens (no filter): count, then the page of the newest rows it shows
//   one day     a one-day filter is applied: the same, for the rows of that day
//
// Each is timed in this program (the view model, reading the rows the grid shows) and as the same statements
// run by `sqlite3` (its own ".timer" figures, and the whole process); the figure that matters is the ratio.
// Then the report: 100,000 rows written as a workbook (rows per second). Last, the cleaning of the whole
// journal by period (every row but the last day's) in steps, while the GUI's journal writer writes every 20
// ms on its own connection: the longest wait of a GUI write and whether any failed.
//
// Usage: bench_journal [--rows=N] [--runs=N] [--keep=DIR] [--step=N]
//   --rows   journal rows (1,000,000)      --runs   repetitions, the median counts (7)
//   --keep   build the journal in DIR and keep it for the next run (a journal already there is reused;
//            no cleaning then)
//   --step   rows removed per step of the cleaning (JournalCleaner::defaultStepRows; a step larger than the
//            journal shows what one transaction would do to the GUI's writes)

#include "BenchSupport.h"
#include "db/Connection.h"
#include "db/DbTime.h"
#include "db/Journal.h"
#include "db/SchemaUpkeep.h"
#include "db/SqlUtil.h"
#include "journal/JournalCleaner.h"
#include "journal/JournalExport.h"
#include "journal/JournalModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace rc::db;
using namespace rc::journal;

namespace {

QTextStream out(stdout);

using rc::bench::median;

// Builds the journal: `rows` events over a year (about 2,700 a day), 40 half-sets in 3 rings, 15 categories,
// every twentieth an operator action of one of 3 users.
void buildJournal(const QString& folder, qint64 rows)
{
    Connection c(folder, QStringLiteral("build"));
    SchemaUpkeep upkeep(c.database());
    upkeep.checkAll();
    {
        QSqlQuery count = execOrThrow(c.database(), QStringLiteral("select count(*) from statistics"));
        if (count.next() && count.value(0).toLongLong() >= rows)
            return;
    }
    for (int ring = 1; ring <= 3; ++ring) {
        execOrThrow(c.database(), QStringLiteral("insert into namering (name) values (?)"),
                    {QStringLiteral("Кольцо %1").arg(ring)});
        upkeep.createRingTables(ring);
    }
    WriteTransaction tx(c.database());
    for (int d = 1; d <= 40; ++d)
        execOrThrow(c.database(),
                    QStringLiteral("insert into devices (loop, name, serialnumber) values (?, ?, ?)"),
                    {1 + d % 3, QStringLiteral("Узел %1").arg(d), QStringLiteral("%1").arg(100000 + d)});
    for (int u = 1; u <= 3; ++u)
        execOrThrow(c.database(), QStringLiteral("insert into users (name) values (?)"),
                    {QStringLiteral("Оператор %1").arg(u)});
    const qint64 start = QDateTime(QDate::currentDate().addDays(-365), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 step = std::max<qint64>(1, 365LL * 86400 / rows);
    execOrThrow(
        c.database(),
        QStringLiteral(
            "WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM seq WHERE n < ?), "
            "t(n, m) AS (SELECT n, datetime(? + n * ?, 'unixepoch', 'localtime') FROM seq) "
            "INSERT INTO Statistics (kodDevice, command, ntract, event, eventdate, eventdatefloat, kodloop, "
            "polz) SELECT 1 + n % 40, CASE WHEN n % 20 = 0 THEN 15 ELSE 1 + n % 14 END, "
            "CASE WHEN n % 20 = 0 THEN 66 + n % 15 ELSE 1 + n % 65 END, "
            "'оптический поток пропал  (кол-во ошибок ' || n % 97 || ')', "
            "strftime('%Y-%m-%dT%H:%M:%S.000', m), "
            "CAST(julianday(date(m)) - julianday('1899-12-30') AS INTEGER), 1 + (1 + n % 40) % 3, "
            "CASE WHEN n % 20 = 0 THEN 1 + n % 3 ELSE 0 END FROM t"),
        {rows, start, step});
    tx.commit();
    execOrThrow(c.database(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

// A bound value as an SQL literal, for the command-line tool (numbers, dates and texts of this program only).
QString literal(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString();
        s.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    if (v.typeId() == QMetaType::QDate)
        return QLatin1Char('\'') + v.toDate().toString(Qt::ISODate) + QLatin1Char('\'');
    return v.toString();
}

QString inlined(QString sql, const QVariantList& values)
{
    qsizetype at = 0;
    for (const QVariant& v : values) {
        at = sql.indexOf(QLatin1Char('?'), at);
        if (at < 0)
            break;
        const QString text = literal(v);
        sql.replace(at, 1, text);
        at += text.size();
    }
    return sql;
}

// The statements the viewer runs to open on a filter and show its newest rows, with their values inlined.
QStringList viewerStatements(const JournalFilter& filter, const JournalScope& scope)
{
    QStringList statements;
    statements << QStringLiteral("select max(kod) from statistics")
               << QStringLiteral("select min(kod) from statistics");
    const SqlClause where = filter.where(JournalFilter::Plan::Indexed);
    statements << inlined(QStringLiteral("select count(*) from Statistics s") +
                              (where.isEmpty() ? QString() : QStringLiteral(" where ") + where.sql),
                          where.values);
    QVariantList values;
    const QString inner = JournalQueries::rows(
        scope, scope.plan, {}, QStringLiteral("order by s.eventdate desc, s.kod desc limit ? offset ?"),
        values);
    // The last page, counted from the end (as the model reads it when the view opens at the newest row).
    const qint64 lastPage =
        scope.count > 0 ? scope.count - (scope.count - 1) / JournalModel::pageSize * JournalModel::pageSize
                        : 0;
    values << lastPage << qint64(0);
    statements << inlined(JournalQueries::withNames(inner, QStringLiteral("s.eventdate, s.kod")), values);
    return statements;
}

struct CliTime
{
    double queries = -1; // the tool's own ".timer" figures, summed (ms)
    double process = -1; // the whole process (ms)
};

CliTime runCli(const QString& sqlite3, const QString& file, const QStringList& statements)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(sqlite3, {file});
    p.write(".timer on\n");
    for (const QString& s : statements)
        p.write((s + QStringLiteral(";\n")).toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(120000);
    CliTime t;
    t.process = timer.nsecsElapsed() / 1e6;
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression real(QStringLiteral("Run Time: real ([0-9.]+)"));
    t.queries = 0;
    for (auto it = real.globalMatch(text); it.hasNext();)
        t.queries += it.next().captured(1).toDouble() * 1000;
    if (p.exitCode() != 0 || !p.readAllStandardError().isEmpty())
        t.queries = -1;
    return t;
}

// The viewer opening on a filter: the model counts and the grid reads the newest rows it shows.
double viewerOpen(const QSqlDatabase& db, const JournalFilter& filter, int shownRows, JournalScope* scope)
{
    QElapsedTimer timer;
    timer.start();
    JournalModel model(db);
    if (!model.setFilter(filter))
        return -1;
    const int rows = model.rowCount();
    for (int r = std::max(0, rows - shownRows); r < rows; ++r)
        for (int c = 0; c < JournalModel::ColumnCount; ++c)
            model.index(r, c).data();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (scope)
        *scope = model.scope();
    return ms;
}

void compare(const QString& name, const QString& folder, const QString& sqlite3, const JournalFilter& filter,
             int runs)
{
    Connection c(folder, QStringLiteral("viewer-") + name);
    JournalScope scope;
    viewerOpen(c.database(), filter, 40, &scope); // warms the cache for both
    const QStringList statements = viewerStatements(filter, scope);
    QList<double> ours;
    QList<double> cliQueries;
    QList<double> cliProcess;
    for (int i = 0; i < runs; ++i) {
        ours << viewerOpen(c.database(), filter, 40, nullptr);
        if (!sqlite3.isEmpty()) {
            const CliTime t = runCli(sqlite3, Connection::databaseFile(folder), statements);
            cliQueries << t.queries;
            cliProcess << t.process;
        }
    }
    out << QStringLiteral("%1: %2 rows; viewer %3 ms")
               .arg(name, -8)
               .arg(scope.count)
               .arg(median(ours), 0, 'f', 2);
    if (!sqlite3.isEmpty() && median(cliQueries) > 0)
        out << QStringLiteral("; sqlite3 %1 ms (queries), %2 ms (process); ratio %3 (queries), %4 (process)")
                   .arg(median(cliQueries), 0, 'f', 2)
                   .arg(median(cliProcess), 0, 'f', 2)
                   .arg(median(ours) / median(cliQueries), 0, 'f', 2)
                   .arg(median(ours) / median(cliProcess), 0, 'f', 2);
    else
        out << QStringLiteral("; sqlite3 command-line tool not found: no ratio");
    out << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qint64 rows = 1000000;
    int runs = 7;
    QString keep;
    int step = JournalCleaner::defaultStepRows;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith(QStringLiteral("--step=")))
            step = std::max(1, arg.mid(7).toInt());
        if (arg.startsWith(QStringLiteral("--rows=")))
            rows = arg.mid(7).toLongLong();
        else if (arg.startsWith(QStringLiteral("--runs=")))
            runs = std::max(1, arg.mid(7).toInt());
        else if (arg.startsWith(QStringLiteral("--keep=")))
            keep = arg.mid(7);
    }
    QTemporaryDir temp;
    const QString folder = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(folder);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    try {
        QElapsedTimer timer;
        timer.start();
        buildJournal(folder, rows);
        out << "journal of " << rows << " rows ready in " << timer.elapsed() << " ms (" << folder << ")"
            << Qt::endl;

        Connection c(folder, QStringLiteral("bench"));
        const JournalFilter none = JournalFilter::initial(c.database(), 0, QDate::currentDate());
        compare(QStringLiteral("open"), folder, sqlite3, none, runs);
        JournalFilter day = none;
        day.periodOn = true;
        day.from = day.to = QDate::currentDate().addDays(-180);
        compare(QStringLiteral("one day"), folder, sqlite3, day, runs);

        // The report: the days that hold the first 100,000 rows (or every row of a smaller journal).
        JournalFilter first = none;
        first.periodOn = true;
        {
            QSqlQuery start =
                execOrThrow(c.database(), QStringLiteral("select min(eventdatefloat) from statistics"));
            start.next();
            first.from = DbTime::dateOfDayNumber(start.value(0).toInt());
            QSqlQuery end = execOrThrow(
                c.database(),
                QStringLiteral("select eventdatefloat from statistics order by eventdate limit 1 offset ?"),
                {std::min<qint64>(rows, 100000) - 1});
            first.to = end.next() ? DbTime::dateOfDayNumber(end.value(0).toInt()) : QDate::currentDate();
        }
        ExportRequest request;
        request.scope = JournalQueries::scope(c.database(), first);
        QTemporaryDir reports;
        for (const QString& kind : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
            request.path = reports.filePath(QStringLiteral("report.") + kind);
            timer.restart();
            const ExportResult result = JournalExport::write(c.database(), request);
            const double seconds = timer.nsecsElapsed() / 1e9;
            out << QStringLiteral("report %1: %2 rows in %3 s, %4 rows/s%5")
                       .arg(kind)
                       .arg(result.rows)
                       .arg(seconds, 0, 'f', 2)
                       .arg(result.rows / std::max(seconds, 1e-9), 0, 'f', 0)
                       .arg(result.ok ? QString() : QStringLiteral(" FAILED: ") + result.error)
                << Qt::endl;
        }

        if (!keep.isEmpty()) {
            out << "cleaning skipped (--keep)" << Qt::endl;
            return 0;
        }
        // The cleaning of every row by period, while the GUI's writer writes.
        std::atomic<bool> cleaning{true};
        CleaningResult cleaned;
        double cleaningMs = 0;
        std::thread engine([&] {
            Connection tmdm(folder, QStringLiteral("cleaner"));
            CleaningRequest r;
            r.period = true;
            // Every row but those of the last day (a period that holds every row is removed at once).
            r.from = QDate(1900, 1, 1);
            QSqlQuery last =
                execOrThrow(tmdm.database(), QStringLiteral("select max(eventdatefloat) from statistics"));
            last.next();
            r.to = DbTime::dateOfDayNumber(last.value(0).toInt() - 1);
            last.finish();
            QElapsedTimer t;
            t.start();
            cleaned = JournalCleaner::clean(tmdm.database(), r, QDateTime::currentDateTime(), step);
            cleaningMs = t.nsecsElapsed() / 1e6;
            cleaning = false;
        });
        GeneralJournalWriter writer(c.database());
        int writes = 0;
        int failures = 0;
        double longest = 0;
        while (cleaning) {
            QElapsedTimer t;
            t.start();
            if (!writer.write(66, 0, 0, 0, QStringLiteral("during the cleaning")))
                ++failures;
            longest = std::max(longest, t.nsecsElapsed() / 1e6);
            ++writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        engine.join();
        out << QStringLiteral(
                   "cleaning: %1 rows in %2 ms (steps of %3)%4; GUI writes meanwhile %5, failed %6, "
                   "longest wait %7 ms")
                   .arg(cleaned.rowsRemoved)
                   .arg(cleaningMs, 0, 'f', 0)
                   .arg(step)
                   .arg(cleaned.ok ? QString() : QStringLiteral(" FAILED: ") + cleaned.error)
                   .arg(writes)
                   .arg(failures)
                   .arg(longest, 0, 'f', 1)
            << Qt::endl;
        return cleaned.ok && failures == 0 ? 0 : 1;
    } catch (const DbError& e) {
        out << "bench_journal: " << e.message() << Qt::endl;
        return 1;
    }
}
