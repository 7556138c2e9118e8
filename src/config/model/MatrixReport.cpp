/*
 * Writes the port-matrix plan as an .xlsx workbook through libxlsxwriter. The workbook has one
 * sheet with a title row, the ring's name, a caption row and one bordered row per PlanRow, and
 * three defined names then cover those regions. Every text is converted to UTF-8 before it reaches
 * the library. If the workbook cannot be created or closed, the error text is returned; an empty
 * return means the file was written.
 */
#include "config/model/MatrixReport.h"

#include <QFile>
#include <xlsxwriter.h>

namespace rc::config {

namespace {

// The caption block takes sheet rows 0..2 (0-based), so the column captions sit on row 2 and the
// first plan row on row 3.
constexpr int captionRows = 3; // title, ring, column captions
constexpr int columns = 4;

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// ='Sheet'!$A$r1:$D$r2 (rows from 0).
QByteArray range(int firstRow, int lastRow, int lastColumn = columns - 1)
{
    // Rows are 0-based here and 1-based in the formula, and the last column becomes a letter:
    // range(3, 7) with the default last column 3 gives ='<sheet>'!$A$4:$D$8.
    const QString formula = QStringLiteral("='%1'!$A$%2:$%3$%4")
                                .arg(MatrixReport::sheetName())
                                .arg(firstRow + 1)
                                .arg(QChar(u'A' + lastColumn))
                                .arg(lastRow + 1);
    return formula.toUtf8();
}

} // namespace

QStringList MatrixReport::columnCaptions()
{
    return {QStringLiteral("Пункт связи"), QStringLiteral("Порт"), QStringLiteral("Пункт связи"),
            QStringLiteral("Порт")};
}

QString MatrixReport::write(const QString& path, const QString& ringName, const QList<PlanRow>& rows)
{
    // The path is passed to workbook_new as a C string in the file-system encoding that QFile
    // uses, not as raw UTF-16.
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* book = workbook_new(name.constData());
    // Only the path is named here, because the library has no error code for a failed creation.
    if (!book)
        return QStringLiteral("не удалось создать файл %1").arg(path);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* caption = workbook_add_format(book);
    format_set_bold(caption);
    format_set_bg_color(caption, 0xD9D9D9);
    format_set_border(caption, LXW_BORDER_THIN);
    lxw_format* cell = workbook_add_format(book);
    format_set_border(cell, LXW_BORDER_THIN);

    lxw_worksheet* sheet = workbook_add_worksheet(book, utf8(sheetName()).constData());
    worksheet_set_column(sheet, 0, 0, 28, nullptr);
    worksheet_set_column(sheet, 1, 1, 12, nullptr);
    worksheet_set_column(sheet, 2, 2, 28, nullptr);
    worksheet_set_column(sheet, 3, 3, 12, nullptr);
    worksheet_write_string(sheet, 0, 0, utf8(QStringLiteral("Матрица потоков")).constData(), bold);
    worksheet_write_string(sheet, 1, 0, utf8(QStringLiteral("Кольцо")).constData(), nullptr);
    worksheet_write_string(sheet, 1, 1, utf8(ringName).constData(), bold);
    const QStringList captions = columnCaptions();
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, captionRows - 1, lxw_col_t(c), utf8(captions[c]).constData(), caption);
    // Plan rows follow the captions directly. After the loop, r is one past the last row written.
    lxw_row_t r = captionRows;
    for (const PlanRow& row : rows) {
        const QString values[columns] = {row.device1, row.channel1, row.device2, row.channel2};
        for (int c = 0; c < columns; ++c)
            worksheet_write_string(sheet, r, lxw_col_t(c), utf8(values[c]).constData(), cell);
        ++r;
    }
    // Freezing at captionRows keeps the title, ring and caption rows in view while the plan rows
    // scroll.
    worksheet_freeze_panes(sheet, captionRows, 0);
    workbook_define_name(book, "LoopName",
                         QStringLiteral("='%1'!$B$2").arg(sheetName()).toUtf8().constData());
    workbook_define_name(book, "Main", range(0, captionRows - 1).constData());
    // With no plan rows, r stays 3 and std::max keeps the range at row 3 rather than letting it
    // end above its start. With five rows, r is 8 and the range covers rows 3..7.
    workbook_define_name(book, "Matrix",
                         range(captionRows, std::max<int>(captionRows, int(r) - 1)).constData());
    const lxw_error error = workbook_close(book);
    // A failed close can leave a partial file behind, so the path is removed before the library's
    // error text is returned.
    if (error != LXW_NO_ERROR) {
        QFile::remove(path);
        return QString::fromUtf8(lxw_strerror(error));
    }
    return QString();
}

} // namespace rc::config
