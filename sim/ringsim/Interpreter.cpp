/*
 * Turns one command line received by a ring's gateway into an Outcome: reply lines, a new
 * addressed half-set, a delay, a restart request and notifications from other half-sets. execute
 * handles "conn" and "dscn" itself, then picks the addressed half-set (or the gateway when the
 * address is unknown), answers for an unreachable one with a channel message, and tries a static
 * table of whole-line, case-insensitive regular expressions in order; the first match calls its
 * handler with the captures. Handlers read and write the half-set's configuration layers and
 * counters, using the simulation clock's current second for counters. Commands that set a value
 * write the pending layer and report it from there, while the reports of connections read the
 * working layer.
 */
#include "ringsim/Interpreter.h"

#include "link/Commands.h"
#include "link/Replies.h"

#include <QRegularExpression>
#include <cstdlib>

namespace rc::ringsim {

using rc::link::DigitalPort;
using rc::link::EthPort;
using rc::link::Side;
using rc::link::Stream;
using rc::link::Tract;

namespace {

// The first line of an addressed reply: the half-set's serial, a colon and a space.
void head(const HalfSet& halfSet, Outcome& out, const QString& text)
{
    // Most handlers start their reply with this, so the first line names the half-set that
    // answered.
    out.lines.append(halfSet.serial + QStringLiteral(": ") + text);
}

// With no letter, both sides are reported, West before East; the rules only let w or e through, so
// the parse of a letter always succeeds here.
QList<Side> sidesOf(const QString& letter)
{
    if (letter.isEmpty())
        return {Side::West, Side::East};
    return {*rc::link::parseSideLetter(letter)};
}

// Lower-cased so keys such as "optic.w" have one spelling whatever case the operator typed.
QString side(const QString& letter)
{
    return letter.toLower();
}

// Gives the tract's canonical name, so keys built from it match whatever case the operator typed.
QString tractName(const QString& text)
{
    return Tract::parse(text)->name();
}

// The records of a layer that belong to a tract (at most one).
std::optional<Link> tractLink(const Configuration& config, const Tract& tract)
{
    // Records that fail to parse are skipped; the first match is enough because ladd refuses a
    // second record for a tract that already has one.
    for (const QString& record : config.links) {
        const std::optional<Link> link = Link::parse(record);
        if (link && (link->kind == Link::TractStream || link->kind == Link::TractLoop) &&
            link->tract == tract)
            return link;
    }
    return std::nullopt;
}

// A loop record, or a stream record without a protect stream, gives false; ssel and prmd report
// that as RECORD NOT FOUND.
bool hasProtection(const Configuration& config, const Tract& tract)
{
    const std::optional<Link> link = tractLink(config, tract);
    return link && link->kind == Link::TractStream && link->protect.has_value();
}

// Only "on", in any case, gives ON; anything else, empty included, gives OFF.
QString onOffWord(const QString& value)
{
    return value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 ? QStringLiteral("ON")
                                                                        : QStringLiteral("OFF");
}

// Translates the parsed source's kind into the matching text kind; a tract source also passes its
// tract. An argument that does not parse gives an empty string, which svew treats as unusable.
QString sourceText(const QString& argument)
{
    const std::optional<rc::link::SyncSource> source = rc::link::SyncSource::parse(argument);
    if (!source)
        return QString();
    switch (source->kind) {
    case rc::link::SyncSource::InternalGenerator:
        return rc::link::syncSourceText(rc::link::SyncSourceKind::InternalGenerator);
    case rc::link::SyncSource::WestOptic:
        return rc::link::syncSourceText(rc::link::SyncSourceKind::WestOptic);
    case rc::link::SyncSource::EastOptic:
        return rc::link::syncSourceText(rc::link::SyncSourceKind::EastOptic);
    case rc::link::SyncSource::ExternalGenerator:
        return rc::link::syncSourceText(rc::link::SyncSourceKind::ExternalGenerator);
    case rc::link::SyncSource::FrequencyByte:
        return rc::link::syncSourceText(rc::link::SyncSourceKind::FrequencyByte);
    case rc::link::SyncSource::Tract:
        return rc::link::syncSourceText(rc::link::SyncSourceKind::Tract, source->tract);
    }
    return QString();
}

// %1 is the port's reply name and %2 the parameter; the prefixes match those defaultConfigValue
// knows, so unset parameters still read their defaults.
const QString ModeKey = QStringLiteral("dmod.%1.%2");
const QString FlowKey = QStringLiteral("dflw.%1.%2");
const QString InversionKey = QStringLiteral("dinv.%1.%2");

// The callers upper-case the value before this check, so the patterns are written in upper case;
// e.g. br accepts OFF or one or two digits, so "7" and "15" pass and "100" fails.
bool validDigitalValue(const QString& param, const QString& value)
{
    static const QMap<QString, QRegularExpression> valid{
        {QStringLiteral("sm"), QRegularExpression(QStringLiteral("^(A|S)$"))},
        {QStringLiteral("pm"), QRegularExpression(QStringLiteral("^(DTE|DCE)$"))},
        {QStringLiteral("intf"),
         QRegularExpression(QStringLiteral("^(V11|RS530A|RS530|X21|V35|RS449/V36|RS242/V28)$"))},
        {QStringLiteral("cts"), QRegularExpression(QStringLiteral("^(N|CR0|CR5|CR40)$"))},
        {QStringLiteral("dtr"), QRegularExpression(QStringLiteral("^(ON|OFF)$"))},
        {QStringLiteral("br"), QRegularExpression(QStringLiteral("^(OFF|\\d\\d?)$"))},
        {QStringLiteral("sc"), QRegularExpression(QStringLiteral("^(1|1\\.5|2)$"))},
        {QStringLiteral("bc"), QRegularExpression(QStringLiteral("^(4|5|6|7|8)$"))},
        {QStringLiteral("fc"), QRegularExpression(QStringLiteral("^(NC|HC|SC)$"))},
        {QStringLiteral("par"), QRegularExpression(QStringLiteral("^(POFF|P|NP|M|S)$"))}};
    // A parameter missing from the table gives false, as does a value its pattern rejects.
    const auto it = valid.constFind(param);
    return it != valid.cend() && it->match(value).hasMatch();
}

// An unknown or empty code reads as ON, the same text the "ON" default of the dcc keys gives.
QString dccModeText(const QString& code)
{
    if (code == QLatin1String("L"))
        return QStringLiteral("LOCK");
    if (code == QLatin1String("T"))
        return QStringLiteral("TRANSPARENT");
    if (code == QLatin1String("LT"))
        return QStringLiteral("LOCK TRANSPARENT");
    return QStringLiteral("ON");
}

// Any other code, the default "A" included, reads as AUTO.
QString ethernetModeText(const QString& code)
{
    if (code == QLatin1String("W"))
        return QStringLiteral("RXW=ACTIVE RXE=PASSIVE");
    if (code == QLatin1String("E"))
        return QStringLiteral("RXW=PASSIVE RXE=ACTIVE");
    if (code == QLatin1String("T"))
        return QStringLiteral("TXW=RXE");
    return QStringLiteral("AUTO");
}

// Unknown codes read as NOT AVAILABLE, the same as the default "NA".
QString phoneText(const QString& code)
{
    static const QMap<QString, QString> texts{
        {QStringLiteral("NA"), QStringLiteral("NOT AVAILABLE")},
        {QStringLiteral("AC"), QStringLiteral("ABONENT COMPLECT")},
        {QStringLiteral("SC"), QStringLiteral("STATION COMPLECT")},
        {QStringLiteral("TF1"), QStringLiteral("TONE FREQUENCY CHANNEL 1")},
        {QStringLiteral("TF2"), QStringLiteral("TONE FREQUENCY CHANNEL 2")}};
    return texts.value(code, QStringLiteral("NOT AVAILABLE"));
}

// The code is upper-cased before lookup; an unknown code reads as DISABLED, like the default
// "OFF".
QString protectionText(const QString& code)
{
    static const QMap<QString, QString> texts{{QStringLiteral("OFF"), QStringLiteral("DISABLED")},
                                              {QStringLiteral("S"), QStringLiteral("STATIC")},
                                              {QStringLiteral("D"), QStringLiteral("DYNAMIC")},
                                              {QStringLiteral("F"), QStringLiteral("FORCED")}};
    return texts.value(code.toUpper(), QStringLiteral("DISABLED"));
}

// Splits on single spaces and drops empty parts, so an empty value gives an empty list and doubled
// spaces make no empty items.
QStringList listOf(const QString& value)
{
    return value.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// A compiled pattern and the member handler called when a line matches it.
struct Interpreter::Rule
{
    QRegularExpression pattern;
    Handler handler;
};

// Holds references only: the ring and the clock must outlive the interpreter.
Interpreter::Interpreter(Ring& ring, SimClock& clock)
    : m_ring(ring)
    , m_clock(clock)
{}

// The table is built once, on the first call, and shared by every interpreter; C++ makes the
// initialisation of a function-local static run only once even across threads.
const QList<Interpreter::Rule>& Interpreter::rules()
{
    static const QList<Rule> table = [] {
        // Fragments shared by many forms: tract, Ethernet port and digital port names, and an
        // identifier that is either a quoted text without inner quotes or digits.
        const QString tract = QStringLiteral("(C\\d\\.\\d\\d?)");
        const QString eth = QStringLiteral("(ETH\\d\\.\\d)");
        const QString dport = QStringLiteral("(D\\d\\.\\d\\d?)");
        const QString ident = QStringLiteral("(\"[^\"]*\"|\\d+)");
        // Order matters because the first matching form wins: "ldel all" must stay ahead of "ldel
        // (\S+)", which would otherwise take "all" as its argument.
        const QList<std::pair<QString, Handler>> forms{
            {QStringLiteral("oerr(?: ([we]))?"), &Interpreter::oerr},
            {QStringLiteral("oerr clear ([we])"), &Interpreter::oerrClear},
            {QStringLiteral("c2rd(?: ([we]))?"), &Interpreter::c2rd},
            {QStringLiteral("svew"), &Interpreter::svew},
            {QStringLiteral("(j0rd|j1rd|v3rd)(?: ([we]))?"), &Interpreter::identifierReport},
            {QStringLiteral("v3er(?: ([we])(?:\\.(100|200|300))?)?"), &Interpreter::v3er},
            {QStringLiteral("v3er ([we])\\.(100|200|300) clear"), &Interpreter::v3erClear},
            {QStringLiteral("v3b8(?: ([we]))?"), &Interpreter::v3b8},
            {QStringLiteral("v3b8 ([we]) clear"), &Interpreter::v3b8Clear},
            {QStringLiteral("v3tr(?: ([we]))?"), &Interpreter::v3tr},
            {QStringLiteral("trer ") + tract, &Interpreter::trer},
            {QStringLiteral("trer ") + tract + QStringLiteral(" clear((?: +\\w+)*)"),
             &Interpreter::trerClear},
            {QStringLiteral("j2rd ") + tract, &Interpreter::j2rd},
            {QStringLiteral("vcrd ") + tract, &Interpreter::vcrd},
            {QStringLiteral("ssel ") + tract + QStringLiteral("(?: ([wp]))?"), &Interpreter::ssel},
            {QStringLiteral("prmd ") + tract + QStringLiteral("(?: (off|s|d|f))?"), &Interpreter::prmd},
            {QStringLiteral("ests ") + eth, &Interpreter::ests},
            {QStringLiteral("eerr ") + eth, &Interpreter::eerr},
            {QStringLiteral("eerr ") + eth + QStringLiteral(" clear"), &Interpreter::eerrClear},
            {QStringLiteral("tres"), &Interpreter::tres},
            {QStringLiteral("tres ([1-3]) off"), &Interpreter::tresOff},
            {QStringLiteral("tres ") + tract, &Interpreter::tresSet},
            {QStringLiteral("vcfg"), &Interpreter::vcfg},
            {QStringLiteral("flst"), &Interpreter::flst},
            {QStringLiteral("drst"), &Interpreter::drst},
            {QStringLiteral("dccm"), &Interpreter::dccm},
            {QStringLiteral("cmmt( save)?( all)?"), &Interpreter::cmmt},
            {QStringLiteral("rlbk( all)?"), &Interpreter::rlbk},
            {QStringLiteral("erld optic ([we])(?:=(on|off))?"), &Interpreter::erldOptic},
            {QStringLiteral("(v3id|v3st|j0id|j0st|j1id|j1st)(?: ") + ident + QStringLiteral(")? ([we])"),
             &Interpreter::sideIdentifier},
            {QStringLiteral("(j0cl|j1cl) ([we])(?: (on|off))?"), &Interpreter::identifierCheck},
            {QStringLiteral("sdel all"), &Interpreter::sdel},
            {QStringLiteral("sadd (a|w|e|g|b|C\\d\\.\\d\\d?)"), &Interpreter::sadd},
            {QStringLiteral("snnr(?: (\\d{1,9}))?"), &Interpreter::snnr},
            {QStringLiteral("ethm(?: ([awet]))?"), &Interpreter::ethm},
            {QStringLiteral("ethd(?: (E1|DCCR|VC3))?"), &Interpreter::ethd},
            {QStringLiteral("dcmd(?: dcc([rm])([we])=(on|l|t|lt))?"), &Interpreter::dcmd},
            {QStringLiteral("phtp(?: (na|ac|sc|tf1|tf2))?"), &Interpreter::phtp},
            {QStringLiteral("phsl(?: (tx|rx)=(-?\\d{1,3}))?"), &Interpreter::phsl},
            {QStringLiteral("astp(?: (nz|nr))?"), &Interpreter::astp},
            {QStringLiteral("(j2id|j2st|vcst) ") + tract + QStringLiteral("(?: ") + ident +
                 QStringLiteral(")?"),
             &Interpreter::tractIdentifier},
            {QStringLiteral("j2cl ") + tract + QStringLiteral("(?: (on|off))?"), &Interpreter::j2cl},
            {QStringLiteral("erld ") + tract + QStringLiteral("((?: +\\w+=(?:on|off))*)"),
             &Interpreter::erldTract},
            {QStringLiteral("erld ") + eth + QStringLiteral("(?: (on|off))?"), &Interpreter::erldEth},
            {QStringLiteral("evew ") + eth, &Interpreter::evew},
            {QStringLiteral("dvew ") + dport, &Interpreter::dvew},
            {QStringLiteral("(dmod|dflw|dinv|dsyn) ") + dport, &Interpreter::digitalRead},
            {QStringLiteral("dmod ") + dport + QStringLiteral(" (sm|pm|intf|cts|dtr|br)=(\\S+)"),
             &Interpreter::dmod},
            {QStringLiteral("dflw ") + dport + QStringLiteral(" (sc|bc|fc|par)=(\\S+)"), &Interpreter::dflw},
            {QStringLiteral("dinv ") + dport + QStringLiteral(" (txi|rxi|sctei)=(on|off)"),
             &Interpreter::dinv},
            {QStringLiteral("dsyn ") + dport + QStringLiteral(" ([rie])"), &Interpreter::dsyn},
            {QStringLiteral("ddel ") + dport, &Interpreter::ddel},
            {QStringLiteral("dadd ") + dport + u' ' + tract, &Interpreter::dadd},
            {QStringLiteral("edel ") + eth + QStringLiteral(" all"), &Interpreter::edel},
            {QStringLiteral("eadd ") + eth + u' ' + tract, &Interpreter::eadd},
            {QStringLiteral("ldel all"), &Interpreter::ldelAll},
            {QStringLiteral("ladd (\\S+)"), &Interpreter::ladd},
            {QStringLiteral("ldel (\\S+)"), &Interpreter::ldel},
            {QStringLiteral("v3dl (ETHW|ETHE|[we]\\.(?:100|200|300))"), &Interpreter::v3dl},
            {QStringLiteral("v3en((?: [we]\\.(?:100|200|300)=(?:on|off))+)"), &Interpreter::v3en},
            {QStringLiteral("v3ad (ETHW|ETHE|W\\.(?:100|200|300))=([we]\\.(?:100|200|300))"),
             &Interpreter::v3ad},
        };
        // Each form is anchored at both ends and made case-insensitive, so "OERR W" matches and
        // "oerr w x" matches nothing.
        QList<Rule> compiled;
        for (const auto& [form, handler] : forms) {
            // optimize compiles the pattern now rather than on its first match.
            QRegularExpression re(u'^' + form + u'$', QRegularExpression::CaseInsensitiveOption);
            re.optimize();
            compiled.append(Rule{re, handler});
        }
        return compiled;
    }();
    return table;
}

// The line is trimmed first, so surrounding spaces never stop a match.
Outcome Interpreter::execute(const QString& addressed, const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    static const QRegularExpression connForm(QStringLiteral("^conn +(.*)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // "conn" needs at least one space and then an argument, which is trimmed; it is handled before
    // the half-set lookup, so it works whatever half-set is addressed.
    if (const QRegularExpressionMatch m = connForm.match(line); m.hasMatch())
        return connect(addressed, m.captured(1).trimmed());
    // "dscn" gives no reply lines; it only moves the address back to the gateway, and with no
    // gateway the address is left unset.
    if (line.compare(QLatin1String("dscn"), Qt::CaseInsensitive) == 0) {
        Outcome out;
        if (HalfSet* gateway = m_ring.gateway())
            out.address = gateway->serial;
        return out;
    }

    Outcome out;
    // An address not found on the ring, an empty one included, falls back to the gateway.
    HalfSet* target = m_ring.find(addressed);
    if (!target)
        target = m_ring.gateway();
    // No gateway to fall back to, or an empty line: an empty outcome, with no handler run.
    if (!target || line.isEmpty())
        return out;
    // The gateway answers even when marked unreachable; any other half-set must be reachable and
    // not restarting.
    if (target != m_ring.gateway() && !target->isReachable()) {
        out.lines.append(QStringLiteral("CONTROL CHANNEL IS NOT AVAILABLE"));
        return out;
    }
    // Checked after reachability, so an unreachable half-set reports the channel message instead.
    if (target->leavesUnanswered(line))
        return out; // refused: the prompt alone, nothing done
    // The first matching rule wins; a handler may add no lines (an invalid digital value, for
    // one), which leaves only the prompt.
    for (const Rule& rule : rules()) {
        const QRegularExpressionMatch m = rule.pattern.match(line);
        if (m.hasMatch()) {
            (this->*rule.handler)(*target, m, out);
            return out;
        }
    }
    return out; // the language has no reply for an unknown command: only the prompt
}

// The checks run in order: six-digit format, presence on the ring, then reachability. Only a
// success changes the address.
Outcome Interpreter::connect(const QString& addressed, const QString& argument)
{
    Outcome out;
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    // Five or seven digits, or letters, fail here, before the ring is searched.
    if (!sixDigits.match(argument).hasMatch()) {
        out.lines.append(QStringLiteral("WRONG SERIAL NUMBER"));
        return out;
    }
    HalfSet* target = m_ring.find(argument);
    if (!target) {
        out.lines.append(QStringLiteral("DEVICE NOT FOUND"));
        return out;
    }
    // The refusal carries the same connMs delay as a success, so both take equally long, while the
    // format and not-found replies come at once.
    if (target != m_ring.gateway() && !target->isReachable()) {
        out.delayMs = m_ring.timing.connMs;
        out.lines.append(QStringLiteral("CONTROL CHANNEL IS NOT AVAILABLE"));
        Q_UNUSED(addressed);
        return out;
    }
    // Connecting to the half-set already addressed still goes through the delay.
    out.delayMs = m_ring.timing.connMs;
    out.address = target->serial;
    return out;
}

// --- Polling and control
// ------------------------------------------------------------------------------------

void Interpreter::oerr(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Reading each counter through line() first advances it to this second, so the report includes
    // the errors up to now.
    const qint64 now = m_clock.seconds();
    head(hs, out, QStringLiteral("OERR REPORT"));
    for (Side s : sidesOf(m.captured(1)))
        out.lines.append(
            hs.counter(QStringLiteral("oerr.") + rc::link::sideLetter(s)).line(rc::link::sideWord(s), now));
}

void Interpreter::oerrClear(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Clears only the named side, then reports through oerr with the same match, whose side
    // capture narrows the report to that side.
    hs.counter(QStringLiteral("oerr.") + side(m.captured(1))).clear(m_clock.seconds());
    oerr(hs, m, out);
}

void Interpreter::c2rd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The status value per side, or "2" from defaultStatusValue when none was set.
    head(hs, out, QStringLiteral("C2RD REPORT"));
    for (Side s : sidesOf(m.captured(1))) {
        out.lines.append(rc::link::sideWord(s) + u'=' +
                         hs.statusValue(QStringLiteral("c2.") + rc::link::sideLetter(s)));
    }
}

void Interpreter::svew(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    // The priority list comes from the pending layer, so sources just added show here before a
    // commit.
    const QStringList sources = listOf(hs.config(QStringLiteral("sync")));
    // A status override, when set, names the source in use directly.
    QString current = hs.statusValue(QStringLiteral("sync"));
    // Otherwise the first working source with a signal is used: with working "w e a" and the west
    // counter lost, "e" is chosen.
    if (current.isEmpty()) {
        for (const QString& source : listOf(hs.workingConfig(QStringLiteral("sync")))) {
            const QString lower = source.toLower();
            if ((lower == QLatin1String("w") || lower == QLatin1String("e")) &&
                hs.counter(QStringLiteral("oerr.") + lower).lost)
                continue; // no signal to follow on that side
            current = source;
            break;
        }
    }
    // Also covers an empty list and any value sourceText cannot parse, which would otherwise print
    // an empty source.
    if (sourceText(current).isEmpty())
        current = QStringLiteral("a");
    head(hs, out, QStringLiteral("SVIEW REPORT"));
    out.lines.append(QStringLiteral("SYNCHRONIZED BY ") + sourceText(current));
    out.lines.append(QStringLiteral("SOURCES BY PRIORITY:"));
    for (const QString& source : sources)
        out.lines.append(u'\t' + sourceText(source));
}

void Interpreter::identifierReport(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The command's first two letters choose the key family: WAITING reads the pending
    // "<kind>st.<side>", RECEIVE asks the ring what arrives on that side.
    const QString command = m.captured(1).toLower();
    const QString kind = command.left(2); // j0, j1, v3
    head(hs, out, command.toUpper() + QStringLiteral(" REPORT"));
    for (Side s : sidesOf(m.captured(2))) {
        const QString word = rc::link::sideWord(s);
        out.lines.append(QStringLiteral("WAITING ") + word + u'=' +
                         hs.config(kind + QStringLiteral("st.") + rc::link::sideLetter(s)));
        out.lines.append(QStringLiteral("RECEIVE ") + word + u'=' + m_ring.receivedIdentifier(hs, kind, s));
    }
}

void Interpreter::v3er(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Every VC-3 channel is visited in the library's order; the optional side and number captures
    // narrow the list, and with neither, all are reported.
    const qint64 now = m_clock.seconds();
    head(hs, out, QStringLiteral("V3ER REPORT"));
    for (rc::link::Vc3Channel channel : rc::link::AllVc3Channels) {
        const QString name = rc::link::vc3Name(channel);
        // Capture 2 only matches after a side, so a number without a side never occurs.
        if (!m.captured(1).isEmpty() &&
            rc::link::vc3Side(channel) != *rc::link::parseSideLetter(m.captured(1)))
            continue;
        if (!m.captured(2).isEmpty() && rc::link::vc3Number(channel) != m.captured(2).toInt())
            continue;
        out.lines.append(hs.counter(QStringLiteral("v3er.") + name).line(name, now));
    }
}

void Interpreter::v3erClear(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The side letter and number rebuild the channel's name: "w" and "200" give "W.200"; the
    // report after it is narrowed by the same captures to that one channel.
    const QString name = m.captured(1).toUpper() + u'.' + m.captured(2);
    hs.counter(QStringLiteral("v3er.") + name).clear(m_clock.seconds());
    v3er(hs, m, out);
}

void Interpreter::v3b8(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Same shape as oerr, with the "v3b8." counters.
    const qint64 now = m_clock.seconds();
    head(hs, out, QStringLiteral("V3B8 REPORT"));
    for (Side s : sidesOf(m.captured(1)))
        out.lines.append(
            hs.counter(QStringLiteral("v3b8.") + rc::link::sideLetter(s)).line(rc::link::sideWord(s), now));
}

void Interpreter::v3b8Clear(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Clears one side, then reports that side through v3b8.
    hs.counter(QStringLiteral("v3b8.") + side(m.captured(1))).clear(m_clock.seconds());
    v3b8(hs, m, out);
}

void Interpreter::v3tr(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The status text holds the waiting and received labels separated by a space; a missing label
    // reads as 22.
    head(hs, out, QStringLiteral("V3TR REPORT"));
    for (Side s : sidesOf(m.captured(1))) {
        // listOf drops empty parts, so an empty status gives both defaults.
        const QStringList labels = listOf(hs.statusValue(QStringLiteral("v3tr.") + rc::link::sideLetter(s)));
        out.lines.append(rc::link::sideWord(s) + QStringLiteral(" WAITING ") +
                         labels.value(0, QStringLiteral("22")) + QStringLiteral(" RECEIVED ") +
                         labels.value(1, QStringLiteral("22")));
    }
}

void Interpreter::trer(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Only E1 boards answer; any other slot kind, including an empty or out-of-range board, gives
    // FEATURE NOT SUPPORTED.
    const Tract tract = *Tract::parse(m.captured(1));
    if (hs.slot(tract.board) != SlotKind::E1) {
        head(hs, out, QStringLiteral("FEATURE NOT SUPPORTED"));
        return;
    }
    const qint64 now = m_clock.seconds();
    // The status list says which kinds the report shows; lines follow the library's order of
    // kinds, not the list's order, and names match without regard to case.
    const QStringList present =
        listOf(hs.statusValue(QStringLiteral("trer.") + tract.name() + QStringLiteral(".kinds")));
    head(hs, out, QStringLiteral("TRER REPORT ") + tract.name());
    for (rc::link::TractErrorKind kind : rc::link::AllTractErrorKinds) {
        const QString name = rc::link::tractErrorName(kind);
        if (!present.contains(name, Qt::CaseInsensitive))
            continue;
        out.lines.append(hs.counter(QStringLiteral("trer.%1.%2").arg(tract.name(), name)).line(name, now));
    }
}

void Interpreter::trerClear(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Each word after "clear" that names an error kind clears that counter; unknown words are
    // ignored, and no words clears nothing but still reports.
    const Tract tract = *Tract::parse(m.captured(1));
    const qint64 now = m_clock.seconds();
    // The clears happen before trer checks the board, so they also run on a board that then
    // answers FEATURE NOT SUPPORTED.
    for (const QString& kind : listOf(m.captured(2))) {
        if (const auto known = rc::link::parseTractErrorKind(kind))
            hs.counter(QStringLiteral("trer.%1.%2").arg(tract.name(), rc::link::tractErrorName(*known)))
                .clear(now);
    }
    trer(hs, m, out);
}

void Interpreter::j2rd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Needs a stream record in the working layer: a record added but not committed, or a loop
    // record, gives CHANNEL NOT CONNECTED.
    const Tract tract = *Tract::parse(m.captured(1));
    const std::optional<Link> link = tractLink(hs.working, tract);
    if (!link || link->kind != Link::TractStream) {
        head(hs, out, QStringLiteral("CHANNEL NOT CONNECTED"));
        return;
    }
    // A status override "rx.j2.<tract>", when set, replaces the ring's trace for both the work and
    // the protect stream.
    const QString override = hs.statusValue(QStringLiteral("rx.j2.") + tract.name());
    auto received = [&](const Stream& stream) {
        const QString value = override.isEmpty() ? m_ring.traceJ2(hs, stream) : override;
        // Each line starts with the first letter of the side word, a dot and the stream's address.
        return rc::link::sideWord(stream.side).left(1) + u'.' + rc::link::streamAddress(stream.index) + u'=' +
               value;
    };
    head(hs, out, QStringLiteral("J2RD REPORT ") + tract.name());
    out.lines.append(QStringLiteral("WAITING ") + hs.workingConfig(QStringLiteral("j2st.") + tract.name()));
    out.lines.append(QStringLiteral("WORK ") + received(link->work));
    if (link->protect)
        out.lines.append(QStringLiteral("PROTECT ") + received(*link->protect));
}

void Interpreter::vcrd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const Tract tract = *Tract::parse(m.captured(1));
    const std::optional<Link> link = tractLink(hs.working, tract);
    if (!link || link->kind != Link::TractStream) {
        head(hs, out, QStringLiteral("CHANNEL NOT CONNECTED"));
        return;
    }
    // Status holds the work and protect labels separated by a space; a missing label reads as 2.
    const QStringList labels = listOf(hs.statusValue(QStringLiteral("vcrx.") + tract.name()));
    head(hs, out, QStringLiteral("VCRD REPORT ") + tract.name());
    out.lines.append(QStringLiteral("WAITING=") + hs.workingConfig(QStringLiteral("vcst.") + tract.name()));
    out.lines.append(QStringLiteral("WORK=") + labels.value(0, QStringLiteral("2")));
    if (link->protect)
        out.lines.append(QStringLiteral("PROTECT=") + labels.value(1, QStringLiteral("2")));
}

void Interpreter::ssel(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // A read checks the working layer; a set checks the pending one, so a protected record added
    // but not committed can already take a setting.
    const Tract tract = *Tract::parse(m.captured(1));
    const QString key = QStringLiteral("ssel.") + tract.name();
    const bool setting = !m.captured(2).isEmpty();
    // Without a protect stream there is nothing to select, and nothing is stored.
    if (!hasProtection(setting ? hs.pending : hs.working, tract)) {
        head(hs, out, QStringLiteral("RECORD NOT FOUND"));
        return;
    }
    if (setting)
        hs.setConfig(key, m.captured(2).toLower());
    // The path is stored in lower case; after a set the reply shows the pending value, otherwise
    // the working one; only "p" reports PROTECT, so the default "w" reports WORK.
    const QString path = setting ? hs.config(key) : hs.workingConfig(key);
    head(hs, out,
         QStringLiteral("SSEL REPORT: SNSP FOR ") + tract.name() + QStringLiteral(" SELECTED TO ") +
             (path.compare(QLatin1String("p"), Qt::CaseInsensitive) == 0 ? QStringLiteral("PROTECT")
                                                                         : QStringLiteral("WORK")));
}

void Interpreter::prmd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Same checks as ssel; the mode is stored in upper case so protectionText finds it.
    const Tract tract = *Tract::parse(m.captured(1));
    const QString key = QStringLiteral("prmd.") + tract.name();
    const bool setting = !m.captured(2).isEmpty();
    if (!hasProtection(setting ? hs.pending : hs.working, tract)) {
        head(hs, out, QStringLiteral("RECORD NOT FOUND"));
        return;
    }
    // A read without a mode reports the working value, which may lag a mode set but not committed.
    if (setting)
        hs.setConfig(key, m.captured(2).toUpper());
    const QString mode = setting ? hs.config(key) : hs.workingConfig(key);
    head(hs, out, QStringLiteral("PROTECTION MODE FOR ") + tract.name() + u' ' + protectionText(mode));
}

void Interpreter::ests(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // A port number beyond the Ethernet port count of its board's slot kind is refused: a 1-port
    // board refuses port 2, and non-Ethernet boards have 0 ports.
    const EthPort port = *EthPort::parse(m.captured(1));
    if (port.port > ethPortCount(hs.slot(port.board))) {
        head(hs, out, QStringLiteral("FEATURE NOT SUPPORTED"));
        return;
    }
    const QString key = QStringLiteral("ests.") + port.name();
    head(hs, out, QStringLiteral("ESTS REPORT ") + port.name());
    // Data transmit is ACTIVE only when the status is exactly "ACTIVE", which is also the default.
    out.lines.append(QStringLiteral("DATA TRANSMIT IS ") + (hs.statusValue(key) == QLatin1String("ACTIVE")
                                                                ? QStringLiteral("ACTIVE")
                                                                : QStringLiteral("NOT WORKING")));
    // One line per tract in the working list of the port, each read under the port key plus "."
    // plus the tract.
    for (const QString& tract : listOf(hs.workingConfig(QStringLiteral("eth.") + port.name())))
        out.lines.append(tract + QStringLiteral(": ") + hs.statusValue(key + u'.' + tract));
}

void Interpreter::eerr(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const EthPort port = *EthPort::parse(m.captured(1));
    if (port.port > ethPortCount(hs.slot(port.board))) {
        head(hs, out, QStringLiteral("FEATURE NOT SUPPORTED"));
        return;
    }
    // Same port check as ests before the counter is read.
    const qint64 now = m_clock.seconds();
    head(hs, out, QStringLiteral("EERR REPORT ") + port.name());
    out.lines.append(hs.counter(QStringLiteral("eerr.") + port.name()).line(QStringLiteral("ERRORS"), now));
}

void Interpreter::eerrClear(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The clear happens before eerr checks the port, so an unsupported port is cleared and still
    // refused.
    const EthPort port = *EthPort::parse(m.captured(1));
    hs.counter(QStringLiteral("eerr.") + port.name()).clear(m_clock.seconds());
    eerr(hs, m, out);
}

void Interpreter::tres(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    head(hs, out, QStringLiteral("TRES REPORT"));
    // Reads the pending layer for boards 1 to BoardCount; an unset board reports OFF.
    for (int b = 1; b <= rc::link::BoardCount; ++b)
        out.lines.append(QStringLiteral("BOARD %1: ").arg(b) + hs.config(QStringLiteral("tres.%1").arg(b)));
}

void Interpreter::tresOff(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The rule only admits boards 1 to 3.
    const int board = m.captured(1).toInt();
    hs.setConfig(QStringLiteral("tres.%1").arg(board), QStringLiteral("OFF"));
    head(hs, out, QStringLiteral("RESERVE TRACT BOARD %1: OFF").arg(board));
}

void Interpreter::tresSet(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The board comes from the tract itself, so the tract's board number chooses which "tres." key
    // is written.
    const Tract tract = *Tract::parse(m.captured(1));
    hs.setConfig(QStringLiteral("tres.%1").arg(tract.board), tract.name());
    head(hs, out, QStringLiteral("RESERVE TRACT BOARD %1: ").arg(tract.board) + tract.name());
}

void Interpreter::vcfg(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    head(hs, out, QStringLiteral("VCFG REPORT"));
    // One line per board, from 1 to BoardCount; an empty or out-of-range slot reports NOT
    // INSTALLED.
    for (int b = 1; b <= rc::link::BoardCount; ++b)
        out.lines.append(QStringLiteral("CARD %1: ").arg(b) + slotKindReport(hs.slot(b)));
}

void Interpreter::flst(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    head(hs, out, QStringLiteral("FLST REPORT"));
    for (const Firmware& file : hs.firmware) {
        // " D " marks a file the listing says to pass over; "VERSION" and "DATE" keep the version's digits
        // apart from the date.
        out.lines.append(file.name + (file.deleted ? QStringLiteral(" D") : QString()) +
                         QStringLiteral(" VERSION ") + QString::number(file.version) +
                         QStringLiteral(" DATE ") + file.date);
    }
}

void Interpreter::drst(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    // The restart itself is left to whatever handles the outcome's restart field.
    head(hs, out, QStringLiteral("DEVICE NOW RESTARTING"));
    // Names the half-set to restart by its serial.
    out.restart = hs.serial;
    HalfSet* gateway = m_ring.gateway();
    // With no gateway on the ring, neither the prompt nor the address is changed.
    if (&hs == gateway)
        out.prompt = false; // the gateway goes away with the connection
    else if (gateway)
        out.address = gateway->serial; // the connection falls back to the local half-set
}

void Interpreter::dccm(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    // Brings back every half-set on the ring that is unreachable and recoverable, not only the
    // addressed one; the restarting flag is untouched, so a restarting half-set stays out of
    // reach.
    for (const auto& other : m_ring.halfSets) {
        if (!other->reachable && other->recoverable)
            other->reachable = true;
    }
    head(hs, out, QStringLiteral("CONTROL CHANNEL: TRY TO CONNECT"));
}

// Applies the action to the addressed half-set and replies, then visits the others in ring order
// after it, each reachable one applying the action too.
void Interpreter::ringWide(HalfSet& hs, const QString& message, void (HalfSet::*action)(), Outcome& out)
{
    (hs.*action)();
    head(hs, out, message);
    // Counts notifications only, so skipped half-sets leave no gaps: with notifyMs 100, the first
    // two notifying half-sets get delays of 100 and 200.
    int step = 0;
    const auto n = qsizetype(m_ring.halfSets.size());
    qsizetype start = 0;
    // Finds the addressed half-set's place in the ring, so the walk starts just after it.
    while (start < n && m_ring.halfSets[std::size_t(start)].get() != &hs)
        ++start;
    // Wraps around the ring: with four half-sets and the addressed one at index 2, the order is 3,
    // 0, 1.
    for (qsizetype i = 1; i < n; ++i) {
        HalfSet& other = *m_ring.halfSets[std::size_t((start + i) % n)];
        if (!other.isReachable())
            continue; // the message does not reach it: no outcome from there
        (other.*action)();
        // A half-set that does not notify still applies the action.
        if (other.notifies)
            out.notifications.append({other.serial, message, ++step * m_ring.timing.notifyMs});
    }
}

void Interpreter::cmmt(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Capture 1 is " save" and capture 2 is " all"; either may be empty.
    const bool save = !m.captured(1).isEmpty();
    const bool all = !m.captured(2).isEmpty();
    const QString message =
        save ? QStringLiteral("TRANSACTION COMMITTED AND SAVED") : QStringLiteral("TRANSACTION COMMITTED");
    // Chooses between committing only and committing with a save, for this half-set alone or for
    // the whole ring.
    const auto action = save ? &HalfSet::commitAndSave : &HalfSet::commit;
    if (all) {
        ringWide(hs, message, action, out);
        return;
    }
    (hs.*action)();
    head(hs, out, message);
}

void Interpreter::rlbk(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString message = QStringLiteral("TRANSACTION CANCELLED");
    // With "all", every reachable half-set on the ring rolls back too.
    if (!m.captured(1).isEmpty()) {
        ringWide(hs, message, &HalfSet::rollback, out);
        return;
    }
    hs.rollback();
    head(hs, out, message);
}

// --- Configuration
// ------------------------------------------------------------------------------------------

void Interpreter::erldOptic(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // An optional "=on" or "=off" sets the value; the reply shows the pending value either way.
    const QString letter = side(m.captured(1));
    const QString key = QStringLiteral("optic.") + letter;
    if (!m.captured(2).isEmpty())
        hs.setConfig(key, onOffWord(m.captured(2)));
    head(hs, out,
         QStringLiteral("ERLD ") + rc::link::sideWord(*rc::link::parseSideLetter(letter)) +
             QStringLiteral(" OPTIC IS ") + hs.config(key));
}

void Interpreter::sideIdentifier(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString command = m.captured(1).toLower();
    const QString letter = side(m.captured(3));
    const QString key = command + u'.' + letter;
    // The identifier is normalised before it is stored, so the reply shows it the way the half-set
    // keeps it.
    if (!m.captured(2).isEmpty())
        hs.setConfig(key, normalizeIdentifier(m.captured(2)));
    head(hs, out,
         command.toUpper() + u' ' + rc::link::sideWord(*rc::link::parseSideLetter(letter)) + u'=' +
             hs.config(key));
}

void Interpreter::identifierCheck(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString command = m.captured(1).toLower();
    const QString letter = side(m.captured(2));
    const QString key = command + u'.' + letter;
    // Any on or off given is stored as ON or OFF.
    if (!m.captured(3).isEmpty())
        hs.setConfig(key, onOffWord(m.captured(3)));
    head(hs, out,
         command.toUpper() + u' ' + rc::link::sideWord(*rc::link::parseSideLetter(letter)) + u'=' +
             hs.config(key));
}

void Interpreter::sdel(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    // An empty value empties the pending list; svew then lists no sources and reports "a".
    hs.setConfig(QStringLiteral("sync"), QString());
    head(hs, out, QStringLiteral("SYNC SOURCE LIST IS EMPTY"));
}

void Interpreter::sadd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const std::optional<rc::link::SyncSource> source = rc::link::SyncSource::parse(m.captured(1));
    if (!source)
        return;
    QStringList sources = listOf(hs.config(QStringLiteral("sync")));
    // Removing and prepending moves an existing source to the front instead of doubling it: list
    // "w e" followed by adding "e" gives "e w".
    sources.removeAll(source->argument());
    sources.prepend(source->argument()); // the source added last has the first priority
    hs.setConfig(QStringLiteral("sync"), sources.join(u' '));
    head(hs, out, QStringLiteral("SYNC SOURCE ADDED: ") + sourceText(source->argument()));
}

