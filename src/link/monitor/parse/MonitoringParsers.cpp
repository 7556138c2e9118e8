#include "link/monitor/parse/MonitoringParsers.h"

#include "db/Journal.h"
#include "link/monitor/RequestBoard.h"
#include "link/monitor/parse/EventTexts.h"

#include <QLoggingCategory>

namespace rc::link::parse {

namespace {

Q_LOGGING_CATEGORY(lcParse, "rc.link.parse")

// What every activity's adapter shares: the engine's context of the current call and the buffer.
class CallScope
{
public:
    ParserContext* context = nullptr;
    ReplyBuffer* buffer = nullptr;
    std::unique_ptr<SqlParseDatabase> database;

    void begin(ParserContext& c, ReplyBuffer& b)
    {
        context = &c;
        buffer = &b;
    }
    void end()
    {
        context = nullptr;
        buffer = nullptr;
    }
    // Runs `read` (a parser reading the buffer) within this call's context.
    template <class Read> void within(ParserContext& c, ReplyBuffer& b, const Read& read)
    {
        begin(c, b);
        read();
        end();
    }
    // The parser reads the buffer as it stands after one more byte.
    template <class Parser> void parse(ParserContext& c, ReplyBuffer& b, Parser& parser)
    {
        within(c, b, [&] { parser.onByte(b.text()); });
    }
    // Kept from call to call while the context's statement cache is the same: what it reads is kept with it.
    SqlParseDatabase& sql()
    {
        rc::db::StatementCache* statements = context->statements();
        if (!database || !statements || database->statements() != statements)
            database = std::make_unique<SqlParseDatabase>(
                statements ? statements->database() : context->database(), statements);
        return *database;
    }
    void journal(const db::JournalEvent& event)
    {
        const db::MonitoringJournalWriter::Result result = context->journal().write(event);
        if (result == db::MonitoringJournalWriter::Result::Failed)
            qCWarning(lcParse) << "journal event not written:" << context->journal().lastError();
        else if (result == db::MonitoringJournalWriter::Result::Added)
            // The ring window marks the half-sets with active alarms from these events.
            context->publish(WindowRecord{WindowKind::Ring,
                                          event.ring,
                                          event.device,
                                          {},
                                          records::DeviceEvent,
                                          QVariantMap{{records::Category, event.category},
                                                      {records::Option, event.option},
                                                      {records::Text, event.text}}});
    }
    void emptyBuffer()
    {
        if (buffer)
            buffer->clear();
    }
};

// The text a protection mode box shows at an index (0 "отсутствует" .. 3 "ручной").
QString modeBoxText(int index)
{
    switch (index) {
    case 0:
        return text::ModeNone;
    case 1:
        return text::ModeStatic;
    case 2:
        return text::ModeDynamic;
    case 3:
        return text::ModeForced;
    default:
        return QString();
    }
}

// The host calls that the ring polling and the SNCP parsers (`Host`: their host interfaces) answer alike,
// from the context of the current call and the half-set memory of its slot.
template <class Host> class ScopedHost : public Host
{
protected:
    explicit ScopedHost(MonitoringParsers& owner)
        : m_owner(owner)
    {}

    const TDevice& job() const override { return m_scope.context->job(); }
    HalfSetMemory* memory() override { return m_owner.memoryOfSlot(m_scope.context->slot()); }
    ExpectedValues& expected() override { return m_scope.context->expected(); }
    ParseDatabase& database() override { return m_scope.sql(); }
    void journal(const db::JournalEvent& event) override { m_scope.journal(event); }
    QDateTime now() const override { return m_scope.context->now(); }
    void emptyBuffer() override { m_scope.emptyBuffer(); }

    MonitoringParsers& m_owner;
    CallScope m_scope;
};

} // namespace

class MonitoringParsers::RingActivity : public ActivityParser, private ScopedHost<RingPollingHost>
{
public:
    explicit RingActivity(MonitoringParsers& owner)
        : ScopedHost(owner)
        , m_parser(*this)
    {}

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step&, ParserContext& context) override
    {
        m_scope.within(context, buffer, [&] { m_parser.onBytes(buffer.text(), buffer.epoch()); });
    }
    const ByteSet* wakeBytes() const override
    {
        static const ByteSet bytes = [] {
            ByteSet set{};
            for (int byte = 0; byte < 256; ++byte)
                set[std::size_t(byte)] = RingPollingParser::asksAfter(char(byte));
            return set;
        }();
        return &bytes;
    }
    void jobStarted(ParserContext&) override { m_parser.bufferEmptied(); }

private:
    void deviceUnreachable() override
    {
        m_scope.context->raiseNewJob();
        m_scope.context->setScriptPosition(0);
        m_scope.context->dropCurrentJob();
    }

