#pragma once

#include "link/Names.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <string>

// Reception of replies: the text received since the last complete reply, the prompt at its end and the
// reply marker of the last command, all kept up to date one byte at a time.
//
// A parser is asked after every received byte, or after the bytes it names and reads the others from the
// text then (ActivityParser::wakeBytes, epoch()). Everything here costs a constant amount per byte:
// the prompt is recognised from the last seven characters, the marker with a string-search automaton that
// never looks at a byte twice, and end-anchored patterns (Pattern::matchesAtEnd) run their expression only
// when the text ends with one of their literal endings. A parser that works this way is linear in the bytes
// received, however long a reply is.
namespace rc::link {

// Watches a byte stream for one text, without regard to letter case.
class MarkerWatch
{
public:
    MarkerWatch() = default;
    explicit MarkerWatch(QStringView marker) { watch(marker); }

    // Replaces the watched text; an empty one watches nothing. Bytes fed before this call do not count.
    void watch(QStringView marker);
    void clear() { watch({}); }
    bool isWatching() const { return !m_marker.isEmpty(); }
    const QString& marker() const { return m_marker; }

    // Feeds one received byte; true when the marker is complete with it (every occurrence counts). Inline for
    // the common case, a byte that neither continues a partial match nor starts one.
    bool feed(char byte)
    {
        if (m_marker.isEmpty())
            return false;
        const char16_t c = upper(byte);
        if (m_matched == 0 && c != m_first)
            return false;
        return advance(c);
    }

private:
    static char16_t upper(char byte)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 'a' && c <= 'z')
            return char16_t(c - 'a' + 'A');
        if (c < 0x80)
            return char16_t(c);
        return QChar(char16_t(c)).toUpper().unicode();
    }
    bool advance(char16_t c);

    QString m_marker; // upper case
    char16_t m_first = 0;
    QList<int> m_failure;
    int m_matched = 0;
};

class ReplyBuffer
{
public:
    static constexpr qsizetype DefaultLimit = 1 << 20;

    struct Step
    {
        bool prompt = false;  // the text now ends with a prompt: six digits and ">"
        bool lineEnd = false; // the byte was ESC, the end of a line
        bool marker = false;  // the watched marker is complete with this byte
    };

    // `limit`: the most characters kept. A longer reply (a line that never ends) loses its oldest half,
    // counted in trimmedBytes(); no reply of the language comes near the default.
    explicit ReplyBuffer(qsizetype limit = DefaultLimit);

    // Appends one received byte. Inline: it runs for every received byte.
    Step push(char byte)
    {
        if (size() >= m_limit) [[unlikely]]
            trim();
        m_text.push_back(char16_t(static_cast<unsigned char>(byte)));
        const bool prompt = byte == '>' && promptArrived();
        const bool marker = m_watch.isWatching() && markerFed(byte);
        return Step{prompt, byte == EscChar, marker};
    }
    // Appends a chunk and calls onByte(step) after every byte, so that a parser sees the text exactly as it
    // stood after each byte; the parser may clear() the buffer.
    template <typename OnByte> void append(QByteArrayView chunk, OnByte&& onByte)
    {
        for (char byte : chunk)
            onByte(push(byte));
    }

    // The received text (bytes as Latin-1 characters).
    QStringView text() const { return QStringView(m_text.data(), qsizetype(m_text.size())); }
    qsizetype size() const { return qsizetype(m_text.size()); }
    bool isEmpty() const { return m_text.empty(); }
    // Empties the text; the prompt seen last and the marker watch stay.
    void clear();
    // Counts the times the text was emptied or trimmed: a reader that reads the text later than byte by byte
    // knows by it whether what it read before is still the head of the text.
    quint64 epoch() const { return m_epoch; }

    bool endsWithPrompt() const;
    // The last prompt seen ("123456>"), kept across clear(); empty before the first one.
    const QString& lastPrompt() const { return m_lastPrompt; }
    // Its serial number ("123456").
    QString lastPromptSerial() const { return m_lastPrompt.left(6); }
    // Whether the last prompt is `serial` followed by ">" (what lastPrompt() == serial + ">" says, without
    // building the string).
    bool lastPromptIs(QStringView serial) const
    {
        return m_lastPrompt.size() == serial.size() + 1 && m_lastPrompt.back() == u'>' &&
               QStringView(m_lastPrompt).first(serial.size()) == serial;
    }
    void forgetPrompt() { m_lastPrompt.clear(); }

    // Watches for the marker of the command just sent. An empty marker watches nothing.
    void watchMarker(QStringView marker);
    bool markerArrived() const { return m_markerArrived; }
    // The watch as it stands (a copy can look ahead at bytes not yet appended).
    const MarkerWatch& markerWatch() const { return m_watch; }
    const QString& marker() const { return m_watch.marker(); }

    qsizetype limit() const { return m_limit; }
    qsizetype trimmedBytes() const { return m_trimmed; }

private:
    void trim();
    // The text ends with ">": true (and the prompt kept) when it is a prompt.
    bool promptArrived();
    bool markerFed(char byte)
    {
        if (!m_watch.feed(byte))
            return false;
        m_markerArrived = true;
        return true;
    }

    std::u16string m_text; // appended to per byte: a plain string keeps that inline and cheap
    QString m_lastPrompt;
    MarkerWatch m_watch;
    qsizetype m_limit;
    qsizetype m_trimmed = 0;
    quint64 m_epoch = 0;
    bool m_markerArrived = false;
};

} // namespace rc::link
