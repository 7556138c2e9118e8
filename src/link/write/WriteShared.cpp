/*
 * Helpers shared by the write parsers: the text naming a half-set, finding which half-set a failed
 * command could not reach, spotting a command echoed without its marker, and thin forwards to the
 * control parsers for ending a job and for journal entries.
 */
#include "link/write/WriteShared.h"

#include "link/Replies.h"
#include "link/monitor/control/ControlParsers.h"

namespace rc::link::write {

QString halfSetText(const QString& name, const QString& serial)
{
    return name + QStringLiteral(" (") + serial + u')';
}

QString unreachableSerial(QStringView text, const ParserContext& context)
{
    const ReplyPatterns& r = replies();
    // A "not available or not found" failure carries the serial in its own text, so the serial is
    // searched for in the captured part only.
    if (r.connNotAvailableOrNotFound.matchesAtEnd(text)) {
        const QRegularExpressionMatch m = r.connNotAvailableOrNotFound.match(text);
        return r.serial.find(m.capturedView());
    }
    // The wrong-serial and plain not-available failures name no serial, so the job's own serial
    // stands for the unreachable half-set.
    if (r.connWrongSerial.matchesAtEnd(text) || r.notAvailable.matchesAtEnd(text))
        return context.job().serialnumber.isNull() ? QStringLiteral("") : context.job().serialnumber;
    return QString();
}

bool echoedWithoutMarker(QStringView text, const ParserContext& context, int sentPosition, bool markerSeen)
{
    // Nothing is owed when the marker came, when no command has been sent yet (position 0 or
    // less), when the position runs past the script, or when there is no job.
    if (markerSeen || sentPosition <= 0 || sentPosition > context.script().size() || context.job().isEmpty())
        return false;
    // sentPosition is one past the command sent, hence at(sentPosition - 1); the echo may sit
    // anywhere in the text since the last prompt.
    return text.contains(context.script().at(sentPosition - 1).text);
}

void endJob(ParserContext& context)
{
    rc::link::control::endJobAtOnce(context);
}

void journalWork(ParserContext& context, int option, int ring, int device, const QString& text)
{
    rc::link::control::journalUserWork(context, option, ring, device, text);
}

qint64 msOfDay(const QDateTime& moment)
{
    // Only the time of day counts and the date is dropped: 00:00:01.500 gives 1500.
    return qint64(moment.time().msecsSinceStartOfDay());
}

} // namespace rc::link::write
