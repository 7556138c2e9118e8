// The port matrix without its window, on a real database: cells and their refusals, the automatic
// assignment of ports and channels with the transit maps, "Очистить", the save, the ring-wide channel rules
// of the channel windows and the printed plan read back.
#include "ConfigFixture.h"
#include "ZipEntries.h"
#include "config/model/LinkRules.h"
#include "config/model/MatrixReport.h"
#include "config/model/PortMatrix.h"
#include "config/model/RingChannels.h"

#include <QtTest>

using namespace rc::config;
using rc::testing::ConfigDb;
using rc::testing::E1Ring;
using rc::testing::e1Ring;
using rc::testing::ethernetPort;
using rc::testing::zipMember;

class TestConfigMatrix : public QObject
{
    Q_OBJECT
private slots:
    void cellsAreSymmetric_data();
    void cellsAreSymmetric();
    void cellChanges_data();
    void cellChanges();
    void automaticAssignmentAcrossTheRing();
    void adjacentPair_data();
    void adjacentPair();
    void channelSources_data();
    void channelSources();
    void portClasses();
    void ethernetStreamsPairedByRank_data();
    void ethernetStreamsPairedByRank();
    void clearThenCloseChangesNothing();
    void saveWritesEverythingBack();
    void ringChannels_data();
    void ringChannels();
    void printedPlan();
};

// Two half-sets: a value in one cell is the value of its mirror, stored for the pair whichever direction
// its row has, and only in the working copy until the save.
void TestConfigMatrix::cellsAreSymmetric_data()
{
    QTest::addColumn<QString>("stored"); // the pair's Briges row before opening
    QTest::newRow("no row") << "";
    QTest::newRow("row first to second") << "ab";
    QTest::newRow("row second to first") << "ba";
}

void TestConfigMatrix::cellsAreSymmetric()
{
    QFETCH(QString, stored);
    ConfigDb d;
    const E1Ring r = e1Ring(d, 2, 3);
    const int a = r.ids[0];
    const int b = r.ids[1];
    if (!stored.isEmpty())
        d.exec(QStringLiteral(
                   "insert into briges (devicefrom,deviceto,chanelcount,kodnamering) values (?,?,1,?)"),
               {stored == "ab" ? a : b, stored == "ab" ? b : a, r.kod});
    const QStringList before = d.savedState(r.kod);

    PortMatrix m(d.db(), r.kod);
    m.open();
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.request(1, 0), stored.isEmpty() ? 0 : 1);
    const PortMatrix::Change change = m.typed(1, 0, 2);
    QVERIFY(change.accepted);
    QVERIFY(!change.notice);
    QCOMPARE(m.request(0, 1), 2);
    QCOMPARE(m.request(1, 0), 2);
    QCOMPARE(d.column(QStringLiteral("select chanelcount from tempbriges where kodnamering=?"), {r.kod}),
             QStringList{"2"});
    QCOMPARE(d.savedState(r.kod), before);

    QVERIFY(m.save().isEmpty());
    QCOMPARE(d.column(QStringLiteral("select chanelcount from briges where kodnamering=?"), {r.kod}),
             QStringList{"2"});
    m.close();
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from tempbriges where kodnamering=?"), {r.kod}).toInt(),
             0);
}

// Typed values and the step buttons on two half-sets with `ports` E1 ports each, `linked` of them linked to
// each other, the cell holding `request` when the matrix opens.
void TestConfigMatrix::cellChanges_data()
{
    QTest::addColumn<int>("ports");
    QTest::addColumn<int>("linked");
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("action"); // "type N", "up", "down"
    QTest::addColumn<int>("value");      // shown afterwards
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("caption");
    const QString moreLinked =
        "В этом направлении назначено больше портов.Сначала удалите не нужные больше порты.";
    QTest::newRow("within the maximum") << 3 << 1 << 1 << "type 3" << 3 << ""
                                        << "";
    QTest::newRow("0 over linked ports") << 3 << 1 << 1 << "type 0" << 1 << moreLinked << "Неверный ввод";
    QTest::newRow("above the maximum")
        << 3 << 1 << 1 << "type 4" << 1 << "В пункте П2 осталось 2 свободных портов"
        << "Неверный ввод";
    QTest::newRow("total above 132") << 70 << 0 << 0 << "type 67" << 0
                                     << "Максимальное число не может превысить 132 порта!"
                                     << "Информация";
    QTest::newRow("total of 132 is allowed") << 70 << 0 << 0 << "type 66" << 66 << ""
                                             << "";
    QTest::newRow("step up") << 3 << 1 << 1 << "up" << 2 << ""
                             << "";
    QTest::newRow("step up past the ports") << 3 << 0 << 3 << "up" << 3 << "Нету портов!"
                                            << "Информация";
    QTest::newRow("step up at a total of 127")
        << 70 << 0 << 64 << "up" << 64 << "Максимальное число не может превысить 126 потоков!"
        << "Информация";
    QTest::newRow("step down") << 3 << 0 << 2 << "down" << 1 << ""
                               << "";
    QTest::newRow("step down to the linked count only") << 3 << 1 << 1 << "down" << 1 << ""
                                                        << "";
    QTest::newRow("step down from above the maximum") << 3 << 0 << 5 << "down" << 2 << ""
                                                      << "";
}

