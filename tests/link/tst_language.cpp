// The device command language: names, commands with their markers, and every reply pattern against real
// reply texts.
#include "link/Commands.h"
#include "link/Names.h"
#include "link/Replies.h"

#include <QSet>
#include <QtTest>

using namespace rc::link;

namespace {

// Reply texts are written with "|" for a line end (ESC E) and "~" for a lone ESC.
QString t(const char* text)
{
    // Each byte becomes one character, so the two marks can be swapped character by character;
    // t("A|B~") comes out as A, ESC, E, B, ESC.
    QString s = QString::fromLatin1(text);
    // The literal is split in two because "\x1bE" would be read as one longer hex escape, E being
    // a hex digit. Bars are replaced first, and since ESC E holds no tilde, the second pass cannot
    // disturb them.
    s.replace(u'|', QStringLiteral("\x1b"
                                   "E"));
    // A tilde stands for an ESC with nothing after it, as when a reply has been received up to a
    // line end but the next letter has not come yet.
    s.replace(u'~', QChar(u'\x1b'));
    return s;
}

// One row of the replyPatterns test: a pattern looked up by name, a reply text, whether the
// pattern is expected to match it, and optionally the text it is expected to find.
struct Sample
{
    // Must equal a name in allReplyPatterns(); an unknown name makes patternNamed return nullptr
    // and the row fails with that name.
    QString pattern;
    QString text;
    // Expected answer of matches(); for a pattern anchored at the end, matchesAtEnd() must give
    // the same answer.
    bool matches;
    // Writing {} in a row leaves this null, and a null value skips the find() comparison; an empty
    // but non-null string would still be compared.
    QString found; // the matched text, when checked
};

// Fixed rows come first, then generated rows for every tract error kind and every VC3 channel.
// everyPatternHasSamples requires each named pattern to appear here at least once.
QList<Sample> samples()
{
    // A whole OERR exchange: echo, header, two tab-separated counter lines and the final prompt.
    // Several rows reuse it, so those patterns are checked against a full reply rather than a
    // fragment.
    const QString oerrBlock = t("oerr|100001: OERR REPORT|WEST=15\tTIME=300|EAST=0\tTIME=300|100001>");
    // The identifier inside the quotes is padded with blanks to 15 characters, the same shape
    // identifierText produces in the identifiers test.
    const QString j2Block = t("j2rd C1.1|100001: J2RD REPORT C1.1|WAITING \"UZEL2 C1.1     \"|"
                              "WORK E.111=\"UZEL2 C1.1     \"|PROTECT W.111=\"UZEL2 C1.1     \"|100001>");
    // Rows expecting false are near misses for the row above them: a line end after what should be
    // the last text, a blank where a tab belongs, a missing letter, or a character outside a
    // class. Rows with a found value also pin down how far a match reaches. For example,
    // waitingWest rejects "N4-1" because "-" is not an identifier character.
    QList<Sample> s{
        // Framing and session.
        {"prompt", oerrBlock, true, "100001>"},
        {"prompt", t("100001>\n"), false, {}},
        {"prompt", t("12345>"), false, {}},
        {"serial", t("100001: OERR REPORT"), true, "100001"},
        {"shortSerial", t("conn 123|WRONG SERIAL NUMBER"), true, "123"},
        {"lineEnd", t("WEST=0\tTIME=2~"), true, t("~")},
        {"lineEnd", t("WEST=0\tTIME=2|"), false, {}},
        {"addressedReport", oerrBlock, true, {}},
        {"addressedReport", t("oerr|100001: OERR REPORT|"), false, {}},
        {"connAnswered", t("conn 100003|100003>"), true, {}},
        {"connNotAvailable", t("conn 100003|CONTROL CHANNEL IS NOT AVAILABLE"), true, {}},
        {"connNotAvailable", t("conn 100003|CONTROL CHANNEL IS NOT AVAILABLE|"), false, {}},
        {"connNotAvailable", t("conn 100003|DEVICE NOT FOUND"), false, {}},
        {"connNotAvailableOrNotFound", t("conn 999999|DEVICE NOT FOUND"), true, {}},
        {"connNotAvailableOrNotFound", t("conn 100003|CONTROL CHANNEL IS NOT AVAILABLE"), true, {}},
        {"connWrongSerial", t("conn 12345|WRONG SERIAL NUMBER"), true, {}},
        {"connWrongSerial", t("conn 1|WRONG SERIAL NUMBER"), true, {}},
        {"connWrongSerial", t("conn abc|WRONG SERIAL NUMBER"), false, {}},
        {"notAvailable", t("drst|CONTROL CHANNEL IS NOT AVAILABLE"), true, {}},
        {"restarting", t("drst|100002: DEVICE NOW RESTARTING"), true, {}},
        {"restarting", t("drst|100002: DEVICE NOW RESTARTING|"), false, {}},
        // Numbers.
        {"digits", t("WEST=15"), true, "15"},
        {"number", t("ERRORS=7"), true, "7"},
        {"valueNumber", t("BIP2=5\tTIME=300"), true, "=5"},
        {"timeField", t("BIP2=5\tTIME=300"), true, "TIME=300"},
        {"label", t("WEST=2"), true, "2"},
        // OERR and V3B8.
        {"westCounter", oerrBlock, true, "WEST=15\tTIME=300"},
        {"westCounter", t("WEST=15 TIME=300"), false, {}},
        {"eastCounter", oerrBlock, true, "EAST=0\tTIME=300"},
        {"westCount", t("WEST=15\tTIME=300"), true, "WEST=15"},
        {"eastCount", t("EAST=3"), true, "EAST=3"},
        // TRER.
        {"tractName", t("100002: TRER REPORT C1.5|"), true, "C1.5"},
        {"trerLines[BIP2]", t("BIP2=5\tTIME=300|"), true, "BIP2=5\tTIME=300"},
        {"trerLines[BIP2]", t("BIP2=5|"), false, {}},
        {"trerCommand", t("trer C2.14|100001: FEATURE NOT SUPPORTED|100001>"), true, "trer C2.14"},
        {"featureNotSupported", t("trer C2.14|100001: FEATURE NOT SUPPORTED|100001>"), true, {}},
        // C2RD.
        {"c2West", t("100001: C2RD REPORT|WEST=2|EAST=12|"), true, "WEST=2"},
        {"c2East", t("100001: C2RD REPORT|WEST=2|EAST=12|"), true, "EAST=12"},
        // J0RD, J1RD, V3RD.
        {"waitingWest", t("WAITING WEST=\"ABC            \"|"), true, "WAITING WEST=\"ABC            \""},
        {"waitingWest", t("WAITING WEST=12|"), true, "WAITING WEST=12"},
        {"waitingWest", t("WAITING WEST=\"N4-1\"|"), false, {}}, // "-" is not among the identifier characters
        {"receiveWest", t("RECEIVE WEST=\"N4 100002      \"|"), true, "RECEIVE WEST=\"N4 100002      \""},
        {"waitingEast", t("WAITING EAST=\"WRONG          \"|"), true, {}},
        {"receiveEast", t("RECEIVE EAST=0|"), true, "RECEIVE EAST=0"},
        {"identifierValue", t("WAITING WEST=\"ABC            \""), true, "\"ABC            \""},
        {"identifierValue", t("RECEIVE EAST=12"), true, "12"},
        // V3TR.
        {"v3trWest", t("WEST WAITING 22 RECEIVED 22|"), true, "WEST WAITING 22 RECEIVED 22"},
        {"v3trEast", t("EAST WAITING 22 RECEIVED 0|"), true, "EAST WAITING 22 RECEIVED 0"},
        // J2RD and VCRD.
        {"j2Waiting", j2Block, true, "WAITING \"UZEL2 C1.1     \""},
        {"j2WaitingValue", t("\"UZEL2 C1.1     \""), true, "\"UZEL2 C1.1     \""},
        {"j2Work", j2Block, true, "WORK E.111=\"UZEL2 C1.1     \""},
        {"j2Protect", j2Block, true, "PROTECT W.111=\"UZEL2 C1.1     \""},
        {"j2PathValue", t("WORK E.111=\"UZEL2 C1.1     \""), true, "E.111=\"UZEL2 C1.1     \""},
        {"j2PathValue", t("WORK W.12=7"), true, "W.12=7"},
        {"j2rdCommand", t("j2rd C1.5|100001: CHANNEL NOT CONNECTED|100001>"), true, "j2rd C1.5"},
        {"vcrdCommand", t("vcrd C3.21|100001: CHANNEL NOT CONNECTED|100001>"), true, "vcrd C3.21"},
        {"channelNotConnected", t("vcrd C3.21|100001: CHANNEL NOT CONNECTED|100001>"), true, {}},
        {"vcrdWaiting", t("100001: VCRD REPORT C1.1|WAITING=2|WORK=2|PROTECT=5|"), true, "WAITING=2"},
        {"vcrdWork", t("100001: VCRD REPORT C1.1|WAITING=2|WORK=2|PROTECT=5|"), true, "WORK=2"},
        {"vcrdProtect", t("100001: VCRD REPORT C1.1|WAITING=2|WORK=2|PROTECT=5|"), true, "PROTECT=5"},
        // ESTS and EERR.
        {"ethPortName", t("100001: ESTS REPORT ETH2.1|"), true, "ETH2.1"},
        {"dataActive", t("DATA TRANSMIT IS ACTIVE|"), true, {}},
        {"dataActive", t("DATA TRANSMIT IS NOT WORKING|"), false, {}},
        {"dataNotWorking", t("DATA TRANSMIT IS NOT WORKING|"), true, {}},
        {"ethTractState", t("C2.1: RXT=DATA TXT=TEST|"), true, "C2.1: RXT=DATA TXT=TEST"},
        {"eerrErrors", t("100001: EERR REPORT ETH2.1|ERRORS=4\tTIME=60|"), true, "ERRORS=4"},
        {"eerrTime", t("100001: EERR REPORT ETH2.1|ERRORS=4\tTIME=60|"), true, "TIME=60"},
        // SSEL, prmd and ssel replies.
        {"sselReport", t("100001: SSEL REPORT: SNSP FOR C1.1 SELECTED TO PROTECT|"), true,
         "SNSP FOR C1.1 SELECTED TO PROTECT"},
        {"shortTract", t("SNSP FOR C2.14 SELECTED TO WORK"), true, "C2.14"},
        {"prmdSet", t("prmd C1.1 s|100001: PROTECTION MODE FOR C1.1 STATIC"), true, {}},
        {"prmdSet", t("prmd C1.1 OFF|100001: PROTECTION MODE FOR C1.1 DISABLED"), true, {}},
        {"prmdSet", t("prmd C1.1 s|100001: PROTECTION MODE FOR C1.1 STATIC|"), false, {}},
        {"prmdSet", t("prmd C1.1|100001: PROTECTION MODE FOR C1.1 STATIC"), false, {}},
        {"prmdQuery", t("prmd C1.1|100001: PROTECTION MODE FOR C1.1 DYNAMIC"), true, {}},
        {"prmdNotFound", t("prmd C1.7|100001: RECORD NOT FOUND|100001>"), true, {}},
        {"prmdNotFound", t("prmd C1.7|100001: RECORD NOT FOUND|"), false, {}},
        {"sselSet", t("ssel C1.1 p|100001: SSEL REPORT: SNSP FOR C1.1 SELECTED TO PROTECT"), true, {}},
        {"sselQuery", t("ssel C1.1|100001: SSEL REPORT: SNSP FOR C1.1 SELECTED TO WORK"), true, {}},
        {"sselNotFound", t("ssel C1.7|100001: RECORD NOT FOUND|100001>"), true, {}},
        // SVIEW.
        {"syncInUse[1]", t("SYNCHRONIZED BY WEST OPTIC RECEIVER|"), true, {}},
        {"syncInUse[2]", t("SYNCHRONIZED BY EAST OPTIC RECEIVER|"), true, {}},
        {"syncInUse[3]", t("SYNCHRONIZED BY INTERNAL GENERATOR|"), true, {}},
        {"syncInUse[4]", t("SYNCHRONIZED BY EXTERNAL GENERATOR|"), true, {}},
        {"syncInUse[5]", t("SYNCHRONIZED BY BYTE OF FREQUENCY|"), true, {}},
        {"syncInUse[6]", t("SYNCHRONIZED BY TRAKT C2.14 RECEIVER|"), true, {}},
        {"syncListed[1]", t("|\tWEST OPTIC RECEIVER|"), true, {}},
        {"syncListed[1]", t("SYNCHRONIZED BY WEST OPTIC RECEIVER|"), false, {}},
        {"syncListed[2]", t("|\tEAST OPTIC RECEIVER|"), true, {}},
        {"syncListed[3]", t("|\tINTERNAL GENERATOR|"), true, {}},
        {"syncListed[4]", t("|\tEXTERNAL GENERATOR|"), true, {}},
        {"syncListed[5]", t("|\tBYTE OF FREQUENCY|"), true, {}},
        // TRES.
        {"tresBoards[1]", t("100001: TRES REPORT|BOARD 1: OFF~"), true, {}},
        {"tresBoards[2]", t("BOARD 1: OFF|BOARD 2: C2.12~"), true, t("BOARD 2: C2.12~")},
        {"tresBoards[2]", t("BOARD 2: C2.12|"), false, {}},
        {"tresBoards[3]", t("BOARD 3: C3.5~"), true, {}},
        {"tresTracts[1]", t("BOARD 1: C1.7"), true, "C1.7"},
        {"tresTracts[2]", t("BOARD 2: C2.12"), true, "C2.12"},
        {"tresTracts[3]", t("BOARD 3: C3.21"), true, "C3.21"},
        {"tresOff", t("BOARD 1: OFF"), true, "OFF"},
        // VCFG.
        {"vcfgCards[1]", t("100001: VCFG REPORT|CARD 1: 22 E1 PORTS"), true, {}},
        {"vcfgCards[2]", t("CARD 2: 6 ETHERNET 10/100 BASE-T PORTS"), true, {}},
        {"vcfgCards[2]",
         t("CARD 2: 6 ETHERNET 10/100 BASE-T PORT"),
         false,
         {}}, // the final S has not come yet
        {"vcfgCards[3]", t("CARD 3: 1 ETHERNET 10/100 BASE-T PORT"), true, {}},
        {"vcfgCards[3]", t("CARD 3: NOT INSTALLED"), true, {}},
        {"vcfgReadCards[1]", t("CARD 1: 22 E1 PORTS|"), true, "CARD 1: 22 E1"},
        {"vcfgReadCards[2]", t("CARD 2: 6 ETHERNET 10/100 BASE-T PORTS|"), true, "CARD 2: 6 ETHERNET"},
        {"vcfgReadCards[3]", t("CARD 3: NOT INSTALLED|"), true, "CARD 3: NOT INSTALLED"},
        // Firmware listing.
        {"firmwareMainProgram", t("flst|100001: FLST REPORT|MAIN PROGRAM VERSION 3 DATE 15.03.2010~"), true,
         t("MAIN PROGRAM VERSION 3 DATE 15.03.2010~")},
        {"firmwareMainProgram", t("MAIN PROGRAM 3 15.03.2010|"), false, {}},
        {"firmwareMainConfiguration", t("MAIN CONFIGURATION 2 15.03.2010~"), true, {}},
        {"firmwareBoard6Ethernet", t("BOARD 6 * ETHERNET 10/100BASE-T 7 03.04.2009~"), true, {}},
        {"firmwareBoard1Ethernet", t("BOARD 1 * ETHERNET 10/100BASE-T 5 03.04.2009~"), true, {}},
        {"firmwareBoard22E1", t("BOARD 22 * E1 4 01.02.2009~"), true, {}},
        {"firmwareEthernetConfiguration", t("ETHERNET CONFIGURATION 1 03.04.2009~"), true, {}},
        {"firmwareBoard6EthernetName", t("BOARD 6 * ETHERNET 10/100BASE-T 7"), true,
         "BOARD 6 * ETHERNET 10/100BASE-T"},
        {"firmwareBoard1EthernetName", t("BOARD 1 * ETHERNET 10/100BASE-T 5"), true,
         "BOARD 1 * ETHERNET 10/100BASE-T"},
        {"firmwareBoard22E1Name", t("BOARD 22 * E1 4 01.02.2009"), true, "BOARD 22 * E1"},
        {"firmwareIgnored", t("MAIN PROGRAM D VERSION 2 DATE 14.09.2009~"), true, {}},
        {"firmwareIgnored", t("MAIN PROGRAM VERSION 3 DATE 15.03.2010~"), false, {}},
        {"firmwareVersion", t(" VERSION 4 DATE 01.02.2009"), true, "4"},
        {"firmwareEthVersion", t("ETHERNET CONFIGURATION VERSION 1 DATE 03.04.2009"), true, " 1 "},
        {"firmwareDate", t(" VERSION 4 DATE 01.02.2009~"), true, "01.02.2009"},
        // "." is any character: a version one blank before the date is taken into it.
        {"firmwareDate", t(" 4 01.02.2009~"), true, "4 01.02"},
        // Transactions: one to three spaces after the colon, not four.
        {"notifiedCommitted", t("|100003: TRANSACTION COMMITTED"), true, {}},
        {"notifiedCommitted", t("|100003:   TRANSACTION COMMITTED"), true, {}},
        {"notifiedCommitted", t("|100003:    TRANSACTION COMMITTED"), false, {}},
        {"notifiedCommitted", t("|100003:  TRANSACTION COMMITTED|100001>"), false, {}},
        {"notifiedCommittedPrompt", t("|100003:  TRANSACTION COMMITTED|100001>"), true, {}},
        {"notifiedCancelled", t("|100004:   TRANSACTION CANCELLED"), true, {}},
        {"notifiedCancelled", t("|100004:    TRANSACTION CANCELLED"), false, {}},
        {"singleCommitted", t("cmmt|100002: TRANSACTION COMMITTED"), true, {}},
        {"singleCommitted", t("cmmt save|100002: TRANSACTION COMMITTED"), true, {}},
        {"singleCommitted", t("|100002:  TRANSACTION COMMITTED"), false, {}},
        {"singleCancelled", t("rlbk|100002: TRANSACTION CANCELLED"), true, {}},
        // Values of configuration read answers.
        {"dccModes[1]", t("DCCR WEST MODE=TRANSPARENT|"), true, "DCCR WEST MODE=TRANSPARENT"},
        // The first alternative that fits wins: LOCK TRANSPARENT reads as LOCK unless the line is looked at.
        {"dccModes[1]", t("DCCR WEST MODE=LOCK TRANSPARENT|"), true, "DCCR WEST MODE=LOCK"},
        {"dccModes[2]", t("DCCR EAST MODE=ON|"), true, "DCCR EAST MODE=ON"},
        {"dccModes[3]", t("DCCM WEST MODE=LOCK|"), true, "DCCM WEST MODE=LOCK"},
        {"dccModes[4]", t("DCCM EAST MODE=TRANSPARENT|"), true, "DCCM EAST MODE=TRANSPARENT"},
        {"levelNegative", t("TXS=-6"), true, "-6"},
        {"levelDigit", t("RXS=3"), true, "3"},
        {"syncMode", t("SYNC MODE S|"), true, "SYNC MODE S"},
        {"portMode", t("PORT MODE DTE|"), true, "PORT MODE DTE"},
        {"portModeValue", t("PORT MODE DCE"), true, "DCE"},
        {"portModeValue", t("PORT MODE DCE|"), false, {}},
        {"interfaceKind", t("INTERFACE RS242/V28|"), true, "INTERFACE RS242/V28"},
        {"interfaceKind", t("INTERFACE RS530A|"), true, "INTERFACE RS530A"},
        {"interfaceKind", t("INTERFACE RS-232/V.28|"), false, {}},
        {"ctsMode", t("CTS MODE CR40|"), true, "CTS MODE CR40"},
        {"remoteDtr", t("REMOTE DTR ON|"), true, "REMOTE DTR ON"},
        {"bitRateIndex", t("BIT RATE INDEX 12|"), true, t("BIT RATE INDEX 12~")},
        {"bitRateIndex", t("BIT RATE INDEX OFF|"), true, {}},
        {"bitRateIndex", t("BIT RATE INDEX 12"), false, {}},
        {"bitCount", t("BIT COUNT 8|"), true, "BIT COUNT 8"},
        {"stopBitCount", t("STOP BIT COUNT 1.5|"), true, t("STOP BIT COUNT 1.5~")},
        {"flowControl", t("FLOW CONTROL HC|"), true, "FLOW CONTROL HC"},
        {"parityControl", t("PARITY CONTROL NP|"), true, "PARITY CONTROL NP"},
        {"parityControl", t("PARITY CONTROL POFF|"), true, "PARITY CONTROL POFF"},
        {"txInversion", t("TX INVERTION ON|"), true, "TX INVERTION ON"},
        {"rxInversion", t("RX INVERTION OFF|"), true, "RX INVERTION OFF"},
        {"scteInversion", t("SCTE INVERTION OFF|"), true, "SCTE INVERTION OFF"},
        {"clockFromRemote", t("100001: DIGITAL BOARD SYNC FOR PORT D1.1|FROM REMOTE SYSTEM|"), true, {}},
        {"clockFromInternal", t("FROM INTERNAL GENERATOR|"), true, {}},
        {"clockFromExternal", t("FROM EXTERNAL GENERATOR|"), true, {}},
        {"readTract", t("100001: J2ID REPORT C2.14=\"ABC            \"|"), true, "C2.14"},
        {"readTract", t("100001: J2ID REPORT C4.1=7|"), false, {}},
        {"ethBoards[1]", t("ERLD REPORT ETH1.2=ON"), true, "ETH1"},
        {"ethBoards[2]", t("ERLD REPORT ETH2.2=ON"), true, "ETH2"},
        {"ethBoards[3]", t("ERLD REPORT ETH3.2=ON"), true, "ETH3"},
        {"lastDigit", t("ETH2.5"), true, "5"},
        {"lastDigit", t("ETH2.5~"), false, {}},
        {"viewAnswer", t("evew ETH2.1|100001: EVEW REPORT FOR ETH2.1 C2.1 C2.2|"), true, "evew"},
        {"viewAnswer", t("|evew ETH2.1"), false, {}},
        {"viewBoards[1]", t("dvew D1.1|100001: DVEW REPORT FOR D1.1|"), true, "D1"},
        {"viewBoards[2]", t("EVEW REPORT FOR ETH2.1"), true, "ETH2"},
        {"viewBoards[3]", t("DVEW REPORT FOR D3.1"), true, "D3"},
    };
    // Every tract error kind gets a trerLines row built from its reply name. For the kind whose
    // name is BIP2, the text is "BIP2=1", tab, "TIME=2", ESC E, and the expected find stops before
    // the ESC E.
    for (TractErrorKind kind : AllTractErrorKinds) {
        const QString name = tractErrorName(kind);
        // The pattern name is built with the same brackets used in the fixed rows, such as
        // "trerLines[BIP2]", so generated and hand-written rows address the same pattern.
        s.append({QStringLiteral("trerLines[%1]").arg(name), name + QStringLiteral("=1\tTIME=2|"), true,
                  name + QStringLiteral("=1\tTIME=2")});
    }
    // The same scheme for v3erLines, keyed by vc3Name, for example "v3erLines[E.200]" with
    // "E.200=3", tab, "TIME=10".
    for (Vc3Channel channel : AllVc3Channels) {
        const QString name = vc3Name(channel);
        s.append({QStringLiteral("v3erLines[%1]").arg(name), name + QStringLiteral("=3\tTIME=10|"), true,
                  name + QStringLiteral("=3\tTIME=10")});
    }
    return s;
}

// Linear search by name. It returns the pointer held in the first entry with that name, or nullptr
// when none has it.
const Pattern* patternNamed(const QString& name)
{
    for (const NamedPattern& named : allReplyPatterns()) {
        if (named.name == name)
            return named.pattern;
    }
    return nullptr;
}

// One expected command. The Command comes from a cmd:: builder, and the strings give its wire
// text, its marker, and the start and end texts that bracket a read value.
struct CommandCase
{
    // Built by the cmd:: function under test; commands() compares its fields against the ones
    // below.
    Command command;
    QString text;
    // Expected Command::marker. Serial-addressed commands expect the serial followed by a colon;
    // others expect a word from the reply, or an empty string for conn and dscn.
    QString marker;
    // Defaults to empty, so a row with only three values expects both startText and endText to be
    // empty.
    QString start = {};
    QString end = {};
};

// Serial passed to every builder that takes one; those cases then expect "123456:" as the marker.
const QString Serial = QStringLiteral("123456");
// Four characters (backslash, x, 1, b), not the ESC character. The endText of line-ended reads is
// expected in this written form.
const QString EscEnd = QStringLiteral("\\x1b");

// Fixed cases first, then one v3er case per VC3 channel and one read case per listed side setting
// and side.
QList<CommandCase> commandCases()
{
    // Fixtures named after what they print: C1.5 and C2.5 as tracts, ETH2.1 and ETH2.3 as Ethernet
    // ports, D1.2 as a digital port.
    const Tract c15{1, 5};
    const Tract c25{2, 5};
    const EthPort eth21{2, 1};
    const EthPort eth23{2, 3};
    const DigitalPort d12{1, 2};
    // Three-value rows are commands whose start and end stay empty. Five-value rows are
    // configuration reads, where startText and endText bracket the value readAnswer extracts: ">"
    // reaches to the prompt, EscEnd to the next line end. Case matters: some commands are written
    // in upper case ("ETHM A"), others in lower ("dmod d1.2"). Spacing matters too: trerClear puts
    // a blank after each kind, and erldTract puts two blanks before each flag.
    QList<CommandCase> c{
        // Session.
        {cmd::conn(u"100002"), "conn 100002", ""},
        {cmd::dscn(), "dscn", ""},
        // Polling.
        {cmd::oerr(), "oerr", "REPORT"},
        {cmd::oerr(Side::West), "oerr w", "REPORT"},
        {cmd::oerr(Side::East), "oerr e", "REPORT"},
        {cmd::c2rd(), "c2rd", "REPORT"},
        {cmd::c2rd(Side::West), "c2rd w", "REPORT"},
        {cmd::c2rd(Side::East), "c2rd e", "REPORT"},
        {cmd::svew(), "svew", "REPORT"},
        {cmd::j0rd(), "j0rd", "REPORT"},
        {cmd::j0rd(Side::West), "j0rd w", "REPORT"},
        {cmd::j0rd(Side::East), "j0rd e", "REPORT"},
        {cmd::j1rd(), "j1rd", "REPORT"},
        {cmd::j1rd(Side::West), "j1rd w", "REPORT"},
        {cmd::j1rd(Side::East), "j1rd e", "REPORT"},
        {cmd::v3er(), "v3er", "REPORT"},
        {cmd::v3er(Side::West), "v3er w", "REPORT"},
        {cmd::v3er(Side::East), "v3er e", "REPORT"},
        {cmd::v3b8(), "v3b8", "REPORT"},
        {cmd::v3b8(Side::West), "v3b8 w", "REPORT"},
        {cmd::v3b8(Side::East), "v3b8 e", "REPORT"},
        {cmd::v3tr(), "v3tr", "REPORT"},
        {cmd::v3tr(Side::West), "v3tr w", "REPORT"},
        {cmd::v3tr(Side::East), "v3tr e", "REPORT"},
        {cmd::v3rd(), "v3rd", "REPORT"},
        {cmd::v3rd(Side::West), "v3rd w", "REPORT"},
        {cmd::v3rd(Side::East), "v3rd e", "REPORT"},
        {cmd::trer(c15, Serial), "trer C1.5", "123456:"},
        {cmd::j2rd(c15, Serial), "j2rd C1.5", "123456:"},
        {cmd::vcrd(c15, Serial), "vcrd C1.5", "123456:"},
        {cmd::ssel(c15, Serial), "ssel C1.5", "123456:"},
        {cmd::ests(eth21, Serial), "ests ETH2.1", "123456:"},
        {cmd::eerr(eth21, Serial), "eerr ETH2.1", "123456:"},
        {cmd::tres(), "tres", "TRES REPORT"},
        {cmd::vcfg(), "vcfg", "VCFG REPORT"},
        {cmd::flst(), "flst", "flst"},
        // Control.
        {cmd::oerrClear(Side::West), "oerr clear w", "REPORT"},
        {cmd::oerrClear(Side::East), "oerr clear e", "REPORT"},
        {cmd::v3erClear(Vc3Channel::W100), "v3er w.100 clear", "REPORT"},
        {cmd::v3erClear(Vc3Channel::E300), "v3er e.300 clear", "REPORT"},
        {cmd::v3b8Clear(Side::West), "v3b8 w clear", "REPORT"},
        {cmd::v3b8Clear(Side::East), "v3b8 e clear", "REPORT"},
        {cmd::trerClear(c15, {TractErrorKind::Bip2, TractErrorKind::Los}, Serial),
         "trer C1.5 clear BIP2 LOS ", "123456:"},
        {cmd::eerrClear(eth21, Serial), "eerr ETH2.1 clear", "123456:"},
        {cmd::drst(), "drst", "RESTARTING"},
        {cmd::dccm(), "dccm", "TRY TO CONNECT"},
        {cmd::prmdQuery(c15, Serial), "prmd C1.5", "123456:"},
        {cmd::prmdSet(c15, ProtectionMode::Disabled, Serial), "prmd C1.5 OFF", "123456:"},
        {cmd::prmdSet(c15, ProtectionMode::Static, Serial), "prmd C1.5 s", "123456:"},
        {cmd::prmdSet(c15, ProtectionMode::Dynamic, Serial), "prmd C1.5 d", "123456:"},
        {cmd::prmdSet(c25, ProtectionMode::Forced, Serial), "prmd C2.5 f", "123456:"},
        {cmd::sselSet(c15, SncpPath::Work, Serial), "ssel C1.5 w", "123456:"},
        {cmd::sselSet(c15, SncpPath::Protect, Serial), "ssel C1.5 p", "123456:"},
        {cmd::tresOff(1), "tres 1 off", "1: OFF"},
        {cmd::tresSet({2, 7}), "tres c2.7", "2: C2.7"},
        {cmd::cmmt(), "cmmt", "COMMITTED"},
        {cmd::cmmtSave(SaveMarker::Saved), "cmmt save", "SAVED"},
        {cmd::cmmtSave(SaveMarker::Committed), "cmmt save", "COMMITTED"},
        {cmd::cmmtAll(), "cmmt all", "COMMITTED"},
        {cmd::cmmtSaveAll(), "cmmt save all", "COMMITTED"},
        {cmd::rlbk(), "rlbk", "CANCELLED"},
        {cmd::rlbkAll(), "rlbk all", "CANCELLED"},
        // Configuration read.
        {cmd::readVcfg(), "vcfg", "VCFG REPORT", "VCFG REPORT", ">"},
        {cmd::readErldOptic(Side::West), "erld optic w", "ERLD WEST", "ERLD WEST OPTIC IS ", EscEnd},
        {cmd::readErldOptic(Side::East), "erld optic e", "ERLD EAST", "ERLD EAST OPTIC IS ", EscEnd},
        {cmd::readSvew(), "svew", "SVIEW", "SVIEW REPORT", ">"},
        {cmd::readSnnr(), "snnr", "REPORT", "SUBNET=", EscEnd},
        {cmd::readEthm(), "ethm", "ETHERNET", "ETHERNET MODE IS ", EscEnd},
        {cmd::readEthd(), "ethd", "ETHERNET", "ETHERNET DIRECTION IS ", " CHANNEL"},
        {cmd::readDcmd(), "dcmd", "DCMD REPORT", "DCMD REPORT", ">"},
        {cmd::readPhtp(), "phtp", "PHONE", "PT=", EscEnd},
        {cmd::readPhsl(), "phsl", "REPORT", "THSL REPORT", ">"},
        {cmd::readAstp(), "astp", "TYPE=", "TYPE=", EscEnd},
        {cmd::readJ2id(c15), "j2id C1.5", "J2ID REPORT"},
        {cmd::readJ2st(c15), "j2st C1.5", "J2ST REPORT"},
        {cmd::readJ2cl(c15), "j2cl C1.5", "J2CL REPORT"},
        {cmd::readVcst(c15), "vcst C1.5", "VCST REPORT"},
        {cmd::readErld(c15), "erld C1.5", "C1.5 IS", "C1.5 IS ", EscEnd},
        {cmd::readErld(eth23), "erld ETH2.3", "ERLD REPORT", "ETH2.3=", EscEnd},
        {cmd::readEvew(eth23), "evew ETH2.3", "FOR ETH2.3", "C", EscEnd},
        {cmd::readDvew(d12), "dvew D1.2", "DVEW REPORT FOR", "DVEW REPORT FOR", ">"},
        {cmd::readDmod(d12), "dmod d1.2", "DIGITAL BOARD MODE FOR PORT D1.2",
         "DIGITAL BOARD MODE FOR PORT D1.2", ">"},
        {cmd::readDflw(d12), "dflw d1.2", "DIGITAL BOARD FLOW PREFERENCES FOR PORT D1.2",
         "DIGITAL BOARD FLOW PREFERENCES FOR PORT D1.2", ">"},
        {cmd::readDinv(d12), "dinv d1.2", "DIGITAL BOARD INVERTION FOR PORT D1.2",
         "DIGITAL BOARD INVERTION FOR PORT D1.2", ">"},
        {cmd::readDsyn(d12), "dsyn d1.2", "DIGITAL BOARD SYNC FOR PORT D1.2",
         "DIGITAL BOARD SYNC FOR PORT D1.2", ">"},
        // Configuration write.
        {cmd::erldOptic(Side::West, true), "erld optic w=ON", "OPTIC IS ON"},
        {cmd::erldOptic(Side::East, false), "erld optic e=OFF", "OPTIC IS OFF"},
        {cmd::sideIdentifier(SideSetting::V3id, Identifier::text("ABC"), Side::West), "v3id \"ABC\" w",
         "WEST=\"ABC"},
        {cmd::sideIdentifier(SideSetting::J0st, Identifier::number(12), Side::East), "j0st 12 e", "EAST=12"},
        {cmd::sideIdentifier(SideSetting::J1id, Identifier::text("abc"), Side::West), "j1id \"abc\" w",
         "WEST=\"abc"},
        {cmd::identifierCheck(SideSetting::J0cl, Side::West, true), "j0cl w on", "WEST=ON"},
        {cmd::identifierCheck(SideSetting::J1cl, Side::East, false), "j1cl e off", "EAST=OFF"},
        {cmd::sdelAll(), "sdel all", "EMPTY"},
        {cmd::sadd({SyncSource::InternalGenerator, {}}), "sadd a", "ADDED"},
        {cmd::sadd({SyncSource::WestOptic, {}}), "sadd w", "ADDED"},
        {cmd::sadd({SyncSource::EastOptic, {}}), "sadd e", "ADDED"},
        {cmd::sadd({SyncSource::ExternalGenerator, {}}), "sadd g", "ADDED"},
        {cmd::sadd({SyncSource::FrequencyByte, {}}), "sadd b", "ADDED"},
        {cmd::sadd({SyncSource::Tract, {3, 21}}), "sadd C3.21", "ADDED"},
        {cmd::snnr(5), "snnr 5", "SUBNET=5"},
        {cmd::ethm(EthernetMode::Auto), "ETHM A", "AUTO"},
        {cmd::ethm(EthernetMode::West), "ETHM W", "RXW=ACTIVE"},
        {cmd::ethm(EthernetMode::East), "ETHM E", "RXE=ACTIVE"},
        {cmd::ethm(EthernetMode::Transit), "ETHM T", "TXW=RXE"},
        {cmd::dcmd(DccChannel::R, Side::West, DccMode::On), "DCMD DCCRW=ON", "DCCR WEST"},
        {cmd::dcmd(DccChannel::R, Side::West, DccMode::Lock), "DCMD DCCRW=L", "DCCR WEST"},
        {cmd::dcmd(DccChannel::R, Side::West, DccMode::Transparent), "DCMD DCCRW=T", "DCCR WEST"},
        // The fourth DCC-R mode goes out as the DCC-M command, with the DCC-R marker.
        {cmd::dcmd(DccChannel::R, Side::West, DccMode::LockTransparent), "DCMD DCCMW=LT", "DCCR WEST"},
        {cmd::dcmd(DccChannel::R, Side::East, DccMode::LockTransparent), "DCMD DCCME=LT", "DCCR EAST"},
        {cmd::dcmd(DccChannel::R, Side::East, DccMode::On), "DCMD DCCRE=ON", "DCCR EAST"},
        {cmd::dcmd(DccChannel::M, Side::West, DccMode::LockTransparent), "DCMD DCCMW=LT", "DCCM WEST"},
        {cmd::dcmd(DccChannel::M, Side::West, DccMode::Lock), "DCMD DCCMW=L", "DCCM WEST"},
        {cmd::dcmd(DccChannel::M, Side::East, DccMode::Transparent), "DCMD DCCME=T", "DCCM EAST"},
        {cmd::phtp(PhoneKind::NotAvailable), "PHTP NA", "NOT"},
        {cmd::phtp(PhoneKind::Abonent), "PHTP AC", "ABONENT"},
        {cmd::phtp(PhoneKind::Station), "PHTP SC", "STATION"},
        {cmd::phtp(PhoneKind::Tone1), "PHTP TF1", "CHANNEL 1"},
        {cmd::phtp(PhoneKind::Tone2), "PHTP TF2", "CHANNEL 2"},
        {cmd::phslTx(-6), "PHSL TX=-6", "TXS=-6"},
        {cmd::phslTx(6), "PHSL TX=6", "TXS=-6"},
        {cmd::phslRx(3), "PHSL RX=3", "RXS=3"},
        {cmd::astp(true), "ASTP NZ", "TYPE=NZ"},
        {cmd::astp(false), "ASTP NR", "TYPE=NR"},
        {cmd::ddel({1, 5}), "ddel d1.5", "DELETED"},
        {cmd::dadd(d12, c15), "dadd d1.2 C1.5", "DADD REPORT"},
        {cmd::dmod(d12, DigitalModeParam::SyncMode, u"S"), "dmod d1.2 sm=S", "SYNC MODE S"},
        {cmd::dmod(d12, DigitalModeParam::PortMode, u"DTE"), "dmod d1.2 pm=DTE", "PORT MODE DTE"},
        {cmd::dmod(d12, DigitalModeParam::Interface, u"RS242/V28"), "dmod d1.2 intf=RS242/V28",
         "INTERFACE RS242/V28"},
        {cmd::dmod(d12, DigitalModeParam::Cts, u"N"), "dmod d1.2 cts=N", "CTS MODE N"},
        {cmd::dmod(d12, DigitalModeParam::Dtr, u"ON"), "dmod d1.2 dtr=ON", "REMOTE DTR ON"},
        {cmd::dmod(d12, DigitalModeParam::BitRate, u"12"), "dmod d1.2 br=12", "BIT RATE INDEX 12"},
        {cmd::dinv(d12, DigitalInversion::Tx, true), "dinv d1.2 txi=ON", "TX INVERTION ON"},
        {cmd::dinv(d12, DigitalInversion::Rx, false), "dinv d1.2 rxi=OFF", "RX INVERTION OFF"},
        {cmd::dinv(d12, DigitalInversion::Scte, true), "dinv d1.2 sctei=ON", "SCTE INVERTION ON"},
        {cmd::dflw(d12, DigitalFlowParam::StopBits, u"1.5"), "dflw d1.2 sc=1.5", "STOP BIT COUNT 1.5"},
        {cmd::dflw(d12, DigitalFlowParam::BitCount, u"8"), "dflw d1.2 bc=8", "BIT COUNT 8"},
        {cmd::dflw(d12, DigitalFlowParam::FlowControl, u"HC"), "dflw d1.2 fc=HC", "FLOW CONTROL HC"},
        {cmd::dflw(d12, DigitalFlowParam::Parity, u"NP"), "dflw d1.2 par=NP", "PARITY CONTROL NP"},
        {cmd::dsyn(d12, DigitalClock::Remote), "dsyn d1.2 R", "FROM REMOTE SYSTEM"},
        {cmd::dsyn(d12, DigitalClock::Internal), "dsyn d1.2 I", "FROM INTERNAL GENERATOR"},
        {cmd::dsyn(d12, DigitalClock::External), "dsyn d1.2 E", "FROM EXTERNAL GENERATOR"},
        {cmd::erldEth(eth23, true), "erld ETH2.3 ON", "ETH2.3=ON"},
        {cmd::erldEth(eth23, false), "erld ETH2.3 OFF", "ETH2.3=OFF"},
        {cmd::edelAll(eth21), "edel eth2.1 all", "DELETED"},
        {cmd::eadd(eth21, c25), "eadd ETH2.1 C2.5", "ADDED"},
        {cmd::j2id(c15, Identifier::text("ABC")), "j2id C1.5 \"ABC\"", "C1.5=\"ABC"},
        {cmd::j2st(c15, Identifier::number(7)), "j2st C1.5 7", "C1.5=7"},
        {cmd::j2cl(c15, true), "j2cl C1.5 ON", "C1.5=ON"},
        {cmd::j2cl(c15, false), "j2cl C1.5 OFF", "C1.5=OFF"},
        {cmd::vcst(c15, Identifier::number(2)), "vcst C1.5 2", "C1.5=2"},
        {cmd::erldTract(c15, {true, true, false, true, true, true, true}),
         "erld C1.5  bip2=on  los=on  lof=off  rei=on  rfi=on  rdi=on  ais=on ", "C1.5 IS"},
        {cmd::ldelAll(), "ldel all", "ALL RECORDS"},
        {cmd::laddTractLoop(c15), "ladd c1.5=c1.5", "RECORD ADDED"},
        {cmd::laddTract({1, 1}, {Side::West, 1}), "ladd c1.1=w.111", "RECORD ADDED"},
        // Tract C2.5 not facing west, working stream 8 and protection stream 22.
        {cmd::laddTract(c25, {Side::East, 8}, Stream{Side::West, 22}), "ladd c2.5=e.112/w.211",
         "RECORD ADDED"},
        {cmd::laddStreamLoop({Side::West, 8}), "ladd w.112=w.112", "RECORD ADDED"},
        {cmd::laddPassThrough(1, 63), "ladd w.111=e.373", "RECORD ADDED"},
        {cmd::ldelTract(c15), "ldel c1.5", "RECORD"},
        {cmd::ldelStream({Side::East, 22}), "ldel e.211", "RECORD"},
        {cmd::prmdWrite(c15, ProtectionMode::Disabled), "prmd c1.5 off", "DISABLED"},
        {cmd::prmdWrite(c15, ProtectionMode::Static), "prmd c1.5 s", "STATIC"},
        {cmd::prmdWrite(c15, ProtectionMode::Dynamic), "prmd c1.5 d", "DYNAMIC"},
        {cmd::prmdWrite(c15, ProtectionMode::Forced), "prmd c1.5 f", "FORCED"},
        {cmd::v3dlEth(Side::West), "V3DL ETHW", "RECORD"},
        {cmd::v3dlEth(Side::East), "V3DL ETHE", "RECORD"},
        {cmd::v3dl(Vc3Channel::W100), "V3DL W.100", "RECORD"},
        {cmd::v3dl(Vc3Channel::E300), "V3DL E.300", "RECORD"},
        {cmd::ethd(EthernetTransport::E1), "ETHD E1", "IS E1"},
        {cmd::ethd(EthernetTransport::Dccr), "ETHD DCCR", "IS DCCR"},
        {cmd::ethd(EthernetTransport::Vc3), "ETHD VC3", "IS VC-3"},
        {cmd::v3en(false, true, false), "v3en W.100=OFF E.100=OFF W.200=ON E.200=ON W.300=OFF E.300=OFF",
         "W.100 IS"},
        {cmd::laddEth(Side::West, u"w.112"), "ladd ETHW=w.112", "RECORD ADDED"},
        {cmd::laddEth(Side::East, u"e.112"), "ladd ETHE=e.112", "RECORD ADDED"},
        {cmd::v3adEth(Side::West, u"W.200"), "V3AD ETHW=W.200", "ADDED"},
        {cmd::v3adEth(Side::East, u"E.200"), "V3AD ETHE=E.200", "ADDED"},
        {cmd::v3adPass(300), "V3AD W.300=E.300", "ADDED"},
        {cmd::laddCce(1, u"w.373"), "ladd CCE1.1=w.373", "RECORD ADDED"},
        {cmd::laddCce(2, u"e.373"), "ladd CCE1.2=e.373", "RECORD ADDED"},
    };
    // One v3er command per VC3 channel, using the lower-case channel name, for example "v3er
    // w.100".
    for (Vc3Channel channel : AllVc3Channels)
        c.append({cmd::v3er(channel), "v3er " + vc3LowerName(channel), "REPORT"});
    // Eight side settings times both sides gives sixteen read cases.
    for (SideSetting setting : {SideSetting::V3id, SideSetting::V3st, SideSetting::J0id, SideSetting::J0st,
                                SideSetting::J0cl, SideSetting::J1id, SideSetting::J1st, SideSetting::J1cl}) {
        for (Side side : BothSides) {
            // The side word followed by "=", for example "WEST=", serves as marker and as start
            // text; the value then runs to the next ESC.
            const QString key = sideWord(side) + u'=';
            // The command text is the setting name, a blank and the side letter, for example "j0id
            // w", as the readAnswers rows show.
            c.append({cmd::readSideSetting(setting, side), sideSettingName(setting) + u' ' + sideLetter(side),
                      key, key, EscEnd});
        }
    }
    return c;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows for the slot of
// the same name without that suffix, which reads them back with QFETCH.
class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows follow one rule for the address digits a, b, c: index = 21×(a−1) + 7×(c−1) + b. For
    // example, 63 = 42 + 14 + 7 gives "373", and 8 = 0 + 7 + 1 gives "112".
    void streamAddresses_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("address");
        // Pairs of index and address; addRow names each row by its index, so a failure reports,
        // for example, "22".
        for (const auto& [index, address] : std::initializer_list<std::pair<int, const char*>>{
                 {1, "111"}, {2, "121"}, {7, "171"}, {8, "112"}, {21, "173"}, {22, "211"}, {63, "373"}})
            QTest::addRow("%d", index) << index << QString::fromLatin1(address);
    }
    // Each row is checked both ways: index to address and address back to index.
    void streamAddresses()
    {
        QFETCH(int, index);
        QFETCH(QString, address);
        QCOMPARE(streamAddress(index), address);
        QCOMPARE(streamIndex(address), index);
    }

