// The tract assignment model on a real database: channel names, occupancy of a side, the free-stream
// balance, the transit map's stored form, the loop-back rebuild, the link rules and the slot rules.
#include "ConfigFixture.h"
#include "config/model/Channels.h"
#include "config/model/LinkRules.h"
#include "config/model/LoopBack.h"
#include "config/model/PlateSlot.h"
#include "config/model/RingSnapshot.h"
#include "config/model/TransitMap.h"

#include <QtTest>

using namespace rc::config;
using rc::testing::ConfigDb;

// QtTest runs each private slot as a test; a slot ending in _data fills the table that the slot of
// the same name then reads row by row through QFETCH.
class TestConfigModel : public QObject
{
    Q_OBJECT

private slots:
    void channelNames_data();
    void channelNames();
    void tractEndTexts();
    void transitMapStoredForm();
    void ringChannelFieldsValidated_data();
    void ringChannelFieldsValidated();

    void occupancy_data();
    void occupancy();
    void balance_data();
    void balance();

    void loopBackOnFourHalfSets_data();
    void loopBackOnFourHalfSets();
    void loopBackOnWorkingCopies();

    void linkRulesKeepLinksSymmetric();
    void pairStreamsByRank();

    void serialStreamRules();
};

// In these rows the name's middle digit runs 1..7 before the last digit steps, so 7 is "171" and 8
// is "112"; 0 and 64 lie outside the named channels and get an empty name.
void TestConfigModel::channelNames_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << "111";
    QTest::newRow("2") << 2 << "121";
    QTest::newRow("5") << 5 << "151";
    QTest::newRow("7") << 7 << "171";
    QTest::newRow("8") << 8 << "112";
    QTest::newRow("21") << 21 << "173";
    QTest::newRow("22") << 22 << "211";
    QTest::newRow("63") << 63 << "373";
    QTest::newRow("0 has no name") << 0 << "";
    QTest::newRow("64 has no name") << 64 << "";
}

void TestConfigModel::channelNames()
{
    QFETCH(int, channel);
    QFETCH(QString, name);
    // The reverse lookups run only for named channels; with either a W. or an E. prefix,
    // channelOfText gives the same channel, so the side never changes the number.
    QCOMPARE(channelName(channel), name);
    if (!name.isEmpty()) {
        QCOMPARE(channelOfName(name), channel);
        QCOMPARE(channelOfText(QStringLiteral("W.") + name), channel);
        QCOMPARE(channelOfText(QStringLiteral("E.") + name), channel);
    }
    // Every name parses back to its own channel.
    for (int c = 1; c <= ChannelCount; ++c)
        QCOMPARE(channelOfName(channelName(c)), c);
    // The automatic choice, an empty text, W.100 and W.181 (no channel has those names) and the
    // four-digit W.1511 all read as channel 0.
    for (const QString& text : {QStringLiteral("Авто"), QString(), QStringLiteral("W.100"),
                                QStringLiteral("W.181"), QStringLiteral("W.1511")})
        QCOMPARE(channelOfText(text), 0);
}

void TestConfigModel::tractEndTexts()
{
    // The we flag decides which end carries the working channel: true puts w on the west and p on
    // the east, false swaps the prefixes, and a w of 0 gives an empty working text.
    LinkRow row;
    row.w = 5;
    row.p = 5;
    row.we = true;
    QCOMPARE(row.workingText(), QStringLiteral("W.151"));
    QCOMPARE(row.protectionText(), QStringLiteral("E.151"));
    row.we = false;
    QCOMPARE(row.workingText(), QStringLiteral("E.151"));
    QCOMPARE(row.protectionText(), QStringLiteral("W.151"));
    row.w = 0;
    QCOMPARE(row.workingText(), QString());
    // channelText builds the same prefixed name from a side; vc3Text writes the block number
    // followed by 00, so block 3 on the west is W.300.
    QCOMPARE(channelText(Side::East, 63), QStringLiteral("E.373"));
    QCOMPARE(vc3Text(Side::West, 3), QStringLiteral("W.300"));
}

