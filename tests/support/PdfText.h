// The text of a PDF written by Qt's PDF engine, read without outside tools: every page's glyphs mapped
// back to characters through the ToUnicode map of their font. Glyphs are placed one by one, so blanks
// are not kept: compare with blanks removed (withoutBlanks).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <zlib.h>

namespace rc::testing {

// Inflates a zlib (FlateDecode) stream. The result is empty if the stream is malformed or ends
// before its final block.
inline QByteArray inflated(const QByteArray& data)
{
    QByteArray out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    // Output is produced in 64 KiB chunks: each pass appends what inflate wrote, and the loop
    // repeats while inflate reports progress (Z_OK).
    char buffer[65536];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    // Any other final code, for example a truncated input, discards the partial output.
    return r == Z_STREAM_END ? out : QByteArray();
}

inline QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// One string per page, in page order.
inline QStringList pdfPagesText(const QByteArray& pdf)
{
    // One PDF object: `dict` is its text before the word "stream", and `stream` is its data,
    // decompressed if it was Flate-coded.
    struct Object
    {
        QByteArray dict;
        QByteArray stream;
    };
    QHash<int, Object> objects;
    QList<int> order;
    // Latin-1 maps each byte to one character, so match offsets equal byte offsets and the body
    // can be cut from the raw bytes.
    const QString latin = QString::fromLatin1(pdf);
    static const QRegularExpression objectPattern(QStringLiteral("(\\d+) 0 obj(.*?)endobj"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    for (auto it = objectPattern.globalMatch(latin); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray body = pdf.mid(m.capturedStart(2), m.capturedLength(2));
        Object o;
        const qsizetype s = body.indexOf("stream");
        o.dict = s < 0 ? body : body.left(s);
        if (s >= 0) {
            // Skips the six letters of "stream" and the one end-of-line (CRLF or LF) that follows
            // it.
            qsizetype start = s + 6;
            if (body.mid(start, 2) == "\r\n")
                start += 2;
            else if (body.at(start) == '\n')
                start += 1;
            // Bytes between the data and "endstream" stay in `data`. Inflate stops at the stream's
            // end, so they do no harm to compressed streams.
            const qsizetype end = body.lastIndexOf("endstream");
            QByteArray data = body.mid(start, end - start);
            if (o.dict.contains("/FlateDecode"))
                data = inflated(data);
            o.stream = data;
        }
        const int number = m.captured(1).toInt();
        objects.insert(number, o);
        order << number;
    }

    // Glyph to character, per font object.
    QHash<int, QHash<uint, QString>> maps;
    // A font dictionary names its ToUnicode CMap by indirect reference, for example "/ToUnicode 12
    // 0 R".
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode (\\d+) 0 R"));
    static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
    // Reads a hex string four digits at a time as UTF-16 code units, for example "00410042" gives
    // "AB".
    auto text16 = [](const QString& h) {
        QString s;
        for (qsizetype i = 0; i + 4 <= h.size(); i += 4)
            s += QChar(char16_t(h.mid(i, 4).toUInt(nullptr, 16)));
        return s;
    };
    // `maps` is keyed by the font's object number; the page text below looks fonts up by the
    // number in their /F<n> name.
    for (int number : std::as_const(order)) {
        const QRegularExpressionMatch m = toUnicode.match(QString::fromLatin1(objects[number].dict));
        if (!m.hasMatch())
            continue;
        // A missing CMap object yields an empty Object, so this font gets no entries.
        const QString cmap = QString::fromLatin1(objects.value(m.captured(1).toInt()).stream);
        QHash<uint, QString>& map = maps[number];
        // The backreference makes a block end with the same keyword it began with.
        static const QRegularExpression blocks(QStringLiteral("begin(bfchar|bfrange)(.*?)end\\1"),
                                               QRegularExpression::DotMatchesEverythingOption);
        for (auto b = blocks.globalMatch(cmap); b.hasNext();) {
            const QRegularExpressionMatch block = b.next();
            const QStringList lines = block.captured(2).split(u'\n', Qt::SkipEmptyParts);
            for (const QString& line : lines) {
                QStringList codes;
                for (auto h = hex.globalMatch(line); h.hasNext();)
                    codes << h.next().captured(1);
                if (block.captured(1) == QLatin1String("bfchar") && codes.size() == 2) {
                    map.insert(codes[0].toUInt(nullptr, 16), text16(codes[1]));
                } else if (block.captured(1) == QLatin1String("bfrange") && codes.size() >= 3) {
                    const uint lo = codes[0].toUInt(nullptr, 16);
                    const uint hi = codes[1].toUInt(nullptr, 16);
                    const bool array = line.contains(u'[');
                    for (uint g = lo; g <= hi; ++g) {
                        if (array) {
                            // In the array form, glyph g takes entry g - lo; a missing entry gives
                            // an empty string.
                            map.insert(g, text16(codes.value(2 + int(g - lo))));
                        } else {
                            QString t = text16(codes[2]);
                            if (!t.isEmpty())
                                t.back() = QChar(char16_t(t.back().unicode() + (g - lo)));
                            map.insert(g, t);
                        }
                    }
                }
            }
        }
    }

    QStringList pages;
    static const QRegularExpression contents(QStringLiteral("/Contents (\\d+) 0 R"));
    // "/F3 12 Tf" selects font 3; "<hex> Tj" shows glyphs written as four hex digits each.
    static const QRegularExpression tokens(
        QStringLiteral("/F(\\d+)\\s+[\\d.]+\\s+Tf|<([0-9A-Fa-f]+)>\\s*Tj"));
    for (int number : std::as_const(order)) {
        const Object& page = objects[number];
        // The trailing newline or space keeps "/Type /Pages" from matching.
        if (!page.dict.contains("/Type /Page\n") && !page.dict.contains("/Type /Page "))
            continue;
        const QRegularExpressionMatch c = contents.match(QString::fromLatin1(page.dict));
        // Only a single Contents reference is recognised; a page without one is skipped.
        if (!c.hasMatch())
            continue;
        QString text;
        // Glyphs shown before any Tf, or missing from their font's map, add nothing to the text.
        int font = 0;
        for (auto t = tokens.globalMatch(QString::fromLatin1(objects.value(c.captured(1).toInt()).stream));
             t.hasNext();) {
            const QRegularExpressionMatch token = t.next();
            if (!token.captured(1).isEmpty()) {
                font = token.captured(1).toInt();
                continue;
            }
            const QString glyphs = token.captured(2);
            for (qsizetype i = 0; i + 4 <= glyphs.size(); i += 4)
                text += maps.value(font).value(glyphs.mid(i, 4).toUInt(nullptr, 16));
        }
        pages << text;
    }
    // Pages come in the order their objects appear in the file.
    return pages;
}

} // namespace rc::testing
