#pragma once

#include "link/monitor/Job.h"
#include "link/monitor/parse/ReplyWatch.h"
#include "link/monitor/parse/Report.h"
#include "link/monitor/parse/WindowRecords.h"

#include <QList>
#include <QStringView>

// The reply parser of state polling: the values of every complete addressed report, as changes for the
// current-states window of the job's half-set. It writes nothing into the journal.
namespace rc::link::parse {

class StatePollingHost
{
public:
    virtual ~StatePollingHost() = default;
    virtual const TDevice& job() const = 0;
    // Changes for the current-states window of the job's half-set (found by its serial number and ring).
    virtual void stateValues(const QList<StateValue>& values) = 0;
    virtual void emptyBuffer() = 0;
};

// A counting time in seconds as the windows show it: hours:minutes:seconds, the hours counting whole days
// too.
QString durationText(qint64 seconds);

// The window changes for the values of one report (the first is always ClearHighlights).
QList<StateValue> stateValuesOf(const ReportValues& values);

class StatePollingParser
{
public:
    explicit StatePollingParser(StatePollingHost& host);

    // Called after every byte appended to the reply buffer, with the whole buffer (see RingPollingParser).
    void onByte(QStringView buffer)
    {
        followBuffer(buffer);
        m_watch.push(buffer);
        if (ReplyWatch::mayComplete(buffer))
            onLineOrPromptEnd(buffer);
    }
    void bufferEmptied();

private:
    void empty();
    // The buffer was emptied or replaced since the last byte (a parser is asked after every byte): it grows
    // by one byte between calls, anything else means it was emptied (or trimmed) meanwhile.
    void followBuffer(QStringView buffer)
    {
        if (buffer.size() <= m_seen || buffer.size() == 1) [[unlikely]]
            bufferEmptied();
        m_seen = buffer.size();
    }
    void onLineOrPromptEnd(QStringView buffer);

    StatePollingHost& m_host;
    qsizetype m_seen = 0;
    ReplyWatch m_watch;
    IncrementalReportReader m_reader;
};

} // namespace rc::link::parse