void TestConfigModel::transitMapStoredForm()
{
    // The two-half-set ring is here only to give the map a Devices row to be stored in and read
    // back from.
    ConfigDb d;
    const int ring = d.addRing(QStringLiteral("К"));
    const QList<int> ids = d.addClosedRing(ring, 2);
    TransitMap map;
    // Each position p from 1 to 63 keeps 100 plus its east channel, so set(3, 5) gives code 105
    // and set(63, 63) gives 163; a position without an entry, or outside the range, reads as code
    // 1.
    QCOMPARE(map.toText().size(), 66);
    QVERIFY(map.isClear());
    map.set(3, 5);
    map.set(63, 63);
    QCOMPARE(map.code(3), 105);
    QCOMPARE(map.code(63), 163);
    QCOMPARE(map.code(64), 1);
    map.set(64, 1); // position outside 1..63: ignored
    QCOMPARE(map.code(64), 1);
    // Written through SQL and read back, the text keeps its length and codes: index 2 holds
    // position 3's code 105, and index 0, an untouched position, holds 1.
    d.exec(QStringLiteral("update devices set wzavorot=? where id=?"), {map.toText(), ids[0]});
    const QString stored =
        d.scalar(QStringLiteral("select wzavorot from devices where id=?"), {ids[0]}).toString();
    QCOMPARE(stored.size(), 66);
    QCOMPARE(stored.at(2).unicode(), char16_t(105));
    QCOMPARE(stored.at(0).unicode(), char16_t(1));
    // fromText restores an equal map, and LoopBack reads the entry straight from the Devices row:
    // position 3 gives east channel 5, and the empty position 4 gives 0.
    QCOMPARE(TransitMap::fromText(stored), map);
    QCOMPARE(LoopBack(d.db()).transitValue(ids[0], 3), 5);
    QCOMPARE(LoopBack(d.db()).transitValue(ids[0], 4), 0);
    // A missing map, a short one and codes outside 101..163 read as no transit.
    QVERIFY(TransitMap::fromText(QString()).isClear());
    // The third character of the short text is 'i', code 105, so position 3 still gives east
    // channel 5.
    QCOMPARE(TransitMap::fromText(QStringLiteral("\x01\x01i")).eastChannel(3), 5);
    QVERIFY(TransitMap::fromText(QString(66, QChar(100))).isClear());
    QVERIFY(TransitMap::fromText(QString(66, QChar(200))).isClear());
    // Clearing a position writes code 1, never 100.
    map.set(3, 0);
    QCOMPARE(map.code(3), 1);
}

void TestConfigModel::ringChannelFieldsValidated_data()
{
    // Each row sets one text field of the ring settings; valid tells whether validate, save and
    // the reload must all accept it.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ethw Авто") << "ethw"
                               << "Авто" << true;
    QTest::newRow("ethw empty") << "ethw"
                                << "" << true;
    QTest::newRow("ethw W.151") << "ethw"
                                << "W.151" << true;
    QTest::newRow("ethw on the east side") << "ethw"
                                           << "E.151" << false;
    QTest::newRow("ethe E.373") << "ethe"
                                << "E.373" << true;
    QTest::newRow("cce11 not a channel") << "cce11"
                                         << "W.181" << false;
    QTest::newRow("cce12 with a command in it") << "cce12"
                                                << "E.111\rcmmt" << false;
    QTest::newRow("vc3w W.200") << "vc3w"
                                << "W.200" << true;
    // A VC-3 field is bound to its side: vc3e refuses a west name, and E.400 is refused as well.
    QTest::newRow("vc3e W.200") << "vc3e"
                                << "W.200" << false;
    QTest::newRow("vc3e E.400") << "vc3e"
                                << "E.400" << false;
}

void TestConfigModel::ringChannelFieldsValidated()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("К"));
    RingSettings s;
    s.ethd = RingSettings::E1;
    // The field name picks the member that receives the value; any name not listed falls through
    // to vc3e.
    QString* target = field == "ethw"    ? &s.ethw
                      : field == "ethe"  ? &s.ethe
                      : field == "cce11" ? &s.cce11
                      : field == "cce12" ? &s.cce12
                      : field == "vc3w"  ? &s.vc3w
                                         : &s.vc3e;
    *target = value;
    // validate and save must agree: save returns a non-empty refusal exactly in the rows where
    // validate reports one.
    QCOMPARE(s.validate().isEmpty(), valid);
    const QString refusal = s.save(d.db(), kod);
    QCOMPARE(refusal.isEmpty(), valid);
    // The column is named after the row's field, so the text is read back straight from this
    // ring's NameRing row.
    const QString stored =
        d.scalar(QStringLiteral("select %1 from namering where kod=?").arg(field), {kod}).toString();
    QCOMPARE(stored == value, valid); // a refused value is not written
    // A refused save leaves the row as it was, so the loaded settings differ from s; an accepted
    // save loads back into an equal object.
    QCOMPARE(RingSettings::load(d.db(), kod) == s, valid);
}

