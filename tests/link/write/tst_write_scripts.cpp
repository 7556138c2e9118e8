// The settings scripts as the half-sets receive them: the order and texts of the commands and their markers,
// for the cases where the forms differ (synchronisation sources, DCC modes, the cross-connection forms,
// transit maps, the service channels and VC-3 switches, the board sections), every value that must be refused
// before anything is sent, and what a settings read makes of the answers.

#include "../../config/ConfigFixture.h"
#include "config/model/TransitMap.h"
#include "link/write/PropertiesExchange.h"
#include "link/write/SettingsScript.h"

#include <QtTest>

using namespace rc::link;
using namespace rc::link::write;
using rc::testing::ConfigDb;

namespace {

// The command texts of a script, in order, without their markers.
QStringList texts(const Script& script)
{
    QStringList out;
    for (const Command& c : script)
        out << c.text;
    return out;
}

// The commands of `script` from the first one that starts with `from`, `count` of them.
QStringList slice(const Script& script, const QString& from, int count)
{
    // Returns an empty list when no command starts with `from`. mid clamps at the end, so fewer
    // than `count` may come back: asking for 10 when only 4 remain gives 4.
    const QStringList all = texts(script);
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all.at(i).startsWith(from))
            return all.mid(i, count);
    return {};
}

// A closed ring of two half-sets П1 (200001) and П2 (200002), each with an E1 plate in slot 1 and 2.
struct Ring2
{
    // Test database, the ring's code and the two device ids in ring order; ids[0] is П1.
    ConfigDb d;
    int ring = 0;
    QList<int> ids;

    Ring2()
    {
        ring = d.addRing(QStringLiteral("Кольцо"));
        ids = d.addClosedRing(ring, 2);
        // Puts a plate of kind 1 (an E1 plate per the comment above) in slots 1 and 2 of both
        // half-sets.
        d.exec(QStringLiteral("update devices set plate1=1,plate2=1 where loop=?"), {ring});
        // 2 devices × 2 slots × 21 tracts = 84 rows in linksetup<ring>. Each has J2 identifier and
        // J2 check "1" as numbers (type flags false), the values the script shows as "j2id C1.1
        // 1".
        for (int id : ids)
            for (int slot = 1; slot <= 2; ++slot)
                for (int n = 1; n <= 21; ++n)
                    d.addRow(ring, {{"koddevice", id},
                                    {"plate", slot},
                                    {"nport", n},
                                    {"j2id", QStringLiteral("1")},
                                    {"typej2id", false},
                                    {"j2st", QStringLiteral("1")},
                                    {"typej2st", false}});
    }
    // The kod of the link row for a device, slot and tract. Every test calls it for rows that
    // exist, which the constructor creates.
    int row(int device, int slot, int n)
    {
        return d
            .scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and plate=? and nport=?")
                        .arg(ring),
                    {device, slot, n})
            .toInt();
    }
    // One UPDATE per field. The field name goes into the SQL text and the value is bound.
    void set(int kod, const QVariantMap& fields)
    {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            d.exec(QStringLiteral("update linksetup%1 set %2=? where kod=?").arg(ring).arg(it.key()),
                   {it.value(), kod});
    }
    // On refusal, this still returns built.script, which is then empty; the warning carries the
    // problem's message into the test log.
    Script script(int index = 0)
    {
        const BuiltScript built = deviceSettingsScript(d.db(), ids[index]);
        if (!built.ok())
            qWarning().noquote() << built.problem->message();
        return built.script;
    }
};

} // namespace