void TestConfigMatrix::cellChanges()
{
    QFETCH(int, ports);
    QFETCH(int, linked);
    QFETCH(int, request);
    QFETCH(QString, action);
    QFETCH(int, value);
    QFETCH(QString, message);
    QFETCH(QString, caption);
    ConfigDb d;
    const E1Ring r = e1Ring(d, 2, ports);
    for (int i = 0; i < linked; ++i)
        d.link(r.kod, r.ports[0][i], r.ports[1][i]);
    d.exec(
        QStringLiteral("insert into briges (devicefrom,deviceto,chanelcount,kodnamering) values (?,?,?,?)"),
        {r.ids[0], r.ids[1], request, r.kod});

    PortMatrix m(d.db(), r.kod);
    m.open();
    QCOMPARE(m.linked(0, 1), linked);
    PortMatrix::Change change;
    if (action == "up")
        change = m.increment(0, 1);
    else if (action == "down")
        change = m.decrement(0, 1);
    else
        change = m.typed(0, 1, action.mid(5).toInt());
    QCOMPARE(change.value, value);
    QCOMPARE(m.request(0, 1), value);
    QCOMPARE(m.request(1, 0), value);
    QCOMPARE(change.notice ? change.notice->text : QString(), message);
    QCOMPARE(change.notice ? change.notice->caption : QString(), caption);
    QCOMPARE(
        d.scalar(QStringLiteral("select chanelcount from tempbriges where kodnamering=?"), {r.kod}).toInt(),
        value);
}