// A ring of three half-sets; the first one (A) has two tracts: working channel 5 to the west (linked) and an
// unlinked tract end with working channel 9 to the east and protection channel 12 to the west.
void TestConfigModel::occupancy_data()
{
    // Each row is checked on both sides of A; the expected lists are comma-joined in ascending
    // order, which is the form ChannelSet::toString returns.
    QTest::addColumn<QVariantMap>("ring");   // NameRing fields
    QTest::addColumn<QVariantMap>("device"); // Devices fields of A
    QTest::addColumn<int>("sources");        // OccupancySources
    QTest::addColumn<QString>("west");       // channels taken on A's west side
    QTest::addColumn<QString>("east");       // and on its east side
    const int hop = occupancy::transitHop.toInt();
    const int assignment = occupancy::channelAssignment.toInt();
    // range joins an optional prefix and every channel from..to with commas: range(43, 63, "5")
    // gives "5,43,44,…,63".
    auto range = [](int from, int to, const QString& prefix = {}) {
        QStringList out;
        if (!prefix.isEmpty())
            out << prefix;
        for (int c = from; c <= to; ++c)
            out << QString::number(c);
        return out.join(u',');
    };
    // With the transit-hop sources only the linked tract's west channel 5 counts; the
    // channel-assignment sources also count the unlinked end, adding protection channel 12 on the
    // west and working channel 9 on the east.
    QTest::newRow("tract ends, linked only") << QVariantMap{} << QVariantMap{} << hop << "5"
                                             << "";
    QTest::newRow("tract ends, all") << QVariantMap{} << QVariantMap{} << assignment << "5,12"
                                     << "9";
    QTest::newRow("ethernet E1 'Авто' reserves nothing")
        << QVariantMap{{"ethd", 1}, {"ethw", "Авто"}, {"ethe", "Авто"}} << QVariantMap{} << hop << "5"
        << "";
    // W.121 reserves channel 2 on the west and E.131 channel 3 on the east; with ethd 0 the same
    // kind of text reserves nothing.
    QTest::newRow("ethernet E1 channel")
        << QVariantMap{{"ethd", 1}, {"ethw", "W.121"}, {"ethe", "E.131"}} << QVariantMap{} << hop << "2,5"
        << "3";
    QTest::newRow("ethernet on DCCR reserves nothing")
        << QVariantMap{{"ethd", 0}, {"ethw", "W.121"}} << QVariantMap{} << hop << "5"
        << "";
    // A VC-3 name reserves a block of 21: 300 covers 43..63 and 200 covers 22..42. Each side reads
    // only its own field, so a west field holding an east name reserves nothing.
    QTest::newRow("ethernet VC-3: each side reads its own field")
        << QVariantMap{{"ethd", 2}, {"vc3w", "W.300"}, {"vc3e", "E.200"}} << QVariantMap{} << hop
        << range(43, 63, "5") << range(22, 42);
    QTest::newRow("ethernet VC-3 named on the wrong side")
        << QVariantMap{{"ethd", 2}, {"vc3w", "E.200"}, {"vc3e", ""}} << QVariantMap{} << hop << "5"
        << "";
    // The ring's we200 switch takes 22..42 on both sides, on top of A's tract channel 5.
    QTest::newRow("VC-3 switch 200 on both sides")
        << QVariantMap{{"we200", true}} << QVariantMap{} << hop << range(22, 42, "5") << range(22, 42);
    // With the service channel on, W.111 takes channel 1 on the west and E.373 channel 63 on the
    // east; with cceoff set, neither is reserved.
    QTest::newRow("service channel on")
        << QVariantMap{{"cceoff", false}, {"cce11", "W.111"}, {"cce12", "E.373"}} << QVariantMap{} << hop
        << "1,5"
        << "63";
    QTest::newRow("service channel off")
        << QVariantMap{{"cceoff", true}, {"cce11", "W.111"}} << QVariantMap{} << hop << "5"
        << "";
    // Transit position 3 holding code 105 takes channel 3 on the west and channel 5 on the east.
    QTest::newRow("transit map position 3 code 105")
        << QVariantMap{} << QVariantMap{{"wzavorot", QString(2, QChar(1)) + QChar(105)}} << hop << "3,5"
        << "5";
    // A's own flags act per side: w300 takes 43..63 on the west and e100 takes 1..21 on the east.
    QTest::newRow("half-set VC-3 flags") << QVariantMap{} << QVariantMap{{"w300", true}, {"e100", true}}
                                         << hop << range(43, 63, "5") << range(1, 21);
    // The channel-assignment sources count only tract ends, so the same transit entry and flag
    // leave the lists of the "tract ends, all" row unchanged.
    QTest::newRow("assignment ignores transit and flags")
        << QVariantMap{} << QVariantMap{{"wzavorot", QString(2, QChar(1)) + QChar(105)}, {"w300", true}}
        << assignment << "5,12"
        << "9";
}