void Interpreter::snnr(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Stored as a number, so leading zeros are dropped: "007" is stored as "7".
    if (!m.captured(1).isEmpty())
        hs.setConfig(QStringLiteral("subnet"), QString::number(m.captured(1).toLongLong()));
    head(hs, out, QStringLiteral("SNNR REPORT SUBNET=") + hs.config(QStringLiteral("subnet")));
}

void Interpreter::ethm(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Stored in upper case so ethernetModeText finds the code.
    if (!m.captured(1).isEmpty())
        hs.setConfig(QStringLiteral("ethm"), m.captured(1).toUpper());
    head(hs, out, QStringLiteral("ETHERNET MODE IS ") + ethernetModeText(hs.config(QStringLiteral("ethm"))));
}

void Interpreter::ethd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    if (!m.captured(1).isEmpty())
        hs.setConfig(QStringLiteral("ethd"), m.captured(1).toUpper());
    const QString transport = hs.config(QStringLiteral("ethd"));
    // "VC3" is shown as "VC-3"; the other transports show as stored.
    head(hs, out,
         QStringLiteral("ETHERNET DIRECTION IS ") +
             (transport == QLatin1String("VC3") ? QStringLiteral("VC-3") : transport) +
             QStringLiteral(" CHANNEL"));
}

