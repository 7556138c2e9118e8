#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <bitset>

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
        return m_prefix.isEmpty() || text.indexOf(m_prefix, from) >= 0;
    }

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
    QString m_source;
    QRegularExpression m_regex;
    QStringList m_tails;
    QString m_prefix;
    std::bitset<256> m_tailEnds;   // the last characters of the tails (Latin-1), tested first
    bool m_tailEndsBeyond = false; // a tail ends with a character beyond Latin-1
    bool m_anchoredAtEnd = false;
};

} // namespace rc::link
