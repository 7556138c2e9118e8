// The link assignment of a matrix cell without its windows, on a real database and the matrix's working
// copies: the status line, partners (refused by the stream balance, changed with the channels moving and
// nothing stale left behind), the Delete key, the channel chooser's rules, the VC-3 switch clearing, and
// everything through the matrix's save into the stored tables.
#include "ConfigFixture.h"
#include "config/model/LinkAssignment.h"
#include "config/model/PortMatrix.h"

#include <QtTest>

using namespace rc::config;
using rc::testing::ConfigDb;
using rc::testing::e1Ring;
using rc::testing::ethernetPort;
using Ring = rc::testing::E1Ring;

namespace {

int nodeOf(int slot, int port)
{
    return port + 100 + 22 * (slot - 1);
}
int streamNodeOf(int slot, int stream)
{
    return stream + 200 + 22 * (slot - 1);
}

QVariant work(ConfigDb& d, int ring, int kod, const QString& field)
{
    return d.scalar(QStringLiteral("select %1 from templinksetup%2 where kod=?").arg(field).arg(ring), {kod});
}

} // namespace

class TestConfigLinks : public QObject
{
    Q_OBJECT
private slots:
    void statusLine_data();
    void statusLine();
    void partnerRefusedWithoutFreeStreams();
    void newPartnerTakesTheChannels();
    void newEthernetPartnerLeavesNoStreamBehind();
    void deleteKeyUnlinksStreams();
    void chooser_data();
    void chooser();
    void protectionGivesBothEndsAMode();
    void vc3SwitchClearsCollisions();
    void savedThroughTheMatrix();
};

void TestConfigLinks::statusLine_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Все порты назначены";
    QTest::newRow("1") << 1 << "Не назначен 1 порт";
    QTest::newRow("2") << 2 << "Не назначено 2 портa";
    QTest::newRow("4") << 4 << "Не назначено 4 портa";
    QTest::newRow("5") << 5 << "Не назначено 5 портов";
    QTest::newRow("11") << 11 << "Не назначено 11 портов";
    QTest::newRow("21") << 21 << "Не назначен 21 порт";
    QTest::newRow("23") << 23 << "Не назначено 23 портa";
    QTest::newRow("25") << 25 << "Не назначено 25 портов";
    QTest::newRow("31") << 31 << "Не назначен 31 порт";
    QTest::newRow("32") << 32 << "Не назначено 32 портa";
    QTest::newRow("33") << 33 << "Не назначено 33 портов";
}

// The table of texts (the last letter of "портa" is the Latin a), then a window on a cell: 3 requested with
// 2 linked, linking the third, and a request below the links leaving the text as it was.
void TestConfigLinks::statusLine()
{
    QFETCH(int, missing);
    QFETCH(QString, text);
    QCOMPARE(LinkAssignment::statusText(missing), text);
    if (missing != 1)
        return;

    ConfigDb d;
    const Ring r = e1Ring(d, 2, 3);
    d.link(r.kod, r.ports[0][0], r.ports[1][0]);
    d.link(r.kod, r.ports[0][1], r.ports[1][1]);
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[0], r.ids[1], 3, m.settings());
    cell.open();
    QCOMPARE(cell.nameA(), QStringLiteral("П1"));
    QCOMPARE(cell.nameB(), QStringLiteral("П2"));
    QCOMPARE(cell.status(), QStringLiteral("Не назначен 1 порт"));
    QVERIFY(!cell.isComplete());
    const int third = nodeOf(1, 3);
    QCOMPARE(cell.entry(third)->name1, QStringLiteral("C1.3"));
    const QList<PartnerCandidate> free = cell.candidates(third);
    QCOMPARE(free.size(), 1);
    QCOMPARE(free.first().name, QStringLiteral("C1.3"));
    QVERIFY(!cell.choosePartner(third, free.first().kod));
    QCOMPARE(cell.status(), QStringLiteral("Все порты назначены"));
    QVERIFY(cell.isComplete());
    QCOMPARE(cell.close(), 3);

    LinkAssignment fewer(d.db(), r.kod, r.ids[0], r.ids[1], 1, m.settings());
    fewer.open();
    QCOMPARE(fewer.status(), QString()); // 2 more than requested: no text
}

