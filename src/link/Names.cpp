/*
 * Converts between the device language's text forms and typed values: sides, tracts, Ethernet and
 * digital ports, VC-3 channels, VC-12 stream addresses, identifiers, journal columns, tract error
 * kinds, board kinds and counter lines. The three port-like parsers share readBoardAndNumber for
 * the "<board>.<n>" part and then pass the result through isValid, so each value they return is in
 * range. The formatters and parsers are paired: parsing what name() or text() produces gives back
 * the same value.
 */
#include "link/Names.h"

#include "link/Replies.h"

#include <charconv>

namespace rc::link {

namespace {

// Reads "<board>.<n>" after a prefix; board one digit, n one or two digits, no sign, nothing after.
bool readBoardAndNumber(QStringView rest, int& board, int& number)
{
    // The dot must sit at index 1, so the board is one digit, and the length 3..4 allows one or
    // two digits after it: "2.5" and "2.14" pass, while "12.3" and "2." fail.
    const qsizetype dot = rest.indexOf(u'.');
    if (dot != 1 || rest.size() < 3 || rest.size() > 4)
        return false;
    if (!rest[0].isDigit())
        return false;
    for (qsizetype i = 2; i < rest.size(); ++i) {
        if (!rest[i].isDigit())
            return false;
    }
    board = rest[0].digitValue();
    // One or two digits cannot overflow toInt. The range is checked by the caller's isValid, not
    // here.
    number = rest.mid(2).toInt();
    return true;
}

} // namespace

QString sideLetter(Side side)
{
    return side == Side::West ? QStringLiteral("w") : QStringLiteral("e");
}

QString sideWord(Side side)
{
    return side == Side::West ? QStringLiteral("WEST") : QStringLiteral("EAST");
}

std::optional<Side> parseSideLetter(QStringView text)
{
    if (text.compare(u"w", Qt::CaseInsensitive) == 0)
        return Side::West;
    if (text.compare(u"e", Qt::CaseInsensitive) == 0)
        return Side::East;
    return std::nullopt;
}

bool Tract::isValid() const
{
    return board >= 1 && board <= BoardCount && number >= 1 && number <= TractsPerBoard;
}

QString Tract::name() const
{
    // Built in place: reply parsing names a tract for every value it shows.
    char text[32];
    char* end = text;
    *end++ = 'C';
    end = std::to_chars(end, text + 14, board).ptr; // an int takes 11 characters at most
    *end++ = '.';
    // The longest possible text is 'C', 11 characters, '.' and 11 characters, which is 24 and fits
    // the 32-character buffer.
    end = std::to_chars(end, text + sizeof text, number).ptr;
    return QString::fromLatin1(text, end - text);
}

QString Tract::lowerName() const
{
    return QStringLiteral("c%1.%2").arg(board).arg(number);
}

int Tract::column() const
{
    // Example: C2.14 gives 2 + 21 × 1 + 14 = 37.
    return 2 + TractsPerBoard * (board - 1) + number;
}

std::optional<Tract> Tract::parse(QStringView text)
{
    if (text.isEmpty() || (text[0] != u'C' && text[0] != u'c'))
        return std::nullopt;
    Tract tract;
    if (!readBoardAndNumber(text.mid(1), tract.board, tract.number) || !tract.isValid())
        return std::nullopt;
    return tract;
}

std::optional<Tract> Tract::fromColumn(int column)
{
    if (column < 3 || column > 2 + BoardCount * TractsPerBoard)
        return std::nullopt;
    // Inverse of column(): column 37 gives (34 / 21) + 1 = 2 and (34 % 21) + 1 = 14, which is
    // C2.14.
    return Tract{(column - 3) / TractsPerBoard + 1, (column - 3) % TractsPerBoard + 1};
}

bool EthPort::isValid() const
{
    return board >= 1 && board <= BoardCount && port >= 1 && port <= EthPortsPerBoard;
}

QString EthPort::name() const
{
    return QStringLiteral("ETH%1.%2").arg(board).arg(port);
}

QString EthPort::lowerName() const
{
    return QStringLiteral("eth%1.%2").arg(board).arg(port);
}

std::optional<EthPort> EthPort::parse(QStringView text)
{
    if (text.size() < 3 || text.left(3).compare(u"ETH", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    EthPort port;
    if (!readBoardAndNumber(text.mid(3), port.board, port.port) || !port.isValid())
        return std::nullopt;
    return port;
}

bool DigitalPort::isValid() const
{
    return board >= 1 && board <= BoardCount && port >= 1 && port <= TractsPerBoard;
}

QString DigitalPort::commandName() const
{
    return QStringLiteral("d%1.%2").arg(board).arg(port);
}

QString DigitalPort::replyName() const
{
    return QStringLiteral("D%1.%2").arg(board).arg(port);
}

std::optional<DigitalPort> DigitalPort::parse(QStringView text)
{
    if (text.isEmpty() || (text[0] != u'D' && text[0] != u'd'))
        return std::nullopt;
    DigitalPort port;
    if (!readBoardAndNumber(text.mid(1), port.board, port.port) || !port.isValid())
        return std::nullopt;
    return port;
}

QString vc3Name(Vc3Channel channel)
{
    return QStringLiteral("%1.%2").arg(sideLetter(vc3Side(channel)).toUpper()).arg(vc3Number(channel));
}

QString vc3LowerName(Vc3Channel channel)
{
    return QStringLiteral("%1.%2").arg(sideLetter(vc3Side(channel))).arg(vc3Number(channel));
}

Side vc3Side(Vc3Channel channel)
{
    // The enum lists the three west channels first, so the values 0..2 are west.
    return int(channel) < 3 ? Side::West : Side::East;
}

int vc3Number(Vc3Channel channel)
{
    // Example: E200 is value 4, and 4 % 3 + 1 = 2 gives 200.
    return (int(channel) % 3 + 1) * 100;
}

Vc3Channel vc3Channel(Side side, int number)
{
    const int offset = side == Side::West ? 0 : 3;
    // number / 100 is clamped to 1..3, so 250 maps to the 200 channel and 999 to the 300 channel.
    // Example: East with 300 gives 3 + 3 - 1 = 5, which is E300.
    return Vc3Channel(offset + qBound(1, number / 100, 3) - 1);
}

int vc3Column(Vc3Channel channel)
{
    // W100 is column 81 and E300 is column 86.
    return 81 + int(channel);
}

std::optional<Vc3Channel> parseVc3(QStringView text)
{
    for (Vc3Channel channel : AllVc3Channels) {
        if (text.compare(vc3Name(channel), Qt::CaseInsensitive) == 0)
            return channel;
    }
    return std::nullopt;
}

int vc3FirstStream(int number)
{
    // Example: 200 gives (2 - 1) × 21 + 1 = 22.
    return (number / 100 - 1) * TractsPerBoard + 1;
}

QString streamAddress(int index)
{
    if (index < 1 || index > StreamCount)
        return QString();
    const int i = index - 1;
    // Example: index 23 gives i = 22, K = 2, L = 22 % 7 + 1 = 2 and M = (22 % 21) / 7 + 1 = 1,
    // which is "221". streamIndex turns "221" back into 21 + 0 + 1 + 1 = 23.
    const int k = i / 21 + 1;
    const int l = i % 7 + 1;
    const int m = (i % 21) / 7 + 1;
    return QStringLiteral("%1%2%3").arg(k).arg(l).arg(m);
}

int streamIndex(QStringView klm)
{
    if (klm.size() != 3)
        return 0;
    for (QChar c : klm) {
        // Only digits 1..9 are accepted, so any address containing 0 is rejected before the
        // per-digit limits are checked.
        if (c < u'1' || c > u'9')
            return 0;
    }
    const int k = klm[0].digitValue();
    const int l = klm[1].digitValue();
    const int m = klm[2].digitValue();
    if (k > 3 || l > 7 || m > 3)
        return 0;
    // Inverse of the numbering: i - 1 = 21 (K - 1) + r with r mod 7 = L - 1 and r div 7 = M - 1.
    return 21 * (k - 1) + 7 * (m - 1) + (l - 1) + 1;
}

QString Stream::text() const
{
    return sideLetter(side) + u'.' + streamAddress(index);
}

std::optional<Stream> Stream::parse(QStringView text)
{
    // The text must be exactly one side letter, a dot and three address digits.
    if (text.size() != 5 || text[1] != u'.')
        return std::nullopt;
    const std::optional<Side> side = parseSideLetter(text.left(1));
    const int index = streamIndex(text.mid(2));
    if (!side || index == 0)
        return std::nullopt;
    return Stream{*side, index};
}

QString identifierText(QStringView text)
{
    // leftJustified does not truncate, so a text longer than 15 characters is kept whole. Example:
    // "abc" becomes a quote, "ABC", 12 spaces and a closing quote.
    return u'"' + text.toString().toUpper().leftJustified(IdentifierWidth, u' ') + u'"';
}

QString Identifier::argument() const
{
    return isText ? u'"' + value + u'"' : value;
}

QString Identifier::markerText() const
{
    return isText ? u'"' + value : value;
}

QString Identifier::comparisonText() const
{
    // Uses the padded upper-case form, so a stored text such as "abc" matches the way a half-set
    // reports it.
    return isText ? identifierText(value) : value;
}

int sideColumn(Side side)
{
    return side == Side::West ? WestColumn : EastColumn;
}

int j0Column(Side side)
{
    return side == Side::West ? 114 : 115;
}

int j1Column(Side side)
{
    return side == Side::West ? 116 : 117;
}

QString tractErrorName(TractErrorKind kind)
{
    // The entries are indexed by the enum value, so their order must follow TractErrorKind.
    static const std::array<QString, 10> names{
        QStringLiteral("BIP2"), QStringLiteral("LLE"), QStringLiteral("RLE"), QStringLiteral("REI"),
        QStringLiteral("RFI"),  QStringLiteral("RDI"), QStringLiteral("J2"),  QStringLiteral("LOS"),
        QStringLiteral("LOF"),  QStringLiteral("AIS")};
    return names[std::size_t(kind)];
}

std::optional<TractErrorKind> parseTractErrorKind(QStringView name)
{
    for (TractErrorKind kind : AllTractErrorKinds) {
        // Linear search over the ten names, ignoring letter case.
        if (name.compare(tractErrorName(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

QString boardKindText(BoardKind kind)
{
    switch (kind) {
    case BoardKind::NotInstalled:
        return QStringLiteral("NOT INSTALLED");
    case BoardKind::E1:
        return QStringLiteral("22 E1 PORTS");
    case BoardKind::Ethernet6:
        return QStringLiteral("6 ETHERNET 10/100 BASE-T PORTS");
    case BoardKind::Ethernet1:
        return QStringLiteral("1 ETHERNET 10/100 BASE-T PORT");
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

std::optional<BoardKind> parseBoardKindText(QStringView text)
{
    for (BoardKind kind :
         {BoardKind::NotInstalled, BoardKind::E1, BoardKind::Ethernet6, BoardKind::Ethernet1}) {
        // The match is exact and case-sensitive, unlike the other parsers in this file.
        if (text == boardKindText(kind))
            return kind;
    }
    return std::nullopt;
}

CounterReading readCounter(QStringView matchedLine)
{
    // The first two "=\d+" of the line (left to right, not overlapping), each read as its digits: what
    // the patterns valueNumber and number give, without running them for every counter line.
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    CounterReading reading;
    int found = 0;
    // The loop stops once two numbers are found. Setting i = end - 1 lets ++i resume just past the
    // digits, so the two numbers never overlap. Example: "BIP2=5\tTIME=120" gives count 5 and time
    // 120; the "2" in "BIP2" is skipped because no "=" comes before it.
    for (qsizetype i = 0; found < 2 && i < matchedLine.size(); ++i) {
        if (matchedLine[i] != u'=' || i + 1 >= matchedLine.size() || !isDigit(matchedLine[i + 1]))
            continue;
        qsizetype end = i + 1;
        while (end < matchedLine.size() && isDigit(matchedLine[end]))
            ++end;
        bool ok = false;
        const qint64 value = matchedLine.sliced(i + 1, end - i - 1).toLongLong(&ok);
        // A digit run too long for qint64 fails to convert; reading stops there, and any part not
        // yet read stays empty, so isComplete() is false.
        if (!ok)
            break;
        (found == 0 ? reading.count : reading.time) = value;
        ++found;
        i = end - 1;
    }
    return reading;
}

} // namespace rc::link
