/*
 * Implements the channel helpers. Channel names come from the link layer's streamAddress and
 * streamIndex, with a "W." or "E." prefix added for the side. Also here: VC-3 group arithmetic,
 * parsing of whole-VC-3 texts, the check of "Авто" fields, and ChannelSet's scans over bits 1..63.
 */
#include "config/model/Channels.h"

#include <QStringList>

namespace rc::config {

QString channelName(int channel)
{
    return rc::link::streamAddress(channel);
}

int channelOfName(QStringView klm)
{
    return rc::link::streamIndex(klm);
}

int channelOfText(QStringView text)
{
    // Texts shorter than three characters give 0. Otherwise everything from the third character on
    // is passed, so "W.1511" relies on channelOfName refusing "1511".
    if (text.size() < 3)
        return 0;
    return channelOfName(text.mid(2));
}

QString channelText(Side side, int channel)
{
    if (!isChannel(channel))
        return QString();
    return (side == Side::West ? QStringLiteral("W.") : QStringLiteral("E.")) + channelName(channel);
}

bool isChannel(int channel)
{
    return channel >= 1 && channel <= ChannelCount;
}

int vc3GroupOf(int channel)
{
    // Example: channel 22 gives (21 / 21) + 1 = 2, and channel 63 gives 3.
    return isChannel(channel) ? (channel - 1) / ChannelsPerVc3 + 1 : 0;
}

int vc3FirstChannel(int group)
{
    // There is no range check: group 0 gives −20.
    return (group - 1) * ChannelsPerVc3 + 1;
}

std::optional<Vc3Ref> parseVc3Text(QStringView text)
{
    // Requires exactly five characters, a point second and "00" last, so "W.150" and "W.1000" are
    // refused.
    if (text.size() != 5 || text[1] != u'.' || text.mid(3) != u"00")
        return std::nullopt;
    Vc3Ref ref;
    if (text[0] == u'W')
        ref.side = Side::West;
    else if (text[0] == u'E')
        ref.side = Side::East;
    else
        return std::nullopt;
    const char16_t digit = text[2].unicode();
    if (digit < u'1' || digit > u'3')
        return std::nullopt;
    // Example: '2' gives group 2; any digit outside 1..3 was refused above.
    ref.group = digit - u'0';
    return ref;
}

QString vc3Text(Side side, int group)
{
    // Example: group 3 gives "W.300"; the group is not range-checked.
    return (side == Side::West ? QStringLiteral("W.") : QStringLiteral("E.")) + QString::number(group * 100);
}

QString autoChannelText()
{
    return QStringLiteral("Авто");
}

bool isValidChannelField(QStringView text, Side side)
{
    if (text.isEmpty() || text == autoChannelText())
        return true;
    // Requiring the length and the point first means a text like "WX151" cannot be accepted merely
    // because characters 3..5 form a valid name.
    if (text.size() != 5 || text[1] != u'.')
        return false;
    const QChar letter = side == Side::West ? u'W' : u'E';
    // The letter must be the field's own side, so "E.151" is refused for a west field.
    return text[0] == letter && channelOfText(text) != 0;
}

void ChannelSet::addVc3(int group)
{
    // Groups outside 1..3 are ignored and leave the set unchanged.
    if (group < 1 || group > 3)
        return;
    const int first = vc3FirstChannel(group);
    for (int c = first; c < first + ChannelsPerVc3; ++c)
        m_bits.set(static_cast<size_t>(c));
}

int ChannelSet::lowestFree() const
{
    for (int c = 1; c <= ChannelCount; ++c)
        if (!m_bits.test(static_cast<size_t>(c)))
            return c;
    // Returns 0 only when all 63 channels are set.
    return 0;
}

QString ChannelSet::toString() const
{
    QStringList out;
    for (int c = 1; c <= ChannelCount; ++c)
        if (m_bits.test(static_cast<size_t>(c)))
            out << QString::number(c);
    return out.join(u',');
}

} // namespace rc::config
