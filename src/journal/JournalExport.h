#pragma once

#include "journal/JournalModel.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace rc::journal {

// What the report holds: the rows of a view, the filter that made it (its two descriptions) and, for a
// workbook, the picture of the events per day.
struct ExportRequest
{
    QString path; // ".csv" writes comma-separated text, anything else an .xlsx workbook
    JournalScope scope;
    QString chartPng; // a PNG file put on the workbook's sheet "График"; none when empty
};

struct ExportResult
{
    bool ok = false;
    qint64 rows = 0;
    bool truncated = false; // the view had more rows than a worksheet holds
    QString error;
};

// Writes the journal report. The workbook has the sheet "Статистика" (a title row, the column captions,
// frozen, and the rows of the view: the range "RangeOrder"), the sheet "Фильтр" with the two descriptions of
// the filter (the ranges "RangeOrder1": period, ring, half-set; and "RangeOrder2": category, option) and,
// with a picture, the sheet "График". The text file has a caption line and one line per row.
class JournalExport
{
public:
    // Called every few thousand rows with the rows written and the rows to write; returning false stops the
    // export (the result then says so).
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    static constexpr qint64 maxSheetRows = 1048576;
    static const char* dataSheet() { return "Статистика"; }
    static const char* filterSheet() { return "Фильтр"; }
    static const char* chartSheet() { return "График"; }

    static ExportResult write(const QSqlDatabase& db, const ExportRequest& request,
                              const Progress& progress = {});
    static bool isCsv(const QString& path);

private:
    static ExportResult writeXlsx(const QSqlDatabase& db, const ExportRequest& request,
                                  const Progress& progress);
    static ExportResult writeCsv(const QSqlDatabase& db, const ExportRequest& request,
                                 const Progress& progress);
};

} // namespace rc::journal