void TestConfigModel::occupancy()
{
    QFETCH(QVariantMap, ring);
    QFETCH(QVariantMap, device);
    QFETCH(int, sources);
    QFETCH(QString, west);
    QFETCH(QString, east);
    ConfigDb d;
    // The row's ring fields go to addRing, and its device fields are written by column name into
    // A's Devices row before any tract exists.
    const int kod = d.addRing(QStringLiteral("К"), ring);
    const QList<int> ids = d.addClosedRing(kod, 3);
    for (auto it = device.cbegin(); it != device.cend(); ++it)
        d.exec(QStringLiteral("update devices set %1=? where id=?").arg(it.key()), {it.value(), ids[0]});
    // A (index 0) and the third half-set get tracts on slot 1 port 1 with working channel 5, and
    // these two are linked; A's tract on port 2 stays unlinked.
    const int a = d.addTract(kod, ids[0], 1, 1, 5, true);
    const int b = d.addTract(kod, ids[2], 1, 1, 5, false);
    d.link(kod, a, b);
    d.addTract(kod, ids[0], 1, 2, 9, false, 12);

    // The snapshot reads the saved tables once; occupied and isFree then answer from it for any
    // side and half-set.
    const RingSnapshot snapshot = RingSnapshot::load(d.db(), TableSet::saved(kod));
    const auto flags = OccupancySources::fromInt(sources);
    QCOMPARE(snapshot.occupied(Side::West, ids[0], flags).toString(), west);
    QCOMPARE(snapshot.occupied(Side::East, ids[0], flags).toString(), east);
    // The ring's own reservations reach every half-set; the other half-sets hold none of A's.
    const ChannelSet ringOnly = snapshot.occupied(Side::East, ids[1], flags);
    QVERIFY(!ringOnly.contains(9));
    // isFree agrees with occupied: A's linked west channel 5 is taken in every row.
    QCOMPARE(snapshot.isFree(Side::West, ids[0], 5, flags), false);
}

void TestConfigModel::balance_data()
{
    // The expected values are written as differences: against E1, DCCR gives 1 more and VC-3 gives
    // 21 fewer than DCCR, while control channels on take 1 more from E1.
    QTest::addColumn<QVariantMap>("ring");
    QTest::addColumn<int>("expected");
    // Two E1 tracts and one stream tract with working channels on both ends count 2 each (both ends are
    // joined rows); an Ethernet port pair and a tract without a partner channel do not count.
    QTest::newRow("DCCR, control channels off") << QVariantMap{{"ethd", 0}, {"cceoff", true}} << 125 - 6 + 1;
    QTest::newRow("E1") << QVariantMap{{"ethd", 1}, {"cceoff", true}} << 125 - 6;
    QTest::newRow("VC-3") << QVariantMap{{"ethd", 2}, {"cceoff", true}} << 125 - 6 + 1 - 21;
    QTest::newRow("E1, control channels on") << QVariantMap{{"ethd", 1}, {"cceoff", false}} << 125 - 6 - 1;
}

