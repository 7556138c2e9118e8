#include "link/Pattern.h"

#include <QList>
#include <algorithm>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace rc::link {

namespace {

// A small reader of the regular expression syntax the language uses, enough to find the literal endings of
// a pattern. Anything it does not understand ends the literal part, which keeps the tails a safe (necessary)
// condition: a pattern is never skipped where it could match.
struct Atom
{
    enum Kind
    {
        Literal,
        Group,
        EndAnchor,
        Other
    };
    Kind kind = Other;
    QChar ch;
    QList<QList<Atom>> branches;
    bool quantified = false;
};

using Branch = QList<Atom>;

class TailReader
{
public:
    explicit TailReader(QStringView source)
        : m_src(source)
    {}

    QList<Branch> readAll()
    {
        QList<Branch> branches = readBranches(false);
        if (m_pos < m_src.size())
            m_failed = true; // an unbalanced ")"
        return branches;
    }
    bool failed() const { return m_failed; }

private:
    QList<Branch> readBranches(bool inGroup)
    {
        QList<Branch> branches{Branch{}};
        while (m_pos < m_src.size()) {
            const QChar c = m_src[m_pos];
            if (c == u'|') {
                ++m_pos;
                branches.append(Branch{});
                continue;
            }
            if (c == u')') {
                if (!inGroup)
                    return branches;
                return branches; // the caller consumes ")"
            }
            Atom atom = readAtom();
            readQuantifier(atom);
            branches.last().append(atom);
        }
        if (inGroup)
            m_failed = true; // missing ")"
        return branches;
    }

    Atom readAtom()
    {
        Atom atom;
        const QChar c = m_src[m_pos++];
        if (c == u'(') {
            if (m_pos < m_src.size() && m_src[m_pos] == u'?') {
                if (m_pos + 1 < m_src.size() && m_src[m_pos + 1] == u':')
                    m_pos += 2;
                else
                    m_failed = true; // lookarounds and named groups: say nothing
            }
            atom.kind = Atom::Group;
            atom.branches = readBranches(true);
            if (m_pos < m_src.size() && m_src[m_pos] == u')')
                ++m_pos;
            return atom;
        }
        if (c == u'[')
            return readClass();
        if (c == u'\\')
            return readEscape();
        if (c == u'$') {
            atom.kind = Atom::EndAnchor;
            return atom;
        }
        if (c == u'.' || c == u'^')
            return atom; // Other
        atom.kind = Atom::Literal;
        atom.ch = c;
        return atom;
    }

    // Reads the escape after a backslash; returns a literal for single characters.
    Atom readEscape()
    {
        Atom atom;
        if (m_pos >= m_src.size()) {
            m_failed = true;
            return atom;
        }
        const QChar e = m_src[m_pos++];
        const std::optional<QChar> literal = escapedLiteral(e);
        if (literal) {
            atom.kind = Atom::Literal;
            atom.ch = *literal;
        }
        return atom;
    }

    // The character an escape stands for, if it is a single character. Consumes "\x" digits.
    std::optional<QChar> escapedLiteral(QChar e)
    {
        if (e == u'x') {
            QString hex;
            if (m_pos < m_src.size() && m_src[m_pos] == u'{') {
                const qsizetype close = m_src.indexOf(u'}', m_pos);
                if (close < 0) {
                    m_failed = true;
                    return std::nullopt;
                }
                hex = m_src.mid(m_pos + 1, close - m_pos - 1).toString();
                m_pos = close + 1;
            } else {
                while (hex.size() < 2 && m_pos < m_src.size() && isHex(m_src[m_pos]))
                    hex.append(m_src[m_pos++]);
            }
            bool ok = false;
            const uint code = hex.toUInt(&ok, 16);
            if (!ok && !hex.isEmpty())
                return std::nullopt;
            return QChar(char16_t(hex.isEmpty() ? 0 : code));
        }
        switch (e.unicode()) {
        case u't':
            return QChar(u'\t');
        case u'n':
            return QChar(u'\n');
        case u'r':
            return QChar(u'\r');
        case u'e':
            return QChar(u'\x1b');
        case u'f':
            return QChar(u'\f');
        case u'a':
            return QChar(u'\a');
        default:
            break;
        }
        if (e.isLetterOrNumber())
            return std::nullopt; // \d \w \s \b \z, back references...
        return e;
    }

