#include "link/ReplyBuffer.h"

#include "link/Names.h"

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

ReplyBuffer::Step ReplyBuffer::push(char byte)
{
    if (size() >= m_limit) {
        const qsizetype drop = size() - m_limit / 2;
        m_text.erase(0, std::size_t(drop));
        m_trimmed += drop;
    }
    m_text.push_back(char16_t(static_cast<unsigned char>(byte)));
    // The step is made from locals at once (setting its fields one by one stalls on reading it back).
    bool prompt = false;
    if (byte == '>' && endsWithPrompt()) {
        prompt = true;
        m_lastPrompt = text().last(7).toString();
    }
    bool marker = false;
    if (m_watch.isWatching() && m_watch.feed(byte)) {
        marker = true;
        m_markerArrived = true;
    }
    return Step{prompt, byte == EscChar, marker};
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
