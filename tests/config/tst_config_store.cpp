// Saving and loading the settings of a half-set: the Devices row, the synchronisation sources, the refusals,
// and the slot rows rebuilt or updated without a dangling or mismatched link.
#include "ConfigFixture.h"
#include "config/model/DevicePropertiesStore.h"

#include <QSqlRecord>
#include <QtTest>

using namespace rc::config;
using rc::testing::ConfigDb;

namespace {

// Two rings: "К" with half-sets П1..П3 (closed) and "Другое" with one half-set of serial 999999.
struct StoreFixture
{
    // Each fixture builds its own ConfigDb, so rows never pass from one test to another.
    ConfigDb d;
    int ring = 0;
    QList<int> ids;
    QStringList journal; // "option:text"

    StoreFixture()
    {
        ring = d.addRing(QStringLiteral("К"));
        ids = d.addClosedRing(ring, 3);
        const int other = d.addRing(QStringLiteral("Другое"));
        d.addClosedRing(other, 1, 999999);
    }

    // store() makes a fresh DevicePropertiesStore on the fixture's database for each call; load
    // takes a half-set by its index in ids.
    DevicePropertiesStore store() const { return DevicePropertiesStore(d.db()); }
    DeviceProperties load(int index) const { return store().load(ids[index]); }
    QString save(DeviceProperties& p)
    {
        // The callback records each journal event and returns true to accept it; tests read
        // journal afterwards to see which events a save sent and in what order.
        return store().save(p, [this](int option, const QString& text) {
            journal << QStringLiteral("%1:%2").arg(option).arg(text);
            return true;
        });
    }
    // Every row of the ring's table as "device index/slot/kind/adjust/port/stream->partner row's device
    // index".
    int rows(const QString& where = QStringLiteral("1=1"), const QVariantList& values = {}) const
    {
        // Counts the rows of the ring's linksetup table that match the where clause, with values
        // bound to its placeholders; with no clause it counts them all.
        return d
            .scalar(QStringLiteral("select count(*) from linksetup%1 where %2").arg(ring).arg(where), values)
            .toInt();
    }
    int dangling() const
    {
        // A row counts as dangling when it names a partner that does not exist or does not name it
        // back; 0 means every link is a mutual pair.
        return rows(QStringLiteral("platefrom<>0 and not exists (select 1 from linksetup%1 b where "
                                   "b.kod=linksetup%1.platefrom and b.platefrom=linksetup%1.kod)")
                        .arg(ring));
    }
    QString deviceRow(int index) const
    {
        // All columns of the half-set's Devices row, joined with |, so a test can show that a
        // refused save changed nothing.
        QSqlQuery q =
            rc::db::execOrThrow(d.db(), QStringLiteral("select * from devices where id=?"), {ids[index]});
        q.next();
        QStringList out;
        for (int i = 0; i < q.record().count(); ++i)
            out << q.value(i).toString();
        return out.join(u'|');
    }
};

} // namespace

class TestConfigStore : public QObject
{
    Q_OBJECT

private slots:
    void settingsRoundTrip();
    void sourcesStopAtFirstZero();
    void refusals_data();
    void refusals();
    void slotChangedFromE1ToEthernet();
    void plateRemovedAndNoPlateForms();
    void serialSpeedChangeBreaksThePair_data();
    void serialSpeedChangeBreaksThePair();
    void ethernetStreamMovedAwayBreaksThePair();
    void stopBitsStoredWithAPoint();
};

