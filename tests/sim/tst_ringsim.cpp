// The ring simulator through real TELNET sessions on loopback: every command of the language answered with
// its marker and the prompt, addressing, transactions and their notifications, counters, faults, the control
// interface and the scenario file.
#include "SimClient.h"
#include "link/Replies.h"
#include "ringsim/Simulator.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace rc::link;
using rc::ringsim::Simulator;

namespace {

// Parses a scenario or control request written in the test. A parse error stops the whole run
// through qFatal, so a mistyped literal cannot quietly load as an empty object and let a test pass
// for the wrong reason.
QJsonObject parse(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // Only the parse error is checked here. A document that parses but is not an object gives Qt's
    // empty QJsonObject from object().
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test scenario: %s", qPrintable(error.errorString()));
    return document.object();
}

// Four half-sets in ring order. C1.5 of 100001 and of 100002 are joined both ways round: directly (east of
// 100001, west of 100002) and through the pass-throughs of 100004 and 100003.
const char* const Scenario = R"({
  "clock": "manual",
  "rings": [{
    "name": "test", "address": "127.0.0.1", "port": 0,
    "timing": {"connMs": 0, "replyMs": 0, "notifyMs": 10, "restartMs": 300},
    "halfSets": [
      {"serial": "100001", "boards": ["e1", "eth6", "digital2"],
       "links": ["c1.5=w.111/e.111", "c2.5=w.112"],
       "config": {"eth.ETH2.1": ["C2.5"], "j2id.C1.5": "UZEL1", "j2st.C1.5": "UZEL2"}},
      {"serial": "100002", "boards": ["e1", "eth1", "digital1"],
       "links": ["c1.5=e.111/w.111"],
       "config": {"j2id.C1.5": "UZEL2", "j2st.C1.5": "UZEL1", "sync": ["w", "e", "a"]}},
      {"serial": "100003", "boards": ["e1", "none", "none"], "links": ["w.111=e.111"]},
      {"serial": "100004", "boards": ["e1", "none", "none"], "notifySpaces": 4, "links": ["w.111=e.111"]}
    ]
  }]
})";

