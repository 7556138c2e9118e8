#include "link/write/RingWrite.h"

#include "db/SqlUtil.h"
#include "link/Replies.h"
#include "link/write/WriteTexts.h"

#include <QSqlQuery>

namespace rc::link::write {

namespace {

const QString Discarded =
    QStringLiteral("\rЗапись настроек кольца в оборудование отменена, записанные изменения "
                   "сброшены во всех полукомплектах.");

bool allRows(const QList<ProgressRow>& rows, const std::function<bool(const QString&)>& test)
{
    if (rows.isEmpty())
        return false;
    for (const ProgressRow& row : rows)
        if (!test(row.status))
            return false;
    return true;
}

bool testMode(ParserContext& context)
{
    return context.board().frame().ringWriteTest;
}

} // namespace

QList<ProgressRow> ringWriteRows(const QSqlDatabase& db, int ring)
{
    QList<ProgressRow> rows;
    QSqlQuery q = rc::db::execOrThrow(
        db,
        QStringLiteral(
            "select name,serialnumber,device,id from devices where visible=true and loop=? order by "
            "device"),
        {ring});
    while (q.next())
        rows << ProgressRow{q.value(1).toString(), q.value(0).toString(), QString()};
    return rows;
}

RingWriteParser::RingWriteParser(WriteShared& shared)
    : m_shared(shared)
{
    m_steady.start();
}

void RingWriteParser::publish(ParserContext& context, int ring, const QString& what,
                              const QVariantMap& values)
{
    context.publish(WindowRecord{WindowKind::Ring, ring, 0, {}, what, values});
}

void RingWriteParser::setRow(ParserContext& context, int ring, const QString& serial, const QString& status)
{
    setProgressStatus<RingWindowState>(context, ring, serial, status);
}

QString RingWriteParser::halfSetName(const RingWindowState& window, const QString& serial) const
{
    return progressHalfSetText(window, serial);
}

void RingWriteParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    const int ring = context.job().isEmpty() ? m_ring : context.job().loop;
    m_sent.follow(context, step);

    const std::optional<RingWindowState> window =
        ring != 0 ? context.board().find<RingWindowState>(ring) : std::nullopt;
    if (!window) {
        if (step.prompt)
            buffer.clear();
        return;
    }
    const int tag = window->actionTag;
    if (m_runs.value(ring).commitSent)
        context.stopIdleTimer(); // the wait for the notifications has its own bound

    if (const QString serial = unreachableSerial(text, context); !serial.isNull()) {
        fail(context, ring, result::Unreachable,
             QStringLiteral("Полукомплект %1 недоступен по каналу управления.")
                     .arg(halfSetName(*window, serial)) +
                 Discarded,
             serial, status::NotFound);
        buffer.clear();
        return;
    }
    if (r.notifiedCancelled.matchesAtEnd(text)) {
        // Only the discard this write asked for ends it; a discard owed from before, sent ahead of a job,
        // cancels nothing of this write.
        if (tag == 3)
            cancelled(context, ring);
        return;
    }
    if (r.notifiedCommitted.matchesAtEnd(text)) {
        const QString serial = r.serial.find(r.notifiedCommitted.find(text));
        committed(context, ring, *window, serial);
        return;
    }
    if (step.prompt && tag == 7 && testMode(context) && r.addressedReport.matchesAtEnd(text) &&
        text.contains(QLatin1String("OERR REPORT"))) {
        testOptics(context, ring, *window, text);
        buffer.clear();
        return;
    }
    if (const QString command = m_sent.refused(text, context, step); !command.isNull()) {
        const QString who = halfSetName(*window, context.job().serialnumber);
        if (tag == 3) {
            finish(context, ring, result::Refused,
                   QStringLiteral(
                       "Не удалось отменить запись настроек кольца: полукомплект %1 не принял команду "
                       "\"%2\".")
                       .arg(who, command));
            context.oweDiscard(ring);
        } else {
            fail(context, ring, result::Refused,
                 QStringLiteral("Полукомплект %1 не принял команду \"%2\".").arg(who, command) + Discarded);
        }
        buffer.clear();
        return;
    }
    if (step.prompt)
        buffer.clear();
}

void RingWriteParser::committed(ParserContext& context, int ring, const RingWindowState& window,
                                const QString& serial)
{
    if (window.actionTag == 1 && testMode(context)) {
        if (serial == context.job().serialnumber)
            testCommit(context, ring, serial);
        return;
    }
    if (window.actionTag != 6)
        return;
    setRow(context, ring, serial, status::Committed);
    context.dropCurrentJob();
    const std::optional<RingWindowState> now = context.board().find<RingWindowState>(ring);
    if (now && allRows(now->rows, [](const QString& s) { return s == status::Committed; })) {
        journalWork(context, journal::RingWriteOption, ring, 0, journal::RingWritten);
        finish(context, ring, result::Done, QString());
    }
}

