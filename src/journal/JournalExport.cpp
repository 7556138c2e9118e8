/*
 * Writes a journal view to a file: comma-separated text when the path ends in ".csv", otherwise an
 * .xlsx workbook. write picks the writer and turns a DbError from the query into an error result.
 * Both writers run the query from JournalQueries::allRows, read each row with
 * JournalQueries::read, and call the progress callback every progressStep rows. When the callback
 * returns false they stop and discard the partial file. The workbook writer streams rows in
 * libxlsxwriter's constant-memory mode, then adds the filter sheet and the optional chart sheet;
 * the Workbook guard closes the book on every return path.
 */
#include "journal/JournalExport.h"

#include "db/DbTime.h"
#include "db/SqlUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTextStream>
#include <xlsxwriter.h>

namespace rc::journal {

namespace {

// Rows between progress calls. With 5000 rows the callback fires at 2048 and 4096, then once more
// after the loop with the final count.
constexpr qint64 progressStep = 2048;

// Column widths of the data sheet, in characters.
constexpr double columnWidths[JournalModel::ColumnCount] = {16, 24, 18, 36, 26, 70, 20};

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// "'Sheet'!$A$3:$G$10"
QByteArray rangeFormula(const char* sheet, int firstRow, int lastRow, int lastColumn)
{
    // The column letter is an offset from 'A', so only the first 26 columns map to a single
    // letter.
    const QString last = QString(QChar(u'A' + lastColumn));
    // Rows come in zero-based and go out one-based. A lastRow below firstRow (an empty range) is
    // clamped: firstRow 2 and lastRow 1 give $A$3 to row 3, a single row.
    return utf8(QStringLiteral("='%1'!$A$%2:$%3$%4")
                    .arg(QString::fromUtf8(sheet))
                    .arg(firstRow + 1)
                    .arg(last)
                    .arg(std::max(lastRow, firstRow) + 1));
}

// The date column and any unlisted column give empty text; both writers write the date on their
// own. EventColumn is flattened to one line.
QString cellText(const JournalRow& row, int column)
{
    switch (column) {
    case JournalModel::UserColumn:
        return row.user;
    case JournalModel::RingColumn:
        return row.ring;
    case JournalModel::DeviceColumn:
        return row.device;
    case JournalModel::CategoryColumn:
        return row.category;
    case JournalModel::OptionColumn:
        return row.option;
    case JournalModel::EventColumn:
        return JournalModel::oneLine(row.event);
    default:
        return {};
    }
}

// The workbook, closed (and so written) whatever way the export ends.
struct Workbook
{
    lxw_workbook* book = nullptr;
    ~Workbook()
    {
        if (book)
            workbook_close(book);
    }
    // Clears the pointer before closing so the destructor does not close the same book a second
    // time.
    lxw_error close()
    {
        lxw_workbook* b = book;
        book = nullptr;
        return workbook_close(b);
    }
};

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles the quotes inside it:
// a"b,c becomes "a""b,c".
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// The suffix test ignores case: "report.CSV" is text, while "report.csv.xlsx" or a name with no
// suffix gives a workbook.
bool JournalExport::isCsv(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
}

ExportResult JournalExport::write(const QSqlDatabase& db, const ExportRequest& request,
                                  const Progress& progress)
{
    // Only DbError is turned into a result; any other exception reaches the caller.
    try {
        return isCsv(request.path) ? writeCsv(db, request, progress) : writeXlsx(db, request, progress);
    } catch (const rc::db::DbError& e) {
        ExportResult result;
        result.error = e.message();
        return result;
    }
}

ExportResult JournalExport::writeXlsx(const QSqlDatabase& db, const ExportRequest& request,
                                      const Progress& progress)
{
    ExportResult result;
    const QByteArray path = QFile::encodeName(request.path);
    // Constant-memory mode flushes each row once a later row is started, so rows must be written
    // strictly top to bottom. zip64 lets the archive grow past 4 GB.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    Workbook workbook;
    workbook.book = workbook_new_opt(path.constData(), &options);
    if (!workbook.book) {
        result.error = QStringLiteral("не удалось создать файл %1").arg(request.path);
        return result;
    }
    lxw_workbook* book = workbook.book;
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_bg_color(header, 0xD9D9D9);
    format_set_border(header, LXW_BORDER_THIN);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy hh:mm:ss");

    // The rows of the view.
    lxw_worksheet* sheet = workbook_add_worksheet(book, dataSheet());
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columnWidths[c], nullptr);
    // Keeps the title row and the caption row (rows 0 and 1) in view while scrolling.
    worksheet_freeze_panes(sheet, 2, 0);
    // pointDescription always returns at least one row, so points.first() below has an element.
    const QList<PointDescription> points = request.scope.filter.pointDescription();
    worksheet_write_string(sheet, 0, 0, "Статистика за период", bold);
    worksheet_write_string(sheet, 0, 3, utf8(points.first().date).constData(), bold);
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        worksheet_write_string(sheet, 1, lxw_col_t(c), utf8(JournalModel::columnCaption(c)).constData(),
                               header);