class TstWriteScripts : public QObject
{
    Q_OBJECT

private slots:
    void generalSectionInOrderWithMarkers()
    {
        Ring2 r;
        // ledw=1 and lede=0 give "erld optic w=ON" and "e=OFF". A type flag of 1 sends the
        // identifier as quoted text ("abc"); a type of 0 sends it as a number (12). Fields not set
        // here come out as 1.
        r.d.exec("update devices set ledw=1,lede=0,vc3idw='abc',typevc3idw=1,j0ide='12',typej0ide=0,j0clw=1,"
                 "j1idw='',typej1idw=1," // an empty text goes as an empty text
                 "s1=2,s2=3,s3=0,s4=7,nsubnet=9,ethm=3,dccrw=3,dccre=2,dccmw=1,dccme=3,slplate=4,koeffper=-7,"
                 "koeffpr=7,signal=0 where id=?",
                 {r.ids[0]});
        const Script s = r.script();
        // The first 18 commands: for each of erld, v3id, v3st, j0id, j0st, j0cl, j1id, j1st and
        // j1cl, west comes before east.
        QCOMPARE(texts(s).mid(0, 18),
                 (QStringList{"erld optic w=ON", "erld optic e=OFF", "v3id \"abc\" w", "v3id 1 e", "v3st 1 w",
                              "v3st 1 e", "j0id 1 w", "j0id 12 e", "j0st 1 w", "j0st 1 e", "j0cl w on",
                              "j0cl e off", "j1id \"\" w", "j1id 1 e", "j1st 1 w", "j1st 1 e", "j1cl w off",
                              "j1cl e off"}));
        // Markers are compared as they stand: the v3id command at index 2 expects WEST="abc, and
        // the j0id east command at index 7 expects EAST=12.
        QCOMPARE(s.at(2).marker, QStringLiteral("WEST=\"abc"));
        QCOMPARE(s.at(7).marker, QStringLiteral("EAST=12"));
        // Every stored source from the 16th to the first, so that the first is added last; a 0 between two is
        // passed over.
        QCOMPARE(slice(s, "sdel", 4), (QStringList{"sdel all", "sadd C1.2", "sadd e", "sadd w"}));
        QCOMPARE(texts(s).filter(QRegularExpression("^sadd ")).size(), 3);
        // snnr 9 comes from nsubnet. The DCMD lines follow dccrw, dccre, dccmw and dccme in that
        // order, and PHSL TX and RX carry koeffper and koeffpr.
        QCOMPARE(slice(s, "snnr", 10),
                 (QStringList{"snnr 9", "ETHM T", "DCMD DCCMW=LT", "DCMD DCCRE=T", "DCMD DCCMW=L",
                              "DCMD DCCME=LT", "PHTP TF2", "PHSL TX=-7", "PHSL RX=7", "ASTP NR"}));
        // The fourth DCC-R mode goes in the DCC-M form, with the DCC-R marker.
        const qsizetype lt = texts(s).indexOf("DCMD DCCMW=LT");
        QCOMPARE(s.at(lt).marker, QStringLiteral("DCCR WEST"));
        QCOMPARE(s.at(texts(s).indexOf("DCMD DCCME=LT")).marker, QStringLiteral("DCCM EAST"));
        QCOMPARE(s.at(texts(s).indexOf("PHSL TX=-7")).marker, QStringLiteral("TXS=-7"));
        // An E1 plate: J2, J2 check, the VC-12 label 2 and the alarm outputs of every tract.
        QCOMPARE(slice(s, "j2id C1.1 ", 5),
                 (QStringList{"j2id C1.1 1", "j2st C1.1 1", "j2cl C1.1 OFF", "vcst C1.1 2",
                              "erld C1.1  bip2=off  los=off  lof=off  rei=off  rfi=off  "
                              "rdi=off  ais=off "}));
        // 42 = 2 E1 plates × 21 tracts, one VC-12 label command each.
        QCOMPARE(texts(s).filter(QRegularExpression("^vcst ")).size(), 42);
        // The script ends with the service channels and the streams passed straight through; no commit.
        QCOMPARE(texts(s).last(), QStringLiteral("ladd w.373=e.373"));
        QVERIFY(!texts(s).contains("cmmt"));
        // The third argument true makes the script end with "cmmt"; without it, no commit is
        // appended.
        QCOMPARE(texts(deviceSettingsScript(r.d.db(), r.ids[0], true).script).last(), QStringLiteral("cmmt"));
    }

