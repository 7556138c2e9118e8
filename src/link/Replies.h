#pragma once

#include "link/Names.h"
#include "link/Pattern.h"

#include <array>

// Every reply and report pattern of the device language, exactly as the parsers use them, compiled once.
// replies() is built on first use and then only read, so any thread may use it.
namespace rc::link {

enum class SyncSourceKind
{
    WestOptic,
    EastOptic,
    InternalGenerator,
    ExternalGenerator,
    FrequencyByte,
    Tract
};

struct ReplyPatterns
{
    // --- Framing and session -------------------------------------------------------------------------
    Pattern prompt;          // \d\d\d\d\d\d>$            the addressed half-set is ready
    Pattern serial;          // \d\d\d\d\d\d
    Pattern shortSerial;     // \d\d?\d?\d?\d?\d?         a malformed serial inside WRONG SERIAL NUMBER
    Pattern lineEnd;         // [\x1B]$                   the text so far ends a line
    Pattern addressedReport; // \d\d\d\d\d\d:.*>$         serial, colon ... prompt: a complete block
    Pattern connAnswered;    // conn \d\d\d\d\d\d.*>$
    Pattern connNotAvailable;
    Pattern connNotAvailableOrNotFound;
    Pattern connWrongSerial;
    Pattern notAvailable; // CONTROL CHANNEL IS NOT AVAILABLE$
    Pattern restarting;   // DEVICE NOW RESTARTING$

    // --- Numbers inside reports ----------------------------------------------------------------------
    Pattern digits;      // [\d]+
    Pattern number;      // \d+
    Pattern valueNumber; // =\d+
    Pattern timeField;   // (TIME=)[\d]+
    Pattern label;       // \d\d?

    // --- OERR REPORT and V3B8 REPORT -----------------------------------------------------------------
    Pattern westCounter; // (WEST=)[\d]+[\x09](TIME=)(\d)+
    Pattern eastCounter;
    Pattern westCount; // (WEST=)[\d]+
    Pattern eastCount;

    // --- TRER REPORT ---------------------------------------------------------------------------------
    Pattern tractName;                 // C[\d\.]+
    std::array<Pattern, 10> trerLines; // (BIP2=)[\d]+[\x09](TIME=)[\d]+ ... indexed by TractErrorKind
    Pattern trerCommand;               // trer C\d.\d\d?
    Pattern featureNotSupported;       // FEATURE NOT SUPPORTED

    // --- V3ER REPORT ---------------------------------------------------------------------------------
    std::array<Pattern, 6> v3erLines; // (W.100=)[\d]+[\x09](TIME=)[\d]+ ... indexed by Vc3Channel

    // --- C2RD REPORT ---------------------------------------------------------------------------------
    Pattern c2West; // WEST=\d\d?
    Pattern c2East;

    // --- J0RD, J1RD, V3RD REPORT ---------------------------------------------------------------------
    Pattern waitingWest; // WAITING WEST=("[\w\s\.\ \!\?\:\;]+"|\d+)
    Pattern receiveWest;
    Pattern waitingEast;
    Pattern receiveEast;
    Pattern identifierValue; // ("[\w\s\.\ \!\?\:\;]+"|\d+)

    // --- V3TR REPORT ---------------------------------------------------------------------------------
    Pattern v3trWest; // WEST WAITING \d\d? RECEIVED \d\d?
    Pattern v3trEast;

    // --- J2RD REPORT ---------------------------------------------------------------------------------
    Pattern j2Waiting;      // WAITING ("[\w\s\.\ \!\?\:\;]+"|\d+)
    Pattern j2WaitingValue; // ([_a-zA-Z\d\-\.\"\ \!\?\:\;]+|\d?)
    Pattern j2Work;         // WORK [_a-zA-Z\d\-\.\=\"\ \!\?\:\;]+
    Pattern j2Protect;      // PROTECT [_a-zA-Z\d\-\.\=\"\ \!\?\:\;]+
    Pattern j2PathValue;    // (W|E).\d+=([_a-zA-Z\d\-\.\=\"\ \!\?\:\;]+|\d+)
    Pattern j2rdCommand;    // j2rd C\d.\d\d?
    Pattern vcrdCommand;    // vcrd C\d.\d\d?
    Pattern channelNotConnected;