void TestConfigStore::settingsRoundTrip()
{
    StoreFixture f;
    DeviceProperties p = f.load(0);
    QVERIFY(p.isValid());
    QCOMPARE(p.settings.name, QStringLiteral("П1"));
    DeviceSettings& s = p.settings;
    // Most settings are moved away from what load gave, so the equality after the reload covers
    // each of them.
    s.name = QStringLiteral("Узел 'А'");
    s.ledW = true;
    s.j0[1].sent = {QStringLiteral("N4 EAST"), true};
    s.j1[0].expected = {QStringLiteral("255"), false};
    s.vc3[1].expected = {QStringLiteral("VC3"), true};
    s.v3b8Mon[1] = true;
    // Three sources fill s1..s3; the unused source fields are written as 0.
    s.sources = SyncSources::fromFields({2, 3, 6});
    // An empty subnet is saved as 0, and save writes that 0 back into p as well.
    s.subnet = QString();
    s.ethm = 3;
    s.dcc = {3, 2, 1, 0};
    s.slPlate = 4;
    s.koeffPer = -7;
    s.koeffPr = 7;
    s.signalClosed = true;
    // Slot 1 becomes E1, and its save creates the slot's 21 port rows.
    p.slot(1).setKind(plate::E1);
    p.slot(1).port(5)->j2id = {QStringLiteral("J2 FIVE"), true};
    p.slot(1).port(5)->zavorot = true;
    QCOMPARE(f.save(p), QString());
    // The rename is journalled before the save event.
    QCOMPARE(f.journal,
             (QStringList{"71:Изменение имя устройства c П1 на Узел 'А'", "75:Сохранение в базу данных"}));
    QCOMPARE(f.d.scalar("select nsubnet from devices where id=?", {f.ids[0]}).toInt(), 0);
    QCOMPARE(f.d.scalar("select s1||','||s2||','||s3||','||s4||','||s16 from devices where id=?", {f.ids[0]})
                 .toString(),
             QStringLiteral("2,3,6,0,0"));
    QCOMPARE(f.d.scalar("select west and east from devices where id=?", {f.ids[0]}).toBool(), true);

    // The reload must equal p as it stands after the save, including the rewritten subnet, the
    // slot's ports and its stored kind.
    const DeviceProperties again = f.load(0);
    QCOMPARE(p.settings.subnet, QStringLiteral("0")); // the empty field was stored as 0
    QCOMPARE(again.settings, p.settings);
    QCOMPARE(again.slot(1).ports(), p.slot(1).ports());
    QCOMPARE(again.slot(1).storedKind(), plate::E1);
    QCOMPARE(f.rows("koddevice=? and plate=1 and adjust=true and linksetup=true", {f.ids[0]}), 21);

    // A second save without a rename journals only the save.
    f.journal.clear();
    QCOMPARE(f.save(p), QString());
    QCOMPARE(f.journal, QStringList{"75:Сохранение в базу данных"});
}

void TestConfigStore::sourcesStopAtFirstZero()
{
    StoreFixture f;
    // s3 holds 5 after a zero in s2; reading stops at the zero, so only 2 is loaded.
    f.d.exec("update devices set s1=2,s2=0,s3=5 where id=?", {f.ids[1]});
    QCOMPARE(f.load(1).settings.sources.codes(), QList<int>{2});

    // SyncSources takes at most 16 entries and refuses a code that another entry already uses.
    SyncSources s;
    for (int code = 1; code <= 16; ++code)
        QVERIFY(s.append(code));
    QVERIFY(!s.canAppend()); // a 17th entry is refused
    QVERIFY(!s.append(17));
    // Removing one entry frees room again, but 3 is still in use.
    s.remove(15);
    QVERIFY(!s.append(3));                 // used by another entry
    // choicesFor(0) offers entry 0's own code 1 and none of the codes held by the other entries.
    QVERIFY(!s.choicesFor(0).contains(2)); // the others' sources are not offered
    QVERIFY(s.choicesFor(0).contains(1));  // its own is
    // moveDown swaps the first two entries; moveUp on the top entry fails.
    QVERIFY(s.moveDown(0));
    QCOMPARE(s.codes().mid(0, 2), (QList<int>{2, 1}));
    QVERIFY(!s.moveUp(0));
    // Setting 0 deletes the entry, which leaves 14 of the 16.
    QVERIFY(s.set(1, 0)); // an empty text deletes the entry
    QCOMPARE(s.size(), 14);
    // text and codeOf convert between codes and display texts: 6 is C1.1, 68 is C3.21, and the
    // east receive text is code 3.
    QCOMPARE(SyncSources::text(6), QStringLiteral("C1.1"));
    QCOMPARE(SyncSources::text(68), QStringLiteral("C3.21"));
    QCOMPARE(SyncSources::codeOf(QStringLiteral("по приему с востока")), 3);
}

void TestConfigStore::refusals_data()
{
    // refusal is a prefix of the answer. Marker refusals add the field in parentheses, so the
    // 16-character row checks only the common start.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("subnet 256") << "subnet"
                                << "256" << DevicePropertiesStore::subnetRefusal();
    QTest::newRow("subnet text") << "subnet"
                                 << "1a" << DevicePropertiesStore::subnetRefusal();
    QTest::newRow("name of another half-set") << "name"
                                              << "П2" << DevicePropertiesStore::nameTakenRefusal();
    QTest::newRow("empty name") << "name"
                                << "" << DevicePropertiesStore::emptyNameRefusal();
    QTest::newRow("serial of another ring") << "serial"
                                            << "999999" << DevicePropertiesStore::serialTakenRefusal();
    QTest::newRow("serial of five digits") << "serial"
                                           << "12345" << DevicePropertiesStore::serialFormatRefusal();
    QTest::newRow("marker with a quote") << "j0"
                                         << "A\"B"
                                         << "Неверный маркер (Маркер J0, запад)";
    QTest::newRow("marker of 16 characters") << "j0"
                                             << "ABCDEFGHIJKLMNOP"
                                             << "Неверный маркер";
    QTest::newRow("number marker 256") << "j1"
                                       << "256"
                                       << "Неверный маркер (Ожидаемый маркер J1, восток)";
    // An empty J2 marker on port 4 of slot 2 is refused, and the answer names C2.4.
    QTest::newRow("J2 marker of a port") << "j2"
                                         << ""
                                         << "Неверный маркер (Маркер J2 C2.4)";
}

