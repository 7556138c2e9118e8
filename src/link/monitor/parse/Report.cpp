#include "link/monitor/parse/Report.h"

#include <QRegularExpressionMatch>
#include <functional>

namespace rc::link::parse {

namespace {

// At most this many per-tract states of an Ethernet port are kept (a port carries at most 63 tracts).
constexpr qsizetype MaxEthTracts = 64;
// Every "any character" of a report pattern lies this close to the start of its match.
constexpr int DotReach = 64;

const std::array<QString, ReportHeaderCount>& headerTexts()
{
    static const std::array<QString, ReportHeaderCount> texts{
        QStringLiteral("OERR REPORT"), QStringLiteral("TRER REPORT"),  QStringLiteral("V3ER REPORT"),
        QStringLiteral("V3B8 REPORT"), QStringLiteral("ESTS REPORT"),  QStringLiteral("EERR REPORT"),
        QStringLiteral("SSEL REPORT"), QStringLiteral("SVIEW REPORT"), QStringLiteral("J0RD REPORT"),
        QStringLiteral("J1RD REPORT"), QStringLiteral("J2RD REPORT"),  QStringLiteral("V3RD REPORT"),
        QStringLiteral("C2RD REPORT"), QStringLiteral("V3TR REPORT"),  QStringLiteral("VCRD REPORT")};
    return texts;
}

// Whether a pattern has an unescaped "." outside a character class: a character that may be anything.
bool hasAnyCharacter(QStringView source)
{
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            if (i + 1 < source.size() && source[i + 1] == u']')
                ++i; // "[]..." : "]" is a member
            continue;
        }
        if (c == u'.')
            return true;
    }
    return false;
}

std::optional<qint64> counterNumber(const std::optional<qint64>& value)
{
    if (value && *value >= 0 && *value <= MaxCounterValue)
        return value;
    return std::nullopt;
}

CounterValues counterValues(QStringView matched)
{
    const CounterReading reading = readCounter(matched);
    return {counterNumber(reading.count), counterNumber(reading.time)};
}

std::optional<QString> optionalText(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    return text;
}

// One value of a report: the pattern it is searched with and how its match becomes the value.
struct ValueSlot
{
    const Pattern* pattern;
    std::function<void(ReportValues&, std::optional<QStringView>)> apply;
};