    // --- VCRD REPORT ---------------------------------------------------------------------------------
    Pattern vcrdWaiting; // (WAITING=)[\d]+
    Pattern vcrdWork;    // (WORK=)[\d]+
    Pattern vcrdProtect; // (PROTECT=)[\d]+

    // --- ESTS REPORT and EERR REPORT -----------------------------------------------------------------
    Pattern ethPortName;    // ETH[\d\.]+
    Pattern dataActive;     // DATA TRANSMIT IS ACTIVE
    Pattern dataNotWorking; // DATA TRANSMIT IS NOT WORKING
    Pattern ethTractState;  // C[\d\.]+: (RXT=DATA|RXT=TEST) (TXT=DATA|TXT=TEST)
    Pattern eerrErrors;     // ERRORS=\d+
    Pattern eerrTime;       // TIME=\d+

    // --- SSEL REPORT, prmd and ssel replies ----------------------------------------------------------
    Pattern sselReport;   // SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)
    Pattern shortTract;   // C\d.\d\d?
    Pattern prmdSet;      // prmd C\d.\d\d? (s|d|f|OFF).*PROTECTION MODE FOR C\d.\d\d? (...)$
    Pattern prmdQuery;    // PROTECTION MODE FOR C\d.\d\d? (DISABLED|STATIC|DYNAMIC|FORCED)$
    Pattern prmdNotFound; // prmd C\d.\d\d?.*RECORD NOT FOUND.*>$
    Pattern sselSet;      // ssel C\d.\d\d? (w|p).*SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)$
    Pattern sselQuery;    // SNSP FOR C\d.\d\d? SELECTED TO (WORK|PROTECT)$
    Pattern sselNotFound; // ssel C\d.\d\d?.*RECORD NOT FOUND.*>$

    // --- SVIEW REPORT --------------------------------------------------------------------------------
    // Polling: the source in use, indexed by SyncSourceKind.
    std::array<Pattern, 6> syncInUse; // SYNCHRONIZED BY WEST OPTIC RECEIVER ... TRAKT C\d.\d\d? RECEIVER
    // Configuration read: the listed sources (TAB first), indexed by SyncSourceKind except Tract.
    std::array<Pattern, 5> syncListed; // [\x09]WEST OPTIC RECEIVER ...

    // --- TRES REPORT ---------------------------------------------------------------------------------
    std::array<Pattern, 3> tresBoards; // BOARD 1: (OFF|C1.\d\d?)[\x1b]$ ...
    std::array<Pattern, 3> tresTracts; // C1.\d\d? ...
    Pattern tresOff;                   // OFF

    // --- VCFG REPORT ---------------------------------------------------------------------------------
    std::array<Pattern, 3> vcfgCards;     // CARD 1: (NOT INSTALLED|22 E1 PORTS|...)$
    std::array<Pattern, 3> vcfgReadCards; // CARD 1: (NOT INSTALLED|22 E1|6 ETHERNET|1 ETHERNET)

    // --- Firmware listing ----------------------------------------------------------------------------
    Pattern firmwareMainProgram;           // MAIN PROGRAM.*[\x1B]$
    Pattern firmwareMainConfiguration;     // MAIN CONFIGURATION.*[\x1B]$
    Pattern firmwareBoard6Ethernet;        // BOARD 6 [*] ETHERNET 10/100BASE-T.*[\x1B]$
    Pattern firmwareBoard1Ethernet;        // BOARD 1 [*] ETHERNET 10/100BASE-T.*[\x1B]$
    Pattern firmwareBoard22E1;             // BOARD 22 [*] E1.*[\x1B]$
    Pattern firmwareEthernetConfiguration; // ETHERNET CONFIGURATION.*[\x1B]$
    Pattern firmwareBoard6EthernetName;    // BOARD 6 [*] ETHERNET 10/100BASE-T (removed before reading)
    Pattern firmwareBoard1EthernetName;
    Pattern firmwareBoard22E1Name;
    Pattern firmwareIgnored;    // [\x20][D][\x20]
    Pattern firmwareVersion;    // \d{1,3}
    Pattern firmwareEthVersion; // \x20\d\x20
    Pattern firmwareDate;       // \d{1,2}.\d{1,2}.\d{1,4}

