// Export and import of a ring file for a ring of 64 half-sets with full cross-connections (three E1
// plates each, every port row linked), next to a plain SQLite copy of the same rows in the same run.
// Usage: bench_ring_files [--half-sets=N] [--runs=N] [--report]
//   --report also times the ring report (ODF text document and PDF) of the same ring.
#include "BenchSupport.h"
#include "RingRows.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/SqlUtil.h"
#include "ring/files/RingFile.h"
#include "ring/report/ReportJob.h"
#include "ring/report/RingReport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>

using rc::db::execOrThrow;

namespace {

int connections = 0;

// The median of `runs` timings of `work`, in milliseconds; `prepare` runs untimed before each.
double medianMs(int runs, const std::function<void()>& work, const std::function<void()>& prepare = {})
{
    return rc::bench::measure(runs, prepare, work).wall;
}

struct Rows
{
    QString table;
    QStringList columns;
    QList<QVariantList> values;
};

// Every row of the ring as a plain reader sees it.
QList<Rows> readRows(const QSqlDatabase& db, int ring)
{
    QList<Rows> all;
    const QList<std::pair<QString, QString>> selects = {
        {"NameRing", QStringLiteral("select * from NameRing where visible=true and kod=%1").arg(ring)},
        {"Devices", QStringLiteral("select * from Devices where visible=true and loop=%1").arg(ring)},
        {"Briges", QStringLiteral("select * from Briges where kodNameRing=%1").arg(ring)},
        {"LinkSetup", QStringLiteral("select * from %1").arg(rc::db::Schema::linkSetupTable(ring))}};
    for (const auto& [table, sql] : selects) {
        Rows rows;
        rows.table = table;
        QSqlQuery q = execOrThrow(db, sql);
        const QSqlRecord record = q.record();
        for (int c = 0; c < record.count(); ++c)
            rows.columns << record.fieldName(c);
        while (q.next()) {
            QVariantList v;
            v.reserve(record.count());
            for (int c = 0; c < record.count(); ++c)
                v << q.value(c);
            rows.values << v;
        }
        all << rows;
    }
    return all;
}

// The peer of an import: the same rows inserted into tables of the same structure, one prepared
// statement per table, in one transaction, with nothing converted or remapped.
void plainCopy(const QSqlDatabase& db, const QList<Rows>& all, int tag)
{
    rc::db::WriteTransaction tx(db);
    for (const Rows& rows : all) {
        const QString table = QStringLiteral("Copy%1_%2").arg(rows.table).arg(tag);
        const rc::db::TableStructure* s = rc::db::Schema::structureFor(rows.table);
        execOrThrow(db, rc::db::Schema::createTableSql(*s, table));
        QStringList marks(rows.columns.size(), QStringLiteral("?"));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                           .arg(table, rows.columns.join(u','), marks.join(u',')));
        for (const QVariantList& v : rows.values) {
            for (int c = 0; c < v.size(); ++c)
                insert.bindValue(c, v[c]);
            if (!insert.exec())
                rc::db::throwQueryError(insert, "copy");
        }
    }
    tx.commit();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    int halfSets = 64;
    int runs = 7;
    bool report = false;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg.startsWith("--half-sets="))
            halfSets = std::max(2, arg.mid(12).toInt() / 2 * 2);
        else if (arg.startsWith("--runs="))
            runs = std::max(1, arg.mid(7).toInt());
        else if (arg == "--report")
            report = true;
    }
    QTextStream out(stdout);

    QTemporaryDir source;
    rc::db::Database database(source.path(), "bench-source");
    const int ring = rc::testing::makeFullRing(database, "Бенч", halfSets);
    const QSqlDatabase db = database.database();

    // Export: the file's bytes, against reading the same rows.
    QByteArray bytes;
    const double exportMs = medianMs(runs, [&] { bytes = rc::files::RingFile::write(db, ring); });
    const double readMs = medianMs(runs, [&] { readRows(db, ring); });
    const QString file = source.filePath("bench.n4lp");
    const double saveMs =
        medianMs(runs, [&] { rc::files::writeFileBytes(file, rc::files::RingFile::write(db, ring)); });

    // Import into an empty data folder: reading the file and creating the ring, against a plain copy
    // of the same rows into the same kind of folder.
    const QList<Rows> rows = readRows(db, ring);
    qsizetype rowCount = 0;
    for (const Rows& r : rows)
        rowCount += r.values.size();
    std::unique_ptr<QTemporaryDir> target;
    std::unique_ptr<rc::db::Database> empty;
    auto freshFolder = [&] {
        empty.reset();
        target = std::make_unique<QTemporaryDir>();
        empty =
            std::make_unique<rc::db::Database>(target->path(), QStringLiteral("bench-%1").arg(++connections));
    };
    int imported = 0;
    const double importMs = medianMs(
        runs,
        [&] {
            const rc::files::ConfigFileContents contents =
                rc::files::RingFile::read(rc::files::readFileBytes(file), "bench.n4lp");
            imported = rc::files::RingImporter::apply(empty->database(), contents, "Бенч").halfSets;
        },
        freshFolder);
    const QByteArray fileBytes = rc::files::readFileBytes(file);
    const double parseMs = medianMs(runs, [&] { rc::files::RingFile::read(fileBytes, "bench.n4lp"); });
    const double copyMs = medianMs(
        runs, [&] { plainCopy(empty->database(), rows, 1); }, freshFolder);
    empty.reset();

    out << "Ring of " << halfSets << " half-sets, " << rowCount << " rows (" << bytes.size() / 1024
        << " KB file), median of " << runs << " runs\n";
    out << QStringLiteral(
               "  export   %1 ms  (file written: %2 ms) | plain read of the rows %3 ms | ratio %4\n")
               .arg(exportMs, 0, 'f', 1)
               .arg(saveMs, 0, 'f', 1)
               .arg(readMs, 0, 'f', 1)
               .arg(exportMs / readMs, 0, 'f', 2);
    out << QStringLiteral(
               "  import   %1 ms  (%2 half-sets)         | plain copy of the rows %3 ms | ratio %4\n")
               .arg(importMs, 0, 'f', 1)
               .arg(imported)
               .arg(copyMs, 0, 'f', 1)
               .arg(importMs / copyMs, 0, 'f', 2);
    out << QStringLiteral("           of which reading the file %1 ms\n").arg(parseMs, 0, 'f', 1);

    if (report) {
        QImage picture(1600, 400, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QTemporaryDir reports;
        const double reportMs = medianMs(std::min(runs, 3), [&] {
            rc::report::ReportJob job(rc::report::RingReport(db).wholeRing(ring, picture),
                                      reports.filePath("r.odt"), reports.filePath("r.pdf"));
            job.run();
        });
        out << QStringLiteral("  report   %1 ms  (ODF text document and PDF)\n").arg(reportMs, 0, 'f', 1);
    }
    return imported == halfSets ? 0 : 1;
}
