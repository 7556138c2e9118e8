#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/write/MatrixWrite.h"
#include "link/write/PropertiesExchange.h"
#include "link/write/RingWrite.h"
#include "link/write/WriteShared.h"

#include <memory>

namespace rc::link {
class MonitoringEngine;
}

// Switching the writes into the equipment on in a monitoring engine: the reply parsers of the port matrix
// write (2), the settings read (3) and write (4) of one half-set and the ring write (6), and their script
// builders.
//
//     auto engine = std::make_unique<MonitoringEngine>(db, journal, board,
//                                                      write::withWriteJobs(makeReplyParsers()), options);
//     write::installWriteJobs(*engine);
namespace rc::link::write {

// The parsers of another set, with those of the writes in front.
class WriteParsers : public ReplyParsers
{
public:
    WriteParsers(std::unique_ptr<ReplyParsers> inner, WriteOptions options);

    ActivityParser* parser(LinkMode activity) override;
    void ensureSlots(int count) override { m_inner->ensureSlots(count); }
    void resetSlot(int slot) override { m_inner->resetSlot(slot); }

    WriteShared& shared() { return m_shared; }
    ReplyParsers& inner() { return *m_inner; }

private:
    std::unique_ptr<ReplyParsers> m_inner;
    WriteShared m_shared;
    RingWriteParser m_ring;
    MatrixWriteParser m_matrix;
    SettingsReadParser m_read;
    SettingsWriteParser m_write;
};

std::unique_ptr<ReplyParsers> withWriteJobs(std::unique_ptr<ReplyParsers> inner, WriteOptions options = {});

// Registers the script builders of activities 2, 3, 4 and 6. The engine's parsers must come from
// withWriteJobs(); false (and nothing registered) otherwise.
bool installWriteJobs(MonitoringEngine& engine);

} // namespace rc::link::write