void TestConfigModel::balance()
{
    QFETCH(QVariantMap, ring);
    QFETCH(int, expected);
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("К"), ring);
    const QList<int> ids = d.addClosedRing(kod, 2);
    // Three tract pairs on slot 1 ports 1..3; in the third pair the second end's working channel
    // is 0, which makes it the tract without a partner channel.
    d.link(kod, d.addTract(kod, ids[0], 1, 1, 1), d.addTract(kod, ids[1], 1, 1, 1, false));
    d.link(kod, d.addTract(kod, ids[0], 1, 2, 2), d.addTract(kod, ids[1], 1, 2, 2, false));
    d.link(kod, d.addTract(kod, ids[0], 1, 3, 3), d.addTract(kod, ids[1], 1, 3, 0, false));
    // stream adds a stream row of slot 2 (adjust false, stream 1 on port 1) with working channel
    // w.
    const auto stream = [&](int device, int w) {
        return d.addRow(
            kod,
            {{"koddevice", device}, {"plate", 2}, {"adjust", false}, {"nport", 1}, {"npotok", 1}, {"w", w}});
    };
    d.link(kod, stream(ids[0], 4), stream(ids[1], 4));
    // ethPort adds a port row of slot 2 with plateto 6 and linksetup false; its channel 7 leaves
    // the balance unchanged.
    const auto ethPort = [&](int device) {
        return d.addRow(kod, {{"koddevice", device},
                              {"plate", 2},
                              {"plateto", 6},
                              {"nport", 1},
                              {"linksetup", false},
                              {"w", 7}});
    };
    d.link(kod, ethPort(ids[0]), ethPort(ids[1]));
    QCOMPARE(RingSnapshot::load(d.db(), TableSet::saved(kod)).freeStreamBalance(), expected);
}

// Ring A-B-C-D (west to east, closed): the tract's east end is D, the walk goes west. Ring flags and half-set
// fields vary by case; `entries` lists "half-set index:position=east channel" of every stored entry.
void TestConfigModel::loopBackOnFourHalfSets_data()
{
    QTest::addColumn<int>("west");  // index of the tract's west end
    QTest::addColumn<int>("wWest"); // its working channel
    QTest::addColumn<int>("wEast"); // working channel of the east end (D)
    QTest::addColumn<QVariantMap>("ring");
    QTest::addColumn<QString>("breakLink"); // "" or the index whose DiagramD0 is cleared
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("problem"); // "", "free" or "open"

    // D is index 3, and the west end's index sets how far the walk goes. Entries appear only on
    // the half-sets strictly between the ends, each keyed by the channel that arrives from the
    // west and holding the channel sent on east.
    QTest::newRow("neighbours: no entry") << 2 << 7 << 7 << QVariantMap{} << "" << QStringList{} << "";
    QTest::newRow("across three: one entry on the middle one")
        << 1 << 9 << 4 << QVariantMap{} << "" << QStringList{"2:9=4"} << "";
    // From A on 9 to D on 4, B maps 9 to a hop channel and C maps that channel to 4; channel 1
    // between B and C is taken, so the lowest free channel, 2, is chosen.
    QTest::newRow("across four: the hop takes the lowest free channel")
        << 0 << 9 << 4 << QVariantMap{} << "" << QStringList{"2:2=4", "1:9=2"} << "";
    // The we100 switch removes 1..21 from the hop candidates, so the hop becomes 22.
    QTest::newRow("VC-3 switch 100: no hop in 1..21")
        << 0 << 30 << 25 << QVariantMap{{"we100", true}} << "" << QStringList{"2:22=25", "1:30=22"} << "";
    // Clearing B's DiagramD0 breaks the chain, so the rebuild stores no entry and reports an open
    // chain.
    QTest::newRow("open chain: nothing stored, reported")
        << 0 << 9 << 4 << QVariantMap{} << "1" << QStringList{} << "open";
    // With all three VC-3 switches on, no hop channel is left, so nothing is stored and a missing
    // free channel is reported.
    QTest::newRow("no free channel: nothing stored, reported")
        << 0 << 9 << 4 << QVariantMap{{"we100", true}, {"we200", true}, {"we300", true}} << ""
        << QStringList{} << "free";
}

