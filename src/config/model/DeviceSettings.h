#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// The settings of one half-set that the control centre keeps in its Devices row and the properties window
// edits: identity, optical and trace marker settings, synchronisation sources, the additional Ethernet
// channel, DCC modes, the service telephone channel, station alarm contacts. The plate kinds of the three
// slots are kept by PlateSlot.
namespace rc::config {

// A trace identifier (J0, J1, VC-3, J2) or its expected value: a text of at most 15 characters or a number
// 0..255; `isText` is the Type field ("Строка" = true, "Число" = false).
struct Marker
{
    QString value = QStringLiteral("1");
    bool isText = false;

    static constexpr int MaxTextLength = 15;
    static constexpr int MaxNumber = 255;

    // Empty when the marker can be sent to a half-set: a text of 1..15 printable Latin characters without
    // double quotes, or a decimal number 0..255. Otherwise the reason, for the refusal message.
    QString problem() const;
    // As shown in a grid: the text in double quotes, or the number.
    QString display() const;
    friend bool operator==(const Marker&, const Marker&) = default;
};

// One direction's markers: sent ("Маркер") and expected ("Ожидаемый маркер").
struct MarkerPair
{
    Marker sent;
    Marker expected;
    friend bool operator==(const MarkerPair&, const MarkerPair&) = default;
};

// The synchronisation sources of a half-set: an ordered list of at most 16 codes 1..68 (Devices s1..s16).
class SyncSources
{
public:
    static constexpr int MaxEntries = 16;
    static constexpr int CodeCount = 68;

    // Text of a code: 1 "автогенератор" .. 5, 6..26 "C1.1".."C1.21", 27..47 "C2.x", 48..68 "C3.x"; empty
    // for anything else.
    static QString text(int code);
    static int codeOf(const QString& text); // 0 when not a source text
    static QStringList allTexts();          // the 68 texts in code order

    // From the 16 stored fields: the list ends at the first 0 (and at any code outside 1..68).
    static SyncSources fromFields(const std::array<int, MaxEntries>& fields);
    // The 16 fields: entry k in s(k+1), 0 after the last.
    std::array<int, MaxEntries> toFields() const;

    const QList<int>& codes() const { return m_codes; }
    int size() const { return static_cast<int>(m_codes.size()); }

    // Editing rules of the list:
    // an entry is appended only at the end, only when the last entry has a source and fewer than 16 exist;
    bool canAppend() const;
    bool append(int code);
    // the sources that entry `row` may take (not used by the other entries), in code order;
    QList<int> choicesFor(int row) const;
    // posting an entry stores its code; a code 0 (empty text) deletes it; a code used elsewhere is refused;
    bool set(int row, int code);
    void remove(int row);
    // "Вверх" / "Вниз": exchange with the neighbour; false at the ends.
    bool moveUp(int row);
    bool moveDown(int row);

    friend bool operator==(const SyncSources&, const SyncSources&) = default;

private:
    QList<int> m_codes;
};

// Every field of Devices the properties window edits.
struct DeviceSettings
{
    QString name;
    QString serialNumber;
    bool ledW = false; // "Вывод ошибок на аварийный светодиод"
    bool ledE = false;
    bool oerrMonW = false; // optical "Мониторинг"
    bool oerrMonE = false;
    // Markers by direction: index 0 west, 1 east.
    std::array<MarkerPair, 2> j0;
    std::array<bool, 2> j0Check{};   // J0CLW, J0CLE
    std::array<bool, 2> j0Monitor{}; // J0MONW, J0MONE
    std::array<MarkerPair, 2> j1;
    std::array<bool, 2> j1Check{};
    std::array<bool, 2> j1Monitor{};
    std::array<MarkerPair, 2> vc3;
    // VC-3 monitoring, west/east: "Контроль J1", "Контроль ошибок", "Контроль типа нагрузки", "Контроль
    // BIP8".
    std::array<bool, 2> v3rdMon{};
    std::array<bool, 2> v3erMon{};
    std::array<bool, 2> v3trMon{};
    std::array<bool, 2> v3b8Mon{};
    SyncSources sources;
    bool syncMon = false;
    QString subnet = QStringLiteral("0"); // as typed: empty or 0..255
    int ethm = 0;                         // "Режим работы трафика" item index 0..3
    int ethd = 0;              // "Направление канала Ethernet трафика" 0 DCCR, 1 E1
    std::array<int, 4> dcc{};  // DCCRW, DCCRE, DCCMW, DCCME: item index 0..3
    int slPlate = 0;           // service telephone mode 0..4
    int koeffPer = 0;          // -7..0
    int koeffPr = 0;           // 0..7
    bool signalClosed = false; // Signal: true = normally closed contacts

    // Texts of the combo boxes, in item order.
    static QStringList ethmItems();
    static QStringList ethdItems();
    static QStringList dccItems();
    static QStringList slPlateItems();

    // Subnet number: empty or an integer 0..255 (at most 3 characters). The stored value (empty = 0).
    bool subnetValid() const;
    int subnetValue() const;

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};

} // namespace rc::config