void RingWriteParser::cancelled(ParserContext& context, int ring)
{
    context.board().modify<RingWindowState>(ring, [](RingWindowState& w) {
        for (ProgressRow& row : w.rows)
            row.status = status::Cancelled;
    });
    const Run run = m_runs.value(ring);
    finish(context, ring, run.failure.isEmpty() ? result::Stopped : run.failure, run.failureText);
}

void RingWriteParser::fail(ParserContext& context, int ring, const QString& result, const QString& text,
                           const QString& serial, const QString& rowStatus)
{
    const std::optional<RingWindowState> window = context.board().find<RingWindowState>(ring);
    if (!window)
        return;
    if (!serial.isEmpty() && !rowStatus.isEmpty())
        setRow(context, ring, serial, rowStatus);
    if (window->actionTag == 3) {
        // The discard itself cannot go through: nothing more can be done now; it stays owed to the ring.
        context.oweDiscard(ring);
        finish(context, ring, result, text);
        return;
    }
    Run& run = m_runs[ring];
    if (run.failure.isEmpty()) {
        run.failure = result;
        run.failureText = text;
    }
    run.commitSent = false;
    context.board().modify<RingWindowState>(ring, [](RingWindowState& w) { w.actionTag = 3; });
    context.setScriptPosition(0);
    context.dropCurrentJob();
}

void RingWriteParser::finish(ParserContext& context, int ring, const QString& result, const QString& text)
{
    context.board().modify<RingWindowState>(ring, [](RingWindowState& w) { w.actionTag = 0; });
    QVariantMap values{{QStringLiteral("result"), result}};
    if (!text.isEmpty())
        values.insert(QStringLiteral("text"), text);
    publish(context, ring, records::Ended, values);
    m_runs.remove(ring);
    if (m_ring == ring)
        m_ring = 0;
    endJob(context);
}

void RingWriteParser::jobStarted(ParserContext& context)
{
    const TDevice& job = context.job();
    m_ring = job.loop;
    m_sent.restart(context);
    const std::optional<RingWindowState> window = context.board().find<RingWindowState>(job.loop);
    if (!window)
        return;
    Run& run = m_runs[job.loop];
    switch (window->actionTag) {
    case 1: {
        const bool empty = std::none_of(context.script().cbegin(), context.script().cend(),
                                        [](const Command& c) { return c.text != cmd::rlbkAll().text; });
        if (empty) {
            const ScriptProblem problem = m_shared.problems.value(
                job.id, ScriptProblem{halfSetText(job.name, job.serialnumber), QStringLiteral("id"),
                                      QStringLiteral("полукомплект не найден")});
            fail(context, job.loop, result::Invalid, problem.message(), job.serialnumber, status::Cancelled);
            return;
        }
        setRow(context, job.loop, job.serialnumber, status::Writing);
        if (testMode(context) && !run.blocksLoaded)
            loadBlocks(context, job.loop, run);
        break;
    }
    case 6:
        run.commitSent = true;
        run.commitDeadline = steadyMs() + m_shared.options.commitWait.count();
        break;
    default:
        break;
    }
}

void RingWriteParser::jobEnded(ParserContext& context)
{
    const int ring = context.job().loop;
    const std::optional<RingWindowState> window = context.board().find<RingWindowState>(ring);
    // "rlbk all" was taken but its outcome was not seen: the discard is done as far as the link can tell.
    if (window && window->actionTag == 3)
        cancelled(context, ring);
}

void RingWriteParser::jobBroken(ParserContext& context)
{
    // The link broke in the middle of the write: whatever was written is discarded before anything else runs
    // on the ring, once the link is back.
    const int ring = context.job().loop;
    context.oweDiscard(ring);
    m_runs.remove(ring);
}

std::optional<TDevice> RingWriteParser::jobTarget(ParserContext& context)
{
    for (const RingWindowState& w : context.snapshot().all<RingWindowState>()) {
        if (w.actionTag == 7) {
            Run& run = m_runs[w.ring];
            if (!run.blocksLoaded)
                loadBlocks(context, w.ring, run);
            const TestCycle::Block block = run.cycle.nextTarget();
            m_ring = w.ring;
            return block.id != 0 ? TDevice{block.id, block.serial, block.name, w.ring, w.address} : TDevice{};
        }
        if (w.actionTag == 6 && m_runs.value(w.ring).commitSent) {
            m_ring = w.ring;
            return TDevice{}; // "cmmt save all" went out: only the notifications are awaited
        }
    }
    return std::nullopt;
}