// With a balance of 0 (Ethernet on a VC-3, the control channels on, 52 joined tracts) an E1 partner is
// refused with the balance, and nothing is linked.
void TestConfigLinks::partnerRefusedWithoutFreeStreams()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 2, 21,
                          {{"ethd", 2},
                           {"vc3w", "W.300"},
                           {"vc3e", "E.300"},
                           {"cceoff", false},
                           {"cce11", "W.111"},
                           {"cce12", "E.111"}},
                          3);
    for (int i = 0; i < 52; ++i) {
        d.link(r.kod, r.ports[0][i], r.ports[1][i]);
        d.exec(QStringLiteral("update linksetup%1 set w=? where kod in (?,?)").arg(r.kod),
               {i + 2, r.ports[0][i], r.ports[1][i]});
    }
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[0], r.ids[1], 53, m.settings());
    cell.open();
    QCOMPARE(cell.balance(), 0);
    const int node = nodeOf(3, 11); // the 53rd port, unlinked
    QVERIFY(cell.canChoosePartner(node));
    const QList<PartnerCandidate> free = cell.candidates(node);
    QCOMPARE(free.size(), 11);
    QCOMPARE(cell.choosePartner(node, free.first().kod), QStringLiteral("Остаток свободных потоков: 0"));
    QCOMPARE(work(d, r.kod, r.ports[0][52], "platefrom").toInt(), 0);
    QCOMPARE(work(d, r.kod, free.first().kod, "platefrom").toInt(), 0);
    QCOMPARE(cell.linkedCount(), 52);
}

// A linked E1 port with channels at both ends gets a new partner: the partner-side channels move to the new
// partner; the former one keeps no link and no channel. A complete window still lets it change partner but
// does not link a port without one; a port linked to another half-set never.
void TestConfigLinks::newPartnerTakesTheChannels()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 3, 3);
    const int a1 = r.ports[0][0];
    const int old = r.ports[1][0];
    d.link(r.kod, a1, old);
    d.exec(
        QStringLiteral("update linksetup%1 set w=5,p=9,we=false,prmd='динамический' where kod=?").arg(r.kod),
        {a1});
    d.exec(
        QStringLiteral("update linksetup%1 set w=5,p=9,we=true,prmd='динамический' where kod=?").arg(r.kod),
        {old});
    d.link(r.kod, r.ports[0][2], r.ports[2][0]); // П1 C1.3 to П3
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[0], r.ids[1], 1, m.settings());
    cell.open();
    QVERIFY(cell.isComplete());
    QVERIFY(cell.canChoosePartner(nodeOf(1, 1)));
    QVERIFY(!cell.canChoosePartner(nodeOf(1, 2))); // complete: no new link
    QVERIFY(!cell.canChoosePartner(nodeOf(1, 3))); // linked to П3
    QCOMPARE(cell.entry(nodeOf(1, 1))->calcW1(), QStringLiteral("E.151"));
    QCOMPARE(cell.entry(nodeOf(1, 1))->calcP2(), QStringLiteral("E.122"));

    QVERIFY(!cell.choosePartner(nodeOf(1, 1), 0)); // "ОК" on an empty list changes nothing
    QCOMPARE(work(d, r.kod, a1, "platefrom").toInt(), old);
    const QList<PartnerCandidate> free = cell.candidates(nodeOf(1, 1));
    QCOMPARE(free.size(), 2); // C1.2, C1.3 of П2
    const int next = free.last().kod;
    QVERIFY(!cell.choosePartner(nodeOf(1, 1), next));
    const LinkEntry* e = cell.entry(nodeOf(1, 1));
    QCOMPARE(e->plateFrom, next);
    QCOMPARE(e->name2, QStringLiteral("C1.3"));
    QCOMPARE(e->w2, 5);
    QCOMPARE(e->p2, 9);
    QCOMPARE(e->prmd2, QStringLiteral("статический"));
    QCOMPARE(work(d, r.kod, next, "platefrom").toInt(), a1);
    QCOMPARE(work(d, r.kod, a1, "w").toInt(), 5); // A keeps its own
    for (const char* f : {"platefrom", "w", "p"})
        QCOMPARE(work(d, r.kod, old, f).toInt(), 0);
    QCOMPARE(cell.linkedCount(), 1);
}