    // Every index from 1 to StreamCount has to survive the round trip.
    void streamAddressesRoundTrip()
    {
        QSet<QString> seen;
        for (int i = 1; i <= StreamCount; ++i) {
            const QString address = streamAddress(i);
            QCOMPARE(streamIndex(address), i);
            seen.insert(address);
        }
        // All the addresses produced must differ; a repeated one would shrink the set below
        // StreamCount.
        QCOMPARE(seen.size(), StreamCount);
        // Zero is the answer for anything that is not an address: empty text, digits outside the
        // ranges the rule allows ("181", "114", "411"), the wrong length, letters and blanks. The
        // row label is the rejected text.
        for (const char* bad : {"", "000", "374", "181", "114", "411", "11", "1111", "a11", "1 1"})
            QVERIFY2(streamIndex(QString::fromLatin1(bad)) == 0, bad);
        // Indexes outside the range give an empty address instead of a wrapped one.
        QVERIFY(streamAddress(0).isEmpty());
        QVERIFY(streamAddress(64).isEmpty());
        // Stream::parse accepts an upper-case side letter; "W.211" is index 22 by the rule above.
        // An unknown side letter gives no value, and text() writes the side in lower case.
        QCOMPARE(Stream::parse(u"W.211")->index, 22);
        QVERIFY(!Stream::parse(u"x.111"));
        QCOMPARE((Stream{Side::East, 63}.text()), QStringLiteral("e.373"));
    }