    // The total reported to progress is capped at the rows left below the two heading rows: a
    // count of 2,000,000 gives 1,048,574.
    const qint64 total = std::min(request.scope.count, maxSheetRows - 2);
    QVariantList values;
    QSqlQuery q = rc::db::execOrThrow(db, JournalQueries::allRows(request.scope, values), values);
    lxw_row_t r = 2;
    while (q.next()) {
        // Once 1,048,574 data rows are written, the next row marks the result truncated and ends
        // the loop instead of failing.
        if (result.rows >= maxSheetRows - 2) {
            result.truncated = true;
            break;
        }
        const JournalRow row = JournalQueries::read(q);
        for (int c = 0; c < JournalModel::DateColumn; ++c) {
            const QString text = cellText(row, c);
            // An empty text is skipped, so the cell stays blank rather than holding an empty
            // string.
            if (!text.isEmpty())
                worksheet_write_string(sheet, r, lxw_col_t(c), utf8(text).constData(), nullptr);
        }
        int parts[7];
        // A date that splits into its seven parts becomes a real date cell, with the seventh part
        // divided by 1000 added to the seconds (5 and 250 give 5.25). Anything else is kept as raw
        // text.
        if (JournalModel::dateParts(row.eventdate, parts)) {
            lxw_datetime when{parts[0], parts[1], parts[2], parts[3], parts[4], parts[5] + parts[6] / 1000.0};
            worksheet_write_datetime(sheet, r, JournalModel::DateColumn, &when, date);
        } else {
            worksheet_write_string(sheet, r, JournalModel::DateColumn, utf8(row.eventdate).constData(),
                                   nullptr);
        }
        ++r;
        ++result.rows;
        // On abort the workbook is closed before the file is removed, so the handle is released
        // first. The result keeps the rows written so far, and ok stays false.
        if (progress && result.rows % progressStep == 0 && !progress(result.rows, total)) {
            result.error = QStringLiteral("прервано");
            q.finish();
            workbook.close();
            QFile::remove(request.path);
            return result;
        }
    }
    q.finish();
    // RangeOrder starts at the first data row below the captions; with no rows, rangeFormula
    // clamps it to that single row.
    workbook_define_name(
        book, "RangeOrder",
        rangeFormula(dataSheet(), 2, int(2 + result.rows - 1), JournalModel::ColumnCount - 1));