// The commands of the language in an order that makes sense to one half-set (the gateway, 100001), except
// the session commands, the restart and the ring-wide transactions, which have their own tests.
Script everyCommand()
{
    // Commands that carry an explicit address are given the gateway's own serial, so the whole
    // script stays on 100001 and needs no "conn".
    const QString serial = QStringLiteral("100001");
    // C1.5 is joined in both directions in the scenario, so its J2, SNCP and protection commands
    // have a connected tract to report on; C1.6 is used only for a loop that is later deleted.
    const Tract c15{1, 5};
    const Tract c16{1, 6};
    // C2.5 is the tract the scenario's "eth.ETH2.1" entry maps to, so eadd(eth21, c25) further
    // down matches the existing configuration.
    const Tract c25{2, 5};
    const EthPort eth21{2, 1};
    const DigitalPort d31{3, 1};
    // The polling reads come first, each in its no-side form and then once per side.
    Script s{cmd::oerr(),
             cmd::oerr(Side::West),
             cmd::oerr(Side::East),
             cmd::c2rd(),
             cmd::c2rd(Side::West),
             cmd::c2rd(Side::East),
             cmd::svew(),
             cmd::j0rd(),
             cmd::j0rd(Side::West),
             cmd::j0rd(Side::East),
             cmd::j1rd(),
             cmd::j1rd(Side::West),
             cmd::j1rd(Side::East),
             cmd::v3er(),
             cmd::v3er(Side::West),
             cmd::v3er(Side::East),
             cmd::v3b8(),
             cmd::v3b8(Side::West),
             cmd::v3b8(Side::East),
             cmd::v3tr(),
             cmd::v3tr(Side::West),
             cmd::v3tr(Side::East),
             cmd::v3rd(),
             cmd::v3rd(Side::West),
             cmd::v3rd(Side::East),
             cmd::trer(c15, serial),
             cmd::j2rd(c15, serial),
             cmd::vcrd(c15, serial),
             cmd::ssel(c15, serial),
             cmd::ests(eth21, serial),
             cmd::eerr(eth21, serial),
             cmd::tres(),
             cmd::vcfg(),
             cmd::flst()};
    // Each VC3 channel is read and then cleared, so every clear follows a read of that same
    // channel.
    for (Vc3Channel channel : AllVc3Channels)
        s << cmd::v3er(channel) << cmd::v3erClear(channel);
    // The clears name their side explicitly. The tract clear names two error kinds at once, so the
    // list form of trerClear is exercised as well.
    s << cmd::oerrClear(Side::West) << cmd::oerrClear(Side::East) << cmd::v3b8Clear(Side::West)
      << cmd::v3b8Clear(Side::East)
      << cmd::trerClear(c15, {TractErrorKind::Bip2, TractErrorKind::Los}, serial)
      << cmd::eerrClear(eth21, serial) << cmd::dccm() << cmd::prmdQuery(c15, serial);
    // All four protection modes are set on C1.5 in turn through the addressed form; prmdWrite
    // below repeats them in the configuration-writer form.
    for (ProtectionMode mode :
         {ProtectionMode::Disabled, ProtectionMode::Static, ProtectionMode::Dynamic, ProtectionMode::Forced})
        s << cmd::prmdSet(c15, mode, serial);
    // Both SNCP paths are selected. The tres commands follow: one switches an entry off and one
    // sets a pair.
    s << cmd::sselSet(c15, SncpPath::Work, serial) << cmd::sselSet(c15, SncpPath::Protect, serial)
      << cmd::tresOff(1) << cmd::tresSet({2, 7});
    // Configuration read.
    s << cmd::readVcfg() << cmd::readErldOptic(Side::West) << cmd::readErldOptic(Side::East);
    // Eight side settings times both sides gives sixteen reads.
    for (SideSetting setting : {SideSetting::V3id, SideSetting::V3st, SideSetting::J0id, SideSetting::J0st,
                                SideSetting::J0cl, SideSetting::J1id, SideSetting::J1st, SideSetting::J1cl}) {
        for (Side side : BothSides)
            s << cmd::readSideSetting(setting, side);
    }
    s << cmd::readSvew() << cmd::readSnnr() << cmd::readEthm() << cmd::readEthd() << cmd::readDcmd()
      << cmd::readPhtp() << cmd::readPhsl() << cmd::readAstp() << cmd::readJ2id(c15) << cmd::readJ2st(c15)
      << cmd::readJ2cl(c15) << cmd::readVcst(c15) << cmd::readErld(c15) << cmd::readErld(eth21)
      << cmd::readEvew(eth21) << cmd::readDvew(d31) << cmd::readDmod(d31) << cmd::readDflw(d31)
      << cmd::readDinv(d31) << cmd::readDsyn(d31);
    // Configuration write.
    s << cmd::erldOptic(Side::West, false) << cmd::erldOptic(Side::East, true)
      << cmd::sideIdentifier(SideSetting::V3id, Identifier::text("abc"), Side::West)
      << cmd::sideIdentifier(SideSetting::V3st, Identifier::number(12), Side::East)
      << cmd::sideIdentifier(SideSetting::J0id, Identifier::text("N4 A"), Side::West)
      << cmd::sideIdentifier(SideSetting::J0st, Identifier::text("N4 B"), Side::East)
      << cmd::sideIdentifier(SideSetting::J1id, Identifier::number(7), Side::West)
      << cmd::sideIdentifier(SideSetting::J1st, Identifier::number(8), Side::East)
      << cmd::identifierCheck(SideSetting::J0cl, Side::West, true)
      << cmd::identifierCheck(SideSetting::J1cl, Side::East, false) << cmd::sdelAll();
    // The source list is emptied by sdelAll and then rebuilt from the five kinds here plus the
    // tract below. The test expects the stored list to begin with the tract, so it appears in the
    // reverse of the order added.
    for (SyncSource::Kind kind : {SyncSource::InternalGenerator, SyncSource::WestOptic, SyncSource::EastOptic,
                                  SyncSource::ExternalGenerator, SyncSource::FrequencyByte})
        s << cmd::sadd({kind, {}});
    // snnr writes the value that the transaction test reads back under the "subnet" key.
    s << cmd::sadd({SyncSource::Tract, {3, 21}}) << cmd::snnr(5);
    for (EthernetMode mode :
         {EthernetMode::Auto, EthernetMode::West, EthernetMode::East, EthernetMode::Transit})
        s << cmd::ethm(mode);
    // Two channels times two sides times four modes gives sixteen dcmd writes. The test then
    // checks only the value left for "dccm.w".
    for (DccChannel channel : {DccChannel::R, DccChannel::M}) {
        for (Side side : BothSides) {
            for (DccMode mode : {DccMode::On, DccMode::Lock, DccMode::Transparent, DccMode::LockTransparent})
                s << cmd::dcmd(channel, side, mode);
        }
    }
    // Each of the five phone kinds is written in turn.
    for (PhoneKind kind : {PhoneKind::NotAvailable, PhoneKind::Abonent, PhoneKind::Station, PhoneKind::Tone1,
                           PhoneKind::Tone2})
        s << cmd::phtp(kind);
    // ddel removes a digital entry before dadd adds one for port 3.1. The dmod, dinv, dflw and
    // dsyn values are given as the text the board accepts; the value test shows that a value
    // outside that set gets no marker.
    s << cmd::phslTx(-6) << cmd::phslTx(4) << cmd::phslRx(3) << cmd::astp(true) << cmd::astp(false)
      << cmd::ddel({3, 2}) << cmd::dadd(d31, {3, 4}) << cmd::dmod(d31, DigitalModeParam::SyncMode, u"A")
      << cmd::dmod(d31, DigitalModeParam::PortMode, u"DTE")
      << cmd::dmod(d31, DigitalModeParam::Interface, u"RS242/V28")
      << cmd::dmod(d31, DigitalModeParam::Cts, u"N") << cmd::dmod(d31, DigitalModeParam::Dtr, u"ON")
      << cmd::dmod(d31, DigitalModeParam::BitRate, u"12") << cmd::dinv(d31, DigitalInversion::Tx, true)
      << cmd::dinv(d31, DigitalInversion::Rx, false) << cmd::dinv(d31, DigitalInversion::Scte, true)
      << cmd::dflw(d31, DigitalFlowParam::StopBits, u"1.5")
      << cmd::dflw(d31, DigitalFlowParam::BitCount, u"7")
      << cmd::dflw(d31, DigitalFlowParam::FlowControl, u"HC")
      << cmd::dflw(d31, DigitalFlowParam::Parity, u"NP") << cmd::dsyn(d31, DigitalClock::Remote)
      << cmd::dsyn(d31, DigitalClock::Internal) << cmd::dsyn(d31, DigitalClock::External)
      << cmd::erldEth(eth21, true) << cmd::erldEth(eth21, false) << cmd::edelAll(eth21)
      << cmd::eadd(eth21, c25) << cmd::j2id(c15, Identifier::text("uzel1"))
      << cmd::j2st(c15, Identifier::number(3)) << cmd::j2cl(c15, true)
      << cmd::vcst(c15, Identifier::number(2))
      << cmd::erldTract(c15, {true, true, false, true, true, true, true});
    // Cross-connections, protection and service channels, in the order the writers send them.
    s << cmd::ldelAll() << cmd::laddTractLoop(c16) << cmd::laddTract({1, 1}, {Side::West, 3})
      << cmd::laddTract(c15, {Side::West, 1}, Stream{Side::East, 1})
      << cmd::laddTract(c25, {Side::East, 8}, Stream{Side::West, 22}) << cmd::laddStreamLoop({Side::West, 4})
      << cmd::laddPassThrough(5, 6);
    // Protection is written once per mode, as the configuration writers send it after the
    // cross-connections.
    for (ProtectionMode mode :
         {ProtectionMode::Disabled, ProtectionMode::Static, ProtectionMode::Dynamic, ProtectionMode::Forced})
        s << cmd::prmdWrite(c15, mode);
    // The V3 delete commands come before the V3 adds further on, so each channel starts empty
    // before it is added.
    s << cmd::v3dlEth(Side::West) << cmd::v3dlEth(Side::East);
    for (Vc3Channel channel : AllVc3Channels)
        s << cmd::v3dl(channel);
    // The ldelTract(c16) at the end undoes the C1.6 loop added above, which is why the test finds
    // no "c1.6=c1.6" link.
    s << cmd::ethd(EthernetTransport::E1) << cmd::ethd(EthernetTransport::Dccr)
      << cmd::ethd(EthernetTransport::Vc3) << cmd::v3en(false, true, false)
      << cmd::laddEth(Side::West, u"w.112") << cmd::laddEth(Side::East, u"e.113") << cmd::laddCce(1, u"w.121")
      << cmd::laddCce(2, u"e.121") << cmd::v3adEth(Side::West, u"W.300") << cmd::v3adEth(Side::East, u"E.300")
      << cmd::v3adPass(200) << cmd::ldelTract(c16) << cmd::ldelStream({Side::West, 4});
    // cmmtSave(Saved) stores the changes in permanent memory before the final rlbk. Because rlbk
    // returns to permanent memory, the test's checks on the working state still see the written
    // values afterwards.
    s << cmd::cmmt() << cmd::cmmtSave(SaveMarker::Saved) << cmd::cmmtSave(SaveMarker::Committed)
      << cmd::rlbk();
    return s;
}

} // namespace

// Each test slot gets a new Simulator from init and loses it in cleanup, so no state is carried
// from one test to the next.
class RingSimTest : public QObject
{
    Q_OBJECT

private:
    // The one simulator per test. Its ring is loaded from Scenario, whose port 0 leaves the choice
    // of port to the system, so tests ask gatewayPort() and never use a fixed number.
    std::unique_ptr<Simulator> sim;