// An Ethernet port of A with 3 streams linked to a port of B with 3; the new partner has 5 streams. The
// streams pair anew by rank, lowest with lowest, and the new partner streams take the former ones' channels;
// none of A's streams stays linked to the former port's, and those lose their channels.
void TestConfigLinks::newEthernetPartnerLeavesNoStreamBehind()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 2, 0);
    const int portA = ethernetPort(d, r.kod, r.ids[0], 2, 1, {4, 5, 6});
    const int oldPort = ethernetPort(d, r.kod, r.ids[1], 2, 1, {1, 2, 3});
    const int newPort = ethernetPort(d, r.kod, r.ids[1], 2, 2, {7, 8, 9, 10, 11});
    d.exec(QStringLiteral("update linksetup%1 set nthread=3 where kod=?").arg(r.kod), {newPort});
    d.link(r.kod, portA, oldPort);
    const auto streamOf = [&](int device, int port, int n) {
        return d
            .scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and nport=? and npotok=? "
                                   "and adjust=false")
                        .arg(r.kod),
                    {device, port, n})
            .toInt();
    };
    for (int i = 0; i < 3; ++i) {
        d.link(r.kod, streamOf(r.ids[0], 1, 4 + i), streamOf(r.ids[1], 1, 1 + i));
        d.exec(QStringLiteral("update linksetup%1 set w=?,p=? where kod in (?,?)").arg(r.kod),
               {10 + i, 30 + i, streamOf(r.ids[0], 1, 4 + i), streamOf(r.ids[1], 1, 1 + i)});
        d.exec(QStringLiteral("update linksetup%1 set we=false where kod=?").arg(r.kod),
               {streamOf(r.ids[1], 1, 1 + i)});
    }
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[0], r.ids[1], 1, m.settings());
    cell.open();
    const int node = nodeOf(2, 1);
    QCOMPARE(cell.entry(node)->name1, QStringLiteral("ETH2.1"));
    QVERIFY(cell.entry(streamNodeOf(2, 4)));                         // stream C2.4 under it
    QVERIFY(!cell.chooser(node, LinkEnd::A, ChannelField::Working)); // an Ethernet port has no channel
    const QList<PartnerCandidate> free = cell.candidates(node);
    QCOMPARE(free.size(), 1);
    QCOMPARE(free.first().kod, newPort);
    QVERIFY(!cell.choosePartner(node, newPort));

    QCOMPARE(work(d, r.kod, portA, "platefrom").toInt(), newPort);
    for (int i = 0; i < 3; ++i) {
        const int a = streamOf(r.ids[0], 1, 4 + i);
        const int formerly = streamOf(r.ids[1], 1, 1 + i);
        const int now = streamOf(r.ids[1], 2, 7 + i);
        QCOMPARE(work(d, r.kod, a, "platefrom").toInt(), now);
        QCOMPARE(work(d, r.kod, formerly, "platefrom").toInt(), 0);
        QCOMPARE(work(d, r.kod, formerly, "w").toInt(), 0);
        // Both ends of the tract keep their channels: the new partner took the former one's.
        QCOMPARE(work(d, r.kod, a, "w").toInt(), 10 + i);
        QCOMPARE(work(d, r.kod, now, "w").toInt(), 10 + i);
        QCOMPARE(work(d, r.kod, now, "p").toInt(), 30 + i);
        QCOMPARE(work(d, r.kod, now, "we").toBool(), false);
    }
    QCOMPARE(work(d, r.kod, streamOf(r.ids[1], 2, 11), "platefrom").toInt(), 0);
    QCOMPARE(work(d, r.kod, oldPort, "platefrom").toInt(), 0);
}

// Delete on an Ethernet port linked to B unlinks its streams too; after closing no former partner keeps a
// channel. A port not linked to B is left alone.
void TestConfigLinks::deleteKeyUnlinksStreams()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 2, 1);
    const int portA = ethernetPort(d, r.kod, r.ids[0], 2, 1, {1, 2});
    const int portB = ethernetPort(d, r.kod, r.ids[1], 2, 1, {1, 2});
    d.link(r.kod, portA, portB);
    QList<int> streamsB;
    for (int n = 1; n <= 2; ++n) {
        const auto kodOf = [&](int device) {
            return d
                .scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and npotok=? and "
                                       "adjust=false")
                            .arg(r.kod),
                        {device, n})
                .toInt();
        };
        d.link(r.kod, kodOf(r.ids[0]), kodOf(r.ids[1]));
        d.exec(QStringLiteral("update linksetup%1 set w=?,p=? where kod in (?,?)").arg(r.kod),
               {n, n + 30, kodOf(r.ids[0]), kodOf(r.ids[1])});
        streamsB << kodOf(r.ids[1]);
    }
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[0], r.ids[1], 1, m.settings());
    cell.open();
    QVERIFY(!cell.removeLink(nodeOf(1, 1))); // the E1 port has no link
    QVERIFY(cell.removeLink(nodeOf(2, 1)));
    cell.close();
    QCOMPARE(d.scalar(QStringLiteral("select count(*) from templinksetup%1 where platefrom<>0").arg(r.kod))
                 .toInt(),
             0);
    for (int kod : std::as_const(streamsB)) {
        QCOMPARE(work(d, r.kod, kod, "w").toInt(), 0);
        QCOMPARE(work(d, r.kod, kod, "p").toInt(), 0);
    }
    QCOMPARE(cell.status(), QStringLiteral("Не назначен 1 порт"));
}

