/*
 * Writes a terminal's received bytes to a log file, line by line, while logging is enabled. Lines
 * are split at an escape byte and capped in length. The file is opened on the first line written
 * and closed when logging is turned off.
 */
#include "link/monitor/TerminalLog.h"

#include "link/Names.h"

namespace rc::link {

TerminalLog::TerminalLog(QString path)
    : m_path(std::move(path))
    , m_file(m_path)
{}

void TerminalLog::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        m_file.close();
}

void TerminalLog::feed(QByteArrayView bytes)
{
    if (!m_enabled)
        return;
    for (char byte : bytes) {
        // The byte after EscChar is consumed with it and ends the line, so the escape and one more
        // byte act as a two-byte terminator. The flag carries over between calls.
        if (m_afterEsc) {
            m_afterEsc = false;
            writeLine(m_line);
            m_line.clear();
        } else if (byte == EscChar) {
            m_afterEsc = true;
        } else {
            m_line.append(byte);
            // A peer that never ends its line cannot make the log hold it all: it goes out in pieces.
            if (m_line.size() >= MaxLine) {
                writeLine(m_line);
                m_line.clear();
            }
        }
    }
}

void TerminalLog::markAttempt()
{
    if (m_enabled)
        writeLine(QByteArray(55, '*'));
}

void TerminalLog::writeLine(QByteArrayView line)
{
    // Opened lazily in append mode, so re-enabling after setEnabled(false) reopens the same file
    // and continues it. If opening fails, the line is dropped and the error is kept.
    if (!m_file.isOpen() && !m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_lastError = m_file.errorString();
        return;
    }
    QByteArray out;
    out.reserve(line.size() + 2);
    // The separator goes before a line rather than after it, so the file never starts with an
    // empty line.
    if (m_file.size() > 0)
        out.append("\r\n");
    out.append(line);
    if (m_file.write(out) != out.size() || !m_file.flush())
        m_lastError = m_file.errorString();
}

} // namespace rc::link