    // Returns null when the TELNET connection fails. Callers check it with QVERIFY, which ends
    // that test instead of dereferencing null.
    std::unique_ptr<SimClient> connectClient()
    {
        auto client = std::make_unique<SimClient>();
        if (!client->connectTo(sim->gatewayAddress(), sim->gatewayPort()))
            return nullptr;
        return client;
    }
    // Sends a control request straight to the simulator object, with no socket.
    // logAndControlOverTheControlSocket sends the same kind of JSON over TCP. Callers check the
    // "ok" member of the reply.
    QJsonObject control(const char* json) { return sim->control(parse(json)); }

private slots:
    // Runs before each test slot. A load or start failure fails that test, and the reason is given
    // in the message.
    void init()
    {
        sim = std::make_unique<Simulator>();
        QString error;
        QVERIFY2(sim->loadScenario(parse(Scenario), &error), qPrintable(error));
        QVERIFY2(sim->start(&error), qPrintable(error));
    }
    // Destroying the simulator closes its listening socket and sessions before the next init binds
    // a new one.
    void cleanup() { sim.reset(); }

    // The prompt is already in the first bytes received after the connection. Echo agreement may
    // finish only after more TELNET option exchanges, so it is polled with QTRY.
    void greetingNegotiatesAndShowsTheGatewaysPrompt()
    {
        auto client = connectClient();
        QVERIFY(client);
        QVERIFY(client->received.startsWith("100001>"));
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100001>"));
        QTRY_VERIFY(client->codec().echoAgreed());
        QCOMPARE(sim->sessionCount(), 1);
    }

    // For each command in the script, checks the reply's marker and prompt, checks that the
    // simulator logged the command text addressed to the gateway, and for reads checks that the
    // answer parses.
    void everyCommandGetsItsMarkerAndThePrompt()
    {
        auto client = connectClient();
        QVERIFY(client);
        const Script script = everyCommand();
        for (const Command& command : script) {
            // A read whose answer pattern has neither start nor end text cannot be located in the
            // reply, so it is treated like a write and only its marker and prompt are checked.
            const bool isRead = command.isRead && !(command.startText.isEmpty() && command.endText.isEmpty());
            // The watch must be registered before run, so that the hit is recorded while the reply
            // arrives.
            if (isRead)
                client->watch(QStringLiteral("answer"), command.answerPattern());
            // On failure, the message shows the command next to everything the client received for
            // it.
            QVERIFY2(client->run(command),
                     qPrintable(command.text + QStringLiteral(" -> ") + client->text()));
            QVERIFY2(client->buffer.endsWithPrompt(), qPrintable(command.text));
            QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100001>"));
            // Each command is logged exactly once; the size check after the loop depends on this.
            QCOMPARE(sim->log().last().text, command.text);
            QCOMPARE(sim->log().last().to, QStringLiteral("100001"));
            if (isRead) {
                QVERIFY2(client->hitCount(QStringLiteral("answer")) > 0,
                         qPrintable(command.text + u' ' + client->text()));
                QVERIFY(readAnswer(command, client->firstHitText(QStringLiteral("answer"))));
            }
        }
        // The log holds one entry per command: the session produced no extra entries and dropped
        // none.
        QCOMPARE(sim->log().size(), script.size());
        // The writes landed in the pending changes and the commits carried them on.
        const auto* hs = sim->halfSet(u"100001");
        QCOMPARE(hs->working.values.value("j0id.w"), identifierText(u"N4 A"));
        QCOMPARE(hs->working.values.value("sync"), QStringLiteral("C3.21 b g e w a"));
        QCOMPARE(hs->working.values.value("dccm.w"), QStringLiteral("LT"));
        QVERIFY(hs->working.links.contains(QStringLiteral("c2.5=e.112/w.211")));
        QVERIFY(!hs->working.links.contains(QStringLiteral("c1.6=c1.6")));
    }

    // Writes a value, reads it back with the matching read command and compares the value
    // readAnswer extracts, including whether it was quoted.
    void readAnswersCarryTheValues()
    {
        auto client = connectClient();
        QVERIFY(client);
        // The answer as the reader takes it: at the byte where start ".*" end "$" first matches.
        auto answer = [&](const Command& command) {
            client->watch(QStringLiteral("answer"), command.answerPattern());
            const bool ok = client->run(command);
            const std::optional<ReadAnswer> read =
                readAnswer(command, client->firstHitText(QStringLiteral("answer")));
            return ok && read ? *read : ReadAnswer{QStringLiteral("<none>"), false};
        };
        // No erld write comes before this read in this test, so ON is the value the scenario
        // produces for the western optic.
        QCOMPARE(answer(cmd::readErldOptic(Side::West)).value, QStringLiteral("ON"));
        QVERIFY(client->run(cmd::sideIdentifier(SideSetting::J0id, Identifier::text("abc"), Side::East)));
        const ReadAnswer j0 = answer(cmd::readSideSetting(SideSetting::J0id, Side::East));
        // "abc" was written in lowercase and comes back in uppercase and quoted, the text form of
        // an identifier.
        QCOMPARE(j0.value, QStringLiteral("ABC"));
        QVERIFY(j0.quoted);
        const ReadAnswer j1 = answer(cmd::readSideSetting(SideSetting::J1id, Side::East));
        // J1id of the east side was never written, so it reads as the number 0, with no quotes.
        QCOMPARE(j1.value, QStringLiteral("0"));
        QVERIFY(!j1.quoted);
        QVERIFY(client->run(cmd::ethd(EthernetTransport::E1)));
        QCOMPARE(answer(cmd::readEthd()).value, QStringLiteral("E1"));
        QVERIFY(client->run(cmd::ethm(EthernetMode::East)));
        // The reply text for the East mode must also be one of the known answers in
        // answers::ethernetModes, which ties the simulator to the reader's table.
        QCOMPARE(answer(cmd::readEthm()).value, QStringLiteral("RXW=PASSIVE RXE=ACTIVE"));
        QVERIFY(answers::ethernetModes().contains(answer(cmd::readEthm()).value));
        QVERIFY(client->run(cmd::snnr(17)));
        QCOMPARE(answer(cmd::readSnnr()).value, QStringLiteral("17"));
        QVERIFY(client->run(cmd::phtp(PhoneKind::Tone2)));
        QCOMPARE(answer(cmd::readPhtp()).value, QStringLiteral("TONE FREQUENCY CHANNEL 2"));
        QVERIFY(client->run(cmd::astp(false)));
        QCOMPARE(answer(cmd::readAstp()).value, QStringLiteral("NR"));
        // Of the seven flags only the first and the last are set, and the read lists exactly two
        // names, "BIP2 AIS".
        QVERIFY(client->run(cmd::erldTract({1, 5}, {true, false, false, false, false, false, true})));
        QCOMPARE(answer(cmd::readErld(Tract{1, 5})).value, QStringLiteral("BIP2 AIS"));
        QVERIFY(client->run(cmd::erldEth({2, 1}, true)));
        QCOMPARE(answer(cmd::readErld(EthPort{2, 1})).value, QStringLiteral("ON"));
        // The DCC report, the digital port reports and the sources list are read with the value patterns.
        QVERIFY(client->run(cmd::dcmd(DccChannel::M, Side::East, DccMode::Transparent)));
        QVERIFY(client->run(cmd::readDcmd()));
        // The element of dccModes at index 3 finds the eastern line that the M-channel write
        // produced.
        QCOMPARE(replies().dccModes[3].find(client->text()), QStringLiteral("DCCM EAST MODE=TRANSPARENT"));
        // RS242/V28 is the accepted interface text; RS232 at the end of the test is rejected.
        QVERIFY(client->run(cmd::dmod({3, 1}, DigitalModeParam::Interface, u"RS242/V28")));
        QVERIFY(client->run(cmd::readDmod({3, 1})));
        QCOMPARE(replies().interfaceKind.find(client->text()), QStringLiteral("INTERFACE RS242/V28"));
        QVERIFY(replies().bitRateIndex.matches(client->text()));
        QVERIFY(client->run(cmd::readDflw({3, 1})));
        QVERIFY(replies().stopBitCount.matches(client->text()));
        QVERIFY(client->run(cmd::readDsyn({3, 1})));
        QVERIFY(replies().clockFromRemote.matches(client->text()));
        QVERIFY(client->run(cmd::readSvew()));
        QVERIFY(replies().syncListed[2].matches(client->text())); // the default list: internal generator
        QVERIFY(client->run(cmd::readPhsl()));
        QVERIFY(replies().levelNegative.matches(client->text()));
        // A wrong value is no command of the board: no marker, only the prompt.
        QVERIFY(!client->run(cmd::dmod({3, 1}, DigitalModeParam::Interface, u"RS232")));
    }