void TestConfigStore::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    StoreFixture f;
    const QString before = f.deviceRow(0);
    DeviceProperties p = f.load(0);
    // ledE and the E1 slot are changed too, so a refusal must hold back these other changes and
    // the slot rows as well.
    p.settings.ledE = true;
    p.slot(2).setKind(plate::E1);
    if (field == "subnet")
        p.settings.subnet = value;
    else if (field == "name")
        p.settings.name = value;
    else if (field == "serial")
        p.settings.serialNumber = value;
    else if (field == "j0")
        p.settings.j0[0].sent = {value, true};
    else if (field == "j1")
        p.settings.j1[1].expected = {value, false};
    else if (field == "j2")
        p.slot(2).port(4)->j2id = {value, true};
    // A refused save must leave the Devices row as it was, create no slot rows and send no journal
    // event, not even the rename.
    const QString answer = f.save(p);
    QVERIFY2(answer.startsWith(refusal), qPrintable(answer));
    QCOMPARE(f.deviceRow(0), before);
    QCOMPARE(f.rows(), 0);
    QVERIFY(f.journal.isEmpty());
}

void TestConfigStore::slotChangedFromE1ToEthernet()
{
    StoreFixture f;
    // П1 holds an E1 plate in slot 2 whose tract C2.3 is linked, with channels, to C1.3 of П2.
    DeviceProperties a = f.load(0);
    // Saving E1 in П1's slot 2 and П2's slot 1 creates their port rows; port 3 of each is then
    // linked and given channels 5 and 6.
    a.slot(2).setKind(plate::E1);
    QCOMPARE(f.save(a), QString());
    DeviceProperties b = f.load(1);
    b.slot(1).setKind(plate::E1);
    QCOMPARE(f.save(b), QString());
    const int mine =
        f.d.scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and plate=2 and nport=3")
                       .arg(f.ring),
                   {f.ids[0]})
            .toInt();
    const int theirs =
        f.d.scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and plate=1 and "
                                  "nport=3")
                       .arg(f.ring),
                   {f.ids[1]})
            .toInt();
    f.d.link(f.ring, mine, theirs);
    f.d.exec(
        QStringLiteral("update linksetup%1 set w=5,p=6,prmd='статический' where kod in (?,?)").arg(f.ring),
        {mine, theirs});

    a = f.load(0);
    // Turning the slot into Ethernet6 with streams 1..3 on port 2 replaces its E1 rows with 21
    // stream rows and 6 port rows, port 2 holding 3 threads, and the old linked row is deleted.
    a.slot(2).setKind(plate::Ethernet6);
    a.slot(2).assignStreams(2, {1, 2, 3});
    QCOMPARE(f.save(a), QString());
    QCOMPARE(f.d.scalar("select plate2 from devices where id=?", {f.ids[0]}).toInt(), plate::Ethernet6);
    QCOMPARE(f.rows("kod=?", {mine}), 0);
    QCOMPARE(f.rows("koddevice=? and plate=2 and adjust=false and linksetup=true and plateto=1", {f.ids[0]}),
             21);
    QCOMPARE(f.rows("koddevice=? and plate=2 and adjust=true and linksetup=false and plateto=6", {f.ids[0]}),
             6);
    QCOMPARE(f.rows("koddevice=? and plate=2 and adjust=true and nport=2 and nthread=3", {f.ids[0]}), 1);
    QCOMPARE(f.rows("koddevice=? and plate=2 and adjust=false and nport=2", {f.ids[0]}), 3);
    // The partner keeps its own row, unlinked and without channels; nothing anywhere names a missing row.
    QCOMPARE(f.d.field(f.ring, theirs, "platefrom").toInt(), 0);
    QCOMPARE(f.d.field(f.ring, theirs, "w").toInt(), 0);
    QCOMPARE(f.rows("koddevice=? and plate=1", {f.ids[1]}), 21);
    QCOMPARE(f.dangling(), 0);
    QCOMPARE(f.rows(QStringLiteral("platefrom<>0")), 0);

    // Loaded again: the Ethernet tables, with the streams of port 2.
    a = f.load(0);
    // storedKind reports the saved Ethernet6; after setKind, the streams of port 2 are read back
    // from the rows.
    QCOMPARE(a.slot(2).storedKind(), plate::Ethernet6);
    a.slot(2).setKind(plate::Ethernet6);
    QCOMPARE(a.slot(2).streamsOf(2), (QList<int>{1, 2, 3}));
}

