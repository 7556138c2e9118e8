/*
 * Builds the device's reply patterns once into a single table, lists them by name, and builds the
 * few patterns that depend on a serial number or a tract on each call. Each Pattern constructor
 * compiles its source and works out its literal start and, for patterns ending in "$", its literal
 * endings, so these costs are paid when the table is built and not on each reply.
 * allReplyPatterns() hands out pointers into that one table, and the answers namespace returns
 * fixed texts.
 */
#include "link/Replies.h"

namespace rc::link {

namespace {

// The raw literals below keep every backslash as written, so "\d" reaches the Pattern as a regular
// expression escape and not as a C++ one.
Pattern p(const char16_t* source)
{
    return Pattern(QString::fromUtf16(source));
}

ReplyPatterns build()
{
    ReplyPatterns r;
    // The end-anchored patterns here get literal tails from the Pattern constructor: "\d" is not a
    // literal, so reading back from "$" stops after ">", and the tail is ">". A text whose last
    // character is not ">" is then turned down by matchesAtEnd() without running the expression.
    r.prompt = p(uR"re(\d\d\d\d\d\d>$)re");
    r.serial = p(uR"re(\d\d\d\d\d\d)re");
    r.shortSerial = p(uR"re(\d\d?\d?\d?\d?\d?)re");
    // A class with one plain member counts as a literal, so "[\x1B]" gives the tail ESC, one
    // character.
    r.lineEnd = p(uR"re([\x1B]$)re");
    // ".*" is quantified, so the tail stops there and is ">" here too.
    r.addressedReport = p(uR"re(\d\d\d\d\d\d:.*>$)re");
    r.connAnswered = p(uR"re(conn \d\d\d\d\d\d.*>$)re");
    // The literal run back to ".*" is the tail, spaces included: "CONTROL CHANNEL IS NOT
    // AVAILABLE".
    r.connNotAvailable = p(uR"re(conn \d\d\d\d\d\d.*CONTROL CHANNEL IS NOT AVAILABLE$)re");
    // A group of alternatives just before "$" gives one tail per branch, "CONTROL CHANNEL IS NOT
    // AVAILABLE" and "DEVICE NOT FOUND", so the last character must be "E" or "D" before the
    // expression runs.
    r.connNotAvailableOrNotFound =
        p(uR"re(conn \d\d\d\d\d\d.*(CONTROL CHANNEL IS NOT AVAILABLE|DEVICE NOT FOUND)$)re");
    r.connWrongSerial = p(uR"re(conn \d\d?\d?\d?\d?\d?.*WRONG SERIAL NUMBER$)re");
    // The whole source apart from "$" is literal, so the tail and the prefix are both the full
    // phrase. isLiteral() is still false, because the prefix is not equal to the source.
    r.notAvailable = p(uR"re(CONTROL CHANNEL IS NOT AVAILABLE$)re");
    r.restarting = p(uR"re(DEVICE NOW RESTARTING$)re");

    // Patterns without "$" have no tails and are not anchored, so matchesAtEnd() simply runs the
    // expression for them.
    r.digits = p(uR"re([\d]+)re");
    r.number = p(uR"re(\d+)re");
    r.valueNumber = p(uR"re(=\d+)re");
    // The prefix reader takes the plain group "(TIME=)" into the prefix and stops at "[", so the
    // prefix is "TIME=" and mayMatchFrom() looks for that text first.
    r.timeField = p(uR"re((TIME=)[\d]+)re");
    r.label = p(uR"re(\d\d?)re");

    r.westCounter = p(uR"re((WEST=)[\d]+[\x09](TIME=)(\d)+)re");
    r.eastCounter = p(uR"re((EAST=)[\d]+[\x09](TIME=)(\d)+)re");
    r.westCount = p(uR"re((WEST=)[\d]+)re");
    r.eastCount = p(uR"re((EAST=)[\d]+)re");

    r.tractName = p(uR"re(C[\d\.]+)re");
    for (TractErrorKind kind : AllTractErrorKinds) {
        // The source is a normal string literal, so "\\d" becomes "\d". Each entry goes to the
        // index given by its kind, which allReplyPatterns() relies on when it turns the index back
        // into a name.
        r.trerLines[std::size_t(kind)] =
            Pattern(QStringLiteral("(%1=)[\\d]+[\\x09](TIME=)[\\d]+").arg(tractErrorName(kind)));
    }
    // An unescaped "." matches any character, line ends included, because of the dot-all option.
    // The prefix is "trer C".
    r.trerCommand = p(uR"re(trer C\d.\d\d?)re");
    r.featureNotSupported = p(uR"re(FEATURE NOT SUPPORTED)re");

    for (Vc3Channel channel : AllVc3Channels) {
        r.v3erLines[std::size_t(channel)] =
            Pattern(QStringLiteral("(%1=)[\\d]+[\\x09](TIME=)[\\d]+").arg(vc3Name(channel)));
    }

    r.c2West = p(uR"re(WEST=\d\d?)re");
    r.c2East = p(uR"re(EAST=\d\d?)re");

    // The group holding "|" is still open when the prefix reader stops at "[", so the prefix is
    // cut back to where that group began, leaving "WAITING WEST=". The "|" lies inside the group,
    // so it does not clear the prefix.
    r.waitingWest = p(uR"re(WAITING WEST=("[\w\s\.\ \!\?\:\;]+"|\d+))re");
    r.receiveWest = p(uR"re(RECEIVE WEST=("[\w\s\.\ \!\?\:\;]+"|\d+))re");
    r.waitingEast = p(uR"re(WAITING EAST=("[\w\s\.\ \!\?\:\;]+"|\d+))re");
    r.receiveEast = p(uR"re(RECEIVE EAST=("[\w\s\.\ \!\?\:\;]+"|\d+))re");
    // The group opens at position 0, so cutting back leaves no prefix at all.
    r.identifierValue = p(uR"re(("[\w\s\.\ \!\?\:\;]+"|\d+))re");

    r.v3trWest = p(uR"re(WEST WAITING \d\d? RECEIVED \d\d?)re");
    r.v3trEast = p(uR"re(EAST WAITING \d\d? RECEIVED \d\d?)re");

    r.j2Waiting = p(uR"re(WAITING ("[\w\s\.\ \!\?\:\;]+"|\d+))re");
    // The "\d?" branch can match the empty string. findNth() hands an empty match over to the
    // global-match iterator.
    r.j2WaitingValue = p(uR"re(([_a-zA-Z\d\-\.\"\ \!\?\:\;]+|\d?))re");
    r.j2Work = p(uR"re(WORK [_a-zA-Z\d\-\.\=\"\ \!\?\:\;]+)re");
    r.j2Protect = p(uR"re(PROTECT [_a-zA-Z\d\-\.\=\"\ \!\?\:\;]+)re");
    // A "|" stops the prefix reader while the group is open, so the prefix is empty.
    r.j2PathValue = p(uR"re((W|E).\d+=([_a-zA-Z\d\-\.\=\"\ \!\?\:\;]+|\d+))re");
    r.j2rdCommand = p(uR"re(j2rd C\d.\d\d?)re");
    r.vcrdCommand = p(uR"re(vcrd C\d.\d\d?)re");
    r.channelNotConnected = p(uR"re(CHANNEL NOT CONNECTED)re");

    r.vcrdWaiting = p(uR"re((WAITING=)[\d]+)re");
    r.vcrdWork = p(uR"re((WORK=)[\d]+)re");
    r.vcrdProtect = p(uR"re((PROTECT=)[\d]+)re");

    r.ethPortName = p(uR"re(ETH[\d\.]+)re");
    r.dataActive = p(uR"re(DATA TRANSMIT IS ACTIVE)re");
    r.dataNotWorking = p(uR"re(DATA TRANSMIT IS NOT WORKING)re");
    r.ethTractState = p(uR"re(C[\d\.]+: (RXT=DATA|RXT=TEST) (TXT=DATA|TXT=TEST))re");
    r.eerrErrors = p(uR"re(ERRORS=\d+)re");
    r.eerrTime = p(uR"re(TIME=\d+)re");

    r.sselReport = p(uR"re(SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT))re");
    r.shortTract = p(uR"re(C\d.\d\d?)re");
    // The tails are the four mode words. The one literal space before the group is not added,
    // because the group returns its branch tails at once.
    r.prmdSet = p(
        uR"re(prmd C\d.\d\d? (s|d|f|OFF).*PROTECTION MODE FOR C\d.\d\d? (DISABLED|STATIC|DYNAMIC|FORCED)$)re");
    r.prmdQuery = p(uR"re(PROTECTION MODE FOR C\d.\d\d? (DISABLED|STATIC|DYNAMIC|FORCED)$)re");
    r.prmdNotFound = p(uR"re(prmd C\d.\d\d?.*RECORD NOT FOUND.*>$)re");
    // Tails are "WORK" and "PROTECT", and the prefix is "ssel C".
    r.sselSet = p(uR"re(ssel C\d.\d\d? (w|p).*SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)$)re");
    r.sselQuery = p(uR"re(SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)$)re");
    r.sselNotFound = p(uR"re(ssel C\d.\d\d?.*RECORD NOT FOUND.*>$)re");

    // The first five sources have no metacharacters, so each one is its own prefix and isLiteral()
    // is true. The last has "\d", so its prefix stops at "SYNCHRONIZED BY TRAKT C".
    r.syncInUse = {
        p(u"SYNCHRONIZED BY WEST OPTIC RECEIVER"), p(u"SYNCHRONIZED BY EAST OPTIC RECEIVER"),
        p(u"SYNCHRONIZED BY INTERNAL GENERATOR"),  p(u"SYNCHRONIZED BY EXTERNAL GENERATOR"),
        p(u"SYNCHRONIZED BY BYTE OF FREQUENCY"),   p(uR"re(SYNCHRONIZED BY TRAKT C\d.\d\d? RECEIVER)re")};
    r.syncListed = {p(uR"re([\x09]WEST OPTIC RECEIVER)re"), p(uR"re([\x09]EAST OPTIC RECEIVER)re"),
                    p(uR"re([\x09]INTERNAL GENERATOR)re"), p(uR"re([\x09]EXTERNAL GENERATOR)re"),
                    p(uR"re([\x09]BYTE OF FREQUENCY)re")};

    // Branch "OFF" gives the tail "OFF" followed by ESC. Branch "C1.\d\d?" ends in a quantified
    // atom, which gives an empty tail, so the ESC is left on its own. "OFF" plus ESC ends with
    // ESC, so it is dropped, and the single tail is ESC.
    r.tresBoards = {p(uR"re(BOARD 1: (OFF|C1.\d\d?)[\x1b]$)re"), p(uR"re(BOARD 2: (OFF|C2.\d\d?)[\x1b]$)re"),
                    p(uR"re(BOARD 3: (OFF|C3.\d\d?)[\x1b]$)re")};
    r.tresTracts = {p(uR"re(C1.\d\d?)re"), p(uR"re(C2.\d\d?)re"), p(uR"re(C3.\d\d?)re")};
    r.tresOff = p(u"OFF");

    // Board numbers start at 1 and the arrays start at 0, hence b - 1.
    for (int b = 1; b <= BoardCount; ++b) {
        // End-anchored, so each alternative is a full tail; none of them ends with another one, so
        // all four are kept.
        r.vcfgCards[std::size_t(b - 1)] =
            Pattern(QStringLiteral("CARD %1: (NOT INSTALLED|22 E1 PORTS|6 ETHERNET 10/100 BASE-T PORTS|"
                                   "1 ETHERNET 10/100 BASE-T PORT)$")
                        .arg(b));
        // This one has no "$", so the short alternatives also match at the start of longer card
        // descriptions.
        r.vcfgReadCards[std::size_t(b - 1)] =
            Pattern(QStringLiteral("CARD %1: (NOT INSTALLED|22 E1|6 ETHERNET|1 ETHERNET)").arg(b));
    }

    r.firmwareMainProgram = p(uR"re(MAIN PROGRAM.*[\x1B]$)re");
    r.firmwareMainConfiguration = p(uR"re(MAIN CONFIGURATION.*[\x1B]$)re");
    // "[*]" is a one-member class, read as a literal "*", and the prefix is "BOARD 6 ".
    r.firmwareBoard6Ethernet = p(uR"re(BOARD 6 [*] ETHERNET 10/100BASE-T.*[\x1B]$)re");
    r.firmwareBoard1Ethernet = p(uR"re(BOARD 1 [*] ETHERNET 10/100BASE-T.*[\x1B]$)re");
    r.firmwareBoard22E1 = p(uR"re(BOARD 22 [*] E1.*[\x1B]$)re");
    r.firmwareEthernetConfiguration = p(uR"re(ETHERNET CONFIGURATION.*[\x1B]$)re");
    r.firmwareBoard6EthernetName = p(uR"re(BOARD 6 [*] ETHERNET 10/100BASE-T)re");
    r.firmwareBoard1EthernetName = p(uR"re(BOARD 1 [*] ETHERNET 10/100BASE-T)re");
    r.firmwareBoard22E1Name = p(uR"re(BOARD 22 [*] E1)re");
    r.firmwareIgnored = p(uR"re([\x20][D][\x20])re");
    r.firmwareVersion = p(uR"re(\d{1,3})re");
    r.firmwareEthVersion = p(uR"re(\x20\d\x20)re");
    r.firmwareDate = p(uR"re(\d{1,2}.\d{1,2}.\d{1,4})re");

    // " {1,3}" makes the space quantified, so the tail is "TRANSACTION COMMITTED". The leading
    // "\d" leaves no prefix.
    r.notifiedCommitted = p(uR"re(\d\d\d\d\d\d: {1,3}TRANSACTION COMMITTED$)re");
    r.notifiedCommittedPrompt = p(uR"re(\d\d\d\d\d\d: {1,3}TRANSACTION COMMITTED.*>$)re");
    r.notifiedCancelled = p(uR"re(\d\d\d\d\d\d: {1,3}TRANSACTION CANCELLED$)re");
    // Here the space is not quantified, so the tail runs back to the last "\d" and is ":
    // TRANSACTION COMMITTED".
    r.singleCommitted = p(uR"re(\d\d\d\d\d\d: TRANSACTION COMMITTED$)re");
    r.singleCancelled = p(uR"re(\d\d\d\d\d\d: TRANSACTION CANCELLED$)re");

    r.dccModes = {p(u"DCCR WEST MODE=(ON|LOCK|LOCK TRANSPARENT|TRANSPARENT)"),
                  p(u"DCCR EAST MODE=(ON|LOCK|LOCK TRANSPARENT|TRANSPARENT)"),
                  p(u"DCCM WEST MODE=(ON|LOCK|LOCK TRANSPARENT|TRANSPARENT)"),
                  p(u"DCCM EAST MODE=(ON|LOCK|LOCK TRANSPARENT|TRANSPARENT)")};
    r.levelNegative = p(uR"re(-\d)re");
    r.levelDigit = p(uR"re(\d)re");
    r.syncMode = p(u"SYNC MODE (A|S)");
    r.portMode = p(u"PORT MODE (DTE|DCE)");
    // Tails are "DTE" and "DCE", and both end in "E".
    r.portModeValue = p(u"(DTE|DCE)$");
    r.interfaceKind = p(u"INTERFACE (V11|RS530A|RS530|X21|V35|RS449/V36|RS242/V28)");
    r.ctsMode = p(u"CTS MODE (N|CR0|CR5|CR40)");
    r.remoteDtr = p(u"REMOTE DTR (OFF|ON)");
    r.bitRateIndex = p(uR"re(BIT RATE INDEX (OFF|\d\d?)\x1b)re");
    r.bitCount = p(u"BIT COUNT (4|5|6|7|8)");
    // For "1.5" followed by ESC, the branch "1" is tried first, fails on the ESC test, and the
    // engine backs up to the branch "1.5".
    r.stopBitCount = p(uR"re(STOP BIT COUNT (1|1.5|2)\x1b)re");
    r.flowControl = p(u"FLOW CONTROL (NC|HC|SC)");
    r.parityControl = p(u"PARITY CONTROL (POFF|P|NP|M|S)");
    r.txInversion = p(u"TX INVERTION (ON|OFF)");
    r.rxInversion = p(u"RX INVERTION (ON|OFF)");
    r.scteInversion = p(u"SCTE INVERTION (ON|OFF)");
    r.clockFromRemote = p(u"FROM REMOTE SYSTEM");
    r.clockFromInternal = p(u"FROM INTERNAL GENERATOR");
    r.clockFromExternal = p(u"FROM EXTERNAL GENERATOR");
    // A class range makes the class non-literal, so the prefix is just "C".
    r.readTract = p(u"C[1-3].[1-9][0-9]?");
    r.ethBoards = {p(u"ETH1"), p(u"ETH2"), p(u"ETH3")};
    // The pattern is anchored, but its only ending is "\d", which gives an empty tail, so the
    // tails are empty. mayMatchAtEnd() then returns true and matchesAtEnd() always runs the
    // expression.
    r.lastDigit = p(uR"re(\d$)re");
    r.viewAnswer = p(u"^(d|e)vew");
    r.viewBoards = {p(u"(ETH|D)1"), p(u"(ETH|D)2"), p(u"(ETH|D)3")};
    return r;
}

} // namespace

// A function-local static is built on the first call, and that start-up is thread-safe. The
// pointers handed out by allReplyPatterns() stay valid for the life of the program.
const ReplyPatterns& replies()
{
    static const ReplyPatterns table = build();
    return table;
}

// The list is built again on every call. Each entry points into the shared table and does not copy
// the Pattern.
QList<NamedPattern> allReplyPatterns()
{
    const ReplyPatterns& r = replies();
    QList<NamedPattern> all;
    auto add = [&all](const char* name, const Pattern& pattern) {
        all.append({QString::fromLatin1(name), &pattern});
    };
    // Array entries are named "name[label]". The label comes from the index, through the given
    // function.
    auto addArray = [&all](const char* name, const auto& patterns, auto label) {
        for (std::size_t i = 0; i < patterns.size(); ++i)
            all.append({QStringLiteral("%1[%2]").arg(QLatin1String(name), label(i)), &patterns[i]});
    };
    // Labels here start at 1, to line up with board and card numbers.
    auto number = [](std::size_t i) { return QString::number(i + 1); };
    add("prompt", r.prompt);
    add("serial", r.serial);
    add("shortSerial", r.shortSerial);
    add("lineEnd", r.lineEnd);
    add("addressedReport", r.addressedReport);
    add("connAnswered", r.connAnswered);
    add("connNotAvailable", r.connNotAvailable);
    add("connNotAvailableOrNotFound", r.connNotAvailableOrNotFound);
    add("connWrongSerial", r.connWrongSerial);
    add("notAvailable", r.notAvailable);
    add("restarting", r.restarting);
    add("digits", r.digits);
    add("number", r.number);
    add("valueNumber", r.valueNumber);
    add("timeField", r.timeField);
    add("label", r.label);
    add("westCounter", r.westCounter);
    add("eastCounter", r.eastCounter);
    add("westCount", r.westCount);
    add("eastCount", r.eastCount);
    add("tractName", r.tractName);
    addArray("trerLines", r.trerLines, [](std::size_t i) { return tractErrorName(TractErrorKind(i)); });
    add("trerCommand", r.trerCommand);
    add("featureNotSupported", r.featureNotSupported);
    addArray("v3erLines", r.v3erLines, [](std::size_t i) { return vc3Name(Vc3Channel(i)); });
    add("c2West", r.c2West);
    add("c2East", r.c2East);
    add("waitingWest", r.waitingWest);
    add("receiveWest", r.receiveWest);
    add("waitingEast", r.waitingEast);
    add("receiveEast", r.receiveEast);
    add("identifierValue", r.identifierValue);
    add("v3trWest", r.v3trWest);
    add("v3trEast", r.v3trEast);
    add("j2Waiting", r.j2Waiting);
    add("j2WaitingValue", r.j2WaitingValue);
    add("j2Work", r.j2Work);
    add("j2Protect", r.j2Protect);
    add("j2PathValue", r.j2PathValue);
    add("j2rdCommand", r.j2rdCommand);
    add("vcrdCommand", r.vcrdCommand);
    add("channelNotConnected", r.channelNotConnected);
    add("vcrdWaiting", r.vcrdWaiting);
    add("vcrdWork", r.vcrdWork);
    add("vcrdProtect", r.vcrdProtect);
    add("ethPortName", r.ethPortName);
    add("dataActive", r.dataActive);
    add("dataNotWorking", r.dataNotWorking);
    add("ethTractState", r.ethTractState);
    add("eerrErrors", r.eerrErrors);
    add("eerrTime", r.eerrTime);
    add("sselReport", r.sselReport);
    add("shortTract", r.shortTract);
    add("prmdSet", r.prmdSet);
    add("prmdQuery", r.prmdQuery);
    add("prmdNotFound", r.prmdNotFound);
    add("sselSet", r.sselSet);
    add("sselQuery", r.sselQuery);
    add("sselNotFound", r.sselNotFound);
    addArray("syncInUse", r.syncInUse, number);
    addArray("syncListed", r.syncListed, number);
    addArray("tresBoards", r.tresBoards, number);
    addArray("tresTracts", r.tresTracts, number);
    add("tresOff", r.tresOff);
    addArray("vcfgCards", r.vcfgCards, number);
    addArray("vcfgReadCards", r.vcfgReadCards, number);
    add("firmwareMainProgram", r.firmwareMainProgram);
    add("firmwareMainConfiguration", r.firmwareMainConfiguration);
    add("firmwareBoard6Ethernet", r.firmwareBoard6Ethernet);
    add("firmwareBoard1Ethernet", r.firmwareBoard1Ethernet);
    add("firmwareBoard22E1", r.firmwareBoard22E1);
    add("firmwareEthernetConfiguration", r.firmwareEthernetConfiguration);
    add("firmwareBoard6EthernetName", r.firmwareBoard6EthernetName);
    add("firmwareBoard1EthernetName", r.firmwareBoard1EthernetName);
    add("firmwareBoard22E1Name", r.firmwareBoard22E1Name);
    add("firmwareIgnored", r.firmwareIgnored);
    add("firmwareVersion", r.firmwareVersion);
    add("firmwareEthVersion", r.firmwareEthVersion);
    add("firmwareDate", r.firmwareDate);
    add("notifiedCommitted", r.notifiedCommitted);
    add("notifiedCommittedPrompt", r.notifiedCommittedPrompt);
    add("notifiedCancelled", r.notifiedCancelled);
    add("singleCommitted", r.singleCommitted);
    add("singleCancelled", r.singleCancelled);
    addArray("dccModes", r.dccModes, number);
    add("levelNegative", r.levelNegative);
    add("levelDigit", r.levelDigit);
    add("syncMode", r.syncMode);
    add("portMode", r.portMode);
    add("portModeValue", r.portModeValue);
    add("interfaceKind", r.interfaceKind);
    add("ctsMode", r.ctsMode);
    add("remoteDtr", r.remoteDtr);
    add("bitRateIndex", r.bitRateIndex);
    add("bitCount", r.bitCount);
    add("stopBitCount", r.stopBitCount);
    add("flowControl", r.flowControl);
    add("parityControl", r.parityControl);
    add("txInversion", r.txInversion);
    add("rxInversion", r.rxInversion);
    add("scteInversion", r.scteInversion);
    add("clockFromRemote", r.clockFromRemote);
    add("clockFromInternal", r.clockFromInternal);
    add("clockFromExternal", r.clockFromExternal);
    add("readTract", r.readTract);
    addArray("ethBoards", r.ethBoards, number);
    add("lastDigit", r.lastDigit);
    add("viewAnswer", r.viewAnswer);
    addArray("viewBoards", r.viewBoards, number);
    return all;
}

Pattern committedAndSaved(QStringView serial)
{
    // Escaping the serial makes its characters literal. For "123456", the tail and the prefix both
    // start with "123456". A new Pattern, compiled again, is built on each call.
    return Pattern(QRegularExpression::escape(serial) + QStringLiteral(": TRANSACTION COMMITTED AND SAVED$"));
}

Pattern cancelled(QStringView serial)
{
    return Pattern(QRegularExpression::escape(serial) + QStringLiteral(": TRANSACTION CANCELLED$"));
}

Pattern syncListedTract(const Tract& tract)
{
    // "[\\x09]" is a one-member class, read as a literal tab. The tract name is put in as it
    // stands, without escaping.
    return Pattern(QStringLiteral("[\\x09]TRAKT ") + tract.name() + QStringLiteral(" RECEIVER"));
}

// The texts are the pattern phrases without the leading tab. The tract case uses the same "TRAKT
// name RECEIVER" form as syncListedTract().
QString syncSourceText(SyncSourceKind kind, const Tract& tract)
{
    switch (kind) {
    case SyncSourceKind::WestOptic:
        return QStringLiteral("WEST OPTIC RECEIVER");
    case SyncSourceKind::EastOptic:
        return QStringLiteral("EAST OPTIC RECEIVER");
    case SyncSourceKind::InternalGenerator:
        return QStringLiteral("INTERNAL GENERATOR");
    case SyncSourceKind::ExternalGenerator:
        return QStringLiteral("EXTERNAL GENERATOR");
    case SyncSourceKind::FrequencyByte:
        return QStringLiteral("BYTE OF FREQUENCY");
    case SyncSourceKind::Tract:
        return QStringLiteral("TRAKT ") + tract.name() + QStringLiteral(" RECEIVER");
    }
    // This is reached only for a value outside the listed enumerators, and it gives a null string.
    return QString();
}

namespace answers {

// Each answer function returns a new list on every call, in a fixed order.
QStringList ethernetModes()
{
    return {QStringLiteral("AUTO"), QStringLiteral("RXW=ACTIVE RXE=PASSIVE"),
            QStringLiteral("RXW=PASSIVE RXE=ACTIVE"), QStringLiteral("TXW=RXE")};
}

QStringList ethernetDirections()
{
    return {QStringLiteral("DCCR"), QStringLiteral("E1")};
}

QStringList phoneKinds()
{
    return {QStringLiteral("NOT AVAILABLE"), QStringLiteral("ABONENT COMPLECT"),
            QStringLiteral("STATION COMPLECT"), QStringLiteral("TONE FREQUENCY CHANNEL 1"),
            QStringLiteral("TONE FREQUENCY CHANNEL 2")};
}

QStringList signallingTypes()
{
    return {QStringLiteral("NZ"), QStringLiteral("NR")};
}

QStringList tractErrorKindsMonitored()
{
    return {QStringLiteral("BIP2"), QStringLiteral("LOS"), QStringLiteral("LOF"), QStringLiteral("REI"),
            QStringLiteral("RFI"),  QStringLiteral("RDI"), QStringLiteral("AIS")};
}

} // namespace answers

} // namespace rc::link
