#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/monitor/RequestBoard.h"
#include "link/write/WriteShared.h"

#include <QElapsedTimer>
#include <QHash>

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
    struct Run
    {
        bool commitSent = false; // "cmmt all" or "cmmt save all" went out
        bool saving = false;     // ... and it was "cmmt save all"
        qint64 commitDeadline = 0;
        QString failure;
        QString failureText;
    };

    void committed(ParserContext& context, int ring, const QString& serial);
    void cancelled(ParserContext& context, int ring);
    void fail(ParserContext& context, int ring, const QString& result, const QString& text,
              const QString& serial = {}, const QString& rowStatus = {});
    void finish(ParserContext& context, int ring, const QVariantMap& values);
    void setRow(ParserContext& context, int ring, const QString& serial, const QString& status);
    QString halfSetName(const PortMatrixState& window, const QString& serial) const;
    qint64 steadyMs() const { return m_steady.elapsed(); }

    WriteShared& m_shared;
    QHash<int, Run> m_runs;
    int m_ring = 0;
    SentCommandWatch m_sent;
    QElapsedTimer m_steady;
};

} // namespace rc::link::write
