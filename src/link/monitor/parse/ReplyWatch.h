#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// The end-anchored conditions of the reply parsers, kept up to date one received byte at a time.
//
// The parsers ask, after every byte, whether the text received so far ends in one of the language's
// end-anchored patterns ("\d\d\d\d\d\d:.*>$", "conn \d\d\d\d\d\d.*CONTROL CHANNEL IS NOT AVAILABLE$", ...).
// Asked naively each is a search of the whole text; here the parts before ".*" are remembered as they
// arrive, and the parts after it are checked at the end of the text when the byte can complete them, so
// every answer costs a constant amount per byte. The answers are exactly those of the patterns.
namespace rc::link::parse {

class ReplyWatch
{
public:
    struct TractMode
    {
        QString tract; // "C\d.\d\d?" as reported
        QString mode;  // DISABLED, STATIC, DYNAMIC, FORCED
    };
    struct TractPath
    {
        QString tract;
        bool work = true; // WORK (else PROTECT)
    };

    // `sncp`: also keep the conditions of the SNCP replies (protection modes, selections, missing records).
    explicit ReplyWatch(bool sncp = false)
        : m_sncp(sncp)
    {}

    // Whether the byte that ends `text` can complete anything the parsers act on: only a ">" (a prompt, a
    // complete report, an answered "conn") or an "E" (the end of "NOT AVAILABLE") can.
    static bool mayComplete(QStringView text)
    {
        const char16_t last = text.isEmpty() ? 0 : text.back().unicode();
        return last == u'>' || last == u'E';
    }
    // The text after a byte was appended. Call after every byte; a shorter text than before starts over.
    void push(QStringView text)
    {
        if (text.size() != m_size + 1) [[unlikely]] {
            pushOther(text);
            return;
        }
        m_size = text.size();
        m_text = text;
        step(text);
    }
    void reset();

    // "\d\d\d\d\d\d>$"
    bool endsWithPrompt() const { return endsWith(u'>') && m_previousDigitRun >= 6; }
    // "\d\d\d\d\d\d:.*>$": a complete addressed report.
    bool completeReport() const { return endsWith(u'>') && m_firstSerialColon >= 0; }
    // "conn \d\d\d\d\d\d.*>$"
    bool connAnswered() const { return endsWith(u'>') && m_firstConnEnd >= 0; }
    // "conn \d\d\d\d\d\d.*CONTROL CHANNEL IS NOT AVAILABLE$"
    bool connNotAvailable() const { return m_firstConnEnd >= 0 && endsWith(u'E') && connNotAvailableAtEnd(); }
    // The serial of the first "conn \d\d\d\d\d\d" (what the patterns above name); empty before one.
    const QString& connSerial() const { return m_connSerial; }

    // "prmd C\d.\d\d?.*RECORD NOT FOUND.*>$" and "ssel C\d.\d\d?.*RECORD NOT FOUND.*>$": the tract of the
    // first command when the text ends so, else nullopt.
    std::optional<QString> prmdNotFound() const;
    std::optional<QString> sselNotFound() const;
    // "PROTECTION MODE FOR C\d.\d\d? (DISABLED|STATIC|DYNAMIC|FORCED)$"
    std::optional<TractMode> protectionMode() const { return m_mode; }
    // "prmd C\d.\d\d? (s|d|f|OFF).*PROTECTION MODE FOR C\d.\d\d? (DISABLED|STATIC|DYNAMIC|FORCED)$"
    bool protectionModeSet() const;
    // "SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)$"
    std::optional<TractPath> selection() const { return m_selection; }
    // "ssel C\d.\d\d? (w|p).*SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)$"
    bool selectionSet() const;

    QStringView text() const { return m_text; }

private:
    // A command "prmd C\d.\d\d?" or "ssel C\d.\d\d?" seen in the text, and what followed it.
    struct CommandSeen
    {
        qsizetype start = -1;       // of the first occurrence
        qsizetype withArgEnd = -1;  // first end of the command with its argument ("(s|d|f|OFF)", "(w|p)")
        bool notFoundAfter = false; // "RECORD NOT FOUND" began after the first occurrence's shortest end
    };
    // One byte appended: the digit run, the first serial's colon and the first "conn" serial; the rest only
    // for the SNCP replies. Inline, as it runs for every received byte.
    void step(QStringView text)
    {
        const qsizetype i = text.size() - 1;
        const char16_t c = text[i].unicode();
        m_previousDigitRun = m_digitRun;
        if (c >= u'0' && c <= u'9') {
            if (++m_digitRun == 6 && m_firstConnEnd < 0 && i >= 10)
                connSerialEnded(text);
        } else {
            m_digitRun = 0;
            if (c == u':' && m_previousDigitRun >= 6 && m_firstSerialColon < 0)
                m_firstSerialColon = i;
        }
        if (m_sncp)
            stepSncp(text);
    }
    bool endsWith(char16_t c) const { return !m_text.isEmpty() && m_text.back() == c; }
    void pushOther(QStringView text);
    void connSerialEnded(QStringView text);
    bool connNotAvailableAtEnd() const;
    void stepSncp(QStringView text);
    static void stepCommand(CommandSeen& seen, QStringView text, QStringView word, bool argumentEnded);
    std::optional<QString> notFound(const CommandSeen& seen) const;

    bool m_sncp = false;
    QStringView m_text;
    qsizetype m_size = 0;
    int m_digitRun = 0;
    int m_previousDigitRun = 0;
    qsizetype m_firstSerialColon = -1; // position of the ":" of the first "\d\d\d\d\d\d:"
    qsizetype m_firstConnEnd = -1;     // end of the first "conn \d\d\d\d\d\d"
    QString m_connSerial;
    CommandSeen m_prmd;
    CommandSeen m_ssel;
    std::optional<TractMode> m_mode;
    qsizetype m_modeStart = -1;
    std::optional<TractPath> m_selection;
    qsizetype m_selectionStart = -1;
};

} // namespace rc::link::parse