void Interpreter::dcmdReport(HalfSet& hs, Outcome& out)
{
    head(hs, out, QStringLiteral("DCMD REPORT"));
    // Four lines: DCC-R then DCC-M, each for both sides.
    for (const char* channel : {"r", "m"}) {
        for (Side s : rc::link::BothSides) {
            const QString key =
                QStringLiteral("dcc%1.%2").arg(QLatin1String(channel), rc::link::sideLetter(s));
            out.lines.append(QStringLiteral("DCC%1 %2 MODE=")
                                 .arg(QString::fromLatin1(channel).toUpper(), rc::link::sideWord(s)) +
                             dccModeText(hs.config(key)));
        }
    }
}

void Interpreter::dcmd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    if (!m.captured(1).isEmpty()) {
        // Builds keys such as "dccr.w" or "dccm.e" from the channel and side letters.
        const QString channel = m.captured(1).toLower();
        const QString mode = m.captured(3).toUpper();
        hs.setConfig(QStringLiteral("dcc%1.%2").arg(channel, side(m.captured(2))), mode);
        // Lock transparent is a mode of the side's DCC pair: set with the DCC-M form of the command, it
        // shows on the DCC-R channel too (until a DCC-R mode is set again).
        if (channel == QLatin1String("m") && mode == QLatin1String("LT"))
            hs.setConfig(QStringLiteral("dccr.") + side(m.captured(2)), mode);
    }
    dcmdReport(hs, out);
}