void TestConfigStore::plateRemovedAndNoPlateForms()
{
    StoreFixture f;
    // Slot 1 is stored as 11 and slot 2 as 1, with no rows yet.
    f.d.exec("update devices set plate1=11,plate2=1 where id=?", {f.ids[0]});
    DeviceProperties p = f.load(0);
    // "No plate" as 11 and as 0 are the same kind.
    QCOMPARE(p.slot(1).storedKind(), plate::None);
    QCOMPARE(p.slot(3).storedKind(), plate::None);
    QVERIFY(PlateKinds::isNone(0) && PlateKinds::isNone(11));
    // A stored E1 kind without rows gets them on the next save.
    QCOMPARE(f.save(p), QString());
    QCOMPARE(f.rows("koddevice=? and plate=2", {f.ids[0]}), 21);
    // The save also rewrites slot 1's stored 11 as 0.
    QCOMPARE(f.d.scalar("select plate1 from devices where id=?", {f.ids[0]}).toInt(), 0);

    // A tract of П2 is linked to port 1 of П1's slot 2 before the slot is emptied.
    const int partner = f.d.addTract(f.ring, f.ids[1], 1, 1, 4);
    const int mine =
        f.d.scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and plate=2 and nport=1")
                       .arg(f.ring),
                   {f.ids[0]})
            .toInt();
    f.d.link(f.ring, mine, partner);
    p = f.load(0);
    // Kind 0 deletes every row of П1 and stores plate2 as 0, and the partner is unlinked, so no
    // link is left dangling.
    p.slot(2).setKind(0);
    QCOMPARE(f.save(p), QString());
    QCOMPARE(f.rows("koddevice=?", {f.ids[0]}), 0);
    QCOMPARE(f.d.scalar("select plate2 from devices where id=?", {f.ids[0]}).toInt(), 0);
    QCOMPARE(f.d.field(f.ring, partner, "platefrom").toInt(), 0);
    QCOMPARE(f.dangling(), 0);
}

// П1 and П2 with a two-port serial plate in slot 1; port 1 of each, synchronous at speed code 5 (one stream),
// linked, with their streams linked. A change of П1's port 1 either keeps or breaks the pair.
void TestConfigStore::serialSpeedChangeBreaksThePair_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("broken");
    QTest::newRow("monitoring only") << "control" << false;
    QTest::newRow("speed 30: two streams, other class") << "br30" << true;
    QTest::newRow("speed 6: same stream count, other class") << "br6" << true;
    QTest::newRow("asynchronous") << "async" << true;
}

