#include "ring/report/ReportWriters.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

namespace rc::report {

namespace {

constexpr int sourceDpi = 96; // sizes below are in pixels of 1/96 inch; the layout scales them

QTextCharFormat charFormat(int pointSize, bool bold)
{
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                       QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
    f.setFontPointSize(pointSize);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return f;
}

} // namespace

bool PdfWriter::write(const ReportDocument& doc, QIODevice* out, const StepFunction& step, QString* error)
{
    if (error)
        error->clear();
    auto go = [&step] { return !step || step(); };

    QPdfWriter pdf(out);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    pdf.setResolution(300);
    pdf.setTitle(doc.title);
    pdf.setCreator(QStringLiteral("ringcenter"));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        if (error)
            *error = QStringLiteral("Не удалось создать документ PDF.");
        return false;
    }

    QTextDocument text;
    text.documentLayout()->setPaintDevice(&pdf);
    QTextFrameFormat root = text.rootFrame()->frameFormat();
    const qreal margin = 2.0 / 2.54 * sourceDpi; // 2 cm
    root.setMargin(margin);
    text.rootFrame()->setFrameFormat(root);
    text.setPageSize(QSizeF(pdf.width(), pdf.height()));
    const qreal textWidth = (21.0 - 4.0) / 2.54 * sourceDpi;

    QTextCursor cursor(&text);
    bool firstBlock = true;
    auto newBlock = [&](const QTextBlockFormat& format, const QTextCharFormat& chars) {
        if (firstBlock) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(chars);
            firstBlock = false;
        } else {
            cursor.insertBlock(format, chars);
        }
    };
    int pictures = 0;
    for (const Block& block : doc.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&block)) {
            QTextBlockFormat format;
            if (p->pageBreakBefore)
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            const QTextCharFormat chars = charFormat(p->pointSize, p->bold);
            newBlock(format, chars);
            cursor.insertText(p->text, chars);
            if (!go())
                return false;
        } else if (const auto* t = std::get_if<Table>(&block)) {
            if (t->rows.isEmpty())
                continue;
            QTextTableFormat format;
            format.setBorder(0.5);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(Qt::black);
            format.setBorderCollapse(true);
            format.setCellSpacing(0);
            format.setCellPadding(2);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setHeaderRowCount(t->firstRowIsHeader ? 1 : 0);
            format.setAlignment(Qt::AlignLeft);
            newBlock(QTextBlockFormat(), charFormat(t->pointSize, false));
            QTextTable* table = cursor.insertTable(int(t->rows.size()), t->columns, format);
            for (int r = 0; r < t->rows.size(); ++r) {
                const QTextCharFormat chars = charFormat(t->pointSize, r == 0 && t->firstRowIsHeader);
                for (int c = 0; c < t->columns; ++c) {
                    QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
                    cell.setBlockCharFormat(chars);
                    cell.insertText(t->rows.at(r).value(c), chars);
                    if (!go())
                        return false;
                }
            }
            cursor.movePosition(QTextCursor::End);
        } else if (const auto* pic = std::get_if<Picture>(&block)) {
            const QUrl name(QStringLiteral("picture:%1").arg(++pictures));
            text.addResource(QTextDocument::ImageResource, name, pic->image);
            QTextImageFormat image;
            image.setName(name.toString());
            const qreal width = std::min<qreal>(textWidth, pic->image.width());
            image.setWidth(width);
            image.setHeight(pic->image.width() > 0 ? width * pic->image.height() / pic->image.width() : 0);
            newBlock(QTextBlockFormat(), charFormat(12, false));
            cursor.insertImage(image);
            if (!go())
                return false;
        }
    }

    // Page by page, as QTextDocument::print lays out a paginated document.
    const int pages = text.pageCount();
    const QRectF page(0, 0, pdf.width(), pdf.height());
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !pdf.newPage()) {
            if (error)
                *error = QStringLiteral("Не удалось записать документ PDF.");
            return false;
        }
        painter.save();
        painter.translate(0, -i * page.height());
        const QRectF view = page.translated(0, i * page.height());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        text.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    if (!painter.end()) {
        if (error)
            *error = QStringLiteral("Не удалось записать документ PDF.");
        return false;
    }
    return true;
}

} // namespace rc::report
