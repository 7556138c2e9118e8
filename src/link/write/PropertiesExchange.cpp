/*
 * Reads a half-set's settings into a map of named values, applies that map to the stored device
 * properties, and follows the replies of a settings write. At each prompt, SettingsReadParser
 * takes the block that answers the command before the script position and stores its value under a
 * key such as "j0id.w", "sync" or "dmod.<port>.sm". The "vcfg" answer also appends the read
 * scripts of the boards it reports. When the job ends, the map goes to the properties window, and
 * applyReadValues copies each differing value into DeviceProperties and returns the keys it
 * changed. SettingsWriteParser reports unreachable half-sets, refused commands, commits and
 * cancellations, and clears the window's tags when it is done.
 */
#include "link/write/PropertiesExchange.h"

#include "config/model/PlateKinds.h"
#include "db/SqlUtil.h"
#include "link/Replies.h"
#include "link/write/SettingsScript.h"
#include "link/write/WriteTexts.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace rc::link::write {

using rc::config::DeviceProperties;
using rc::config::Marker;
using rc::config::PlateKinds;
using rc::config::PlateSlot;

namespace {

// The position of a text in this list is the stored DCC mode. A text that is not in the list
// leaves the mode unchanged.
const QStringList DccTexts{QStringLiteral("ON"), QStringLiteral("LOCK"), QStringLiteral("TRANSPARENT"),
                           QStringLiteral("LOCK TRANSPARENT")};
constexpr int LockTransparent = 3;

// The text between `start` and the first `end` after it, double quotes removed and trailing blanks stripped.
// `start` is plain text; `end` is the pattern of the command's answer (the escape that ends a field is
// written "\\x1b" there), so it is matched as one.
std::optional<ReadAnswer> between(QStringView block, const QString& start, const QString& end)
{
    // Gives no answer when `start` is absent or the end pattern does not compile or match.
    // Example: a value of `"ABC  "` loses its quotes, giving `ABC  `, and is then chopped to `ABC`
    // with quoted set to true.
    const qsizetype s = block.indexOf(start);
    if (s < 0)
        return std::nullopt;
    const qsizetype from = s + start.size();
    // The pattern is compiled on each call because every command has its own end.
    const QRegularExpression endPattern(end);
    const QRegularExpressionMatch e = endPattern.match(block, from);
    if (!endPattern.isValid() || !e.hasMatch())
        return std::nullopt;
    QString value = block.mid(from, e.capturedStart() - from).toString();
    ReadAnswer answer;
    answer.quoted = value.contains(u'"');
    value.remove(u'"');
    while (value.endsWith(u' '))
        value.chop(1);
    answer.value = value;
    return answer;
}

// Returns a null string when `start` is absent. When no `end` follows, the rest of the block is
// taken. Callers test the result with isEmpty.
QString afterUpTo(QStringView block, const QString& start, QChar end = QChar(EscChar))
{
    const qsizetype s = block.indexOf(start);
    if (s < 0)
        return QString();
    const qsizetype from = s + start.size();
    qsizetype e = block.indexOf(end, from);
    if (e < 0)
        e = block.size();
    return block.mid(from, e - from).toString().trimmed();
}

// The first group of the first match, or an empty string when there is no match.
QString captured(QStringView block, const QString& pattern)
{
    const QRegularExpression re(pattern);
    return re.match(block).captured(1);
}

QStringList tractsIn(QStringView text)
{
    // A tract name is "C", a board digit, a dot and one or two digits, for example "C3.12". Every
    // occurrence in the text is returned in order.
    static const QRegularExpression tract(QStringLiteral("C\\d\\.\\d\\d?"));
    QStringList out;
    QRegularExpressionMatchIterator it = tract.globalMatch(text.toString());
    while (it.hasNext())
        out << it.next().captured();
    return out;
}

// An identifier is stored as [text, quoted]. Apply::marker reads this back as a Marker's value and
// isText.
QVariantList identifierValue(const ReadAnswer& answer)
{
    return {answer.value, answer.quoted};
}

// --- Applying a read to the properties
// ----------------------------------------------------------------------

class Apply
{
public:
    // set writes a field only when the read value differs, and it records the key when it does.
    // The returned list therefore names exactly the fields that changed.
    Apply(const QVariantMap& read, QStringList& differences)
        : m_read(read)
        , m_differences(differences)
    {}

