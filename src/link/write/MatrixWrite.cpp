#include "link/write/MatrixWrite.h"

#include "link/Replies.h"
#include "link/write/WriteTexts.h"

namespace rc::link::write {

namespace {

const QString Discarded =
    QStringLiteral("\rЗапись матрицы потоков в оборудование отменена, записанные изменения "
                   "сброшены во всех полукомплектах.");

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
    : m_shared(shared)
{
    m_steady.start();
}

void MatrixWriteParser::setRow(ParserContext& context, int ring, const QString& serial, const QString& status)
{
    setProgressStatus<PortMatrixState>(context, ring, serial, status);
}

QString MatrixWriteParser::halfSetName(const PortMatrixState& window, const QString& serial) const
{
    return progressHalfSetText(window, serial);
}

void MatrixWriteParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    const int ring = context.job().isEmpty() ? m_ring : context.job().loop;
    m_sent.follow(context, step);
    const std::optional<PortMatrixState> window =
        ring != 0 ? context.board().find<PortMatrixState>(ring) : std::nullopt;
    if (!window) {
        if (step.prompt)
            buffer.clear();
        return;
    }
    if (m_runs.value(ring).commitSent)
        context.stopIdleTimer();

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
        if (window->buttonTag == 3)
            cancelled(context, ring);
        return;
    }
    if (r.notifiedCommitted.matchesAtEnd(text)) {
        committed(context, ring, r.serial.find(r.notifiedCommitted.find(text)));
        return;
    }
    if (const QString command = m_sent.refused(text, context, step); !command.isNull()) {
        const QString who = halfSetName(*window, context.job().serialnumber);
        const QString message = QStringLiteral("Полукомплект %1 не принял команду \"%2\".").arg(who, command);
        if (window->buttonTag == 3) {
            context.oweDiscard(ring);
            finish(context, ring,
                   {{QStringLiteral("result"), result::Refused}, {QStringLiteral("text"), message}});
        } else {
            fail(context, ring, result::Refused, message + Discarded);
        }
        buffer.clear();
        return;
    }
    if (step.prompt)
        buffer.clear();
}

void MatrixWriteParser::committed(ParserContext& context, int ring, const QString& serial)
{
    const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(ring);
    if (!window || (window->buttonTag != 5 && window->buttonTag != 6 && window->buttonTag != 7))
        return;
    setRow(context, ring, serial, status::Committed);
    context.dropCurrentJob();
    bool allCommitted = false;
    int tag = 0;
    context.board().modify<PortMatrixState>(ring, [&](PortMatrixState& w) {
        if (w.buttonTag == 5)
            w.buttonTag = 7; // "cmmt all" is answered: only the notifications are awaited now
        tag = w.buttonTag;
        allCommitted = everyRow(w.rows, status::Committed);
    });
    if (!allCommitted)
        return;
    if (tag == 6) {
        journalWork(context, journal::MatrixWriteOption, ring, 0, journal::MatrixSaved);
        finish(context, ring, {{QStringLiteral("result"), result::Done}, {QStringLiteral("saved"), true}});
    } else {
        // Committed into the temporary storage of every half-set; the window asks later whether to keep it.
        finish(context, ring, {{QStringLiteral("result"), result::Done}, {QStringLiteral("written"), true}});
    }
}

void MatrixWriteParser::cancelled(ParserContext& context, int ring)
{
    context.board().modify<PortMatrixState>(ring, [](PortMatrixState& w) {
        for (ProgressRow& row : w.rows)
            row.status = status::Cancelled;
    });
    const Run run = m_runs.value(ring);
    QVariantMap values{{QStringLiteral("result"), run.failure.isEmpty() ? result::Stopped : run.failure}};
    if (!run.failureText.isEmpty())
        values.insert(QStringLiteral("text"), run.failureText);
    finish(context, ring, values);
}

