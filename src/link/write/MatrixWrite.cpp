/*
 * Handles the replies of the port matrix write for one ring and passes common reading, refusals,
 * row statuses, commit bookkeeping and finishing to the shared RingWideWrite helper. jobStarted
 * sets up the ring's run from the matrix window's button tag, and onByte watches each reply for a
 * committed notification that marks a half-set's row. jobTarget keeps a ring that is still
 * awaiting notifications in work even without a queued job, and onPass expires commits that were
 * awaited too long.
 */
#include "link/write/MatrixWrite.h"

#include "link/Replies.h"
#include "link/write/WriteTexts.h"

namespace rc::link::write {

namespace {

// The text the helper shows in the window when the write is discarded everywhere.
const QString Discarded =
    QStringLiteral("\rЗапись матрицы потоков в оборудование отменена, записанные изменения "
                   "сброшены во всех полукомплектах.");

// True only for a non-empty list whose rows all have `status`. A window with no rows therefore
// never counts as fully committed.
bool everyRow(const QList<ProgressRow>& rows, const QString& status)
{
    if (rows.isEmpty())
        return false;
    for (const ProgressRow& row : rows)
        if (row.status != status)
            return false;
    return true;
}

} // namespace

MatrixWriteParser::MatrixWriteParser(WriteShared& shared)
    : m_write(shared, &PortMatrixState::buttonTag, WindowKind::PortMatrix, Discarded)
{}

void MatrixWriteParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    const int ring = m_write.currentRing(context);
    const std::optional<PortMatrixState> window = m_write.readCommon(buffer, step, context, ring);
    if (!window)
        return;
    // The serial comes from the matched notification, so the row marked is the one of the half-set
    // that sent it, whichever half-set the job addressed.
    if (r.notifiedCommitted.matchesAtEnd(text)) {
        committed(context, ring, r.serial.find(r.notifiedCommitted.find(text)));
        return;
    }
    if (m_write.readRefused(buffer, step, context, ring, *window,
                            QStringLiteral("Полукомплект %1 не принял команду \"%2\".")))
        return;
    // The buffer is kept until a prompt, so a notification that is still arriving can match at the
    // buffer's end on a later byte.
    if (step.prompt)
        buffer.clear();
}

void MatrixWriteParser::committed(ParserContext& context, int ring, const QString& serial)
{
    const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(ring);
    // Only tags 5, 6 and 7 await commits. A notification that arrives while the tag is 1 or 3
    // changes nothing.
    if (!window || (window->buttonTag != 5 && window->buttonTag != 6 && window->buttonTag != 7))
        return;
    m_write.setRow(context, ring, serial, status::Committed);
    context.dropCurrentJob();
    bool allCommitted = false;
    int tag = 0;
    // Example with rows A and B and tag 5: A's notification marks A and turns the tag to 7, and B
    // is not yet committed, so nothing more happens. B's notification then makes every row
    // Committed, and the write finishes as written.
    context.board().modify<PortMatrixState>(ring, [&](PortMatrixState& w) {
        if (w.buttonTag == 5)
            w.buttonTag = 7; // "cmmt all" is answered: only the notifications are awaited now
        tag = w.buttonTag;
        allCommitted = everyRow(w.rows, status::Committed);
    });
    if (!allCommitted)
        return;
    // Only 6 or 7 can reach this point, because 5 has just become 7. Tag 6 journals the save and
    // reports it as saved, and tag 7 reports it as written into temporary storage.
    if (tag == 6) {
        journalWork(context, journal::MatrixWriteOption, ring, 0, journal::MatrixSaved);
        m_write.finish(context, ring,
                       {{QStringLiteral("result"), result::Done}, {QStringLiteral("saved"), true}});
    } else {
        // Committed into the temporary storage of every half-set; the window asks later whether to keep it.
        m_write.finish(context, ring,
                       {{QStringLiteral("result"), result::Done}, {QStringLiteral("written"), true}});
    }
}

void MatrixWriteParser::jobStarted(ParserContext& context)
{
    const TDevice& job = context.job();
    m_write.activeRing = job.loop;
    m_write.sent.restart(context);
    const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(job.loop);
    if (!window)
        return;
    Run& run = m_write.runs[job.loop];
    switch (window->buttonTag) {
    case 1:
        m_write.startHalfSet(context);
        break;
    case 5:
    case 6:
        // For tag 6, the Committed marks left by an earlier temporary commit are reset, so
        // everyRow needs a new notification from each half-set.
        if (window->buttonTag == 6)
            m_write.setEveryRow(context, job.loop,
                                status::AwaitingCommit); // every half-set confirms the save anew
        m_write.awaitCommit(run);
        run.saving = window->buttonTag == 6;
        break;
    default:
        break;
    }
}

void MatrixWriteParser::jobEnded(ParserContext& context)
{
    m_write.jobEnded(context);
}

void MatrixWriteParser::jobBroken(ParserContext& context)
{
    m_write.jobBroken(context);
}

std::optional<TDevice> MatrixWriteParser::jobTarget(ParserContext& context)
{
    for (const PortMatrixState& w : context.snapshot().all<PortMatrixState>()) {
        // A ring is waiting when its tag is 7, or when its tag is 6 and the save commit has
        // already gone out. Only the first waiting ring found is taken on each call.
        const bool waiting = w.buttonTag == 7 || (w.buttonTag == 6 && m_write.runs.value(w.ring).commitSent);
        if (!waiting)
            continue;
        Run& run = m_write.runs[w.ring];
        if (!run.commitSent)
            m_write.awaitCommit(run); // waiting without a commit of ours: the wait is bounded all the same
        m_write.activeRing = w.ring;
        // A default TDevice names no half-set. It only keeps the parser working for the ring set
        // in activeRing.
        return TDevice{};
    }
    return std::nullopt;
}

void MatrixWriteParser::onPass(ParserContext& context)
{
    // The commits of windows with tags 5, 6 or 7 are the ones that can expire with this message.
    m_write.expireCommits(
        context, [](int tag) { return tag == 5 || tag == 6 || tag == 7; },
        QStringLiteral("Не получено подтверждение записи от полукомплектов: %1."));
}

} // namespace rc::link::write