    template <class T> void set(const QString& key, T& field, const T& value)
    {
        if (field != value) {
            m_differences << key;
            field = value;
        }
    }
    bool has(const QString& key) const { return m_read.contains(key); }
    QString text(const QString& key) const { return m_read.value(key).toString(); }
    // An absent key leaves the field as it is. Any read text other than "ON" means off.
    void onOff(const QString& key, bool& field)
    {
        if (has(key))
            set(key, field, text(key) == QStringLiteral("ON"));
    }
    void marker(const QString& key, Marker& field)
    {
        if (!has(key))
            return;
        const QVariantList v = m_read.value(key).toList();
        // A value that is not a two-item [text, quoted] list is ignored.
        if (v.size() != 2)
            return;
        Marker m;
        m.value = v.at(0).toString();
        m.isText = v.at(1).toBool();
        // A text identifier reads back upper case; the stored text is compared the same way.
        Marker compared = field;
        if (compared.isText && m.isText)
            compared.value = compared.value.toUpper().trimmed();
        if (!(compared == m))
            set(key, field, m);
    }

private:
    const QVariantMap& m_read;
    QStringList& m_differences;
};

std::array<bool, rc::config::ErldCount> erldFlags(const QString& text)
{
    // Flag i is set when erldNames()[i] is one of the words separated by blanks. Unknown words are
    // ignored, and an empty text clears every flag.
    std::array<bool, rc::config::ErldCount> flags{};
    const QStringList names = rc::config::erldNames();
    const QStringList on = text.split(u' ', Qt::SkipEmptyParts);
    for (int i = 0; i < rc::config::ErldCount; ++i)
        flags[std::size_t(i)] = on.contains(names.at(i));
    return flags;
}

// Every key is a prefix plus the tract name, for example "j2id.C2.5". `vcst` is null for Ethernet
// streams, so a read "vcst" value is not applied to them.
void applyTract(Apply& a, const QString& name, Marker& j2id, Marker& j2st, bool& j2cl, int* vcst,
                std::array<bool, rc::config::ErldCount>& erld)
{
    a.marker(QStringLiteral("j2id.") + name, j2id);
    a.marker(QStringLiteral("j2st.") + name, j2st);
    a.onOff(QStringLiteral("j2cl.") + name, j2cl);
    if (vcst && a.has(QStringLiteral("vcst.") + name))
        a.set(QStringLiteral("vcst.") + name, *vcst, a.text(QStringLiteral("vcst.") + name).toInt());
    if (a.has(QStringLiteral("erld.") + name))
        a.set(QStringLiteral("erld.") + name, erld, erldFlags(a.text(QStringLiteral("erld.") + name)));
}

// Streams of the slot bound to a port, as the read lists them ("C3.4 C3.5").
void applyBindings(Apply& a, const QString& key, PlateSlot& slot, int port)
{
    // A port with no read bindings keeps its streams.
    if (!a.has(key))
        return;
    QList<int> streams;
    for (const QString& tract : a.text(key).split(u' ', Qt::SkipEmptyParts))
        if (const std::optional<Tract> t = Tract::parse(tract); t && t->board == slot.slot())
            streams << t->number;
    std::sort(streams.begin(), streams.end());
    if (slot.streamsOf(port) != streams) {
        a.set(key, port, port); // records the difference
        slot.assignStreams(port, streams);
    }
}

} // namespace

// Indices 0 and 1 are the DC-R modes of west and east, and 2 and 3 are their DCC-M modes. A
// lock-transparent DCC-M forces its side's DC-R to read back as lock transparent. Example:
// {0,1,3,2} is shown as {3,1,3,2}.
std::array<int, 4> dccModesAfterWrite(const std::array<int, 4>& written)
{
    std::array<int, 4> shown = written;
    for (int side = 0; side < 2; ++side)
        if (written[std::size_t(2 + side)] == LockTransparent)
            shown[std::size_t(side)] = LockTransparent;
    return shown;
}