void Interpreter::phtp(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    if (!m.captured(1).isEmpty())
        hs.setConfig(QStringLiteral("phtp"), m.captured(1).toUpper());
    head(hs, out, QStringLiteral("PHONE PT=") + phoneText(hs.config(QStringLiteral("phtp"))));
}

void Interpreter::phsl(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // With no setting, only the report follows.
    if (!m.captured(1).isEmpty()) {
        const int level = m.captured(2).toInt();
        // TX keeps its magnitude and the report adds the minus, so "tx=-12" and "tx=12" both
        // report TXS=-12; RX keeps its sign.
        if (m.captured(1).compare(QLatin1String("tx"), Qt::CaseInsensitive) == 0)
            hs.setConfig(QStringLiteral("phsl.tx"), QString::number(std::abs(level)));
        else
            hs.setConfig(QStringLiteral("phsl.rx"), QString::number(level));
    }
    head(hs, out, QStringLiteral("THSL REPORT"));
    // The leading minus is part of the label, not the stored value.
    out.lines.append(QStringLiteral("TXS=-") + hs.config(QStringLiteral("phsl.tx")));
    out.lines.append(QStringLiteral("RXS=") + hs.config(QStringLiteral("phsl.rx")));
}

void Interpreter::astp(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Stored in upper case, as reported.
    if (!m.captured(1).isEmpty())
        hs.setConfig(QStringLiteral("astp"), m.captured(1).toUpper());
    head(hs, out, QStringLiteral("SIGNAL TYPE=") + hs.config(QStringLiteral("astp")));
}

