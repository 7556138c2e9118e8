/*
 * Parses the equipment's replies during a ring-wide settings write and picks its jobs from the
 * ring window's action tag on the request board. onByte first passes each step to the shared
 * RingWideWrite helper. It then looks for commit notifications and, in test mode under tag 7, for
 * optics reports. jobTarget and jobStarted choose the next half-set for each ring, and onPass ends
 * requests whose ring has no half-sets. In test mode a commit switches the window to tag 7, and
 * each optics report either ends the test, reads the next half-set, or sets the tag back to 1. The
 * per-ring Run state, a test cycle plus a loaded flag, lives in m_write.runs keyed by ring.
 */
#include "link/write/RingWrite.h"

#include "db/SqlUtil.h"
#include "link/Replies.h"
#include "link/write/WriteTexts.h"

#include <QSqlQuery>

namespace rc::link::write {

namespace {

// The operator message handed to the shared write helper at construction; its leading \r starts it
// on a new line, as the other messages here do.
const QString Discarded =
    QStringLiteral("\rЗапись настроек кольца в оборудование отменена, записанные изменения "
                   "сброшены во всех полукомплектах.");

// True only for a non-empty list whose every status passes the test; an empty grid returns false,
// so a ring without rows never counts as fully committed.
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
    // The board frame's ringWriteTest flag chooses the test cycle over a plain commit in every
    // place that calls this.
    return context.board().frame().ringWriteTest;
}

} // namespace

QList<ProgressRow> ringWriteRows(const QSqlDatabase& db, int ring)
{
    QList<ProgressRow> rows;
    // Ordered by the device column, which is the grid order; id and device are selected but only
    // name (0) and serial number (1) are read.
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
    : m_write(shared, &RingWindowState::actionTag, WindowKind::Ring, Discarded)
{}

void RingWriteParser::publish(ParserContext& context, int ring, const QString& what,
                              const QVariantMap& values)
{
    context.publish(WindowRecord{WindowKind::Ring, ring, 0, {}, what, values});
}

void RingWriteParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    const int ring = m_write.currentRing(context);
    // If the common reader gives back no window state, nothing below runs for this byte.
    const std::optional<RingWindowState> window = m_write.readCommon(buffer, step, context, ring);
    if (!window)
        return;
    if (r.notifiedCommitted.matchesAtEnd(text)) {
        // The serial is searched for inside the text matched by the notification pattern, not
        // inside the whole buffer.
        const QString serial = r.serial.find(r.notifiedCommitted.find(text));
        committed(context, ring, *window, serial);
        return;
    }
    // An optics report counts only at a prompt, under tag 7, in test mode, and only if the
    // addressed report contains "OERR REPORT". The buffer is then cleared so the same report is
    // not evaluated again.
    if (step.prompt && window->actionTag == 7 && testMode(context) && r.addressedReport.matchesAtEnd(text) &&
        text.contains(QLatin1String("OERR REPORT"))) {
        testOptics(context, ring, *window, text);
        buffer.clear();
        return;
    }
    // %1 receives the half-set and %2 the refused command when the helper fills in the template; a
    // handled refusal ends this byte.
    if (m_write.readRefused(
            buffer, step, context, ring, *window,
            QStringLiteral(
                "Не удалось отменить запись настроек кольца: полукомплект %1 не принял команду \"%2\".")))
        return;
    // Between prompts the bytes keep accumulating; at a prompt the buffer is emptied so the next
    // reply is matched on its own.
    if (step.prompt)
        buffer.clear();
}

void RingWriteParser::committed(ParserContext& context, int ring, const RingWindowState& window,
                                const QString& serial)
{
    // During a test write (tag 1), only the notification from the half-set of the current job
    // counts; commits from other half-sets are ignored.
    if (window.actionTag == 1 && testMode(context)) {
        if (serial == context.job().serialnumber)
            testCommit(context, ring, serial);
        return;
    }
    if (window.actionTag != 6)
        return;
    // The row is updated before the window is read again below, so the fresh board state already
    // includes this commit; the passed-in window is the state from before it.
    m_write.setRow(context, ring, serial, status::Committed);
    context.dropCurrentJob();
    const std::optional<RingWindowState> now = context.board().find<RingWindowState>(ring);
    // Example: with three rows, two of them "Committed", the write keeps waiting; the third commit
    // journals the ring write and finishes it with Done.
    if (now && allRows(now->rows, [](const QString& s) { return s == status::Committed; })) {
        journalWork(context, journal::RingWriteOption, ring, 0, journal::RingWritten);
        m_write.finish(context, ring, result::Done, QString());
    }
}

void RingWriteParser::jobStarted(ParserContext& context)
{
    const TDevice& job = context.job();
    m_write.activeRing = job.loop;
    m_write.sent.restart(context);
    const std::optional<RingWindowState> window = context.board().find<RingWindowState>(job.loop);
    if (!window)
        return;
    // operator[] creates an empty Run for a ring that has not been seen before.
    Run& run = m_write.runs[job.loop];
    switch (window->actionTag) {
    case 1:
        // Blocks are loaded only once per Run, and only after the half-set start succeeds in test
        // mode.
        if (m_write.startHalfSet(context) && testMode(context) && !run.blocksLoaded)
            loadBlocks(context, job.loop, run);
        break;
    case 6:
        m_write.awaitCommit(run);
        break;
    default:
        break;
    }
}

