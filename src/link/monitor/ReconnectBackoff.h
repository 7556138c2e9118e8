#pragma once

#include <QHash>
#include <QString>
#include <chrono>

namespace rc::link {

// Pauses between connection attempts to a gateway that fails.
//
// A session that ends without one command answered (refused, reset, timed out, a gateway that shows its
// prompt and then says nothing) is a failure of its gateway. After the first failure polling leaves the
// gateway alone for `first`, after each further one for twice as long as before, up to `max`; the first
// command answered through the gateway ends the pauses. The outage of a gateway is reported once: from its
// first failure until a command is answered again.
//
// Times are milliseconds of a steady clock, passed in by the caller.
class ReconnectBackoff
{
public:
    using milliseconds = std::chrono::milliseconds;

    explicit ReconnectBackoff(milliseconds first = milliseconds(1000),
                              milliseconds max = milliseconds(30000));
    void setLimits(milliseconds first, milliseconds max);

    // A session to the gateway failed at `now`; returns the failures in a row, this one included.
    int failed(const QString& gateway, qint64 now);
    // A command was answered through the gateway.
    void answered(const QString& gateway);

    // Whether polling must not try the gateway at `now`.
    bool waiting(const QString& gateway, qint64 now) const;
    int failures(const QString& gateway) const;
    // True the first time it is asked during an outage of the gateway (to report it once).
    bool reportOutage(const QString& gateway);
    // The pause after `failures` failures in a row (0 for none).
    milliseconds pauseAfter(int failures) const;

private:
    struct Entry
    {
        int failures = 0;
        qint64 retryAt = 0;
        bool reported = false;
    };
    milliseconds m_first;
    milliseconds m_max;
    QHash<QString, Entry> m_gateways;
};

} // namespace rc::link