void Interpreter::tractIdentifier(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString command = m.captured(1).toLower();
    const QString tract = tractName(m.captured(2));
    const QString key = command + u'.' + tract;
    if (!m.captured(3).isEmpty()) {
        // VC-3 labels lose every quote and surrounding space; J2 identifiers are normalised like
        // the side identifiers.
        hs.setConfig(key, command == QLatin1String("vcst") ? m.captured(3).remove(u'"').trimmed()
                                                           : normalizeIdentifier(m.captured(3)));
    }
    head(hs, out, command.toUpper() + QStringLiteral(" REPORT ") + tract + u'=' + hs.config(key));
}

void Interpreter::j2cl(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString tract = tractName(m.captured(1));
    const QString key = QStringLiteral("j2cl.") + tract;
    // Any on or off given is stored as ON or OFF.
    if (!m.captured(2).isEmpty())
        hs.setConfig(key, onOffWord(m.captured(2)));
    head(hs, out, QStringLiteral("J2CL REPORT ") + tract + u'=' + hs.config(key));
}

void Interpreter::erldTract(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString tract = tractName(m.captured(1));
    const QString key = QStringLiteral("erld.") + tract;
    // Each switch has the form kind=on or kind=off; with no switches the command only reports.
    const QStringList switches = listOf(m.captured(2));
    if (!switches.isEmpty()) {
        QStringList on = listOf(hs.config(key));
        for (const QString& item : switches) {
            // Kinds outside the monitored list are ignored; a kind removed and added again lets
            // the last switch for it win.
            const QString kind = item.section(u'=', 0, 0).toUpper();
            if (!rc::link::answers::tractErrorKindsMonitored().contains(kind))
                continue;
            on.removeAll(kind);
            if (item.section(u'=', 1).compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
                on.append(kind);
        }
        // Rebuilding in the monitored list's order keeps the stored text the same whatever order
        // the switches came in.
        QStringList ordered; // keep the order the answers list the kinds in
        for (const QString& kind : rc::link::answers::tractErrorKindsMonitored()) {
            if (on.contains(kind))
                ordered.append(kind);
        }
        hs.setConfig(key, ordered.join(u' '));
    }
    // An empty list is reported as OFF; an unset key reports the full default list of kinds.
    const QString on = hs.config(key);
    head(hs, out,
         QStringLiteral("ERLD REPORT ") + tract + QStringLiteral(" IS ") +
             (on.isEmpty() ? QStringLiteral("OFF") : on));
}

void Interpreter::erldEth(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString port = EthPort::parse(m.captured(1))->name();
    const QString key = QStringLiteral("erld.") + port;
    // Any on or off given is stored as ON or OFF.
    if (!m.captured(2).isEmpty())
        hs.setConfig(key, onOffWord(m.captured(2)));
    head(hs, out, QStringLiteral("ERLD REPORT ") + port + u'=' + hs.config(key));
}

void Interpreter::evew(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString port = EthPort::parse(m.captured(1))->name();
    // Reads the pending list of tracts; an empty list reports NONE.
    const QString tracts = hs.config(QStringLiteral("eth.") + port);
    head(hs, out,
         QStringLiteral("EVEW REPORT FOR ") + port + u' ' +
             (tracts.isEmpty() ? QStringLiteral("NONE") : tracts));
}

void Interpreter::dvew(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The reply name of the port is the key, so keys and reports use the same spelling.
    const QString port = DigitalPort::parse(m.captured(1))->replyName();
    const QString tracts = hs.config(QStringLiteral("dport.") + port);
    head(hs, out, QStringLiteral("DVEW REPORT FOR ") + port);
    out.lines.append(port + QStringLiteral(": ") + (tracts.isEmpty() ? QStringLiteral("NONE") : tracts));
}

void Interpreter::digitalReport(HalfSet& hs, const QString& kind, const DigitalPort& port, Outcome& out)
{
    const QString name = port.replyName();
    // Any kind other than dmod, dflw or dinv is treated as dsyn.
    if (kind == QLatin1String("dmod")) {
        head(hs, out, QStringLiteral("DIGITAL BOARD MODE FOR PORT ") + name);
        out.lines.append(QStringLiteral("SYNC MODE ") + hs.config(ModeKey.arg(name, QStringLiteral("sm"))));
        out.lines.append(QStringLiteral("PORT MODE ") + hs.config(ModeKey.arg(name, QStringLiteral("pm"))));
        out.lines.append(QStringLiteral("INTERFACE ") + hs.config(ModeKey.arg(name, QStringLiteral("intf"))));
        out.lines.append(QStringLiteral("CTS MODE ") + hs.config(ModeKey.arg(name, QStringLiteral("cts"))));
        out.lines.append(QStringLiteral("REMOTE DTR ") + hs.config(ModeKey.arg(name, QStringLiteral("dtr"))));
        out.lines.append(QStringLiteral("BIT RATE INDEX ") +
                         hs.config(ModeKey.arg(name, QStringLiteral("br"))));
    } else if (kind == QLatin1String("dflw")) {
        head(hs, out, QStringLiteral("DIGITAL BOARD FLOW PREFERENCES FOR PORT ") + name);
        out.lines.append(QStringLiteral("STOP BIT COUNT ") +
                         hs.config(FlowKey.arg(name, QStringLiteral("sc"))));
        out.lines.append(QStringLiteral("BIT COUNT ") + hs.config(FlowKey.arg(name, QStringLiteral("bc"))));
        out.lines.append(QStringLiteral("FLOW CONTROL ") +
                         hs.config(FlowKey.arg(name, QStringLiteral("fc"))));
        out.lines.append(QStringLiteral("PARITY CONTROL ") +
                         hs.config(FlowKey.arg(name, QStringLiteral("par"))));
    } else if (kind == QLatin1String("dinv")) {
        head(hs, out, QStringLiteral("DIGITAL BOARD INVERTION FOR PORT ") + name);
        out.lines.append(QStringLiteral("TX INVERTION ") +
                         hs.config(InversionKey.arg(name, QStringLiteral("txi"))));
        out.lines.append(QStringLiteral("RX INVERTION ") +
                         hs.config(InversionKey.arg(name, QStringLiteral("rxi"))));
        out.lines.append(QStringLiteral("SCTE INVERTION ") +
                         hs.config(InversionKey.arg(name, QStringLiteral("sctei"))));
    } else {
        static const QMap<QString, QString> sources{
            {QStringLiteral("R"), QStringLiteral("FROM REMOTE SYSTEM")},
            {QStringLiteral("I"), QStringLiteral("FROM INTERNAL GENERATOR")},
            {QStringLiteral("E"), QStringLiteral("FROM EXTERNAL GENERATOR")}};
        head(hs, out, QStringLiteral("DIGITAL BOARD SYNC FOR PORT ") + name);
        out.lines.append(sources.value(hs.config(QStringLiteral("dsyn.") + name)));
    }
}

void Interpreter::digitalRead(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The command word is lower-cased, since the rule matched it without regard to case.
    digitalReport(hs, m.captured(1).toLower(), *DigitalPort::parse(m.captured(2)), out);
}

void Interpreter::dmod(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const DigitalPort port = *DigitalPort::parse(m.captured(1));
    const QString param = m.captured(2).toLower();
    const QString value = m.captured(3).toUpper();
    // The value is checked before anything is stored, so an invalid value leaves the configuration
    // unchanged.
    if (!validDigitalValue(param, value))
        return; // not a command the board knows: no reply
    hs.setConfig(ModeKey.arg(port.replyName(), param), value);
    digitalReport(hs, QStringLiteral("dmod"), port, out);
}

void Interpreter::dflw(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const DigitalPort port = *DigitalPort::parse(m.captured(1));
    const QString param = m.captured(2).toLower();
    const QString value = m.captured(3).toUpper();
    if (!validDigitalValue(param, value))
        return;
    hs.setConfig(FlowKey.arg(port.replyName(), param), value);
    digitalReport(hs, QStringLiteral("dflw"), port, out);
}

void Interpreter::dinv(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const DigitalPort port = *DigitalPort::parse(m.captured(1));
    // The rule already limits the parameter to txi, rxi or sctei and the value to on or off.
    hs.setConfig(InversionKey.arg(port.replyName(), m.captured(2).toLower()), onOffWord(m.captured(3)));
    digitalReport(hs, QStringLiteral("dinv"), port, out);
}

void Interpreter::dsyn(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const DigitalPort port = *DigitalPort::parse(m.captured(1));
    // Stored in upper case so the report finds its text.
    hs.setConfig(QStringLiteral("dsyn.") + port.replyName(), m.captured(2).toUpper());
    digitalReport(hs, QStringLiteral("dsyn"), port, out);
}

void Interpreter::ddel(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString port = DigitalPort::parse(m.captured(1))->replyName();
    // An empty value empties the list of tracts for the port.
    hs.setConfig(QStringLiteral("dport.") + port, QString());
    head(hs, out, port + QStringLiteral(" DELETED"));
}

void Interpreter::dadd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString port = DigitalPort::parse(m.captured(1))->replyName();
    const QString tract = tractName(m.captured(2));
    QStringList tracts = listOf(hs.config(QStringLiteral("dport.") + port));
    // A tract already listed is not added again, but the reply is the same.
    if (!tracts.contains(tract))
        tracts.append(tract);
    hs.setConfig(QStringLiteral("dport.") + port, tracts.join(u' '));
    head(hs, out, QStringLiteral("DADD REPORT ") + port + u'=' + tract);
}