    // Shows the different forms an Identifier takes: the padded upper-case text used in replies,
    // the argument written into a command, and the shorter text a marker looks for.
    void identifiers()
    {
        // A text is upper case, padded to 15 inside double quotes; a number stays as it is.
        QCOMPARE(identifierText(u"abc"), QStringLiteral("\"ABC            \""));
        // 15 padded characters plus the two quotes.
        QCOMPARE(identifierText(u"abc").size(), 17);
        // comparisonText equals identifierText for texts; a number has no quotes and no padding.
        QCOMPARE(Identifier::text("abc").comparisonText(), QStringLiteral("\"ABC            \""));
        QCOMPARE(Identifier::number(12).comparisonText(), QStringLiteral("12"));
        // The argument keeps the case as given and adds no padding, so "abc" goes out as "abc" in
        // quotes.
        QCOMPARE(Identifier::text("abc").argument(), QStringLiteral("\"abc\""));
        // Only the opening quote is kept: the reply pads the text, so a closing quote right after
        // "abc" would never appear. The command cases use the same form, for example WEST="ABC as
        // a marker.
        QCOMPARE(Identifier::text("abc").markerText(), QStringLiteral("\"abc"));
        QCOMPARE(Identifier::number(12).argument(), QStringLiteral("12"));
        // Longer texts are not cut.
        QCOMPARE(identifierText(u"sixteen chars xx"), QStringLiteral("\"SIXTEEN CHARS XX\""));
    }

