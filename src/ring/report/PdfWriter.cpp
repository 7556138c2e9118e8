/*
 * Renders a report straight to PDF with QPdfWriter and QPainter. write sets up an A4 page at 300
 * dpi with no printer margins and hands each block to a PageLayout. PageLayout keeps a running
 * vertical position inside a 20 mm margin area and starts a new page when the next piece does not
 * fit. Text is measured and drawn through the same QTextLayout routine, so measured heights and
 * drawn text agree. The step callback is polled after each paragraph, table cell and picture, and
 * a false result stops the output.
 */
#include "ring/report/ReportWriters.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <memory>

namespace rc::report {

namespace {

// Lays the document out on A4 pages itself: paragraphs wrap, tables break between rows (a header row
// is repeated on the next page), pictures are scaled to the text width. Lengths are device pixels.
class PageLayout
{
public:
    // Reads the device resolution once; at the 300 dpi set by write, mm(20) is about 236 px.
    // m_step is kept by reference, so the StepFunction must outlive the layout.
    PageLayout(QPdfWriter& pdf, QPainter& painter, const StepFunction& step)
        : m_pdf(pdf)
        , m_painter(painter)
        , m_step(step)
        , m_dpi(pdf.resolution())
    {
        const qreal margin = mm(20);
        m_area = QRectF(margin, margin, pdf.width() - 2 * margin, pdf.height() - 2 * margin);
        m_y = m_area.top();
    }

    bool paragraph(const Paragraph& p)
    {
        // A page break on a page that is still empty is skipped, so no blank page is produced.
        if (p.pageBreakBefore && !m_pageEmpty)
            newPage();
        const QFont font = fontOf(p.pointSize, p.bold);
        // Not added at the top of an empty page.
        if (p.bold && !m_pageEmpty)
            m_y += pt(4); // a little air above a heading
        // An empty paragraph reserves one line of its font but draws nothing, and it leaves the
        // page marked empty.
        const qreal height = p.text.isEmpty()
                                 ? QFontMetricsF(font, &m_pdf).lineSpacing()
                                 : textHeight(font, m_area.width(), p.text, QTextOption::WordWrap);
        // Breaks only when the page already has content; on an empty page an overlong paragraph is
        // drawn where it is.
        if (m_y + height > m_area.bottom() && !m_pageEmpty)
            newPage();
        if (!p.text.isEmpty()) {
            drawText(QRectF(m_area.left(), m_y, m_area.width(), height), font, p.text, QTextOption::WordWrap);
            m_pageEmpty = false;
        }
        m_y += height;
        return go();
    }

    bool table(const Table& t)
    {
        // A table with no rows or columns draws nothing and does not poll step.
        if (t.rows.isEmpty() || t.columns <= 0)
            return true;
        // A wide table is set smaller until every column holds its longest word.
        const qreal pad = pt(2);
        qreal size = t.pointSize;
        QList<qreal> widths;
        // Shrinks by 0.5 pt per try, for example 10, 9.5, 9 and so on, and stops as soon as every
        // column holds its longest word. It also stops at 6 pt, and then uses those widths even if
        // words still do not fit.
        while (true) {
            bool wordsFit = false;
            widths = columnWidths(t, fontOf(size, false), fontOf(size, true), pad, &wordsFit);
            if (wordsFit || size <= 6)
                break;
            size -= 0.5;
        }
        const QFont plain = fontOf(size, false);
        const QFont bold = fontOf(size, true);
        auto fontOfRow = [&](qsizetype r) { return r == 0 && t.firstRowIsHeader ? bold : plain; };
        // A row is as tall as its tallest wrapped cell, at least one line of its font, plus
        // padding above and below.
        auto rowHeight = [&](qsizetype r) {
            const QFont font = fontOfRow(r);
            qreal h = QFontMetricsF(font, &m_pdf).lineSpacing();
            for (int c = 0; c < t.columns; ++c) {
                const QString text = t.rows.at(r).value(c);
                if (!text.isEmpty())
                    h = std::max(h, textHeight(font, widths[c] - 2 * pad, text, cellWrap));
            }
            return h + 2 * pad;
        };
        // Measured once, so a header repeated on later pages keeps the same height.
        const qreal headerHeight = t.firstRowIsHeader ? rowHeight(0) : 0;
        // Cell borders are 0.5 pt wide; the pen is set once for the whole table.
        m_painter.setPen(QPen(Qt::black, pt(0.5)));
        for (qsizetype r = 0; r < t.rows.size(); ++r) {
            const qreal height = rowHeight(r);
            // Breaks only between rows. On the new page the header row is redrawn before any row
            // other than the header itself, and this redraw does not poll step.
            if (m_y + height > m_area.bottom() && !m_pageEmpty) {
                newPage();
                if (t.firstRowIsHeader && r > 0)
                    drawRow(t, 0, widths, headerHeight, bold, pad, false);
            }
            if (!drawRow(t, r, widths, height, fontOfRow(r), pad, true))
                return false;
        }
        // Leaves a 2 pt gap after the table.
        m_y += pt(2);
        return true;
    }

