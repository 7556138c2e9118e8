#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/monitor/control/ControlParsers.h"
#include "link/monitor/parse/HalfSetMemory.h"
#include "link/monitor/parse/RingPollingParser.h"
#include "link/monitor/parse/SncpParser.h"
#include "link/monitor/parse/StatePollingParser.h"

#include <QHash>
#include <deque>
#include <memory>

// The reply parsers of ring polling (activity 1), state polling (activity 8, also reading the replies of the
// counter and error resets 14 and 15), SNCP control (activity 5) and the control jobs of the small dialogs
// (7, 9, 10, 11) behind the engine's parser interface, with the per-half-set memories of the work-list slots.
namespace rc::link::parse {

class MonitoringParsers : public ReplyParsers
{
public:
    MonitoringParsers();
    ~MonitoringParsers() override;

    ActivityParser* parser(LinkMode activity) override;
    void ensureSlots(int count) override;
    void resetSlot(int slot) override;

    // The memory of a slot (1..n), or null for 0 and slots not made yet.
    HalfSetMemory* memoryOfSlot(int slot);
    int slotCount() const { return int(m_memories.size()); }

private:
    class RingActivity;
    class StateActivity;
    class SncpActivity;

    std::deque<HalfSetMemory> m_memories; // index = slot; stable addresses while growing
    std::unique_ptr<RingActivity> m_ring;
    std::unique_ptr<StateActivity> m_state;
    std::unique_ptr<SncpActivity> m_sncp;
    control::HalfSetInfoParser m_info;
    control::ControlRestoreParser m_restore;
    control::ReserveTractParser m_reserveTract;
    control::HalfSetResetParser m_reset;
};

} // namespace rc::link::parse
