/*
 * Holds the slot-kind lookups, the error counters that grow with time, the three configuration
 * layers of a half-set and the default values of its settings and status keys. Every slot-kind
 * query reads one static table, indexed by the enum's value. An ErrorCounter is brought up to date
 * only when it is touched: each read or write first calls advance with the current second, which
 * adds the errors since the last update. A HalfSet reads a setting from one layer and falls back
 * to defaultConfigValue, so a key no command ever set still reports a value; commit, save,
 * rollback and restart copy whole layers over one another.
 */
#include "ringsim/HalfSet.h"

#include <cmath>

namespace rc::ringsim {

namespace {

// One row per slot kind: its enum value, its scenario name, the text the installed-boards report
// prints, and how many Ethernet and digital ports such a board has.
struct SlotInfo
{
    SlotKind kind;
    const char* name;
    const char* report;
    int ethPorts;
    int digitalPorts;
};

// Rows are in the enum's order because info() indexes by the enum's integer value; a new SlotKind
// needs its row at the matching position and a larger array size, or every lookup after it returns
// another kind's row.
const std::array<SlotInfo, 6> Slots{{
    {SlotKind::None, "none", "NOT INSTALLED", 0, 0},
    {SlotKind::E1, "e1", "22 E1 PORTS", 0, 0},
    {SlotKind::Ethernet6, "eth6", "6 ETHERNET 10/100 BASE-T PORTS", 6, 0},
    {SlotKind::Ethernet1, "eth1", "1 ETHERNET 10/100 BASE-T PORT", 1, 0},
    {SlotKind::Digital2, "digital2", "2 DIGITAL PORTS", 0, 2},
    {SlotKind::Digital1, "digital1", "1 DIGITAL PORT", 0, 1},
}};

// Lookup by the enum's ordinal: SlotKind::Ethernet1, the fourth enumerator (value 3), gives the
// row with one Ethernet port and no digital ports.
const SlotInfo& info(SlotKind kind)
{
    return Slots[std::size_t(kind)];
}

// Any matching prefix gives true, whatever its place in the list; an empty list gives false.
bool startsWithAny(const QString& key, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (key.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

QString slotKindName(SlotKind kind)
{
    return QString::fromLatin1(info(kind).name);
}

// The match ignores case, so "ETH6" and "eth6" both give Ethernet6; an unknown name gives nullopt
// rather than None, so a caller can tell "none" from a misspelt name.
std::optional<SlotKind> parseSlotKind(QStringView name)
{
    for (const SlotInfo& slot : Slots) {
        if (name.compare(QLatin1String(slot.name), Qt::CaseInsensitive) == 0)
            return slot.kind;
    }
    return std::nullopt;
}

QString slotKindReport(SlotKind kind)
{
    return QString::fromLatin1(info(kind).report);
}

int ethPortCount(SlotKind kind)
{
    return info(kind).ethPorts;
}

int digitalPortCount(SlotKind kind)
{
    return info(kind).digitalPorts;
}

// Only whole errors ever reach m_count; the fraction waits in m_carry for the next call.
void ErrorCounter::advance(qint64 now)
{
    // A time equal to or before the last update changes nothing, so repeated reads in the same
    // second add no errors twice.
    if (now <= m_updatedAt)
        return;
    const qint64 elapsed = now - m_updatedAt;
    // While lost, each elapsed second counts as one error whatever the rate, and the carry is left
    // untouched.
    if (lost) {
        m_count += elapsed;
    } else if (rate > 0) {
        // Worked example: rate 0.4 over 3 seconds makes the carry 1.2, so the count gains 1 and
        // 0.2 stays for the next call; a rate of zero or less adds nothing.
        m_carry += rate * double(elapsed);
        const double whole = std::floor(m_carry);
        m_count += qint64(whole);
        m_carry -= whole;
    }
    // The update time moves even when nothing was added, so a later change of rate or lost applies
    // only from this second on.
    m_updatedAt = now;
}

// Clearing restarts both the count and the counting time at `now`.
void ErrorCounter::clear(qint64 now)
{
    // Advancing first sets the update time to `now`; without it, the next advance would add the
    // seconds from before the clear to the fresh count.
    advance(now);
    m_count = 0;
    m_carry = 0;
    m_startedAt = now;
}

// A negative count is stored as 0, and the carry is dropped so the count reads exactly as set.
void ErrorCounter::setCount(qint64 count, qint64 now)
{
    advance(now);
    m_count = qMax<qint64>(0, count);
    m_carry = 0;
}

// Moves the start so that time(now) returns the given value: time 60 at now 1000 sets the start to
// 940; a negative time counts as 0.
void ErrorCounter::setTime(qint64 time, qint64 now)
{
    advance(now);
    m_startedAt = now - qMax<qint64>(0, time);
}

qint64 ErrorCounter::count(qint64 now)
{
    advance(now);
    return m_count;
}

// Seconds since the start, reported as 0 when `now` lies before the start.
qint64 ErrorCounter::time(qint64 now)
{
    advance(now);
    return qMax<qint64>(0, now - m_startedAt);
}

// count() and time() both advance to the same `now`; the second call adds nothing because the
// update time already equals `now`.
QString ErrorCounter::line(const QString& name, qint64 now)
{
    QString text = name + u'=' + QString::number(count(now));
    if (!noTime)
        text += QStringLiteral("\tTIME=") + QString::number(time(now));
    return text;
}

HalfSet::HalfSet(QString serialNumber)
    : serial(std::move(serialNumber))
{}

// Boards are numbered from 1; 0, negative numbers and numbers past the array report None, so a
// caller can test any board number without a bounds check.
SlotKind HalfSet::slot(int board) const
{
    if (board < 1 || board > int(boards.size()))
        return SlotKind::None;
    return boards[std::size_t(board - 1)];
}

// Looks only at the pending layer: a key missing there gives the default, not the working value.
QString HalfSet::config(const QString& key) const
{
    const auto it = pending.values.constFind(key);
    return it != pending.values.cend() ? *it : defaultConfigValue(key);
}

QString HalfSet::workingConfig(const QString& key) const
{
    const auto it = working.values.constFind(key);
    return it != working.values.cend() ? *it : defaultConfigValue(key);
}

// The value reaches the working layer on commit and permanent memory on commitAndSave; rollback or
// restart drops it.
void HalfSet::setConfig(const QString& key, const QString& value)
{
    pending.values.insert(key, value);
}

// The key ends up with the same value in all three layers, so it adds no pending change and
// survives rollback and restart.
void HalfSet::setEverywhere(const QString& key, const QString& value)
{
    saved.values.insert(key, value);
    working.values.insert(key, value);
    pending.values.insert(key, value);
}

QString HalfSet::statusValue(const QString& key) const
{
    const auto it = status.constFind(key);
    return it != status.cend() ? *it : defaultStatusValue(key);
}

// QMap's operator[] inserts a default counter on first use, so asking for an unknown key creates
// one whose counting time runs from second 0.
ErrorCounter& HalfSet::counter(const QString& key)
{
    return counters[key];
}

// The whole layer is copied, cross-connection records included; permanent memory is untouched.
void HalfSet::commit()
{
    working = pending;
}

void HalfSet::commitAndSave()
{
    working = pending;
    saved = pending;
}

void HalfSet::rollback()
{
    // Back to the permanent memory: the uncommitted changes and those committed but not saved both go.
    working = saved;
    pending = saved;
}

// Same layer copies as rollback, and every counter restarts its count and time at `now`; the
// restarting flag is not touched here.
void HalfSet::restart(qint64 now)
{
    working = saved;
    pending = saved;
    // Iterates the counters by reference, so the cleared state stays in the map.
    for (ErrorCounter& counter : counters)
        counter.clear(now);
}

// Replaces the whole listing: three main entries first, then one entry for each board kind present
// among E1, 6-port and 1-port Ethernet.
void HalfSet::fillDefaultFirmware()
{
    firmware = {{QStringLiteral("MAIN PROGRAM"), 2, QStringLiteral("14.09.2009"), true},
                {QStringLiteral("MAIN PROGRAM"), 3, QStringLiteral("15.03.2010"), false},
                {QStringLiteral("MAIN CONFIGURATION"), 2, QStringLiteral("15.03.2010"), false}};
    bool e1 = false;
    bool eth6 = false;
    bool eth1 = false;
    // The flags record presence only, so two slots of the same kind still give one entry, and the
    // entries always follow the same order whatever the slot order; digital boards add nothing.
    for (SlotKind kind : boards) {
        e1 = e1 || kind == SlotKind::E1;
        eth6 = eth6 || kind == SlotKind::Ethernet6;
        eth1 = eth1 || kind == SlotKind::Ethernet1;
    }
    if (e1)
        firmware.append({QStringLiteral("BOARD 22 * E1"), 4, QStringLiteral("01.02.2009"), false});
    if (eth6)
        firmware.append(
            {QStringLiteral("BOARD 6 * ETHERNET 10/100BASE-T"), 7, QStringLiteral("03.04.2009"), false});
    if (eth1)
        firmware.append(
            {QStringLiteral("BOARD 1 * ETHERNET 10/100BASE-T"), 5, QStringLiteral("03.04.2009"), false});
    // Either Ethernet kind adds the shared configuration entry, once.
    if (eth6 || eth1)
        firmware.append({QStringLiteral("ETHERNET CONFIGURATION"), 1, QStringLiteral("03.04.2009"), false});
}

// The tests run in order and the first match wins; a key that no test matches gives an empty
// string.
QString defaultConfigValue(const QString& key)
{
    if (key.startsWith(QLatin1String("optic.")))
        return QStringLiteral("ON");
    if (isIdentifierKey(key))
        return QStringLiteral("0");
    // Identifier keys are tested first, so "j0id.w" gives "0" while "j0cl.w" falls through to
    // "OFF" here.
    if (startsWithAny(key, {"j0cl.", "j1cl.", "j2cl.", "erld.ETH", "v3en.", "dinv."}))
        return QStringLiteral("OFF");
    if (key == QLatin1String("sync"))
        return QStringLiteral("a");
    if (key == QLatin1String("subnet") || key.startsWith(QLatin1String("phsl.")))
        return QStringLiteral("0");
    if (key == QLatin1String("ethm"))
        return QStringLiteral("A");
    if (key == QLatin1String("ethd"))
        return QStringLiteral("DCCR");
    if (key.startsWith(QLatin1String("dcc")))
        return QStringLiteral("ON");
    if (key == QLatin1String("phtp"))
        return QStringLiteral("NA");
    if (key == QLatin1String("astp"))
        return QStringLiteral("NZ");
    if (key.startsWith(QLatin1String("tres.")))
        return QStringLiteral("OFF");
    if (key.startsWith(QLatin1String("vcst.")))
        return QStringLiteral("2");
    if (key.startsWith(QLatin1String("erld.C")))
        return QStringLiteral("BIP2 LOS LOF REI RFI RDI AIS");
    if (key.startsWith(QLatin1String("prmd.")))
        return QStringLiteral("OFF");
    if (key.startsWith(QLatin1String("ssel.")))
        return QStringLiteral("w");
    if (key.startsWith(QLatin1String("dmod."))) {
        static const QMap<QString, QString> modes{
            {QStringLiteral("sm"), QStringLiteral("S")},     {QStringLiteral("pm"), QStringLiteral("DCE")},
            {QStringLiteral("intf"), QStringLiteral("V35")}, {QStringLiteral("cts"), QStringLiteral("N")},
            {QStringLiteral("dtr"), QStringLiteral("OFF")},  {QStringLiteral("br"), QStringLiteral("OFF")}};
        // The last dot-separated section picks the value: "dmod.<port>.intf" gives "V35"; an
        // unknown parameter gives an empty string.
        return modes.value(key.section(u'.', -1));
    }
    if (key.startsWith(QLatin1String("dflw."))) {
        static const QMap<QString, QString> flows{{QStringLiteral("sc"), QStringLiteral("1")},
                                                  {QStringLiteral("bc"), QStringLiteral("8")},
                                                  {QStringLiteral("fc"), QStringLiteral("NC")},
                                                  {QStringLiteral("par"), QStringLiteral("POFF")}};
        return flows.value(key.section(u'.', -1));
    }
    if (key.startsWith(QLatin1String("dsyn.")))
        return QStringLiteral("R");
    // A list read through listOf turns the empty string into an empty list.
    return QString(); // lists (eth., dport., v3ad.) are empty
}

// Like defaultConfigValue, the first matching prefix decides, and an unmatched key gives an empty
// string.
QString defaultStatusValue(const QString& key)
{
    if (key.startsWith(QLatin1String("c2.")))
        return QStringLiteral("2");
    if (key.startsWith(QLatin1String("v3tr.")))
        return QStringLiteral("22 22");
    if (key.startsWith(QLatin1String("vcrx.")))
        return QStringLiteral("2 2");
    // The ests handler reads both a port's key and, for each tract, the port key plus "." plus the
    // tract; the keys with more dots get the per-tract text.
    if (key.startsWith(QLatin1String("ests.")))
        return key.count(u'.') > 2 ? QStringLiteral("RXT=DATA TXT=DATA") : QStringLiteral("ACTIVE");
    if (key.startsWith(QLatin1String("trer.")) && key.endsWith(QLatin1String(".kinds")))
        return QStringLiteral("BIP2 LLE RLE REI RFI RDI J2 LOS LOF AIS");
    return QString(); // rx.* and sync: derived unless set
}

// defaultConfigValue uses the same list, so every such key defaults to "0".
bool isIdentifierKey(const QString& key)
{
    return startsWithAny(key,
                         {"v3id.", "v3st.", "j0id.", "j0st.", "j1id.", "j1st.", "j2id.", "j2st.", "rx."});
}

// A quoted argument loses its opening quote and, if present, its closing one, so "\"abc" is
// treated like "\"abc\""; the inner text goes to identifierText.
QString normalizeIdentifier(QStringView argument)
{
    // Anything not starting with a quote, such as a number, is kept as typed.
    if (argument.startsWith(u'"')) {
        QStringView inner = argument.mid(1);
        if (inner.endsWith(u'"'))
            inner.chop(1);
        return rc::link::identifierText(inner);
    }
    return argument.toString();
}

} // namespace rc::ringsim