// Four half-sets with E1 ports; one link from the first to the third: both ends get working and protection
// channels, the half-sets between them (one on each way round) their transit entries, and the saved tables
// stay as they were until the save.
void TestConfigMatrix::automaticAssignmentAcrossTheRing()
{
    ConfigDb d;
    const E1Ring r = e1Ring(d, 4, 3);
    const QStringList before = d.savedState(r.kod);
    PortMatrix m(d.db(), r.kod);
    m.open();
    QVERIFY(m.typed(2, 0, 1).accepted);
    QCOMPARE(m.portProgressMaximum(), 1);
    QList<int> steps;
    const matrix::PortPassResult ports = m.assignPorts([&](int v, int max) { steps << v << max; });
    QCOMPARE(ports.links, 1);
    QCOMPARE(steps, (QList<int>{1, 1}));
    QCOMPARE(m.linked(0, 2), 1);
    QCOMPARE(m.linked(2, 0), 1);
    QVERIFY(m.isAssigned(2, 0));
    QCOMPARE(m.channelProgressMaximum(), 4);
    const matrix::ChannelPassResult channels = m.assignChannels();
    QCOMPARE(channels.working, 2);
    QCOMPARE(channels.protection, 2);
    QCOMPARE(channels.missing, 0);
    const TransitReport transit = m.rebuildTransit();
    QVERIFY(transit.ok());
    QCOMPARE(transit.entries, 2);

    const auto work = [&](int kod, const char* field) {
        return d.scalar(QStringLiteral("select %1 from templinksetup%2 where kod=?").arg(field).arg(r.kod),
                        {kod});
    };
    const int first = r.ports[0][0];
    const int third = r.ports[2][0];
    QCOMPARE(work(first, "platefrom").toInt(), third);
    QCOMPARE(work(third, "platefrom").toInt(), first);
    // П1 sends west (through П4), П3 receives from the east; protection the other way round (through П2).
    QCOMPARE(work(first, "w").toInt(), 1);
    QCOMPARE(work(first, "we").toBool(), true);
    QCOMPARE(work(first, "p").toInt(), 1);
    QCOMPARE(work(third, "w").toInt(), 1);
    QCOMPARE(work(third, "we").toBool(), false);
    QCOMPARE(work(third, "p").toInt(), 1);
    QCOMPARE(work(first, "prmd").toString(), QStringLiteral("статический"));
    QCOMPARE(work(third, "prmd").toString(), QStringLiteral("статический"));
    const auto map = [&](const QString& table, int id) {
        return TransitMap::fromText(
            d.scalar(QStringLiteral("select wzavorot from %1 where id=?").arg(table), {id}).toString());
    };
    QCOMPARE(map("tempdevices", r.ids[3]).eastChannel(1), 1);
    QCOMPARE(map("tempdevices", r.ids[1]).eastChannel(1), 1);
    QVERIFY(map("tempdevices", r.ids[0]).isClear());
    QCOMPARE(d.savedState(r.kod), before);

    QVERIFY(m.save().isEmpty());
    QCOMPARE(d.field(r.kod, first, "platefrom").toInt(), third);
    QCOMPARE(d.field(r.kod, third, "w").toInt(), 1);
    QCOMPARE(d.field(r.kod, third, "prmd").toString(), QStringLiteral("статический"));
    QCOMPARE(map("devices", r.ids[3]).eastChannel(1), 1);
    m.close();

    // Nothing left to do: a second pass changes nothing.
    PortMatrix again(d.db(), r.kod);
    again.open();
    QCOMPARE(again.portProgressMaximum(), 0);
    QCOMPARE(again.assignPorts().links, 0);
    QCOMPARE(again.assignChannels().working, 0);
    again.close();
}

// Two adjacent half-sets with one E1 tract. The half-sets are examined in order of id: when the east one
// comes first, both ends share one channel (west-going on the east one, east-going on the west one); when the
// west one comes first, it takes a west-going channel and the east one then an east-going one of its own.
void TestConfigMatrix::adjacentPair_data()
{
    QTest::addColumn<int>("west"); // index of the west half-set of the pair in a ring of three
    QTest::addColumn<int>("east");
    QTest::addColumn<bool>("sameChannel");
    QTest::newRow("east one examined first") << 2 << 0 << true;
    QTest::newRow("west one examined first") << 0 << 1 << false;
}

void TestConfigMatrix::adjacentPair()
{
    QFETCH(int, west);
    QFETCH(int, east);
    QFETCH(bool, sameChannel);
    ConfigDb d;
    const E1Ring r = e1Ring(d, 3, 1);
    d.link(r.kod, r.ports[west][0], r.ports[east][0]);
    PortMatrix m(d.db(), r.kod);
    m.open();
    m.assignChannels();
    const RingSnapshot& work = m.working();
    const LinkRow* w = work.row(r.ports[west][0]);
    const LinkRow* e = work.row(r.ports[east][0]);
    QVERIFY(w->w != 0 && e->w != 0);
    if (sameChannel) {
        QCOMPARE(e->we, true); // the east one sends west, to its neighbour
        QCOMPARE(w->we, false);
        QCOMPARE(w->w, e->w);
    } else {
        QCOMPARE(w->we, true); // the west one sends west, the long way round
        QCOMPARE(e->we, false);
    }
}