// Changes `p` in place and returns the keys of the values that changed, in the order they are
// checked below. A key that is absent from the read leaves its field untouched.
QStringList applyReadValues(const QVariantMap& read, DeviceProperties& p)
{
    QStringList differences;
    Apply a(read, differences);
    rc::config::DeviceSettings& s = p.settings;
    a.onOff(QStringLiteral("optic.w"), s.ledW);
    a.onOff(QStringLiteral("optic.e"), s.ledE);
    // Index 0 is west and index 1 is east, matching the ".w" and ".e" keys that keyOf builds in
    // the read parser.
    const char* const sides[2] = {"w", "e"};
    for (int i = 0; i < 2; ++i) {
        const QString side = QString::fromLatin1(sides[i]);
        const auto at = std::size_t(i);
        a.marker(QStringLiteral("v3id.") + side, s.vc3[at].sent);
        a.marker(QStringLiteral("v3st.") + side, s.vc3[at].expected);
        a.marker(QStringLiteral("j0id.") + side, s.j0[at].sent);
        a.marker(QStringLiteral("j0st.") + side, s.j0[at].expected);
        a.marker(QStringLiteral("j1id.") + side, s.j1[at].sent);
        a.marker(QStringLiteral("j1st.") + side, s.j1[at].expected);
        a.onOff(QStringLiteral("j0cl.") + side, s.j0Check[at]);
        a.onOff(QStringLiteral("j1cl.") + side, s.j1Check[at]);
    }
    if (a.has(QStringLiteral("sync"))) {
        rc::config::SyncSources sources;
        // The read list replaces the whole source list, so a change in order also counts as a
        // difference.
        for (const QVariant& code : read.value(QStringLiteral("sync")).toList())
            sources.append(code.toInt());
        a.set(QStringLiteral("sync"), s.sources, sources);
    }
    // The subnet is compared as a number, so a read text with the same value records no
    // difference. When it differs, it is stored as the read text.
    if (a.has(QStringLiteral("subnet")) && a.text(QStringLiteral("subnet")).toInt() != s.subnetValue())
        a.set(QStringLiteral("subnet"), s.subnet, a.text(QStringLiteral("subnet")));
    // Ethernet mode and direction are stored as positions in the answer lists. A text that is not
    // found changes nothing.
    if (const int ethm = answers::ethernetModes().indexOf(a.text(QStringLiteral("ethm"))); ethm >= 0)
        a.set(QStringLiteral("ethm"), s.ethm, ethm);
    if (const int ethd = answers::ethernetDirections().indexOf(a.text(QStringLiteral("ethd"))); ethd >= 0)
        a.set(QStringLiteral("ethd"), s.ethd, ethd);
    if (a.has(QStringLiteral("dcc"))) {
        const QVariantList texts = read.value(QStringLiteral("dcc")).toList();
        std::array<int, 4> modes = s.dcc;
        for (int i = 0; i < 4 && i < texts.size(); ++i)
            if (const int mode = DccTexts.indexOf(texts.at(i).toString()); mode >= 0)
                modes[std::size_t(i)] = mode;
        // What the stored modes read back as: equal means nothing to write, whatever the DC-R mode of a side
        // whose DCC-M channel is lock transparent.
        if (modes != dccModesAfterWrite(s.dcc)) {
            // Example: stored {1,0,3,0} and read {3,2,3,0}. They differ, and on the west side the
            // read DC-R and DCC-M are both lock transparent, as is the stored DCC-M. The stored
            // west DC-R 1 is therefore kept, and {1,2,3,0} is recorded.
            for (int side = 0; side < 2; ++side)
                if (modes[std::size_t(2 + side)] == LockTransparent &&
                    modes[std::size_t(side)] == LockTransparent &&
                    s.dcc[std::size_t(2 + side)] == LockTransparent)
                    modes[std::size_t(side)] = s.dcc[std::size_t(side)];
            a.set(QStringLiteral("dcc"), s.dcc, modes);
        }
    }
    if (const int phone = answers::phoneKinds().indexOf(a.text(QStringLiteral("phtp"))); phone >= 0)
        a.set(QStringLiteral("phtp"), s.slPlate, phone);
    // The transmit level is always stored as a negative number: a read of "5" becomes -5.
    if (a.has(QStringLiteral("phsl.tx")))
        a.set(QStringLiteral("phsl.tx"), s.koeffPer, -std::abs(a.text(QStringLiteral("phsl.tx")).toInt()));
    if (a.has(QStringLiteral("phsl.rx")))
        a.set(QStringLiteral("phsl.rx"), s.koeffPr, a.text(QStringLiteral("phsl.rx")).toInt());
    // The signal counts as closed only when the read text is "NZ".
    if (a.has(QStringLiteral("astp")))
        a.set(QStringLiteral("astp"), s.signalClosed, a.text(QStringLiteral("astp")) == QStringLiteral("NZ"));

    for (PlateSlot& slot : p.plateSlots) {
        const int b = slot.slot();
        const QString cardKey = QStringLiteral("card.%1").arg(b);
        if (a.has(cardKey)) {
            const int kind = read.value(cardKey).toInt();
            // The read kind is compared after normalising, but setKind receives the kind exactly
            // as read.
            if (PlateKinds::normalised(kind) != slot.kind()) {
                differences << cardKey;
                slot.setKind(kind);
            }
        }
        // This is the kind after any change above, and it decides which keys apply: ports for E1,
        // streams and ports for Ethernet, and digital ports for serial boards.
        const int kind = slot.kind();
        if (PlateKinds::isE1(kind)) {
            for (rc::config::PortSettings& port : slot.ports())
                applyTract(a, Tract{b, port.port}.name(), port.j2id, port.j2st, port.j2cl, &port.vcst,
                           port.erld);
        } else if (PlateKinds::isEthernet(kind)) {
            for (rc::config::StreamSettings& stream : slot.streams())
                applyTract(a, Tract{b, stream.stream}.name(), stream.j2id, stream.j2st, stream.j2cl, nullptr,
                           stream.erld);
            for (rc::config::PortSettings& port : slot.ports()) {
                const QString name = EthPort{b, port.port}.name();
                a.onOff(QStringLiteral("erld.") + name, port.erldEth);
                applyBindings(a, QStringLiteral("eth.") + name, slot, port.port);
            }
        } else if (PlateKinds::isSerial(kind)) {
            for (rc::config::PortSettings& port : slot.ports()) {
                const QString name = DigitalPort{b, port.port}.replyName();
                // Text fields are copied exactly as read whenever their key is present.
                auto value = [&](const QString& key, QString& field) {
                    if (a.has(key))
                        a.set(key, field, a.text(key));
                };
                value(QStringLiteral("dmod.%1.sm").arg(name), port.sync);
                value(QStringLiteral("dmod.%1.pm").arg(name), port.portmode);
                value(QStringLiteral("dmod.%1.intf").arg(name), port.intf);
                value(QStringLiteral("dmod.%1.cts").arg(name), port.cts);
                a.onOff(QStringLiteral("dmod.%1.dtr").arg(name), port.drs);
                value(QStringLiteral("dmod.%1.br").arg(name), port.br);
                value(QStringLiteral("dflw.%1.sc").arg(name), port.sc);
                value(QStringLiteral("dflw.%1.bc").arg(name), port.bc);
                value(QStringLiteral("dflw.%1.fc").arg(name), port.fc);
                value(QStringLiteral("dflw.%1.par").arg(name), port.par);
                a.onOff(QStringLiteral("dinv.%1.txi").arg(name), port.txc);
                a.onOff(QStringLiteral("dinv.%1.rxi").arg(name), port.rxc);
                a.onOff(QStringLiteral("dinv.%1.sctei").arg(name), port.scte);
                value(QStringLiteral("dsyn.") + name, port.ss);
                applyBindings(a, QStringLiteral("dport.") + name, slot, port.port);
            }
        }
    }
    return differences;
}