void TestConfigModel::loopBackOnFourHalfSets()
{
    QFETCH(int, west);
    QFETCH(int, wWest);
    QFETCH(int, wEast);
    QFETCH(QVariantMap, ring);
    QFETCH(QString, breakLink);
    QFETCH(QStringList, entries);
    QFETCH(QString, problem);
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("К"), ring);
    const QList<int> ids = d.addClosedRing(kod, 4);
    // Every map starts full of code 150, so any old entry the rebuild failed to replace would show
    // up among the stored entries.
    d.exec(QStringLiteral("update devices set wzavorot=? where loop=?"), {QString(66, QChar(150)), kod});
    if (!breakLink.isEmpty())
        d.exec(QStringLiteral("update devices set diagramD0=0 where id=?"), {ids[breakLink.toInt()]});
    const int east = d.addTract(kod, ids[3], 1, 1, wEast, true);
    d.link(kod, east, d.addTract(kod, ids[west], 1, 1, wWest, false));
    // Channel 1 between B and C is taken by a tract of their own; the old maps are replaced by the rebuild.
    if (west == 0 && !ring.contains(QStringLiteral("we100")))
        d.link(kod, d.addTract(kod, ids[1], 2, 1, 1, false), d.addTract(kod, ids[2], 2, 1, 1, true));

    // AutoZavorot rebuilds the ring's transit maps from its linked tracts and returns a report of
    // the problems it met.
    const TransitReport report = LoopBack(d.db()).AutoZavorot(kod);
    QStringList stored;
    // Each stored entry becomes an index:position=channel text; both lists are sorted so that the
    // order of the entries does not matter.
    for (int i = 0; i < 4; ++i) {
        const TransitMap map = TransitMap::fromText(
            d.scalar(QStringLiteral("select wzavorot from devices where id=?"), {ids[i]}).toString());
        for (int pos = 1; pos <= 63; ++pos)
            if (map.eastChannel(pos))
                stored << QStringLiteral("%1:%2=%3").arg(i).arg(pos).arg(map.eastChannel(pos));
    }
    std::sort(stored.begin(), stored.end());
    std::sort(entries.begin(), entries.end());
    QCOMPARE(stored, entries);
    if (problem.isEmpty()) {
        QVERIFY(report.ok());
        return;
    }
    // A failing case gives exactly one problem. It runs from D, the east end, to A and names the
    // tract C1.1, and its text names both half-sets, П4 and П1.
    QCOMPARE(report.problems.size(), 1);
    const TransitProblem& p = report.problems.first();
    QCOMPARE(p.kind, problem == "open" ? TransitProblem::OpenChain : TransitProblem::NoFreeChannel);
    QCOMPARE(p.from, ids[3]);
    QCOMPARE(p.to, ids[0]);
    QCOMPARE(p.tract, QStringLiteral("C1.1"));
    const QStringList texts = report.texts(RingSnapshot::load(d.db(), TableSet::saved(kod)));
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QStringLiteral("П4")) && texts.first().contains(QStringLiteral("П1")),
             qPrintable(texts.first()));
}

void TestConfigModel::loopBackOnWorkingCopies()
{
    // The same rebuild on the port matrix's copies, with its own ring settings; the saved maps stay.
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("К"));
    const QList<int> ids = d.addClosedRing(kod, 3);
    // A three-half-set ring: east end C on channel 4, west end A on 9, so a single entry on B at
    // position 9 is expected.
    const int east = d.addTract(kod, ids[2], 1, 1, 4, true);
    d.link(kod, east, d.addTract(kod, ids[0], 1, 1, 9, false));
    // createWorkingCopies copies the ring's link rows into templinksetup<kod> and its Devices rows
    // into tempdevices, 2 and 3 rows here.
    LinkRules::createWorkingCopies(d.db(), kod);
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from templinksetup%1").arg(kod)).toInt(), 2);
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from tempdevices where loop=?"), {kod}).toInt(), 3);
    RingSettings settings;
    settings.vc3Switch = {true, false, false};
    const TransitReport report = LoopBack(d.db()).AutoZavorot(TableSet::workingCopy(kod), settings);
    QVERIFY(report.ok());
    QCOMPARE(report.entries, 1);
    // The entry is written to tempdevices only; the saved Devices row stays NULL until copyBack
    // writes the working map over it.
    const QString working =
        d.scalar(QStringLiteral("select wzavorot from tempdevices where id=?"), {ids[1]}).toString();
    QCOMPARE(TransitMap::fromText(working).eastChannel(9), 4);
    QVERIFY(d.scalar(QStringLiteral("select wzavorot from devices where id=?"), {ids[1]}).isNull());
    LinkRules::copyBack(d.db(), kod);
    QCOMPARE(d.scalar(QStringLiteral("select wzavorot from devices where id=?"), {ids[1]}).toString(),
             working);
    // dropWorkingCopies removes this ring's rows from tempdevices.
    LinkRules::dropWorkingCopies(d.db(), kod);
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from tempdevices where loop=?"), {kod}).toInt(), 0);
}

