#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/monitor/RequestBoard.h"
#include "link/write/RingWideWrite.h"

// The reply parser and job ends of the port matrix write (activity 2), driven by the tag of the matrix
// window's "Запись в оборудование":
//
//   1  write the next half-set; when every row waits for its commit, 5;
//   5  "cmmt all" at the local half-set, then 7: every notification "TRANSACTION COMMITTED" marks its row
//      "Прописан"; once every row reads so, the window keeps the changes in the temporary storage;
//   6  "cmmt save all": the same, and the window stores its ring settings ("Прописан в оборудование");
//   3  "rlbk all": the first "TRANSACTION CANCELLED" marks every row "Прервано".
//
// The commits go out once and their notifications are awaited for a bounded time; a half-set that cannot be
// reached, a command without answer or a value that cannot be sent discard the write everywhere.
namespace rc::link::write {

class MatrixWriteParser : public ActivityParser
{
public:
    explicit MatrixWriteParser(WriteShared& shared);

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobStarted(ParserContext& context) override;
    void jobEnded(ParserContext& context) override;
    void jobBroken(ParserContext& context) override;
    std::optional<TDevice> jobTarget(ParserContext& context) override;
    void onPass(ParserContext& context) override;

private:
    // The commit is "cmmt all" or "cmmt save all".
    struct Run : WriteRun
    {
        bool saving = false; // it was "cmmt save all"
    };

    void committed(ParserContext& context, int ring, const QString& serial);

    RingWideWrite<PortMatrixState, Run> m_write;
};

} // namespace rc::link::write
