/*
 * Out-of-line part of ReplyWatch. pushOther replays step for every new prefix when the text did
 * not grow by exactly one byte. connSerialEnded records the first "conn" serial, while stepSncp
 * and stepCommand follow the prmd and ssel commands and the end-anchored SNCP replies. The query
 * methods combine the positions recorded so far with the current end of the text. Positions are
 * offsets into the text, so "the command came before the reply" is checked by comparing them.
 */
#include "link/monitor/parse/ReplyWatch.h"

#include "link/Pattern.h"

#include <QRegularExpressionMatch>

namespace rc::link::parse {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

const QString RecordNotFound = QStringLiteral("RECORD NOT FOUND");
const QString ControlChannelNotAvailable = QStringLiteral("CONTROL CHANNEL IS NOT AVAILABLE");
// "prmd C1.5": the shortest command with its tract.
constexpr qsizetype ShortestCommand = 9;
// Every end-anchored pattern checked in a window lies within this many characters of the end.
constexpr qsizetype Window = 48;

struct WindowPatterns
{
    Pattern prmdWithArgument{QStringLiteral("prmd C\\d.\\d\\d? (s|d|f|OFF)$")};
    Pattern sselWithArgument{QStringLiteral("ssel C\\d.\\d\\d? (w|p)$")};
    Pattern protectionMode{
        QStringLiteral("PROTECTION MODE FOR (C\\d.\\d\\d?) (DISABLED|STATIC|DYNAMIC|FORCED)$")};
    Pattern selection{QStringLiteral("SNSP FOR (C\\d.\\d\\d?) SELECTED TO (WORK|PROTECT)$")};
};

const WindowPatterns& windowPatterns()
{
    static const WindowPatterns patterns;
    return patterns;
}

// The patterns are anchored with $, so matching only the last Window characters finds the same
// end-anchored match. Callers add text.size() - part.size() to turn match offsets back into text
// offsets.
QStringView lastPart(QStringView text)
{
    return text.size() > Window ? text.last(Window) : text;
}

} // namespace

// Everything except the SNCP flag returns to its initial state, including m_size = 0.
void ReplyWatch::reset()
{
    *this = ReplyWatch{m_sncp};
}

void ReplyWatch::pushOther(QStringView text)
{
    // A shorter text is a new reply. After reset m_size is 0, so every prefix is replayed. For
    // example, going from size 10 to 13 steps the prefixes of length 11, 12 and 13.
    if (text.size() < m_size)
        reset();
    // Normally exactly one byte was appended; a longer step is taken byte by byte.
    for (qsizetype n = m_size + 1; n <= text.size(); ++n)
        step(text.first(n));
    m_size = text.size();
    m_text = text;
}

void ReplyWatch::connSerialEnded(QStringView text)
{
    const qsizetype i = text.size() - 1;
    // Called on the sixth digit of a run at i ≥ 10. For "conn 123456", i = 10: sliced(0,5) is
    // "conn ", the serial is sliced(5,6), and the end is 11. A run longer than six is never
    // checked again.
    if (text.sliced(i - 10, 5) == u"conn ") {
        m_firstConnEnd = i + 1;
        m_connSerial = text.sliced(i - 5, 6).toString();
    }
}