    // Checks the polling replies and error replies against the same Pattern objects the readers
    // use, so the simulator cannot drift from what they recognise.
    void pollingReportsMatchTheirPatterns()
    {
        auto client = connectClient();
        QVERIFY(client);
        QVERIFY(client->run(cmd::oerr()));
        // matchesAtEnd makes the addressed report pattern hold at the end of the reply, right
        // before the prompt.
        QVERIFY(replies().addressedReport.matchesAtEnd(client->text()));
        QVERIFY(replies().westCounter.matches(client->text()));
        QVERIFY(replies().eastCounter.matches(client->text()));
        QVERIFY(client->run(cmd::vcfg()));
        // The scenario gives 100001 the boards "e1", "eth6" and "digital2", so card 2 is reported
        // as six Ethernet ports.
        QCOMPARE(replies().vcfgReadCards[1].find(client->text()), QStringLiteral("CARD 2: 6 ETHERNET"));
        QVERIFY(client->run(cmd::v3tr()));
        QVERIFY(replies().v3trWest.matches(client->text()));
        QVERIFY(client->run(cmd::c2rd(Side::East)));
        QVERIFY(replies().c2East.matches(client->text()));
        // A one-sided c2rd reports only the side asked for.
        QVERIFY(!replies().c2West.matches(client->text()));
        QVERIFY(client->run(cmd::ssel({1, 5}, u"100001")));
        // No sselSet has run in this test, so C1.5 is reported on its work path.
        QCOMPARE(replies().sselReport.find(client->text()), QStringLiteral("SNSP FOR C1.5 SELECTED TO WORK"));
        QVERIFY(client->run(cmd::ests({2, 1}, u"100001")));
        QVERIFY(replies().dataActive.matches(client->text()));
        // The ETH2.1 state lists C2.5 because the scenario's "eth.ETH2.1" entry maps that port to
        // C2.5.
        QCOMPARE(replies().ethTractState.find(client->text()), QStringLiteral("C2.5: RXT=DATA TXT=DATA"));
        QVERIFY(client->run(cmd::tres()));
        // Only the text before "BOARD 2", minus one character, is matched, which limits the first
        // board pattern to the first board's block.
        QVERIFY(replies().tresBoards[0].matches(
            client->text().left(client->text().indexOf(QStringLiteral("BOARD 2")) - 1)));
        // Tracts: no counters on a board without E1, no J2 on a tract without a connection.
        client->watch(QStringLiteral("trer"), replies().trerCommand);
        // Card 2 of 100001 is the Ethernet board, so a tract counter on it is not supported.
        QVERIFY(client->run(cmd::trer({2, 5}, u"100001")));
        QVERIFY(replies().featureNotSupported.matches(client->text()));
        // The scenario has no link for C1.9, so J2 reports it as not connected and still carries
        // the j2rd header.
        QVERIFY(client->run(cmd::j2rd({1, 9}, u"100001")));
        QVERIFY(replies().channelNotConnected.matches(client->text()));
        QVERIFY(replies().j2rdCommand.matches(client->text()));
        // Protection has no entry for the unconnected C1.9, and the not-found reply ends the
        // output.
        QVERIFY(client->run(cmd::prmdQuery({1, 9}, u"100001")));
        QVERIFY(replies().prmdNotFound.matchesAtEnd(client->text()));
        // The firmware listing: every line matches its pattern, the old file carries the " D " mark.
        QVERIFY(client->run(cmd::flst()));
        // The listing's lines are separated by ESC followed by 'E'. The literal is split in two
        // because 'E' is a hex digit and "\x1bE" would form one escape.
        const QStringList lines = client->text().split(QStringLiteral("\x1b"
                                                                      "E"));
        // Splitting removed the ESC that ends each line, so it is appended again for the patterns
        // that expect it.
        QVERIFY(replies().firmwareMainProgram.matches(lines[2] + u'\x1b'));
        QVERIFY(replies().firmwareIgnored.matches(lines[2]));
        QVERIFY(replies().firmwareMainProgram.matches(lines[3] + u'\x1b'));
        QCOMPARE(replies().firmwareDate.find(lines[3]), QStringLiteral("15.03.2010"));
        QVERIFY(replies().firmwareBoard22E1.matches(lines[5] + u'\x1b'));
        QVERIFY(replies().firmwareBoard6Ethernet.matches(lines[6] + u'\x1b'));
        QVERIFY(replies().firmwareEthernetConfiguration.matches(lines[7] + u'\x1b'));
        QCOMPARE(replies().firmwareEthVersion.find(lines[7]), QStringLiteral(" 1 "));
    }

    // Follows identifiers from the half-set that sends them to the one that receives them, through
    // the scenario's links and pass-throughs.
    void identifiersTravelRoundTheRing()
    {
        auto client = connectClient();
        QVERIFY(client);
        // J2 of C1.5 arrives from 100002 on both paths, one of them through two pass-throughs.
        QVERIFY(client->run(cmd::j2rd({1, 5}, u"100001")));
        // The received identifier is padded to fifteen characters: "UZEL2" plus ten spaces. The
        // same width applies to "ABC" and "WRONG" below.
        QCOMPARE(replies().j2Work.find(client->text()), QStringLiteral("WORK W.111=\"UZEL2          \""));
        QCOMPARE(replies().j2Protect.find(client->text()),
                 QStringLiteral("PROTECT E.111=\"UZEL2          \""));
        QCOMPARE(replies().j2Waiting.find(client->text()), QStringLiteral("WAITING \"UZEL2          \""));
        // J0 sent by 100002 to the east is what 100003 receives on the west, once committed.
        QVERIFY(client->run(cmd::conn(u"100002")));
        QVERIFY(client->run(cmd::sideIdentifier(SideSetting::J0id, Identifier::text("abc"), Side::East)));
        QVERIFY(client->run(cmd::conn(u"100003")));
        QVERIFY(client->run(cmd::j0rd(Side::West)));
        QCOMPARE(replies().receiveWest.find(client->text()), QStringLiteral("RECEIVE WEST=0"));
        QVERIFY(client->run(cmd::conn(u"100002")));
        // After the commit, the eastward J0 of 100002 arrives on the west side of 100003.
        QVERIFY(client->run(cmd::cmmt()));
        QVERIFY(client->run(cmd::conn(u"100003")));
        QVERIFY(client->run(cmd::j0rd(Side::West)));
        QCOMPARE(replies().receiveWest.find(client->text()),
                 QStringLiteral("RECEIVE WEST=\"ABC            \""));
        QVERIFY(!replies().waitingEast.matches(client->text()));
        // The state may say otherwise (a wrong marker on the line).
        QVERIFY(control(R"({"op":"halfset","serial":"100003","set":{"status":{"rx.j0.w":"WRONG"}}})")["ok"]
                    .toBool());
        // The status override replaces what was computed from the ring, so the read shows "WRONG"
        // although 100002 still sends "ABC".
        QVERIFY(client->run(cmd::j0rd(Side::West)));
        QCOMPARE(replies().receiveWest.find(client->text()),
                 QStringLiteral("RECEIVE WEST=\"WRONG          \""));
    }