// The working channel a single tract between two adjacent half-sets gets, by what the ring and the half-set
// hold. Besides the ring's Ethernet channel, VC-3 switches and control channel and the tract ends, the
// Ethernet VC-3 and the half-set's own VC-3 flags keep their channels too.
void TestConfigMatrix::channelSources_data()
{
    QTest::addColumn<QVariantMap>("ring");
    QTest::addColumn<QVariantMap>("device"); // of the east half-set, examined first
    QTest::addColumn<int>("channel");
    QTest::newRow("nothing reserved") << QVariantMap{} << QVariantMap{} << 1;
    QTest::newRow("Ethernet channel on E1")
        << QVariantMap{{"ethd", 1}, {"ethw", "W.111"}, {"ethe", "E.111"}} << QVariantMap{} << 2;
    QTest::newRow("VC-3 switch 100") << QVariantMap{{"we100", true}} << QVariantMap{} << 22;
    QTest::newRow("control channel") << QVariantMap{{"cceoff", false}, {"cce11", "W.111"}, {"cce12", "E.111"}}
                                     << QVariantMap{} << 2;
    QTest::newRow("Ethernet on a VC-3")
        << QVariantMap{{"ethd", 2}, {"vc3w", "W.100"}, {"vc3e", "E.100"}} << QVariantMap{} << 22;
    QTest::newRow("half-set's VC-3 flag") << QVariantMap{} << QVariantMap{{"w100", true}} << 22;
    QTest::newRow("every channel taken")
        << QVariantMap{{"we100", true}, {"we200", true}, {"we300", true}} << QVariantMap{} << 0;
}

void TestConfigMatrix::channelSources()
{
    QFETCH(QVariantMap, ring);
    QFETCH(QVariantMap, device);
    QFETCH(int, channel);
    ConfigDb d;
    const E1Ring r = e1Ring(d, 3, 1, ring);
    for (auto it = device.cbegin(); it != device.cend(); ++it)
        d.exec(QStringLiteral("update devices set %1=? where id=?").arg(it.key()), {it.value(), r.ids[0]});
    d.link(r.kod, r.ports[2][0], r.ports[0][0]); // П1's west neighbour is П3
    PortMatrix m(d.db(), r.kod);
    m.open();
    const matrix::ChannelPassResult result = m.assignChannels();
    QCOMPARE(m.working().row(r.ports[0][0])->w, channel);
    QCOMPARE(m.working().row(r.ports[2][0])->w, channel);
    QCOMPARE(result.missing > 0, channel == 0);
}

// Ports pair only within one class: serial ports of another speed are neither counted nor linked, and ports
// of two plate kinds with the same joint are counted once against the other half-set's free ports.
void TestConfigMatrix::portClasses()
{
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("Кольцо"));
    const QList<int> ids = d.addClosedRing(kod, 2);
    const auto serial = [&](int device, int slot, const QString& brmatrix) {
        return d.addRow(kod, {{"koddevice", device},
                              {"plate", slot},
                              {"plateto", 9},
                              {"nport", 1},
                              {"nthread", 1},
                              {"linksetup", false},
                              {"brmatrix", brmatrix}});
    };
    const int fast = serial(ids[0], 1, "S_64");
    const int slow = serial(ids[1], 1, "S_32");
    // Two Ethernet ports of two kinds on П1 (slots 2 and 3), one on П2.
    ethernetPort(d, kod, ids[0], 2, 1, {1, 2});
    d.addRow(kod, {{"koddevice", ids[0]},
                   {"plate", 3},
                   {"plateto", 7},
                   {"nport", 1},
                   {"nthread", 2},
                   {"linksetup", false}});
    ethernetPort(d, kod, ids[1], 2, 1, {1, 2});

    PortMatrix m(d.db(), kod);
    m.open();
    QCOMPARE(m.maximum(0, 1), 1);
    QCOMPARE(m.typed(0, 1, 2).value, 0);
    QCOMPARE(m.typed(0, 1, 1).value, 1);
    m.assignPorts();
    QCOMPARE(m.linked(0, 1), 1);
    QCOMPARE(m.working().row(fast)->plateFrom, 0);
    QCOMPARE(m.working().row(slow)->plateFrom, 0);
    m.close();

    d.exec(QStringLiteral("update linksetup%1 set brmatrix='S_64' where kod=?").arg(kod), {slow});
    PortMatrix same(d.db(), kod);
    same.open();
    QCOMPARE(same.maximum(0, 1), 2);
    same.close();
}

// Two Ethernet ports with 3 and 5 assigned streams: 3 stream pairs, lowest with lowest; the rest stay free.
void TestConfigMatrix::ethernetStreamsPairedByRank_data()
{
    QTest::addColumn<bool>("inMemory"); // the matrix's pass, or the rule on the tables
    QTest::addColumn<bool>("fewerFirst");
    QTest::newRow("rule, 3 then 5") << false << true;
    QTest::newRow("rule, 5 then 3") << false << false;
    QTest::newRow("automatic assignment") << true << true;
}

