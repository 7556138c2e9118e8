/*
 * Holds the editable port and stream tables of one extension slot, one pair of tables per plate
 * kind, and keeps the streams of Ethernet and serial plates tied to ports. Each stream row stores
 * the number of the port that owns it, with 0 meaning free. A port's nThread is recomputed from
 * those rows by assignStreams, recountThreads and distributeSerialStreams, so ownership should
 * change only through them. The methods without a kind argument act on the kind last given to
 * setKind.
 */
#include "config/model/PlateSlot.h"

#include <algorithm>

namespace rc::config {

QStringList erldNames()
{
    return {QStringLiteral("BIP2"), QStringLiteral("LOS"), QStringLiteral("LOF"), QStringLiteral("REI"),
            QStringLiteral("RFI"),  QStringLiteral("RDI"), QStringLiteral("AIS")};
}

PlateSlot::PlateSlot(int slot)
    : m_slot(slot)
{
    // Every kind with ports gets a table of default ports. Each port takes the kind's fixed stream
    // count when that count is not 0 (E1: 1 per port). Ethernet and serial kinds also get all 21
    // streams, unassigned.
    for (const PlateKind& kind : PlateKinds::all()) {
        if (kind.ports == 0)
            continue;
        QList<PortSettings>& ports = m_ports[kind.kod];
        for (int p = 1; p <= kind.ports; ++p) {
            PortSettings port = defaultPort(p);
            if (kind.nThread != 0)
                port.nThread = kind.nThread;
            ports.append(port);
        }
        if (PlateKinds::carriesStreams(kind.kod)) {
            QList<StreamSettings>& streams = m_streams[kind.kod];
            for (int s = 1; s <= plate::StreamCount; ++s) {
                StreamSettings stream;
                stream.stream = s;
                streams.append(stream);
            }
        }
    }
}

PortSettings PlateSlot::defaultPort(int port)
{
    PortSettings p;
    p.port = port;
    return p;
}

QList<PortSettings>& PlateSlot::ports(int kind)
{
    // operator[] adds an empty table for a kind that has none, such as no plate. The const
    // overload instead returns a shared empty list and inserts nothing.
    return m_ports[PlateKinds::normalised(kind)];
}

const QList<PortSettings>& PlateSlot::ports(int kind) const
{
    static const QList<PortSettings> empty;
    const auto it = m_ports.constFind(PlateKinds::normalised(kind));
    return it == m_ports.constEnd() ? empty : *it;
}

QList<StreamSettings>& PlateSlot::streams(int kind)
{
    return m_streams[PlateKinds::normalised(kind)];
}

const QList<StreamSettings>& PlateSlot::streams(int kind) const
{
    static const QList<StreamSettings> empty;
    const auto it = m_streams.constFind(PlateKinds::normalised(kind));
    return it == m_streams.constEnd() ? empty : *it;
}

PortSettings* PlateSlot::port(int number)
{
    // Only the selected kind's ports are searched, so with no plate selected this returns null.
    for (PortSettings& p : ports())
        if (p.port == number)
            return &p;
    return nullptr;
}

QList<int> PlateSlot::streamsOf(int port) const
{
    QList<int> out;
    for (const StreamSettings& s : streams())
        if (s.port == port && port != 0)
            out.append(s.stream);
    return out;
}

QList<int> PlateSlot::freeStreams() const
{
    QList<int> out;
    for (const StreamSettings& s : streams())
        if (s.port == 0)
            out.append(s.stream);
    return out;
}

void PlateSlot::assignStreams(int port, const QList<int>& chosen)
{
    for (StreamSettings& s : streams()) {
        // A chosen stream is taken from whichever port held it. Only this port's NThread is
        // recounted below; other ports' counts change only with recountThreads.
        if (chosen.contains(s.stream))
            s.port = port;
        else if (s.port == port)
            s.port = 0;
    }
    if (PortSettings* p = this->port(port))
        p->nThread = static_cast<int>(streamsOf(port).size());
}

void PlateSlot::recountThreads()
{
    for (PortSettings& p : ports())
        p.nThread = static_cast<int>(streamsOf(p.port).size());
}

QList<StreamSettings> PlateSlot::displayStreams() const
{
    QList<StreamSettings> out = streams();
    // Assigned streams come before unassigned ones, and each group is ordered by stream number.
    std::stable_sort(out.begin(), out.end(), [](const StreamSettings& a, const StreamSettings& b) {
        if ((a.port == 0) != (b.port == 0))
            return a.port != 0;
        return a.stream < b.stream;
    });
    return out;
}

int PlateSlot::streamsNeeded(const QString& br)
{
    bool ok = false;
    const int code = br.toInt(&ok);
    // A non-numeric code such as "OFF", or one below 1, needs no streams; so does any code above
    // 34. For example, "28" gives 2.
    if (!ok || code < 1)
        return 0;
    if (code <= 25)
        return 1;
    if (code <= 32)
        return 2;
    if (code == 33)
        return 3;
    if (code == 34)
        return 5;
    return 0;
}

void PlateSlot::distributeSerialStreams()
{
    if (!PlateKinds::isSerial(m_kind))
        return;
    QList<StreamSettings>& list = streams();
    // Release surplus streams first (a port keeps its lowest-numbered ones), then fill the ports.
    for (const PortSettings& p : ports()) {
        const int need = streamsNeeded(p.br);
        int kept = 0;
        for (StreamSettings& s : list) {
            if (s.port != p.port)
                continue;
            if (kept < need)
                ++kept;
            else
                s.port = 0;
        }
    }
    for (PortSettings& p : ports()) {
        const int need = streamsNeeded(p.br);
        int have = static_cast<int>(streamsOf(p.port).size());
        // Port 2 only takes streams from 6 upward, and every other port from 1 upward.
        const int from = p.port == 2 ? 6 : 1;
        for (StreamSettings& s : list) {
            if (have >= need)
                break;
            if (s.port == 0 && s.stream >= from) {
                s.port = p.port;
                ++have;
            }
        }
        // NThread is set to the count actually reached, which stays below the need when no free
        // stream is left.
        p.nThread = have;
    }
}

void PlateSlot::setSync(int port, const QString& sync)
{
    PortSettings* p = this->port(port);
    if (!p)
        return;
    p->sync = sync;
    if (p->isAsynchronous()) {
        bool ok = false;
        const int code = p->br.toInt(&ok);
        // Only numeric codes 18..34 are lowered to "17"; "OFF" and codes up to 17 are kept.
        if (ok && code > 17 && code <= 34)
            p->br = QStringLiteral("17");
    }
}

QString PlateSlot::brmatrix(int kind, const PortSettings& port)
{
    if (!PlateKinds::isSerial(kind))
        return QStringLiteral("OFF");
    // A synchronous port with br "20" gives "S_20", and an asynchronous one with bc "8" gives
    // "A_8". Every non-serial port shares "OFF".
    return port.isAsynchronous() ? QStringLiteral("A_") + port.bc : QStringLiteral("S_") + port.br;
}

} // namespace rc::config