    RingPollingParser m_parser;
};

// State polling, and the counter and error resets whose replies it reads.
class MonitoringParsers::StateActivity : public ActivityParser, private StatePollingHost
{
public:
    StateActivity()
        : m_parser(*this)
    {}

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step&, ParserContext& context) override
    {
        const bool unreachable = control::ResetJournal::isUnreachable(buffer.text(), context);
        m_scope.parse(context, buffer, m_parser);
        if (!unreachable)
            return;
        // The half-set does not answer: the window's request ends here instead of being repeated on every
        // pass, so that polling goes on.
        if (isReset(context.activity())) {
            m_resets.unreachable(context);
            return;
        }
        const TDevice job = context.job();
        context.board().modify<CurrentStatesState>({job.serialnumber, job.loop},
                                                   [](CurrentStatesState& w) { w.unreachable = true; });
        control::endJobAtOnce(context);
    }
    void jobStarted(ParserContext& context) override
    {
        m_parser.bufferEmptied();
        m_activity = context.activity();
    }
    void jobEnded(ParserContext& context) override
    {
        if (isReset(m_activity))
            m_resets.jobEnded(context);
    }
    void jobBroken(ParserContext& context) override
    {
        if (isReset(m_activity))
            m_resets.jobBroken(context);
    }

private:
    const TDevice& job() const override { return m_scope.context->job(); }
    void stateValues(const QList<StateValue>& values) override
    {
        const TDevice& device = job();
        m_scope.context->publish(WindowRecord{WindowKind::CurrentStates, device.loop, device.id,
                                              device.serialnumber, records::StateValues,
                                              QVariantMap{{records::Items, toVariantList(values)}}});
    }
    void emptyBuffer() override { m_scope.emptyBuffer(); }

    static bool isReset(LinkMode mode)
    {
        return mode == LinkMode::CounterReset || mode == LinkMode::ErrorReset;
    }

    CallScope m_scope;
    StatePollingParser m_parser;
    control::ResetJournal m_resets;
    LinkMode m_activity = LinkMode::None;
};

class MonitoringParsers::SncpActivity : public ActivityParser, private ScopedHost<SncpHost>
{
public:
    explicit SncpActivity(MonitoringParsers& owner)
        : ScopedHost(owner)
        , m_parser(*this)
    {}

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step&, ParserContext& context) override
    {
        m_scope.parse(context, buffer, m_parser);
    }
    void jobStarted(ParserContext& context) override
    {
        m_parser.bufferEmptied();
        if (context.job().id != m_device) {
            m_device = context.job().id;
            m_reportedModes.clear();
        }
        const SncpState* window = context.snapshot().find<SncpState>(m_device);
        m_job = window ? control::sncpJobOf(*window) : control::SncpJob::None;
    }
    void jobEnded(ParserContext& context) override
    {
        // Whatever the replies did not clear is cleared now, so that no request is sent again without end:
        // a periodic read of the selections waits for the window to ask again.
        const control::SncpJob job = m_job;
        context.board().modify<SncpState>(context.job().id, [job](SncpState& s) {
            switch (job) {
            case control::SncpJob::ReadSelections:
                s.tractEnabled.fill(false);
                break;
            case control::SncpJob::SetModes:
                s.modeRequest.fill(0);
                break;
            case control::SncpJob::SetSelections:
                s.selectRequest.fill(0);
                break;
            case control::SncpJob::Save:
                s.saveTag = false;
                break;
            case control::SncpJob::Cancel:
                s.cancelTag = false;
                break;
            default:
                break;
            }
        });
    }