void ReplyWatch::stepSncp(QStringView text)
{
    const QChar c = text.back();
    // 'F' counts as an argument end because it ends "OFF".
    stepCommand(m_prmd, text, u"prmd C", c == u's' || c == u'd' || c == u'f' || c == u'F');
    stepCommand(m_ssel, text, u"ssel C", c == u'w' || c == u'p');

    // The end-anchored replies are matched only when the text ends with one of their last words.
    const WindowPatterns& w = windowPatterns();
    // Mode and selection are recomputed on every byte, so they hold only while the text ends with
    // their reply.
    m_mode.reset();
    m_modeStart = -1;
    // The cheap filter checks the last letter first: DISABLED and FORCED end in 'D', STATIC and
    // DYNAMIC in 'C'.
    if ((c == u'D' || c == u'C') && (text.endsWith(u"DISABLED") || text.endsWith(u"STATIC") ||
                                     text.endsWith(u"DYNAMIC") || text.endsWith(u"FORCED"))) {
        const QStringView part = lastPart(text);
        const QRegularExpressionMatch m = w.protectionMode.match(part);
        if (m.hasMatch()) {
            m_mode = TractMode{m.captured(1), m.captured(2)};
            m_modeStart = text.size() - part.size() + m.capturedStart(0);
        }
    }
    m_selection.reset();
    m_selectionStart = -1;
    // WORK ends in 'K' and PROTECT in 'T'.
    if ((c == u'K' || c == u'T') && (text.endsWith(u" WORK") || text.endsWith(u" PROTECT"))) {
        const QStringView part = lastPart(text);
        const QRegularExpressionMatch m = w.selection.match(part);
        if (m.hasMatch()) {
            m_selection = TractPath{m.captured(1), m.captured(2) == u"WORK"};
            m_selectionStart = text.size() - part.size() + m.capturedStart(0);
        }
    }
}

void ReplyWatch::stepCommand(CommandSeen& seen, QStringView text, QStringView word, bool argumentEnded)
{
    const qsizetype i = text.size() - 1;
    const QChar c = text[i];
    // word + digit + any character + digit, just completed.
    if (seen.start < 0 && isDigit(c) && i >= ShortestCommand - 1) {
        const qsizetype a = i - (ShortestCommand - 1);
        if (text.sliced(a, word.size()) == word && isDigit(text[a + word.size()]))
            seen.start = a;
    }
    if (argumentEnded && seen.start >= 0 && seen.withArgEnd < 0 &&
        ((i >= 1 && text[i - 1] == u' ') || text.endsWith(u" OFF"))) {
        const Pattern& p =
            word.startsWith(u'p') ? windowPatterns().prmdWithArgument : windowPatterns().sselWithArgument;
        if (p.match(lastPart(text)).hasMatch())
            seen.withArgEnd = i + 1;
    }
    // "RECORD NOT FOUND" counts only if it begins at or after the shortest end of the first
    // command. With start 0 this needs size - 16 ≥ 9.
    if (c == u'D' && seen.start >= 0 && !seen.notFoundAfter && text.endsWith(RecordNotFound) &&
        text.size() - RecordNotFound.size() >= seen.start + ShortestCommand)
        seen.notFoundAfter = true;
}

bool ReplyWatch::connNotAvailableAtEnd() const
{
    // The message must begin at or after the end of the first "conn" serial.
    return m_text.endsWith(ControlChannelNotAvailable) &&
           m_text.size() - ControlChannelNotAvailable.size() >= m_firstConnEnd;
}

std::optional<QString> ReplyWatch::notFound(const CommandSeen& seen) const
{
    if (!seen.notFoundAfter || m_text.isEmpty() || m_text.back() != u'>')
        return std::nullopt;
    // The tract starts after "prmd " at its 'C'. It is 4 characters ("C1.5"), or 5 when a digit
    // follows the shortest end ("C1.12").
    const qsizetype tractStart = seen.start + 5;
    const qsizetype shortEnd = seen.start + ShortestCommand;
    const bool twoDigits = shortEnd < m_text.size() && isDigit(m_text[shortEnd]);
    return m_text.sliced(tractStart, twoDigits ? 5 : 4).toString();
}

std::optional<QString> ReplyWatch::prmdNotFound() const
{
    return notFound(m_prmd);
}

std::optional<QString> ReplyWatch::sselNotFound() const
{
    return notFound(m_ssel);
}

bool ReplyWatch::protectionModeSet() const
{
    // The mode counts as set only when the command with its argument ended at or before the start
    // of the reply.
    return m_mode && m_prmd.withArgEnd >= 0 && m_prmd.withArgEnd <= m_modeStart;
}

bool ReplyWatch::selectionSet() const
{
    // This mirrors protectionModeSet for the ssel command and its selection reply.
    return m_selection && m_ssel.withArgEnd >= 0 && m_ssel.withArgEnd <= m_selectionStart;
}

} // namespace rc::link::parse