    // --- Transactions --------------------------------------------------------------------------------
    Pattern notifiedCommitted;       // \d\d\d\d\d\d: {1,3}TRANSACTION COMMITTED$
    Pattern notifiedCommittedPrompt; // \d\d\d\d\d\d: {1,3}TRANSACTION COMMITTED.*>$
    Pattern notifiedCancelled;       // \d\d\d\d\d\d: {1,3}TRANSACTION CANCELLED$
    Pattern singleCommitted;         // \d\d\d\d\d\d: TRANSACTION COMMITTED$  (exactly one space)
    Pattern singleCancelled;         // \d\d\d\d\d\d: TRANSACTION CANCELLED$

    // --- Values of configuration read answers --------------------------------------------------------
    std::array<Pattern, 4>
        dccModes;              // DCCR WEST MODE=(ON|LOCK|LOCK TRANSPARENT|TRANSPARENT), DCCR EAST, DCCM..
    Pattern levelNegative;     // -\d
    Pattern levelDigit;        // \d
    Pattern syncMode;          // SYNC MODE (A|S)
    Pattern portMode;          // PORT MODE (DTE|DCE)
    Pattern portModeValue;     // (DTE|DCE)$
    Pattern interfaceKind;     // INTERFACE (V11|RS530A|RS530|X21|V35|RS449/V36|RS242/V28)
    Pattern ctsMode;           // CTS MODE (N|CR0|CR5|CR40)
    Pattern remoteDtr;         // REMOTE DTR (OFF|ON)
    Pattern bitRateIndex;      // BIT RATE INDEX (OFF|\d\d?)\x1b
    Pattern bitCount;          // BIT COUNT (4|5|6|7|8)
    Pattern stopBitCount;      // STOP BIT COUNT (1|1.5|2)\x1b
    Pattern flowControl;       // FLOW CONTROL (NC|HC|SC)
    Pattern parityControl;     // PARITY CONTROL (POFF|P|NP|M|S)
    Pattern txInversion;       // TX INVERTION (ON|OFF)
    Pattern rxInversion;       // RX INVERTION (ON|OFF)
    Pattern scteInversion;     // SCTE INVERTION (ON|OFF)
    Pattern clockFromRemote;   // FROM REMOTE SYSTEM      (stored as "R")
    Pattern clockFromInternal; // FROM INTERNAL GENERATOR (stored as "I")
    Pattern clockFromExternal; // FROM EXTERNAL GENERATOR (stored as "E")
    Pattern readTract;         // C[1-3].[1-9][0-9]?
    std::array<Pattern, 3> ethBoards;  // ETH1, ETH2, ETH3
    Pattern lastDigit;                 // \d$
    Pattern viewAnswer;                // ^(d|e)vew
    std::array<Pattern, 3> viewBoards; // (ETH|D)1, (ETH|D)2, (ETH|D)3
};

const ReplyPatterns& replies();

// Every pattern of the table with its name ("prompt", "trerLines[BIP2]", ...), for checks over all of them.
struct NamedPattern
{
    QString name;
    const Pattern* pattern = nullptr;
};
QList<NamedPattern> allReplyPatterns();

// The outcome of a transaction of the addressed half-set: serial + ": TRANSACTION COMMITTED AND SAVED$" and
// serial + ": TRANSACTION CANCELLED$".
Pattern committedAndSaved(QStringView serial);
Pattern cancelled(QStringView serial);
// A listed synchronisation source of the configuration read: "[\x09]TRAKT " tract " RECEIVER".
Pattern syncListedTract(const Tract& tract);

// Texts of the SVIEW REPORT for each source ("WEST OPTIC RECEIVER", ..., "TRAKT C1.5 RECEIVER").
QString syncSourceText(SyncSourceKind kind, const Tract& tract = {});

// Values that configuration read answers take (after quotes are removed and trailing spaces stripped).
namespace answers {
inline const QString On = QStringLiteral("ON");
inline const QString Off = QStringLiteral("OFF");
QStringList ethernetModes();      // AUTO, RXW=ACTIVE RXE=PASSIVE, RXW=PASSIVE RXE=ACTIVE, TXW=RXE
QStringList ethernetDirections(); // DCCR, E1
QStringList phoneKinds(); // NOT AVAILABLE, ABONENT COMPLECT, STATION COMPLECT, TONE FREQUENCY CHANNEL 1/2
QStringList signallingTypes();          // NZ, NR
QStringList tractErrorKindsMonitored(); // BIP2, LOS, LOF, REI, RFI, RDI, AIS (the erld answer lists those on)
} // namespace answers

} // namespace rc::link
