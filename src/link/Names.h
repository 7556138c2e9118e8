#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// Names used inside the commands and replies of the device language: sides, boards, tracts, ports, VC-3
// channels, VC-12 stream addresses, identifiers, journal column codes and the numbers of a counter line.
namespace rc::link {

// A half-set ends every line it outputs with ESC and one more character.
inline constexpr char EscChar = '\x1b';
inline constexpr int BoardCount = 3;
inline constexpr int TractsPerBoard = 21;
inline constexpr int EthPortsPerBoard = 6;
inline constexpr int StreamCount = 63;
// A text identifier is compared padded with spaces to this many characters.
inline constexpr int IdentifierWidth = 15;

enum class Side
{
    West,
    East
};
inline constexpr std::array<Side, 2> BothSides{Side::West, Side::East};
QString sideLetter(Side side);                         // "w" / "e"
QString sideWord(Side side);                           // "WEST" / "EAST"
std::optional<Side> parseSideLetter(QStringView text); // "w", "W", "e", "E"

// A 2 Mbit/s tract (E1 stream) of a board: "C" board "." n.
struct Tract
{
    int board = 0;
    int number = 0;

    bool isValid() const;
    QString name() const;      // "C2.14"
    QString lowerName() const; // "c2.14", as the write commands spell it
    // Journal option of the tract: 2 + 21 x (board - 1) + n, so 3..65.
    int column() const;
    static std::optional<Tract> parse(QStringView text); // "C2.14" or "c2.14"
    static std::optional<Tract> fromColumn(int column);
    friend bool operator==(const Tract&, const Tract&) = default;
};

// An Ethernet port of an Ethernet board: "ETH" board "." p.
struct EthPort
{
    int board = 0;
    int port = 0;

    bool isValid() const;
    QString name() const;                                  // "ETH1.2"
    QString lowerName() const;                             // "eth1.2", as "edel" spells it
    static std::optional<EthPort> parse(QStringView text); // any letter case
    friend bool operator==(const EthPort&, const EthPort&) = default;
};

// A port of a digital-interface board: "d" board "." p in commands, "D" board "." p in replies.
struct DigitalPort
{
    int board = 0;
    int port = 0;

    bool isValid() const;
    QString commandName() const;                               // "d1.2"
    QString replyName() const;                                 // "D1.2"
    static std::optional<DigitalPort> parse(QStringView text); // any letter case
    friend bool operator==(const DigitalPort&, const DigitalPort&) = default;
};

enum class Vc3Channel
{
    W100,
    W200,
    W300,
    E100,
    E200,
    E300
};
inline constexpr std::array<Vc3Channel, 6> AllVc3Channels{Vc3Channel::W100, Vc3Channel::W200,
                                                          Vc3Channel::W300, Vc3Channel::E100,
                                                          Vc3Channel::E200, Vc3Channel::E300};
QString vc3Name(Vc3Channel channel);      // "W.100"
QString vc3LowerName(Vc3Channel channel); // "w.100", as "v3er" spells it
Side vc3Side(Vc3Channel channel);
int vc3Number(Vc3Channel channel);                    // 100, 200, 300
Vc3Channel vc3Channel(Side side, int number);         // number 100, 200 or 300
int vc3Column(Vc3Channel channel);                    // 81..86
std::optional<Vc3Channel> parseVc3(QStringView text); // "W.100", "w.100"...
// The VC-12 streams 1..63 are carried by the VC-3 channels 100 (1..21), 200 (22..42), 300 (43..63).
int vc3FirstStream(int number);

// VC-12 stream addresses: stream i = 1..63 is written as the digits K L M with K = (i - 1) div 21 + 1,
// L = (i - 1) mod 7 + 1, M = ((i - 1) mod 21) div 7 + 1.
QString streamAddress(int index); // "111".."373"; empty when out of range
int streamIndex(QStringView klm); // 1..63; 0 when the text is not one of the 63 addresses

// A VC-12 stream of one optic side: "w." or "e." followed by its address.
struct Stream
{
    Side side = Side::West;
    int index = 0;

    bool isValid() const { return index >= 1 && index <= StreamCount; }
    QString text() const;                                 // "w.112"
    static std::optional<Stream> parse(QStringView text); // "w.112" or "W.112"
    friend bool operator==(const Stream&, const Stream&) = default;
};

// A text identifier as a half-set reports it: upper case, padded with spaces to 15, in double quotes.
QString identifierText(QStringView text);

// A trace identifier (J0, J1, J2, VC-3) or an expected value: a text or a decimal number.
struct Identifier
{
    QString value;
    bool isText = false;

    static Identifier text(QString value) { return {std::move(value), true}; }
    static Identifier number(qint64 value) { return {QString::number(value), false}; }
    // As written in a command: the text in double quotes, or the plain number.
    QString argument() const;
    // As it appears in the reply marker of a write: only the opening quote for a text.
    QString markerText() const;
    // As compared with what a half-set reports (identifierText() for a text).
    QString comparisonText() const;
    friend bool operator==(const Identifier&, const Identifier&) = default;
};

// Journal options (columns) of the optics and identifiers.
inline constexpr int WestColumn = 1;
inline constexpr int EastColumn = 2;
int sideColumn(Side side);
int j0Column(Side side); // 114, 115
int j1Column(Side side); // 116, 117

// The ten error kinds of a tract, in the order a tract error report is evaluated.
enum class TractErrorKind
{
    Bip2,
    Lle,
    Rle,
    Rei,
    Rfi,
    Rdi,
    J2,
    Los,
    Lof,
    Ais
};
inline constexpr std::array<TractErrorKind, 10> AllTractErrorKinds{
    TractErrorKind::Bip2, TractErrorKind::Lle, TractErrorKind::Rle, TractErrorKind::Rei, TractErrorKind::Rfi,
    TractErrorKind::Rdi,  TractErrorKind::J2,  TractErrorKind::Los, TractErrorKind::Lof, TractErrorKind::Ais};
QString tractErrorName(TractErrorKind kind);                         // "BIP2", "LLE"...
std::optional<TractErrorKind> parseTractErrorKind(QStringView name); // any letter case

// The kind of board in a slot, as the installed-boards report names it.
enum class BoardKind
{
    NotInstalled,
    E1,
    Ethernet6,
    Ethernet1
};
QString boardKindText(BoardKind kind); // "NOT INSTALLED", "22 E1 PORTS", ...
std::optional<BoardKind> parseBoardKindText(QStringView text);

// The numbers of a counter line (kind "=" count TAB "TIME=" time): the first "=\d+" gives the count and the
// next one the time. A missing part stays empty; a line without both yields no counter update.
struct CounterReading
{
    std::optional<qint64> count;
    std::optional<qint64> time;

    bool isComplete() const { return count.has_value() && time.has_value(); }
};
CounterReading readCounter(QStringView matchedLine);

} // namespace rc::link
