/*
 * Implements the minimal ring polling parser, which only follows whether the addressed half-set
 * answers, and records presence changes in the devices table and the monitoring journal.
 */
#include "link/monitor/BasicParsers.h"

#include "db/Journal.h"
#include "db/SqlUtil.h"
#include "link/Replies.h"

#include <QSqlQuery>

namespace rc::link {

bool recordPresence(ParserContext& context, bool found)
{
    const TDevice& job = context.job();
    if (job.id == 0)
        return false;
    const QSqlDatabase db = context.database();
    QSqlQuery query =
        rc::db::execOrThrow(db, QStringLiteral("select status_device from devices where id=?"), {job.id});
    // Nothing happens without a job, a devices row or a change. Example: with status_device 0 and
    // found true, (0 != 0) is false and differs from found, so the event is written and the status
    // becomes 1.
    if (!query.next() || (query.value(0).toInt() != 0) == found)
        return false;
    query.finish();
    rc::db::JournalEvent event;
    event.device = job.id;
    event.ring = job.loop;
    event.category = -1;
    event.option = 0;
    event.moment = context.now();
    event.text = found ? QStringLiteral("Найдено устройство") : QStringLiteral("Не найдено устройство");
    context.journal().write(event);
    rc::db::execOrThrow(db, QStringLiteral("update devices set status_device=? where id=?"),
                        {found ? 1 : 0, job.id});
    return true;
}

void PresenceParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    // Checked after every byte, not only at prompts, so an unavailable channel drops the job at
    // once.
    if (r.connNotAvailable.matchesAtEnd(text)) {
        recordPresence(context, false);
        context.raiseNewJob();
        context.setScriptPosition(0);
        context.dropCurrentJob();
        buffer.clear();
        return;
    }
    if (!step.prompt)
        return;
    if (r.connAnswered.matchesAtEnd(text))
        recordPresence(context, true);
    buffer.clear();
}

ActivityParser* BasicReplyParsers::parser(LinkMode activity)
{
    return activity == LinkMode::RingPolling ? &m_presence : nullptr;
}

} // namespace rc::link
