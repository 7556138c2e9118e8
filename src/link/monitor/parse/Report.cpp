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

// Which values a report can need: a value used only under some headers is searched only in a text that
// has one of them (the readers of ReportValues look at it only then), and the tract named by a command
// whose reply has no counters or no channel only when that reply is there.
enum class Gate
{
    None,
    FeatureNotSupported,
    ChannelNotConnected
};

constexpr quint32 bit(ReportHeader header)
{
    return quint32(1) << int(header);
}

// One value of a report: the pattern it is searched with, how its match becomes the value, and when it is
// needed (`uses`: the headers under which it is read, 0 = in every text).
struct ValueSlot
{
    const Pattern* pattern;
    std::function<void(ReportValues&, std::optional<QStringView>)> apply;
    quint32 uses = 0;
    Gate gate = Gate::None;
    int header = -1; // a header's own slot: its index
};

quint32 headerBits(const ReportValues& v)
{
    return quint32(v.headers.to_ulong());
}

bool needed(const ValueSlot& slot, quint32 headers, const ReportValues& v)
{
    if (slot.uses != 0 && (slot.uses & headers) == 0)
        return false;
    switch (slot.gate) {
    case Gate::FeatureNotSupported:
        return v.featureNotSupported;
    case Gate::ChannelNotConnected:
        return v.channelNotConnected;
    case Gate::None:
        break;
    }
    return true;
}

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

        using H = ReportHeader;
        const quint32 counters = bit(H::Oerr) | bit(H::V3b8);
        const quint32 tracts = bit(H::Trer) | bit(H::J2rd) | bit(H::Vcrd);
        const quint32 identifiers = bit(H::J0rd) | bit(H::J1rd) | bit(H::V3rd);
        const quint32 ports = bit(H::Ests) | bit(H::Eerr);
        s.append({&r.westCounter, [=](ReportValues& v, M m) { v.west = counter(m); }, counters});
        s.append({&r.eastCounter, [=](ReportValues& v, M m) { v.east = counter(m); }, counters});
        s.append({&r.tractName, [=](ReportValues& v, M m) { v.tract = whole(m); }, tracts});
        for (std::size_t i = 0; i < r.trerLines.size(); ++i)
            s.append({&r.trerLines[i], [=](ReportValues& v, M m) { v.trer[i] = counter(m); }, bit(H::Trer)});
        for (std::size_t i = 0; i < r.v3erLines.size(); ++i)
            s.append({&r.v3erLines[i], [=](ReportValues& v, M m) { v.v3er[i] = counter(m); }, bit(H::V3er)});
        const auto label = narrowed(r.label);
        s.append({&r.c2West, [=](ReportValues& v, M m) { v.c2West = label(m); }, bit(H::C2rd)});
        s.append({&r.c2East, [=](ReportValues& v, M m) { v.c2East = label(m); }, bit(H::C2rd)});
        const auto identifier = narrowed(r.identifierValue);
        s.append({&r.waitingWest, [=](ReportValues& v, M m) { v.waitingWest = identifier(m); }, identifiers});
        s.append({&r.receiveWest, [=](ReportValues& v, M m) { v.receiveWest = identifier(m); }, identifiers});
        s.append({&r.waitingEast, [=](ReportValues& v, M m) { v.waitingEast = identifier(m); }, identifiers});
        s.append({&r.receiveEast, [=](ReportValues& v, M m) { v.receiveEast = identifier(m); }, identifiers});
        auto labelPair = [](M m) -> std::optional<LabelPair> {
            if (!m)
                return std::nullopt;
            const Pattern& digits = replies().label;
            return LabelPair{digits.findNth(*m, 0), digits.findNth(*m, 1)};
        };
        s.append({&r.v3trWest, [=](ReportValues& v, M m) { v.v3trWest = labelPair(m); }, bit(H::V3tr)});
        s.append({&r.v3trEast, [=](ReportValues& v, M m) { v.v3trEast = labelPair(m); }, bit(H::V3tr)});
        s.append({&r.j2Waiting,
                  [](ReportValues& v, M m) {
                      v.j2Waiting.reset();
                      if (!m)
                          return;
                      // The value after "WAITING ", narrowed to the characters an identifier is written with.
                      const QString value = replies().j2Waiting.match(*m).captured(1);
                      v.j2Waiting = optionalText(replies().j2WaitingValue.find(value));
                  },
                  bit(H::J2rd)});
        const auto path = narrowed(r.j2PathValue);
        s.append({&r.j2Work, [=](ReportValues& v, M m) { v.j2Work = path(m); }, bit(H::J2rd)});
        s.append({&r.j2Protect, [=](ReportValues& v, M m) { v.j2Protect = path(m); }, bit(H::J2rd)});
        const auto number = narrowed(r.number);
        s.append({&r.vcrdWaiting, [=](ReportValues& v, M m) { v.vcrdWaiting = number(m); }, bit(H::Vcrd)});
        s.append({&r.vcrdWork, [=](ReportValues& v, M m) { v.vcrdWork = number(m); }, bit(H::Vcrd)});
        s.append({&r.vcrdProtect, [=](ReportValues& v, M m) { v.vcrdProtect = number(m); }, bit(H::Vcrd)});
        s.append({&r.ethPortName, [=](ReportValues& v, M m) { v.ethPort = whole(m); }, ports});
        s.append({&r.dataActive, [](ReportValues& v, M m) { v.dataActive = m.has_value(); }, bit(H::Ests)});
        s.append({&r.dataNotWorking, [](ReportValues& v, M m) { v.dataNotWorking = m.has_value(); },
                  bit(H::Ests)});
        s.append({&r.eerrErrors, [=](ReportValues& v, M m) { v.eerrErrors = number(m); }, bit(H::Eerr)});
        s.append({&r.eerrTime, [=](ReportValues& v, M m) { v.eerrTime = number(m); }, bit(H::Eerr)});
        s.append({&r.sselReport,
                  [](ReportValues& v, M m) {
                      v.ssel.reset();
                      if (m)
                          v.ssel = SncpSelection{replies().shortTract.find(*m), m->endsWith(u"WORK")};
                  },
                  bit(H::Ssel)});
        for (std::size_t i = 0; i < r.syncInUse.size(); ++i) {
            s.append({&r.syncInUse[i],
                      [i](ReportValues& v, M m) {
                          v.syncFound[i].reset();
                          if (!m)
                              return;
                          const auto source = SyncSourceKind(i);
                          v.syncFound[i] = SyncInUse{source, source == SyncSourceKind::Tract
                                                                 ? replies().shortTract.find(*m)
                                                                 : QString()};
                      },
                      bit(H::Sview)});
        }
        s.append(
            {&r.featureNotSupported, [](ReportValues& v, M m) { v.featureNotSupported = m.has_value(); }});
        s.append(
            {&r.channelNotConnected, [](ReportValues& v, M m) { v.channelNotConnected = m.has_value(); }});
        const auto shortTract = narrowed(r.shortTract);
        s.append({&r.trerCommand, [=](ReportValues& v, M m) { v.trerCommandTract = shortTract(m); }, 0,
                  Gate::FeatureNotSupported});
        s.append({&r.j2rdCommand, [=](ReportValues& v, M m) { v.j2rdCommandTract = shortTract(m); }, 0,
                  Gate::ChannelNotConnected});
        s.append({&r.vcrdCommand, [=](ReportValues& v, M m) { v.vcrdCommandTract = shortTract(m); }, 0,
                  Gate::ChannelNotConnected});

        static const std::array<Pattern, ReportHeaderCount> headers = [] {
            std::array<Pattern, ReportHeaderCount> out;
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = Pattern(headerTexts()[i]);
            return out;
        }();
        for (std::size_t i = 0; i < headers.size(); ++i)
            s.append({&headers[i], [i](ReportValues& v, M m) { v.headers.set(i, m.has_value()); }, 0,
                      Gate::None, int(i)});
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
    // What no header of this text uses stays empty: the readers look at a value only under its headers.
    const quint32 headers = headerBits(values);
    for (const ValueSlot& slot : valueSlots())
        if (!needed(slot, headers, values))
            slot.apply(values, std::nullopt);
    if (!values.has(ReportHeader::Ests))
        values.ethTracts.clear();
    return values;
}