    Atom readClass()
    {
        Atom atom;
        bool negated = false;
        if (m_pos < m_src.size() && m_src[m_pos] == u'^') {
            negated = true;
            ++m_pos;
        }
        QList<QChar> members;
        bool complex = negated;
        bool first = true;
        while (m_pos < m_src.size()) {
            QChar c = m_src[m_pos++];
            if (c == u']' && !first) {
                if (!complex && members.size() == 1) {
                    atom.kind = Atom::Literal;
                    atom.ch = members.first();
                }
                return atom;
            }
            first = false;
            if (c == u'\\') {
                if (m_pos >= m_src.size())
                    break;
                const std::optional<QChar> literal = escapedLiteral(m_src[m_pos++]);
                if (!literal) {
                    complex = true;
                    continue;
                }
                c = *literal;
            } else if (c == u'-' && !members.isEmpty() && m_pos < m_src.size() && m_src[m_pos] != u']') {
                complex = true; // a range
                continue;
            } else if (c == u'[' && m_pos < m_src.size() && m_src[m_pos] == u':') {
                complex = true; // a POSIX class such as [:alpha:]
                const qsizetype close = m_src.indexOf(u":]", m_pos);
                if (close < 0)
                    break;
                m_pos = close + 2;
                continue;
            }
            if (!members.contains(c))
                members.append(c);
        }
        m_failed = true; // unterminated class
        return atom;
    }

    void readQuantifier(Atom& atom)
    {
        if (m_pos >= m_src.size())
            return;
        const QChar q = m_src[m_pos];
        if (q == u'*' || q == u'+' || q == u'?') {
            ++m_pos;
        } else if (q == u'{') {
            qsizetype p = m_pos + 1;
            bool digits = false;
            while (p < m_src.size() && (m_src[p].isDigit() || m_src[p] == u',')) {
                digits = digits || m_src[p].isDigit();
                ++p;
            }
            if (!digits || p >= m_src.size() || m_src[p] != u'}')
                return; // a literal "{"
            m_pos = p + 1;
        } else {
            return;
        }
        atom.quantified = true;
        if (m_pos < m_src.size() && (m_src[m_pos] == u'?' || m_src[m_pos] == u'+'))
            ++m_pos; // lazy or possessive
    }

    static bool isHex(QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

    QStringView m_src;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// Literal endings of the atoms [0, end) of a branch, each followed by `suffix`.
QStringList tailsOf(const Branch& atoms, qsizetype end)
{
    QString suffix;
    for (qsizetype i = end - 1; i >= 0; --i) {
        const Atom& atom = atoms[i];
        if (atom.quantified)
            return {suffix};
        if (atom.kind == Atom::Literal) {
            suffix.prepend(atom.ch);
            continue;
        }
        if (atom.kind == Atom::Group) {
            QStringList result;
            for (const Branch& branch : atom.branches) {
                for (const QString& tail : tailsOf(branch, branch.size())) {
                    const QString full = tail + suffix;
                    if (!result.contains(full))
                        result.append(full);
                }
            }
            return result;
        }
        return {suffix};
    }
    return {suffix};
}

} // namespace

Pattern::Pattern(QString source)
    : m_source(std::move(source))
    , m_regex(toEngineSyntax(m_source), QRegularExpression::DotMatchesEverythingOption)
{
    m_tails = literalTails(m_source, &m_anchoredAtEnd);
    m_prefix = literalPrefix(m_source);
    for (const QString& tail : std::as_const(m_tails)) {
        const char16_t last = tail.back().unicode();
        if (last < m_tailEnds.size())
            m_tailEnds.set(last);
        else
            m_tailEndsBeyond = true;
    }
    m_regex.optimize();
    m_compiled = std::make_shared<const Compiled>(m_regex.pattern());
}

// The expression compiled as QRegularExpression compiles it (UTF-16, UTF mode, "." matching everything),
// with the just-in-time compiler where it is available.
struct Pattern::Compiled
{
    pcre2_code_16* code = nullptr;

