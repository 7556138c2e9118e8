#pragma once

#include "db/Journal.h"
#include "link/monitor/ActivityParser.h"
#include "link/monitor/parse/HalfSetMemory.h"
#include "link/monitor/parse/ParseDatabase.h"
#include "link/monitor/parse/Report.h"

#include <QDateTime>
#include <QHash>
#include <functional>

// Turns what one half-set reports into journal events: counter events, state text events, the Ethernet port
// state and the SNCP selection, each compared with what the half-set's memory holds.
namespace rc::link::parse {

// The expected texts of state kinds that come from the database, read once per reply and then reused
// (a reply may be evaluated more than once while it arrives).
class ExpectedTextCache
{
public:
    void clear() { m_texts.clear(); }
    // Looks the text up, reading it with `read` the first time.
    std::optional<QString> get(int key, const std::function<std::optional<QString>()>& read);

private:
    QHash<int, std::optional<QString>> m_texts;
};

class DeviceEvents
{
public:
    using Sink = std::function<void(const db::JournalEvent&)>;

    // The half-set (id and ring), its memory, the expectations of the job, the database, where events go,
    // and the moment of the reading.
    DeviceEvents(int deviceId, int ring, HalfSetMemory& memory, ExpectedValues& expected,
                 ParseDatabase& database, ExpectedTextCache& cache, Sink sink, QDateTime now);
    // The same with the moment read from `clock` once, when the first event or pending burst needs it
    // (reading the local time costs more than evaluating a report that changes nothing).
    DeviceEvents(int deviceId, int ring, HalfSetMemory& memory, ExpectedValues& expected,
                 ParseDatabase& database, ExpectedTextCache& cache, Sink sink,
                 std::function<QDateTime()> clock);

    // A reading of a counter of a kind in a column.
    void counter(int counterKind, qint64 time, qint64 count, int column);
    // A reported state text of a kind in a column, compared with what is expected and with the last one.
    void stateText(int stateKind, const QString& text, int column);
    // The data transmission state of an Ethernet port (its place in the port table) has been reported.
    void ethernetState(int place, bool active);
    // The SNCP of a tract has been reported on the working or the protection path.
    void sncpSelection(int tractColumn, bool work);

    // Evaluates every report header of a complete addressed report of ring polling.
    void ringReport(const ReportValues& values);

    // The expected text of a state kind and column for a reported text; nullopt when there is none.
    std::optional<QString> expectedText(int stateKind, int column, const QString& reported);

private:
    void write(int category, int column, const QString& text, const QDateTime& moment);
    const QDateTime& now();
    void identifierPair(int stateKind, const std::optional<QString>& waiting,
                        const std::optional<QString>& received, int column);

    int m_deviceId;
    int m_ring;
    HalfSetMemory& m_memory;
    ExpectedValues& m_expected;
    ParseDatabase& m_database;
    ExpectedTextCache& m_cache;
    Sink m_sink;
    std::function<QDateTime()> m_clock;
    std::optional<QDateTime> m_now;
};

} // namespace rc::link::parse
