#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/monitor/RequestBoard.h"
#include "link/write/RingWideWrite.h"
#include "link/write/TestCycle.h"

// The reply parser and job ends of the ring write (activity 6), driven by the ring window's request tag:
//
//   1  write the next half-set (its row "Запись в оборудование", then "Ожидание подтверждения записи");
//   6  "cmmt save all": every notification "TRANSACTION COMMITTED" marks its half-set "Прописан"; the
//      notifications are awaited for a bounded time, "cmmt save all" goes out once;
//   3  "rlbk all": the first "TRANSACTION CANCELLED" marks every row "Прервано";
//   7  the test cycle reads the optics of the ring (the terminal window's "запись всего оборудования").
//
// A write never ends without its commit and leaves changes behind: a half-set that cannot be reached, a
// command that gets no answer, a value that cannot be sent turn the write into a discard ("rlbk all"), which
// ends with one message for the operator; a broken link leaves the discard owed to the ring, so it goes out
// before anything else runs on it.
namespace rc::link::write {

// The rows of a ring write's progress grid: the ring's half-sets in the order of their device numbers (serial
// number, name, empty status). Throws rc::db::DbError.
QList<ProgressRow> ringWriteRows(const QSqlDatabase& db, int ring);

class RingWriteParser : public ActivityParser
{
public:
    explicit RingWriteParser(WriteShared& shared);

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobStarted(ParserContext& context) override;
    void jobEnded(ParserContext& context) override;
    void jobBroken(ParserContext& context) override;
    std::optional<TDevice> jobTarget(ParserContext& context) override;
    void onPass(ParserContext& context) override;

private:
    // What a ring's write has come to, beyond the tags on the board.
    // The commit is "cmmt save all".
    struct Run : WriteRun
    {
        TestCycle cycle;
        bool blocksLoaded = false;
    };

    void committed(ParserContext& context, int ring, const RingWindowState& window, const QString& serial);
    void testCommit(ParserContext& context, int ring, const QString& serial);
    void testOptics(ParserContext& context, int ring, const RingWindowState& window, QStringView report);
    void loadBlocks(ParserContext& context, int ring, Run& run);
    void publish(ParserContext& context, int ring, const QString& what, const QVariantMap& values);

    RingWideWrite<RingWindowState, Run> m_write;
};

} // namespace rc::link::write