    void crossConnectionForms_data()
    {
        QTest::addColumn<bool>("we");
        // we chooses which side is working. w and p are the working and protection stream numbers;
        // in these rows 8 appears as 112, 22 as 211 and 63 as 373.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("p");
        QTest::addColumn<bool>("looped");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("notPassed"); // streams these take, not passed straight through
        QTest::newRow("east working, west protection")
            << false << 8 << 22 << false << QStringList{"ladd c2.5=e.112/w.211"}
            << QStringList{"ladd w.112=e.112", "ladd w.211=e.211"};
        QTest::newRow("west working only")
            << true << 5 << 0 << false << QStringList{"ladd c2.5=w.151"} << QStringList{"ladd w.151=e.151"};
        QTest::newRow("looped back, west")
            << true << 1 << 2 << true << QStringList{"ladd c2.5=c2.5", "ladd w.111=w.111", "ladd e.121=e.121"}
            << QStringList{"ladd w.111=e.111", "ladd w.121=e.121"};
        QTest::newRow("looped back, east")
            << false << 63 << 0 << true << QStringList{"ladd c2.5=c2.5", "ladd e.373=e.373"}
            << QStringList{"ladd w.373=e.373"};
    }
    // Both ends of the cross-connection are set. Each row's platefrom points at the other, with we
    // opposite, so the pair is consistent on both half-sets.
    void crossConnectionForms()
    {
        QFETCH(bool, we);
        QFETCH(int, w);
        QFETCH(int, p);
        QFETCH(bool, looped);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, notPassed);
        Ring2 r;
        const int mine = r.row(r.ids[0], 2, 5);
        const int partner = r.row(r.ids[1], 2, 5);
        r.set(mine, {{"platefrom", partner}, {"we", we}, {"w", w}, {"p", p}, {"zavorottracts", looped}});
        r.set(partner, {{"platefrom", mine}, {"we", !we}, {"w", w}, {"p", p}});
        const Script s = r.script();
        // The cross-connection section starts at "ldel all" and is followed directly by the
        // expected commands.
        const QStringList section = slice(s, "ldel all", 1 + int(expected.size()));
        QCOMPARE(section, QStringList{"ldel all"} + expected);
        // Every "ladd c…" cross-connection carries the RECORD ADDED marker.
        for (const Command& c : s)
            if (c.text.startsWith("ladd c"))
                QCOMPARE(c.marker, QStringLiteral("RECORD ADDED"));
        for (const QString& straight : notPassed)
            QVERIFY2(!texts(s).contains(straight), qPrintable(straight));
        // Stream 371 belongs to no row in any data row, so it is always passed straight through.
        QVERIFY(texts(s).contains("ladd w.371=e.371")); // a stream nothing uses
    }

    void unassignedTractLoopedBack()
    {
        Ring2 r;
        // A tract with no partner but set to loop back gives "ladd c1.3=c1.3" right after "ldel
        // all".
        r.set(r.row(r.ids[0], 1, 3), {{"zavorottracts", true}});
        QCOMPARE(slice(r.script(), "ldel all", 2), (QStringList{"ldel all", "ladd c1.3=c1.3"}));
    }

    void transitMaps_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QStringList>("expected");
        // Each character's code is the entry for one west position. In the first row, position 3
        // (index 2) holds 105 and every other position holds 1, which gives no transit.
        QString through(66, QChar(1));
        through[2] = QChar(105); // west 3 continues east 5
        QTest::newRow("position 3 holds 105") << through << QStringList{"ladd w.131=e.151"};
        QString low(66, QChar(100));
        low[0] = QChar(50);
        QTest::newRow("codes of 100 and less are no transit") << low << QStringList{};
        // A one-character map still counts: its position 1 holding 105 gives "ladd w.111=e.151".
        QTest::newRow("a short map") << QString(QChar(105)) << QStringList{"ladd w.111=e.151"};
        QTest::newRow("no map at all") << QString() << QStringList{};
    }
    void transitMaps()
    {
        QFETCH(QString, map);
        QFETCH(QStringList, expected);
        Ring2 r;
        r.d.exec("update devices set wzavorot=? where id=?", {map, r.ids[0]});
        const Script s = r.script();
        // Keeps only the w-to-e straight-through forms, and from those the ones whose two
        // addresses differ. For "ladd w.131=e.151", mid(7,3) is "131" and mid(13,3) is "151", so
        // it is a crossing transit.
        const QStringList transits = texts(s).filter(QRegularExpression("^ladd w\\.\\d+=e\\.\\d+$"));
        QStringList crossing;
        for (const QString& t : transits)
            if (t.mid(7, 3) != t.mid(13, 3))
                crossing << t;
        QCOMPARE(crossing, expected);
        // Every stream used by a transit is not passed straight through; the rest are.
        QCOMPARE(transits.size(), expected.isEmpty() ? 63 : 62);
    }

    void serviceChannels_data()
    {
        QTest::addColumn<QVariantMap>("ring");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QList<int>>("notPassed");
        // Each map is written into the ring's namering row; notPassed lists stream numbers that
        // must not appear as straight passes.
        QTest::newRow("DCCR") << QVariantMap{{"ethd", 0}}
                              << QStringList{"ETHD DCCR",
                                             "v3en W.100=OFF E.100=OFF W.200=OFF E.200=OFF W.300=OFF "
                                             "E.300=OFF",
                                             "ladd w.111=e.111"}
                              << QList<int>{};
        QTest::newRow("E1 channels")
            << QVariantMap{{"ethd", 1}, {"ethw", "W.151"}, {"ethe", "E.173"}}
            << QStringList{"ETHD E1", "v3en W.100=OFF E.100=OFF W.200=OFF E.200=OFF W.300=OFF E.300=OFF",
                           "ladd ETHW=W.151", "ladd ETHE=E.173"}
            << QList<int>{5, 21};
        QTest::newRow("VC-3 200")
            << QVariantMap{{"ethd", 2}, {"vc3w", "W.200"}, {"vc3e", "E.200"}}
            << QStringList{"ETHD VC3", "v3en W.100=OFF E.100=OFF W.200=ON E.200=ON W.300=OFF E.300=OFF",
                           "V3AD ETHW=W.200", "V3AD ETHE=E.200"}
            << QList<int>{22, 30, 42};
        QTest::newRow("additional control channels")
            << QVariantMap{{"cceoff", false}, {"cce11", "W.373"}, {"cce12", "E.111"}}
            << QStringList{"ETHD DCCR", "v3en W.100=OFF E.100=OFF W.200=OFF E.200=OFF W.300=OFF E.300=OFF",
                           "ladd CCE1.1=W.373", "ladd CCE1.2=E.111"}
            << QList<int>{1, 63};
    }
    void serviceChannels()
    {
        QFETCH(QVariantMap, ring);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, notPassed);
        Ring2 r;
        for (auto it = ring.cbegin(); it != ring.cend(); ++it)
            r.d.exec(QStringLiteral("update namering set %1=? where kod=?").arg(it.key()),
                     {it.value(), r.ring});
        const Script s = r.script();
        // The eight V3DL deletions come first in every data row, whatever the channel mode.
        QCOMPARE(slice(s, "V3DL", 8), (QStringList{"V3DL ETHW", "V3DL ETHE", "V3DL W.100", "V3DL W.200",
                                                   "V3DL W.300", "V3DL E.100", "V3DL E.200", "V3DL E.300"}));
        QCOMPARE(slice(s, "ETHD", int(expected.size())), expected);
        // The v3en command, the second of the expected section, carries the "W.100 IS" marker.
        QCOMPARE(s.at(texts(s).indexOf(expected.at(1))).marker, QStringLiteral("W.100 IS"));
        // streamAddress turns a stream number into its address text. For example, the E1 row's
        // streams 5 and 21 are the W.151 and E.173 channels it takes.
        for (int stream : notPassed) {
            const QString klm = streamAddress(stream);
            QVERIFY2(!texts(s).contains("ladd w." + klm + "=e." + klm), qPrintable(klm));
        }
        // With VC-3 mode (ethd = 2), no stream with address 2xx is passed straight through.
        if (ring.value("ethd").toInt() == 2)
            QCOMPARE(texts(s).filter(QRegularExpression("^ladd w\\.2\\d\\d=e\\.2\\d\\d$")).size(), 0);
    }

    void protectionModesOfProtectedTracts()
    {
        Ring2 r;
        const int mine = r.row(r.ids[0], 1, 7);
        const int partner = r.row(r.ids[1], 1, 7);
        // A protected tract pair with the dynamic protection mode stored on the working end.
        r.set(mine, {{"platefrom", partner}, {"we", true}, {"w", 3}, {"p", 4}, {"prmd", "динамический"}});
        r.set(partner, {{"platefrom", mine}, {"we", false}, {"w", 3}, {"p", 4}});
        const Script s = r.script();
        // The prmd command sits after its cross-connection and before the service-channel section.
        // Looping the tract back removes it.
        const qsizetype at = texts(s).indexOf("prmd c1.7 d");
        QVERIFY(at > texts(s).indexOf("ladd c1.7=w.131/e.141"));
        QVERIFY(at < texts(s).indexOf("V3DL ETHW"));
        QCOMPARE(s.at(at).marker, QStringLiteral("DYNAMIC"));
        r.set(mine, {{"zavorottracts", true}});
        QVERIFY(!texts(r.script()).contains("prmd c1.7 d"));
    }

    void boardSections_data()
    {
        // kind is the plate kind written to the slot: 7 for the Ethernet row, 9 for the serial
        // rows. sync is the serial mode; empty leaves the port at its defaults.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sync");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Ethernet") << 7 << QString()
                                  << QStringList{"erld ETH2.1 ON",  "edel eth2.1 all",  "edel eth2.2 all",
                                                 "edel eth2.3 all", "edel eth2.4 all",  "edel eth2.5 all",
                                                 "edel eth2.6 all", "eadd ETH2.1 C2.1", "j2id C2.1 1",
                                                 "j2st C2.1 1",     "j2cl C2.1 OFF"};
        QTest::newRow("serial, asynchronous")
            << 9 << QStringLiteral("A")
            << QStringList{"dadd d2.1 C2.1",  "dmod d2.1 sm=A",    "dmod d2.1 pm=DTE",   "dmod d2.1 intf=V11",
                           "dmod d2.1 cts=N", "dmod d2.1 dtr=OFF", "dmod d2.1 br=OFF",   "dflw d2.1 sc=1",
                           "dflw d2.1 bc=8",  "dflw d2.1 fc=NC",   "dflw d2.1 par=POFF", "dsyn d2.1 R"};
        QTest::newRow("serial, synchronous DCE")
            << 9 << QStringLiteral("S")
            << QStringList{"dadd d2.1 C2.1",      "dmod d2.1 sm=S",    "dmod d2.1 pm=DCE",
                           "dmod d2.1 intf=V11",  "dmod d2.1 cts=CR5", "dmod d2.1 dtr=OFF",
                           "dmod d2.1 br=OFF",    "dinv d2.1 txi=ON",  "dinv d2.1 rxi=OFF",
                           "dinv d2.1 sctei=OFF", "dsyn d2.1 R"};
    }
    void boardSections()
    {
        QFETCH(int, kind);
        QFETCH(QString, sync);
        QFETCH(QStringList, expected);
        rc::config::PlateSlot slot(2);
        slot.setKind(kind);
        // erldEth = true yields the "erld ETH2.1 ON" expected first in the Ethernet row.
        slot.ports().first().erldEth = true;
        if (!sync.isEmpty()) {
            rc::config::PortSettings& p = slot.ports().first();
            p.sync = sync;
            p.par = QStringLiteral("POFF");
            if (sync == QStringLiteral("S")) {
                p.portmode = QStringLiteral("DCE");
                p.cts = QStringLiteral("CR5");
                p.txc = true;
            }
        }
        slot.assignStreams(1, {1});
        std::optional<ScriptProblem> problem;
        // The half-set name given here is the one a problem would name. Every row expects no
        // problem.
        const Script s = boardSection(slot, QStringLiteral("П1 (200001)"), problem);
        QVERIFY2(!problem, problem ? qPrintable(problem->message()) : "");
        // A serial board first deletes all 21 of its ports (ddel d2.1 to d2.21), then configures
        // port 1. The last command carries the FROM REMOTE SYSTEM marker. Other kinds start with
        // the expected commands and send no vcst.
        if (kind == 9) {
            QCOMPARE(texts(s).mid(0, 21).size(), 21);
            QCOMPARE(s.first().text, QStringLiteral("ddel d2.1"));
            QCOMPARE(s.at(20).text, QStringLiteral("ddel d2.21"));
            QCOMPARE(texts(s).mid(21), expected);
            QCOMPARE(s.last().marker, QStringLiteral("FROM REMOTE SYSTEM"));
        } else {
            QCOMPARE(texts(s).mid(0, expected.size()), expected);
            QCOMPARE(texts(s).filter("vcst").size(), 0);
        }
    }

    // Every value that goes into a command is checked; the first that cannot be sent refuses the whole ring
    // and names the half-set and the field.
    void invalidValuesRefuseTheRing_data()
    {
        // Each statement is filled with the ring code and the first device id before it runs.
        // field is the name the problem must report.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("field");
        QTest::newRow("identifier with a quote") << "update devices set j0idw='A\"B',typej0idw=1 where id=%2"
                                                 << "J0IDW";
        QTest::newRow("identifier of 16 characters")
            << "update devices set j1ste='ABCDEFGHIJKLMNOP',typej1ste=1 where id=%2"
            << "J1STE";
        QTest::newRow("identifier not a number 0..255")
            << "update devices set vc3ide='300',typevc3ide=0 where id=%2"
            << "VC3IDE";
        QTest::newRow("Ethernet channel left at its default")
            << "update namering set ethd=1,ethw='Авто',ethe='E.111' where kod=%1"
            << "NameRing.ethw";
        QTest::newRow("Ethernet channel on the wrong side")
            << "update namering set ethd=1,ethw='W.111',ethe='W.111' where kod=%1"
            << "NameRing.ethe";
        QTest::newRow("VC-3 that is no VC-3")
            << "update namering set ethd=2,vc3w='W.250',vc3e='E.200' where kod=%1"
            << "NameRing.vc3w";
        QTest::newRow("control channel left at its default")
            << "update namering set cceoff=0,cce11='W.111',cce12='Авто' where kod=%1"
            << "NameRing.cce12";
        QTest::newRow("J2 of a tract") << "update linksetup%1 set j2st='x\"',typej2st=1 where koddevice=%2"
                                       << "C1.1 J2ST";
        QTest::newRow("channel out of range")
            << "update linksetup%1 set w=64,platefrom=kod where koddevice=%2 and plate=1 and nport=2"
            << "C1.2 W";
    }
    void invalidValuesRefuseTheRing()
    {
        QFETCH(QString, sql);
        QFETCH(QString, field);
        Ring2 r;
        // The fresh ring must pass checkRing first, so the refusal comes from the single change
        // made by the row.
        QVERIFY(!checkRing(r.d.db(), r.ring));
        r.d.exec(sql.arg(r.ring).arg(r.ids[0]));
        const std::optional<ScriptProblem> problem = checkRing(r.d.db(), r.ring);
        QVERIFY(problem);
        QCOMPARE(problem->field, field);
        // The problem names П1, the device that was changed, and its message contains the field.
        // No script is built for that device.
        QCOMPARE(problem->halfSet, QStringLiteral("П1 (200001)"));
        QVERIFY(problem->message().contains(field));
        QVERIFY(deviceSettingsScript(r.d.db(), r.ids[0]).script.isEmpty());
    }

    void matrixWriteTakesTheWorkingCopiesAndTheWindowsSwitches()
    {
        Ring2 r;
        r.d.exec(QStringLiteral("insert into tempdevices select * from devices where loop=?"), {r.ring});
        r.d.exec(QStringLiteral("insert into templinksetup%1 select * from linksetup%1").arg(r.ring));
        const int mine = r.row(r.ids[0], 1, 2);
        // Changes only the working copy: tract C1.2 of П1 becomes a cross-connection to working
        // stream 2 on the west side, which shows as "ladd c1.2=w.121".
        r.d.exec(QStringLiteral("update templinksetup%1 set platefrom=kod,w=2,we=1 where kod=?").arg(r.ring),
                 {mine});
        MatrixSettings m;
        m.ring.ethd = rc::config::RingSettings::Vc3;
        m.ring.vc3w = QStringLiteral("W.200");
        m.ring.vc3e = QStringLiteral("E.200");
        // Three VC-3 switches set explicitly, alongside VC-3 mode with W.200 and E.200 as its
        // channels. The resulting v3en command is compared below.
        m.ring.vc3Switch = {true, true, false};
        const BuiltScript built = matrixWriteScript(r.d.db(), r.ring, r.ids[0], m);
        QVERIFY(built.ok());
        const Script& s = built.script;
        QCOMPARE(texts(s).mid(0, 2), (QStringList{"ldel all", "ladd c1.2=w.121"}));
        // The matrix script has no general section and no board sections, only the
        // cross-connections and channels.
        QVERIFY(!texts(s).contains("erld optic w=OFF")); // no general section, no boards
        QCOMPARE(slice(s, "v3en", 5),
                 (QStringList{"v3en W.100=ON E.100=ON W.200=ON E.200=ON W.300=OFF E.300=OFF", "ETHD VC3",
                              "V3AD W.100=E.100", "V3AD ETHW=W.200", "V3AD ETHE=E.200"}));
        // 21 straight passes, fewer than the 63 of a full settings script.
        QCOMPARE(texts(s).filter(QRegularExpression("^ladd w\\.\\d+=e\\.\\d+$")).size(), 21);
        // The saved table is not what the matrix writes.
        QVERIFY(!texts(r.script()).contains("ladd c1.2=w.121"));
    }

    void propertiesWriteWithAndWithoutSwitching()
    {
        Ring2 r;
        const int mine = r.row(r.ids[0], 1, 4);
        const int partner = r.row(r.ids[1], 1, 4);
        // A protected pair with east as the working side, working stream 9 and protection stream
        // 10. These show below as e.122 and w.132.
        r.set(mine, {{"platefrom", partner}, {"we", false}, {"w", 9}, {"p", 10}});
        r.set(partner, {{"platefrom", mine}, {"we", true}, {"w", 9}, {"p", 10}});
        rc::config::DeviceProperties values = rc::config::DevicePropertiesStore(r.d.db()).load(r.ids[0]);
        values.settings.subnet = QStringLiteral("77"); // edited, not saved
        PropertiesChoice choice;
        // The window's choice per tract: C1.4 is looped back, and every other tract is left as it
        // is (nullopt).
        choice.loopBack = [](int slot, int tract) -> std::optional<bool> {
            if (slot == 1 && tract == 4)
                return true; // the window loops C1.4 back
            return std::nullopt;
        };
        const Script settings = propertiesWriteScript(r.d.db(), values, choice).script;
        QVERIFY(texts(settings).contains("snnr 77"));
        // Looping a protected tract deletes and loops the tract, then each of its two streams,
        // then commits. There is no "ldel all": only the named tract changes.
        QCOMPARE(slice(settings, "ldel c1.4", 7),
                 (QStringList{"ldel c1.4", "ladd c1.4=c1.4", "ldel e.122", "ladd e.122=e.122", "ldel w.132",
                              "ladd w.132=w.132", "cmmt"}));
        // The first command of the looping block carries the RECORD marker.
        QCOMPARE(settings.at(texts(settings).indexOf("ldel c1.4")).marker, QStringLiteral("RECORD"));
        QVERIFY(!texts(settings).contains("ldel all"));

        // Switching only: the script starts with "ldel all" and rebuilds the cross-connections.
        // The edited subnet stays out, and the script ends with "cmmt".
        choice.settings = false;
        choice.switching = true;
        choice.loopBack = [](int, int) -> std::optional<bool> { return false; };
        const Script switching = propertiesWriteScript(r.d.db(), values, choice).script;
        QCOMPARE(switching.first().text, QStringLiteral("ldel all"));
        QVERIFY(texts(switching).contains("ladd c1.4=e.122/w.132"));
        QVERIFY(!texts(switching).contains("snnr 77"));
        QCOMPARE(switching.last().text, QStringLiteral("cmmt"));
    }

    void readScriptAndBoards()
    {
        // The fixed part of the read script: "vcfg" first, then the general section's queries,
        // with the last eight shown below.
        const QStringList fixed = texts(settingsReadScript());
        QCOMPARE(fixed.mid(0, 7), (QStringList{"vcfg", "erld optic w", "v3id w", "v3id e", "v3st w", "v3st e",
                                               "erld optic e"}));
        QCOMPARE(fixed.mid(fixed.size() - 8),
                 (QStringList{"svew", "snnr", "ethm", "ethd", "dcmd", "phtp", "phsl", "astp"}));
        // Lines of the report are separated by ESC (\x1b), and the report ends with the prompt.
        const QString report = QStringLiteral("100001: VCFG REPORT\x1b"
                                              "ECARD 1: 22 E1 PORTS\x1b"
                                              "ECARD 2: NOT INSTALLED\x1b"
                                              "ECARD 3: 1 ETHERNET 10/100 BASE-T PORT\x1b"
                                              "E100001>");
        // Worked from the report: "22 E1 PORTS" gives kind 1, "NOT INSTALLED" kind 11 and
        // "ETHERNET" kind 7.
        QCOMPARE(reportedPlateKind(report, 1), std::optional<int>(1));
        QCOMPARE(reportedPlateKind(report, 2), std::optional<int>(11));
        QCOMPARE(reportedPlateKind(report, 3), std::optional<int>(7));
        // Five queries per tract of an E1 board: 21 × 5 = 105.
        QCOMPARE(boardReadScript(1, 1).size(), 21 * 5);
        // An Ethernet board has the same 84 tract queries, followed by its port's erld and evew.
        QCOMPARE(texts(boardReadScript(3, 7)).mid(21 * 4), (QStringList{"erld ETH3.1", "evew ETH3.1"}));
        QCOMPARE(texts(boardReadScript(2, 8)).mid(0, 5),
                 (QStringList{"dvew D2.1", "dmod d2.1", "dflw d2.1", "dinv d2.1", "dsyn d2.1"}));
    }

    // A read after a write never shows a false difference of the DCC modes: lock transparent, written in the
    // DCC-M form, reads back on both channels of its side.
    void dccModesReadBack_data()
    {
        // stored and shown hold four DCC modes. Per the row names, index 0 is a DCC-R mode and
        // index 2 the DCC-M mode of the same side.
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<bool>("differs");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("DCC-R lock transparent")
            << QList<int>{3, 0, 0, 0} << QStringList{"LOCK TRANSPARENT", "ON", "ON", "ON"} << false
            << QList<int>{3, 0, 0, 0};
        QTest::newRow("DCC-M lock transparent shows on DCC-R too")
            << QList<int>{1, 0, 3, 0} << QStringList{"LOCK TRANSPARENT", "ON", "LOCK TRANSPARENT", "ON"}
            << false << QList<int>{1, 0, 3, 0};
        // Reading "LOCK TRANSPARENT" sets mode 3, "TRANSPARENT" sets 2 and "ON" sets 0. From
        // {0,0,0,0} this gives {3,0,0,2} and a non-empty list of differences.
        QTest::newRow("a real difference")
            << QList<int>{0, 0, 0, 0} << QStringList{"LOCK TRANSPARENT", "ON", "ON", "TRANSPARENT"} << true
            << QList<int>{3, 0, 0, 2};
    }
    void dccModesReadBack()
    {
        QFETCH(QList<int>, stored);
        QFETCH(QStringList, read);
        QFETCH(bool, differs);
        QFETCH(QList<int>, shown);
        rc::config::DeviceProperties p;
        p.id = 1;
        for (int i = 0; i < 4; ++i)
            p.settings.dcc[std::size_t(i)] = stored.at(i);
        // applyReadValues changes p in place to what was read and returns the differences. An
        // empty list means the read matches the stored modes.
        const QStringList differences = applyReadValues({{"dcc", QVariant(read)}}, p);
        QCOMPARE(!differences.isEmpty(), differs);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(p.settings.dcc[std::size_t(i)], shown.at(i));
    }
};

QTEST_GUILESS_MAIN(TstWriteScripts)
#include "tst_write_scripts.moc"