qsizetype ResumedSearch::finalBefore(QStringView text) const
{
    // Positions before this one can no longer start a different match (see the class comment).
    if (text.isEmpty() || text.back() != u'>')
        return 0;
    return std::max<qsizetype>(0, text.size() - 1 - m_dotReach);
}

std::optional<ResumedSearch::Span> ResumedSearch::first(QStringView text, bool noSurrogates)
{
    if (m_final)
        return m_final;
    const qsizetype settled = finalBefore(text);
    Span span;
    if (m_pattern->isLiteral()) {
        span = {Pattern::findLiteral(text, m_pattern->prefix(), m_resume), m_pattern->prefix().size()};
        if (span.start < 0) {
            m_resume = std::max(m_resume, settled);
            return std::nullopt;
        }
    } else {
        const Pattern::Span m = m_pattern->mayMatchFrom(text, m_resume)
                                    ? m_pattern->search(text, m_resume, noSurrogates)
                                    : Pattern::Span{};
        if (!m.found()) {
            m_resume = std::max(m_resume, settled);
            return std::nullopt;
        }
        span = {m.start, m.length};
    }
    if (span.start < settled) {
        m_final = span;
        return span;
    }
    m_resume = std::min(span.start, std::max(m_resume, settled));
    return span;
}

QList<ResumedSearch::Span> ResumedSearch::all(QStringView text, qsizetype limit, bool noSurrogates)
{
    const qsizetype settled = finalBefore(text);
    QList<Span> result = m_finals;
    qsizetype from = m_resume;
    bool open = false; // a match that may still change was met: everything after it may change too
    while (result.size() < limit && from <= text.size()) {
        const Pattern::Span m = m_pattern->search(text, from, noSurrogates);
        if (!m.found()) {
            if (!open)
                m_resume = std::max(m_resume, settled);
            break;
        }
        const Span span{m.start, m.length};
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
        m_slots.append({ResumedSearch(slot.pattern, reach), std::nullopt});
    }
    m_ethTractSearch = ResumedSearch(&replies().ethTractState, -1);
}

