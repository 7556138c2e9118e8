#include "link/monitor/TrafficChannel.h"

#include <QMutexLocker>
#include <algorithm>
#include <utility>

namespace rc::link {

TrafficChannel::TrafficChannel(qsizetype limit)
    : m_limit(std::max<qsizetype>(limit, 1))
{}

void TrafficChannel::setOpen(bool open)
{
    QMutexLocker lock(&m_mutex);
    m_open.store(open);
    if (!open) {
        m_bytes = QByteArray();
        m_dropped = 0;
        m_told = false;
    }
}

bool TrafficChannel::push(QByteArrayView bytes)
{
    if (bytes.isEmpty() || !m_open.load())
        return false;
    QMutexLocker lock(&m_mutex);
    if (!m_open.load())
        return false;
    if (m_bytes.size() + bytes.size() > m_limit) {
        // The window is behind: what waits is given up at once (cheaper than trimming it chunk by chunk),
        // and of a chunk larger than the limit only its end is kept.
        m_dropped += m_bytes.size();
        m_bytes.clear();
        if (bytes.size() > m_limit) {
            m_dropped += bytes.size() - m_limit;
            bytes = bytes.last(m_limit);
        }
    }
    m_bytes.append(bytes);
    const bool tell = !m_told;
    m_told = true;
    return tell;
}

TrafficChannel::Batch TrafficChannel::take()
{
    QMutexLocker lock(&m_mutex);
    Batch batch;
    batch.bytes = std::exchange(m_bytes, QByteArray());
    batch.dropped = std::exchange(m_dropped, 0);
    m_told = false;
    return batch;
}

qsizetype TrafficChannel::pending() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes.size();
}

} // namespace rc::link