void TestConfigMatrix::ethernetStreamsPairedByRank()
{
    QFETCH(bool, inMemory);
    QFETCH(bool, fewerFirst);
    ConfigDb d;
    const int kod = d.addRing(QStringLiteral("Кольцо"));
    const QList<int> ids = d.addClosedRing(kod, 2);
    const QList<int> three = {4, 9, 15};
    const QList<int> five = {2, 3, 7, 8, 21};
    // The automatic assignment pairs ports of one class: both claim 3 streams.
    const int a = ethernetPort(d, kod, ids[0], 1, 2, fewerFirst ? three : five, inMemory ? 3 : -1);
    const int b = ethernetPort(d, kod, ids[1], 2, 5, fewerFirst ? five : three, inMemory ? 3 : -1);
    if (inMemory) {
        d.exec(QStringLiteral(
                   "insert into briges (devicefrom,deviceto,chanelcount,kodnamering) values (?,?,1,?)"),
               {ids[0], ids[1], kod});
        PortMatrix m(d.db(), kod);
        m.open();
        const matrix::PortPassResult result = m.assignPorts();
        QCOMPARE(result.links, 1);
        QCOMPARE(result.streamPairs, 3);
        QVERIFY(m.save().isEmpty());
        m.close();
    } else {
        d.link(kod, a, b);
        LinkRules(d.db(), TableSet::saved(kod)).pairStreams(a, b);
    }
    QCOMPARE(d.field(kod, a, "platefrom").toInt(), b);
    // Pairs by rank: (4,2) (9,3) (15,7) when the three come first.
    const QStringList pairs = d.column(
        QStringLiteral("select s.npotok || '-' || t.npotok from linksetup%1 s join linksetup%1 t on "
                       "t.kod=s.platefrom and t.platefrom=s.kod where s.adjust=false and s.koddevice=? "
                       "order by s.npotok")
            .arg(kod),
        {ids[0]});
    QCOMPARE(pairs, fewerFirst ? QStringList({"4-2", "9-3", "15-7"}) : QStringList({"2-4", "3-9", "7-15"}));
    QCOMPARE(
        d.scalar(
             QStringLiteral("select count(*) from linksetup%1 where adjust=false and platefrom=0").arg(kod))
            .toInt(),
        2);
}

// "Очистить" on a ring with links, channels, transit maps and ring settings, then closing without a save:
// the saved state is what it was, and the working copies are gone.
void TestConfigMatrix::clearThenCloseChangesNothing()
{
    ConfigDb d;
    const E1Ring r = e1Ring(d, 3, 2, {{"ethd", 1}, {"ethw", "W.171"}, {"ethe", "E.171"}, {"we300", true}});
    d.exec(QStringLiteral("update linksetup%1 set w=5,p=6,prmd='статический' where kod in (?,?)").arg(r.kod),
           {r.ports[0][0], r.ports[2][1]});
    d.link(r.kod, r.ports[0][0], r.ports[2][1]);
    TransitMap map;
    map.set(5, 5);
    d.exec(QStringLiteral("update devices set wzavorot=?,e200=true where id=?"), {map.toText(), r.ids[1]});
    d.exec(
        QStringLiteral("insert into briges (devicefrom,deviceto,chanelcount,kodnamering) values (?,?,1,?)"),
        {r.ids[0], r.ids[2], r.kod});
    const QStringList before = d.savedState(r.kod);

    PortMatrix m(d.db(), r.kod);
    m.open();
    QCOMPARE(m.linked(0, 2), 1);
    m.clear();
    QCOMPARE(m.request(0, 2), 0);
    QCOMPARE(m.linked(0, 2), 0);
    QCOMPARE(m.settings().ethd, 0);
    QCOMPARE(m.settings().cceoff, true);
    QCOMPARE(
        d.scalar(QStringLiteral("select count(*) from templinksetup%1 where platefrom<>0 or w<>0 or p<>0")
                     .arg(r.kod))
            .toInt(),
        0);
    QVERIFY(
        TransitMap::fromText(
            d.scalar(QStringLiteral("select wzavorot from tempdevices where id=?"), {r.ids[1]}).toString())
            .isClear());
    m.close();
    QCOMPARE(d.savedState(r.kod), before);
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from templinksetup%1").arg(r.kod)).toInt(), 0);
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from tempdevices where loop=?"), {r.kod}).toInt(), 0);
}

