/*
 * Writes a report as an OpenDocument text package. contentXml renders the blocks into content.xml,
 * and write then zips it together with styles, metadata, PNG pictures and a manifest. Paragraph
 * styles are named by paragraphStyle from size, weight and page break, so the styles declared in
 * content.xml and the style-name of each paragraph match by construction. Pictures are numbered by
 * their order among the Picture blocks, both in contentXml and in write. That numbering ties each
 * draw:image href to its zip entry and manifest line. A step callback is polled while the content
 * is generated and can stop the write before any file is created.
 */
#include "ring/report/ReportWriters.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QXmlStreamWriter>
#include <zip.h>

namespace rc::report {

namespace {

// Namespace URIs of the OpenDocument 1.2 vocabularies, bound to their usual prefixes by
// declareNamespaces, metaXml and manifestXml.
const QString ns_office = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString ns_style = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString ns_text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString ns_table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString ns_draw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString ns_fo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString ns_xlink = QStringLiteral("http://www.w3.org/1999/xlink");
const QString ns_svg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString ns_meta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
const QString ns_dc = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString ns_manifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// The face declared by fontFaces and referred to by name in every text-properties element, so both
// uses must name the same font.
const QString fontName = QStringLiteral("Times New Roman");
// Used as the table width and as the cap on picture width, so it must stay in step with the page
// size and margins written in stylesXml.
constexpr double textWidthCm = 17.0; // A4 less two margins of 2 cm

// Text as XML 1.0 allows it: control characters other than tab and line ends become blanks.
QString xmlText(QString text)
{
    // Works on the by-value copy; only characters below U+0020 are examined, so a form feed U+000C
    // becomes a blank while letters of any script pass unchanged.
    for (QChar& c : text)
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            c = u' ';
    return text;
}

// Builds the style name from its three properties: 14 pt bold with a page break gives "P14bn" and
// 12 pt plain gives "P12". contentXml uses it both to declare the styles and to reference them, so
// each combination has exactly one name.
QString paragraphStyle(int size, bool bold, bool pageBreak)
{
    return QStringLiteral("P%1%2%3").arg(size).arg(bold ? QStringLiteral("b") : QString(),
                                                   pageBreak ? QStringLiteral("n") : QString());
}

// The index is 1-based; contentXml, manifestXml and write all build the path from the same running
// count, so the href, the manifest entry and the zip entry agree.
QString pictureFile(int index)
{
    return QStringLiteral("Pictures/picture%1.png").arg(index);
}

// Called before the root element is opened, so the writer emits these bindings on the root;
// styles.xml and content.xml share this set.
void declareNamespaces(QXmlStreamWriter& x)
{
    x.writeNamespace(ns_office, QStringLiteral("office"));
    x.writeNamespace(ns_style, QStringLiteral("style"));
    x.writeNamespace(ns_text, QStringLiteral("text"));
    x.writeNamespace(ns_table, QStringLiteral("table"));
    x.writeNamespace(ns_draw, QStringLiteral("draw"));
    x.writeNamespace(ns_fo, QStringLiteral("fo"));
    x.writeNamespace(ns_xlink, QStringLiteral("xlink"));
    x.writeNamespace(ns_svg, QStringLiteral("svg"));
}

// Declares the single font face that textProperties refers to.
void fontFaces(QXmlStreamWriter& x)
{
    x.writeStartElement(ns_office, QStringLiteral("font-face-decls"));
    x.writeStartElement(ns_style, QStringLiteral("font-face"));
    x.writeAttribute(ns_style, QStringLiteral("name"), fontName);
    x.writeAttribute(ns_svg, QStringLiteral("font-family"), QStringLiteral("'Times New Roman'"));
    x.writeAttribute(ns_style, QStringLiteral("font-family-generic"), QStringLiteral("roman"));
    x.writeEndElement();
    x.writeEndElement();
}

// Emits font name, size in points and weight; shared by the default paragraph style and every
// automatic paragraph style.
void textProperties(QXmlStreamWriter& x, int size, bool bold)
{
    x.writeStartElement(ns_style, QStringLiteral("text-properties"));
    x.writeAttribute(ns_style, QStringLiteral("font-name"), fontName);
    x.writeAttribute(ns_fo, QStringLiteral("font-size"), QStringLiteral("%1pt").arg(size));
    x.writeAttribute(ns_fo, QStringLiteral("font-weight"),
                     bold ? QStringLiteral("bold") : QStringLiteral("normal"));
    x.writeEndElement();
}

// Encodes the image as PNG into the returned array through an in-memory buffer.
QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Produces styles.xml: a 12 pt default paragraph style, an A4 portrait page layout "pm1" with 2 cm
// margins, and the "Standard" master page that applies that layout.
QByteArray stylesXml()
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    declareNamespaces(x);
    x.writeStartElement(ns_office, QStringLiteral("document-styles"));
    x.writeAttribute(ns_office, QStringLiteral("version"), QStringLiteral("1.2"));
    fontFaces(x);
    x.writeStartElement(ns_office, QStringLiteral("styles"));
    x.writeStartElement(ns_style, QStringLiteral("default-style"));
    x.writeAttribute(ns_style, QStringLiteral("family"), QStringLiteral("paragraph"));
    textProperties(x, 12, false);
    x.writeEndElement();
    x.writeEndElement(); // styles
    x.writeStartElement(ns_office, QStringLiteral("automatic-styles"));
    x.writeStartElement(ns_style, QStringLiteral("page-layout"));
    x.writeAttribute(ns_style, QStringLiteral("name"), QStringLiteral("pm1"));
    x.writeStartElement(ns_style, QStringLiteral("page-layout-properties"));
    x.writeAttribute(ns_fo, QStringLiteral("page-width"), QStringLiteral("21cm"));
    x.writeAttribute(ns_fo, QStringLiteral("page-height"), QStringLiteral("29.7cm"));
    x.writeAttribute(ns_style, QStringLiteral("print-orientation"), QStringLiteral("portrait"));
    // All four margins are 2 cm, which leaves the 17 cm held in textWidthCm.
    for (const char* side : {"margin-top", "margin-bottom", "margin-left", "margin-right"})
        x.writeAttribute(ns_fo, QString::fromLatin1(side), QStringLiteral("2cm"));
    x.writeEndElement();
    x.writeEndElement(); // page-layout
    x.writeEndElement(); // automatic-styles
    x.writeStartElement(ns_office, QStringLiteral("master-styles"));
    x.writeStartElement(ns_style, QStringLiteral("master-page"));
    x.writeAttribute(ns_style, QStringLiteral("name"), QStringLiteral("Standard"));
    x.writeAttribute(ns_style, QStringLiteral("page-layout-name"), QStringLiteral("pm1"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement(); // document-styles
    x.writeEndDocument();
    return out;
}

// Produces meta.xml with the generator name, the title cleaned by xmlText and the current local
// time as creation date.
QByteArray metaXml(const ReportDocument& doc)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    x.writeNamespace(ns_office, QStringLiteral("office"));
    x.writeNamespace(ns_meta, QStringLiteral("meta"));
    x.writeNamespace(ns_dc, QStringLiteral("dc"));
    x.writeStartElement(ns_office, QStringLiteral("document-meta"));
    x.writeAttribute(ns_office, QStringLiteral("version"), QStringLiteral("1.2"));
    x.writeStartElement(ns_office, QStringLiteral("meta"));
    x.writeTextElement(ns_meta, QStringLiteral("generator"), QStringLiteral("ringcenter"));
    x.writeTextElement(ns_dc, QStringLiteral("title"), xmlText(doc.title));
    x.writeTextElement(ns_meta, QStringLiteral("creation-date"),
                       QDateTime::currentDateTime().toString(Qt::ISODate));
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

// Lists the package root with the text media type, the three XML parts and picture1..pictureN.
// `pictures` must equal the number of pictures write packed, or the manifest and the archive
// disagree.
QByteArray manifestXml(int pictures)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    x.writeNamespace(ns_manifest, QStringLiteral("manifest"));
    x.writeStartElement(ns_manifest, QStringLiteral("manifest"));
    x.writeAttribute(ns_manifest, QStringLiteral("version"), QStringLiteral("1.2"));
    auto entry = [&x](const QString& path, const QString& type) {
        x.writeStartElement(ns_manifest, QStringLiteral("file-entry"));
        x.writeAttribute(ns_manifest, QStringLiteral("full-path"), path);
        x.writeAttribute(ns_manifest, QStringLiteral("media-type"), type);
        // Only the root entry carries the version attribute.
        if (path == QLatin1String("/"))
            x.writeAttribute(ns_manifest, QStringLiteral("version"), QStringLiteral("1.2"));
        x.writeEndElement();
    };
    entry(QStringLiteral("/"), QStringLiteral("application/vnd.oasis.opendocument.text"));
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("meta.xml"), QStringLiteral("text/xml"));
    for (int i = 1; i <= pictures; ++i)
        entry(pictureFile(i), QStringLiteral("image/png"));
    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

// One zip entry: stored (the mimetype must be) or deflated.
bool addEntry(zipFile zip, const char* name, const QByteArray& data, bool stored)
{
    // The entry is stamped with the current local time; the month is stored 0-based, as the
    // tm-style date fields expect.
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_year = uInt(now.date().year());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_sec = uInt(now.time().second());
    // Method 0 at level 0 stores the bytes as they are; otherwise they are deflated at the default
    // level. No extra fields or comments are added.
    if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                            stored ? 0 : Z_DEFAULT_COMPRESSION) != ZIP_OK)
        return false;
    // Empty data skips the write call, but the entry is still opened and closed, so an empty part
    // still appears in the archive.
    const bool written =
        data.isEmpty() || zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK;
    // The entry is closed even after a failed write, so the archive stays consistent for zipClose;
    // the result is false if either the write or the close failed.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

} // namespace

