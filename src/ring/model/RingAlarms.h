#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace rc::ring {

// The active problems of each half-set, taken from the events the monitoring journals for it, for the ring
// diagram: a signal lost ("... пропал", until "... появился"), an identifier or label that differs from the
// expected one ("Маркер пропал", until "Маркер появился"), the half-set not found (until it is found again),
// and error bursts, which count as active for the next few polling rounds of the half-set.
class RingAlarms
{
public:
    // Ring polling jobs of a half-set after which an error burst is over.
    static constexpr int burstRounds = 3;

    // An event journalled for half-set `device` (category as the parsers give it: tract errors 21..30).
    // True when the half-set's alarms changed.
    bool take(int device, int category, int option, const QString& text);
    // A ring polling job of the half-set has ended. True when its alarms changed.
    bool polled(int device);
    // The half-set's alarms as the diagram's tooltip lists them, in a fixed order.
    QStringList alarms(int device) const;
    bool hasAlarms(int device) const { return m_alarms.contains(device); }
    void clear() { m_alarms.clear(); }

    // "Ошибки по оптике, Восток: оптический поток пропал  (кол-во ошибок 12)".
    static QString describe(int category, int option, const QString& text);

private:
    struct Alarm
    {
        QString text;
        int age = -1; // polling jobs since an error burst; -1 for alarms that last until their return
    };
    // Per half-set: alarm key (kind, category, option) -> alarm.
    QHash<int, QMap<qint64, Alarm>> m_alarms;
};

} // namespace rc::ring