    bool picture(const Picture& p)
    {
        // A null picture takes no room but still polls step.
        if (p.image.isNull())
            return go();
        // The picture's own size at 96 pixels per inch, no wider than the text and no taller than a page.
        QSizeF size(p.image.width() * m_dpi / 96.0, p.image.height() * m_dpi / 96.0);
        // Width is scaled first and then height, each keeping the aspect ratio. At 300 dpi a 960
        // px wide image becomes 3000 px, then shrinks to the area width.
        if (size.width() > m_area.width())
            size *= m_area.width() / size.width();
        if (size.height() > m_area.height())
            size *= m_area.height() / size.height();
        if (m_y + size.height() > m_area.bottom() && !m_pageEmpty)
            newPage();
        m_painter.drawImage(QRectF(QPointF(m_area.left(), m_y), size), p.image);
        m_y += size.height();
        m_pageEmpty = false;
        return go();
    }

    bool failed() const { return m_failed; }

private:
    // Cell text may break inside a word, because at the 6 pt floor a column can still be narrower
    // than its longest word.
    static constexpr QTextOption::WrapMode cellWrap = QTextOption::WrapAtWordBoundaryOrAnywhere;

    static QTextOption textOption(QTextOption::WrapMode wrap)
    {
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(wrap);
        return option;
    }

    // Lays a text out into lines of `width`; its height is the sum of its lines.
    struct LaidOut
    {
        std::unique_ptr<QTextLayout> layout;
        qreal height = 0;
    };
    // Stacks the lines from y = 0, each at the full width, and returns the layout with its total
    // height. This lets drawText draw the same lines that textHeight measured.
    LaidOut lay(const QFont& font, qreal width, const QString& text, QTextOption::WrapMode wrap) const
    {
        LaidOut out{std::make_unique<QTextLayout>(text, font, &m_pdf), 0};
        out.layout->setTextOption(textOption(wrap));
        out.layout->beginLayout();
        for (QTextLine line = out.layout->createLine(); line.isValid(); line = out.layout->createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, out.height));
            out.height += line.height();
        }
        out.layout->endLayout();
        return out;
    }
    qreal textHeight(const QFont& font, qreal width, const QString& text, QTextOption::WrapMode wrap) const
    {
        return lay(font, width, text, wrap).height;
    }
    // Draws a text as textHeight() measured it.
    void drawText(const QRectF& box, const QFont& font, const QString& text, QTextOption::WrapMode wrap)
    {
        m_painter.save();
        m_painter.setClipRect(box);
        // Clipped to the box, so any text measured taller than the box does not spill into
        // neighbouring cells.
        lay(font, box.width(), text, wrap).layout->draw(&m_painter, box.topLeft());
        m_painter.restore();
    }

    // Converts millimetres and points to device pixels; pt(72) equals m_dpi.
    qreal mm(qreal v) const { return v / 25.4 * m_dpi; }
    qreal pt(qreal v) const { return v / 72.0 * m_dpi; }