// The channel chooser of one E1 tract between П2 (A) and a half-set B on a ring of four: which directions
// it offers, which channels are open in a direction, and what a choice writes to both ends.
void TestConfigLinks::chooser_data()
{
    QTest::addColumn<int>("b");            // index of B (П1 is П2's west neighbour, П3 its east one)
    QTest::addColumn<QVariantMap>("ring"); // NameRing fields
    QTest::addColumn<int>("westBusy");     // a channel П1 uses towards П2 (its east side), 0 for none
    QTest::addColumn<int>("pick");         // the channel A picks towards the west
    QTest::addColumn<bool>("westOpen");    // the pick is open towards the west
    QTest::addColumn<bool>("eastOpen");    // ... and towards the east
    QTest::addColumn<int>("bWorking");     // B's working channel afterwards
    QTest::addColumn<bool>("bWe");         // and its direction (a neighbour's faces A even with no channel)

    QTest::newRow("west neighbour gets the channel")
        << 0 << QVariantMap{} << 0 << 5 << true << true << 5 << false;
    QTest::newRow("farther half-set is left alone")
        << 3 << QVariantMap{} << 0 << 5 << true << true << 0 << true;
    QTest::newRow("neighbour's channel towards A")
        << 0 << QVariantMap{} << 5 << 5 << false << true << 0 << false;
    QTest::newRow("we200 in both directions")
        << 0 << QVariantMap{{"we200", true}} << 0 << 30 << false << false << 0 << false;
    QTest::newRow("control channel of the side")
        << 0 << QVariantMap{{"cceoff", false}, {"cce11", "W.121"}, {"cce12", "E.131"}} << 0 << 2 << false
        << true << 0 << false;
    QTest::newRow("Ethernet channel of the side")
        << 0 << QVariantMap{{"ethd", 1}, {"ethw", "W.131"}, {"ethe", "E.121"}} << 0 << 3 << false << true << 0
        << false;
    QTest::newRow("Ethernet VC-3") << 0 << QVariantMap{{"ethd", 2}, {"vc3w", "W.300"}, {"vc3e", "E.300"}} << 0
                                   << 50 << false << false << 0 << false;
}

void TestConfigLinks::chooser()
{
    QFETCH(int, b);
    QFETCH(QVariantMap, ring);
    QFETCH(int, westBusy);
    QFETCH(int, pick);
    QFETCH(bool, westOpen);
    QFETCH(bool, eastOpen);
    QFETCH(int, bWorking);
    QFETCH(bool, bWe);
    ConfigDb d;
    const Ring r = e1Ring(d, 4, 2, ring);
    const int a = r.ports[1][0];
    const int partner = r.ports[b][0];
    d.link(r.kod, a, partner);
    if (westBusy != 0) {
        // П1's other port linked to П4, its working channel on its east side, towards П2.
        d.link(r.kod, r.ports[0][1], r.ports[3][1]);
        d.exec(QStringLiteral("update linksetup%1 set w=?,we=false where kod=?").arg(r.kod),
               {westBusy, r.ports[0][1]});
    }
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[1], r.ids[b], 1, m.settings());
    cell.open();
    const int node = nodeOf(1, 1);
    QVERIFY(!cell.chooser(node, LinkEnd::A, ChannelField::Protection)); // no working channel yet
    const std::optional<ChooserSetup> setup = cell.chooser(node, LinkEnd::A, ChannelField::Working);
    QVERIFY(setup);
    QCOMPARE(setup->title, QStringLiteral("Связь"));
    QVERIFY(setup->freeDirection());
    QCOMPARE(setup->pressed, Side::West);
    QCOMPARE(cell.available(*setup, Side::West)[std::size_t(pick)], westOpen);
    QCOMPARE(cell.available(*setup, Side::East)[std::size_t(pick)], eastOpen);
    QVERIFY(cell.available(*setup, Side::West)[0]);

    cell.apply(*setup, pick, Side::West);
    const LinkEntry* e = cell.entry(node);
    QCOMPARE(e->w1, westOpen ? pick : 0);
    QCOMPARE(e->we, true);
    QCOMPARE(e->w2, bWorking);
    QCOMPARE(e->we2, bWe);
    QCOMPARE(work(d, r.kod, partner, "w").toInt(), bWorking);

    // B's end: with A's channel set, only the direction facing A's is offered.
    if (e->w1 != 0) {
        const std::optional<ChooserSetup> other = cell.chooser(node, LinkEnd::B, ChannelField::Working);
        QVERIFY(other);
        QVERIFY(!other->freeDirection());
        QCOMPARE(other->pressed, Side::East);
    }

    // A's end again with the direction still free: the value at opening stays open only in the direction it
    // opened in. Another row of A using it towards the east closes it there, and pressing "Восток" stores
    // none.
    const std::optional<ChooserSetup> again = cell.chooser(node, LinkEnd::A, ChannelField::Working);
    if (e->w1 != 0 && again->freeDirection()) {
        d.exec(QStringLiteral("update templinksetup%1 set w=?,we=false where kod=?").arg(r.kod),
               {pick, r.ports[1][1]});
        QVERIFY(cell.available(*again, Side::West)[std::size_t(pick)]);
        QVERIFY(!cell.available(*again, Side::East)[std::size_t(pick)]);
        cell.apply(*again, pick, Side::East);
        QCOMPARE(cell.entry(node)->w1, 0);
        QCOMPARE(work(d, r.kod, a, "w").toInt(), 0);
    }
}

