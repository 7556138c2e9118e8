/*
 * Converts between Windows-1251 bytes and Qt strings, one byte per UTF-16 unit. Bytes below 0x80
 * keep their value, 0xC0..0xFF map by arithmetic onto U+0410..U+044F, and 0x80..0xBF go through
 * the 64-entry upperHalf table. Encoding reverses the same two ranges and looks everything else up
 * in a hash built once from upperHalf. canEncode and encode share byteOf, so a text canEncode
 * accepts is one that encode writes without any '?'.
 */
#include "ring/files/Cp1251.h"

#include <QHash>
#include <array>

namespace rc::files {

namespace {

// Bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> upperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Builds the reverse of upperHalf on first call, as a function-local static, mapping each
// character to byte 0x80 plus its index. For example, index 0 gives 0x80 and index 63 gives 0xBF.
const QHash<char16_t, char>& encodeTable()
{
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int i = 0; i < int(upperHalf.size()); ++i)
            t.insert(upperHalf[std::size_t(i)], char(0x80 + i));
        return t;
    }();
    return table;
}

// The byte of a character, or -1.
int byteOf(char16_t c)
{
    if (c < 0x80)
        return c;
    // Example: U+0411 gives 0xC0 + 1 = 0xC1.
    if (c >= 0x0410 && c <= 0x044F)
        return 0xC0 + (c - 0x0410);
    const auto it = encodeTable().constFind(c);
    // The stored char is signed. Going through unsigned char yields 0x80..0xBF instead of a
    // negative number, which callers would read as "no byte".
    return it == encodeTable().cend() ? -1 : static_cast<unsigned char>(*it);
}

} // namespace

QString Cp1251::decode(const QByteArray& bytes)
{
    QString text;
    // Every byte yields exactly one QChar, so the string is sized once and filled through a raw
    // pointer.
    text.resize(bytes.size());
    QChar* out = text.data();
    for (const char b : bytes) {
        // Converting to unsigned first keeps bytes 0x80..0xFF from comparing as negative values.
        const auto byte = static_cast<unsigned char>(b);
        if (byte < 0x80)
            *out++ = QChar(byte);
        else if (byte >= 0xC0)
            *out++ = QChar(char16_t(0x0410 + (byte - 0xC0)));
        else
            *out++ = QChar(upperHalf[byte - 0x80]);
    }
    return text;
}

bool Cp1251::canEncode(QStringView text)
{
    for (const QChar c : text)
        if (byteOf(c.unicode()) < 0)
            return false;
    return true;
}

QByteArray Cp1251::encode(QStringView text)
{
    QByteArray bytes;
    // Output length always equals input length. A character outside the page, including each half
    // of a surrogate pair, takes one byte as '?'.
    bytes.resize(text.size());
    char* out = bytes.data();
    for (const QChar c : text) {
        const int b = byteOf(c.unicode());
        *out++ = b < 0 ? '?' : char(b);
    }
    return bytes;
}

} // namespace rc::files