// The save writes the cells (a pair the saved table lacked is added), the rows, the ring settings and the
// maps in one go; ring settings a half-set could not take are refused with nothing written.
void TestConfigMatrix::saveWritesEverythingBack()
{
    ConfigDb d;
    const E1Ring r = e1Ring(d, 3, 2);
    PortMatrix m(d.db(), r.kod);
    m.open();
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from briges where kodnamering=?"), {r.kod}).toInt(), 0);
    QVERIFY(m.typed(1, 0, 2).accepted);
    RingSettings s = m.settings();
    s.ethd = RingSettings::E1;
    s.ethw = QStringLiteral("W.111");
    s.ethe = QStringLiteral("E.111");
    s.vc3Switch = {false, true, false};
    m.setSettings(s);
    m.assignPorts();
    m.assignChannels();

    RingSettings bad = s;
    bad.ethw = QStringLiteral("E.111");
    m.setSettings(bad);
    const QStringList before = d.savedState(r.kod);
    QVERIFY(!m.save().isEmpty());
    QCOMPARE(d.savedState(r.kod), before);

    m.setSettings(s);
    TransitReport report;
    QVERIFY(m.save(&report).isEmpty());
    QVERIFY(report.ok());
    QCOMPARE(RingSettings::load(d.db(), r.kod), s);
    QCOMPARE(
        d.column(QStringLiteral("select chanelcount from briges where kodnamering=? order by kod"), {r.kod}),
        (QStringList{"2", "0", "0"}));
    QCOMPARE(
        d.scalar(QStringLiteral("select count(*) from linksetup%1 where platefrom<>0 and w<>0").arg(r.kod))
            .toInt(),
        4);
    // Channel 1 is the Ethernet channel's, 22..42 the switched VC-3's.
    QCOMPARE(d.column(QStringLiteral("select distinct w from linksetup%1 where w<>0 order by w").arg(r.kod)),
             (QStringList{"2", "3"}));
    m.close();

    // Opened again, the saved cells are there and nothing is added twice.
    PortMatrix again(d.db(), r.kod);
    again.open();
    QCOMPARE(again.request(0, 1), 2);
    QCOMPARE(again.linked(0, 1), 2);
    QVERIFY(again.isAssigned(0, 1));
    QVERIFY(again.save().isEmpty());
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from briges where kodnamering=?"), {r.kod}).toInt(), 3);
    again.close();
}

// The channels of the ring-wide channel windows on a ring of three half-sets where one tract uses working
// channel `used` and protection channel 1 (when `used` is not 0).
void TestConfigMatrix::ringChannels_data()
{
    QTest::addColumn<QVariantMap>("ring");
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("ethernet"); // first channel for "E1"
    QTest::addColumn<int>("group");    // first VC-3 group for "VC-3"
    QTest::addColumn<int>("control");  // first channel for the control channels
    QTest::newRow("nothing used") << QVariantMap{} << 0 << 1 << 0 << 1;
    QTest::newRow("tracts use 1 and 2") << QVariantMap{} << 2 << 3 << 0 << 3;
    QTest::newRow("switch 100 unused: offered, E1 outside 1..21")
        << QVariantMap{{"we100", true}} << 0 << 22 << 1 << 22;
    QTest::newRow("switch 100 used by a tract") << QVariantMap{{"we100", true}} << 2 << 22 << 0 << 22;
    QTest::newRow("control channel keeps its channel from the Ethernet channel")
        << QVariantMap{{"cceoff", false}, {"cce11", "W.111"}, {"cce12", "E.111"}} << 0 << 2 << 0 << 1;
    QTest::newRow("Ethernet E1 channel kept from the control channels")
        << QVariantMap{{"ethd", 1}, {"ethw", "W.111"}, {"ethe", "E.111"}} << 0 << 1 << 0 << 2;
    QTest::newRow("Ethernet VC-3 kept from the control channels")
        << QVariantMap{{"ethd", 2}, {"vc3w", "W.100"}, {"vc3e", "E.100"}, {"we100", true}} << 0 << 22 << 1
        << 22;
    QTest::newRow("every channel switched")
        << QVariantMap{{"we100", true}, {"we200", true}, {"we300", true}} << 0 << 0 << 1 << 0;
}

