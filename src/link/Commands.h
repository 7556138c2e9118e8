#pragma once

#include "link/Names.h"
#include "link/Pattern.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// Every command the control centre sends to a half-set, with the reply marker it waits for.
//
// A command is one line of ASCII text followed by a carriage return. The marker is a text that appears in
// the reply once the half-set has taken the command; it is watched for without regard to letter case. The
// commands of the configuration read also carry the start and end texts that delimit their answer.
namespace rc::link {

struct Command
{
    QString text;
    QString marker;    // empty: no marker (the next prompt is awaited instead)
    QString startText; // configuration read: the answer is complete when the received text matches
    QString endText;   //   start ".*" end "$"
    bool isRead = false;

    // The bytes to send: the text followed by CR, no line feed.
    QByteArray wire() const;
    // The completion pattern of a configuration read: start ".*" end "$".
    Pattern answerPattern() const;
    friend bool operator==(const Command&, const Command&) = default;
};

// The answer of a configuration read: the text between the start and end texts, with the double quotes
// removed and the trailing spaces stripped. `quoted` tells a text identifier from a number.
struct ReadAnswer
{
    QString value;
    bool quoted = false;
};
// The answer, once the received text matches start ".*" end "$" (see Command::answerPattern()).
std::optional<ReadAnswer> readAnswer(const Command& read, QStringView received);

// The bytes of a command line, `text` and `more` (Latin-1, "?" for what it lacks) followed by CR, into `out`,
// which keeps its room from line to line.
void wireInto(QByteArray& out, QStringView text, QStringView more = {});

// A command script: the commands in the order they are sent.
using Script = QList<Command>;

enum class ProtectionMode
{
    Disabled,
    Static,
    Dynamic,
    Forced
};
enum class SncpPath
{
    Work,
    Protect
};
// Commands that read or write one optic side's identifiers and identifier checks.
enum class SideSetting
{
    V3id,
    V3st,
    J0id,
    J0st,
    J0cl,
    J1id,
    J1st,
    J1cl
};
enum class EthernetMode
{
    Auto,
    West,
    East,
    Transit
}; // ETHM A / W / E / T
enum class EthernetTransport
{
    E1,
    Dccr,
    Vc3
}; // ETHD E1 / DCCR / VC3
enum class DccChannel
{
    R,
    M
};
enum class DccMode
{
    On,
    Lock,
    Transparent,
    LockTransparent
}; // =ON / =L / =T / =LT
enum class PhoneKind
{
    NotAvailable,
    Abonent,
    Station,
    Tone1,
    Tone2
}; // PHTP NA / AC / SC / TF1 / TF2
enum class SaveMarker
{
    Saved,
    Committed
}; // the two markers "cmmt save" is sent with
enum class DigitalModeParam
{
    SyncMode,
    PortMode,
    Interface,
    Cts,
    Dtr,
    BitRate
}; // sm pm intf cts dtr br
enum class DigitalFlowParam
{
    StopBits,
    BitCount,
    FlowControl,
    Parity
}; // sc bc fc par
enum class DigitalInversion
{
    Tx,
    Rx,
    Scte
}; // txi rxi sctei
enum class DigitalClock
{
    Remote,
    Internal,
    External
}; // R I E

// A synchronisation source as "sadd" names it.
struct SyncSource
{
    enum Kind
    {
        InternalGenerator,
        WestOptic,
        EastOptic,
        ExternalGenerator,
        FrequencyByte,
        Tract
    };
    Kind kind = InternalGenerator;
    rc::link::Tract tract; // for Kind::Tract