// A protection channel for A's end with both modes "отсутствует" (neighbours): both ends get it and
// "статический"; an end already "динамический" keeps its mode. None as the working channel clears both
// protections and modes.
void TestConfigLinks::protectionGivesBothEndsAMode()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 3, 1);
    const int a = r.ports[1][0];
    const int b = r.ports[0][0]; // П1, west of П2
    d.link(r.kod, a, b);
    d.exec(QStringLiteral("update linksetup%1 set w=5,we=true where kod=?").arg(r.kod), {a});
    d.exec(QStringLiteral("update linksetup%1 set w=5,we=false,prmd='динамический' where kod=?").arg(r.kod),
           {b});
    PortMatrix m(d.db(), r.kod);
    m.open();
    LinkAssignment cell(d.db(), r.kod, r.ids[1], r.ids[0], 1, m.settings());
    cell.open();
    const int node = nodeOf(1, 1);
    QVERIFY(!cell.canEditMode(node, LinkEnd::A)); // no protection yet
    const std::optional<ChooserSetup> setup = cell.chooser(node, LinkEnd::A, ChannelField::Protection);
    QVERIFY(setup);
    QVERIFY(!setup->freeDirection());
    QCOMPARE(setup->pressed, Side::East); // opposite of the working west
    cell.apply(*setup, 9, Side::East);
    const LinkEntry* e = cell.entry(node);
    QCOMPARE(e->p1, 9);
    QCOMPARE(e->prmd1, QStringLiteral("статический"));
    QCOMPARE(e->prmd2, QStringLiteral("динамический"));
    QCOMPARE(e->calcP1(), QStringLiteral("E.122"));
    QVERIFY(cell.canEditMode(node, LinkEnd::A));
    cell.setMode(node, LinkEnd::A, QStringLiteral("ручной"));
    QCOMPARE(cell.entry(node)->prmd1, QStringLiteral("ручной"));

    const std::optional<ChooserSetup> working = cell.chooser(node, LinkEnd::A, ChannelField::Working);
    QVERIFY(working);
    cell.apply(*working, 0, working->pressed);
    e = cell.entry(node);
    QCOMPARE(e->w1, 0);
    QCOMPARE(e->p1, 0);
    QCOMPARE(e->p2, 0);
    QCOMPARE(e->prmd1, QStringLiteral("отсутствует"));
    QCOMPARE(e->prmd2, QStringLiteral("отсутствует"));
}