void MatrixWriteParser::fail(ParserContext& context, int ring, const QString& result, const QString& text,
                             const QString& serial, const QString& rowStatus)
{
    const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(ring);
    if (!window)
        return;
    if (!serial.isEmpty() && !rowStatus.isEmpty())
        setRow(context, ring, serial, rowStatus);
    if (window->buttonTag == 3) {
        context.oweDiscard(ring);
        finish(context, ring, {{QStringLiteral("result"), result}, {QStringLiteral("text"), text}});
        return;
    }
    Run& run = m_runs[ring];
    if (run.failure.isEmpty()) {
        run.failure = result;
        run.failureText = text;
    }
    run.commitSent = false;
    context.board().modify<PortMatrixState>(ring, [](PortMatrixState& w) { w.buttonTag = 3; });
    context.setScriptPosition(0);
    context.dropCurrentJob();
}

void MatrixWriteParser::finish(ParserContext& context, int ring, const QVariantMap& values)
{
    context.board().modify<PortMatrixState>(ring, [](PortMatrixState& w) { w.buttonTag = 0; });
    context.publish(WindowRecord{WindowKind::PortMatrix, ring, 0, {}, records::Ended, values});
    m_runs.remove(ring);
    if (m_ring == ring)
        m_ring = 0;
    endJob(context);
}

void MatrixWriteParser::jobStarted(ParserContext& context)
{
    const TDevice& job = context.job();
    m_ring = job.loop;
    m_sent.restart(context);
    const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(job.loop);
    if (!window)
        return;
    Run& run = m_runs[job.loop];
    switch (window->buttonTag) {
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
        break;
    }
    case 5:
    case 6:
        if (window->buttonTag == 6) {
            // Every half-set confirms the save anew.
            context.board().modify<PortMatrixState>(job.loop, [](PortMatrixState& w) {
                for (ProgressRow& row : w.rows)
                    row.status = status::AwaitingCommit;
            });
        }
        run.commitSent = true;
        run.saving = window->buttonTag == 6;
        run.commitDeadline = steadyMs() + m_shared.options.commitWait.count();
        break;
    default:
        break;
    }
}

void MatrixWriteParser::jobEnded(ParserContext& context)
{
    const int ring = context.job().loop;
    const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(ring);
    if (window && window->buttonTag == 3)
        cancelled(context, ring);
}

void MatrixWriteParser::jobBroken(ParserContext& context)
{
    context.oweDiscard(context.job().loop);
    m_runs.remove(context.job().loop);
}

std::optional<TDevice> MatrixWriteParser::jobTarget(ParserContext& context)
{
    for (const PortMatrixState& w : context.snapshot().all<PortMatrixState>()) {
        const bool waiting = w.buttonTag == 7 || (w.buttonTag == 6 && m_runs.value(w.ring).commitSent);
        if (!waiting)
            continue;
        Run& run = m_runs[w.ring];
        if (!run.commitSent) {
            // Waiting without a commit of ours: the wait is bounded all the same.
            run.commitSent = true;
            run.commitDeadline = steadyMs() + m_shared.options.commitWait.count();
        }
        m_ring = w.ring;
        return TDevice{};
    }
    return std::nullopt;
}

void MatrixWriteParser::onPass(ParserContext& context)
{
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        const int ring = it.key();
        const Run& run = it.value();
        const std::optional<PortMatrixState> window = context.board().find<PortMatrixState>(ring);
        if (!window || window->buttonTag == 0) {
            it = m_runs.erase(it);
            continue;
        }
        const bool waiting = window->buttonTag == 5 || window->buttonTag == 6 || window->buttonTag == 7;
        if (!run.commitSent || !waiting || steadyMs() < run.commitDeadline) {
            ++it;
            continue;
        }
        QStringList missing;
        for (const ProgressRow& row : window->rows)
            if (row.status != status::Committed)
                missing << halfSetText(row.name, row.serial);
        context.board().modify<PortMatrixState>(ring, [](PortMatrixState& w) {
            for (ProgressRow& row : w.rows)
                if (row.status != status::Committed)
                    row.status = status::NotFound;
        });
        context.oweDiscard(ring);
        finish(context, ring,
               {{QStringLiteral("result"), result::NoCommit},
                {QStringLiteral("text"),
                 QStringLiteral("Не получено подтверждение записи от полукомплектов: %1.")
                     .arg(missing.join(QStringLiteral(", ")))}});
        return;
    }
}

} // namespace rc::link::write
