#pragma once

#include "config/model/DeviceSettings.h"
#include "config/model/PlateKinds.h"

#include <QList>
#include <QMap>
#include <QString>
#include <array>

namespace rc::config {

// The alarm-output flags of a tract, in the order of the LinkSetup fields ERLD_BIP2 .. ERLD_AIS.
inline constexpr int ErldCount = 7;
QStringList erldNames(); // "BIP2", "LOS", "LOF", "REI", "RFI", "RDI", "AIS"

// The settings of one port of a plate (a LinkSetup port row).
struct PortSettings
{
    int port = 0;
    bool control = false; // "Мониторинг"
    int nThread = 0;      // streams of an Ethernet or serial port; the plate's own count for E1
    Marker j2id;
    Marker j2st;
    bool j2cl = false;
    int vcst = 2; // expected VC-12 signal label
    std::array<bool, ErldCount> erld{};
    bool erldEth = false;
    bool zavorot = false; // "Заворот" (ZavorotTracts)
    // Serial-interface port settings (values of the V35CmdName groups).
    QString portmode = QStringLiteral("DTE");
    QString intf = QStringLiteral("V11");
    QString sync = QStringLiteral("A"); // "A" asynchronous, "S" synchronous
    bool drs = false;
    QString br = QStringLiteral("OFF");
    QString sc = QStringLiteral("1"); // stop bits "1", "1.5", "2"
    QString par = QStringLiteral("POFF");
    QString fc = QStringLiteral("NC");
    QString cts = QStringLiteral("N");
    QString bc = QStringLiteral("8");
    bool txc = false;
    bool rxc = false;
    bool scte = false;
    QString ss = QStringLiteral("R");
    QString ll = QStringLiteral("OFF");

    bool isAsynchronous() const { return sync == QLatin1String("A"); }
    friend bool operator==(const PortSettings&, const PortSettings&) = default;
};

// The settings of one stream 1..21 of an Ethernet or serial plate (a LinkSetup stream row).
struct StreamSettings
{
    int stream = 0;
    int port = 0; // 0 = unassigned
    bool control = false;
    Marker j2id;
    Marker j2st;
    bool j2cl = false;
    int vcst = 2;
    std::array<bool, ErldCount> erld{};
    friend bool operator==(const StreamSettings&, const StreamSettings&) = default;
};

// One extension slot of the properties window: the kind stored in the database, the kind selected, and a
// port table and a stream table for every plate kind that has ports, so that switching the kind back and
// forth keeps what was edited. The tables of the stored kind come from the database, the others start with
// the defaults of a new plate.
class PlateSlot
{
public:
    explicit PlateSlot(int slot = 1);

    int slot() const { return m_slot; }
    int storedKind() const { return m_storedKind; }
    void setStoredKind(int kind) { m_storedKind = PlateKinds::normalised(kind); }
    int kind() const { return m_kind; }
    void setKind(int kind) { m_kind = PlateKinds::normalised(kind); }
    bool kindChanged() const { return m_kind != m_storedKind; }

    // Tables of a kind (empty for no plate); without argument, of the selected kind.
    QList<PortSettings>& ports(int kind);
    const QList<PortSettings>& ports(int kind) const;
    QList<PortSettings>& ports() { return ports(m_kind); }
    const QList<PortSettings>& ports() const { return ports(m_kind); }
    QList<StreamSettings>& streams(int kind);
    const QList<StreamSettings>& streams(int kind) const;
    QList<StreamSettings>& streams() { return streams(m_kind); }
    const QList<StreamSettings>& streams() const { return streams(m_kind); }
    PortSettings* port(int number); // of the selected kind
    // Defaults of a port of a kind that the database does not hold.
    static PortSettings defaultPort(int port);

    // --- streams of Ethernet and serial ports (selected kind) ---
    QList<int> streamsOf(int port) const;
    QList<int> freeStreams() const;
    // The chosen streams get the port, its other streams are released, its NThread becomes the count.
    void assignStreams(int port, const QList<int>& chosen);
    // Every port's NThread = the number of streams assigned to it.
    void recountThreads();
    // Streams ordered for display: assigned first (by stream number), then unassigned.
    QList<StreamSettings> displayStreams() const;

    // --- serial ports ---
    // Streams a serial port needs for its speed code: "OFF" 0, 1..25 one, 26..32 two, 33 three, 34 five.
    static int streamsNeeded(const QString& br);
    // Corrects the stream assignment of a serial plate to the ports' speeds: a port with too many streams
    // keeps its lowest ones, a port with too few takes free streams in ascending order (port 1 from stream
    // 1 on, port 2 from stream 6 on); NThread follows.
    void distributeSerialStreams();
    // Switches a port between "A" and "S"; going asynchronous lowers a speed code above 17 to "17".
    void setSync(int port, const QString& sync);
    // The matching class of a port for the port matrix: "OFF" except on serial plates, where it is "S_" + br
    // when synchronous and "A_" + bc when asynchronous.
    static QString brmatrix(int kind, const PortSettings& port);

    friend bool operator==(const PlateSlot&, const PlateSlot&) = default;

private:
    int m_slot;
    int m_storedKind = plate::None;
    int m_kind = plate::None;
    QMap<int, QList<PortSettings>> m_ports;
    QMap<int, QList<StreamSettings>> m_streams;
};

} // namespace rc::config
