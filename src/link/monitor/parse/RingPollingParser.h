#pragma once

#include "db/Journal.h"
#include "link/monitor/Job.h"
#include "link/monitor/parse/DeviceEvents.h"
#include "link/monitor/parse/HalfSetMemory.h"
#include "link/monitor/parse/ParseDatabase.h"
#include "link/monitor/parse/ReplyWatch.h"
#include "link/monitor/parse/Report.h"

#include <QDateTime>
#include <QStringView>

// The reply parser of ring polling: presence of the half-set after "conn", and every report header of a
// complete addressed report turned into journal events through the half-set's memory.
namespace rc::link::parse {

// What the parser needs from the engine that runs ring polling.
class RingPollingHost
{
public:
    virtual ~RingPollingHost() = default;

    virtual const TDevice& job() const = 0;
    // The memory of the job's half-set, or null when it holds no slot of the work list.
    virtual HalfSetMemory* memory() = 0;
    // The expected values of the current job (kept by the engine for the length of the job).
    virtual ExpectedValues& expected() = 0;
    virtual ParseDatabase& database() = 0;
    virtual void journal(const db::JournalEvent& event) = 0;
    virtual QDateTime now() const = 0;
    // The half-set cannot be reached: raise the new-job flag, set the script position to 0 and drop the job.
    virtual void deviceUnreachable() = 0;
    // Empty the reply buffer.
    virtual void emptyBuffer() = 0;
};

class RingPollingParser
{
public:
    explicit RingPollingParser(RingPollingHost& host);

    // Called after every byte appended to the reply buffer, with the whole buffer. Inline: a byte that cannot
    // complete anything (ReplyWatch::mayComplete) costs a few comparisons.
    void onByte(QStringView buffer)
    {
        followBuffer(buffer);
        readTo(buffer);
    }
    // The bytes after which the parser must be asked: only these can complete something it acts on.
    static bool asksAfter(char byte) { return byte == '>' || byte == 'E'; }
    // Called after one or more bytes were appended to the reply buffer, at least after every byte that
    // asksAfter() names, with the whole buffer and its epoch (ReplyBuffer::epoch). The bytes in between are
    // read here, with the same results as when the parser is asked after each of them.
    void onBytes(QStringView buffer, quint64 epoch)
    {
        if (epoch != m_epoch) [[unlikely]] {
            bufferEmptied();
            m_epoch = epoch;
        }
        readTo(buffer);
    }
    // The buffer was emptied (by the parser through the host, or by the engine).
    void bufferEmptied();

private:
    void presence(bool found);
    void empty();
    // The buffer was emptied or replaced since the last byte (a parser is asked after every byte): it grows
    // by one byte between calls, anything else means it was emptied (or trimmed) meanwhile.
    void followBuffer(QStringView buffer)
    {
        if (buffer.size() <= m_seen || buffer.size() == 1) [[unlikely]]
            bufferEmptied();
    }
    void readTo(QStringView buffer)
    {
        m_seen = buffer.size();
        m_watch.push(buffer);
        if (ReplyWatch::mayComplete(buffer))
            onLineOrPromptEnd(buffer);
    }
    void onLineOrPromptEnd(QStringView buffer);

    RingPollingHost& m_host;
    qsizetype m_seen = 0;
    quint64 m_epoch = 0;
    ReplyWatch m_watch;
    IncrementalReportReader m_reader;
    ExpectedTextCache m_expectedTexts;
    std::optional<bool> m_found; // status_device of the job's half-set as read (or written) for this buffer
};

} // namespace rc::link::parse
