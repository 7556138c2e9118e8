#pragma once

#include "link/ReplyBuffer.h"

#include <array>
#include <cstddef>

namespace rc::link {

// Half-sets notify the outcome of a ring-wide transaction on their own ("serial:", one to three blanks,
// "TRANSACTION ..."), each time followed by the prompt again, and that may come while a command waits for
// its answer. Such a prompt answers nothing: a command's own answer always brings its echo.
//
// Fed every received byte, this tells at each prompt whether the block of text since the prompt before held
// such notifications and nothing else.
class NotificationBlock
{
public:
    // Feeds a byte and what it completed in the reply buffer; true when it is a prompt that ends a block of
    // notifications only. Inline: it runs for every received byte.
    bool feed(char byte, const ReplyBuffer::Step& step)
    {
        if (step.prompt)
            return endBlock();
        if (m_afterEsc) {
            m_afterEsc = false; // the character after ESC belongs to the line end
            return false;
        }
        if (byte == EscChar) {
            endLine();
            return false;
        }
        if (static_cast<unsigned char>(byte) >= 0x20 && m_lineSize < m_line.size())
            m_line[m_lineSize++] = byte;
        return false;
    }
    // A new session: nothing received yet.
    void reset() { *this = NotificationBlock(); }

private:
    bool endBlock();
    void endLine();

    // The head of the current line: what tells a notification needs its first 22 bytes, the rest is counted
    // up to the room.
    std::array<char, 32> m_line{};
    std::size_t m_lineSize = 0;
    bool m_afterEsc = false;
    bool m_notified = false; // the block since the last prompt holds a transaction notification
    bool m_other = false;    // ... and some other text
};

} // namespace rc::link
