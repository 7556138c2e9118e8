#pragma once

#include "link/monitor/ActivityParser.h"

#include <algorithm>

namespace rc::link {

// The least a ring polling parser must do for the cycle to run: the presence of the addressed half-set
// ("Не найдено устройство" when "conn" finds the control channel unavailable, "Найдено устройство" when it
// answers again) and emptying the buffer at every prompt. Reports are not evaluated.
class PresenceParser : public ActivityParser
{
public:
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
};

// Parsers that only know presence (ring polling); the other activities have none, so their buffer is
// emptied at each prompt by the engine. Keeps no per-half-set memory.
class BasicReplyParsers : public ReplyParsers
{
public:
    ActivityParser* parser(LinkMode activity) override;
    void ensureSlots(int count) override { m_slots = std::max(m_slots, count); }
    void resetSlot(int) override {}
    int slotCount() const { return m_slots; }

private:
    PresenceParser m_presence;
    int m_slots = 0;
};

// Presence of a half-set as the ring polling parser records it: Devices.status_device, journalled as
// "Найдено устройство" / "Не найдено устройство" (category -1, option 0) when it changes. Returns whether it
// changed. Throws rc::db::DbError.
bool recordPresence(ParserContext& context, bool found);

} // namespace rc::link