    // Tries the listed serif families in order, with the serif style hint as the fallback.
    static QFont fontOf(qreal pointSize, bool bold)
    {
        QFont font;
        font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                          QStringLiteral("DejaVu Serif")});
        font.setStyleHint(QFont::Serif);
        font.setPointSizeF(pointSize);
        font.setBold(bold);
        return font;
    }

    bool go() { return !m_step || m_step(); }

    // A failed page break is remembered in m_failed and reported by write at the end; the layout
    // goes on at the top of the area.
    void newPage()
    {
        if (!m_pdf.newPage())
            m_failed = true;
        m_y = m_area.top();
        m_pageEmpty = true;
    }

    // Columns as wide as their longest text wants, within the text width: every column gets at least
    // its longest word, the rest of the width goes to the columns whose texts are longer.
    QList<qreal> columnWidths(const Table& t, const QFont& plain, const QFont& bold, qreal pad,
                              bool* wordsFit) const
    {
        // `least` is the widest single word plus padding and 2 px, and is at least 4 × pad; `most`
        // is the whole text on one line plus padding. Header cells are measured in bold.
        QList<qreal> least(t.columns, 0);
        QList<qreal> most(t.columns, 0);
        for (qsizetype r = 0; r < t.rows.size(); ++r) {
            const QFontMetricsF metrics(r == 0 && t.firstRowIsHeader ? bold : plain, &m_pdf);
            for (int c = 0; c < t.columns; ++c) {
                const QString text = t.rows.at(r).value(c);
                if (text.isEmpty())
                    continue;
                most[c] = std::max(most[c], metrics.horizontalAdvance(text) + 2 * pad);
                // Words are split on blanks only.
                for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
                    least[c] =
                        std::max(least[c], metrics.horizontalAdvance(word) + 2 * pad + 2); // 2 px of slack
            }
        }
        for (int c = 0; c < t.columns; ++c) {
            least[c] = std::max(least[c], 4 * pad);
            most[c] = std::max(most[c], least[c]);
        }
        const qreal width = m_area.width();
        qreal sumLeast = 0;
        qreal sumMost = 0;
        for (int c = 0; c < t.columns; ++c) {
            sumLeast += least[c];
            sumMost += most[c];
        }
        *wordsFit = sumLeast <= width;
        QList<qreal> widths(t.columns);
        // There are three cases. If all texts fit on one line, `most` is scaled to fill the width:
        // most 100 and 300 in 800 give 200 and 600. If only the words fit, each column gets its
        // least plus a share of the spare width in proportion to most − least: least 100 and 100
        // with most 300 and 700 in 600 give 200 and 400. Here sumMost > width ≥ sumLeast, so the
        // divisor is positive. Otherwise `least` is scaled down to the width.
        for (int c = 0; c < t.columns; ++c) {
            if (sumMost <= width)
                widths[c] = most[c] * width / sumMost;
            else if (sumLeast <= width)
                widths[c] = least[c] + (width - sumLeast) * (most[c] - least[c]) / (sumMost - sumLeast);
            else
                widths[c] = least[c] * width / sumLeast;
        }
        return widths;
    }

    // Draws each cell's border and its padded text from left to right, starting at the area's left
    // edge. With `counts` set, step is polled after each cell, and a false result stops mid-row.
    // Advances m_y and marks the page as used.
    bool drawRow(const Table& t, qsizetype r, const QList<qreal>& widths, qreal height, const QFont& font,
                 qreal pad, bool counts)
    {
        qreal x = m_area.left();
        for (int c = 0; c < t.columns; ++c) {
            const QRectF cell(x, m_y, widths[c], height);
            m_painter.drawRect(cell);
            const QString text = t.rows.at(r).value(c);
            if (!text.isEmpty())
                drawText(QRectF(x + pad, m_y + pad, widths[c] - 2 * pad, height - 2 * pad), font, text,
                         cellWrap);
            x += widths[c];
            if (counts && !go())
                return false;
        }
        m_y += height;
        m_pageEmpty = false;
        return true;
    }

    QPdfWriter& m_pdf;
    QPainter& m_painter;
    const StepFunction& m_step;
    qreal m_dpi;
    QRectF m_area;
    // Top of the next element in device pixels; reset to the area top on each new page.
    qreal m_y = 0;
    // True until something is drawn on the current page; it keeps a piece that is too tall from
    // triggering an endless run of empty pages.
    bool m_pageEmpty = true;
    bool m_failed = false;
};

} // namespace

// error is cleared first, so a stop requested by step returns false with an empty error, while
// failures set a message.
bool PdfWriter::write(const ReportDocument& doc, QIODevice* out, const StepFunction& step, QString* error)
{
    if (error)
        error->clear();
    QPdfWriter pdf(out);
    // Zero printer margins make device coordinates cover the whole sheet; PageLayout applies its
    // own 20 mm margins.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // Set before the painter begins, so PageLayout reads 300 dpi as the resolution.
    pdf.setResolution(300);
    pdf.setTitle(doc.title);
    pdf.setCreator(QStringLiteral("ringcenter"));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        if (error)
            *error = QStringLiteral("Не удалось создать документ PDF.");
        return false;
    }
    // Smooth scaling for pictures drawn at a size other than their own.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    PageLayout layout(pdf, painter, step);
    for (const Block& block : doc.blocks) {
        bool going = true;
        // A block of none of the three kinds is passed over.
        if (const auto* p = std::get_if<Paragraph>(&block))
            going = layout.paragraph(*p);
        else if (const auto* t = std::get_if<Table>(&block))
            going = layout.table(*t);
        else if (const auto* pic = std::get_if<Picture>(&block))
            going = layout.picture(*pic);
        if (!going) {
            // On a stop the painter is still ended, and error stays empty.
            painter.end();
            return false;
        }
    }
    // A failed painter end and any earlier failed page break are reported with the same message.
    if (!painter.end() || layout.failed()) {
        if (error)
            *error = QStringLiteral("Не удалось записать документ PDF.");
        return false;
    }
    return true;
}

} // namespace rc::report