    // Walks conn through its four replies (answered, not available, not found, wrong serial), then
    // the return to the gateway, and a half-set lost while it is addressed.
    void addressing()
    {
        auto client = connectClient();
        QVERIFY(client);
        client->watch(QStringLiteral("answered"), replies().connAnswered);
        client->watch(QStringLiteral("notAvailable"), replies().connNotAvailable);
        client->watch(QStringLiteral("notFound"), replies().connNotAvailableOrNotFound);
        client->watch(QStringLiteral("wrongSerial"), replies().connWrongSerial);
        QVERIFY(client->run(cmd::conn(u"100002")));
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100002>"));
        QCOMPARE(client->hitCount(QStringLiteral("answered")), 1);
        QVERIFY(client->run(cmd::oerr()));
        // Replies of an addressed half-set begin with its serial, and the log records the command
        // as sent to it.
        QVERIFY(client->text().contains(QStringLiteral("100002: OERR REPORT")));
        QCOMPARE(sim->log().last().to, QStringLiteral("100002"));

        // An unreachable half-set stays in the ring, so conn gets the not-available reply rather
        // than not-found.
        QVERIFY(control(R"({"op":"halfset","serial":"100003","set":{"reachable":false}})")["ok"].toBool());
        QVERIFY(client->run(cmd::conn(u"100003")));
        QCOMPARE(client->hitCount(QStringLiteral("notAvailable")), 1);
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100002>")); // still addressing 100002

        // A six-digit serial that is not in the ring matches the combined pattern but not the
        // plain not-available one.
        QVERIFY(client->run(cmd::conn(u"999999")));
        QCOMPARE(client->hitCount(QStringLiteral("notFound")), 1);
        // hitCount reflects only the latest run: it was 1 for this watch after the conn 100003 and
        // is 0 here.
        QCOMPARE(client->hitCount(QStringLiteral("notAvailable")), 0);

        // Five digits get the wrong-serial reply; serial form is checked before the ring is
        // searched.
        QVERIFY(client->run(cmd::conn(u"12345")));
        QCOMPARE(client->hitCount(QStringLiteral("wrongSerial")), 1);

        // dscn goes back to the gateway, whatever half-set was addressed.
        QVERIFY(client->run(cmd::dscn()));
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100001>"));

        // The control channel restored from the gateway brings 100003 back.
        QVERIFY(client->run(cmd::dccm()));
        // After dccm was sent from the gateway, 100003 answers conn again, because its
        // unreachability was recoverable.
        QVERIFY(client->run(cmd::conn(u"100003")));
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100003>"));
        // Lost while addressed: every command meets the failure reply; no marker arrives.
        QVERIFY(
            control(
                R"({"op":"halfset","serial":"100003","set":{"reachable":false,"recoverable":false}})")["ok"]
                .toBool());
        // With "recoverable" false, every command sent while addressed meets the failure reply and
        // run returns false, because no marker arrives.
        client->watch(QStringLiteral("lost"), replies().notAvailable);
        QVERIFY(!client->run(cmd::oerr()));
        QCOMPARE(client->hitCount(QStringLiteral("lost")), 1);
        QVERIFY(client->run(cmd::dscn()));
        QVERIFY(client->run(cmd::dccm()));
        QVERIFY(client->run(cmd::conn(u"100003")));
        QCOMPARE(client->hitCount(QStringLiteral("notAvailable")), 1); // not recoverable by "dccm"
    }

    // Follows one half-set's pending, working and saved states through cmmt, rlbk, cmmt with save,
    // and a restart.
    void transactionsOfOneHalfSet()
    {
        auto client = connectClient();
        QVERIFY(client);
        // The pointer is used after drst, so the restart must reset the same half-set object in
        // place.
        auto* hs = sim->halfSet(u"100002");
        client->watch(QStringLiteral("committed"), replies().singleCommitted);
        client->watch(QStringLiteral("cancelled"), replies().singleCancelled);
        // These two patterns are built for 100002, so they match only notifications that name it.
        client->watch(QStringLiteral("saved"), committedAndSaved(u"100002"));
        client->watch(QStringLiteral("cancelledHere"), cancelled(u"100002"));
        QVERIFY(client->run(cmd::conn(u"100002")));
        QVERIFY(client->run(cmd::snnr(9)));
        // snnr lands under "subnet" in the pending values, and only there until a commit.
        QCOMPARE(hs->pending.values.value("subnet"), QStringLiteral("9"));
        QVERIFY(hs->hasPendingChanges());
        QVERIFY(client->run(cmd::cmmt()));
        QCOMPARE(client->hitCount(QStringLiteral("committed")), 1);
        QCOMPARE(hs->working.values.value("subnet"), QStringLiteral("9"));
        // A plain commit changes the working state and leaves permanent memory untouched.
        QVERIFY(!hs->saved.values.contains("subnet"));

        // "rlbk" returns to the permanent memory: the pending change and the committed one both go.
        QVERIFY(client->run(cmd::snnr(10)));
        QVERIFY(client->run(cmd::rlbk()));
        QCOMPARE(client->hitCount(QStringLiteral("cancelled")), 1);
        QCOMPARE(client->hitCount(QStringLiteral("cancelledHere")), 1);
        // After rlbk all three states are equal to permanent memory, so the 9 that was committed
        // but never saved is gone as well.
        QCOMPARE(hs->pending, hs->saved);
        QCOMPARE(hs->working, hs->saved);
        QVERIFY(!hs->working.values.contains("subnet"));

        QVERIFY(client->run(cmd::snnr(9)));
        QVERIFY(client->run(cmd::cmmtSave(SaveMarker::Saved)));
        QCOMPARE(client->hitCount(QStringLiteral("saved")), 1);
        QCOMPARE(client->hitCount(QStringLiteral("committed")), 1); // the commit is seen before " AND SAVED"
        // Here the 9 reaches permanent memory.
        QCOMPARE(hs->saved.values.value("subnet"), QStringLiteral("9"));

        // A restart loads the permanent memory and drops the rest.
        QVERIFY(client->run(cmd::snnr(11)));
        QVERIFY(client->run(cmd::cmmt()));
        client->watch(QStringLiteral("restarting"), replies().restarting);
        // The restart of the addressed 100002 returns the session to the gateway prompt. Its
        // working subnet becomes the saved 9, not the committed 11.
        QVERIFY(client->run(cmd::drst()));
        QCOMPARE(client->hitCount(QStringLiteral("restarting")), 1);
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100001>")); // back at the gateway
        QCOMPARE(hs->working.values.value("subnet"), QStringLiteral("9"));
        client->watch(QStringLiteral("notAvailable"), replies().connNotAvailable);
        // While the restart is in progress, conn gets not-available. The QTRY waits out the
        // scenario's restartMs of 300.
        QVERIFY(client->run(cmd::conn(u"100002")));
        QCOMPARE(client->hitCount(QStringLiteral("notAvailable")), 1);
        QTRY_VERIFY(!hs->restarting);
        QVERIFY(client->run(cmd::conn(u"100002")));
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100002>"));
    }

