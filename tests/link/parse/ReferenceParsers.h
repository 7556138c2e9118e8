/*
 * Reference parsers that check every pattern of replies() against the whole buffered text on each
 * call, so their results can be held against the real ring-polling and state-polling parsers. Both
 * empty the host's buffer when the not-available reply or a prompt matches. The ring variant also
 * keeps two things between calls until the buffer is emptied: a cache of expected texts, and
 * whether the device is currently found.
 */
#pragma once

// The reply parsers of ring polling and state polling written the plain way: after every byte, every
// pattern is asked over the whole buffer. Slow (quadratic in a reply's length) but obviously what the
// language says; the tests hold the real parsers to the same results, and the benchmark compares costs.

#include "link/Replies.h"
#include "link/monitor/parse/RingPollingParser.h"
#include "link/monitor/parse/StatePollingParser.h"

class NaiveRingPolling
{
public:
    explicit NaiveRingPolling(rc::link::parse::RingPollingHost& host)
        : m_host(host)
    {}

    // The checks run in a fixed order. The not-available reply returns early, so no report or
    // prompt is looked at in that text. A text holding both an addressed report and a prompt has
    // its report handled before the buffer is emptied.
    void onByte(QStringView text)
    {
        using namespace rc::link;
        using namespace rc::link::parse;
        const ReplyPatterns& r = replies();
        if (r.connNotAvailable.matches(text)) {
            presence(false);
            m_host.deviceUnreachable();
            empty();
            return;
        }
        if (r.connAnswered.matches(text))
            presence(true);
        if (r.addressedReport.matches(text)) {
            // Without half-set memory from the host, a matched report is dropped and nothing is
            // journalled for it.
            if (HalfSetMemory* memory = m_host.memory()) {
                const TDevice& job = m_host.job();
                DeviceEvents events(
                    job.id, job.loop, *memory, m_host.expected(), m_host.database(), m_expected,
                    [this](const rc::db::JournalEvent& e) { m_host.journal(e); }, m_host.now());
                events.ringReport(readReport(text));
            }
        }
        if (r.prompt.matches(text))
            empty();
    }

private:
    // Writes a journal row only on a change of presence. The database's found flag is read once
    // per buffer and kept in m_found. Nothing is written while m_found holds no value or already
    // equals found; for example, found true against a stored true writes nothing.
    void presence(bool found)
    {
        const rc::link::TDevice& job = m_host.job();
        if (!m_found)
            m_found = m_host.database().deviceFound(job.id);
        if (!m_found || *m_found == found)
            return;
        m_host.journal(rc::db::JournalEvent{job.id, job.loop, -1, 0, m_host.now(),
                                            found ? QStringLiteral("Найдено устройство")
                                                  : QStringLiteral("Не найдено устройство")});
        m_host.database().setDeviceFound(job.id, found);
        m_found = found;
    }
    // The cache and found state are cleared together with the buffer, so the next reply begins
    // with a fresh database read.
    void empty()
    {
        m_host.emptyBuffer();
        m_expected.clear();
        m_found.reset();
    }

    rc::link::parse::RingPollingHost& m_host;
    rc::link::parse::ExpectedTextCache m_expected;
    std::optional<bool> m_found;
};

class NaiveStatePolling
{
public:
    explicit NaiveStatePolling(rc::link::parse::StatePollingHost& host)
        : m_host(host)
    {}

    void onByte(QStringView text)
    {
        using namespace rc::link;
        using namespace rc::link::parse;
        const ReplyPatterns& r = replies();
        // The not-available reply becomes a single message value for the host, and the rest of the
        // checks are skipped.
        if (r.connNotAvailable.matches(text)) {
            m_host.stateValues({StateValue{
                StateValue::Kind::Message, {}, {}, 0, QStringLiteral("Не найдено устройство"), false}});
            m_host.emptyBuffer();
            return;
        }
        if (r.addressedReport.matches(text))
            m_host.stateValues(stateValuesOf(readReport(text)));
        if (r.prompt.matches(text))
            m_host.emptyBuffer();
    }

private:
    rc::link::parse::StatePollingHost& m_host;
};
