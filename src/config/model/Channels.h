#pragma once

#include "link/Names.h"

#include <QString>
#include <QStringView>
#include <bitset>

// VC-12 channels of an optical side and their names.
//
// The 63 VC-12 channels of a side are numbered 1..63; channel n is named by three digits K L M with
// K = (n-1) div 21 + 1 (the VC-3 holding it: 100, 200, 300), L = (n-1) mod 7 + 1 and
// M = ((n-1) mod 21) div 7 + 1, so 1 = "111", 2 = "121", 7 = "171", 8 = "112", 21 = "173", 22 = "211",
// 63 = "373". Channel 0 means "none" and has no name. A channel of a side is written with the side letter:
// "W.151" (west) or "E.151" (east); a whole VC-3 as "W.100" .. "E.300".
namespace rc::config {

using rc::link::Side;

inline constexpr int ChannelCount = 63;
inline constexpr int ChannelsPerVc3 = 21;

// "111".."373"; empty for 0 or any other number outside 1..63.
QString channelName(int channel);
// The channel of a three-digit name; 0 when the text is not one of the 63 names.
int channelOfName(QStringView klm);
// The channel of a side-qualified text, read from its third character on ("W.151" -> 5, "E.211" -> 22);
// 0 for anything else ("Авто", "", "W.100", "W.1511").
int channelOfText(QStringView text);
// Side letter, point and name: channelText(West, 5) = "W.151"; empty for channel 0.
QString channelText(Side side, int channel);
bool isChannel(int channel);

// VC-3 groups: 1 = "100" (channels 1..21), 2 = "200" (22..42), 3 = "300" (43..63).
int vc3GroupOf(int channel); // 0 for channel 0
int vc3FirstChannel(int group);
// "W.100" .. "E.300" -> its side and group; nullopt for anything else.
struct Vc3Ref
{
    Side side = Side::West;
    int group = 0;
};
std::optional<Vc3Ref> parseVc3Text(QStringView text);
QString vc3Text(Side side, int group); // "W.200"

// A ring-level channel field whose default is "Авто" (NameRing ethw, ethe, cce11, cce12): "Авто", empty,
// or the side letter of the field's own side, a point and one of the 63 names. Anything else could not be
// sent to a half-set.
QString autoChannelText();
bool isValidChannelField(QStringView text, Side side);

// A set of channels 1..63 of one side (bit 0 unused).
class ChannelSet
{
public:
    void add(int channel)
    {
        if (isChannel(channel))
            m_bits.set(static_cast<size_t>(channel));
    }
    void addVc3(int group);
    void remove(int channel)
    {
        if (isChannel(channel))
            m_bits.reset(static_cast<size_t>(channel));
    }
    bool contains(int channel) const
    {
        return isChannel(channel) && m_bits.test(static_cast<size_t>(channel));
    }
    bool isFree(int channel) const { return isChannel(channel) && !contains(channel); }
    int count() const { return static_cast<int>(m_bits.count()); }
    bool isFull() const { return count() == ChannelCount; }
    ChannelSet& operator|=(const ChannelSet& other)
    {
        m_bits |= other.m_bits;
        return *this;
    }
    friend ChannelSet operator|(ChannelSet a, const ChannelSet& b) { return a |= b; }
    friend bool operator==(const ChannelSet&, const ChannelSet&) = default;
    // The lowest channel in neither set; 0 when there is none.
    int lowestFree() const;
    static int lowestFreeInBoth(const ChannelSet& a, const ChannelSet& b) { return (a | b).lowestFree(); }
    // "1,5,22" (for test output).
    QString toString() const;

private:
    std::bitset<ChannelCount + 1> m_bits;
};

} // namespace rc::config