// Makes two passes over the blocks. The first collects the distinct paragraph styles in order of
// first use, and the second writes the body. `stopped` is reset first and set only when step
// returns false. In that case the partly written XML is dropped and an empty array is returned.
QByteArray OdfWriter::contentXml(const ReportDocument& doc, const StepFunction& step, bool* stopped)
{
    if (stopped)
        *stopped = false;
    // Without a callback the loop always continues; with one, it is polled after each paragraph,
    // each table cell and each picture.
    auto go = [&] {
        if (!step || step())
            return true;
        if (stopped)
            *stopped = true;
        return false;
    };

    // The paragraph styles the document uses.
    struct Style
    {
        int size;
        bool bold;
        bool pageBreak;
    };
    QList<Style> styles;
    QSet<QString> known;
    // Deduplicates by generated name, so each combination is declared once; two 12 pt plain
    // paragraphs and a picture all share "P12".
    auto need = [&](int size, bool bold, bool pageBreak) {
        if (!known.contains(paragraphStyle(size, bold, pageBreak))) {
            known.insert(paragraphStyle(size, bold, pageBreak));
            styles.append({size, bold, pageBreak});
        }
    };
    for (const Block& block : doc.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&block)) {
            need(p->pointSize, p->bold, p->pageBreakBefore);
        } else if (const auto* t = std::get_if<Table>(&block)) {
            // A table needs its plain cell style, plus the bold variant when its first row is a
            // header.
            need(t->pointSize, false, false);
            if (t->firstRowIsHeader)
                need(t->pointSize, true, false);
        } else {
            // Pictures sit in a 12 pt plain paragraph, the same style the body pass gives them.
            need(12, false, false);
        }
    }

    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    declareNamespaces(x);
    x.writeStartElement(ns_office, QStringLiteral("document-content"));
    x.writeAttribute(ns_office, QStringLiteral("version"), QStringLiteral("1.2"));
    fontFaces(x);
    x.writeStartElement(ns_office, QStringLiteral("automatic-styles"));
    // Styles with a page break get break-before=page in their paragraph properties; the others
    // carry text properties only.
    for (const Style& s : std::as_const(styles)) {
        x.writeStartElement(ns_style, QStringLiteral("style"));
        x.writeAttribute(ns_style, QStringLiteral("name"), paragraphStyle(s.size, s.bold, s.pageBreak));
        x.writeAttribute(ns_style, QStringLiteral("family"), QStringLiteral("paragraph"));
        if (s.pageBreak) {
            x.writeStartElement(ns_style, QStringLiteral("paragraph-properties"));
            x.writeAttribute(ns_fo, QStringLiteral("break-before"), QStringLiteral("page"));
            x.writeEndElement();
        }
        textProperties(x, s.size, s.bold);
        x.writeEndElement();
    }
    // Fixed table, cell and frame styles follow, referenced by these names from the body.
    x.writeStartElement(ns_style, QStringLiteral("style"));
    x.writeAttribute(ns_style, QStringLiteral("name"), QStringLiteral("Table"));
    x.writeAttribute(ns_style, QStringLiteral("family"), QStringLiteral("table"));
    x.writeStartElement(ns_style, QStringLiteral("table-properties"));
    x.writeAttribute(ns_style, QStringLiteral("width"), QStringLiteral("%1cm").arg(textWidthCm));
    x.writeAttribute(ns_table, QStringLiteral("align"), QStringLiteral("left"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeStartElement(ns_style, QStringLiteral("style"));
    x.writeAttribute(ns_style, QStringLiteral("name"), QStringLiteral("Cell"));
    x.writeAttribute(ns_style, QStringLiteral("family"), QStringLiteral("table-cell"));
    x.writeStartElement(ns_style, QStringLiteral("table-cell-properties"));
    // Every cell gets a thin black border and a small padding.
    x.writeAttribute(ns_fo, QStringLiteral("border"), QStringLiteral("0.5pt solid #000000"));
    x.writeAttribute(ns_fo, QStringLiteral("padding"), QStringLiteral("0.05cm"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeStartElement(ns_style, QStringLiteral("style"));
    x.writeAttribute(ns_style, QStringLiteral("name"), QStringLiteral("Frame"));
    x.writeAttribute(ns_style, QStringLiteral("family"), QStringLiteral("graphic"));
    x.writeStartElement(ns_style, QStringLiteral("graphic-properties"));
    // Frames sit on the text baseline, which goes with the as-char anchor given to each picture
    // frame.
    x.writeAttribute(ns_style, QStringLiteral("vertical-pos"), QStringLiteral("top"));
    x.writeAttribute(ns_style, QStringLiteral("vertical-rel"), QStringLiteral("baseline"));
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement(); // automatic-styles

    x.writeStartElement(ns_office, QStringLiteral("body"));
    x.writeStartElement(ns_office, QStringLiteral("text"));
    // `tables` numbers the table names from 1; `pictures` numbers image files in the same order
    // that write packs them.
    int tables = 0;
    int pictures = 0;
    for (const Block& block : doc.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&block)) {
            x.writeStartElement(ns_text, QStringLiteral("p"));
            x.writeAttribute(ns_text, QStringLiteral("style-name"),
                             paragraphStyle(p->pointSize, p->bold, p->pageBreakBefore));
            x.writeCharacters(xmlText(p->text));
            x.writeEndElement();
            if (!go())
                return {};
        } else if (const auto* t = std::get_if<Table>(&block)) {
            x.writeStartElement(ns_table, QStringLiteral("table"));
            // Incremented before use, so the first table is numbered 1 and each name in the
            // document is distinct.
            x.writeAttribute(ns_table, QStringLiteral("name"), QStringLiteral("Таблица%1").arg(++tables));
            x.writeAttribute(ns_table, QStringLiteral("style-name"), QStringLiteral("Table"));
            // Declares all columns with one element repeated `columns` times.
            x.writeEmptyElement(ns_table, QStringLiteral("table-column"));
            x.writeAttribute(ns_table, QStringLiteral("number-columns-repeated"),
                             QString::number(t->columns));
            // Each row is written with exactly `columns` cells. value(c) yields an empty string
            // for a row shorter than that, and cells past `columns` in a longer row are not
            // written.
            for (qsizetype r = 0; r < t->rows.size(); ++r) {
                // Only row 0 of a table with firstRowIsHeader uses the bold style, which is the
                // variant the first pass declared.
                const bool header = r == 0 && t->firstRowIsHeader;
                x.writeStartElement(ns_table, QStringLiteral("table-row"));
                for (int c = 0; c < t->columns; ++c) {
                    x.writeStartElement(ns_table, QStringLiteral("table-cell"));
                    x.writeAttribute(ns_table, QStringLiteral("style-name"), QStringLiteral("Cell"));
                    x.writeAttribute(ns_office, QStringLiteral("value-type"), QStringLiteral("string"));
                    x.writeStartElement(ns_text, QStringLiteral("p"));
                    x.writeAttribute(ns_text, QStringLiteral("style-name"),
                                     paragraphStyle(t->pointSize, header, false));
                    x.writeCharacters(xmlText(t->rows.at(r).value(c)));
                    x.writeEndElement();
                    x.writeEndElement();
                    if (!go())
                        return {};
                }
                x.writeEndElement();
            }
            x.writeEndElement(); // table
        } else if (const auto* pic = std::get_if<Picture>(&block)) {
            ++pictures;
            // Pixels are read at 96 per inch, and the width is capped at the text width with the
            // height keeping the aspect ratio. For example, 960×480 px is 25.4 cm, capped to 17
            // cm, and then 8.5 cm high. A zero-width image gets height 0 instead of a division by
            // zero.
            const double widthCm = std::min(textWidthCm, pic->image.width() / 96.0 * 2.54);
            const double heightCm =
                pic->image.width() > 0 ? widthCm * pic->image.height() / pic->image.width() : 0.0;
            x.writeStartElement(ns_text, QStringLiteral("p"));
            x.writeAttribute(ns_text, QStringLiteral("style-name"), paragraphStyle(12, false, false));
            x.writeStartElement(ns_draw, QStringLiteral("frame"));
            x.writeAttribute(ns_draw, QStringLiteral("style-name"), QStringLiteral("Frame"));
            x.writeAttribute(ns_draw, QStringLiteral("name"), xmlText(pic->name));
            x.writeAttribute(ns_text, QStringLiteral("anchor-type"), QStringLiteral("as-char"));
            // Sizes are written with two decimals, such as "17.00cm".
            x.writeAttribute(ns_svg, QStringLiteral("width"), QStringLiteral("%1cm").arg(widthCm, 0, 'f', 2));
            x.writeAttribute(ns_svg, QStringLiteral("height"),
                             QStringLiteral("%1cm").arg(heightCm, 0, 'f', 2));
            x.writeEmptyElement(ns_draw, QStringLiteral("image"));
            // The running picture number must match the zip entry that write creates for the same
            // Picture block.
            x.writeAttribute(ns_xlink, QStringLiteral("href"), pictureFile(pictures));
            x.writeAttribute(ns_xlink, QStringLiteral("type"), QStringLiteral("simple"));
            x.writeAttribute(ns_xlink, QStringLiteral("show"), QStringLiteral("embed"));
            x.writeAttribute(ns_xlink, QStringLiteral("actuate"), QStringLiteral("onLoad"));
            x.writeEndElement(); // frame
            x.writeEndElement(); // p
            if (!go())
                return {};
        }
    }
    x.writeEndElement(); // text
    x.writeEndElement(); // body
    x.writeEndElement(); // document-content
    x.writeEndDocument();
    return out;
}

// Builds content.xml before opening the archive, so a stop requested through step leaves no file
// behind. A stop returns false with error cleared, while real failures set a message, which lets
// the caller tell the two apart.
bool OdfWriter::write(const ReportDocument& doc, const QString& path, const StepFunction& step,
                      QString* error)
{
    bool stopped = false;
    const QByteArray content = contentXml(doc, step, &stopped);
    if (stopped) {
        if (error)
            error->clear();
        return false;
    }
    // Encodes every Picture block in document order; index i becomes picture i+1, the same
    // numbering contentXml used.
    QList<QByteArray> images;
    for (const Block& block : doc.blocks)
        if (const auto* pic = std::get_if<Picture>(&block))
            images << png(pic->image);

    // Creates a new archive at the path, which is converted to the local file-name encoding.
    zipFile zip = zipOpen(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        // The message says the file could not be created.
        if (error)
            *error = QStringLiteral("Не удалось создать файл \"%1\".").arg(path);
        return false;
    }
    // The mimetype entry goes first and uncompressed, as the OpenDocument package format requires.
    bool ok = addEntry(zip, "mimetype", QByteArrayLiteral("application/vnd.oasis.opendocument.text"), true);
    // Each later entry is tried only while every earlier one succeeded.
    ok = ok && addEntry(zip, "content.xml", content, false);
    ok = ok && addEntry(zip, "styles.xml", stylesXml(), false);
    ok = ok && addEntry(zip, "meta.xml", metaXml(doc), false);
    // Picture entries are stored without deflating.
    for (int i = 0; ok && i < images.size(); ++i)
        ok = addEntry(zip, pictureFile(i + 1).toUtf8().constData(), images.at(i), true);
    // The manifest is written last, listing exactly as many pictures as were packed.
    ok = ok && addEntry(zip, "META-INF/manifest.xml", manifestXml(int(images.size())), false);
    // zipClose comes first in the expression, so the archive is closed even after a failed entry;
    // a failed close also makes the write fail.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    // The message says the file could not be written.
    if (!ok && error)
        *error = QStringLiteral("Не удалось записать файл \"%1\".").arg(path);
    return ok;
}

} // namespace rc::report
