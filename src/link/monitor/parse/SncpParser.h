#pragma once

#include "db/Journal.h"
#include "link/monitor/Job.h"
#include "link/monitor/parse/DeviceEvents.h"
#include "link/monitor/parse/ReplyWatch.h"
#include "link/monitor/parse/WindowRecords.h"

#include <QDateTime>
#include <QList>
#include <QStringView>

// The reply parser of SNCP control: protection modes and SNCP selections read or set through the SNCP state
// window, the operator's switches journalled, and the outcome of its transaction.
namespace rc::link::parse {

// The SNCP window's request of the current job (its own tag).
enum class SncpRequest
{
    None = 0,
    ReadModes = 1,
    SetModes = 2,
    ReadSelections = 3,
    SetSelections = 4,
};

class SncpHost
{
public:
    virtual ~SncpHost() = default;

    virtual const TDevice& job() const = 0;
    virtual SncpRequest request() const = 0;
    // The text the tract's protection mode box shows ("отсутствует", "статический", "динамический",
    // "ручной").
    virtual QString protectionModeText(const Tract& tract) const = 0;
    // The memory of the job's half-set, or null when it holds no slot of the work list.
    virtual HalfSetMemory* memory() = 0;
    // The expected values of the current job (kept by the engine for the length of the job).
    virtual ExpectedValues& expected() = 0;
    virtual ParseDatabase& database() = 0;
    virtual void journal(const db::JournalEvent& event) = 0;
    virtual QDateTime now() const = 0;
    virtual void sncpRecords(const QList<SncpRecord>& records) = 0;
    // The window's half-set cannot be reached: raise the new-job flag, script position and activity 0.
    virtual void deviceUnreachable() = 0;
    // The transaction was committed and saved: remove the idle timer.
    virtual void transactionSaved() = 0;
    virtual void emptyBuffer() = 0;
};

// The index of a protection mode report (DISABLED 0, STATIC 1, DYNAMIC 2, FORCED 3); -1 for another text.
int protectionModeIndex(QStringView reported);
// What the journal says when the operator has set a protection mode.
QString userModeText(int modeIndex);

class SncpParser
{
public:
    explicit SncpParser(SncpHost& host);

    void onByte(QStringView buffer);
    void bufferEmptied();

private:
    void selection(const ReplyWatch::TractPath& path, QList<SncpRecord>& records);
    void empty();
    // The buffer was emptied or replaced since the last byte (a parser is asked after every byte).
    void followBuffer(QStringView buffer);

    SncpHost& m_host;
    qsizetype m_seen = 0;
    ReplyWatch m_watch{true};
    ExpectedTextCache m_expectedTexts;
};

} // namespace rc::link::parse