void TestConfigModel::linkRulesKeepLinksSymmetric()
{
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("К"));
    const QList<int> ids = d.addClosedRing(kod, 3);
    const int a = d.addTract(kod, ids[0], 1, 1, 3);
    const int b = d.addTract(kod, ids[1], 1, 1, 3, false);
    const int c = d.addTract(kod, ids[2], 1, 1, 5);
    for (const TableSet& tables : {TableSet::saved(kod)}) {
        LinkRules rules(d.db(), tables);
        // link writes each row's kod into the other row's platefrom, so both sides point at each
        // other.
        rules.link(a, b);
        QCOMPARE(d.field(kod, a, "platefrom").toInt(), b);
        QCOMPARE(d.field(kod, b, "platefrom").toInt(), a);
        // Linking b to c frees a.
        rules.link(b, c);
        QCOMPARE(d.field(kod, a, "platefrom").toInt(), 0);
        QCOMPARE(d.field(kod, c, "platefrom").toInt(), b);
        QCOMPARE(d.field(kod, b, "prmd").toString(), QStringLiteral("отсутствует"));
        // unlink(c, true) clears the pair on both rows and, with true here, also both working
        // channels.
        rules.unlink(c, true);
        QCOMPARE(d.field(kod, b, "platefrom").toInt(), 0);
        QCOMPARE(d.field(kod, c, "w").toInt(), 0);
        QCOMPARE(d.field(kod, b, "w").toInt(), 0);
        // A one-sided link and a link to a missing row are repaired, with the channels.
        d.exec(QStringLiteral("update linksetup%1 set platefrom=?,w=7 where kod=?").arg(kod), {c, a});
        d.exec(QStringLiteral("update linksetup%1 set platefrom=9999,w=8 where kod=?").arg(kod), {b});
        // removeDanglingLinks returns how many rows it repaired, clearing both the link and the
        // channel; a second run finds nothing left.
        QCOMPARE(rules.removeDanglingLinks(), 2);
        QCOMPARE(d.field(kod, a, "platefrom").toInt(), 0);
        QCOMPARE(d.field(kod, a, "w").toInt(), 0);
        QCOMPARE(d.field(kod, b, "platefrom").toInt(), 0);
        QCOMPARE(rules.removeDanglingLinks(), 0);
    }
}

