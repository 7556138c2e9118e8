#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

// What the parsers of state polling and SNCP control hand to the windows that watch a half-set: plain data,
// delivered by the engine to the window of the job's half-set, which applies it to its own controls.
namespace rc::link::parse {

// One change to the current-states window of a half-set.
//
// Fields of the main page are named as the window names them ("cxTextEditW", "TXW100ERROR", "J0waitingW",
// "cxSinchrEdit", ...). Lists of the plate pages are named by group and board:
//   "TRER.<kind>.<b>"  tract errors of one kind (BIP2, LLE, RLE, REI, RFI, RDI, J2, LOS, LOF, AIS):
//                       rows "C<b>.<n>", column 1 count, 2 time
//   "J2RD.<b>"         received VC-12 identifiers: rows "C<b>.<n>", column 1 expected, 2 working, 3
//   protection "VCRD.<b>"         VC-12 signal labels: rows "C<b>.<n>", column 1 expected, 2 working, 3
//   protection "ESTS.<port>"      the tracts of an Ethernet port ("ESTS.ETH1.3"): rows "C<b>.<n>", column 1
//   receive,
//                       2 transmit; its caption line is the field of kind PortCaption with the same name
//   "EERR.<b>"         Ethernet port errors: rows "ETH<b>.<p>", column 1 count, 2 time
// Buttons are named "SpeedButtonBIP2_<b>" ... "SpeedButtonAIS_<b>".
struct StateValue
{
    enum class Kind
    {
        ClearHighlights, // every report field back to the normal background (first of every report)
        Field,           // `field` shows `value`
        ListCell,        // list `field`, row `row`, column `column` shows `value`
        ReadingRow,      // list `field` is being read at row `row` (sky-blue row)
        PortCaption,     // the caption line of port panel `field` shows `value`
        Button,          // button `field` is enabled (`value` "1") or disabled ("0")
        Message,         // the window's red message label shows `value`
    };

    Kind kind = Kind::Field;
    QString field;
    QString row;
    int column = 0;
    QString value;
    bool highlight = false; // Field: shown highlighted (light blue)

    bool operator==(const StateValue&) const = default;
};

// One change to the SNCP state window of a half-set. `tract` is the tract's name ("C2.5").
struct SncpRecord
{
    enum class Kind
    {
        Unreachable, // status "Не найдено устройство" in red; controls and page control disabled
        ModeMissing,      // the tract has no protection record: its mode box disabled, its request cleared
        SelectionMissing, // the tract has no SNCP record: its selection box disabled
        ControlsEnabled,  // the window's controls enabled and its status cleared
        Mode,             // the tract's mode box shows `index` (0 DISABLED, 1 STATIC, 2 DYNAMIC, 3 FORCED);
                          // its request cleared
        SelectionDone,    // the tract's selection box request cleared
        Selection,        // the tract's selection box shows `index` (0 working, 1 protection), highlighted;
                          // the box highlighted before returns to the normal background
        Saved,     // committed and saved: save request cleared, highlight back to normal, waiting window
                   // closed, controls disabled, status "Прописан" in green, the table stored into
                   // LinkSetup; the window closes when it was waiting to
        Cancelled, // rolled back: cancel request cleared; when the window was waiting to close, its save
                   // button disabled and the window closed; waiting window closed
    };

    Kind kind = Kind::ControlsEnabled;
    QString tract;
    int index = 0;

    bool operator==(const SncpRecord&) const = default;
};

// How the records travel inside the engine's window records (plain maps in a list under "items").
namespace records {
inline const QString StateValues = QStringLiteral("values"); // WindowRecord::what for current states
inline const QString Sncp = QStringLiteral("sncp");          // WindowRecord::what for the SNCP window
inline const QString Items = QStringLiteral("items");
// WindowRecord::what of an event a parser journalled for a half-set, sent to the ring window (kind Ring,
// the event's ring and half-set) with the event's category, option and text under these keys.
inline const QString DeviceEvent = QStringLiteral("deviceEvent");
inline const QString Category = QStringLiteral("category");
inline const QString Option = QStringLiteral("option");
inline const QString Text = QStringLiteral("text");
} // namespace records
QVariantList toVariantList(const QList<StateValue>& values);
QList<StateValue> stateValuesFrom(const QVariantList& list);
QVariantList toVariantList(const QList<SncpRecord>& records);
QList<SncpRecord> sncpRecordsFrom(const QVariantList& list);

} // namespace rc::link::parse

Q_DECLARE_METATYPE(rc::link::parse::StateValue)
Q_DECLARE_METATYPE(rc::link::parse::SncpRecord)