// --- Settings read (activity 3) --------------------------------------------------------------------------

SettingsReadParser::SettingsReadParser(WriteShared& shared)
    : m_shared(shared)
{}

// Each record goes to the properties window of the job's half-set, addressed by ring, device id
// and serial number.
void SettingsReadParser::publish(ParserContext& context, const QString& what, const QVariantMap& values)
{
    const TDevice& job = context.job();
    context.publish(
        WindowRecord{WindowKind::DeviceProperties, job.loop, job.id, job.serialnumber, what, values});
}

// The values are cleared for each job. m_stopped marks a read that gave up, so that jobEnded does
// not publish a partial map.
void SettingsReadParser::jobStarted(ParserContext&)
{
    m_values.clear();
    m_stopped = false;
}

void SettingsReadParser::jobEnded(ParserContext& context)
{
    if (!m_stopped)
        publish(context, records::ReadValues, {{QStringLiteral("values"), m_values}});
}

void SettingsReadParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const QStringView text = buffer.text();
    // A non-null serial means the half-set could not be reached. A wrong serial is told apart from
    // a device that was not found, and all three window tags are cleared so the window becomes
    // idle.
    if (const QString serial = unreachableSerial(text, context); !serial.isNull()) {
        const bool wrong = replies().connWrongSerial.matchesAtEnd(text);
        publish(context, records::Status,
                {{QStringLiteral("text"), wrong ? status::WrongSerial : status::NotFound},
                 {QStringLiteral("color"), QStringLiteral("red")}});
        context.board().modify<DevicePropertiesState>(
            context.job().id, [](DevicePropertiesState& w) { w.readTag = w.writeTag = w.thirdTag = 0; });
        publish(context, records::Finished, {});
        m_stopped = true;
        buffer.clear();
        endJob(context);
        return;
    }
    // Answers are taken only at a prompt, once the block of one command is complete.
    if (!step.prompt)
        return;
    // The block that ends at this prompt answers the command just before the script position. A
    // position outside 1..size gets no command and only clears the buffer.
    const int position = context.scriptPosition();
    if (position > 0 && position <= context.script().size())
        take(context.script().at(position - 1), text, context);
    buffer.clear();
}