const QList<ValueSlot>& valueSlots()
{
    static const QList<ValueSlot> valueTable = [] {
        const ReplyPatterns& r = replies();
        QList<ValueSlot> s;
        using M = std::optional<QStringView>;
        auto counter = [](M m) -> std::optional<CounterValues> {
            if (!m)
                return std::nullopt;
            return counterValues(*m);
        };
        auto whole = [](M m) -> std::optional<QString> {
            return m ? std::optional(m->toString()) : std::nullopt;
        };
        auto narrowed = [](const Pattern& p) {
            return
                [&p](M m) -> std::optional<QString> { return m ? optionalText(p.find(*m)) : std::nullopt; };
        };

        s.append({&r.westCounter, [=](ReportValues& v, M m) { v.west = counter(m); }});
        s.append({&r.eastCounter, [=](ReportValues& v, M m) { v.east = counter(m); }});
        s.append({&r.tractName, [=](ReportValues& v, M m) { v.tract = whole(m); }});
        for (std::size_t i = 0; i < r.trerLines.size(); ++i)
            s.append({&r.trerLines[i], [=](ReportValues& v, M m) { v.trer[i] = counter(m); }});
        for (std::size_t i = 0; i < r.v3erLines.size(); ++i)
            s.append({&r.v3erLines[i], [=](ReportValues& v, M m) { v.v3er[i] = counter(m); }});
        const auto label = narrowed(r.label);
        s.append({&r.c2West, [=](ReportValues& v, M m) { v.c2West = label(m); }});
        s.append({&r.c2East, [=](ReportValues& v, M m) { v.c2East = label(m); }});
        const auto identifier = narrowed(r.identifierValue);
        s.append({&r.waitingWest, [=](ReportValues& v, M m) { v.waitingWest = identifier(m); }});
        s.append({&r.receiveWest, [=](ReportValues& v, M m) { v.receiveWest = identifier(m); }});
        s.append({&r.waitingEast, [=](ReportValues& v, M m) { v.waitingEast = identifier(m); }});
        s.append({&r.receiveEast, [=](ReportValues& v, M m) { v.receiveEast = identifier(m); }});
        auto labelPair = [](M m) -> std::optional<LabelPair> {
            if (!m)
                return std::nullopt;
            const Pattern& digits = replies().label;
            return LabelPair{digits.findNth(*m, 0), digits.findNth(*m, 1)};
        };
        s.append({&r.v3trWest, [=](ReportValues& v, M m) { v.v3trWest = labelPair(m); }});
        s.append({&r.v3trEast, [=](ReportValues& v, M m) { v.v3trEast = labelPair(m); }});
        s.append({&r.j2Waiting, [](ReportValues& v, M m) {
                      v.j2Waiting.reset();
                      if (!m)
                          return;
                      // The value after "WAITING ", narrowed to the characters an identifier is written with.
                      const QString value = replies().j2Waiting.match(*m).captured(1);
                      v.j2Waiting = optionalText(replies().j2WaitingValue.find(value));
                  }});
        const auto path = narrowed(r.j2PathValue);
        s.append({&r.j2Work, [=](ReportValues& v, M m) { v.j2Work = path(m); }});
        s.append({&r.j2Protect, [=](ReportValues& v, M m) { v.j2Protect = path(m); }});
        const auto number = narrowed(r.number);
        s.append({&r.vcrdWaiting, [=](ReportValues& v, M m) { v.vcrdWaiting = number(m); }});
        s.append({&r.vcrdWork, [=](ReportValues& v, M m) { v.vcrdWork = number(m); }});
        s.append({&r.vcrdProtect, [=](ReportValues& v, M m) { v.vcrdProtect = number(m); }});
        s.append({&r.ethPortName, [=](ReportValues& v, M m) { v.ethPort = whole(m); }});
        s.append({&r.dataActive, [](ReportValues& v, M m) { v.dataActive = m.has_value(); }});
        s.append({&r.dataNotWorking, [](ReportValues& v, M m) { v.dataNotWorking = m.has_value(); }});
        s.append({&r.eerrErrors, [=](ReportValues& v, M m) { v.eerrErrors = number(m); }});
        s.append({&r.eerrTime, [=](ReportValues& v, M m) { v.eerrTime = number(m); }});
        s.append({&r.sselReport, [](ReportValues& v, M m) {
                      v.ssel.reset();
                      if (m)
                          v.ssel = SncpSelection{replies().shortTract.find(*m), m->endsWith(u"WORK")};
                  }});
        for (std::size_t i = 0; i < r.syncInUse.size(); ++i) {
            s.append({&r.syncInUse[i], [i](ReportValues& v, M m) {
                          v.syncFound[i].reset();
                          if (!m)
                              return;
                          const auto source = SyncSourceKind(i);
                          v.syncFound[i] = SyncInUse{source, source == SyncSourceKind::Tract
                                                                 ? replies().shortTract.find(*m)
                                                                 : QString()};
                      }});
        }
        s.append(
            {&r.featureNotSupported, [](ReportValues& v, M m) { v.featureNotSupported = m.has_value(); }});
        s.append(
            {&r.channelNotConnected, [](ReportValues& v, M m) { v.channelNotConnected = m.has_value(); }});
        const auto shortTract = narrowed(r.shortTract);
        s.append({&r.trerCommand, [=](ReportValues& v, M m) { v.trerCommandTract = shortTract(m); }});
        s.append({&r.j2rdCommand, [=](ReportValues& v, M m) { v.j2rdCommandTract = shortTract(m); }});
        s.append({&r.vcrdCommand, [=](ReportValues& v, M m) { v.vcrdCommandTract = shortTract(m); }});

        static const std::array<Pattern, ReportHeaderCount> headers = [] {
            std::array<Pattern, ReportHeaderCount> out;
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = Pattern(headerTexts()[i]);
            return out;
        }();
        for (std::size_t i = 0; i < headers.size(); ++i)
            s.append({&headers[i], [i](ReportValues& v, M m) { v.headers.set(i, m.has_value()); }});
        return s;
    }();
    return valueTable;
}

EthernetTractState ethTractState(QStringView matched)
{
    return {replies().tractName.find(matched), matched.contains(u"RXT=DATA"), matched.contains(u"TXT=DATA")};
}

} // namespace

QString reportHeaderText(ReportHeader header)
{
    return headerTexts()[std::size_t(header)];
}