private:
    SncpRequest request() const override
    {
        // What the job was built for, not the window's tag of the moment (the arbiter moves it on).
        switch (m_job) {
        case control::SncpJob::ReadModes:
            return SncpRequest::ReadModes;
        case control::SncpJob::SetModes:
            return SncpRequest::SetModes;
        case control::SncpJob::ReadSelections:
            return SncpRequest::ReadSelections;
        case control::SncpJob::SetSelections:
            return SncpRequest::SetSelections;
        default:
            return SncpRequest::None;
        }
    }
    QString protectionModeText(const Tract& tract) const override
    {
        // What the window's box shows; else what the half-set last reported; else the stored mode.
        const std::size_t column = std::size_t(tract.column());
        if (const SncpState* window = m_scope.context->snapshot().find<SncpState>(job().id)) {
            if (column < window->modeShown.size() && window->modeShown[column] > 0)
                return modeBoxText(window->modeShown[column] - 1);
        }
        const auto reported = m_reportedModes.constFind(tract.column());
        if (reported != m_reportedModes.constEnd())
            return modeBoxText(reported.value());
        return m_scope.context->expected().protectionMode[column];
    }
    void sncpRecords(const QList<SncpRecord>& list) override
    {
        const TDevice& device = job();
        // The requests the replies answer are cleared on the board.
        m_scope.context->board().modify<SncpState>(device.id, [&](SncpState& s) {
            for (const SncpRecord& r : list) {
                const int column = tractColumnOf(r.tract);
                const bool tract = column > 0 && column < int(s.modeRequest.size());
                switch (r.kind) {
                case SncpRecord::Kind::Mode:
                case SncpRecord::Kind::ModeMissing:
                    if (tract)
                        s.modeRequest[std::size_t(column)] = 0;
                    break;
                case SncpRecord::Kind::SelectionDone:
                    if (tract)
                        s.selectRequest[std::size_t(column)] = 0;
                    break;
                case SncpRecord::Kind::Saved:
                    s.saveTag = false;
                    break;
                case SncpRecord::Kind::Cancelled:
                    s.cancelTag = false;
                    break;
                default:
                    break;
                }
            }
        });
        for (const SncpRecord& r : list) {
            if (r.kind == SncpRecord::Kind::Mode && r.index >= 0)
                m_reportedModes.insert(tractColumnOf(r.tract), r.index);
        }
        m_scope.context->publish(WindowRecord{WindowKind::Sncp, device.loop, device.id, device.serialnumber,
                                              records::Sncp,
                                              QVariantMap{{records::Items, toVariantList(list)}}});
    }
    void deviceUnreachable() override
    {
        // The window's requests end here (its pages are disabled), so the job is not repeated on every pass.
        m_scope.context->board().modify<SncpState>(job().id, [](SncpState& s) {
            s.tag = 0;
            s.tractEnabled.fill(false);
            s.modeRequest.fill(0);
            s.selectRequest.fill(0);
            s.saveTag = false;
        });
        control::endJobAtOnce(*m_scope.context);
    }
    void transactionSaved() override { m_scope.context->stopIdleTimer(); }

    SncpParser m_parser;
    int m_device = 0;
    control::SncpJob m_job = control::SncpJob::None;
    QHash<int, int> m_reportedModes; // tract column -> mode index last reported for the window's half-set
};

MonitoringParsers::MonitoringParsers()
    : m_ring(std::make_unique<RingActivity>(*this))
    , m_state(std::make_unique<StateActivity>())
    , m_sncp(std::make_unique<SncpActivity>(*this))
{}

MonitoringParsers::~MonitoringParsers() = default;

ActivityParser* MonitoringParsers::parser(LinkMode activity)
{
    switch (activity) {
    case LinkMode::RingPolling:
        return m_ring.get();
    case LinkMode::StatePolling:
    case LinkMode::CounterReset:
    case LinkMode::ErrorReset:
        return m_state.get();
    case LinkMode::SncpControl:
        return m_sncp.get();
    case LinkMode::HalfSetInfo:
        return &m_info;
    case LinkMode::ControlRestore:
        return &m_restore;
    case LinkMode::ReserveTract:
        return &m_reserveTract;
    case LinkMode::HalfSetReset:
        return &m_reset;
    default:
        return nullptr;
    }
}

void MonitoringParsers::ensureSlots(int count)
{
    while (int(m_memories.size()) < count)
        m_memories.emplace_back();
}

void MonitoringParsers::resetSlot(int slot)
{
    if (slot >= 0 && slot < int(m_memories.size()))
        m_memories[std::size_t(slot)].reset();
}

HalfSetMemory* MonitoringParsers::memoryOfSlot(int slot)
{
    if (slot <= 0 || slot >= int(m_memories.size()))
        return nullptr;
    return &m_memories[std::size_t(slot)];
}

} // namespace rc::link::parse