bool SettingsReadParser::boardsReported(QStringView block, ParserContext& context)
{
    const TDevice& job = context.job();
    QSqlQuery q = rc::db::execOrThrow(
        context.database(), QStringLiteral("select plate1,plate2,plate3 from devices where id=?"), {job.id});
    // Each stored kind stays 0 when the device has no row.
    std::array<int, 3> stored{};
    if (q.next())
        for (int i = 0; i < 3; ++i)
            stored[std::size_t(i)] = PlateKinds::normalised(q.value(i).toInt());
    q.finish();
    Script boards;
    for (int slot = 1; slot <= BoardCount; ++slot) {
        // A slot the answer does not report is neither recorded nor read.
        const std::optional<int> kind = reportedPlateKind(block, slot);
        if (!kind)
            continue;
        m_values.insert(QStringLiteral("card.%1").arg(slot), *kind);
        // A board that differs from the stored one blocks the read only when this ring's link
        // table has links with a non-zero platefrom on that device and slot. Otherwise the board
        // is read as reported.
        if (*kind != stored[std::size_t(slot - 1)]) {
            // Another board than the one the matrix has assigned is installed: reading would mix the two.
            QSqlQuery links = rc::db::execOrThrow(
                context.database(),
                QStringLiteral(
                    "select count(*) from linksetup%1 where koddevice=? and plate=? and platefrom<>0")
                    .arg(job.loop),
                {job.id, slot});
            if (links.next() && links.value(0).toInt() > 0) {
                publish(context, records::ReadRefused,
                        {{QStringLiteral("text"),
                          QStringLiteral(
                              "Невозможно провести эту операцию,\rтак как в указанной плате не совпадает с "
                              "настройкой оборудования.\rСначала вам нужно очистить матрицу.")},
                         {QStringLiteral("caption"), QStringLiteral("Внимание")}});
                publish(context, records::Status, {{QStringLiteral("text"), QString()}});
                context.board().modify<DevicePropertiesState>(
                    job.id, [](DevicePropertiesState& w) { w.readTag = w.writeTag = w.thirdTag = 0; });
                publish(context, records::Finished, {});
                m_stopped = true;
                endJob(context);
                return false;
            }
        }
        // The board scripts are appended only after every slot has passed, so a refusal leaves no
        // board command queued.
        boards += boardReadScript(slot, *kind);
    }
    context.appendCommands(boards);
    return true;
}

