#include "link/ReplyBuffer.h"

namespace rc::link {

namespace {

QChar upper(char byte)
{
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 'a' && c <= 'z')
        return QChar(char16_t(c - 'a' + 'A'));
    if (c < 0x80)
        return QChar(char16_t(c));
    return QChar(char16_t(c)).toUpper();
}

} // namespace

void MarkerWatch::watch(QStringView marker)
{
    m_marker = marker.toString().toUpper();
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

bool MarkerWatch::feed(char byte)
{
    if (m_marker.isEmpty())
        return false;
    const QChar c = upper(byte);
    while (m_matched > 0 && m_marker[m_matched] != c)
        m_matched = m_failure[m_matched - 1];
    if (m_marker[m_matched] == c)
        ++m_matched;
    if (m_matched == m_marker.size()) {
        m_matched = m_failure[m_matched - 1];
        return true;
    }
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

bool ReplyBuffer::markerFed(char byte)
{
    if (!m_watch.feed(byte))
        return false;
    m_markerArrived = true;
    return true;
}

void ReplyBuffer::clear()
{
    // Keeps the allocation: the next reply grows into it.
    m_text.clear();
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
