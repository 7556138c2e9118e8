/*
 * Turns a complete state-polling report into StateValues that the host applies to its window:
 * named fields, list cells, rows marked as read, buttons, port captions and a message.
 * stateValuesOf builds the list from the header bits of ReportValues, so a value is written only
 * under a header that uses it, and the list always starts with a ClearHighlights entry. The parser
 * follows the reply buffer through a ReplyWatch and reads the report incrementally when one
 * completes. It resets both the watch and the reader whenever the buffer is emptied.
 */
#include "link/monitor/parse/StatePollingParser.h"

#include "link/monitor/parse/EventTexts.h"

#include <charconv>

namespace rc::link::parse {

namespace {

using Kind = StateValue::Kind;

// Appends StateValues in the order the report is walked, which is also the order the host receives
// them in.
class Collector
{
public:
    QList<StateValue> out;

    void field(const QString& name, const QString& value)
    {
        out.append({Kind::Field, name, {}, 0, value, true});
    }
    void cell(const QString& list, const QString& row, int column, const QString& value)
    {
        if (value == u"-")
            return; // a "-" leaves the column as it is
        out.append({Kind::ListCell, list, row, column, value, false});
    }
    void reading(const QString& list, const QString& row)
    {
        out.append({Kind::ReadingRow, list, row, 0, {}, false});
    }
    // A row of a tract's expected text, the text on the working path and on the protecting path.
    void waitingWorkProtect(const QString& list, const QString& row, const std::optional<QString>& waiting,
                            const std::optional<QString>& work, const std::optional<QString>& protect)
    {
        if (waiting)
            cell(list, row, 1, *waiting);
        if (work)
            cell(list, row, 2, *work);
        if (protect)
            cell(list, row, 3, *protect);
        // The row is marked as read even when all three values are missing.
        reading(list, row);
    }
    void counter(const std::optional<CounterValues>& values, const QString& countField,
                 const QString& timeField)
    {
        if (!values)
            return;
        // Count and time are written independently, so a line that gives only one of them updates
        // only that field.
        if (values->count)
            field(countField, QString::number(*values->count));
        if (values->time)
            field(timeField, durationText(*values->time));
    }
};

QString sideSuffix(Side side)
{
    return side == Side::West ? QStringLiteral("W") : QStringLiteral("E");
}

QString vc3FieldStem(Vc3Channel channel)
{
    // For example, a west channel numbered 1 gives TXW1, and with it the fields TXW1ERROR and
    // TXW1TIME.
    return QStringLiteral("TX") + sideSuffix(vc3Side(channel)) + QString::number(vc3Number(channel));
}

QString identifierPairValue(const std::optional<QString>& value)
{
    // A missing identifier gives an empty text, but callers pass only values they have already
    // checked to be present.
    return value.value_or(QString());
}

// "<stem><number>" and "<stem><name><separator><number>": the names of lists and buttons, put together
// without the format parser (a report names many of them).
void appendNumber(QString& out, int number)
{
    // Twelve characters hold any int in decimal, sign included: at most 10 digits and a minus.
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(QLatin1StringView(digits, end - digits));
}
QString numbered(QStringView stem, int number)
{
    QString out;
    out.reserve(stem.size() + 11);
    out.append(stem);
    appendNumber(out, number);
    return out;
}
QString numbered(QStringView stem, QStringView name, QChar separator, int number)
{
    QString out;
    // The reserve covers the longest int text (11 characters) plus the separator.
    out.reserve(stem.size() + name.size() + 12);
    out.append(stem);
    out.append(name);
    out.append(separator);
    appendNumber(out, number);
    return out;
}

} // namespace

QString durationText(qint64 seconds)
{
    // A negative count of seconds shows as 0:00:00.
    if (seconds < 0)
        seconds = 0;
    // Whole days stay in the hours: a counter that has run for 25 hours shows 25:00:00, not 1:00:00.
    // hours:mm:ss, built in place (every counter a report shows passes here).
    const int minutes = int((seconds / 60) % 60);
    const int rest = int(seconds % 60);
    char text[32];
    // The hours take at most 20 characters and the six suffix characters follow, which stays
    // within the 32 of the buffer. For example, 90061 seconds gives 25:01:01.
    char* end = std::to_chars(text, text + 20, seconds / 3600).ptr; // a qint64 takes 19 digits at most
    for (const char c : {':', char('0' + minutes / 10), char('0' + minutes % 10), ':', char('0' + rest / 10),
                         char('0' + rest % 10)})
        *end++ = c;
    return QString::fromLatin1(text, end - text);
}

QList<StateValue> stateValuesOf(const ReportValues& v)
{
    Collector c;
    c.out.append({Kind::ClearHighlights, {}, {}, 0, {}, false});

    if (v.has(ReportHeader::Oerr)) {
        c.counter(v.west, QStringLiteral("cxTextEditW"), QStringLiteral("cxTextTimeW"));
        c.counter(v.east, QStringLiteral("cxTextEditE"), QStringLiteral("cxTextTimeE"));
    }
    if (v.has(ReportHeader::V3er)) {
        for (Vc3Channel channel : AllVc3Channels) {
            const QString stem = vc3FieldStem(channel);
            c.counter(v.v3er[std::size_t(channel)], stem + QStringLiteral("ERROR"),
                      stem + QStringLiteral("TIME"));
        }
    }
    // OERR and V3B8 read the same west and east counters, and the header decides which window
    // fields they go to.
    if (v.has(ReportHeader::V3b8)) {
        c.counter(v.west, QStringLiteral("B8TextEditW"), QStringLiteral("B8TextTIMEW"));
        c.counter(v.east, QStringLiteral("B8TextEditE"), QStringLiteral("B8TextTIMEE"));
    }
    if (v.has(ReportHeader::C2rd)) {
        if (v.c2West)
            c.field(QStringLiteral("C2RDW"), *v.c2West);
        if (v.c2East)
            c.field(QStringLiteral("C2RDE"), *v.c2East);
    }
    // J0RD, J1RD and V3RD share these four values, so each header writes them under its own stem,
    // for example V3waitingW.
    auto identifiers = [&](const QString& stem) {
        if (v.waitingWest)
            c.field(stem + QStringLiteral("waitingW"), identifierPairValue(v.waitingWest));
        if (v.receiveWest)
            c.field(stem + QStringLiteral("receiveW"), identifierPairValue(v.receiveWest));
        if (v.waitingEast)
            c.field(stem + QStringLiteral("waitingE"), identifierPairValue(v.waitingEast));
        if (v.receiveEast)
            c.field(stem + QStringLiteral("receiveE"), identifierPairValue(v.receiveEast));
    };
    if (v.has(ReportHeader::V3rd))
        identifiers(QStringLiteral("V3"));
    if (v.has(ReportHeader::V3tr)) {
        if (v.v3trWest) {
            c.field(QStringLiteral("V3TRWAITINGW"), v.v3trWest->waiting);
            c.field(QStringLiteral("V3TRRECEIVEW"), v.v3trWest->received);
        }
        if (v.v3trEast) {
            c.field(QStringLiteral("V3TRWAITINGE"), v.v3trEast->waiting);
            c.field(QStringLiteral("V3TRRECEIVEE"), v.v3trEast->received);
        }
    }
    if (v.has(ReportHeader::J0rd))
        identifiers(QStringLiteral("J0"));
    if (v.has(ReportHeader::J1rd))
        identifiers(QStringLiteral("J1"));
    if (v.has(ReportHeader::Sview)) {
        // No field is written when the report names no source.
        if (const std::optional<SyncInUse> sync = v.sync())
            c.field(QStringLiteral("cxSinchrEdit"), syncSourceDescription(sync->source, sync->tract));
    }

    // The tract of TRER, J2RD and VCRD is used only when it parses and has a column in the table.
    // Otherwise those headers write nothing.
    const std::optional<Tract> tract = v.tract ? Tract::parse(*v.tract) : std::nullopt;
    const bool knownTract = tract && tractColumnOf(*v.tract) != 0;
    if (v.has(ReportHeader::Trer) && knownTract) {
        const QString row = tract->name();
        for (TractErrorKind errorKind : AllTractErrorKinds) {
            const QString name = tractErrorName(errorKind);
            const std::optional<CounterValues>& values = v.trer[std::size_t(errorKind)];
            // Every error kind gets its button, set to 1 when the report gave its counter and to 0
            // when it did not. Only the counters that are present fill cells of that kind's list,
            // TRER.<name>.<board>.
            c.out.append({Kind::Button,
                          numbered(u"SpeedButton", name, u'_', tract->board),
                          {},
                          0,
                          values ? QStringLiteral("1") : QStringLiteral("0"),
                          false});
            if (!values)
                continue;
            const QString list = numbered(u"TRER.", name, u'.', tract->board);
            if (values->count)
                c.cell(list, row, 1, QString::number(*values->count));
            if (values->time)
                c.cell(list, row, 2, durationText(*values->time));
            c.reading(list, row);
        }
    }
    if (v.has(ReportHeader::J2rd) && knownTract)
        c.waitingWorkProtect(numbered(u"J2RD.", tract->board), tract->name(), v.j2Waiting, v.j2Work,
                             v.j2Protect);
    if (v.has(ReportHeader::Vcrd) && knownTract)
        c.waitingWorkProtect(numbered(u"VCRD.", tract->board), tract->name(), v.vcrdWaiting, v.vcrdWork,
                             v.vcrdProtect);
    // A port with place 0 is unknown, and then neither ESTS nor EERR writes anything.
    const int place = v.ethPort ? ethernetPlace(*v.ethPort) : 0;
    if (v.has(ReportHeader::Ests) && place != 0) {
        const QString list = QStringLiteral("ESTS.") + *v.ethPort;
        // When both flags are set, the caption shows not working.
        if (v.dataActive || v.dataNotWorking)
            c.out.append({Kind::PortCaption,
                          list,
                          {},
                          0,
                          v.dataNotWorking ? text::EthernetNotWorking : text::EthernetActive,
                          false});
        // Each reported tract fills receive in column 1 and transmit in column 2 of its own row,
        // while only the port's row is marked as read.
        for (const EthernetTractState& state : v.ethTracts) {
            c.cell(list, state.tract, 1,
                   state.receiveData ? text::EthernetReceiveData : text::EthernetReceiveTest);
            c.cell(list, state.tract, 2,
                   state.transmitData ? text::EthernetTransmitData : text::EthernetTransmitTest);
        }
        c.reading(list, *v.ethPort);
    }
    if (v.has(ReportHeader::Eerr) && place != 0) {
        // The EERR list is named by the fourth character of the port text.
        const QString list = QStringLiteral("EERR.") + v.ethPort->at(3);
        // A missing error count shows as 0.
        c.cell(list, *v.ethPort, 1, v.eerrErrors.value_or(QStringLiteral("0")));
        if (v.eerrTime) {
            bool ok = false;
            const qint64 time = v.eerrTime->toLongLong(&ok);
            // A time that does not parse, or that exceeds MaxCounterValue, leaves the time column
            // as it is.
            if (ok && time <= MaxCounterValue)
                c.cell(list, *v.ethPort, 2, durationText(time));
        }
        c.reading(list, *v.ethPort);
    }

    // Replies without counters or without a channel.
    auto unavailable = [&](const std::optional<QString>& commandTract, auto&& write) {
        if (!commandTract)
            return;
        const std::optional<Tract> t = Tract::parse(*commandTract);
        if (t && tractColumnOf(*commandTract) != 0)
            write(*t);
    };
    if (v.featureNotSupported) {
        unavailable(v.trerCommandTract, [&](const Tract& t) {
            for (TractErrorKind errorKind : AllTractErrorKinds)
                c.cell(numbered(u"TRER.", tractErrorName(errorKind), u'.', t.board), t.name(), 1,
                       text::NotSupported);
        });
    }
    if (v.channelNotConnected) {
        unavailable(v.j2rdCommandTract, [&](const Tract& t) {
            // All three columns of the tract's row show that there is no channel.
            for (int column = 1; column <= 3; ++column)
                c.cell(numbered(u"J2RD.", t.board), t.name(), column, text::NoChannel);
        });
        unavailable(v.vcrdCommandTract, [&](const Tract& t) {
            for (int column = 1; column <= 3; ++column)
                c.cell(numbered(u"VCRD.", t.board), t.name(), column, text::NoChannel);
        });
    }
    return c.out;
}

StatePollingParser::StatePollingParser(StatePollingHost& host)
    : m_host(host)
{}

void StatePollingParser::bufferEmptied()
{
    m_seen = 0;
    m_watch.reset();
    m_reader.reset();
}

void StatePollingParser::empty()
{
    m_host.emptyBuffer();
    bufferEmptied();
}

void StatePollingParser::onLineOrPromptEnd(QStringView buffer)
{
    if (m_watch.connNotAvailable()) {
        // An unreachable reply gives only a message, and the buffer is emptied without reading
        // anything else on this line.
        m_host.stateValues({StateValue{StateValue::Kind::Message, {}, {}, 0, text::DeviceNotFound, false}});
        empty();
        return;
    }
    // read() resumes its searches where the previous read stopped, so a report costs only the
    // bytes added since then.
    if (m_watch.completeReport())
        m_host.stateValues(stateValuesOf(m_reader.read(buffer)));
    if (m_watch.endsWithPrompt())
        empty();
}

} // namespace rc::link::parse
