#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/monitor/RequestBoard.h"
#include "link/write/SettingsScript.h"

#include <QHash>
#include <chrono>

// What the builders and the parsers of the writes share, and helpers they all use.
namespace rc::link::write {

struct WriteOptions
{
    // How long the notifications of a ring-wide commit are awaited after the command went out.
    std::chrono::milliseconds commitWait{8000};
};

struct WriteShared
{
    WriteOptions options;
    // The problem that stopped the script of a half-set (Devices.id) from being built, for its parser.
    QHash<int, ScriptProblem> problems;
};

// "Узел 2 (100002)".
QString halfSetText(const QString& name, const QString& serial);

// The progress grid of a writing window (`State` has `rows` of ProgressRow): the row of a half-set's serial
// takes a new status; the half-set's text names it by the row's name ("Узел 2 (100002)"), or by its serial
// when no row has it.
template <class State>
void setProgressStatus(ParserContext& context, int ring, const QString& serial, const QString& status)
{
    context.board().modify<State>(ring, [&](State& w) {
        for (ProgressRow& row : w.rows)
            if (row.serial == serial)
                row.status = status;
    });
}
template <class State> QString progressHalfSetText(const State& window, const QString& serial)
{
    for (const ProgressRow& row : window.rows)
        if (row.serial == serial)
            return halfSetText(row.name, serial);
    return serial;
}
// The serial number of a half-set that a failed "conn" (or an addressed command) says cannot be reached,
// when the text ends with such a failure; a null string otherwise. A malformed serial gives the job's one.
QString unreachableSerial(QStringView text, const ParserContext& context);
// Whether the answer of the command sent last has come without its marker: the text (since the last prompt)
// holds its echo and ends with the prompt.
bool echoedWithoutMarker(QStringView text, const ParserContext& context, int sentPosition, bool markerSeen);
// Which command of the script the received bytes answer and whether its marker has come back: a prompt after
// the echo of a command whose marker never came means the half-set did not take the command.
class SentCommandWatch
{
public:
    // At a job's start: nothing is owed yet.
    void restart(const ParserContext& context)
    {
        m_position = context.scriptPosition();
        m_markerSeen = true;
    }
    // With every received byte.
    void follow(const ParserContext& context, const ReplyBuffer::Step& step)
    {
        if (const int position = context.scriptPosition(); position != m_position) {
            m_position = position;
            m_markerSeen = false;
        }
        if (step.marker)
            m_markerSeen = true;
    }
    // The command the half-set did not take, once its answer is complete; a null string otherwise.
    QString refused(QStringView text, const ParserContext& context, const ReplyBuffer::Step& step) const
    {
        if (!step.prompt || !echoedWithoutMarker(text, context, m_position, m_markerSeen))
            return {};
        return context.script().at(m_position - 1).text;
    }

private:
    int m_position = -1;
    bool m_markerSeen = true;
};
// Ends the current job at once (activity 0, script position 0, job dropped, new job raised).
void endJob(ParserContext& context);
// A user-work entry (category 15) of the journal.
void journalWork(ParserContext& context, int option, int ring, int device, const QString& text);
// Milliseconds since midnight of a moment.
qint64 msOfDay(const QDateTime& moment);

} // namespace rc::link::write