void TestConfigMatrix::ringChannels()
{
    QFETCH(QVariantMap, ring);
    QFETCH(int, used);
    QFETCH(int, ethernet);
    QFETCH(int, group);
    QFETCH(int, control);
    ConfigDb d;
    const E1Ring r = e1Ring(d, 3, 1, ring);
    if (used)
        d.exec(QStringLiteral("update linksetup%1 set w=?,p=1 where kod=?").arg(r.kod),
               {used, r.ports[0][0]});
    PortMatrix m(d.db(), r.kod);
    m.open();
    const RingChannels channels(m.working(), m.settings());
    QCOMPARE(channels.firstEthernetChannel(), ethernet);
    QCOMPARE(channels.e1Offered(), ethernet != 0);
    QCOMPARE(channels.firstVc3Group(), group);
    QCOMPARE(channels.firstControlChannel(), control);
    QCOMPARE(channels.offeredMode(RingSettings::E1), ethernet != 0 ? 1 : 0);
    const RingSettings e1 = RingChannels::withEthernet(m.settings(), RingSettings::E1, ethernet, 0);
    QCOMPARE(e1.ethd, ethernet != 0 ? 1 : 0);
    QCOMPARE(e1.ethw, ethernet ? channelText(Side::West, ethernet) : QString());
    QCOMPARE(e1.ethe, ethernet ? channelText(Side::East, ethernet) : QString());
    QVERIFY(e1.vc3w.isEmpty());
    if (group) {
        const RingSettings vc3 = RingChannels::withEthernet(m.settings(), RingSettings::Vc3, 0, group);
        QCOMPARE(vc3.vc3w, vc3Text(Side::West, group));
        QCOMPARE(vc3.vc3e, vc3Text(Side::East, group));
        QVERIFY(vc3.ethw.isEmpty());
        QVERIFY(vc3.validate().isEmpty());
    }
    m.close();
}

// "Печать": every linked port of the working copy, by slot and port, in a workbook read back.
void TestConfigMatrix::printedPlan()
{
    ConfigDb d;
    const E1Ring r = e1Ring(d, 3, 2);
    d.link(r.kod, r.ports[0][1], r.ports[2][0]);
    const int eth = ethernetPort(d, r.kod, r.ids[1], 2, 3, {1});
    const int eth2 = ethernetPort(d, r.kod, r.ids[2], 3, 1, {1});
    d.link(r.kod, eth, eth2);
    d.exec(QStringLiteral("update namering set name=? where kod=?"),
           {QStringLiteral("Кольцо \"Север\" <1>"), r.kod});
    PortMatrix m(d.db(), r.kod);
    m.open();
    const QList<PlanRow> plan = m.plan();
    const QList<PlanRow> expected = {{"П3", "C1.1", "П1", "C1.2"},
                                     {"П1", "C1.2", "П3", "C1.1"},
                                     {"П2", "ETH2.3", "П3", "ETH3.1"},
                                     {"П3", "ETH3.1", "П2", "ETH2.3"}};
    QCOMPARE(plan, expected);

    const QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("план.xlsx"));
    QCOMPARE(MatrixReport::write(path, m.ringName(), plan), QString());
    const QString workbook = zipMember(path, QStringLiteral("xl/workbook.xml"));
    QVERIFY2(!workbook.isEmpty(), "no xl/workbook.xml ");
    for (const char* name : {"LoopName", "Main", "Matrix"})
        QVERIFY2(workbook.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(name))), name);
    QVERIFY(workbook.contains(QStringLiteral("!$A$4:$D$7")));
    const QString strings = zipMember(path, QStringLiteral("xl/sharedStrings.xml"));
    for (const QString& text : {QStringLiteral("Кольцо \"Север\" &lt;1&gt;"), QStringLiteral("ETH2.3"),
                                QStringLiteral("C1.2"), QStringLiteral("П3")})
        QVERIFY2(strings.contains(text), qPrintable(text));
    const QString sheet = zipMember(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    QCOMPARE(sheet.count(QStringLiteral("<row ")), 3 + 4);

    QVERIFY(
        !MatrixReport::write(out.filePath(QStringLiteral("нет/план.xlsx")), m.ringName(), plan).isEmpty());
    m.close();
}

QTEST_GUILESS_MAIN(TestConfigMatrix)
#include "tst_config_matrix.moc"
