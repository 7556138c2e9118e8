/*
 * Converts a half-set's transit map between its stored text and a fixed array of character codes,
 * and reports which west and east channels the map occupies. fromText keeps only codes in the
 * transit range and leaves every other position at NoTransit, so toText always writes canonical
 * text.
 */
#include "config/model/TransitMap.h"

namespace rc::config {

namespace {
// Accepts Base+1 through Base+ChannelCount; a code of exactly Base is rejected because it would
// mean east channel 0.
bool isTransitCode(int code)
{
    return code > TransitMap::Base && code <= TransitMap::Base + ChannelCount;
}
} // namespace

TransitMap TransitMap::fromText(const QString& text)
{
    TransitMap map;
    // Characters past ChannelCount are ignored, so the trailing positions always keep NoTransit
    // whatever the text holds.
    const qsizetype n = qMin<qsizetype>(text.size(), ChannelCount);
    for (qsizetype i = 0; i < n; ++i) {
        const int code = text.at(i).unicode();
        if (isTransitCode(code))
            map.m_codes[static_cast<size_t>(i)] = static_cast<unsigned char>(code);
    }
    return map;
}

QString TransitMap::toText() const
{
    QString text;
    text.reserve(Length);
    for (unsigned char code : m_codes)
        text.append(QChar(static_cast<char16_t>(code)));
    return text;
}

QString TransitMap::clearedText()
{
    return TransitMap().toText();
}

bool TransitMap::isClear() const
{
    for (unsigned char code : m_codes)
        if (code != NoTransit)
            return false;
    return true;
}

int TransitMap::code(int position) const
{
    if (position < 1 || position > Length)
        return NoTransit;
    return m_codes[static_cast<size_t>(position - 1)];
}

int TransitMap::eastChannel(int position) const
{
    const int c = code(position);
    return isTransitCode(c) ? c - Base : 0;
}

void TransitMap::set(int position, int east)
{
    if (!isChannel(position) || east < 0 || east > ChannelCount)
        return;
    // For example, set(5, 12) stores 100 + 12 = 112, and eastChannel(5) later returns 112 - 100 =
    // 12.
    m_codes[static_cast<size_t>(position - 1)] =
        static_cast<unsigned char>(east == 0 ? NoTransit : Base + east);
}

ChannelSet TransitMap::westChannels() const
{
    ChannelSet set;
    for (int i = 1; i <= ChannelCount; ++i)
        if (eastChannel(i) != 0)
            set.add(i);
    return set;
}

ChannelSet TransitMap::eastChannels() const
{
    ChannelSet set;
    for (int i = 1; i <= ChannelCount; ++i)
        set.add(eastChannel(i));
    return set;
}

} // namespace rc::config