    // Columns and names used for tracts, sides, VC3 channels and J0/J1 settings, and the parsers
    // for tract, port, channel, error kind, board kind and sync source texts.
    void columnsAndNames()
    {
        // The values fit column = 3 + 21×(board−1) + (number−1); for example C2.14 gives 3 + 21 +
        // 13 = 37.
        QCOMPARE((Tract{1, 1}.column()), 3);
        QCOMPARE((Tract{1, 21}.column()), 23);
        QCOMPARE((Tract{2, 1}.column()), 24);
        QCOMPARE((Tract{2, 14}.column()), 37);
        QCOMPARE((Tract{3, 21}.column()), 65);
        // Every column from 3 to 65 maps to a tract and back; the two neighbours outside that
        // range map to none.
        for (int column = 3; column <= 65; ++column)
            QCOMPARE(Tract::fromColumn(column)->column(), column);
        QVERIFY(!Tract::fromColumn(2));
        QVERIFY(!Tract::fromColumn(66));
        // Fixed columns for the sides, the VC3 channels and the J0/J1 settings.
        QCOMPARE(sideColumn(Side::West), 1);
        QCOMPARE(sideColumn(Side::East), 2);
        QCOMPARE(vc3Column(Vc3Channel::W100), 81);
        QCOMPARE(vc3Column(Vc3Channel::E300), 86);
        QCOMPARE(j0Column(Side::West), 114);
        QCOMPARE(j0Column(Side::East), 115);
        QCOMPARE(j1Column(Side::West), 116);
        QCOMPARE(j1Column(Side::East), 117);

        // Parsing ignores the letter's case, while name() always writes a capital C and
        // lowerName() a small c.
        QCOMPARE(Tract::parse(u"C2.14"), (std::optional<Tract>{Tract{2, 14}}));
        QCOMPARE(Tract::parse(u"c2.14")->name(), QStringLiteral("C2.14"));
        QCOMPARE((Tract{2, 14}.lowerName()), QStringLiteral("c2.14"));
        // Rejected: board 4, number 22, number 0, trailing text, a missing number, a different
        // letter, a two-digit board and a negative number. Each label is the rejected text.
        for (const char* bad : {"C4.1", "C1.22", "C1.0", "C1.5x", "C1", "D1.1", "C12.1", "C1.-1"})
            QVERIFY2(!Tract::parse(QString::fromLatin1(bad)), bad);
        // Ethernet ports parse in either case; port 7 on board 1 is rejected.
        QCOMPARE(EthPort::parse(u"eth1.2")->name(), QStringLiteral("ETH1.2"));
        QCOMPARE((EthPort{1, 2}.lowerName()), QStringLiteral("eth1.2"));
        QVERIFY(!EthPort::parse(u"ETH1.7"));
        // Digital ports have a lower-case form for commands and an upper-case form for replies,
        // matching "dmod d1.2" and "PORT D1.2" in the command cases.
        QCOMPARE(DigitalPort::parse(u"D1.12")->commandName(), QStringLiteral("d1.12"));
        QCOMPARE((DigitalPort{1, 12}.replyName()), QStringLiteral("D1.12"));
        QCOMPARE(vc3Name(Vc3Channel::E200), QStringLiteral("E.200"));
        QCOMPARE(vc3LowerName(Vc3Channel::W300), QStringLiteral("w.300"));
        // VC3 channel names parse in lower case, and a side with its number selects the channel.
        QCOMPARE(parseVc3(u"w.200"), std::optional<Vc3Channel>(Vc3Channel::W200));
        QCOMPARE(vc3Channel(Side::East, 300), Vc3Channel::E300);
        // Stream 22 is the one whose address is "211" by the rule in streamAddresses_data.
        QCOMPARE(vc3FirstStream(200), 22);
        QCOMPARE(parseTractErrorKind(u"los"), std::optional<TractErrorKind>(TractErrorKind::Los));
        // The board kind is read from the card description as the VCFG reply writes it.
        QCOMPARE(parseBoardKindText(u"6 ETHERNET 10/100 BASE-T PORTS"),
                 std::optional<BoardKind>(BoardKind::Ethernet6));
        // A tract sync source parses from the tract name; a letter source keeps that letter as its
        // command argument, and an unknown letter gives no value.
        QCOMPARE(SyncSource::parse(u"C3.21"),
                 (std::optional<SyncSource>{SyncSource{SyncSource::Tract, {3, 21}}}));
        QCOMPARE(SyncSource::parse(u"b")->argument(), QStringLiteral("b"));
        QVERIFY(!SyncSource::parse(u"x"));
    }

