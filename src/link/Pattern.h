#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <bit>
#include <bitset>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <memory>

namespace rc::link {

// One regular expression of the device language, compiled once.
//
// The language's patterns are case-sensitive and greedy, "." matches line ends, and "^" and "$" anchor at the
// start and at the very end of the whole text searched (no multi-line mode). PCRE's "$" would also match
// before a final line feed, so every unescaped "$" outside a character class is compiled as "\z".
//
// A pattern that ends with "$" can only match when the text ends with one of a few literal endings
// (its tails: "AVAILABLE" for "...NOT AVAILABLE$", ">" for a prompt, ESC for "...[\x1b]$"). matchesAtEnd()
// checks those endings before running the expression, so a parser that is asked after every received byte
// costs a few character comparisons per byte and runs the expression only where a match is possible.
class Pattern
{
public:
    Pattern() = default;
    explicit Pattern(QString source);

    // The pattern as the language writes it.
    const QString& source() const { return m_source; }
    const QRegularExpression& regex() const { return m_regex; }
    bool isValid() const { return m_regex.isValid(); }
    QString errorString() const { return m_regex.errorString(); }

    // Every alternative of the pattern ends with "$".
    bool anchoredAtEnd() const { return m_anchoredAtEnd; }
    // Literal texts one of which ends every text the pattern matches; empty when nothing can be said.
    const QStringList& tails() const { return m_tails; }
    // A literal text every match starts with; empty when nothing can be said. A text without it from some
    // position on has no match starting there, which a plain search tells for much less than the expression.
    const QString& prefix() const { return m_prefix; }
    // The whole pattern is its prefix: a plain text, found without the expression.
    bool isLiteral() const { return !m_prefix.isEmpty() && m_prefix == m_source; }
    // Whether a match may start at `from` or later (false only when the prefix is not there).
    bool mayMatchFrom(QStringView text, qsizetype from) const
    {
        return m_prefix.isEmpty() || findLiteral(text, m_prefix, from) >= 0;
    }

    // Where `literal` (not empty) first stands in `text` at `from` or later, or -1. A scan for its first
    // character, eight characters at a time where the processor allows: on the short texts of replies it
    // costs a fraction of QStringView::indexOf's set-up.
    static qsizetype findLiteral(QStringView text, QStringView literal, qsizetype from)
    {
        const qsizetype n = literal.size();
        const char16_t* const begin = text.utf16();
        const char16_t* const needle = literal.utf16();
        const qsizetype lastStart = text.size() - n; // the last place a match can start
        for (qsizetype at = std::max<qsizetype>(from, 0); at <= lastStart; ++at) {
            at = findChar(begin, at, lastStart + 1, needle[0]);
            if (at < 0)
                return -1;
            if (std::char_traits<char16_t>::compare(begin + at + 1, needle + 1, std::size_t(n - 1)) == 0)
                return at;
        }
        return -1;
    }
    // The first place of `c` in text[from, end), or -1.
    static qsizetype findChar(const char16_t* text, qsizetype from, qsizetype end, char16_t c)
    {
#ifdef __SSE2__
        const __m128i wanted = _mm_set1_epi16(short(c));
        for (; from + 8 <= end; from += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted));
            if (mask != 0)
                return from + std::countr_zero(unsigned(mask)) / 2;
        }
#endif
        for (; from < end; ++from) {
            if (text[from] == c)
                return from;
        }
        return -1;
    }

    // The first match at `from` or later: its start and length, or a start of -1. The same answer as
    // match(), from the same engine, without a match object: the compiled expression and one match block
    // per thread are reused.
    struct Span
    {
        qsizetype start = -1;
        qsizetype length = 0;
        bool found() const { return start >= 0; }
    };
    // A text with a surrogate goes through QRegularExpression, which checks it; `noSurrogates`: the caller
    // knows there is none (the reply buffer holds Latin-1 only), so the look for one is left out.
    Span search(QStringView text, qsizetype from = 0, bool noSurrogates = false) const;
    // Whether the text holds a surrogate (only then may it not be valid UTF-16).
    static bool hasSurrogate(QStringView text);

    QRegularExpressionMatch match(QStringView text, qsizetype from = 0) const;
    QRegularExpressionMatchIterator matchAll(QStringView text) const;
    bool matches(QStringView text) const;
    // The first matched text, or a null string.
    QString find(QStringView text) const;
    // The n-th (0-based) matched text, or a null string: "the first and the next match".
    QString findNth(QStringView text, int n) const;
    // For a pattern anchored at the end: whether the whole text so far ends in a match. Cheap when it cannot.
    // For other patterns the same as matches().
    bool matchesAtEnd(QStringView text) const;
    // Whether the text ends with one of the tails (true when the tails say nothing).
    bool mayMatchAtEnd(QStringView text) const;

    // The source rewritten for the regular expression engine ("$" -> "\z").
    static QString toEngineSyntax(QStringView source);
    // The literal endings of an end-anchored source (see tails()); empty when unknown or not anchored.
    static QStringList literalTails(QStringView source, bool* anchoredAtEnd = nullptr);
    // The literal start of a source (see prefix()); empty when unknown.
    static QString literalPrefix(QStringView source);

private:
    struct Compiled;

    QString m_source;
    QRegularExpression m_regex;
    std::shared_ptr<const Compiled> m_compiled; // the same expression for search()
    QStringList m_tails;
    QString m_prefix;
    std::bitset<256> m_tailEnds;   // the last characters of the tails (Latin-1), tested first
    bool m_tailEndsBeyond = false; // a tail ends with a character beyond Latin-1
    bool m_anchoredAtEnd = false;
};

} // namespace rc::link
