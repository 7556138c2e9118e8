#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace rc::report {

// The ring report as data: paragraphs, tables and pictures in document order, all in Times New Roman.
// The writers (ODF text document, PDF) render the same document.

struct Paragraph
{
    QString text; // may be empty (an empty line)
    int pointSize = 12;
    bool bold = false;
    bool pageBreakBefore = false;
};

struct Table
{
    int columns = 0;
    QList<QStringList> rows; // every row has `columns` cells
    int pointSize = 11;
    bool firstRowIsHeader = false;

    int cellCount() const { return int(rows.size()) * columns; }
};

struct Picture
{
    QImage image;
    QString name;
};

using Block = std::variant<Paragraph, Table, Picture>;

struct ReportDocument
{
    QString title; // the document's title (metadata)
    QList<Block> blocks;
    // The range of the progress bar, estimated from the plates of the half-sets (RingReport::estimate);
    // the writers advance one step per paragraph, picture and table cell.
    int steps = 0;

    void paragraph(const QString& text, int pointSize = 12, bool bold = false, bool pageBreakBefore = false)
    {
        blocks.append(Paragraph{text, pointSize, bold, pageBreakBefore});
    }
    Table& table(int columns, QList<QStringList> rows = {})
    {
        blocks.append(Table{columns, std::move(rows), 11, false});
        return std::get<Table>(blocks.last());
    }
    void picture(const QImage& image, const QString& name) { blocks.append(Picture{image, name}); }

    // One step per paragraph, picture and table cell.
    int blockSteps() const
    {
        int n = 0;
        for (const Block& b : blocks)
            n += std::holds_alternative<Table>(b) ? std::get<Table>(b).cellCount() : 1;
        return n;
    }
};

} // namespace rc::report
