/*
 * Turns one half-set's parsed report values into journal events. ringReport checks each report
 * header that is present and hands its values to counter, stateText, ethernetState or
 * sncpSelection. Each of these compares the new value with what HalfSetMemory and ExpectedValues
 * hold, and writes any event through the sink. Expected texts that come from the database are
 * cached per key in ExpectedTextCache. The moment of the events is read at most once per object,
 * and only when an event or a pending burst needs it.
 */
#include "link/monitor/parse/DeviceEvents.h"

#include "link/monitor/parse/EventTexts.h"

namespace rc::link::parse {

namespace {

// Keys of the expected text cache: kind, column and whether the protection path is named.
int cacheKey(int stateKind, int column, bool withProtect)
{
    // Packs kind, column and the protection flag into one key. For example, kind 5, column 3 with
    // protection gives (5*256+3)*2+1 = 2567. Keys stay distinct only while the column is between 0
    // and 255.
    return (stateKind * 256 + column) * 2 + (withProtect ? 1 : 0);
}

// The protection part is appended only when the report named a protection path.
QString pathsText(const QString& waiting, const QString& work, const std::optional<QString>& protect)
{
    QString out = text::Waiting + waiting + text::OnWorkPath + work;
    if (protect)
        out += text::OnProtectPath + *protect;
    return out;
}

// Whether a column has room in the expected values.
bool hasColumn(int column)
{
    // Guards every std::size_t index into the ExpectedValues arrays. A negative or too large
    // column gives false.
    return column >= 0 && column < ExpectedValues::ColumnCount;
}

// Whether the tract's SNCP currently uses the path configured for it.
bool runsAsConfigured(const ExpectedValues& expected, int column)
{
    // Out-of-range columns count as not configured, so J2 counter events and Vc12 labels for them
    // are dropped.
    return hasColumn(column) &&
           expected.configuredWork[std::size_t(column)] == expected.currentWork[std::size_t(column)];
}

// A missing part gives 0, while text that does not parse (such as "12a") or exceeds
// MaxCounterValue gives nullopt. With nullopt, ringReport skips the Ethernet error reading
// altogether.
std::optional<qint64> eerrNumber(const std::optional<QString>& digits)
{
    if (!digits)
        return 0; // a missing part counts as 0
    bool ok = false;
    const qint64 value = digits->toLongLong(&ok);
    if (!ok || value > MaxCounterValue)
        return std::nullopt;
    return value;
}

} // namespace

// A nullopt result is cached as well, so a value missing from the database is not read again until
// clear().
std::optional<QString> ExpectedTextCache::get(int key, const std::function<std::optional<QString>()>& read)
{
    auto it = m_texts.constFind(key);
    if (it != m_texts.constEnd())
        return it.value();
    const std::optional<QString> text = read();
    m_texts.insert(key, text);
    return text;
}

// The moment is fixed here, so now() never consults a clock.
DeviceEvents::DeviceEvents(int deviceId, int ring, HalfSetMemory& memory, ExpectedValues& expected,
                           ParseDatabase& database, ExpectedTextCache& cache, Sink sink, QDateTime now)
    : m_deviceId(deviceId)
    , m_ring(ring)
    , m_memory(memory)
    , m_expected(expected)
    , m_database(database)
    , m_cache(cache)
    , m_sink(std::move(sink))
    , m_now(std::move(now))
{}

// m_now stays empty until now() is first called.
DeviceEvents::DeviceEvents(int deviceId, int ring, HalfSetMemory& memory, ExpectedValues& expected,
                           ParseDatabase& database, ExpectedTextCache& cache, Sink sink,
                           std::function<QDateTime()> clock)
    : m_deviceId(deviceId)
    , m_ring(ring)
    , m_memory(memory)
    , m_expected(expected)
    , m_database(database)
    , m_cache(cache)
    , m_sink(std::move(sink))
    , m_clock(std::move(clock))
{}

// The first call reads the clock, or the local time when there is no clock. Every later call
// returns that same stored moment.
const QDateTime& DeviceEvents::now()
{
    if (!m_now)
        m_now = m_clock ? m_clock() : QDateTime::currentDateTime();
    return *m_now;
}

// Without a sink, events are dropped silently.
void DeviceEvents::write(int category, int column, const QString& text, const QDateTime& moment)
{
    if (m_sink)
        m_sink(db::JournalEvent{m_deviceId, m_ring, category, column, moment, text});
}

// A kind and column without a cell in memory are ignored. The lambda passes now(), so the time is
// read only if feedCounter asks for it.
void DeviceEvents::counter(int counterKind, qint64 time, qint64 count, int column)
{
    CounterCell* cell = m_memory.counter(counterKind, column);
    if (!cell)
        return;
    const QList<CounterEvent> events = feedCounter(*cell, counterKind, count, time, [this] { return now(); });
    for (const CounterEvent& event : events) {
        QString text = event.text;
        // The J2 text appended is the one stored by an earlier J2RD header. Within one report,
        // TRER counters are fed before SSEL updates currentWork.
        if (counterKind == tractErrorCounterKind(TractErrorKind::J2)) {
            // J2 errors count only while the tract runs on its configured path, and name the J2 text.
            if (!runsAsConfigured(m_expected, column))
                continue;
            text += QStringLiteral(" (") + m_expected.j2Text[std::size_t(column)] + u')';
        }
        // Events whose text is "-" are never written.
        if (text == u"-")
            continue;
        write(categoryOfKind(counterKind), column, text, event.moment);
    }
}

// Label kinds have fixed texts. Identifier kinds are read from the database through the cache. J2
// uses the tract's setup, with separate cache entries for the protected and unprotected forms; an
// unknown tract or setup gives nullopt.
std::optional<QString> DeviceEvents::expectedText(int stateKind, int column, const QString& reported)
{
    const bool withProtect = reported.contains(text::ProtectPathMarker);
    switch (stateKind) {
    case kind::Vc4Label:
        return text::ExpectedVc4Label;
    case kind::Vc3Label:
        return text::ExpectedVc3Label;
    case kind::Vc12Label:
        return withProtect ? text::ExpectedVc12LabelProtected : text::ExpectedVc12Label;
    case kind::J0J1Identifier:
    case kind::Vc3Identifier:
        return m_cache.get(cacheKey(stateKind, column, false),
                           [&] { return m_database.expectedIdentifier(m_deviceId, stateKind, column); });
    case kind::J2Identifier:
        return m_cache.get(cacheKey(stateKind, column, withProtect), [&]() -> std::optional<QString> {
            const std::optional<Tract> tract = Tract::fromColumn(column);
            if (!tract)
                return std::nullopt;
            const std::optional<J2Setup> setup = m_database.j2Setup(m_ring, m_deviceId, *tract);
            if (!setup)
                return std::nullopt;
            return expectedJ2Text(*setup, withProtect);
        });
    default:
        return std::nullopt;
    }
}

// A mismatch seen for the first time (no stored text yet) is written at once with the lost marker.
// After that, only a change from a non-empty stored text writes an event, and a repeated text
// writes nothing. For example, stored "A", new "B", expected "A" writes the lost marker + "B".
void DeviceEvents::stateText(int stateKind, const QString& text, int column)
{
    const std::optional<QString> expected = expectedText(stateKind, column, text);
    const QString previous = m_memory.stateText(stateKind, column);
    QString prefix;
    if (expected) {
        if (text != *expected) {
            prefix = text::MarkerLost;
            // A mismatch is reported at once the first time it is seen.
            if (previous.isEmpty())
                write(categoryOfKind(stateKind), column, prefix + text, now());
        } else {
            prefix = text::MarkerAppeared;
        }
    }
    const bool changed = !previous.isEmpty() && previous != text;
    m_memory.setStateText(stateKind, column, text);
    if (!changed)
        return;
    // A sync source change is written as a switch from the previous source. It notes whether the
    // new source equals the expected one.
    if (stateKind == kind::SyncSource)
        write(categoryOfKind(stateKind), column,
              text::syncSwitch(text, previous, text == m_expected.syncText), now());
    else
        write(categoryOfKind(stateKind), column, prefix + text, now());
}

// Column 0 means the place has no column, so the state is ignored. The first state is only stored;
// only later transitions are written.
void DeviceEvents::ethernetState(int place, bool active)
{
    const int column = ethernetColumn(place);
    if (column == 0)
        return;
    const QString state = active ? text::EthernetActive : text::EthernetNotWorking;
    const QString stored = m_memory.ethernetState(place);
    if (state == stored)
        return;
    m_memory.setEthernetState(place, state);
    if (!stored.isEmpty())
        write(kind::EthernetState, column, text::ethernetSwitch(state), now());
}

// Modes other than dynamic or static write nothing, but currentWork is still updated.
// runsAsConfigured reads currentWork for later J2 counters and Vc12 labels.
void DeviceEvents::sncpSelection(int tractColumn, bool work)
{
    if (!hasColumn(tractColumn))
        return;
    const QString mode = m_expected.protectionMode[std::size_t(tractColumn)];
    if (work) {
        if (mode == text::ModeDynamic)
            stateText(kind::SncpSwitch, text::SwitchedToWorkWorkAppeared, tractColumn);
        else if (mode == text::ModeStatic)
            stateText(kind::SncpSwitch, text::SwitchedToWorkProtectLost, tractColumn);
    } else if (mode == text::ModeDynamic || mode == text::ModeStatic) {
        stateText(kind::SncpSwitch, text::SwitchedToProtect, tractColumn);
    }
    m_expected.currentWork[std::size_t(tractColumn)] = work;
}

// Nothing is evaluated unless both the waiting and the received identifiers were reported.
void DeviceEvents::identifierPair(int stateKind, const std::optional<QString>& waiting,
                                  const std::optional<QString>& received, int column)
{
    if (waiting && received)
        stateText(stateKind, text::Waiting + *waiting + text::Received + *received, column);
}

// Each block runs only when its header is present in the report. Counter readings also need both
// their time and their count.
void DeviceEvents::ringReport(const ReportValues& v)
{
    auto counterOf = [this](int counterKind, const std::optional<CounterValues>& values, int column) {
        if (values && values->isComplete())
            counter(counterKind, *values->time, *values->count, column);
    };
    // Column 0 means no tract was reported, so the TRER, J2RD and VCRD blocks are skipped.
    const int tractColumn = v.tract ? tractColumnOf(*v.tract) : 0;

    if (v.has(ReportHeader::Oerr)) {
        counterOf(kind::OpticalErrors, v.west, WestColumn);
        counterOf(kind::OpticalErrors, v.east, EastColumn);
    }
    if (v.has(ReportHeader::Trer) && tractColumn != 0) {
        for (TractErrorKind errorKind : AllTractErrorKinds)
            counterOf(tractErrorCounterKind(errorKind), v.trer[std::size_t(errorKind)], tractColumn);
    }
    if (v.has(ReportHeader::V3er)) {
        for (Vc3Channel channel : AllVc3Channels)
            counterOf(kind::Vc3Errors, v.v3er[std::size_t(channel)], vc3Column(channel));
    }
    if (v.has(ReportHeader::V3b8)) {
        counterOf(kind::Vc3Bip8, v.west, WestColumn);
        counterOf(kind::Vc3Bip8, v.east, EastColumn);
    }
    // When both flags are set, the not-working flag wins and the port is reported as not working.
    if (v.has(ReportHeader::Ests) && v.ethPort && (v.dataActive || v.dataNotWorking)) {
        const int place = ethernetPlace(*v.ethPort);
        if (place != 0)
            ethernetState(place, !v.dataNotWorking);
    }
    if (v.has(ReportHeader::Eerr) && v.ethPort) {
        const int place = ethernetPlace(*v.ethPort);
        const std::optional<qint64> count = eerrNumber(v.eerrErrors);
        const std::optional<qint64> time = eerrNumber(v.eerrTime);
        if (place != 0 && count && time)
            counter(kind::EthernetErrors, *time, *count, ethernetColumn(place));
    }
    if (v.has(ReportHeader::Ssel) && v.ssel) {
        const int column = tractColumnOf(v.ssel->tract);
        if (column != 0)
            sncpSelection(column, v.ssel->work);
    }
    if (v.has(ReportHeader::Sview)) {
        if (const std::optional<SyncInUse> sync = v.sync())
            stateText(kind::SyncSource, syncSourceDescription(sync->source, sync->tract), 0);
    }
    if (v.has(ReportHeader::J0rd)) {
        identifierPair(kind::J0J1Identifier, v.waitingWest, v.receiveWest, j0Column(Side::West));
        identifierPair(kind::J0J1Identifier, v.waitingEast, v.receiveEast, j0Column(Side::East));
    }
    if (v.has(ReportHeader::J1rd)) {
        identifierPair(kind::J0J1Identifier, v.waitingWest, v.receiveWest, j1Column(Side::West));
        identifierPair(kind::J0J1Identifier, v.waitingEast, v.receiveEast, j1Column(Side::East));
    }
    // The path text is stored in j2Text before it is evaluated, so J2 counter events from later
    // reports name it.
    if (v.has(ReportHeader::J2rd) && tractColumn != 0 && v.j2Waiting && v.j2Work) {
        const QString text = pathsText(*v.j2Waiting, *v.j2Work, v.j2Protect);
        m_expected.j2Text[std::size_t(tractColumn)] = text;
        stateText(kind::J2Identifier, text, tractColumn);
    }
    if (v.has(ReportHeader::V3rd)) {
        identifierPair(kind::Vc3Identifier, v.waitingWest, v.receiveWest, WestColumn);
        identifierPair(kind::Vc3Identifier, v.waitingEast, v.receiveEast, EastColumn);
    }
    if (v.has(ReportHeader::C2rd)) {
        if (v.c2West)
            stateText(kind::Vc4Label, *v.c2West, WestColumn);
        if (v.c2East)
            stateText(kind::Vc4Label, *v.c2East, EastColumn);
    }
    if (v.has(ReportHeader::V3tr)) {
        if (v.v3trWest)
            stateText(kind::Vc3Label,
                      text::Waiting + v.v3trWest->waiting + text::Received + v.v3trWest->received,
                      WestColumn);
        if (v.v3trEast)
            stateText(kind::Vc3Label,
                      text::Waiting + v.v3trEast->waiting + text::Received + v.v3trEast->received,
                      EastColumn);
    }
    // VC12 labels are evaluated only while the tract's SNCP runs on its configured path.
    if (v.has(ReportHeader::Vcrd) && tractColumn != 0 && v.vcrdWaiting && v.vcrdWork) {
        if (runsAsConfigured(m_expected, tractColumn))
            stateText(kind::Vc12Label, pathsText(*v.vcrdWaiting, *v.vcrdWork, v.vcrdProtect), tractColumn);
    }
}

} // namespace rc::link::parse
