#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace rc::files {

// The Windows Cyrillic code page (1251) the configuration files are written in.
class Cp1251
{
public:
    // Every byte has a character; the one byte the code page leaves undefined (0x98) becomes U+0098.
    static QString decode(const QByteArray& bytes);
    // True when every character of `text` has a byte in the code page.
    static bool canEncode(QStringView text);
    // Characters without a byte become "?" (callers escape them first).
    static QByteArray encode(QStringView text);
};

} // namespace rc::files
