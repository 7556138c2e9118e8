#pragma once

#include "link/Names.h"
#include "link/Replies.h"

#include <QString>
#include <QStringView>
#include <optional>

// The texts, kinds, categories and columns of the events that monitoring writes into the journal.
namespace rc::link::parse {

// Kinds of the events the reply parsers raise. Counter kinds carry error counts, state kinds texts.
// The value of a kind is also its journal category, except the ten tract error kinds (21..30), which the
// journal stores as category 4.
namespace kind {
inline constexpr int OpticalErrors = 1;    // counter, OERR REPORT
inline constexpr int Vc4Label = 2;         // state, C2RD REPORT
inline constexpr int J0J1Identifier = 3;   // state, J0RD and J1RD REPORT
inline constexpr int EthernetErrors = 5;   // counter, EERR REPORT
inline constexpr int Vc3Bip8 = 6;          // counter, V3B8 REPORT
inline constexpr int Vc3Errors = 7;        // counter, V3ER REPORT
inline constexpr int Vc3Identifier = 8;    // state, V3RD REPORT
inline constexpr int Vc3Label = 9;         // state, V3TR REPORT
inline constexpr int SncpSwitch = 10;      // state, SSEL REPORT
inline constexpr int SyncSource = 11;      // state, SVIEW REPORT
inline constexpr int Vc12Label = 12;       // state, VCRD REPORT
inline constexpr int EthernetState = 13;   // ESTS REPORT
inline constexpr int J2Identifier = 14;    // state, J2RD REPORT
inline constexpr int TractErrorsBase = 20; // + 1..10: BIP2, LOS, LOF, REI, RFI, RDI, AIS, LLE, RLE, J2
inline constexpr int MaxCounterKind = 40;
inline constexpr int MaxStateKind = 120;
} // namespace kind

// The journal category of link and presence events ("Не найдено устройство", "Найдено устройство").
inline constexpr int LinkEventCategory = -1;
// The category the journal stores tract error events under.
inline constexpr int TractErrorCategory = 4;
// The highest journal column the memories keep.
inline constexpr int MaxColumn = 120;

// The counter kind of a tract error kind: BIP2 21, LOS 22, LOF 23, REI 24, RFI 25, RDI 26, AIS 27, LLE 28,
// RLE 29, J2 30.
int tractErrorCounterKind(TractErrorKind errorKind);

// What a counter event of a kind says: the prefix of every event and the text of an error burst. Empty for a
// kind that has no counter texts.
struct CounterTexts
{
    QString prefix;
    QString burst;
    bool isValid() const { return !prefix.isEmpty(); }
};
CounterTexts counterTexts(int counterKind);

// The journal category of an event of a kind as the parsers pass it to the journal writer (tract error
// kinds stay 21..30; the writer stores them as 4).
int categoryOfKind(int eventKind);

namespace text {
inline const QString DeviceNotFound = QStringLiteral("Не найдено устройство");
inline const QString DeviceFound = QStringLiteral("Найдено устройство");
inline const QString Appeared = QStringLiteral("появился ");
// "пропал  (кол-во ошибок N)" with two spaces before the bracket.
QString lost(qint64 errors);
// burst + " (кол-во ошибок N)"
QString burst(const QString& burstText, qint64 errors);
inline const QString MarkerLost = QStringLiteral("Маркер пропал \r");
inline const QString MarkerAppeared = QStringLiteral("Маркер появился \r");
// "Переключение на источника синхронизации на "s" (previous пропал)" or "... (s появился)".
QString syncSwitch(const QString& source, const QString& previous, bool isExpected);
inline const QString EthernetSwitchPrefix = QStringLiteral("Переключение в режим\r");
inline const QString EthernetActive = QStringLiteral("идёт передача данных");
inline const QString EthernetNotWorking = QStringLiteral("нет передачи данных");
inline const QString EthernetReceiveData = QStringLiteral("приём данных по тракту");
inline const QString EthernetReceiveTest = QStringLiteral("приём теста по тракту");
inline const QString EthernetTransmitData = QStringLiteral("передача данных по тракту");
inline const QString EthernetTransmitTest = QStringLiteral("передача теста по тракту");
// "Переключение в режим\r" followed by the state in double quotes.
QString ethernetSwitch(const QString& state);

inline const QString ModeDynamic = QStringLiteral("динамический");
inline const QString ModeStatic = QStringLiteral("статический");
inline const QString ModeNone = QStringLiteral("отсутствует");
inline const QString ModeForced = QStringLiteral("ручной");
inline const QString SwitchedToWorkWorkAppeared =
    QStringLiteral("произошло переключение на основной тракт (основной тракт появился)");
inline const QString SwitchedToWorkProtectLost =
    QStringLiteral("произошло переключение на основной тракт (резервный тракт пропал)");
inline const QString SwitchedToProtect =
    QStringLiteral("произошло переключение на резервный тракт (основной тракт пропал)");

// Synchronisation sources as the parsers name the one in use.
inline const QString SyncWest = QStringLiteral("по приему с запада");
inline const QString SyncEast = QStringLiteral("по приему с востока");
inline const QString SyncInternal = QStringLiteral("от внутреннего генератора");
inline const QString SyncExternal = QStringLiteral("внешний генератор");
inline const QString SyncFrequencyByte = QStringLiteral("байт подстановки частоты");
inline const QString SyncTractPrefix = QStringLiteral("по тракту ");

// Expected texts of the state kinds that have a fixed one.
inline const QString ExpectedVc4Label = QStringLiteral("2");
inline const QString ExpectedVc3Label = QStringLiteral("Ожидается 22, принято 22");
inline const QString ExpectedVc12Label = QStringLiteral("Ожидается 2, по рабочему каналу 2");
inline const QString ExpectedVc12LabelProtected =
    QStringLiteral("Ожидается 2, по рабочему каналу 2, по резервному каналу 2");
inline const QString ProtectPathMarker = QStringLiteral("по резервному каналу");

// Pieces of the identifier and label texts.
inline const QString Waiting = QStringLiteral("Ожидается ");
inline const QString Received = QStringLiteral(", принято ");
inline const QString OnWorkPath = QStringLiteral(", по рабочему каналу ");
inline const QString OnProtectPath = QStringLiteral(", по резервному каналу ");

// The SNCP window's journal texts.
inline const QString UserModeOff = QStringLiteral("отключил пользователь");
inline const QString UserModeStatic = QStringLiteral("переключил пользователь на статический режим защиты");
inline const QString UserModeDynamic = QStringLiteral("переключил пользователь на динамический режим защиты");
inline const QString UserModeForced = QStringLiteral("переключил пользователь на ручной режим защиты");
inline const QString UserToWork = QStringLiteral("переключил пользователь на рабочий тракт");
inline const QString UserToProtect = QStringLiteral("переключил пользователь на резервный тракт");

// What the windows show.
inline const QString NotSupported = QStringLiteral("не под.");
inline const QString NoChannel = QStringLiteral("нет канала");
inline const QString Committed = QStringLiteral("Прописан");
} // namespace text

// The synchronisation source text of an "SVIEW REPORT" ("по приему с запада" ... "по тракту C1.5").
QString syncSourceDescription(SyncSourceKind source, QStringView tract = {});

// Journal columns (options).
// The place of an Ethernet port name in the table "ETH1.1".."ETH1.6" (1..6), "ETH2.1".."ETH2.6" (23..28),
// "ETH3.1".."ETH3.6" (45..50); 0 for any other text (compared exactly).
int ethernetPlace(QStringView portName);
// The journal column of the port at a place: the option code of the options dictionary (ETH1.1..ETH1.4
// 87..90, ETH1.5 100, ETH1.6 101, ETH2.p 101 + p, ETH3.p 107 + p); 0 for a place of no port.
int ethernetColumn(int place);
// The port name of a place, e.g. "ETH2.1"; empty for a place of no port.
QString ethernetPlaceName(int place);
// The column of a tract name of a report ("C2.7": 2 + 21 x (b - 1) + n); 0 when the text names no tract.
int tractColumnOf(QStringView tractName);

} // namespace rc::link::parse
