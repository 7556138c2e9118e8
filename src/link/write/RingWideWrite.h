#pragma once

#include "link/Replies.h"
#include "link/write/WriteShared.h"
#include "link/write/WriteTexts.h"

#include <QElapsedTimer>
#include <algorithm>
#include <optional>

// What the writes of a whole ring (its settings, its port matrix) do alike. Each half-set of the ring is
// written in turn while the window's request tag is 1; a half-set that cannot be reached, a command it does
// not take or a value that cannot be sent turn the write into a discard of the whole ring (tag 3, "rlbk
// all"), which ends with the first failure's message; the notifications of a commit are awaited for a bounded
// time.
//
// `State` is the window's state on the request board (its tag is the member `tag` points at, its grid is
// `rows`); `Run` is what the write keeps of a ring beyond the tag, a WriteRun with the write's own additions.
namespace rc::link::write {

struct WriteRun
{
    bool commitSent = false; // the commit went out; its notifications are awaited
    qint64 commitDeadline = 0;
    QString failure; // the result the discard under way ends with (result::...), empty when stopped
    QString failureText;
};

template <class State, class Run> class RingWideWrite
{
public:
    // `discarded` ends the message of a failure that discarded the write.
    RingWideWrite(WriteShared& shared, int State::*tag, WindowKind kind, QString discarded)
        : m_shared(shared)
        , m_tag(tag)
        , m_kind(kind)
        , m_discarded(std::move(discarded))
    {
        m_steady.start();
    }

    QHash<int, Run> runs;
    int activeRing = 0; // the ring of the current job, or of the commit being awaited
    // The answer of the command sent last: its position in the script and whether its marker arrived.
    SentCommandWatch sent;

    int tagOf(const State& window) const { return window.*m_tag; }
    // The ring the received bytes are about.
    int currentRing(const ParserContext& context) const
    {
        return context.job().isEmpty() ? activeRing : context.job().loop;
    }
    void setRow(ParserContext& context, int ring, const QString& serial, const QString& status)
    {
        setProgressStatus<State>(context, ring, serial, status);
    }
    void setEveryRow(ParserContext& context, int ring, const QString& status)
    {
        context.board().modify<State>(ring, [&](State& w) {
            for (ProgressRow& row : w.rows)
                row.status = status;
        });
    }
    // The commit went out: its notifications are awaited until the deadline.
    void awaitCommit(Run& run) const
    {
        run.commitSent = true;
        run.commitDeadline = m_steady.elapsed() + m_shared.options.commitWait.count();
    }

    // The part of the received bytes every ring-wide write reads alike: a half-set that cannot be reached
    // fails the write, the notification of the discard ends it. Returns the window when the bytes are left
    // to the write's own parser.
    std::optional<State> readCommon(ReplyBuffer& buffer, const ReplyBuffer::Step& step,
                                    ParserContext& context, int ring)
    {
        sent.follow(context, step);
        const std::optional<State> window = ring != 0 ? context.board().find<State>(ring) : std::nullopt;
        if (!window) {
            if (step.prompt)
                buffer.clear();
            return std::nullopt;
        }
        if (runs.value(ring).commitSent)
            context.stopIdleTimer(); // the wait for the notifications has its own bound

        if (const QString serial = unreachableSerial(buffer.text(), context); !serial.isNull()) {
            fail(context, ring, result::Unreachable,
                 QStringLiteral("Полукомплект %1 недоступен по каналу управления.")
                         .arg(progressHalfSetText(*window, serial)) +
                     m_discarded,
                 serial, status::NotFound);
            buffer.clear();
            return std::nullopt;
        }
        if (replies().notifiedCancelled.matchesAtEnd(buffer.text())) {
            // Only the discard this write asked for ends it; a discard owed from before, sent ahead of a job,
            // cancels nothing of this write.
            if (tagOf(*window) == 3)
                cancelled(context, ring);
            return std::nullopt;
        }
        return window;
    }

    // A command the half-set did not take, once its answer is complete: the write is discarded; when the
    // discard itself was refused, the write ends with `cancelFailure` (%1 the half-set, %2 the command) and
    // the discard stays owed to the ring. Returns whether the bytes were taken.
    bool readRefused(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context, int ring,
                     const State& window, const QString& cancelFailure)
    {
        const QString command = sent.refused(buffer.text(), context, step);
        if (command.isNull())
            return false;
        const QString who = progressHalfSetText(window, context.job().serialnumber);
        if (tagOf(window) == 3) {
            context.oweDiscard(ring);
            finish(context, ring, result::Refused, cancelFailure.arg(who, command));
        } else {
            fail(context, ring, result::Refused,
                 QStringLiteral("Полукомплект %1 не принял команду \"%2\".").arg(who, command) + m_discarded);
        }
        buffer.clear();
        return true;
    }

    // The job of a half-set starts its write (tag 1): a script with nothing but the discard means its
    // settings could not be turned into commands, which fails the write. Returns whether the write goes on.
    bool startHalfSet(ParserContext& context)
    {
        const TDevice& job = context.job();
        const bool empty = std::none_of(context.script().cbegin(), context.script().cend(),
                                        [](const Command& c) { return c.text != cmd::rlbkAll().text; });
        if (empty) {
            const ScriptProblem problem = m_shared.problems.value(
                job.id, ScriptProblem{halfSetText(job.name, job.serialnumber), QStringLiteral("id"),
                                      QStringLiteral("полукомплект не найден")});
            fail(context, job.loop, result::Invalid, problem.message(), job.serialnumber, status::Cancelled);
            return false;
        }
        setRow(context, job.loop, job.serialnumber, status::Writing);
        return true;
    }

    // The write cannot go on: what was written is discarded everywhere, and `text` is said at the end.
    void fail(ParserContext& context, int ring, const QString& result, const QString& text,
              const QString& serial = {}, const QString& rowStatus = {})
    {
        const std::optional<State> window = context.board().find<State>(ring);
        if (!window)
            return;
        if (!serial.isEmpty() && !rowStatus.isEmpty())
            setRow(context, ring, serial, rowStatus);
        if (tagOf(*window) == 3) {
            // The discard itself cannot go through: nothing more can be done now; it stays owed to the ring.
            context.oweDiscard(ring);
            finish(context, ring, result, text);
            return;
        }
        Run& run = runs[ring];
        if (run.failure.isEmpty()) {
            run.failure = result;
            run.failureText = text;
        }
        run.commitSent = false;
        setTag(context, ring, 3);
        context.setScriptPosition(0);
        context.dropCurrentJob();
    }

    // The discard is done: every row reads "Прервано", and the write ends with the failure that caused it.
    void cancelled(ParserContext& context, int ring)
    {
        setEveryRow(context, ring, status::Cancelled);
        const Run run = runs.value(ring);
        finish(context, ring, run.failure.isEmpty() ? result::Stopped : run.failure, run.failureText);
    }

    // The write ends: the window learns `values`, the tag goes back to 0, the job ends at once.
    void finish(ParserContext& context, int ring, const QVariantMap& values)
    {
        setTag(context, ring, 0);
        context.publish(WindowRecord{m_kind, ring, 0, {}, records::Ended, values});
        runs.remove(ring);
        if (activeRing == ring)
            activeRing = 0;
        endJob(context);
    }
    // The same with a result and, when there is one, a text.
    void finish(ParserContext& context, int ring, const QString& result, const QString& text)
    {
        QVariantMap values{{QStringLiteral("result"), result}};
        if (!text.isEmpty())
            values.insert(QStringLiteral("text"), text);
        finish(context, ring, values);
    }

    void jobEnded(ParserContext& context)
    {
        const int ring = context.job().loop;
        const std::optional<State> window = context.board().find<State>(ring);
        // "rlbk all" was taken but its outcome was not seen: the discard is done as far as the link can tell.
        if (window && tagOf(*window) == 3)
            cancelled(context, ring);
    }
    void jobBroken(ParserContext& context)
    {
        // The link broke in the middle of the write: whatever was written is discarded before anything else
        // runs on the ring, once the link is back.
        const int ring = context.job().loop;
        context.oweDiscard(ring);
        runs.remove(ring);
    }

    // Forgets the runs whose write ended or whose window went, and ends the first write whose commit waited
    // past its deadline while `waiting(tag)`: the half-sets that did not confirm their commit are named in
    // `missingText` (%1) and anything they may still hold uncommitted is discarded.
    template <class Waiting>
    void expireCommits(ParserContext& context, Waiting waiting, const QString& missingText)
    {
        for (auto it = runs.begin(); it != runs.end();) {
            const int ring = it.key();
            const Run& run = it.value();
            const std::optional<State> window = context.board().find<State>(ring);
            if (!window || tagOf(*window) == 0) {
                it = runs.erase(it);
                continue;
            }
            if (!run.commitSent || !waiting(tagOf(*window)) || m_steady.elapsed() < run.commitDeadline) {
                ++it;
                continue;
            }
            QStringList missing;
            for (const ProgressRow& row : window->rows)
                if (row.status != status::Committed)
                    missing << halfSetText(row.name, row.serial);
            context.board().modify<State>(ring, [](State& w) {
                for (ProgressRow& row : w.rows)
                    if (row.status != status::Committed)
                        row.status = status::NotFound;
            });
            context.oweDiscard(ring);
            finish(context, ring, result::NoCommit, missingText.arg(missing.join(QStringLiteral(", "))));
            return; // finish() removed the run
        }
    }

private:
    void setTag(ParserContext& context, int ring, int value)
    {
        context.board().modify<State>(ring, [&](State& w) { w.*m_tag = value; });
    }

    WriteShared& m_shared;
    int State::*m_tag;
    WindowKind m_kind;
    QString m_discarded;
    QElapsedTimer m_steady;
};

} // namespace rc::link::write