std::optional<SyncInUse> ReportValues::sync() const
{
    for (const std::optional<SyncInUse>& found : syncFound) {
        if (found)
            return found;
    }
    return std::nullopt;
}

ReportValues readReport(QStringView text)
{
    ReportValues values;
    for (const ValueSlot& slot : valueSlots()) {
        const QRegularExpressionMatch m = slot.pattern->match(text);
        slot.apply(values, m.hasMatch() ? std::optional<QStringView>(m.capturedView(0)) : std::nullopt);
    }
    QRegularExpressionMatchIterator it = replies().ethTractState.matchAll(text);
    while (it.hasNext() && values.ethTracts.size() < MaxEthTracts)
        values.ethTracts.append(ethTractState(it.next().capturedView(0)));
    return values;
}

qsizetype ResumedSearch::finalBefore(QStringView text) const
{
    // Positions before this one can no longer start a different match (see the class comment).
    if (text.isEmpty() || text.back() != u'>')
        return 0;
    return std::max<qsizetype>(0, text.size() - 1 - m_dotReach);
}

std::optional<ResumedSearch::Span> ResumedSearch::first(QStringView text)
{
    if (m_final)
        return m_final;
    const qsizetype settled = finalBefore(text);
    const QRegularExpressionMatch m = m_pattern->match(text, m_resume);
    if (!m.hasMatch()) {
        m_resume = std::max(m_resume, settled);
        return std::nullopt;
    }
    const Span span{m.capturedStart(0), m.capturedLength(0)};
    if (span.start < settled) {
        m_final = span;
        return span;
    }
    m_resume = std::min(span.start, std::max(m_resume, settled));
    return span;
}

QList<ResumedSearch::Span> ResumedSearch::all(QStringView text, qsizetype limit)
{
    const qsizetype settled = finalBefore(text);
    QList<Span> result = m_finals;
    qsizetype from = m_resume;
    bool open = false; // a match that may still change was met: everything after it may change too
    while (result.size() < limit && from <= text.size()) {
        const QRegularExpressionMatch m = m_pattern->match(text, from);
        if (!m.hasMatch()) {
            if (!open)
                m_resume = std::max(m_resume, settled);
            break;
        }
        const Span span{m.capturedStart(0), m.capturedLength(0)};
        result.append(span);
        if (!open && span.start < settled) {
            m_finals.append(span);
            m_resume = span.start + std::max<qsizetype>(span.length, 1);
        } else {
            open = true;
        }
        from = span.start + std::max<qsizetype>(span.length, 1);
    }
    return result;
}

void ResumedSearch::reset()
{
    m_resume = 0;
    m_final.reset();
    m_finals.clear();
}

IncrementalReportReader::IncrementalReportReader()
{
    for (const ValueSlot& slot : valueSlots()) {
        const int reach = hasAnyCharacter(slot.pattern->source()) ? DotReach : -1;
        m_slots.append({ResumedSearch(slot.pattern, reach), std::nullopt, false});
    }
    m_ethTractSearch = ResumedSearch(&replies().ethTractState, -1);
}

const ReportValues& IncrementalReportReader::read(QStringView text)
{
    const QList<ValueSlot>& valueTable = valueSlots();
    for (qsizetype i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        const std::optional<ResumedSearch::Span> span = slot.search.first(text);
        if (slot.known && span == slot.span)
            continue; // the same match as before: its value is already in place
        slot.span = span;
        slot.known = true;
        valueTable[i].apply(m_values, span
                                          ? std::optional<QStringView>(text.sliced(span->start, span->length))
                                          : std::nullopt);
    }
    const QList<ResumedSearch::Span> spans = m_ethTractSearch.all(text, MaxEthTracts);
    if (spans != m_ethTractSpans) {
        m_ethTractSpans = spans;
        m_values.ethTracts.clear();
        for (const ResumedSearch::Span& span : spans)
            m_values.ethTracts.append(ethTractState(text.sliced(span.start, span.length)));
    }
    return m_values;
}

void IncrementalReportReader::reset()
{
    for (Slot& slot : m_slots) {
        slot.search.reset();
        slot.span.reset();
        slot.known = false;
    }
    m_ethTractSearch.reset();
    m_ethTractSpans.clear();
    m_values = ReportValues{};
}

} // namespace rc::link::parse