void Interpreter::edel(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString port = EthPort::parse(m.captured(1))->name();
    // An empty value removes every tract of the port.
    hs.setConfig(QStringLiteral("eth.") + port, QString());
    head(hs, out, port + QStringLiteral(" CHANNELS DELETED"));
}

void Interpreter::eadd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    const QString port = EthPort::parse(m.captured(1))->name();
    const QString tract = tractName(m.captured(2));
    QStringList tracts = listOf(hs.config(QStringLiteral("eth.") + port));
    // A tract already listed is not added again, but the reply is the same.
    if (!tracts.contains(tract))
        tracts.append(tract);
    hs.setConfig(QStringLiteral("eth.") + port, tracts.join(u' '));
    head(hs, out, tract + QStringLiteral(" ADDED TO ") + port);
}

void Interpreter::ldelAll(HalfSet& hs, const QRegularExpressionMatch&, Outcome& out)
{
    // Only the pending records go; the working ones stay until a commit.
    hs.pending.links.clear();
    head(hs, out, QStringLiteral("ALL RECORDS DELETED"));
}

// Returns the first stream of `link` already in use on this half-set, upper-cased, or an empty
// string when all are free.
QString Interpreter::busyStream(const HalfSet& hs, const Link& link) const
{
    QList<Stream> used;
    // Every pending record marks its streams as used; records that fail to parse are skipped.
    for (const QString& record : hs.pending.links) {
        if (const std::optional<Link> other = Link::parse(record))
            used += other->streams();
    }
    // VC-3 channels given to the Ethernet channel or passed through take their 21 VC-12 streams.
    for (const char* target : {"ETHW", "ETHE", "W.100", "W.200", "W.300"}) {
        // A VC-3 channel counts as taken when it is a v3ad value, or when it is a target whose
        // value is set.
        const QString value = hs.config(QStringLiteral("v3ad.") + QLatin1String(target));
        QList<rc::link::Vc3Channel> channels;
        if (const auto channel = rc::link::parseVc3(value))
            channels.append(*channel);
        // Targets such as ETHW only count through their value; a target is taken itself only if it
        // parses as a VC-3 channel.
        if (const auto channel = rc::link::parseVc3(QString::fromLatin1(target)); channel && !value.isEmpty())
            channels.append(*channel);
        for (rc::link::Vc3Channel channel : channels) {
            // A taken channel uses TractsPerBoard consecutive streams on its side, starting at its
            // first stream.
            const int first = rc::link::vc3FirstStream(rc::link::vc3Number(channel));
            for (int i = first; i < first + rc::link::TractsPerBoard; ++i)
                used.append(Stream{rc::link::vc3Side(channel), i});
        }
    }
    // A stream named twice within the new record counts as busy too.
    const QList<Stream> wanted = link.streams();
    for (const Stream& stream : wanted) {
        // The first busy stream found, in the record's own order, is the one reported.
        if (used.contains(stream) || wanted.count(stream) > 1)
            return stream.text().toUpper();
    }
    return QString();
}