    explicit Compiled(const QString& engineSource)
    {
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(engineSource.utf16()),
                                PCRE2_SIZE(engineSource.size()), PCRE2_UTF | PCRE2_DOTALL, &error,
                                &errorOffset, nullptr);
        if (code)
            pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
    }
    ~Compiled() { pcre2_code_free_16(code); }
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
};

namespace {

// One match block per thread, for the whole match only.
pcre2_match_data_16* threadMatchData()
{
    struct Block
    {
        pcre2_match_data_16* data = pcre2_match_data_create_16(1, nullptr);
        ~Block() { pcre2_match_data_free_16(data); }
    };
    thread_local const Block block;
    return block.data;
}

} // namespace

bool Pattern::hasSurrogate(QStringView text)
{
    // Without branches, in blocks of a fixed size that the compiler turns into vector code: this costs less
    // than the engine's own check.
    constexpr qsizetype Block = 16;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    unsigned found = 0;
    qsizetype i = 0;
    for (; i + Block <= n; i += Block) {
        for (qsizetype k = 0; k < Block; ++k)
            found |= unsigned((p[i + k] & 0xF800) == 0xD800);
    }
    for (; i < n; ++i)
        found |= unsigned((p[i] & 0xF800) == 0xD800);
    return found != 0;
}

Pattern::Span Pattern::search(QStringView text, qsizetype from, bool noSurrogates) const
{
    if (m_compiled && m_compiled->code && from >= 0 && from <= text.size() &&
        (noSurrogates || !hasSurrogate(text))) {
        pcre2_match_data_16* data = threadMatchData();
        const int rc =
            pcre2_match_16(m_compiled->code, reinterpret_cast<PCRE2_SPTR16>(text.utf16()),
                           PCRE2_SIZE(text.size()), PCRE2_SIZE(from), PCRE2_NO_UTF_CHECK, data, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            return {};
        if (rc >= 0) { // 0: the block holds the whole match only, which is all that is asked
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data);
            return {qsizetype(ovector[0]), qsizetype(ovector[1] - ovector[0])};
        }
        // Any other answer (a limit of the engine): ask through QRegularExpression, as before.
    }
    const QRegularExpressionMatch m = m_regex.match(text, from);
    return m.hasMatch() ? Span{m.capturedStart(0), m.capturedLength(0)} : Span{};
}

QString Pattern::literalPrefix(QStringView source)
{
    // Literal characters and plain groups from the start, until anything else. A group still open there
    // may hold an alternative, so the prefix is what stood before it; a quantifier takes back what it
    // applies to; an alternative at the top level leaves nothing certain.
    const auto isMeta = [](QChar c) { return QStringView(u"\\^$.|?*+()[]{}").contains(c); };
    const auto isQuantifier = [](QChar c) { return c == u'?' || c == u'*' || c == u'+' || c == u'{'; };
    QString prefix;
    QList<qsizetype> openedAt; // the prefix's length where each open group began
    qsizetype lastGroupStart = -1;
    bool lastWasGroup = false;
    qsizetype i = 0;
    for (; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'(' && !(i + 1 < source.size() && source[i + 1] == u'?')) {
            openedAt.append(prefix.size());
            lastWasGroup = false;
        } else if (c == u')' && !openedAt.isEmpty()) {
            lastGroupStart = openedAt.takeLast();
            lastWasGroup = true;
        } else if (!isMeta(c)) {
            prefix.append(c);
            lastWasGroup = false;
        } else {
            break;
        }
    }
    if (i < source.size()) {
        const QChar stop = source[i];
        if (!openedAt.isEmpty())
            prefix.truncate(openedAt.first());
        else if (isQuantifier(stop))
            prefix.truncate(lastWasGroup ? lastGroupStart : std::max<qsizetype>(prefix.size() - 1, 0));
    }
    // An alternative outside every group: the prefix belongs to one alternative only.
    int depth = 0;
    bool inClass = false;
    for (qsizetype k = 0; k < source.size(); ++k) {
        const QChar c = source[k];
        if (c == u'\\') {
            ++k;
        } else if (inClass) {
            if (c == u']')
                inClass = false;
        } else if (c == u'[') {
            inClass = true;
            if (k + 1 < source.size() && source[k + 1] == u']')
                ++k;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u'|' && depth <= 0) {
            return QString();
        }
    }
    return prefix;
}

