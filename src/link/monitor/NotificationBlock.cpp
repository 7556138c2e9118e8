/*
 * Classifies each line of a block by its head at each ESC (endLine) and, at each prompt, reports
 * whether the block held notification lines only (endBlock), then clears all state for the next
 * block.
 */
#include "link/monitor/NotificationBlock.h"

#include <string_view>

namespace rc::link {

bool NotificationBlock::endBlock()
{
    // Text gathered after the last line end counts against the block: more than 6 such bytes
    // before the prompt makes it other text.
    const bool notificationsOnly = m_notified && !m_other && m_lineSize <= 6;
    m_lineSize = 0;
    m_afterEsc = false;
    m_notified = false;
    m_other = false;
    return notificationsOnly;
}

void NotificationBlock::endLine()
{
    const std::string_view line(m_line.data(), m_lineSize);
    if (!line.empty()) {
        bool notified = line.size() > 19;
        for (std::size_t i = 0; notified && i < 6; ++i)
            notified = line[i] >= '0' && line[i] <= '9';
        std::size_t blanks = 0;
        if (notified && line[6] == ':') {
            while (7 + blanks < line.size() && line[7 + blanks] == ' ')
                ++blanks;
            notified = blanks >= 1 && blanks <= 3 && line.substr(7 + blanks).starts_with("TRANSACTION ");
        } else {
            notified = false;
        }
        (notified ? m_notified : m_other) = true;
    }
    m_lineSize = 0;
    m_afterEsc = true;
}

} // namespace rc::link
