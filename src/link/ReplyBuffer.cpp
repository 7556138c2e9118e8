#include "link/ReplyBuffer.h"

namespace rc::link {

void MarkerWatch::watch(QStringView marker)
{
    // Markers are ASCII: upper-cased in place, the strings keep their room from command to command. Other
    // text takes the full case mapping.
    bool ascii = true;
    for (const QChar c : marker)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        m_marker.resize(marker.size());
        QChar* out = m_marker.data();
        for (const QChar c : marker)
            *out++ = QChar(upper(char(c.unicode())));
    } else {
        m_marker = marker.toString().toUpper();
    }
    m_first = m_marker.isEmpty() ? 0 : m_marker.front().unicode();
    m_matched = 0;
    // Failure function: the longest proper prefix of marker[0..i] that is also its suffix.
    m_failure.fill(0, m_marker.size());
    int k = 0;
    for (qsizetype i = 1; i < m_marker.size(); ++i) {
        while (k > 0 && m_marker[i] != m_marker[k])
            k = m_failure[k - 1];
        if (m_marker[i] == m_marker[k])
            ++k;
        m_failure[i] = k;
    }
}

bool MarkerWatch::advance(char16_t c)
{
    // Read through plain pointers: the container's own operator[] checks for sharing on every byte.
    const QChar* marker = m_marker.constData();
    const int* failure = m_failure.constData();
    int matched = m_matched;
    while (matched > 0 && marker[matched] != c)
        matched = failure[matched - 1];
    if (marker[matched] == c)
        ++matched;
    if (matched == m_marker.size()) {
        m_matched = failure[matched - 1];
        return true;
    }
    m_matched = matched;
    return false;
}

ReplyBuffer::ReplyBuffer(qsizetype limit)
    : m_limit(qMax<qsizetype>(limit, 64))
{}

void ReplyBuffer::trim()
{
    const qsizetype drop = size() - m_limit / 2;
    m_text.erase(0, std::size_t(drop));
    m_trimmed += drop;
    ++m_epoch;
}

bool ReplyBuffer::promptArrived()
{
    if (!endsWithPrompt())
        return false;
    // The same half-set answers many times in a row: its prompt is kept without a new string.
    const QStringView prompt = text().last(7);
    if (m_lastPrompt != prompt)
        m_lastPrompt = prompt.toString();
    return true;
}

void ReplyBuffer::clear()
{
    // Keeps the allocation: the next reply grows into it.
    m_text.clear();
    ++m_epoch;
}

bool ReplyBuffer::endsWithPrompt() const
{
    const std::size_t n = m_text.size();
    if (n < 7 || m_text[n - 1] != u'>')
        return false;
    for (std::size_t i = n - 7; i < n - 1; ++i) {
        if (m_text[i] < u'0' || m_text[i] > u'9')
            return false;
    }
    return true;
}

void ReplyBuffer::watchMarker(QStringView marker)
{
    m_watch.watch(marker);
    m_markerArrived = false;
}

} // namespace rc::link