// Switching VC-3 "100": the in-use mark comes from a tract's channel and the Ethernet channel; clearing
// empties the Ethernet channel (ethd 0) and zeroes W and P on both ends of the tract working in 1..21, the
// protection only of the tract protected in it, and leaves the others.
void TestConfigLinks::vc3SwitchClearsCollisions()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 2, 3, {{"ethd", 1}, {"ethw", "W.111"}, {"ethe", "E.111"}});
    const auto linked = [&](int i, int w, int p) {
        d.link(r.kod, r.ports[0][i], r.ports[1][i]);
        d.exec(QStringLiteral("update linksetup%1 set w=?,p=? where kod in (?,?)").arg(r.kod),
               {w, p, r.ports[0][i], r.ports[1][i]});
    };
    linked(0, 5, 30);  // working in 100
    linked(1, 25, 7);  // protection in 100
    linked(2, 25, 50); // clear of 100
    PortMatrix m(d.db(), r.kod);
    m.open();
    const std::array<bool, 3> used = vc3switch::inUse(d.db(), r.kod, m.settings());
    QCOMPARE(used, (std::array<bool, 3>{true, true, true}));
    const RingSettings cleared = vc3switch::clear(d.db(), r.kod, 1, m.settings());
    QCOMPARE(cleared.ethd, 0);
    QVERIFY(cleared.ethw.isEmpty() && cleared.ethe.isEmpty());
    for (int side = 0; side < 2; ++side) {
        QCOMPARE(work(d, r.kod, r.ports[side][0], "w").toInt(), 0);
        QCOMPARE(work(d, r.kod, r.ports[side][0], "p").toInt(), 0);
        QCOMPARE(work(d, r.kod, r.ports[side][1], "w").toInt(), 25);
        QCOMPARE(work(d, r.kod, r.ports[side][1], "p").toInt(), 0);
        QCOMPARE(work(d, r.kod, r.ports[side][2], "p").toInt(), 50);
    }
    QCOMPARE(vc3switch::inUse(d.db(), r.kod, cleared), (std::array<bool, 3>{false, true, true}));
    // The saved table is untouched until the matrix saves.
    QCOMPARE(d.field(r.kod, r.ports[0][0], QStringLiteral("w")).toInt(), 5);
}

// Links, a partner change and channels made in the cell, then the matrix's save: the stored table holds
// exactly the links shown, the former partner nothing.
void TestConfigLinks::savedThroughTheMatrix()
{
    ConfigDb d;
    const Ring r = e1Ring(d, 2, 3);
    PortMatrix m(d.db(), r.kod);
    m.open();
    m.typed(0, 1, 2);
    LinkAssignment cell(d.db(), r.kod, r.ids[0], r.ids[1], m.request(0, 1), m.settings());
    cell.open();
    for (int port : {1, 2}) {
        const QList<PartnerCandidate> free = cell.candidates(nodeOf(1, port));
        QVERIFY(!cell.choosePartner(nodeOf(1, port), free.first().kod));
    }
    QVERIFY(cell.isComplete());
    // The first port moves to B's third; its channels with it.
    const std::optional<ChooserSetup> setup = cell.chooser(nodeOf(1, 1), LinkEnd::A, ChannelField::Working);
    cell.apply(*setup, 4, Side::East); // B is the east neighbour: it gets 4 towards the west
    QVERIFY(!cell.choosePartner(nodeOf(1, 1), r.ports[1][2]));
    QCOMPARE(cell.close(), 2);
    m.recount();
    QVERIFY(m.isAssigned(0, 1));
    QCOMPARE(m.save(), QString());
    m.close();

    QCOMPARE(d.field(r.kod, r.ports[0][0], QStringLiteral("platefrom")).toInt(), r.ports[1][2]);
    QCOMPARE(d.field(r.kod, r.ports[1][2], QStringLiteral("platefrom")).toInt(), r.ports[0][0]);
    QCOMPARE(d.field(r.kod, r.ports[0][0], QStringLiteral("w")).toInt(), 4);
    QCOMPARE(d.field(r.kod, r.ports[1][2], QStringLiteral("w")).toInt(), 4);
    QCOMPARE(d.field(r.kod, r.ports[1][2], QStringLiteral("we")).toBool(), true);
    QCOMPARE(d.field(r.kod, r.ports[0][1], QStringLiteral("platefrom")).toInt(), r.ports[1][1]);
    QCOMPARE(d.field(r.kod, r.ports[1][0], QStringLiteral("platefrom")).toInt(), 0);
    QCOMPARE(d.field(r.kod, r.ports[1][0], QStringLiteral("w")).toInt(), 0);
    QCOMPARE(
        d.scalar(QStringLiteral("select count(*) from linksetup%1 where platefrom<>0").arg(r.kod)).toInt(),
        4);
}

QTEST_GUILESS_MAIN(TestConfigLinks)
#include "tst_config_links.moc"
