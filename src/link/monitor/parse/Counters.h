#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// The error counter state machine: one cell per half-set, counter kind and column. It turns successive
// readings (count, counting time) into journal events: an error burst is reported once the count stops
// growing, a lost signal when every second since the last reading was errored, its return when the count
// stands still again.
namespace rc::link::parse {

enum class CounterAlarm
{
    None = 0,
    Steady = 1,
    Lost = 2,
    Pending = 3
};

struct CounterCell
{
    qint64 last = -1; // -1: never read
    qint64 lastTime = 0;
    qint64 previous = 0;
    qint64 previousTime = 0;
    CounterAlarm alarm = CounterAlarm::None;
    CounterAlarm alarmCopy = CounterAlarm::None;
    QString pendingText;
    QDateTime pendingMoment;

    bool isRead() const { return last != -1; }
    bool operator==(const CounterCell&) const = default;
};

// An event the counter state machine asks to write: the text and its moment.
struct CounterEvent
{
    QString text;
    QDateTime moment;
    bool operator==(const CounterEvent&) const = default;
};

// Feeds one reading of a counter of `counterKind` into its cell; returns the events to write, in order.
// `now` is the moment of the reading. Kinds without counter texts give no events (the cell still moves).
QList<CounterEvent> feedCounter(CounterCell& cell, int counterKind, qint64 count, qint64 time,
                                const QDateTime& now);
// The same with the moment read from `clock` only when it is needed (an event or a pending burst).
QList<CounterEvent> feedCounter(CounterCell& cell, int counterKind, qint64 count, qint64 time,
                                const std::function<QDateTime()>& clock);

} // namespace rc::link::parse