void SettingsReadParser::take(const Command& read, QStringView block, ParserContext& context)
{
    const QString command = read.text;
    const ReplyPatterns& r = replies();
    auto keyOf = [](const QString& text) {
        // "j0id w" -> "j0id.w"; "erld optic w" -> "optic.w".
        const QStringList parts = text.split(u' ');
        if (parts.size() == 3 && parts.at(1) == QStringLiteral("optic"))
            return QStringLiteral("optic.") + parts.at(2);
        return parts.join(u'.');
    };
    // The result of boardsReported is not needed here, because a refusal has already ended the
    // job.
    if (command == QStringLiteral("vcfg")) {
        boardsReported(block, context);
        return;
    }
    static const QRegularExpression sideForm(
        QStringLiteral("^(v3id|v3st|j0id|j0st|j1id|j1st|j0cl|j1cl) [we]$"));
    if (command.startsWith(QStringLiteral("erld optic ")) || sideForm.match(command).hasMatch()) {
        if (const std::optional<ReadAnswer> a = between(block, read.startText, read.endText)) {
            // Examples: "j0id w" is an identifier, stored as [text, quoted]. "j0cl w" contains "cl
            // ", and "erld optic w" starts with 'e', so both are stored as plain text.
            const bool identifier = !command.contains(QStringLiteral("cl ")) && !command.startsWith(u'e');
            m_values.insert(keyOf(command), identifier ? QVariant(identifierValue(*a)) : QVariant(a->value));
        }
        return;
    }
    if (command == QStringLiteral("svew")) {
        static const QRegularExpression listed(
            QStringLiteral("\\x09(INTERNAL GENERATOR|WEST OPTIC RECEIVER|EAST OPTIC RECEIVER|EXTERNAL "
                           "GENERATOR|BYTE OF FREQUENCY|TRAKT (C\\d\\.\\d\\d?) RECEIVER)"));
        static const QStringList fixed{
            QStringLiteral("INTERNAL GENERATOR"), QStringLiteral("WEST OPTIC RECEIVER"),
            QStringLiteral("EAST OPTIC RECEIVER"), QStringLiteral("EXTERNAL GENERATOR"),
            QStringLiteral("BYTE OF FREQUENCY")};
        QVariantList codes;
        QRegularExpressionMatchIterator it = listed.globalMatch(block.toString());
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The five fixed sources get codes 1 to 5 in list order. "TRAKT Cb.n" gets
            // 6+(b-1)*TractsPerBoard+(n-1), so C1.1 is 6 and C2.3 is 8+TractsPerBoard.
            if (const int i = fixed.indexOf(m.captured(1)); i >= 0)
                codes << i + 1;
            else if (const std::optional<Tract> t = Tract::parse(m.captured(2)))
                codes << 6 + (t->board - 1) * TractsPerBoard + (t->number - 1);
        }
        m_values.insert(QStringLiteral("sync"), codes);
        return;
    }
    if (command == QStringLiteral("snnr") || command == QStringLiteral("ethm") ||
        command == QStringLiteral("ethd") || command == QStringLiteral("phtp") ||
        command == QStringLiteral("astp")) {
        if (const std::optional<ReadAnswer> a = between(block, read.startText, read.endText)) {
            // "snnr" is stored under "subnet", and the other commands are stored under their own
            // names. A direction read as "VC-3" is stored as "VC3".
            const QString key = command == QStringLiteral("snnr") ? QStringLiteral("subnet") : command;
            m_values.insert(key, command == QStringLiteral("ethd") && a->value == QStringLiteral("VC-3")
                                     ? QStringLiteral("VC3")
                                     : a->value);
        }
        return;
    }
    if (command == QStringLiteral("dcmd")) {
        QVariantList modes;
        // The order is DC-R west, DC-R east, DCC-M west, DCC-M east, which matches the indices of
        // the "dcc" modes. A missing channel gives an empty text.
        for (const char* channel :
             {"DCCR WEST MODE=", "DCCR EAST MODE=", "DCCM WEST MODE=", "DCCM EAST MODE="})
            modes << afterUpTo(block, QString::fromLatin1(channel));
        m_values.insert(QStringLiteral("dcc"), modes);
        return;
    }
    if (command == QStringLiteral("phsl")) {
        // The transmit level keeps only its single digit and drops the sign, while the receive
        // level keeps its sign.
        m_values.insert(QStringLiteral("phsl.tx"), captured(block, QStringLiteral("TXS=-?(\\d)")));
        m_values.insert(QStringLiteral("phsl.rx"), captured(block, QStringLiteral("RXS=(-?\\d)")));
        return;
    }
    // This pattern is matched against the answer block, not the command, so any answer containing,
    // for example, "J2ID REPORT C2.5=..." lands here. The value ends at an escape or '>'.
    static const QRegularExpression tractValue(
        QStringLiteral("(J2ID|J2ST|J2CL|VCST) REPORT (C\\d\\.\\d\\d?)=([^\\x1b>]*)"));
    if (const QRegularExpressionMatch m = tractValue.match(block); m.hasMatch()) {
        QString value = m.captured(3);
        const bool quoted = value.contains(u'"');
        value.remove(u'"');
        while (value.endsWith(u' '))
            value.chop(1);
        const QString kind = m.captured(1).toLower();
        const QString key = kind + u'.' + m.captured(2);
        // j2id and j2st are stored as [text, quoted] like the other identifiers. j2cl and vcst are
        // stored as plain text.
        m_values.insert(key, kind == QStringLiteral("j2id") || kind == QStringLiteral("j2st")
                                 ? QVariant(QVariantList{value, quoted})
                                 : QVariant(value));
        return;
    }
    if (command.startsWith(QStringLiteral("erld "))) {
        // For example, the command "erld C2.5" is stored under "erld.C2.5".
        const QString target = command.mid(5);
        if (const std::optional<ReadAnswer> a = between(block, read.startText, read.endText))
            m_values.insert(QStringLiteral("erld.") + target, a->value);
        return;
    }
    if (command.startsWith(QStringLiteral("evew "))) {
        const QString port = command.mid(5);
        // Every tract named after "FOR <port>", up to the end of the block, is stored as a list
        // separated by blanks.
        const qsizetype at = block.indexOf(QStringLiteral("FOR ") + port);
        if (at >= 0)
            m_values.insert(QStringLiteral("eth.") + port,
                            tractsIn(block.mid(at + 4 + port.size())).join(u' '));
        return;
    }
    // The remaining commands take their second word as a digital port. A command whose second word
    // does not parse as one is ignored.
    const std::optional<DigitalPort> port = DigitalPort::parse(command.section(u' ', 1, 1));
    if (!port)
        return;
    const QString name = port->replyName();
    if (command.startsWith(QStringLiteral("dvew "))) {
        // The last "<name>:" in the block is used, and every tract after it is stored.
        const qsizetype at = block.lastIndexOf(name + u':');
        if (at >= 0)
            m_values.insert(QStringLiteral("dport.") + name,
                            tractsIn(block.mid(at + name.size() + 1)).join(u' '));
    } else if (command.startsWith(QStringLiteral("dmod "))) {
        // The prefix is dropped, escapes are removed and blanks are trimmed. A pattern that finds
        // nothing stores nothing.
        auto put = [&](const char* key, const Pattern& pattern, const QString& prefix) {
            const QString found = pattern.find(block);
            if (!found.isNull())
                m_values.insert(QStringLiteral("dmod.%1.%2").arg(name, QLatin1String(key)),
                                found.mid(prefix.size()).remove(QChar(EscChar)).trimmed());
        };
        put("sm", r.syncMode, QStringLiteral("SYNC MODE "));
        put("pm", r.portMode, QStringLiteral("PORT MODE "));
        put("intf", r.interfaceKind, QStringLiteral("INTERFACE "));
        put("cts", r.ctsMode, QStringLiteral("CTS MODE "));
        put("dtr", r.remoteDtr, QStringLiteral("REMOTE DTR "));
        put("br", r.bitRateIndex, QStringLiteral("BIT RATE INDEX "));
    } else if (command.startsWith(QStringLiteral("dflw "))) {
        auto put = [&](const char* key, const QString& prefix) {
            const QString value = afterUpTo(block, prefix);
            if (!value.isEmpty())
                m_values.insert(QStringLiteral("dflw.%1.%2").arg(name, QLatin1String(key)), value);
        };
        put("sc", QStringLiteral("STOP BIT COUNT "));
        // The lookbehind keeps "STOP BIT COUNT" from being read as the bit count.
        if (const QString bc = captured(block, QStringLiteral("(?<!STOP )BIT COUNT (\\d)")); !bc.isEmpty())
            m_values.insert(QStringLiteral("dflw.%1.bc").arg(name), bc);
        put("fc", QStringLiteral("FLOW CONTROL "));
        put("par", QStringLiteral("PARITY CONTROL "));
    } else if (command.startsWith(QStringLiteral("dinv "))) {
        auto put = [&](const char* key, const QString& prefix) {
            const QString value = afterUpTo(block, prefix);
            if (!value.isEmpty())
                m_values.insert(QStringLiteral("dinv.%1.%2").arg(name, QLatin1String(key)), value);
        };
        put("txi", QStringLiteral("TX INVERTION "));
        put("rxi", QStringLiteral("RX INVERTION "));
        put("sctei", QStringLiteral("SCTE INVERTION "));
    } else if (command.startsWith(QStringLiteral("dsyn "))) {
        // The first clock source that matches decides the value, and none stores nothing.
        if (r.clockFromRemote.matches(block))
            m_values.insert(QStringLiteral("dsyn.") + name, QStringLiteral("R"));
        else if (r.clockFromInternal.matches(block))
            m_values.insert(QStringLiteral("dsyn.") + name, QStringLiteral("I"));
        else if (r.clockFromExternal.matches(block))
            m_values.insert(QStringLiteral("dsyn.") + name, QStringLiteral("E"));
    }
}