void Interpreter::ladd(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // A record that does not parse gets no reply, only the prompt.
    const std::optional<Link> link = Link::parse(m.captured(1));
    if (!link)
        return; // not a cross-connection the half-set understands
    // A tract with a record already in the pending layer is refused before any stream is checked.
    if ((link->kind == Link::TractStream || link->kind == Link::TractLoop) &&
        tractLink(hs.pending, link->tract)) {
        head(hs, out, QStringLiteral("RECORD NOT ADDED: ") + link->tract.name() + QStringLiteral(" IS BUSY"));
        return;
    }
    // Then every stream the record uses must be free.
    const QString busy = busyStream(hs, *link);
    if (!busy.isEmpty()) {
        head(hs, out, QStringLiteral("RECORD NOT ADDED: STREAM ") + busy + QStringLiteral(" IS BUSY"));
        return;
    }
    // Stored in the canonical text form, so later parses and comparisons see one spelling.
    hs.pending.links.append(link->text());
    head(hs, out, QStringLiteral("RECORD ADDED"));
}

void Interpreter::ldel(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // The argument may be a tract or a stream; one that is neither gets no reply.
    const QString target = m.captured(1);
    const std::optional<Tract> tract = Tract::parse(target);
    const std::optional<Stream> stream = Stream::parse(target);
    // When the text parses as both, the tract reading wins.
    if (!tract && !stream)
        return;
    const qsizetype before = hs.pending.links.size();
    hs.pending.links.removeIf([&](const QString& record) {
        const std::optional<Link> link = Link::parse(record);
        if (!link)
            return false;
        // A tract removes that tract's stream or loop record; a stream removes every record that
        // uses it.
        if (tract)
            return (link->kind == Link::TractStream || link->kind == Link::TractLoop) &&
                   link->tract == *tract;
        return link->streams().contains(*stream);
    });
    // The size comparison tells whether anything was removed.
    head(hs, out,
         hs.pending.links.size() < before ? QStringLiteral("RECORD DELETED")
                                          : QStringLiteral("RECORD NOT FOUND"));
}

