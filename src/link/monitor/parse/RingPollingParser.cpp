/*
 * Turns the ring-polling reply into presence changes and report events: an unreachable "conn"
 * marks the half-set absent and drops the job, an answered one marks it present, and each complete
 * report is read incrementally and handed to DeviceEvents. Emptying the buffer clears every piece
 * of per-buffer state together.
 */
#include "link/monitor/parse/RingPollingParser.h"

#include "link/monitor/parse/EventTexts.h"

namespace rc::link::parse {

RingPollingParser::RingPollingParser(RingPollingHost& host)
    : m_host(host)
{}

void RingPollingParser::bufferEmptied()
{
    m_seen = 0;
    m_watch.reset();
    m_reader.reset();
    m_expectedTexts.clear();
    m_found.reset();
}

void RingPollingParser::empty()
{
    m_host.emptyBuffer();
    bufferEmptied();
}

void RingPollingParser::presence(bool found)
{
    const TDevice& job = m_host.job();
    // The stored status is read at most once per buffer, and a journal entry and a write happen
    // only when it differs from what is reported.
    if (!m_found)
        m_found = m_host.database().deviceFound(job.id);
    if (!m_found || *m_found == found)
        return;
    m_host.journal(db::JournalEvent{job.id, job.loop, LinkEventCategory, 0, m_host.now(),
                                    found ? text::DeviceFound : text::DeviceNotFound});
    m_host.database().setDeviceFound(job.id, found);
    m_found = found;
}

void RingPollingParser::onLineOrPromptEnd(QStringView buffer)
{

    if (m_watch.connNotAvailable()) {
        presence(false);
        m_host.deviceUnreachable();
        empty();
        return;
    }
    if (m_watch.connAnswered())
        presence(true);
    if (m_watch.completeReport()) {
        // A report that arrives for a half-set without a slot is not evaluated.
        if (HalfSetMemory* memory = m_host.memory()) {
            const TDevice& job = m_host.job();
            DeviceEvents events(
                job.id, job.loop, *memory, m_host.expected(), m_host.database(), m_expectedTexts,
                [this](const db::JournalEvent& event) { m_host.journal(event); },
                [this] { return m_host.now(); });
            events.ringReport(m_reader.read(buffer));
        }
    }
    // Checked after the report is read, because emptying resets the reader along with the buffer
    // the report came from.
    if (m_watch.endsWithPrompt())
        empty();
}

} // namespace rc::link::parse
