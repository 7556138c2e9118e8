#pragma once

#include "config/model/Channels.h"

#include <QString>
#include <array>

// The transit map of a half-set (Devices.WZavorot): which channel of its west side continues which channel
// of its east side, for the streams the half-set passes through.
//
// Stored form: 66 characters, position i (1..66) one character whose code is 1 (no transit) or 100 + e
// with e = 1..63 (west channel i carries the stream that arrives on east channel e), so codes 101..163.
// In SQLite the text holds these code points as Unicode characters (U+0001, U+0065..U+00A3, UTF-8 encoded);
// the ring and device files carry the same text. Positions 64..66 are never used and stay 1.
//
// Reading is forgiving: a missing or short text, and any code other than 101..163, read as no transit; the
// text written back is always the canonical 66 characters.
namespace rc::config {

class TransitMap
{
public:
    static constexpr int Length = 66;
    static constexpr int NoTransit = 1;
    static constexpr int Base = 100;

    TransitMap() { clear(); }

    // The stored text (Devices.WZavorot); a null or short text reads as cleared positions.
    static TransitMap fromText(const QString& text);
    // The 66-character stored form.
    QString toText() const;
    // 66 characters of code 1.
    static QString clearedText();

    void clear() { m_codes.fill(NoTransit); }
    bool isClear() const;

    // The character code at position 1..66 (1 or 101..163); 1 outside the range.
    int code(int position) const;
    // The east channel that west channel `position` continues; 0 when none.
    int eastChannel(int position) const;
    // Stores "west channel `position` continues east channel `east`"; east 0 clears the position.
    // Positions outside 1..63 and east channels outside 0..63 are ignored.
    void set(int position, int east);

    // Channels taken on each side: west every position with a transit, east every channel continued.
    ChannelSet westChannels() const;
    ChannelSet eastChannels() const;

    friend bool operator==(const TransitMap&, const TransitMap&) = default;

private:
    std::array<unsigned char, Length> m_codes{};
};

} // namespace rc::config