    QString argument() const; // "a", "w", "e", "g", "b" or the tract name
    static std::optional<SyncSource> parse(QStringView argument);
    friend bool operator==(const SyncSource&, const SyncSource&) = default;
};

// The seven monitored error kinds of a tract, in the order "erld" lists them: bip2, los, lof, rei, rfi,
// rdi, ais.
using TractMonitoring = std::array<bool, 7>;

QString sideSettingName(SideSetting setting);    // "v3id", "v3st", ...
QString protectionModeWord(ProtectionMode mode); // "DISABLED", "STATIC", "DYNAMIC", "FORCED"

namespace cmd {

// --- Session ---------------------------------------------------------------------------------------------
Command conn(QStringView serial); // no marker: the target's prompt is awaited (longer timeout)
Command dscn();

// --- Polling (reports) -------------------------------------------------------------------------------------
Command oerr(std::optional<Side> side = std::nullopt);
Command c2rd(std::optional<Side> side = std::nullopt);
Command svew();
Command j0rd(std::optional<Side> side = std::nullopt);
Command j1rd(std::optional<Side> side = std::nullopt);
Command v3er();
Command v3er(Side side);
Command v3er(Vc3Channel channel);
Command v3b8(std::optional<Side> side = std::nullopt);
Command v3tr(std::optional<Side> side = std::nullopt);
Command v3rd(std::optional<Side> side = std::nullopt);
Command trer(const Tract& tract, QStringView serial);
Command j2rd(const Tract& tract, QStringView serial);
Command vcrd(const Tract& tract, QStringView serial);
Command ssel(const Tract& tract, QStringView serial);
Command ests(const EthPort& port, QStringView serial);
Command eerr(const EthPort& port, QStringView serial);
Command tres();
Command vcfg();
Command flst();

// --- Control ---------------------------------------------------------------------------------------------
Command oerrClear(Side side);
Command v3erClear(Vc3Channel channel);
Command v3b8Clear(Side side);
Command trerClear(const Tract& tract, const QList<TractErrorKind>& kinds, QStringView serial);
Command eerrClear(const EthPort& port, QStringView serial);
Command drst();
Command dccm();
Command prmdQuery(const Tract& tract, QStringView serial);
Command prmdSet(const Tract& tract, ProtectionMode mode, QStringView serial);
Command sselSet(const Tract& tract, SncpPath path, QStringView serial);
Command tresOff(int board);
Command tresSet(const Tract& tract);
Command cmmt();
Command cmmtSave(SaveMarker marker);
Command cmmtAll();
Command cmmtSaveAll();
Command rlbk();
Command rlbkAll();

// --- Configuration read ----------------------------------------------------------------------------------
Command readVcfg();
Command readErldOptic(Side side);
Command readSideSetting(SideSetting setting, Side side);
Command readSvew();
Command readSnnr();
Command readEthm();
Command readEthd();
Command readDcmd();
Command readPhtp();
Command readPhsl();
Command readAstp();
Command readJ2id(const Tract& tract);
Command readJ2st(const Tract& tract);
Command readJ2cl(const Tract& tract);
Command readVcst(const Tract& tract);
Command readErld(const Tract& tract);
Command readErld(const EthPort& port);
Command readEvew(const EthPort& port);
Command readDvew(const DigitalPort& port);
Command readDmod(const DigitalPort& port);
Command readDflw(const DigitalPort& port);
Command readDinv(const DigitalPort& port);
Command readDsyn(const DigitalPort& port);

// --- Configuration write ---------------------------------------------------------------------------------
Command erldOptic(Side side, bool on);
Command sideIdentifier(SideSetting setting, const Identifier& value,
                       Side side);                                // v3id v3st j0id j0st j1id j1st
Command identifierCheck(SideSetting setting, Side side, bool on); // j0cl j1cl
Command sdelAll();
Command sadd(const SyncSource& source);
Command snnr(int subnet);
Command ethm(EthernetMode mode);
Command dcmd(DccChannel channel, Side side, DccMode mode);
Command phtp(PhoneKind kind);
Command phslTx(int level);
Command phslRx(int level);
Command astp(bool nz);
Command ddel(const DigitalPort& port);
Command dadd(const DigitalPort& port, const Tract& tract);
Command dmod(const DigitalPort& port, DigitalModeParam param, QStringView value);
Command dinv(const DigitalPort& port, DigitalInversion which, bool on);
Command dflw(const DigitalPort& port, DigitalFlowParam param, QStringView value);
Command dsyn(const DigitalPort& port, DigitalClock clock);
Command erldEth(const EthPort& port, bool on);
Command edelAll(const EthPort& port);
Command eadd(const EthPort& port, const Tract& tract);
Command j2id(const Tract& tract, const Identifier& value);
Command j2st(const Tract& tract, const Identifier& value);
Command j2cl(const Tract& tract, bool on);
Command vcst(const Tract& tract, const Identifier& value);
Command erldTract(const Tract& tract, const TractMonitoring& on);
Command ldelAll();
Command laddTractLoop(const Tract& tract);
Command laddTract(const Tract& tract, const Stream& work, std::optional<Stream> protect = std::nullopt);
Command laddStreamLoop(const Stream& stream);
Command laddPassThrough(int westStream, int eastStream);
Command ldelTract(const Tract& tract);
Command ldelStream(const Stream& stream);
Command prmdWrite(const Tract& tract, ProtectionMode mode);
Command v3dlEth(Side side);
Command v3dl(Vc3Channel channel);
Command ethd(EthernetTransport transport);
Command v3en(bool on100, bool on200, bool on300);
Command laddEth(Side side, QStringView stream);   // stream: "w." or "e." address, as stored
Command v3adEth(Side side, QStringView channel);  // channel: a VC-3 channel name, as stored
Command v3adPass(int number);                     // 100, 200 or 300
Command laddCce(int channel, QStringView stream); // channel 1 or 2 (CCE1.1, CCE1.2)

} // namespace cmd

} // namespace rc::link
