/*
 * Tracks the active alarms of each half-set from the events journalled for it. take turns an
 * event's category and text into a key (kind, category, option) and raises or clears that alarm.
 * polled ages error bursts and drops them after burstRounds polling jobs. alarms lists the texts
 * in key order. A half-set with no alarm left is removed from the map, so hasAlarms reflects it
 * directly.
 */
#include "ring/model/RingAlarms.h"

#include "db/Dictionaries.h"

#include <optional>

namespace rc::ring {

namespace {

// The kind is the top field of the key, so the alarms of a half-set list in the order signal lost,
// burst, marker, not found.
enum Kind : qint64
{
    SignalLost = 1,
    Burst = 2,
    Marker = 3,
    NotFound = 4
};

qint64 key(Kind kind, int category, int option)
{
    // For example, key(SignalLost, 1, 3) is (1<<40)|(1001<<20)|3. The 1000 offset keeps categories
    // down to -1000 non-negative in their field. The mask keeps the option inside its 20 bits so
    // that it cannot spill into the category.
    return (qint64(kind) << 40) | (qint64(category + 1000) << 20) | qint64(option & 0xFFFFF);
}

bool isCounterCategory(int category)
{
    // These categories report counted errors, including the tract errors 21..30.
    return category == 1 || category == 4 || category == 5 || category == 6 || category == 7 ||
           (category >= 21 && category <= 30);
}

bool isStateCategory(int category)
{
    return category == 2 || category == 3 || category == 8 || category == 9 || category == 12 ||
           category == 14;
}

// Journal text may span several lines. Replacing line breaks and collapsing runs of whitespace
// gives one tooltip line.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

} // namespace

QString RingAlarms::describe(int category, int option, const QString& text)
{
    // Tract error categories 21..30 are named through dictionary category 4. When several entries
    // share a kod, the last one wins, and option 0 adds no name.
    const int stored = category >= 21 && category <= 30 ? 4 : category;
    QString where;
    for (const rc::db::Category& c : rc::db::Dictionaries::categories())
        if (c.kod == stored)
            where = c.name;
    for (const rc::db::Option& o : rc::db::Dictionaries::options())
        if (o.kod == option && option != 0)
            where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + o.name;
    return where.isEmpty() ? oneLine(text) : where + QStringLiteral(": ") + oneLine(text);
}

bool RingAlarms::take(int device, int category, int option, const QString& text)
{
    // Events without a half-set are ignored.
    if (device == 0)
        return false;
    std::optional<qint64> set;   // an alarm raised by the event
    std::optional<qint64> clear; // an alarm ended by it
    int age = -1;
    // Category -1 carries the found and not-found events of a half-set, which are matched by exact
    // text.
    if (category == -1) {
        if (text == QStringLiteral("Не найдено устройство"))
            set = key(NotFound, 0, 0);
        else if (text == QStringLiteral("Найдено устройство"))
            clear = key(NotFound, 0, 0);
    } else if (isCounterCategory(category)) {
        // "появился" is tested first, so a text holding both words clears. Any other counter text
        // is an error burst, which starts at age 0.
        if (text.contains(QStringLiteral("появился"))) {
            clear = key(SignalLost, category, option);
        } else if (text.contains(QStringLiteral("пропал"))) {
            set = key(SignalLost, category, option);
        } else {
            set = key(Burst, category, option);
            age = 0;
        }
    } else if (isStateCategory(category)) {
        if (text.startsWith(QStringLiteral("Маркер пропал")))
            set = key(Marker, category, option);
        else if (text.startsWith(QStringLiteral("Маркер появился")))
            clear = key(Marker, category, option);
    }
    bool changed = false;
    if (clear) {
        auto it = m_alarms.find(device);
        // A clear counts as a change only when the alarm existed, and the half-set's entry goes
        // once it is empty.
        if (it != m_alarms.end() && it->remove(*clear) > 0) {
            changed = true;
            if (it->isEmpty())
                m_alarms.erase(it);
        }
    }
    if (set) {
        // operator[] creates the alarm when it is new. A repeated burst resets its age to 0, which
        // counts as a change only if its age or text differs.
        Alarm& alarm = m_alarms[device][*set];
        const QString described = describe(category, option, text);
        changed = changed || alarm.text != described || alarm.age != age;
        alarm.text = described;
        alarm.age = age;
    }
    return changed;
}

bool RingAlarms::polled(int device)
{
    auto it = m_alarms.find(device);
    if (it == m_alarms.end())
        return false;
    bool changed = false;
    for (auto alarm = it->begin(); alarm != it->end();) {
        // Alarms of age -1 never expire. A burst at age 0 survives three polls (ages 1, 2 and 3)
        // and is erased on the fourth, when its age becomes 4, which is greater than burstRounds.
        if (alarm->age >= 0 && ++alarm->age > burstRounds) {
            alarm = it->erase(alarm);
            changed = true;
        } else {
            ++alarm;
        }
    }
    if (it->isEmpty())
        m_alarms.erase(it);
    return changed;
}

QStringList RingAlarms::alarms(int device) const
{
    QStringList texts;
    const auto it = m_alarms.constFind(device);
    if (it != m_alarms.constEnd())
        for (const Alarm& alarm : *it)
            texts << alarm.text;
    return texts;
}

} // namespace rc::ring
