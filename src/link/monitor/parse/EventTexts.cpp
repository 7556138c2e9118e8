/*
 * Maps event kinds to the Russian journal texts and columns that monitoring uses. Tract error
 * kinds become counter kinds 21..30 through tractErrorCounterKind, and counterTexts turns a
 * counter kind into its prefix and burst text, or empty texts for kinds it does not list. The text
 * helpers build the lost, burst, synchronisation switch and Ethernet switch sentences from the
 * header's fixed pieces. Ethernet ports are numbered as places, 22 per board. ethernetColumn turns
 * a place back into board and port to ask the options dictionary for the journal column, while
 * tractColumnOf gives the column of a tract name.
 */
#include "link/monitor/parse/EventTexts.h"

#include "db/Dictionaries.h"

#include <array>

namespace rc::link::parse {

int tractErrorCounterKind(TractErrorKind errorKind)
{
    switch (errorKind) {
    case TractErrorKind::Bip2:
        return 21;
    case TractErrorKind::Los:
        return 22;
    case TractErrorKind::Lof:
        return 23;
    case TractErrorKind::Rei:
        return 24;
    case TractErrorKind::Rfi:
        return 25;
    case TractErrorKind::Rdi:
        return 26;
    case TractErrorKind::Ais:
        return 27;
    case TractErrorKind::Lle:
        return 28;
    case TractErrorKind::Rle:
        return 29;
    case TractErrorKind::J2:
        return 30;
    }
    // Reached only for a value outside the listed enumerators; counterTexts lists no case for 0,
    // so it returns empty texts for it.
    return 0;
}

CounterTexts counterTexts(int counterKind)
{
    switch (counterKind) {
    case kind::OpticalErrors:
        return {QStringLiteral("оптический поток "), QStringLiteral("ошибки по оптическому каналу")};
    case kind::EthernetErrors:
        return {QStringLiteral("порт "), QStringLiteral("ошибки по порту")};
    case kind::Vc3Bip8:
    // Vc3Bip8 and Vc3Errors share one prefix and one burst text.
    case kind::Vc3Errors:
        return {QStringLiteral("канал "), QStringLiteral("ошибки по каналу")};
    // Cases 21..30 are the counter kinds that tractErrorCounterKind returns, in the same order.
    case 21:
        return {QStringLiteral("BIP8: тракт "), QStringLiteral("BIP8: ошибки по тракту")};
    case 22:
        return {QStringLiteral("LOS: тракт "), QStringLiteral("LOS: ошибки по тракту")};
    case 23:
        return {QStringLiteral("LOF: тракт "), QStringLiteral("LOF: ошибки по тракту")};
    case 24:
        return {QStringLiteral("REI: тракт "), QStringLiteral("REI: ошибки по тракту")};
    case 25:
        return {QStringLiteral("RFI: тракт "), QStringLiteral("RFI: ошибки по тракту")};
    case 26:
        // The burst of RDI errors names RDI like every other event of the kind, not AIS.
        return {QStringLiteral("RDI: тракт "), QStringLiteral("RDI: ошибки по тракту")};
    case 27:
        return {QStringLiteral("AIS: тракт "), QStringLiteral("AIS: ошибки по тракту")};
    case 28:
        return {QStringLiteral("LLE: тракт "), QStringLiteral("LLE: ошибки по тракту")};
    case 29:
        return {QStringLiteral("RLE: тракт "), QStringLiteral("RLE: ошибки по тракту")};
    case 30:
        return {QStringLiteral("J2: тракт "), QStringLiteral("J2: ошибки по тракту")};
    // The empty prefix makes CounterTexts::isValid false, which is how callers can tell a kind
    // without counter texts.
    default:
        return {};
    }
}

int categoryOfKind(int eventKind)
{
    // Returns the kind unchanged, so tract error kinds leave here as 21..30 and not as
    // TractErrorCategory.
    return eventKind;
}

namespace text {

QString lost(qint64 errors)
{
    // The double space before the bracket is part of the text.
    return QStringLiteral("пропал  (кол-во ошибок %1)").arg(errors);
}

QString burst(const QString& burstText, qint64 errors)
{
    return burstText + QStringLiteral(" (кол-во ошибок %1)").arg(errors);
}

QString syncSwitch(const QString& source, const QString& previous, bool isExpected)
{
    QString out =
        QStringLiteral("Переключение на источника синхронизации на \"") + source + QStringLiteral("\" (");
    // isExpected picks whose name goes in the bracket: with source X and previous Y, true gives
    // "(X появился)" and false gives "(Y пропал)".
    if (isExpected)
        out += source + QStringLiteral(" появился)");
    else
        out += previous + QStringLiteral(" пропал)");
    return out;
}

QString ethernetSwitch(const QString& state)
{
    // The prefix ends in a carriage return, so the quoted state follows it directly.
    return EthernetSwitchPrefix + u'"' + state + u'"';
}

} // namespace text

QString syncSourceDescription(SyncSourceKind source, QStringView tract)
{
    switch (source) {
    case SyncSourceKind::WestOptic:
        return text::SyncWest;
    case SyncSourceKind::EastOptic:
        return text::SyncEast;
    case SyncSourceKind::InternalGenerator:
        return text::SyncInternal;
    case SyncSourceKind::ExternalGenerator:
        return text::SyncExternal;
    case SyncSourceKind::FrequencyByte:
        return text::SyncFrequencyByte;
    case SyncSourceKind::Tract:
        // Only the tract source uses the tract argument; the other sources ignore it.
        return text::SyncTractPrefix + tract.toString();
    }
    // Reached only for a value outside the listed enumerators.
    return QString();
}

namespace {

// The stride between boards in a place number: a place is 22 x (board - 1) + port.
constexpr int PlacesPerBoard = 22;

} // namespace

int ethernetPlace(QStringView portName)
{
    // "ETH" board "." port with board 1..3 and port 1..6, nothing else.
    if (portName.size() != 6 || !portName.startsWith(u"ETH") || portName[4] != u'.')
        return 0;
    // Board and port are each one character, read as its offset from '0'.
    const int board = portName[3].unicode() - u'0';
    const int port = portName[5].unicode() - u'0';
    if (board < 1 || board > BoardCount || port < 1 || port > EthPortsPerBoard)
        return 0;
    // For ETH2.3, with both numbers within range, the place is 22 x 1 + 3 = 25.
    return PlacesPerBoard * (board - 1) + port;
}

int ethernetColumn(int place)
{
    if (place < 1)
        return 0;
    // Inverts ethernetPlace: place 25 gives board 24 / 22 + 1 = 2 and port 24 % 22 + 1 = 3.
    const int board = (place - 1) / PlacesPerBoard + 1;
    const int port = (place - 1) % PlacesPerBoard + 1;
    return db::Dictionaries::ethernetOption(board, port);
}

QString ethernetPlaceName(int place)
{
    // A 0 from ethernetColumn yields an empty name, so only places with a dictionary option are
    // named.
    if (ethernetColumn(place) == 0)
        return QString();
    return QStringLiteral("ETH%1.%2")
        .arg((place - 1) / PlacesPerBoard + 1)
        .arg((place - 1) % PlacesPerBoard + 1);
}

int tractColumnOf(QStringView tractName)
{
    const std::optional<Tract> tract = Tract::parse(tractName);
    // The name must both parse as a tract and start with 'C'; if either check fails, the result is
    // 0.
    if (!tract || tractName[0] != u'C')
        return 0;
    return tract->column();
}

} // namespace rc::link::parse