void IncrementalReportReader::findHeaders(QStringView text)
{
    // Every header is a four-letter word (SVIEW: five) and " REPORT": look at what stands before each
    // " REPORT" of the new text (a header cut at the end of the last text is looked at again).
    static const QString report = QStringLiteral(" REPORT");
    const std::array<QString, ReportHeaderCount>& texts = headerTexts();
    qsizetype from = std::max<qsizetype>(0, m_headersScanned - 12);
    for (qsizetype at = Pattern::findLiteral(text, report, from); at >= 0;
         at = Pattern::findLiteral(text, report, at + 1)) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const qsizetype word = texts[i].size() - report.size();
            if (at >= word &&
                std::char_traits<char16_t>::compare(text.utf16() + at - word, QStringView(texts[i]).utf16(),
                                                    std::size_t(word)) == 0)
                m_values.headers.set(i);
        }
    }
    m_headersScanned = text.size();
}

const ReportValues& IncrementalReportReader::read(QStringView text)
{
    const QList<ValueSlot>& valueTable = valueSlots();
    m_dirty = true;
    findHeaders(text);
    // The text only grows between reads: only its new part is looked at for surrogates.
    if (!m_surrogate)
        m_surrogate = Pattern::hasSurrogate(text.sliced(std::min(m_surrogatesScanned, text.size())));
    m_surrogatesScanned = text.size();
    const quint32 headers = headerBits(m_values);
    // Only the slots that the headers can need; the others have had no match since the last reset (headers
    // are only added as the text grows), and no match is what their values hold.
    auto known = m_slotsFor.constFind(headers);
    if (known == m_slotsFor.constEnd()) {
        QList<int> list;
        for (qsizetype i = 0; i < valueTable.size(); ++i) {
            const ValueSlot& value = valueTable[i];
            if (value.header < 0 && (value.uses == 0 || (value.uses & headers) != 0))
                list.append(int(i));
        }
        known = m_slotsFor.insert(headers, list);
    }
    for (const int i : known.value()) {
        const ValueSlot& value = valueTable[i];
        Slot& slot = m_slots[i];
        std::optional<ResumedSearch::Span> span;
        if (needed(value, headers, m_values)) {
            if (!slot.touched) {
                slot.touched = true;
                m_touched.append(int(i));
            }
            span = slot.search.first(text, !m_surrogate);
        }
        if (span == slot.span)
            continue; // the same match as before: its value is already in place
        slot.span = span;
        value.apply(m_values,
                    span ? std::optional<QStringView>(text.sliced(span->start, span->length)) : std::nullopt);
    }
    if (m_values.has(ReportHeader::Ests)) {
        const QList<ResumedSearch::Span> spans = m_ethTractSearch.all(text, MaxEthTracts, !m_surrogate);
        if (spans != m_ethTractSpans) {
            m_ethTractSpans = spans;
            m_values.ethTracts.clear();
            for (const ResumedSearch::Span& span : spans)
                m_values.ethTracts.append(ethTractState(text.sliced(span.start, span.length)));
        }
    }
    return m_values;
}

void IncrementalReportReader::reset()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    // Every value applied to no match gives the empty values: they stand for "no match yet". Only the
    // values of slots that were searched can differ from them.
    const QList<ValueSlot>& valueTable = valueSlots();
    for (int i : std::as_const(m_touched)) {
        Slot& slot = m_slots[i];
        slot.search.reset();
        if (slot.span) {
            slot.span.reset();
            valueTable[i].apply(m_values, std::nullopt);
        }
        slot.touched = false;
    }
    m_touched.clear();
    m_ethTractSearch.reset();
    m_ethTractSpans.clear();
    m_headersScanned = 0;
    m_surrogatesScanned = 0;
    m_surrogate = false;
    m_values.headers.reset();
    m_values.ethTracts.clear();
}

} // namespace rc::link::parse