void Interpreter::v3dl(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // An empty value removes the VC-3 record of that target.
    hs.setConfig(QStringLiteral("v3ad.") + m.captured(1).toUpper(), QString());
    head(hs, out, QStringLiteral("VC-3 RECORD DELETED"));
}

void Interpreter::v3en(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Only west items are stored, under the channel number: "w.100=on" sets "v3en.100", and an
    // east item changes nothing.
    for (const QString& item : listOf(m.captured(1))) {
        const QString channel = item.section(u'=', 0, 0).toUpper();
        // mid(2) drops the side letter and the dot, leaving the number.
        if (channel.startsWith(u'W'))
            hs.setConfig(QStringLiteral("v3en.") + channel.mid(2), onOffWord(item.section(u'=', 1)));
    }
    QStringList states;
    // Each number is reported with the same state for both sides.
    for (const char* number : {"100", "200", "300"}) {
        const QString state = hs.config(QStringLiteral("v3en.") + QLatin1String(number));
        states.append(QStringLiteral("W.%1 IS %2 E.%1 IS %2").arg(QLatin1String(number), state));
    }
    head(hs, out, states.join(u' '));
}

void Interpreter::v3ad(HalfSet& hs, const QRegularExpressionMatch& m, Outcome& out)
{
    // Both target and source are stored in upper case.
    hs.setConfig(QStringLiteral("v3ad.") + m.captured(1).toUpper(), m.captured(2).toUpper());
    head(hs, out, QStringLiteral("VC-3 RECORD ADDED"));
}

} // namespace rc::ringsim