QRegularExpressionMatch Pattern::match(QStringView text, qsizetype from) const
{
    return m_regex.match(text, from);
}

QRegularExpressionMatchIterator Pattern::matchAll(QStringView text) const
{
    return m_regex.globalMatch(text);
}

bool Pattern::matches(QStringView text) const
{
    return m_regex.match(text).hasMatch();
}

QString Pattern::find(QStringView text) const
{
    const Span m = search(text);
    return m.found() ? text.sliced(m.start, m.length).toString() : QString();
}

QString Pattern::findNth(QStringView text, int n) const
{
    // Matches that are not empty follow each other plainly; an empty one takes the iterator's rules.
    qsizetype from = 0;
    for (int i = 0; n >= 0; ++i) {
        const Span m = search(text, from);
        if (!m.found())
            return QString();
        if (m.length == 0)
            break;
        if (i == n)
            return text.sliced(m.start, m.length).toString();
        from = m.start + m.length;
    }
    QRegularExpressionMatchIterator it = m_regex.globalMatch(text);
    for (int i = 0; it.hasNext(); ++i) {
        const QRegularExpressionMatch m = it.next();
        if (i == n)
            return m.captured(0);
    }
    return QString();
}

bool Pattern::mayMatchAtEnd(QStringView text) const
{
    if (m_tails.isEmpty())
        return true;
    if (text.isEmpty())
        return false;
    const char16_t last = text.back().unicode();
    if (last < m_tailEnds.size() ? !m_tailEnds.test(last) : !m_tailEndsBeyond)
        return false; // the usual case, decided by one character
    for (const QString& tail : m_tails) {
        if (text.endsWith(tail))
            return true;
    }
    return false;
}

bool Pattern::matchesAtEnd(QStringView text) const
{
    if (m_anchoredAtEnd && !mayMatchAtEnd(text))
        return false;
    return matches(text);
}

QString Pattern::toEngineSyntax(QStringView source)
{
    QString out;
    out.reserve(source.size() + 4);
    bool inClass = false;
    bool classStart = false; // just after "[" or "[^": a "]" here is a member
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\\') {
            out.append(c);
            if (i + 1 < source.size())
                out.append(source[++i]);
            classStart = false;
            continue;
        }
        if (inClass) {
            if (c == u'^' && classStart && i > 0 && source[i - 1] == u'[') {
                out.append(c);
                continue; // still at the start of the class
            }
            if (c == u'[' && i + 1 < source.size() && source[i + 1] == u':') {
                const qsizetype close = source.indexOf(u":]", i + 2);
                if (close >= 0) {
                    out.append(source.mid(i, close + 2 - i));
                    i = close + 1;
                    classStart = false;
                    continue;
                }
            }
            if (c == u']' && !classStart)
                inClass = false;
            classStart = false;
            out.append(c);
            continue;
        }
        if (c == u'[') {
            inClass = true;
            classStart = true;
            out.append(c);
            continue;
        }
        if (c == u'$') {
            out.append(QLatin1String("\\z"));
            continue;
        }
        out.append(c);
    }
    return out;
}

QStringList Pattern::literalTails(QStringView source, bool* anchoredAtEnd)
{
    if (anchoredAtEnd)
        *anchoredAtEnd = false;
    TailReader reader(source);
    const QList<Branch> branches = reader.readAll();
    if (reader.failed())
        return {};
    for (const Branch& branch : branches) {
        if (branch.isEmpty() || branch.last().kind != Atom::EndAnchor || branch.last().quantified)
            return {};
    }
    if (anchoredAtEnd)
        *anchoredAtEnd = true;
    QStringList tails;
    for (const Branch& branch : branches) {
        for (const QString& tail : tailsOf(branch, branch.size() - 1)) {
            if (tail.isEmpty())
                return {}; // the ending is not literal: no quick test
            if (!tails.contains(tail))
                tails.append(tail);
        }
    }
    // A tail that ends with another one adds nothing to the test.
    QStringList shortest;
    for (const QString& tail : tails) {
        const bool covered = std::any_of(tails.cbegin(), tails.cend(), [&](const QString& other) {
            return other.size() < tail.size() && tail.endsWith(other);
        });
        if (!covered)
            shortest.append(tail);
    }
    return shortest;
}

} // namespace rc::link
