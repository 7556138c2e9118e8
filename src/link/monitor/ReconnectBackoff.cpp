/*
 * Keeps a failure count and a retry time per gateway: failed() counts a failure and schedules the
 * retry, waiting() checks against that time, answered() drops the entry along with its
 * outage-reported mark.
 */
#include "link/monitor/ReconnectBackoff.h"

#include <algorithm>

namespace rc::link {

ReconnectBackoff::ReconnectBackoff(milliseconds first, milliseconds max)
{
    setLimits(first, max);
}

void ReconnectBackoff::setLimits(milliseconds first, milliseconds max)
{
    // A negative first pause clamps to 0, and the maximum never falls below the first.
    m_first = std::max(first, milliseconds(0));
    m_max = std::max(max, m_first);
}

ReconnectBackoff::milliseconds ReconnectBackoff::pauseAfter(int failures) const
{
    if (failures <= 0)
        return milliseconds(0);
    milliseconds pause = m_first;
    // Example with 1000 and 30000: failures 1..6 give 1000, 2000, 4000, 8000, 16000, 30000;
    // doubling stops at the maximum, so large counts cannot overflow.
    for (int i = 1; i < failures && pause < m_max; ++i)
        pause *= 2;
    return std::min(pause, m_max);
}

int ReconnectBackoff::failed(const QString& gateway, qint64 now)
{
    Entry& entry = m_gateways[gateway];
    // The count is capped at 1 << 20.
    entry.failures = std::min(entry.failures + 1, 1 << 20);
    entry.retryAt = now + pauseAfter(entry.failures).count();
    return entry.failures;
}

void ReconnectBackoff::answered(const QString& gateway)
{
    m_gateways.remove(gateway);
}

bool ReconnectBackoff::waiting(const QString& gateway, qint64 now) const
{
    const auto it = m_gateways.constFind(gateway);
    return it != m_gateways.constEnd() && it->failures > 0 && now < it->retryAt;
}

int ReconnectBackoff::failures(const QString& gateway) const
{
    return m_gateways.value(gateway).failures;
}

bool ReconnectBackoff::reportOutage(const QString& gateway)
{
    Entry& entry = m_gateways[gateway];
    if (entry.reported)
        return false;
    entry.reported = true;
    return true;
}

} // namespace rc::link