void TestConfigModel::pairStreamsByRank()
{
    // Ethernet ports with 3 and 5 assigned streams: 3 stream pairs, lowest with lowest; 2 streams stay free.
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("К"));
    const QList<int> ids = d.addClosedRing(kod, 2);
    // port adds an Ethernet port row of slot 1; streams adds one stream row per number in the
    // order given and returns their kods in that same order.
    const auto port = [&](int device) {
        return d.addRow(
            kod, {{"koddevice", device}, {"plate", 1}, {"plateto", 6}, {"nport", 1}, {"linksetup", false}});
    };
    const auto streams = [&](int device, QList<int> numbers) {
        QList<int> out;
        for (int n : numbers)
            out << d.addRow(
                kod, {{"koddevice", device}, {"plate", 1}, {"adjust", false}, {"nport", 1}, {"npotok", n}});
        return out;
    };
    const int pa = port(ids[0]);
    const int pb = port(ids[1]);
    const QList<int> sa = streams(ids[0], {7, 2, 4});
    const QList<int> sb = streams(ids[1], {1, 3, 5, 6, 9});
    LinkRules rules(d.db(), TableSet::saved(kod));
    // The ports are linked first. pairStreams then orders each side's streams by number and links
    // them rank by rank, 2, 4, 7 against 1, 3, 5, so 6 and 9 stay unlinked.
    rules.link(pa, pb);
    rules.pairStreams(pa, pb);
    QCOMPARE(d.field(kod, sa[1], "platefrom").toInt(), sb[0]); // 2 - 1
    QCOMPARE(d.field(kod, sa[2], "platefrom").toInt(), sb[1]); // 4 - 3
    QCOMPARE(d.field(kod, sa[0], "platefrom").toInt(), sb[2]); // 7 - 5
    QCOMPARE(d.field(kod, sb[2], "platefrom").toInt(), sa[0]);
    QCOMPARE(d.field(kod, sb[3], "platefrom").toInt(), 0);
    QCOMPARE(d.field(kod, sb[4], "platefrom").toInt(), 0);
}

void TestConfigModel::serialStreamRules()
{
    struct Case
    {
        const char* br;
        int need;
    };
    // streamsNeeded reads the speed code: OFF, 35 and text give 0, 1 and 25 need 1, 26 and 32 need
    // 2, 33 needs 3 and 34 needs 5.
    for (const Case& c : {Case{"OFF", 0}, Case{"1", 1}, Case{"25", 1}, Case{"26", 2}, Case{"32", 2},
                          Case{"33", 3}, Case{"34", 5}, Case{"35", 0}, Case{"x", 0}})
        QCOMPARE(PlateSlot::streamsNeeded(QString::fromLatin1(c.br)), c.need);

    // Slot 2 holds a two-port serial plate: port 1 needs 5 streams, port 2 needs 2, and stream 3
    // already belongs to port 2.
    PlateSlot slot(2);
    slot.setKind(plate::Serial2);
    slot.port(1)->br = QStringLiteral("34"); // five streams
    slot.port(2)->br = QStringLiteral("26"); // two
    slot.streams()[2].port = 2;              // stream 3 held by port 2 before
    // distributeSerialStreams keeps the streams a port already holds and fills the rest from the
    // lowest free ones. Port 2 keeps 3 and adds 7, port 1 gets 1, 2, 4, 5, 6, and nThread follows
    // the count.
    slot.distributeSerialStreams();
    QCOMPARE(slot.streamsOf(1), (QList<int>{1, 2, 4, 5, 6}));
    QCOMPARE(slot.streamsOf(2), (QList<int>{3, 7}));
    QCOMPARE(slot.port(1)->nThread, 5);
    // Fewer needed: the lowest streams stay.
    slot.port(1)->br = QStringLiteral("30");
    slot.distributeSerialStreams();
    QCOMPARE(slot.streamsOf(1), (QList<int>{1, 2}));
    // The assigned streams are 1, 2, 3 and 7, so index 4 is the first unassigned one.
    QCOMPARE(slot.displayStreams().first().stream, 1);
    QCOMPARE(slot.displayStreams().at(4).port, 0); // unassigned streams after the assigned ones

    // Going asynchronous with speed code 30 lowers it to 17; synchronous keeps it.
    slot.port(1)->sync = QStringLiteral("S");
    slot.setSync(1, QStringLiteral("A"));
    QCOMPARE(slot.port(1)->br, QStringLiteral("17"));
    // brmatrix joins the mode letter to a speed code: A_8 while the port is asynchronous, S_17
    // once it is synchronous again and keeps 17, and OFF for an Ethernet6 plate.
    QCOMPARE(PlateSlot::brmatrix(plate::Serial2, *slot.port(1)), QStringLiteral("A_8"));
    slot.setSync(1, QStringLiteral("S"));
    QCOMPARE(PlateSlot::brmatrix(plate::Serial2, *slot.port(1)), QStringLiteral("S_17"));
    QCOMPARE(PlateSlot::brmatrix(plate::Ethernet6, *slot.port(1)), QStringLiteral("OFF"));
}

QTEST_GUILESS_MAIN(TestConfigModel)
#include "tst_config_model.moc"