// --- Settings write (activity 4) -------------------------------------------------------------------------

SettingsWriteParser::SettingsWriteParser(WriteShared& shared)
    : m_shared(shared)
{}

void SettingsWriteParser::publish(ParserContext& context, const QString& what, const QVariantMap& values)
{
    const TDevice& job = context.job();
    context.publish(
        WindowRecord{WindowKind::DeviceProperties, job.loop, job.id, job.serialnumber, what, values});
}

void SettingsWriteParser::status(ParserContext& context, const QString& text, const QString& color)
{
    publish(context, records::Status, {{QStringLiteral("text"), text}, {QStringLiteral("color"), color}});
}

// All three tags and the payload are cleared, so the window is idle before it receives Finished,
// and the job ends.
void SettingsWriteParser::done(ParserContext& context, const QVariantMap& finished)
{
    context.board().modify<DevicePropertiesState>(context.job().id, [](DevicePropertiesState& w) {
        w.readTag = w.writeTag = w.thirdTag = 0;
        w.payload.clear();
    });
    publish(context, records::Finished, finished);
    m_writeTag = 0;
    endJob(context);
}

// Tag 1 writes the script into temporary storage, tag 2 awaits the saving commit, and tag 3 is set
// after a refusal during tag 1. With tag 1 and an empty script there is nothing to write, so the
// job finishes as cancelled.
void SettingsWriteParser::jobStarted(ParserContext& context)
{
    const std::optional<DevicePropertiesState> window =
        context.board().find<DevicePropertiesState>(context.job().id);
    m_writeTag = window ? window->writeTag : 0;
    m_sent.restart(context);
    if (m_writeTag == 1 && context.script().isEmpty()) {
        status(context, status::Cancelled, QStringLiteral("red"));
        done(context, {});
    }
}