void RingWriteParser::jobEnded(ParserContext& context)
{
    m_write.jobEnded(context);
}

void RingWriteParser::jobBroken(ParserContext& context)
{
    m_write.jobBroken(context);
}

std::optional<TDevice> RingWriteParser::jobTarget(ParserContext& context)
{
    // Windows are scanned in snapshot order, and the first tag-7 window, or tag-6 window whose
    // commit has gone out, wins; nullopt means no window needs a job.
    for (const RingWindowState& w : context.snapshot().all<RingWindowState>()) {
        if (w.actionTag == 7) {
            Run& run = m_write.runs[w.ring];
            if (!run.blocksLoaded)
                loadBlocks(context, w.ring, run);
            const TestCycle::Block block = run.cycle.nextTarget();
            m_write.activeRing = w.ring;
            // A block id of 0 from the cycle yields an empty TDevice, meaning there is no half-set
            // to address.
            return block.id != 0 ? TDevice{block.id, block.serial, block.name, w.ring, w.address} : TDevice{};
        }
        // value() is used so that no Run is created for a ring whose write never started.
        if (w.actionTag == 6 && m_write.runs.value(w.ring).commitSent) {
            m_write.activeRing = w.ring;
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
        // Tags 1, 3 and 6 with an empty grid end at once. A discard (3) ends as Stopped with no
        // text, and the others end as Invalid with a message. Only one window is handled per pass.
        if (w.rows.isEmpty() && (w.actionTag == 1 || w.actionTag == 3 || w.actionTag == 6)) {
            m_write.finish(context, w.ring, w.actionTag == 3 ? result::Stopped : result::Invalid,
                           w.actionTag == 3 ? QString() : QStringLiteral("В кольце нет полукомплектов."));
            return;
        }
    }
    // The predicate limits commit expiry to tag-6 windows.
    m_write.expireCommits(
        context, [](int tag) { return tag == 6; },
        QStringLiteral("Не получено подтверждение записи настроек от полукомплектов: %1."));
}

// --- Test cycle -------------------------------------------------------------------------------------------

void RingWriteParser::loadBlocks(ParserContext& context, int ring, Run& run)
{
    QList<TestCycle::Block> blocks;
    // Ordered by id rather than by device, unlike the grid rows; blocksLoaded then keeps this
    // query from running again for the same Run.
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
    Run& run = m_write.runs[ring];
    if (!run.blocksLoaded)
        loadBlocks(context, ring, run);
    // The device id is read while the job is still current, before it is dropped.
    const int device = context.job().id;
    context.dropCurrentJob();
    m_write.setRow(context, ring, serial, status::Committed);
    QSqlQuery q = rc::db::execOrThrow(
        context.database(), QStringLiteral("select localserialnumber from namering where kod=?"), {ring});
    // If namering has no row for the ring, the local serial number is empty.
    const QString local = q.next() ? q.value(0).toString() : QString();
    q.finish();
    run.cycle.committed(device, msOfDay(context.now()), local);
    context.stopIdleTimer();
    // After tag 7 is set, the counter is reset to 0 and a new job is raised, so jobTarget picks
    // the first optics reading.
    context.board().modify<RingWindowState>(ring, [](RingWindowState& w) { w.actionTag = 7; });
    publish(context, ring, records::TestCounter, {{QStringLiteral("seconds"), 0}});
    context.raiseNewJob();
}

void RingWriteParser::testOptics(ParserContext& context, int ring, const RingWindowState& window,
                                 QStringView report)
{
    Run& run = m_write.runs[ring];
    const QDateTime moment = context.now();
    const TestCycle::Evaluation e =
        run.cycle.evaluate(report, msOfDay(moment), moment.toString(QStringLiteral("hh:mm:ss")));
    if (!e.lines.isEmpty())
        publish(context, ring, records::TestLines, {{QStringLiteral("lines"), e.lines}});
    if (e.stop) {
        // The third increase: the test ends here; nothing is sent.
        m_write.finish(context, ring, result::TestStopped, QString());
        return;
    }
    QString committedSerial;
    // The committed half-set's serial is found by matching the cycle's last committed id; if
    // nothing matches it stays empty.
    for (const TestCycle::Block& block : run.cycle.blocks())
        if (block.id == run.cycle.lastCommitted())
            committedSerial = block.serial;
    m_write.setRow(context, ring, committedSerial, status::committedFor(e.shownSeconds));
    publish(context, ring, records::TestCounter, {{QStringLiteral("seconds"), e.shownSeconds}});
    context.stopIdleTimer();
    context.dropCurrentJob();
    if (e.nextReading)
        return; // tag 7: the next half-set of the round is read
    // The interval after the commit is over: the next half-set is written; once every half-set has been
    // written and watched, the write starts again from the first row.
    const QString done = status::committedFor(TestCycle::IntervalSeconds);
    context.board().modify<RingWindowState>(ring, [&](RingWindowState& w) {
        // Example: once every row shows the status for IntervalSeconds, all statuses are cleared,
        // so the next round writes the first row again.
        if (allRows(w.rows, [&](const QString& s) { return s == done; }))
            for (ProgressRow& row : w.rows)
                row.status.clear();
        w.actionTag = 1;
    });
    Q_UNUSED(window);
}

} // namespace rc::link::write