    // Sends the ring-wide commit, rollback and commit-with-save. Each reachable half-set notifies
    // on the line, and the watched patterns count only correctly formed notifications.
    void ringWideTransactionsAreNotified()
    {
        auto client = connectClient();
        QVERIFY(client);
        client->watch(QStringLiteral("committed"), replies().notifiedCommitted);
        client->watch(QStringLiteral("committedPrompt"), replies().notifiedCommittedPrompt);
        client->watch(QStringLiteral("cancelled"), replies().notifiedCancelled);
        // 100004 notifies with four spaces after the colon: seen on the line, not recognised.
        QVERIFY(client->run(cmd::cmmtAll()));
        // All four half-sets notify, but 100004's notifySpaces of 4 puts four spaces after its
        // colon, so only three match the pattern.
        QTRY_COMPARE(client->buffer.text().count(QStringLiteral("TRANSACTION COMMITTED")), 4);
        QTRY_VERIFY(client->buffer.endsWithPrompt());
        QCOMPARE(client->hitCount(QStringLiteral("committed")), 3);
        // The prompt-following form may also match later lines, hence at least three.
        QVERIFY(client->hitCount(QStringLiteral("committedPrompt")) >= 3);
        QVERIFY(client->text().contains(QStringLiteral("100004:    TRANSACTION COMMITTED")));

        // A pending J1 write on the gateway gives rlbk all something to drop there.
        QVERIFY(client->run(cmd::sideIdentifier(SideSetting::J1id, Identifier::number(5), Side::West)));
        QVERIFY(
            control(R"({"op":"halfset","serial":"100003","set":{"pending":{"subnet":"4"}}})")["ok"].toBool());
        // Committed through the half-set object without a session, so the working state differs
        // from saved until the ring-wide rollback.
        sim->halfSet(u"100003")->commit(); // committed, not saved: "rlbk all" drops it too
        QVERIFY(client->run(cmd::rlbkAll()));
        QTRY_COMPARE(client->buffer.text().count(QStringLiteral("TRANSACTION CANCELLED")), 4);
        QCOMPARE(client->hitCount(QStringLiteral("cancelled")), 3);
        QVERIFY(!sim->halfSet(u"100001")->hasPendingChanges());
        QVERIFY(!sim->halfSet(u"100003")->hasPendingChanges());
        // The rollback also reverted 100003's committed, unsaved change to permanent memory.
        QCOMPARE(sim->halfSet(u"100003")->working, sim->halfSet(u"100003")->saved);

        // An unreachable half-set takes no part and sends nothing.
        QVERIFY(control(R"({"op":"halfset","serial":"100002","set":{"reachable":false}})")["ok"].toBool());
        // 100002 is unreachable with a pending change. After the ring-wide save that change is
        // still pending, and no line names 100002.
        QVERIFY(
            control(R"({"op":"halfset","serial":"100002","set":{"pending":{"subnet":"4"}}})")["ok"].toBool());
        QVERIFY(client->run(cmd::cmmtSaveAll()));
        // Three notifications: the four half-sets minus the unreachable 100002.
        QTRY_COMPARE(client->buffer.text().count(QStringLiteral("TRANSACTION COMMITTED AND SAVED")), 3);
        QTRY_VERIFY(client->buffer.endsWithPrompt());
        QVERIFY(!client->text().contains(QStringLiteral("100002:")));
        QCOMPARE(client->hitCount(QStringLiteral("committed")), 2); // 100001 and 100003
        QVERIFY(sim->halfSet(u"100002")->hasPendingChanges());
    }

