#pragma once

#include "link/Commands.h"
#include "link/ReplyBuffer.h"
#include "link/monitor/Job.h"
#include "link/monitor/WindowRecord.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace rc::db {
class MonitoringJournalWriter;
class StatementCache;
} // namespace rc::db

// The contract between the monitoring engine and the reply parsers of its activities.
//
// The engine owns the link, the job, the script and the flags of the cycle; a parser interprets what the
// equipment answers. After every byte received on the link the engine first handles the prompt and the
// reply marker itself (prompt-seen and marker-arrived flags, identifying the local half-set), then hands the
// reply buffer to the parser of the current activity. The parser acts on complete blocks (end-anchored
// patterns through Pattern::matchesAtEnd keep this cheap), writes journal events and database flags, sends
// values to windows and empties the buffer when a reply is complete. When an activity has no parser, the
// engine empties the buffer at every prompt.
namespace rc::link {

class RequestBoard;
struct BoardSnapshot;

// What a ring polling job expects to read, prepared by the ring polling script for its target and kept for
// the length of the job. Per tract column (the journal option of the tract, 3..65; the array covers 0..120).
struct ExpectedValues
{
    static constexpr int ColumnCount = 121;

    static QString defaultSyncText() { return QStringLiteral("от внутреннего генератора"); }

    // The description of the synchronisation source the half-set should use.
    QString syncText = defaultSyncText();
    // Protection mode of the tract as stored in LinkSetup.PRMD ("статический", "динамический", ...);
    // empty for a tract the job does not control.
    std::array<QString, ColumnCount> protectionMode;
    // Configured SNCP selection (LinkSetup.SSEL): true = working path.
    std::array<bool, ColumnCount> configuredWork;
    // Current SNCP selection as last reported in this job: true = working path.
    std::array<bool, ColumnCount> currentWork;
    // The last J2 text read for the tract.
    std::array<QString, ColumnCount> j2Text;

    ExpectedValues() { reset(); }
    // Every text empty, both selections on the working path, the default synchronisation text.
    // Runs at every ring polling job: only the texts a job has set are touched.
    void reset()
    {
        syncText = defaultSyncText();
        for (std::size_t i = 0; i < std::size_t(ColumnCount); ++i) {
            if (!protectionMode[i].isNull())
                protectionMode[i] = QString();
            if (!j2Text[i].isNull())
                j2Text[i] = QString();
        }
        configuredWork.fill(true);
        currentWork.fill(true);
    }
};

// What a parser sees of the engine and may ask of it. Implemented by the engine; valid only during the
// call that receives it.
class ParserContext
{
public:
    virtual ~ParserContext() = default;

    // --- What the parser reads ---------------------------------------------------------------------------
    // The current job's target (id 0 once the job has been dropped).
    virtual const TDevice& job() const = 0;
    // The work-list slot of the job's half-set (1..n), 0 when it has none (its reports are not evaluated).
    virtual int slot() const = 0;
    virtual LinkMode activity() const = 0;
    // The job's script and the position of the next command to send.
    virtual const Script& script() const = 0;
    virtual int scriptPosition() const = 0;
    // Expected values of the current ring polling job (mutable: the parsers keep the current SNCP selection
    // and the last J2 text of each tract here).
    virtual ExpectedValues& expected() = 0;
    // The engine's own connection (TMDM) and the monitoring journal writer on it.
    virtual QSqlDatabase database() const = 0;
    virtual rc::db::MonitoringJournalWriter& journal() = 0;
    // Statements of that connection prepared once, and the generation of values read through them (see
    // rc::db::StatementCache); null when the caller keeps none.
    virtual rc::db::StatementCache* statements() { return nullptr; }
    // The moment of an event (the local clock unless a test replaced it).
    virtual QDateTime now() const = 0;
    // Window state as published on the request board at the start of this pass, and the board itself for
    // clearing or advancing a window's request tags.
    virtual const BoardSnapshot& snapshot() const = 0;
    virtual RequestBoard& board() = 0;

    // --- What the parser may do ----------------------------------------------------------------------------
    // Raise the new-job flag: the cycle chooses or starts a job on its next pass.
    virtual void raiseNewJob() = 0;
    virtual void setScriptPosition(int position) = 0;
    // Set the activity (for example 0 when a control job is finished by a reply).
    virtual void setActivity(LinkMode activity) = 0;
    // Drop the current job: the script is cleared, the new-job flag raised and the target emptied.
    virtual void dropCurrentJob() = 0;
    // Stop the link's inactivity timer (a job that now waits for the operator).
    virtual void stopIdleTimer() = 0;
    // Send a result to a window (queued to the GUI thread).
    virtual void publish(const WindowRecord& record) = 0;
    // Append commands to the job's script (a read that learns from an answer what else to read).
    virtual void appendCommands(const Script& commands) = 0;
    // The half-sets of a ring may hold changes that were written but never committed: "rlbk all" goes to the
    // ring before any other job runs on it (also after a reconnect).
    virtual void oweDiscard(int ring) = 0;
};

// The reply parser of one activity.
class ActivityParser
{
public:
    virtual ~ActivityParser() = default;

    // Called after a received byte, with the buffer as it stands after that byte and what the byte completed.
    // The parser may clear() the buffer. It is called after every byte, unless wakeBytes() says otherwise.
    virtual void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) = 0;
    // A parser that can read the bytes between two calls from the buffer names the bytes after which it must
    // be called (besides a prompt or the marker, after which it always is); the engine then skips the
    // others. Null: after every byte. The set stays the same for the parser's lifetime.
    using ByteSet = std::array<bool, 256>;
    virtual const ByteSet* wakeBytes() const { return nullptr; }
    // Called once the script of a new job of this activity has been built, before its first command.
    virtual void jobStarted(ParserContext& context) { (void)context; }
    // Called when every command of the job has been answered, before the engine's own job end.
    virtual void jobEnded(ParserContext& context) { (void)context; }
    // Called when the link broke during a job of this activity, before the engine's own break handling.
    virtual void jobBroken(ParserContext& context) { (void)context; }
    // The target of the next job of this activity when the parser decides it (a round it keeps, or no target
    // at all while it waits for notifications); nullopt leaves the choice to the engine.
    virtual std::optional<TDevice> jobTarget(ParserContext& context)
    {
        (void)context;
        return std::nullopt;
    }
    // Called once per pass while this activity is current, after the arbiter (bounded waits).
    virtual void onPass(ParserContext& context) { (void)context; }
};

// The parsers of every activity together with the per-half-set memories they keep (error counter states,
// state text caches, Ethernet states). The engine assigns the memories' slots: a slot per work-list row,
// slots 1..n in work-list order; the memories are sized and a slot is reset when another half-set takes it.
class ReplyParsers
{
public:
    virtual ~ReplyParsers() = default;

    // The parser of an activity, or null when the activity has none.
    virtual ActivityParser* parser(LinkMode activity) = 0;
    // Make room for slots 0..count-1 (never shrinks).
    virtual void ensureSlots(int count) = 0;
    // Forget everything kept for a slot (another half-set has taken it, or it is new).
    virtual void resetSlot(int slot) = 0;
};

// The parsers the program uses.
std::unique_ptr<ReplyParsers> makeReplyParsers();

} // namespace rc::link