void RingWriteParser::onPass(ParserContext& context)
{
    // A request for a ring with no half-set in its grid has nothing to write or to discard: it ends at once
    // (else no job could ever serve it and its window would wait for good).
    for (const RingWindowState& w : context.snapshot().all<RingWindowState>()) {
        if (w.rows.isEmpty() && (w.actionTag == 1 || w.actionTag == 3 || w.actionTag == 6)) {
            finish(context, w.ring, w.actionTag == 3 ? result::Stopped : result::Invalid,
                   w.actionTag == 3 ? QString() : QStringLiteral("В кольце нет полукомплектов."));
            return;
        }
    }
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        const int ring = it.key();
        Run& run = it.value();
        const std::optional<RingWindowState> window = context.board().find<RingWindowState>(ring);
        if (!window || window->actionTag == 0) {
            it = m_runs.erase(it); // the write ended or its window went
            continue;
        }
        if (!run.commitSent || window->actionTag != 6 || steadyMs() < run.commitDeadline) {
            ++it;
            continue;
        }
        // Bounded wait: the half-sets that did not confirm their commit are reported, and anything they may
        // still hold uncommitted is discarded.
        QStringList missing;
        for (const ProgressRow& row : window->rows)
            if (row.status != status::Committed)
                missing << halfSetText(row.name, row.serial);
        context.board().modify<RingWindowState>(ring, [](RingWindowState& w) {
            for (ProgressRow& row : w.rows)
                if (row.status != status::Committed)
                    row.status = status::NotFound;
        });
        context.oweDiscard(ring);
        finish(context, ring, result::NoCommit,
               QStringLiteral("Не получено подтверждение записи настроек от полукомплектов: %1.")
                   .arg(missing.join(QStringLiteral(", "))));
        return; // finish() removed the run
    }
}

// --- Test cycle -------------------------------------------------------------------------------------------

void RingWriteParser::loadBlocks(ParserContext& context, int ring, Run& run)
{
    QList<TestCycle::Block> blocks;
    QSqlQuery q = rc::db::execOrThrow(
        context.database(),
        QStringLiteral("select id,serialnumber,name from devices where visible=true and loop=? order by id"),
        {ring});
    while (q.next())
        blocks << TestCycle::Block{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    run.cycle.setBlocks(blocks);
    run.blocksLoaded = true;
}

void RingWriteParser::testCommit(ParserContext& context, int ring, const QString& serial)
{
    Run& run = m_runs[ring];
    if (!run.blocksLoaded)
        loadBlocks(context, ring, run);
    const int device = context.job().id;
    context.dropCurrentJob();
    setRow(context, ring, serial, status::Committed);
    QSqlQuery q = rc::db::execOrThrow(
        context.database(), QStringLiteral("select localserialnumber from namering where kod=?"), {ring});
    const QString local = q.next() ? q.value(0).toString() : QString();
    q.finish();
    run.cycle.committed(device, msOfDay(context.now()), local);
    context.stopIdleTimer();
    context.board().modify<RingWindowState>(ring, [](RingWindowState& w) { w.actionTag = 7; });
    publish(context, ring, records::TestCounter, {{QStringLiteral("seconds"), 0}});
    context.raiseNewJob();
}

void RingWriteParser::testOptics(ParserContext& context, int ring, const RingWindowState& window,
                                 QStringView report)
{
    Run& run = m_runs[ring];
    const QDateTime moment = context.now();
    const TestCycle::Evaluation e =
        run.cycle.evaluate(report, msOfDay(moment), moment.toString(QStringLiteral("hh:mm:ss")));
    if (!e.lines.isEmpty())
        publish(context, ring, records::TestLines, {{QStringLiteral("lines"), e.lines}});
    if (e.stop) {
        // The third increase: the test ends here; nothing is sent.
        finish(context, ring, result::TestStopped, QString());
        return;
    }
    QString committedSerial;
    for (const TestCycle::Block& block : run.cycle.blocks())
        if (block.id == run.cycle.lastCommitted())
            committedSerial = block.serial;
    setRow(context, ring, committedSerial, status::committedFor(e.shownSeconds));
    publish(context, ring, records::TestCounter, {{QStringLiteral("seconds"), e.shownSeconds}});
    context.stopIdleTimer();
    context.dropCurrentJob();
    if (e.nextReading)
        return; // tag 7: the next half-set of the round is read
    // The interval after the commit is over: the next half-set is written; once every half-set has been
    // written and watched, the write starts again from the first row.
    const QString done = status::committedFor(TestCycle::IntervalSeconds);
    context.board().modify<RingWindowState>(ring, [&](RingWindowState& w) {
        if (allRows(w.rows, [&](const QString& s) { return s == done; }))
            for (ProgressRow& row : w.rows)
                row.status.clear();
        w.actionTag = 1;
    });
    Q_UNUSED(window);
}

} // namespace rc::link::write
