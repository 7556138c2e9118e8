#include "link/monitor/parse/Counters.h"

#include "link/monitor/parse/EventTexts.h"

namespace rc::link::parse {

QList<CounterEvent> feedCounter(CounterCell& cell, int counterKind, qint64 count, qint64 time,
                                const QDateTime& now)
{
    return feedCounter(cell, counterKind, count, time, [&now] { return now; });
}

QList<CounterEvent> feedCounter(CounterCell& cell, int counterKind, qint64 count, qint64 time,
                                const std::function<QDateTime()>& clock)
{
    QList<CounterEvent> events;
    // The same counting time as the previous reading: a repeat, nothing new.
    if (cell.isRead() && time == cell.previousTime)
        return events;

    const bool first = !cell.isRead();
    cell.last = count;
    cell.lastTime = time;
    if (first) {
        cell.previous = count;
        cell.previousTime = time;
        cell.alarm = CounterAlarm::None;
        cell.alarmCopy = CounterAlarm::None;
        return events;
    }

    const CounterTexts texts = counterTexts(counterKind);
    auto add = [&](const QString& text, const QDateTime& moment) {
        if (texts.isValid())
            events.append({text, moment});
    };

    if (count == cell.previous) {
        if (cell.alarm == CounterAlarm::Lost) {
            add(texts.prefix + text::Appeared, clock());
        } else if (cell.alarm == CounterAlarm::Pending) {
            add(cell.pendingText, cell.pendingMoment);
            if (cell.alarmCopy == CounterAlarm::Lost)
                add(texts.prefix + text::Appeared, clock());
        }
        cell.alarm = CounterAlarm::Steady;
        cell.alarmCopy = CounterAlarm::Steady;
        return events;
    }

    if (count > cell.previous) {
        const qint64 errors = count - cell.previous;
        if (time - cell.previousTime == errors) {
            // Every second since the last reading was errored: the signal is lost.
            if (cell.alarm != CounterAlarm::Lost)
                add(texts.prefix + text::lost(errors), clock());
            cell.alarm = CounterAlarm::Lost;
            cell.alarmCopy = CounterAlarm::Lost;
        } else if (cell.alarm != CounterAlarm::Lost) {
            // A burst: written once the count stops growing; a further burst replaces it.
            cell.pendingText = text::burst(texts.burst, errors);
            cell.pendingMoment = clock();
            cell.alarm = CounterAlarm::Pending;
        }
    }
    // A smaller count: the counter was reset; nothing to report.
    cell.previous = count;
    cell.previousTime = time;
    return events;
}

} // namespace rc::link::parse