void TestConfigStore::serialSpeedChangeBreaksThePair()
{
    QFETCH(QString, change);
    QFETCH(bool, broken);
    StoreFixture f;
    int ports[2] = {};
    int streams[2] = {};
    // Both half-sets get the same serial slot; the port row is found by its brmatrix S_5 and the
    // single stream row by adjust false.
    for (int i = 0; i < 2; ++i) {
        DeviceProperties p = f.load(i);
        p.slot(1).setKind(plate::Serial2);
        p.slot(1).port(1)->sync = QStringLiteral("S");
        p.slot(1).port(1)->br = QStringLiteral("5");
        QCOMPARE(f.save(p), QString());
        QCOMPARE(p.slot(1).streamsOf(1), QList<int>{1});
        const QString table = QStringLiteral("linksetup%1").arg(f.ring);
        ports[i] =
            f.d.scalar(QStringLiteral("select kod from %1 where koddevice=? and adjust=true and nport=1 and "
                                      "brmatrix='S_5'")
                           .arg(table),
                       {f.ids[i]})
                .toInt();
        streams[i] =
            f.d.scalar(QStringLiteral("select kod from %1 where koddevice=? and adjust=false and nport=1")
                           .arg(table),
                       {f.ids[i]})
                .toInt();
        QVERIFY(ports[i] && streams[i]);
    }
    // Ports and streams are linked in pairs, and both stream rows get channels 3 and 4.
    f.d.link(f.ring, ports[0], ports[1]);
    f.d.link(f.ring, streams[0], streams[1]);
    f.d.exec(QStringLiteral("update linksetup%1 set w=3,p=4 where kod in (?,?)").arg(f.ring),
             {streams[0], streams[1]});

    DeviceProperties p = f.load(0);
    PortSettings* port = p.slot(1).port(1);
    // control changes monitoring only. br30 needs two streams, br6 keeps one stream but is another
    // speed class, and the last branch makes the port asynchronous.
    if (change == "control")
        port->control = true;
    else if (change == "br30")
        port->br = QStringLiteral("30");
    else if (change == "br6")
        port->br = QStringLiteral("6");
    else
        p.slot(1).setSync(1, QStringLiteral("A"));
    QCOMPARE(f.save(p), QString());
    // A break clears both port links, both stream links and the partner stream's channel; a kept
    // pair leaves all four links and channel 3 in place.
    const int expectedPort0 = broken ? 0 : ports[1];
    QCOMPARE(f.d.field(f.ring, ports[0], "platefrom").toInt(), expectedPort0);
    QCOMPARE(f.d.field(f.ring, ports[1], "platefrom").toInt(), broken ? 0 : ports[0]);
    QCOMPARE(f.d.field(f.ring, streams[0], "platefrom").toInt(), broken ? 0 : streams[1]);
    QCOMPARE(f.d.field(f.ring, streams[1], "platefrom").toInt(), broken ? 0 : streams[0]);
    QCOMPARE(f.d.field(f.ring, streams[1], "w").toInt(), broken ? 0 : 3);
    QCOMPARE(f.dangling(), 0);
    // Code 30 also gives П1's port 1 a second stream row.
    if (change == "br30")
        QCOMPARE(f.rows("koddevice=? and adjust=false and nport=1", {f.ids[0]}), 2);
}

void TestConfigStore::ethernetStreamMovedAwayBreaksThePair()
{
    StoreFixture f;
    int ports[2] = {};
    for (int i = 0; i < 2; ++i) {
        DeviceProperties p = f.load(i);
        // Slot 3 of both half-sets gets an Ethernet1 plate with streams 4 and 5 on port 1, and the
        // two port rows are then linked.
        p.slot(3).setKind(plate::Ethernet1);
        p.slot(3).assignStreams(1, {4, 5});
        QCOMPARE(f.save(p), QString());
        ports[i] = f.d.scalar(QStringLiteral("select kod from linksetup%1 where koddevice=? and adjust=true")
                                  .arg(f.ring),
                              {f.ids[i]})
                       .toInt();
    }
    f.d.link(f.ring, ports[0], ports[1]);
    // Adding a stream keeps the pair; taking one away breaks it.
    DeviceProperties p = f.load(0);
    p.slot(3).assignStreams(1, {4, 5, 6});
    QCOMPARE(f.save(p), QString());
    QCOMPARE(f.d.field(f.ring, ports[0], "platefrom").toInt(), ports[1]);
    // The port row's nthread follows the stream count, 3 after stream 6 is added.
    QCOMPARE(f.d.field(f.ring, ports[0], "nthread").toInt(), 3);
    p.slot(3).assignStreams(1, {5, 6});
    QCOMPARE(f.save(p), QString());
    QCOMPARE(f.d.field(f.ring, ports[0], "platefrom").toInt(), 0);
    QCOMPARE(f.d.field(f.ring, ports[1], "platefrom").toInt(), 0);
    QCOMPARE(f.dangling(), 0);
}

void TestConfigStore::stopBitsStoredWithAPoint()
{
    // A serial port stored with "1,5" (as slots 2 and 3 once offered it) reads and is saved as "1.5".
    StoreFixture f;
    DeviceProperties p = f.load(0);
    // Serial1 in slot 2 creates the port row whose sc is then overwritten with the comma form.
    p.slot(2).setKind(plate::Serial1);
    QCOMPARE(f.save(p), QString());
    f.d.exec(QStringLiteral("update linksetup%1 set sc='1,5' where koddevice=? and adjust=true").arg(f.ring),
             {f.ids[0]});
    p = f.load(0);
    QCOMPARE(p.slot(2).ports().first().sc, QStringLiteral("1.5"));
    // After a save with a change on the port, exactly one port row holds 1.5.
    p.slot(2).port(1)->control = true;
    QCOMPARE(f.save(p), QString());
    QCOMPARE(f.rows("koddevice=? and adjust=true and sc='1.5'", {f.ids[0]}), 1);
}

QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_config_store.moc"