    // The filter that made the view.
    lxw_worksheet* filter = workbook_add_worksheet(book, filterSheet());
    worksheet_set_column(filter, 0, 0, 30, nullptr);
    worksheet_set_column(filter, 1, 2, 40, nullptr);
    worksheet_write_string(filter, 0, 0, "Период", header);
    worksheet_write_string(filter, 0, 1, "Оптическое кольцо", header);
    worksheet_write_string(filter, 0, 2, "Пункт связи", header);
    lxw_row_t fr = 1;
    for (const PointDescription& p : points) {
        worksheet_write_string(filter, fr, 0, utf8(p.date).constData(), nullptr);
        worksheet_write_string(filter, fr, 1, utf8(p.optic).constData(), nullptr);
        worksheet_write_string(filter, fr, 2, utf8(p.device).constData(), nullptr);
        ++fr;
    }
    // RangeOrder1 covers the period, ring and half-set rows below the caption row. It always spans
    // at least one row, because points is never empty.
    workbook_define_name(book, "RangeOrder1", rangeFormula(filterSheet(), 1, int(fr - 1), 2));
    // Leaves one blank row between the two tables.
    ++fr;
    worksheet_write_string(filter, fr, 0, "Категория", header);
    worksheet_write_string(filter, fr, 1, "Опции", header);
    ++fr;
    const lxw_row_t categoriesFrom = fr;
    // categoryDescription also returns at least one row, so RangeOrder2 is never empty.
    for (const CategoryDescription& c : request.scope.filter.categoryDescription()) {
        worksheet_write_string(filter, fr, 0, utf8(c.category).constData(), nullptr);
        // A category described without an option leaves the option cell blank.
        if (!c.option.isEmpty())
            worksheet_write_string(filter, fr, 1, utf8(c.option).constData(), nullptr);
        ++fr;
    }
    workbook_define_name(book, "RangeOrder2",
                         rangeFormula(filterSheet(), int(categoriesFrom), int(fr - 1), 1));

    // The chart sheet is added only when the PNG file exists on disk; a missing file just leaves
    // it out.
    if (!request.chartPng.isEmpty() && QFileInfo::exists(request.chartPng)) {
        lxw_worksheet* chart = workbook_add_worksheet(book, chartSheet());
        const QByteArray png = QFile::encodeName(request.chartPng);
        worksheet_insert_image(chart, 1, 1, png.constData());
    }

    // Closing is what writes the file, so write errors only surface here, and ok is set only after
    // it succeeds.
    const lxw_error error = workbook.close();
    if (error != LXW_NO_ERROR) {
        result.error = QString::fromUtf8(lxw_strerror(error));
        return result;
    }
    // The final report gives the exact count even when it is not a multiple of progressStep; its
    // return value is ignored.
    if (progress)
        progress(result.rows, total);
    result.ok = true;
    return result;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a cancelled or
// failed export leaves any earlier file at the path as it was. There is no row limit, and the
// total is the scope's full count.
ExportResult JournalExport::writeCsv(const QSqlDatabase& db, const ExportRequest& request,
                                     const Progress& progress)
{
    ExportResult result;
    QSaveFile file(request.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    QStringList captions;
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        captions << csvField(JournalModel::columnCaption(c));
    // Lines end with CR LF, the header line included.
    out << captions.join(QLatin1Char(',')) << "\r\n";
    QVariantList values;
    QSqlQuery q = rc::db::execOrThrow(db, JournalQueries::allRows(request.scope, values), values);
    while (q.next()) {
        const JournalRow row = JournalQueries::read(q);
        for (int c = 0; c < JournalModel::DateColumn; ++c)
            out << csvField(cellText(row, c)) << ',';
        int parts[7];
        // A parseable date keeps its first ten characters and the eight characters after index 10,
        // joined by a space, and drops whatever follows. Text that does not parse goes out
        // unchanged.
        out << csvField(JournalModel::dateParts(row.eventdate, parts)
                            ? row.eventdate.left(10) + u' ' + row.eventdate.mid(11, 8)
                            : row.eventdate)
            << "\r\n";
        ++result.rows;
        if (progress && result.rows % progressStep == 0 && !progress(result.rows, request.scope.count)) {
            result.error = QStringLiteral("прервано");
            file.cancelWriting();
            return result;
        }
    }
    q.finish();
    out.flush();
    // A failed commit reports the file's error and leaves the target untouched.
    if (!file.commit()) {
        result.error = file.errorString();
        return result;
    }
    if (progress)
        progress(result.rows, request.scope.count);
    result.ok = true;
    return result;
}

} // namespace rc::journal
