/*
 * Builds the text commands sent to the device and, for each one, the marker text expected in the
 * device's reply. Commands made by make carry only a marker. Commands made by makeRead also carry
 * a start text and an end text, and readAnswer and answerPattern use these to find and extract the
 * returned value. Enum arguments are turned into command words through small tables indexed by the
 * enum's value. wire and wireInto turn a command into single bytes followed by a carriage return.
 */
#include "link/Commands.h"

#include <cstdlib>

namespace rc::link {

namespace {

// The generic reply marker shared by most query commands that take an optional side.
const QString Report = QStringLiteral("REPORT");

// Builds a plain command: empty start and end texts, and the read flag false.
Command make(QString text, QString marker)
{
    return Command{std::move(text), std::move(marker), {}, {}, false};
}

// Builds a read command: the start and end texts are set and the read flag is true.
Command makeRead(QString text, QString marker, QString start, QString end)
{
    return Command{std::move(text), std::move(marker), std::move(start), std::move(end), true};
}

// With no side the command name goes out bare, for example "oerr". With a side, a space and the
// side's letter are appended.
QString withSide(const char* name, std::optional<Side> side)
{
    QString text = QString::fromLatin1(name);
    if (side)
        text += u' ' + sideLetter(*side);
    return text;
}

// Commands addressed to a unit by serial number expect the reply marker "serial:", for example
// "1234:" for serial "1234".
QString serialMarker(QStringView serial)
{
    return serial.toString() + u':';
}

QString onOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// These end texts are used inside regular expressions: the first is the regex escape for the ESC
// control character, the second is the prompt character.
const QString EscEnd = QStringLiteral("\\x1b");
const QString PromptEnd = QStringLiteral(">");

} // namespace

// Calls wireInto with no extra text, so the bytes are the command text followed by a carriage
// return.
QByteArray Command::wire() const
{
    QByteArray bytes;
    wireInto(bytes, text);
    return bytes;
}

void wireInto(QByteArray& out, QStringView text, QStringView more)
{
    // The buffer is resized to exactly both parts plus one byte for the terminator, and any
    // earlier content is overwritten.
    out.resize(text.size() + more.size() + 1);
    char* to = out.data();
    for (const QStringView part : {text, more})
        for (const QChar c : part)
            *to++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
    *to = '\r';
}

Pattern Command::answerPattern() const
{
    // The reply counts as complete when the start text, then anything, then the end text appear at
    // the end of the received text. Read commands built with empty start and end texts reduce to
    // ".*$", which accepts any text.
    return Pattern(startText + QStringLiteral(".*") + endText + u'$');
}

std::optional<ReadAnswer> readAnswer(const Command& read, QStringView received)
{
    // The greedy capture runs from the first start text to the last end text that ends the
    // received text.
    const Pattern between(read.startText + QStringLiteral("(.*)") + read.endText + u'$');
    const QRegularExpressionMatch m = between.match(received);
    if (!m.hasMatch())
        return std::nullopt;
    QString value = m.captured(1);
    ReadAnswer answer;
    // Example: start "SUBNET=", received text ending in "SUBNET=\"12\"  " followed by ESC. The
    // capture is "\"12\"  ", so quoted is true, the quotes are removed, and trailing spaces are
    // trimmed to give "12"; leading spaces are kept.
    answer.quoted = value.contains(u'"');
    value.remove(u'"');
    qsizetype end = value.size();
    while (end > 0 && value[end - 1] == u' ')
        --end;
    value.truncate(end);
    answer.value = value;
    return answer;
}

QString SyncSource::argument() const
{
    // Each fixed source maps to a single-letter argument, and a tract source maps to the tract's
    // name.
    switch (kind) {
    case InternalGenerator:
        return QStringLiteral("a");
    case WestOptic:
        return QStringLiteral("w");
    case EastOptic:
        return QStringLiteral("e");
    case ExternalGenerator:
        return QStringLiteral("g");
    case FrequencyByte:
        return QStringLiteral("b");
    case Tract:
        return tract.name();
    }
    // This is reached only for a kind value outside the enumerators, and yields an empty argument.
    return QString();
}

std::optional<SyncSource> SyncSource::parse(QStringView argument)
{
    static const std::array<std::pair<char16_t, Kind>, 5> letters{{{u'a', InternalGenerator},
                                                                   {u'w', WestOptic},
                                                                   {u'e', EastOptic},
                                                                   {u'g', ExternalGenerator},
                                                                   {u'b', FrequencyByte}}};
    // A one-character argument is matched only against the five letters, without regard to case.
    // It never reaches Tract::parse, so an unknown single letter gives nullopt.
    if (argument.size() == 1) {
        for (const auto& [letter, kind] : letters) {
            if (argument[0].toLower() == QChar(letter))
                return SyncSource{kind, {}};
        }
        return std::nullopt;
    }
    const std::optional<rc::link::Tract> tract = rc::link::Tract::parse(argument);
    if (!tract)
        return std::nullopt;
    return SyncSource{Tract, *tract};
}

QString sideSettingName(SideSetting setting)
{
    // Indexed by the enum's value, so a setting must be one of the eight positions listed.
    static const std::array<const char*, 8> names{"v3id", "v3st", "j0id", "j0st",
                                                  "j0cl", "j1id", "j1st", "j1cl"};
    return QString::fromLatin1(names[std::size_t(setting)]);
}

QString protectionModeWord(ProtectionMode mode)
{
    // Indexed by the mode's value; this word is also the reply marker that prmdWrite expects.
    static const std::array<const char*, 4> words{"DISABLED", "STATIC", "DYNAMIC", "FORCED"};
    return QString::fromLatin1(words[std::size_t(mode)]);
}

namespace cmd {

Command conn(QStringView serial)
{
    // An empty marker: no reply text is named for connecting or disconnecting.
    return make(QStringLiteral("conn ") + serial.toString(), QString());
}

Command dscn()
{
    return make(QStringLiteral("dscn"), QString());
}

Command oerr(std::optional<Side> side)
{
    return make(withSide("oerr", side), Report);
}

Command c2rd(std::optional<Side> side)
{
    return make(withSide("c2rd", side), Report);
}

Command svew()
{
    return make(QStringLiteral("svew"), Report);
}

Command j0rd(std::optional<Side> side)
{
    return make(withSide("j0rd", side), Report);
}

Command j1rd(std::optional<Side> side)
{
    return make(withSide("j1rd", side), Report);
}

Command v3er()
{
    return make(QStringLiteral("v3er"), Report);
}

Command v3er(Side side)
{
    return make(withSide("v3er", side), Report);
}

Command v3er(Vc3Channel channel)
{
    return make(QStringLiteral("v3er ") + vc3LowerName(channel), Report);
}

Command v3b8(std::optional<Side> side)
{
    return make(withSide("v3b8", side), Report);
}

Command v3tr(std::optional<Side> side)
{
    return make(withSide("v3tr", side), Report);
}

Command v3rd(std::optional<Side> side)
{
    return make(withSide("v3rd", side), Report);
}

Command trer(const Tract& tract, QStringView serial)
{
    // For tract-level commands sent to a unit, the reply is recognised by the unit's serial marker
    // rather than by a report title.
    return make(QStringLiteral("trer ") + tract.name(), serialMarker(serial));
}

Command j2rd(const Tract& tract, QStringView serial)
{
    return make(QStringLiteral("j2rd ") + tract.name(), serialMarker(serial));
}

Command vcrd(const Tract& tract, QStringView serial)
{
    return make(QStringLiteral("vcrd ") + tract.name(), serialMarker(serial));
}

Command ssel(const Tract& tract, QStringView serial)
{
    return make(QStringLiteral("ssel ") + tract.name(), serialMarker(serial));
}

Command ests(const EthPort& port, QStringView serial)
{
    return make(QStringLiteral("ests ") + port.name(), serialMarker(serial));
}

Command eerr(const EthPort& port, QStringView serial)
{
    return make(QStringLiteral("eerr ") + port.name(), serialMarker(serial));
}

Command tres()
{
    return make(QStringLiteral("tres"), QStringLiteral("TRES REPORT"));
}

Command vcfg()
{
    return make(QStringLiteral("vcfg"), QStringLiteral("VCFG REPORT"));
}

Command flst()
{
    return make(QStringLiteral("flst"), QStringLiteral("flst"));
}

Command oerrClear(Side side)
{
    // Clearing errors uses the same generic reply marker as the matching query.
    return make(QStringLiteral("oerr clear ") + sideLetter(side), Report);
}

Command v3erClear(Vc3Channel channel)
{
    return make(QStringLiteral("v3er ") + vc3LowerName(channel) + QStringLiteral(" clear"), Report);
}

Command v3b8Clear(Side side)
{
    return make(QStringLiteral("v3b8 ") + sideLetter(side) + QStringLiteral(" clear"), Report);
}

Command trerClear(const Tract& tract, const QList<TractErrorKind>& kinds, QStringView serial)
{
    // Every kind is followed by a space, so the text ends in a space. With an empty list it ends
    // in "clear ".
    QString text = QStringLiteral("trer ") + tract.name() + QStringLiteral(" clear ");
    for (TractErrorKind kind : kinds)
        text += tractErrorName(kind) + u' ';
    return make(text, serialMarker(serial));
}

Command eerrClear(const EthPort& port, QStringView serial)
{
    return make(QStringLiteral("eerr ") + port.name() + QStringLiteral(" clear"), serialMarker(serial));
}

Command drst()
{
    return make(QStringLiteral("drst"), QStringLiteral("RESTARTING"));
}

Command dccm()
{
    return make(QStringLiteral("dccm"), QStringLiteral("TRY TO CONNECT"));
}

Command prmdQuery(const Tract& tract, QStringView serial)
{
    return make(QStringLiteral("prmd ") + tract.name(), serialMarker(serial));
}

Command prmdSet(const Tract& tract, ProtectionMode mode, QStringView serial)
{
    // Indexed by mode. This form uses an uppercase " OFF" and expects the serial marker, while
    // prmdWrite uses " off" and expects the mode word.
    static const std::array<const char*, 4> args{" OFF", " s", " d", " f"};
    return make(QStringLiteral("prmd ") + tract.name() + QString::fromLatin1(args[std::size_t(mode)]),
                serialMarker(serial));
}

Command sselSet(const Tract& tract, SncpPath path, QStringView serial)
{
    // Only Work sends " w"; any other path sends " p".
    return make(QStringLiteral("ssel ") + tract.name() +
                    (path == SncpPath::Work ? QStringLiteral(" w") : QStringLiteral(" p")),
                serialMarker(serial));
}

Command tresOff(int board)
{
    // Example: board 3 sends "tres 3 off" and expects "3: OFF".
    return make(QStringLiteral("tres %1 off").arg(board), QStringLiteral("%1: OFF").arg(board));
}

Command tresSet(const Tract& tract)
{
    // The tract is sent by its lower-case name, but the marker uses the board number and the
    // tract's regular name.
    return make(QStringLiteral("tres ") + tract.lowerName(),
                QStringLiteral("%1: ").arg(tract.board) + tract.name());
}

Command cmmt()
{
    return make(QStringLiteral("cmmt"), QStringLiteral("COMMITTED"));
}

Command cmmtSave(SaveMarker marker)
{
    // The same command expects a different marker depending on the caller's choice.
    return make(QStringLiteral("cmmt save"),
                marker == SaveMarker::Saved ? QStringLiteral("SAVED") : QStringLiteral("COMMITTED"));
}

Command cmmtAll()
{
    return make(QStringLiteral("cmmt all"), QStringLiteral("COMMITTED"));
}

Command cmmtSaveAll()
{
    return make(QStringLiteral("cmmt save all"), QStringLiteral("COMMITTED"));
}

Command rlbk()
{
    return make(QStringLiteral("rlbk"), QStringLiteral("CANCELLED"));
}

Command rlbkAll()
{
    return make(QStringLiteral("rlbk all"), QStringLiteral("CANCELLED"));
}

Command readVcfg()
{
    // The start text is the same as the marker, and the value runs up to the prompt.
    return makeRead(QStringLiteral("vcfg"), QStringLiteral("VCFG REPORT"), QStringLiteral("VCFG REPORT"),
                    PromptEnd);
}

Command readErldOptic(Side side)
{
    // The marker names the side by its word, while the command names it by its letter.
    const QString word = sideWord(side);
    return makeRead(QStringLiteral("erld optic ") + sideLetter(side), QStringLiteral("ERLD ") + word,
                    QStringLiteral("ERLD ") + word + QStringLiteral(" OPTIC IS "), EscEnd);
}

Command readSideSetting(SideSetting setting, Side side)
{
    const QString key = sideWord(side) + u'=';
    // The marker and the start text are both the side's word followed by "=", so the value is
    // whatever follows it up to ESC.
    return makeRead(sideSettingName(setting) + u' ' + sideLetter(side), key, key, EscEnd);
}

Command readSvew()
{
    return makeRead(QStringLiteral("svew"), QStringLiteral("SVIEW"), QStringLiteral("SVIEW REPORT"),
                    PromptEnd);
}

Command readSnnr()
{
    return makeRead(QStringLiteral("snnr"), Report, QStringLiteral("SUBNET="), EscEnd);
}

Command readEthm()
{
    return makeRead(QStringLiteral("ethm"), QStringLiteral("ETHERNET"), QStringLiteral("ETHERNET MODE IS "),
                    EscEnd);
}

Command readEthd()
{
    return makeRead(QStringLiteral("ethd"), QStringLiteral("ETHERNET"),
                    QStringLiteral("ETHERNET DIRECTION IS "), QStringLiteral(" CHANNEL"));
}

Command readDcmd()
{
    return makeRead(QStringLiteral("dcmd"), QStringLiteral("DCMD REPORT"), QStringLiteral("DCMD REPORT"),
                    PromptEnd);
}

Command readPhtp()
{
    return makeRead(QStringLiteral("phtp"), QStringLiteral("PHONE"), QStringLiteral("PT="), EscEnd);
}

Command readPhsl()
{
    return makeRead(QStringLiteral("phsl"), Report, QStringLiteral("THSL REPORT"), PromptEnd);
}

Command readAstp()
{
    return makeRead(QStringLiteral("astp"), QStringLiteral("TYPE="), QStringLiteral("TYPE="), EscEnd);
}

Command readJ2id(const Tract& tract)
{
    // With empty start and end texts, readAnswer takes the whole matched text as the value.
    return makeRead(QStringLiteral("j2id ") + tract.name(), QStringLiteral("J2ID REPORT"), {}, {});
}

Command readJ2st(const Tract& tract)
{
    return makeRead(QStringLiteral("j2st ") + tract.name(), QStringLiteral("J2ST REPORT"), {}, {});
}

Command readJ2cl(const Tract& tract)
{
    return makeRead(QStringLiteral("j2cl ") + tract.name(), QStringLiteral("J2CL REPORT"), {}, {});
}

Command readVcst(const Tract& tract)
{
    return makeRead(QStringLiteral("vcst ") + tract.name(), QStringLiteral("VCST REPORT"), {}, {});
}

Command readErld(const Tract& tract)
{
    // The marker is "NAME IS" and the start text is "NAME IS " with a trailing space, so the value
    // starts after the space.
    return makeRead(QStringLiteral("erld ") + tract.name(), tract.name() + QStringLiteral(" IS"),
                    tract.name() + QStringLiteral(" IS "), EscEnd);
}

Command readErld(const EthPort& port)
{
    // Ethernet ports use a report-title marker and a "NAME=" start text, unlike the tract form
    // above.
    return makeRead(QStringLiteral("erld ") + port.name(), QStringLiteral("ERLD REPORT"), port.name() + u'=',
                    EscEnd);
}

Command readEvew(const EthPort& port)
{
    // The value is taken from the first "C" in the reply up to ESC.
    return makeRead(QStringLiteral("evew ") + port.name(), QStringLiteral("FOR ") + port.name(),
                    QStringLiteral("C"), EscEnd);
}

Command readDvew(const DigitalPort& port)
{
    return makeRead(QStringLiteral("dvew ") + port.replyName(), QStringLiteral("DVEW REPORT FOR"),
                    QStringLiteral("DVEW REPORT FOR"), PromptEnd);
}

namespace {

Command readDigital(const char* command, const char* title, const DigitalPort& port)
{
    // The port is named by its reply name in the heading, which is both the marker and the start
    // text, but by its command name in the sent text.
    const QString heading = QString::fromLatin1(title) + port.replyName();
    return makeRead(QString::fromLatin1(command) + u' ' + port.commandName(), heading, heading, PromptEnd);
}

} // namespace

Command readDmod(const DigitalPort& port)
{
    return readDigital("dmod", "DIGITAL BOARD MODE FOR PORT ", port);
}

Command readDflw(const DigitalPort& port)
{
    return readDigital("dflw", "DIGITAL BOARD FLOW PREFERENCES FOR PORT ", port);
}

Command readDinv(const DigitalPort& port)
{
    return readDigital("dinv", "DIGITAL BOARD INVERTION FOR PORT ", port);
}

Command readDsyn(const DigitalPort& port)
{
    return readDigital("dsyn", "DIGITAL BOARD SYNC FOR PORT ", port);
}

Command erldOptic(Side side, bool on)
{
    // For example, turning on a side sends "erld optic <letter>=ON" and expects "OPTIC IS ON".
    return make(QStringLiteral("erld optic ") + sideLetter(side) + u'=' + onOff(on),
                QStringLiteral("OPTIC IS ") + onOff(on));
}

Command sideIdentifier(SideSetting setting, const Identifier& value, Side side)
{
    // The identifier's argument form is sent, and its marker form is what the reply must echo
    // after "<side word>=".
    return make(sideSettingName(setting) + u' ' + value.argument() + u' ' + sideLetter(side),
                sideWord(side) + u'=' + value.markerText());
}

Command identifierCheck(SideSetting setting, Side side, bool on)
{
    // The command uses lower-case "on"/"off", while the expected echo uses upper-case "ON"/"OFF".
    return make(sideSettingName(setting) + u' ' + sideLetter(side) +
                    (on ? QStringLiteral(" on") : QStringLiteral(" off")),
                sideWord(side) + u'=' + onOff(on));
}

Command sdelAll()
{
    return make(QStringLiteral("sdel all"), QStringLiteral("EMPTY"));
}

Command sadd(const SyncSource& source)
{
    return make(QStringLiteral("sadd ") + source.argument(), QStringLiteral("ADDED"));
}

Command snnr(int subnet)
{
    return make(QStringLiteral("snnr %1").arg(subnet), QStringLiteral("SUBNET=%1").arg(subnet));
}

Command ethm(EthernetMode mode)
{
    // Indexed by mode: each entry pairs the sent text with its marker.
    static const std::array<std::pair<const char*, const char*>, 4> forms{
        {{"ETHM A", "AUTO"}, {"ETHM W", "RXW=ACTIVE"}, {"ETHM E", "RXE=ACTIVE"}, {"ETHM T", "TXW=RXE"}}};
    const auto& [text, marker] = forms[std::size_t(mode)];
    return make(QString::fromLatin1(text), QString::fromLatin1(marker));
}

Command dcmd(DccChannel channel, Side side, DccMode mode)
{
    static const std::array<const char*, 4> values{"ON", "L", "T", "LT"};
    // The side letter is upper-cased here, while the marker uses the side's word.
    const QString sideLetterUpper = sideLetter(side).toUpper();
    const QString channelLetter = channel == DccChannel::R ? QStringLiteral("R") : QStringLiteral("M");
    // The fourth DCC-R mode (lock transparent) is set with the DCC-M form of the command; the marker stays
    // the DCC-R one.
    const QString sentChannel = mode == DccMode::LockTransparent ? QStringLiteral("M") : channelLetter;
    return make(QStringLiteral("DCMD DCC") + sentChannel + sideLetterUpper + u'=' +
                    QString::fromLatin1(values[std::size_t(mode)]),
                QStringLiteral("DCC") + channelLetter + u' ' + sideWord(side));
}

Command phtp(PhoneKind kind)
{
    // Indexed by kind; the marker is a fragment of the device's description of the chosen kind.
    static const std::array<std::pair<const char*, const char*>, 5> forms{{{"PHTP NA", "NOT"},
                                                                           {"PHTP AC", "ABONENT"},
                                                                           {"PHTP SC", "STATION"},
                                                                           {"PHTP TF1", "CHANNEL 1"},
                                                                           {"PHTP TF2", "CHANNEL 2"}}};
    const auto& [text, marker] = forms[std::size_t(kind)];
    return make(QString::fromLatin1(text), QString::fromLatin1(marker));
}

Command phslTx(int level)
{
    // The marker always shows a minus sign before the absolute value, so level 5 and level -5 both
    // expect "TXS=-5".
    return make(QStringLiteral("PHSL TX=%1").arg(level), QStringLiteral("TXS=-%1").arg(std::abs(level)));
}

Command phslRx(int level)
{
    // Unlike TX, the level is echoed exactly as given.
    return make(QStringLiteral("PHSL RX=%1").arg(level), QStringLiteral("RXS=%1").arg(level));
}

Command astp(bool nz)
{
    return nz ? make(QStringLiteral("ASTP NZ"), QStringLiteral("TYPE=NZ"))
              : make(QStringLiteral("ASTP NR"), QStringLiteral("TYPE=NR"));
}

Command ddel(const DigitalPort& port)
{
    return make(QStringLiteral("ddel ") + port.commandName(), QStringLiteral("DELETED"));
}

Command dadd(const DigitalPort& port, const Tract& tract)
{
    return make(QStringLiteral("dadd ") + port.commandName() + u' ' + tract.name(),
                QStringLiteral("DADD REPORT"));
}

Command dmod(const DigitalPort& port, DigitalModeParam param, QStringView value)
{
    // Indexed by parameter. The marker is the parameter's title followed by the same value text
    // that was sent.
    static const std::array<std::pair<const char*, const char*>, 6> forms{{{"sm", "SYNC MODE "},
                                                                           {"pm", "PORT MODE "},
                                                                           {"intf", "INTERFACE "},
                                                                           {"cts", "CTS MODE "},
                                                                           {"dtr", "REMOTE DTR "},
                                                                           {"br", "BIT RATE INDEX "}}};
    const auto& [key, title] = forms[std::size_t(param)];
    return make(QStringLiteral("dmod ") + port.commandName() + u' ' + QString::fromLatin1(key) + u'=' +
                    value.toString(),
                QString::fromLatin1(title) + value.toString());
}

Command dinv(const DigitalPort& port, DigitalInversion which, bool on)
{
    // Indexed by the inversion kind. The spellings in the titles must match the device's reply
    // exactly.
    static const std::array<std::pair<const char*, const char*>, 3> forms{
        {{"txi", "TX INVERTION "}, {"rxi", "RX INVERTION "}, {"sctei", "SCTE INVERTION "}}};
    const auto& [key, title] = forms[std::size_t(which)];
    return make(QStringLiteral("dinv ") + port.commandName() + u' ' + QString::fromLatin1(key) + u'=' +
                    onOff(on),
                QString::fromLatin1(title) + onOff(on));
}

Command dflw(const DigitalPort& port, DigitalFlowParam param, QStringView value)
{
    // Indexed by parameter, in the same way as dmod.
    static const std::array<std::pair<const char*, const char*>, 4> forms{{{"sc", "STOP BIT COUNT "},
                                                                           {"bc", "BIT COUNT "},
                                                                           {"fc", "FLOW CONTROL "},
                                                                           {"par", "PARITY CONTROL "}}};
    const auto& [key, title] = forms[std::size_t(param)];
    return make(QStringLiteral("dflw ") + port.commandName() + u' ' + QString::fromLatin1(key) + u'=' +
                    value.toString(),
                QString::fromLatin1(title) + value.toString());
}

Command dsyn(const DigitalPort& port, DigitalClock clock)
{
    // Indexed by clock: the letter is sent and the whole description is the marker.
    static const std::array<std::pair<const char*, const char*>, 3> forms{
        {{"R", "FROM REMOTE SYSTEM"}, {"I", "FROM INTERNAL GENERATOR"}, {"E", "FROM EXTERNAL GENERATOR"}}};
    const auto& [letter, marker] = forms[std::size_t(clock)];
    return make(QStringLiteral("dsyn ") + port.commandName() + u' ' + QString::fromLatin1(letter),
                QString::fromLatin1(marker));
}

Command erldEth(const EthPort& port, bool on)
{
    // The marker echoes "PORT=ON" or "PORT=OFF".
    return make(QStringLiteral("erld ") + port.name() + u' ' + onOff(on), port.name() + u'=' + onOff(on));
}

Command edelAll(const EthPort& port)
{
    return make(QStringLiteral("edel ") + port.lowerName() + QStringLiteral(" all"),
                QStringLiteral("DELETED"));
}

Command eadd(const EthPort& port, const Tract& tract)
{
    return make(QStringLiteral("eadd ") + port.name() + u' ' + tract.name(), QStringLiteral("ADDED"));
}

Command j2id(const Tract& tract, const Identifier& value)
{
    return make(QStringLiteral("j2id ") + tract.name() + u' ' + value.argument(),
                tract.name() + u'=' + value.markerText());
}

Command j2st(const Tract& tract, const Identifier& value)
{
    return make(QStringLiteral("j2st ") + tract.name() + u' ' + value.argument(),
                tract.name() + u'=' + value.markerText());
}

Command j2cl(const Tract& tract, bool on)
{
    return make(QStringLiteral("j2cl ") + tract.name() + u' ' + onOff(on), tract.name() + u'=' + onOff(on));
}

Command vcst(const Tract& tract, const Identifier& value)
{
    return make(QStringLiteral("vcst ") + tract.name() + u' ' + value.argument(),
                tract.name() + u'=' + value.markerText());
}

Command erldTract(const Tract& tract, const TractMonitoring& on)
{
    // Positions 0 to 6 of the TractMonitoring value are read in this order.
    static const std::array<const char*, 7> kinds{"bip2", "los", "lof", "rei", "rfi", "rdi", "ais"};
    QString text = QStringLiteral("erld ") + tract.name() + u' ';
    // Each kind adds " kind=on " or " kind=off ", so the parts end up separated by double spaces.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        text +=
            u' ' + QString::fromLatin1(kinds[i]) + (on[i] ? QStringLiteral("=on ") : QStringLiteral("=off "));
    }
    return make(text, tract.name() + QStringLiteral(" IS"));
}

Command ldelAll()
{
    return make(QStringLiteral("ldel all"), QStringLiteral("ALL RECORDS"));
}

Command laddTractLoop(const Tract& tract)
{
    // Sending the tract's own name on both sides of "=" makes a loop record.
    return make(QStringLiteral("ladd ") + tract.lowerName() + u'=' + tract.lowerName(),
                QStringLiteral("RECORD ADDED"));
}

Command laddTract(const Tract& tract, const Stream& work, std::optional<Stream> protect)
{
    // The protection stream is optional and follows the work stream after "/".
    QString text = QStringLiteral("ladd ") + tract.lowerName() + u'=' + work.text();
    if (protect)
        text += u'/' + protect->text();
    return make(text, QStringLiteral("RECORD ADDED"));
}

Command laddStreamLoop(const Stream& stream)
{
    return make(QStringLiteral("ladd ") + stream.text() + u'=' + stream.text(),
                QStringLiteral("RECORD ADDED"));
}

Command laddPassThrough(int westStream, int eastStream)
{
    // The west stream number is always on the left and the east stream number on the right.
    return make(QStringLiteral("ladd ") + Stream{Side::West, westStream}.text() + u'=' +
                    Stream{Side::East, eastStream}.text(),
                QStringLiteral("RECORD ADDED"));
}

Command ldelTract(const Tract& tract)
{
    // The marker "RECORD" is also a prefix of "RECORD ADDED", the marker of the ladd commands.
    return make(QStringLiteral("ldel ") + tract.lowerName(), QStringLiteral("RECORD"));
}

Command ldelStream(const Stream& stream)
{
    return make(QStringLiteral("ldel ") + stream.text(), QStringLiteral("RECORD"));
}

Command prmdWrite(const Tract& tract, ProtectionMode mode)
{
    static const std::array<const char*, 4> args{" off", " s", " d", " f"};
    // The lower-case argument table matches the upper-case one in prmdSet, except for the off
    // spelling.
    return make(QStringLiteral("prmd ") + tract.lowerName() + QString::fromLatin1(args[std::size_t(mode)]),
                protectionModeWord(mode));
}

Command v3dlEth(Side side)
{
    // The side letter is upper-cased to form the ETHW/ETHE-style name.
    return make(QStringLiteral("V3DL ETH") + sideLetter(side).toUpper(), QStringLiteral("RECORD"));
}

Command v3dl(Vc3Channel channel)
{
    return make(QStringLiteral("V3DL ") + vc3Name(channel), QStringLiteral("RECORD"));
}

Command ethd(EthernetTransport transport)
{
    // Indexed by transport. The marker spells VC-3 with a hyphen although the command does not.
    static const std::array<std::pair<const char*, const char*>, 3> forms{
        {{"ETHD E1", "IS E1"}, {"ETHD DCCR", "IS DCCR"}, {"ETHD VC3", "IS VC-3"}}};
    const auto& [text, marker] = forms[std::size_t(transport)];
    return make(QString::fromLatin1(text), QString::fromLatin1(marker));
}

Command v3en(bool on100, bool on200, bool on300)
{
    QString text = QStringLiteral("v3en");
    const std::array<bool, 3> on{on100, on200, on300};
    for (std::size_t i = 0; i < on.size(); ++i) {
        const QString state = onOff(on[i]);
        // Both "%1" placeholders take the same number and both "%2" the same state. For example,
        // v3en(true, false, true) sends "v3en W.100=ON E.100=ON W.200=OFF E.200=OFF W.300=ON
        // E.300=ON".
        text += QStringLiteral(" W.%1=%2 E.%1=%2").arg((i + 1) * 100).arg(state);
    }
    // Whatever the arguments, only the first channel's report line is awaited.
    return make(text, QStringLiteral("W.100 IS"));
}

Command laddEth(Side side, QStringView stream)
{
    // The stream text is passed through unchanged after the upper-cased side letter.
    return make(QStringLiteral("ladd ETH") + sideLetter(side).toUpper() + u'=' + stream.toString(),
                QStringLiteral("RECORD ADDED"));
}

Command v3adEth(Side side, QStringView channel)
{
    return make(QStringLiteral("V3AD ETH") + sideLetter(side).toUpper() + u'=' + channel.toString(),
                QStringLiteral("ADDED"));
}

Command v3adPass(int number)
{
    // Example: number 5 sends "V3AD W.5=E.5".
    return make(QStringLiteral("V3AD W.%1=E.%1").arg(number), QStringLiteral("ADDED"));
}

Command laddCce(int channel, QStringView stream)
{
    // Example: channel 2 with stream "x" sends "ladd CCE1.2=x".
    return make(QStringLiteral("ladd CCE1.%1=").arg(channel) + stream.toString(),
                QStringLiteral("RECORD ADDED"));
}

} // namespace cmd

} // namespace rc::link