    // Drives the counters on the manual clock given in the scenario's "clock" and checks rates,
    // clears, a fixed count, a counter without TIME, and sync selection.
    void countersGrowWithTheClock()
    {
        auto client = connectClient();
        QVERIFY(client);
        // Per-counter behaviour: "rate" errors per second, "lost" every second errored, "count" a
        // fixed value, "noTime" no TIME field, and a rate of 0.5 for the Ethernet counter.
        QVERIFY(control(R"({"op":"halfset","serial":"100001","set":{"counters":{
            "oerr.w":{"rate":2}, "oerr.e":{"lost":true}, "trer.C1.5.LOS":{"count":7},
            "trer.C1.5.BIP2":{"noTime":true}, "eerr.ETH2.1":{"rate":0.5}}}})")["ok"]
                    .toBool());
        // With the manual clock, time moves only on "advance", so the counts below are exact.
        QVERIFY(control(R"({"op":"advance","seconds":10})")["ok"].toBool());
        auto reading = [&](const Pattern& line) { return readCounter(line.find(client->text())); };
        QVERIFY(client->run(cmd::oerr()));
        // A rate of 2 per second over 10 seconds gives a count of 20 with a time of 10.
        QCOMPARE(reading(replies().westCounter).count, 20);
        QCOMPARE(reading(replies().westCounter).time, 10);
        // The lost signal: every second errored, so the count grows exactly with the time.
        QCOMPARE(reading(replies().eastCounter).count, 10);
        QVERIFY(client->run(cmd::oerrClear(Side::West)));
        // The clear resets both the count and the time to 0.
        QCOMPARE(reading(replies().westCounter).count, 0);
        QCOMPARE(reading(replies().westCounter).time, 0);
        QVERIFY(control(R"({"op":"advance","seconds":5})")["ok"].toBool());
        QVERIFY(client->run(cmd::oerr(Side::West)));
        // Five more seconds at 2 per second gives 10, counted from the clear.
        QCOMPARE(reading(replies().westCounter).count, 10);
        QCOMPARE(reading(replies().westCounter).time, 5);

        QVERIFY(client->run(cmd::trer({1, 5}, u"100001")));
        const std::size_t los = std::size_t(TractErrorKind::Los);
        const std::size_t bip2 = std::size_t(TractErrorKind::Bip2);
        // The fixed LOS count of 7 is unchanged by the ten seconds that passed.
        QCOMPARE(reading(replies().trerLines[los]).count, 7);
        // A counter line without TIME: the line pattern does not match, the reading is incomplete.
        QVERIFY(!replies().trerLines[bip2].matches(client->text()));
        QVERIFY(client->text().contains(QStringLiteral("BIP2=0\x1b")));
        QVERIFY(!readCounter(u"BIP2=0").isComplete());
        // Only the LOS counter is cleared, and it reads 0 afterwards.
        QVERIFY(client->run(cmd::trerClear({1, 5}, {TractErrorKind::Los}, u"100001")));
        QCOMPARE(reading(replies().trerLines[los]).count, 0);

        QVERIFY(client->run(cmd::eerr({2, 1}, u"100001")));
        // The Ethernet counter has run 15 seconds in all at 0.5 per second, which is 7.5 errors;
        // the report shows 7.
        QCOMPARE(replies().eerrErrors.find(client->text()), QStringLiteral("ERRORS=7"));
        QCOMPARE(replies().eerrTime.find(client->text()), QStringLiteral("TIME=15"));

        // The synchronisation follows the first source that has a signal.
        QVERIFY(client->run(cmd::conn(u"100002")));
        QVERIFY(client->run(cmd::svew()));
        // 100002 uses the first source of its configured sync list. Once that side's signal is
        // marked lost, it uses the second.
        QVERIFY(replies().syncInUse[0].matches(client->text()));
        QVERIFY(
            control(R"({"op":"halfset","serial":"100002","set":{"counters":{"oerr.w":{"lost":true}}}})")["ok"]
                .toBool());
        QVERIFY(client->run(cmd::svew()));
        QVERIFY(replies().syncInUse[1].matches(client->text()));
    }

    // Switches faults on and off through the control interface within one session and checks what
    // the client sees after each.
    void faultsOnDemand()
    {
        auto client = connectClient();
        QVERIFY(client);
        // A gateway that answers nothing: the command is logged, not a byte comes back.
        QVERIFY(control(R"({"op":"ring","set":{"faults":{"silent":true}}})")["ok"].toBool());
        // rawBytes counts every byte the socket delivered, so an unchanged count shows that
        // nothing at all was sent.
        const qint64 before = client->rawBytes;
        client->type("oerr\r");
        // The log entry shows the silent gateway still received and recorded the command.
        QTRY_COMPARE(sim->log().size(), 1);
        // The 200 ms pause gives any reply time to arrive before the byte count is compared.
        QTest::qWait(200);
        QCOMPARE(client->rawBytes, before);
        QVERIFY(control(R"({"op":"ring","set":{"faults":{"silent":false}}})")["ok"].toBool());
        // With the fault cleared, the same session answers normally again.
        QVERIFY(client->run(cmd::vcfg()));

        // Slow replies.
        QVERIFY(control(R"({"op":"ring","set":{"timing":{"replyMs":300}}})")["ok"].toBool());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(client->run(cmd::oerr()));
        // The configured reply delay is 300 ms; the bound allows 10 ms below it.
        QVERIFY(timer.elapsed() >= 290);
        QVERIFY(control(R"({"op":"ring","set":{"timing":{"replyMs":0}}})")["ok"].toBool());

        // A line that never ends: the next reply is a long line without a prompt.
        QVERIFY(control(R"({"op":"ring","set":{"faults":{"longLine":300000}}})")["ok"].toBool());
        // The prompt count is taken before the long line, so any prompt within it would show.
        const int prompts = client->prompts;
        client->type("oerr\r");
        QTRY_VERIFY(client->received.size() > 300000);
        QCOMPARE(client->prompts, prompts);
        QVERIFY(!client->buffer.endsWithPrompt());
        QVERIFY(client->run(cmd::vcfg())); // the session goes on
        // The "longLine" request sends 2,000,000 bytes at once. Added to the 300,000 already
        // received, that makes more than 2,300,000.
        QVERIFY(control(R"({"op":"longLine","bytes":2000000})")["ok"].toBool());
        QTRY_VERIFY(client->received.size() > 2300000);
        // The reply buffer stays within its default limit by trimming, and trimmedBytes shows that
        // trimming took place.
        QVERIFY(client->buffer.size() <= ReplyBuffer::DefaultLimit);
        QVERIFY(client->buffer.trimmedBytes() > 0);

        // The connection dropped after one more command.
        QVERIFY(control(R"({"op":"ring","set":{"faults":{"dropAfter":1}}})")["ok"].toBool());
        // With dropAfter set to 1, this command still completes; the next one is logged and then
        // the connection closes.
        QVERIFY(client->run(cmd::oerr()));
        client->type("oerr\r");
        QTRY_VERIFY(!client->isConnected());
        QCOMPARE(sim->log().last().text, QStringLiteral("oerr"));

        // Nobody listening: refused; back again on the same port.
        QVERIFY(control(R"({"op":"ring","set":{"faults":{"offline":true}}})")["ok"].toBool());
        SimClient refused;
        // While offline, the port refuses connections; it is the same port that accepts the next
        // client once offline is cleared.
        QVERIFY(!refused.connectTo(sim->gatewayAddress(), sim->gatewayPort(), 2000));
        QCOMPARE(refused.socket().error(), QAbstractSocket::ConnectionRefusedError);
        QVERIFY(control(R"({"op":"ring","set":{"faults":{"offline":false}}})")["ok"].toBool());
        auto again = connectClient();
        QVERIFY(again);

        // A dropped connection on request.
        QVERIFY(control(R"({"op":"drop"})")["ok"].toBool());
        // The "drop" request closes the session that was just opened.
        QTRY_VERIFY(!again->isConnected());
    }

    // Restarting the gateway drops the session. Connections fail until restartMs has passed, then
    // succeed again.
    void gatewayRestartDropsTheConnection()
    {
        auto client = connectClient();
        QVERIFY(client);
        client->watch(QStringLiteral("restarting"), replies().restarting);
        // The bytes are typed rather than sent with run, because the connection closes and no
        // prompt follows.
        client->type(cmd::drst().wire());
        QTRY_VERIFY(!client->isConnected());
        QCOMPARE(client->hitCount(QStringLiteral("restarting")), 1);
        SimClient early;
        // During the restart, the gateway does not accept a new connection.
        QVERIFY(!early.connectTo(sim->gatewayAddress(), sim->gatewayPort(), 2000));
        QTRY_VERIFY(!sim->halfSet(u"100001")->restarting);
        QVERIFY(connectClient());
    }

    // connMs delays the conn reply. Notifications injected through "notify" appear on the line
    // without changing the addressed half-set.
    void delayedConnAndNotificationsOnRequest()
    {
        auto client = connectClient();
        QVERIFY(client);
        QVERIFY(control(R"({"op":"ring","set":{"timing":{"connMs":200}}})")["ok"].toBool());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(client->run(cmd::conn(u"100003")));
        // The conn delay is 200 ms; the bound allows 10 ms below it.
        QVERIFY(timer.elapsed() >= 190);
        client->watch(QStringLiteral("cancelled"), replies().notifiedCancelled);
        QVERIFY(
            control(R"({"op":"notify","serial":"100004","message":"TRANSACTION CANCELLED"})")["ok"].toBool());
        QVERIFY(
            control(R"({"op":"notify","serial":"100002","message":"TRANSACTION CANCELLED"})")["ok"].toBool());
        QTRY_COMPARE(client->buffer.text().count(QStringLiteral("TRANSACTION CANCELLED")), 2);
        QCOMPARE(client->hitCount(QStringLiteral("cancelled")), 1); // four spaces from 100004
        QCOMPARE(client->buffer.lastPrompt(), QStringLiteral("100003>"));
    }

    // Typing one byte at a time shows character-mode editing. DEL erases the 'x', and both CR NUL
    // and CR LF end a line.
    void typedByHandInCharacterMode()
    {
        auto client = connectClient();
        QVERIFY(client);
        const int prompts = client->prompts;
        // QByteArray("oerx") holds four characters, and the loop sends each as its own write.
        for (char c : QByteArray("oerx"))
            client->type(QByteArrayView(&c, 1));
        // The erase shows in the echo as backspace, space, backspace, checked at the end.
        client->type("\x7f");
        client->type("r w");
        client->type(QByteArrayView("\r\0", 2)); // a terminal's Enter
        QTRY_COMPARE(client->prompts, prompts + 1);
        client->type("vcfg\r\n");
        QTRY_COMPARE(client->prompts, prompts + 2);
        // The simulator records the edited lines, not the bytes typed.
        QCOMPARE(sim->commandsReceived(), (QStringList{"oerr w", "vcfg"}));
        // The literal is split so that 'E' after "\x1b" is not read as a further hex digit of the
        // escape.
        QVERIFY(client->received.contains("oerx\b \br w\x1b"
                                          "E100001: OERR REPORT"));
    }

    // Control requests go over a TCP socket, one JSON object per line with one JSON reply line per
    // request.
    void logAndControlOverTheControlSocket()
    {
        QString error;
        QVERIFY2(sim->startControl(QHostAddress::LocalHost, 0, &error), qPrintable(error));
        QTcpSocket control;
        control.connectToHost(QHostAddress::LocalHost, sim->controlPort());
        QVERIFY(control.waitForConnected(5000));
        // Returns an empty object if no reply line arrives within five seconds, so its "ok" reads
        // false.
        auto ask = [&](const QByteArray& line) {
            control.write(line + '\n');
            if (!QTest::qWaitFor([&] { return control.canReadLine(); }, 5000))
                return QJsonObject{};
            return QJsonDocument::fromJson(control.readLine()).object();
        };
        QVERIFY(ask(R"({"op":"halfset","serial":"100002","set":{"reachable":false}})")["ok"].toBool());
        auto client = connectClient();
        QVERIFY(client);
        client->watch(QStringLiteral("notAvailable"), replies().connNotAvailable);
        QVERIFY(client->run(cmd::conn(u"100002")));
        QCOMPARE(client->hitCount(QStringLiteral("notAvailable")), 1);
        QVERIFY(client->run(cmd::vcfg()));

        const QJsonObject log = ask(R"({"op":"log","since":0})");
        QVERIFY(log["ok"].toBool());
        const QJsonArray entries = log["entries"].toArray();
        // Two entries: conn was logged as sent to the gateway that handled it, and vcfg too, since
        // the conn failed and 100001 stayed addressed.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]["text"].toString(), QStringLiteral("conn 100002"));
        QCOMPARE(entries[0]["to"].toString(), QStringLiteral("100001"));
        QCOMPARE(entries[1]["text"].toString(), QStringLiteral("vcfg"));
        // With two entries logged, "since" set to 1 returns one.
        QCOMPARE(ask(R"({"op":"log","since":1})")["entries"].toArray().size(), 1);
        QCOMPARE(ask(R"({"op":"state","serial":"100002"})")["halfSet"].toObject()["reachable"].toBool(),
                 false);
        QCOMPARE(ask(R"({"op":"sessions"})")["sessions"].toInt(), 1);

        // Bad requests change nothing and say why.
        QVERIFY(!ask("not json")["ok"].toBool());
        QVERIFY(!ask(R"({"op":"nothing"})")["ok"].toBool());
        // This request combines a valid change with a bad link. It is rejected as a whole, so
        // reachable stays false, and the error names the bad link.
        const QJsonObject badLink =
            ask(R"({"op":"halfset","serial":"100002","set":{"reachable":true,"links":["c9.9=x"]}})");
        QVERIFY(!badLink["ok"].toBool());
        QVERIFY(badLink["error"].toString().contains(QStringLiteral("c9.9=x")));
        QVERIFY(!sim->halfSet(u"100002")->reachable);
        QVERIFY(ask(R"({"op":"clearLog"})")["ok"].toBool());
        QVERIFY(sim->log().isEmpty());
    }

    // commandReceived fires once per received command and carries its LogEntry.
    void commandsAreSignalled()
    {
        QSignalSpy spy(sim.get(), &Simulator::commandReceived);
        auto client = connectClient();
        QVERIFY(client);
        QVERIFY(client->run(cmd::tres()));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().value<rc::ringsim::LogEntry>().text, QStringLiteral("tres"));
    }

    // Each row gives a bad scenario and a fragment that the error message must contain.
    void scenarioErrorsChangeNothing_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown key")
            << R"({"rings":[{"name":"a","halfSets":[{"serial":"100001","colour":1}]}]})"
            << "unknown key \"colour\"";
        QTest::newRow("bad serial") << R"({"rings":[{"name":"a","halfSets":[{"serial":"10001"}]}]})"
                                    << "not six digits";
        QTest::newRow("serial in two rings")
            << R"({"rings":[{"name":"a","halfSets":[{"serial":"100001"}]},{"name":"b","halfSets":[{"serial":"100001"}]}]})"
            << "in two rings";
        QTest::newRow("bad board")
            << R"({"rings":[{"name":"a","halfSets":[{"serial":"100001","boards":["e3"]}]}]})"
            << "unknown board";
        QTest::newRow("bad link")
            << R"({"rings":[{"name":"a","halfSets":[{"serial":"100001","links":["c1.1=w.999"]}]}]})"
            << "not a cross-connection";
        QTest::newRow("bad address")
            << R"({"rings":[{"name":"a","address":"nowhere","halfSets":[{"serial":"100001"}]}]})"
            << "not an IP address";
        QTest::newRow("no rings") << R"({"rings":[]})"
                                  << "no rings";
    }
    // After a failed load, the ring from init is still in place: 100004 exists and the gateway
    // still accepts connections.
    void scenarioErrorsChangeNothing()
    {
        QFETCH(QString, json);
        QFETCH(QString, error);
        QString message;
        QVERIFY(!sim->loadScenario(QJsonDocument::fromJson(json.toUtf8()).object(), &message));
        QVERIFY2(message.contains(error), qPrintable(message));
        QVERIFY(sim->halfSet(u"100004"));
        QVERIFY(connectClient());
    }

    // Loads the demo scenario from the source tree without starting it. A missing file fails with
    // an error that names it.
    void demoScenarioIsARingOfFourOn127002()
    {
        Simulator demo;
        QString error;
        QVERIFY2(demo.loadScenarioFile(QStringLiteral(RC_SOURCE_DIR "/sim/ringsim/demo.json"), &error),
                 qPrintable(error));
        QCOMPARE(demo.rings().size(), std::size_t(1));
        QCOMPARE(demo.ring()->halfSets.size(), std::size_t(4));
        QCOMPARE(demo.gatewayAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
        QCOMPARE(demo.gatewayPort(), quint16(2323));
        QVERIFY(!demo.loadScenarioFile(QStringLiteral(RC_SOURCE_DIR "/missing.json"), &error));
        QVERIFY(error.contains(QStringLiteral("missing.json")));
    }
};

// Runs the tests without a GUI application, with an event loop for the sockets and timers.
QTEST_GUILESS_MAIN(RingSimTest)
#include "tst_ringsim.moc"