// A broken job that was writing leaves commands pending on the half-set, so a discard is owed for
// the ring.
void SettingsWriteParser::jobBroken(ParserContext& context)
{
    if (m_writeTag == 1)
        context.oweDiscard(context.job().loop);
}

void SettingsWriteParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    const TDevice& job = context.job();
    // Without a job, the buffer is only cleared at prompts.
    if (job.isEmpty()) {
        if (step.prompt)
            buffer.clear();
        return;
    }
    // Sent commands are followed on every byte before the checks below, so that refused can name
    // the command.
    m_sent.follow(context, step);

    if (const QString serial = unreachableSerial(text, context); !serial.isNull()) {
        const bool wrong = r.connWrongSerial.matchesAtEnd(text);
        // Commands already taken by the half-set stay pending there: they are discarded when it is back.
        if (m_writeTag == 1 && context.scriptPosition() > 0)
            context.oweDiscard(job.loop);
        status(context, wrong ? status::WrongSerial : status::NotFound, QStringLiteral("red"));
        buffer.clear();
        done(context, {});
        return;
    }
    // A commit notification counts only when it comes from the job's own half-set.
    if (r.singleCommitted.matchesAtEnd(text) &&
        r.serial.find(r.singleCommitted.find(text)) == job.serialnumber) {
        // Tag 2 reports the settings as saved and closes the window. Tag 1 reports them as written
        // into temporary storage. For any other tag, the notification is only consumed.
        if (m_writeTag == 2) {
            publish(context, records::TemporaryStorage, {{QStringLiteral("written"), false}});
            journalWork(context, journal::RingWriteOption, job.loop, job.id, journal::HalfSetSaved);
            status(context, status::SettingsWritten, QStringLiteral("green"));
            done(context, {{QStringLiteral("close"), true}, {QStringLiteral("saved"), true}});
        } else if (m_writeTag == 1) {
            publish(context, records::TemporaryStorage, {{QStringLiteral("written"), true}});
            journalWork(context, journal::SettingsOption, job.loop, job.id, journal::SettingsWrite);
            status(context, status::SettingsWritten, QStringLiteral("green"));
            done(context, {});
        }
        return;
    }
    // A cancellation for this half-set marks the temporary storage as not written and closes the
    // window.
    if (r.singleCancelled.matchesAtEnd(text) &&
        r.serial.find(r.singleCancelled.find(text)) == job.serialnumber) {
        publish(context, records::TemporaryStorage, {{QStringLiteral("written"), false}});
        status(context, status::Cancelled, QStringLiteral("red"));
        done(context, {{QStringLiteral("close"), true}});
        return;
    }
    if (const QString command = m_sent.refused(text, context, step); !command.isNull()) {
        publish(context, records::Message,
                {{QStringLiteral("text"), QStringLiteral("Полукомплект %1 не принял команду \"%2\".")
                                              .arg(halfSetText(job.name, job.serialnumber), command)},
                 {QStringLiteral("caption"), QStringLiteral("Ошибка")},
                 {QStringLiteral("icon"), QStringLiteral("error")}});
        buffer.clear();
        // With tag 1, done is not called. The window keeps tag 3 and the script restarts from 0
        // for the job that follows. Other tags owe a discard and finish as cancelled.
        if (m_writeTag == 1) {
            // What went before is discarded: the half-set is asked to roll back.
            context.board().modify<DevicePropertiesState>(job.id,
                                                          [](DevicePropertiesState& w) { w.writeTag = 3; });
            context.setScriptPosition(0);
            context.dropCurrentJob();
            m_writeTag = 0;
        } else {
            context.oweDiscard(job.loop);
            status(context, status::Cancelled, QStringLiteral("red"));
            done(context, {});
        }
        return;
    }
    if (step.prompt)
        buffer.clear();
}

} // namespace rc::link::write