    // A missing count or time is written here as −1 so a single qint64 column can compare it;
    // complete means both count and time were read.
    void counterLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<bool>("complete");
        QTest::newRow("count and time")
            << QStringLiteral("BIP2=5\tTIME=300") << qint64(5) << qint64(300) << true;
        QTest::newRow("optics") << QStringLiteral("WEST=12\tTIME=7") << qint64(12) << qint64(7) << true;
        // Without a TIME field the count is still read, but the reading is not complete.
        QTest::newRow("no TIME") << QStringLiteral("BIP2=5") << qint64(5) << qint64(-1) << false;
        QTest::newRow("ethernet errors") << QStringLiteral("ERRORS=3") << qint64(3) << qint64(-1) << false;
        // An empty line yields neither value.
        QTest::newRow("nothing") << QString() << qint64(-1) << qint64(-1) << false;
    }
    void counterLines()
    {
        QFETCH(QString, line);
        QFETCH(qint64, count);
        QFETCH(qint64, time);
        QFETCH(bool, complete);
        // readCounter returns optionals; value_or(−1) maps an absent value onto the −1 written in
        // the rows.
        const CounterReading reading = readCounter(line);
        QCOMPARE(reading.count.value_or(-1), count);
        QCOMPARE(reading.time.value_or(-1), time);
        QCOMPARE(reading.isComplete(), complete);
    }

    // toEngineSyntax turns each unescaped "$" outside a character class into "\z" and leaves
    // everything else alone. Inside a class, a "]" right after "[" or "[^", an escaped "]" or a
    // POSIX class such as [:digit:] does not close the class. In the last row, the two backslashes
    // escape each other, so the "$" after them is still an anchor and becomes "\z".
    void dollarAnchorsAtTheVeryEnd_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("engine");
        QTest::newRow("plain") << "a$"
                               << "a\\z";
        QTest::newRow("escaped") << "a\\$"
                                 << "a\\$";
        QTest::newRow("in class") << "[$]"
                                  << "[$]";
        QTest::newRow("escaped bracket in class") << "[\\]$]x$"
                                                  << "[\\]$]x\\z";
        QTest::newRow("bracket first in class") << "[]$]$"
                                                << "[]$]\\z";
        QTest::newRow("negated class") << "[^]$]$"
                                       << "[^]$]\\z";
        QTest::newRow("posix class") << "[[:digit:]$]$"
                                     << "[[:digit:]$]\\z";
        QTest::newRow("group") << "(a|b)$"
                               << "(a|b)\\z";
        QTest::newRow("alternatives") << "a$|b$"
                                      << "a\\z|b\\z";
        QTest::newRow("escaped backslash") << "a\\\\$"
                                           << "a\\\\\\z";
    }
    // The rewritten text must be exactly the expected one, and the pattern built from the source
    // must compile.
    void dollarAnchorsAtTheVeryEnd()
    {
        QFETCH(QString, source);
        QFETCH(QString, engine);
        // Compared as text, so every character outside a rewritten anchor must pass through
        // unchanged.
        QCOMPARE(Pattern::toEngineSyntax(source), engine);
        QVERIFY(Pattern(source).isValid());
    }

    // In QRegularExpression, "$" also matches just before a final line feed. Pattern does not,
    // which is why the prompt row with "100001>" and a trailing line feed does not match.
    void dollarDoesNotMatchBeforeAFinalLineFeed()
    {
        // Baseline: the plain expression accepts the trailing line feed.
        QVERIFY(QRegularExpression(QStringLiteral("AB$")).match(QStringLiteral("AB\n")).hasMatch());
        // The same source through Pattern rejects it, because "$" now means the very end.
        QVERIFY(!Pattern(QStringLiteral("AB$")).matches(u"AB\n"));
        // The search is unanchored at the start, so "AB" is found after the "x".
        QVERIFY(Pattern(QStringLiteral("AB$")).matches(u"xAB"));
        // "." matches line ends; the search is case-sensitive.
        QVERIFY(Pattern(QStringLiteral("A.B")).matches(u"A\rB"));
        // Dot also takes a line feed, so a pattern such as "trer C\d.\d" can run across the
        // reply's line ends.
        QVERIFY(Pattern(QStringLiteral("A.B")).matches(u"A\nB"));
        // No case folding: "REPORT" and "report" differ.
        QVERIFY(!Pattern(QStringLiteral("REPORT")).matches(u"report"));
        // Greedy.
        QCOMPARE(Pattern(QStringLiteral("=.*;")).find(u"=a;b;"), QStringLiteral("=a;b;"));
    }

    // Tails are the literal texts a text has to end with for an end-anchored pattern to match: one
    // per alternative of a final group. A class holding only ESC counts as the ESC character. The
    // list is empty when the end is not literal, as in "\d$".
    void tails_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("anchored");
        QTest::addColumn<QStringList>("tails");
        // After the digit run only ">" is literal, so that is the whole tail.
        QTest::newRow("prompt") << "\\d\\d\\d\\d\\d\\d>$" << true << QStringList{">"};
        QTest::newRow("literal") << "conn \\d\\d\\d\\d\\d\\d.*CONTROL CHANNEL IS NOT AVAILABLE$" << true
                                 << QStringList{"CONTROL CHANNEL IS NOT AVAILABLE"};
        QTest::newRow("alternatives")
            << "conn \\d\\d\\d\\d\\d\\d.*(CONTROL CHANNEL IS NOT AVAILABLE|DEVICE NOT FOUND)$" << true
            << QStringList{"CONTROL CHANNEL IS NOT AVAILABLE", "DEVICE NOT FOUND"};
        // A class holding only the escaped ESC gives the ESC character as its tail.
        QTest::newRow("class of ESC") << "BOARD 1: (OFF|C1.\\d\\d?)[\\x1b]$" << true << QStringList{"\x1b"};
        QTest::newRow("escape") << "BIT RATE INDEX (OFF|\\d\\d?)\\x1b$" << true << QStringList{"\x1b"};
        QTest::newRow("group") << "(DTE|DCE)$" << true << QStringList{"DTE", "DCE"};
        // The counted blanks before the words are not part of the tail; only the literal run after
        // the quantifier is.
        QTest::newRow("counted spaces") << "\\d\\d\\d\\d\\d\\d: {1,3}TRANSACTION COMMITTED$" << true
                                        << QStringList{"TRANSACTION COMMITTED"};
        // Anchored, but a digit class is not a literal, so the list is empty.
        QTest::newRow("no literal end") << "\\d$" << true << QStringList{};
        QTest::newRow("not anchored") << "FEATURE NOT SUPPORTED" << false << QStringList{};
        // Only one of the two alternatives ends in "$", so the pattern as a whole is not anchored
        // at the end.
        QTest::newRow("partly anchored") << "a$|b" << false << QStringList{};
        QTest::newRow("escaped dollar") << "a\\$" << false << QStringList{};
    }
    // Each row must compile, report whether it is anchored at the end, and list exactly the
    // expected tails in order.
    void tails()
    {
        QFETCH(QString, source);
        QFETCH(bool, anchored);
        QFETCH(QStringList, tails);
        const Pattern pattern(source);
        QVERIFY(pattern.isValid());
        QCOMPARE(pattern.anchoredAtEnd(), anchored);
        QCOMPARE(pattern.tails(), tails);
    }

    // The literal start lets a search skip the expression where the text lacks it: a prefix that is not
    // really where every match starts would lose matches.
    void prefixes_data()
    {
        // The prefix is cut at the first character a match might not begin with. A quantified
        // letter and everything after it is dropped ("ABC?D" gives "AB"), as is a quantified or
        // counted group. A plain group is entered ("(WEST=)" gives "WEST="). Any alternative, and
        // a "^" at the start, give an empty prefix. A lookahead contributes nothing.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << "FEATURE NOT SUPPORTED"
                               << "FEATURE NOT SUPPORTED";
        QTest::newRow("plain group") << "(WEST=)[\\d]+[\\x09](TIME=)(\\d)+"
                                     << "WEST=";
        QTest::newRow("open group") << "WAITING WEST=(\"[\\w]+\"|\\d+)"
                                    << "WAITING WEST=";
        // The two alternatives share no common start, so there is no prefix.
        QTest::newRow("alternative in group") << "(WEST|EAST)="
                                              << "";
        QTest::newRow("alternative at top") << "WEST=\\d|EAST"
                                            << "";
        // "C?" may be absent, so only "AB" is certain.
        QTest::newRow("quantified letter") << "ABC?D"
                                           << "AB";
        QTest::newRow("quantified group") << "A(BC)*D"
                                          << "A";
        // The count applies to B, which the prefix therefore leaves out.
        QTest::newRow("counted") << "AB{2}"
                                 << "A";
        QTest::newRow("lookahead") << "AB(?=C)"
                                   << "AB";
        // Dot may be any character, so the prefix ends just before it.
        QTest::newRow("any character") << "trer C\\d.\\d\\d?"
                                       << "trer C";
        QTest::newRow("anchored start") << "^AB"
                                        << "";
    }
    // Each row must compile and report exactly the expected prefix.
    void prefixes()
    {
        QFETCH(QString, source);
        QFETCH(QString, prefix);
        const Pattern pattern(source);
        QVERIFY(pattern.isValid());
        QCOMPARE(pattern.prefix(), prefix);
    }

    // search(), find() and findNth() call the engine directly; they must answer as QRegularExpression does,
    // also at the edges: offsets at and past the end, empty matches, look-behind before the offset, "$" at
    // the end, and a text that is not valid UTF-16 (which goes the checked way).
    void directSearchAnswersAsTheExpression_data()
    {
        // Each row names a source, a text and a start offset; the slot compares Pattern's own
        // search functions with QRegularExpression on the same input.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        // The unpaired high surrogate makes the text invalid UTF-16 while leaving a full counter
        // line after it to be found.
        const QString lone = QStringLiteral("12") + QChar(0xD800) + QStringLiteral("WEST=3\tTIME=4");
        QTest::newRow("counter") << "(WEST=)[\\d]+[\\x09](TIME=)(\\d)+"
                                 << "x WEST=12\tTIME=3600 y" << 0;
        QTest::newRow("counter after offset") << "(WEST=)[\\d]+[\\x09](TIME=)(\\d)+"
                                              << "WEST=1\tTIME=2 WEST=3\tTIME=4" << 1;
        QTest::newRow("no match") << "C[\\d\\.]+"
                                  << "ETH" << 0;
        // With the offset at the end, only an empty match is possible.
        QTest::newRow("offset at end") << "\\d*"
                                       << "123" << 3;
        // An offset one past the end; search has to answer exactly as the expression does.
        QTest::newRow("offset past end") << "\\d*"
                                         << "123" << 4;
        // "x*" matches the empty string at the offset itself, so found() must be true with a
        // length of 0.
        QTest::newRow("empty match") << "x*"
                                     << "abc" << 1;
        // With the offset at B, the A before it still counts for the look-behind, and search has
        // to see it too.
        QTest::newRow("look-behind before offset") << "(?<=A)B"
                                                   << "AB" << 1;
        // The final line feed keeps the prompt from matching, because "$" is rewritten to the very
        // end.
        QTest::newRow("end anchor") << "\\d\\d\\d\\d\\d\\d>$"
                                    << "100001>\n"
                                    << 0;
        // Splitting the literal keeps "5" out of the hex escape; dot then stands for the ESC
        // between the digits.
        QTest::newRow("dot takes line ends") << "prmd C\\d.\\d"
                                             << "prmd C1\x1b"
                                                "5"
                                             << 0;
        // The split keeps "ab" out of the second hex escape, giving two characters beyond ASCII
        // followed by "ab".
        QTest::newRow("Latin-1 beyond ASCII") << "\\w+"
                                              << QString::fromLatin1("\xd0\x96"
                                                                     "ab")
                                              << 0;
        QTest::newRow("lone surrogate") << "(WEST=)[\\d]+[\\x09](TIME=)(\\d)+" << lone << 0;
    }
    // Pattern's search, find and findNth are each checked against QRegularExpression on the same
    // inputs, and findLiteral against indexOf.
    void directSearchAnswersAsTheExpression()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        QFETCH(int, from);
        const Pattern pattern(source);
        QVERIFY(pattern.isValid());
        // match() is taken as the reference for the offset; search() returns a Span with a start
        // and a length.
        const QRegularExpressionMatch m = pattern.match(text, from);
        const Pattern::Span span = pattern.search(text, from);
        // The start and length are compared only when there is a match, since a Span that finds
        // nothing has no position to compare.
        QCOMPARE(span.found(), m.hasMatch());
        if (m.hasMatch()) {
            QCOMPARE(span.start, m.capturedStart(0));
            QCOMPARE(span.length, m.capturedLength(0));
        }
        const QRegularExpressionMatch first = pattern.match(text);
        // find() with no offset must return the first match's text, or a null string when nothing
        // matches.
        QCOMPARE(pattern.find(text), first.hasMatch() ? first.captured(0) : QString());
        // Null means no match, so even an empty match has to come back as a non-null string.
        QCOMPARE(pattern.find(text).isNull(), !first.hasMatch());
        // globalMatch gives the reference sequence for findNth; n runs from 0 to 3 so rows with
        // fewer matches also check the answer past the last match.
        QRegularExpressionMatchIterator it = pattern.regex().globalMatch(text);
        for (int n = 0; n < 4; ++n) {
            const QString expected = it.hasNext() ? it.next().captured(0) : QString();
            // Past the last match, findNth must give a null string, as the exhausted iterator
            // does.
            QCOMPARE(pattern.findNth(text, n), expected);
            QCOMPARE(pattern.findNth(text, n).isNull(), expected.isNull());
        }
        // The plain scan for a literal start agrees with indexOf from every offset.
        if (!pattern.prefix().isEmpty()) {
            // Offsets run to one past the end, where indexOf answers −1, so findLiteral has to
            // answer −1 there too.
            for (int at = 0; at <= text.size() + 1; ++at)
                QCOMPARE(Pattern::findLiteral(text, pattern.prefix(), at),
                         text.indexOf(pattern.prefix(), at));
        }
    }

    // Over the whole pattern table: each pattern compiles, each name appears once, and every
    // end-anchored pattern has at least one tail, except lastDigit.
    void everyPatternCompilesAndEndAnchoredOnesHaveTails()
    {
        const QList<NamedPattern> all = allReplyPatterns();
        // A lower bound only; it fails if the table comes back nearly empty.
        QVERIFY(all.size() > 100);
        QSet<QString> names;
        for (const NamedPattern& named : all) {
            // The failure message carries the pattern's name and the engine's error text.
            QVERIFY2(named.pattern->isValid(), qPrintable(named.name + u' ' + named.pattern->errorString()));
            // patternNamed returns the first entry with a name, so a second entry under the same
            // name could never be reached from the samples.
            QVERIFY2(!names.contains(named.name), qPrintable(named.name));
            names.insert(named.name);
            // lastDigit ends in a digit, as its sample "ETH2.5" shows, so it has no literal tail
            // and is the one exemption.
            if (named.pattern->anchoredAtEnd() && named.name != QLatin1String("lastDigit"))
                QVERIFY2(!named.pattern->tails().isEmpty(), qPrintable(named.name));
        }
    }

    // Rows are labelled with a running number and the pattern name, so repeated names still give
    // distinct rows.
    void replyPatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("found");
        int row = 0;
        for (const Sample& sample : samples()) {
            // The number comes first so a failure report points at the exact row among those
            // sharing a name.
            QTest::addRow("%d %s", ++row, qPrintable(sample.pattern))
                << sample.pattern << sample.text << sample.matches << sample.found;
        }
    }
    // Looks the pattern up by name, checks matches() and, for end-anchored patterns,
    // matchesAtEnd(), then compares find() where a found text is given.
    void replyPatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QFETCH(QString, found);
        const Pattern* p = patternNamed(pattern);
        // A null pointer means the sample names a pattern the table does not have.
        QVERIFY2(p, qPrintable(pattern));
        // The whole text is searched, so a match anywhere counts unless the pattern is anchored.
        QCOMPARE(p->matches(text), matches);
        // Asked at the end of the text, a pattern answers as when run over the whole text.
        if (p->anchoredAtEnd())
            QCOMPARE(p->matchesAtEnd(text), matches);
        // Only rows that give a found value compare it; {} in a row skips this.
        if (!found.isNull())
            QCOMPARE(p->find(text), found);
    }

    // Every name in allReplyPatterns must occur in at least one sample, so adding a pattern
    // without a sample row fails here.
    void everyPatternHasSamples()
    {
        QSet<QString> sampled;
        for (const Sample& sample : samples())
            sampled.insert(sample.pattern);
        // The other direction, a sample naming an unknown pattern, is caught by replyPatterns.
        for (const NamedPattern& named : allReplyPatterns())
            QVERIFY2(sampled.contains(named.name), qPrintable(named.name));
    }

    // Patterns built from a serial or a tract rather than taken from the table.
    void patternsBuiltFromValues()
    {
        // The split literal keeps "E1" out of the hex escape. Echo, ESC E, then the serial's
        // committed-and-saved line matches.
        QVERIFY(committedAndSaved(u"100001").matches(u"cmmt save\x1b"
                                                     "E100001: TRANSACTION COMMITTED AND SAVED"));
        // Another serial does not match, so the pattern is tied to the serial it was built with.
        QVERIFY(!committedAndSaved(u"100001").matches(u"100002: TRANSACTION COMMITTED AND SAVED"));
        // A line end after the text fails the match, since the pattern is anchored at the very
        // end.
        QVERIFY(!committedAndSaved(u"100001").matches(u"100001: TRANSACTION COMMITTED AND SAVED\x1b"));
        // The cancelled pattern for serial 100002 accepts the rlbk echo followed by that serial's
        // line.
        QVERIFY(cancelled(u"100002").matches(u"rlbk\x1b"
                                             "E100002: TRANSACTION CANCELLED"));
        QVERIFY(!cancelled(u"100002").matches(u"100002:  TRANSACTION CANCELLED"));
        // The listed form has a tab before the source name and line ends on both sides.
        QVERIFY(syncListedTract({1, 5}).matches(u"SOURCES\x1b"
                                                "E\tTRAKT C1.5 RECEIVER\x1b"
                                                "E"));
        // The SYNCHRONIZED BY line names the same tract but is not the listed form, so it must not
        // match.
        QVERIFY(!syncListedTract({1, 5}).matches(u"SYNCHRONIZED BY TRAKT C1.5 RECEIVER"));
        // The tract source text as the SVIEW reply writes it, with the word TRAKT.
        QCOMPARE(syncSourceText(SyncSourceKind::Tract, {2, 3}), QStringLiteral("TRAKT C2.3 RECEIVER"));
    }

    // Each command case must match on text, marker, start text and end text, and wire() must be
    // the Latin-1 text followed by a carriage return.
    void commands()
    {
        for (const CommandCase& c : commandCases()) {
            // Latin-1 bytes of the expected text, used both in the failure messages and for the
            // wire comparison.
            const QByteArray name = c.text.toLatin1();
            // The message shows the built text next to the expected one.
            QVERIFY2(c.command.text == c.text, qPrintable(c.command.text + QStringLiteral(" != ") + c.text));
            QVERIFY2(c.command.marker == c.marker, name + " marker " + c.command.marker.toLatin1());
            QVERIFY2(c.command.startText == c.start, name + " start " + c.command.startText.toLatin1());
            QVERIFY2(c.command.endText == c.end, name + " end " + c.command.endText.toLatin1());
            // Any character outside Latin-1 in the text would break this comparison.
            QVERIFY2(c.command.wire() == name + '\r', name);
        }
    }

    // "which" picks one of six read commands in readAnswers. "complete" is both the answer
    // pattern's verdict and whether readAnswer gives a value. "value" is the text between the
    // command's start and end texts, and "quoted" says whether it came in quotes.
    void readAnswers_data()
    {
        // Index into the reads array in readAnswers; the rows depend on its order.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("received");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("quoted");
        QTest::newRow("optics") << 0 << t("erld optic w|100001: ERLD WEST OPTIC IS ON~") << true << "ON"
                                << false;
        // Without the ESC that ends the value, the answer is not complete and no value is read.
        QTest::newRow("not yet") << 0 << t("erld optic w|100001: ERLD WEST OPTIC IS ON") << false << ""
                                 << false;
        // The padding and quotes are stripped, leaving "ABC", and quoted is set.
        QTest::newRow("text identifier")
            << 1 << t("j0id w|100001: J0ID WEST=\"ABC            \"~") << true << "ABC" << true;
        QTest::newRow("number identifier") << 1 << t("j0id w|100001: J0ID WEST=12~") << true << "12" << false;
        // Only the echo has arrived, so neither the pattern nor readAnswer accepts it.
        QTest::newRow("echo line only") << 1 << t("j0id w~") << false << "" << false;
        QTest::newRow("direction") << 2 << t("ethd|100001: ETHERNET DIRECTION IS E1 CHANNEL") << true << "E1"
                                   << false;
        QTest::newRow("subnet") << 3 << t("snnr|100001: SNNR REPORT SUBNET=5~") << true << "5" << false;
        QTest::newRow("tract monitoring")
            << 4 << t("erld C1.5|100001: ERLD REPORT C1.5 IS BIP2 LOS~") << true << "BIP2 LOS" << false;
        // The start is "DCMD REPORT" and the end is ">", so the value keeps the inner line ends
        // and the serial before the prompt.
        QTest::newRow("dcc modes") << 5 << t("dcmd|100001: DCMD REPORT|DCCR WEST MODE=ON|100001>") << true
                                   << t("|DCCR WEST MODE=ON|100001") << false;
    }
    // The answer pattern and readAnswer have to agree on completeness, and a complete answer has
    // to give the expected value and quoting.
    void readAnswers()
    {
        QFETCH(int, which);
        QFETCH(QString, received);
        QFETCH(bool, complete);
        QFETCH(QString, value);
        QFETCH(bool, quoted);
        // The order here fixes what each "which" in the rows means: optics, J0ID west, Ethernet
        // direction, subnet, tract monitoring for C1.5, DCC modes.
        const std::array<Command, 6> reads{cmd::readErldOptic(Side::West),
                                           cmd::readSideSetting(SideSetting::J0id, Side::West),
                                           cmd::readEthd(),
                                           cmd::readSnnr(),
                                           cmd::readErld(Tract{1, 5}),
                                           cmd::readDcmd()};
        // std::array checks nothing on operator[], so "which" has to stay between 0 and 5.
        const Command& read = reads[std::size_t(which)];
        // Completeness as seen by the answer pattern alone.
        QCOMPARE(read.answerPattern().matches(received), complete);
        // readAnswer returns no value exactly when the pattern says the answer is not complete.
        const std::optional<ReadAnswer> answer = readAnswer(read, received);
        QCOMPARE(answer.has_value(), complete);
        if (answer) {
            // For example, the direction row reads between "ETHERNET DIRECTION IS " and "
            // CHANNEL", which leaves "E1".
            QCOMPARE(answer->value, value);
            QCOMPARE(answer->quoted, quoted);
        }
    }
};

QTEST_APPLESS_MAIN(LanguageTest)
#include "tst_language.moc"
