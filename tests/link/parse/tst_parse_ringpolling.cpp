// The reply parser of ring polling on a real database: presence, every report header turned into journal
// events with their exact texts, categories, columns and moments, and bad input.
#include "ParseFixture.h"
#include "ReferenceParsers.h"
#include "ReplySamples.h"
#include "link/monitor/parse/EventTexts.h"

#include <QtTest>

using namespace rc::link;
using namespace rc::link::parse;
using rc::db::JournalEvent;

namespace {

// The half-set number used as the job device's number and in every reply; the "conn 100001"
// commands and "100001>" prompts fed below must match it for the parser to take them as this
// half-set's.
const QByteArray A = "100001";

// Builds an expected identifier fragment through identifierText, so the expected journal texts
// follow its formatting rather than a copied literal.
QString ident(const char* text)
{
    return identifierText(QString::fromLatin1(text));
}

} // namespace

// Each test function gets a fresh database from init(), builds its own parser with run(), feeds
// reply bytes and compares the journal events the host collected with events built by event().
class RingPollingTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ParseDb> m_db;
    // Row ids created in init(); m_device is the job's half-set, while m_west and m_east are its
    // neighbours, referenced from m_device through diagramd0 and diagramd1.
    int m_ring = 0;
    int m_west = 0;
    int m_device = 0;
    int m_east = 0;

    // Members are constructed in declaration order, so host exists before parser is built from it;
    // swapping the two declarations would hand the parser a host that is not yet constructed.
    struct Run
    {
        RingHost host;
        RingPollingParser parser;
        explicit Run(QSqlDatabase db)
            : host(std::move(db))
            , parser(host)
        {}
        // The host, not the parser, takes the bytes and drives the parser with them, as in the
        // other tests that call host.feed directly.
        void feed(const QByteArray& bytes) { host.feed(parser, bytes); }
    };
    // Must be called after init(), since it reads m_db and the ids; the job device is the half-set
    // m_device with number A on ring m_ring, so every event() below carries these ids.
    std::unique_ptr<Run> run()
    {
        auto r = std::make_unique<Run>(m_db->db());
        r->host.jobDevice = TDevice{m_device, QString::fromLatin1(A), QStringLiteral("A"), m_ring,
                                    QStringLiteral("127.0.0.1")};
        return r;
    }
    // Device and ring are fixed to the job's half-set, so a test only states category, option,
    // text and moment; the field order matches JournalEvent's aggregate order.
    JournalEvent event(int category, int option, const QString& text, const QDateTime& moment) const
    {
        return JournalEvent{m_device, m_ring, category, option, moment, text};
    }

private slots:
    // QtTest calls this before every test function, so each starts with one ring and three
    // devices. The half-set's expected markers match what its neighbours send: west j0ide "abc"
    // against j0stw "abc", east j0idw "N4 1" against j0ste "n4 1", J1 7 and 8, VC-3 "1".
    void init()
    {
        m_db = std::make_unique<ParseDb>();
        m_ring = m_db->addRing();
        m_west = m_db->addDevice(m_ring, QStringLiteral("100004"),
                                 {{"j0ide", "abc"}, {"typej0ide", true}, {"j1ide", "7"}, {"vc3ide", "1"}});
        m_east = m_db->addDevice(m_ring, QStringLiteral("100002"),
                                 {{"j0idw", "N4 1"}, {"typej0idw", true}, {"j1idw", "8"}});
        m_device = m_db->addDevice(m_ring, QString::fromLatin1(A),
                                   {{"diagramd0", m_west},
                                    {"diagramd1", m_east},
                                    {"j0stw", "abc"},
                                    {"typej0stw", true},
                                    {"j0ste", "n4 1"},
                                    {"typej0ste", true},
                                    {"j1stw", "7"},
                                    {"j1ste", "8"},
                                    {"vc3stw", "1"}});
    }
    // Called after every test function, so the next init() starts from a new database.
    void cleanup() { m_db.reset(); }

    void presenceIsJournalledOncePerChange()
    {
        auto r = run();
        // The reply to "conn 100001" when the half-set cannot be reached, with no prompt after it.
        const QByteArray unreachable = esc("conn 100001") + "CONTROL CHANNEL IS NOT AVAILABLE";
        r->feed(unreachable);
        // The first failure journals DeviceNotFound with category -1 and option 0 at the host
        // clock, counts one unreachable, empties the buffer and stores status_device false.
        QCOMPARE(r->host.texts(), QStringList{text::DeviceNotFound});
        QCOMPARE(r->host.events[0], event(-1, 0, text::DeviceNotFound, r->host.clock));
        QCOMPARE(r->host.unreachable, 1);
        QVERIFY(r->host.buffer.isEmpty());
        QCOMPARE(m_db->scalar("select status_device from devices where id=?", {m_device}).toBool(), false);

        r->feed(esc("") + "100002>" + unreachable); // a second failure says nothing new
        QCOMPARE(r->host.events.size(), 1);
        // The unreachable counter still rises with each failure, while the journal only gets the
        // change.
        QCOMPARE(r->host.unreachable, 2);

        // A "100001>" prompt after the conn command means the half-set answered: DeviceFound is
        // journalled and status_device becomes true; feeding the same again adds no event.
        r->feed(esc("conn 100001") + "100001>");
        QCOMPARE(r->host.texts(), (QStringList{text::DeviceNotFound, text::DeviceFound}));
        QCOMPARE(m_db->scalar("select status_device from devices where id=?", {m_device}).toBool(), true);
        r->feed(esc("conn 100001") + "100001>");
        QCOMPARE(r->host.events.size(), 2);
        QVERIFY(r->host.buffer.isEmpty());
    }

    void opticalCounterBurstAndLostSignal()
    {
        auto r = run();
        // Each reading is followed by a tick of 30, so the readings are fed at three distinct
        // clock values.
        auto oerr = [&](const QByteArray& west, const QByteArray& east) {
            r->feed(reply("oerr w", A, {"OERR REPORT", "WEST=" + west, "EAST=" + east}));
            r->host.tick(30);
        };
        // The first reading gives the counter values (west 5, east 0) that later readings are
        // compared with; it journals nothing.
        oerr("5\tTIME=100", "0\tTIME=100");
        // Read after the first tick, this is the clock at which the second reading is fed, where
        // west grows by 8 - 5 = 3 and east by 30 - 0 = 30.
        const QDateTime burstMoment = r->host.clock;
        oerr("8\tTIME=130", "30\tTIME=130");
        // The lost event carries the moment of the second reading too, the same as the burst.
        const QDateTime lostMoment = burstMoment;
        // The clock at which the third reading is fed; east no longer grows there, so its
        // "appeared" event gets this moment, while the west burst of 3 gets no closing event.
        const QDateTime stopMoment = r->host.clock;
        oerr("8\tTIME=160", "30\tTIME=160");
        QCOMPARE(
            r->host.events,
            (QList<JournalEvent>{
                event(1, 2, QStringLiteral("оптический поток пропал  (кол-во ошибок 30)"), lostMoment),
                event(1, 1, QStringLiteral("ошибки по оптическому каналу (кол-во ошибок 3)"), burstMoment),
                event(1, 2, QStringLiteral("оптический поток появился "), stopMoment)}));
        // One emptied buffer per reply fed, three in all.
        QCOMPARE(r->host.emptied, 3);
    }

    void identifierMismatchIsJournalledOnce()
    {
        auto r = run();
        auto j0 = [&](const QByteArray& westReceived, const QByteArray& eastReceived) {
            r->feed(reply("j0rd", A,
                          {"J0RD REPORT", "WAITING WEST=\"ABC            \"", "RECEIVE WEST=" + westReceived,
                           "WAITING EAST=\"N4 1           \"", "RECEIVE EAST=" + eastReceived}));
        };
        // The expected texts start with the waiting marker from the database, lowercase and
        // unpadded, and end with the received one, so the parser is expected to compare the padded
        // uppercase reply text without regard to case or trailing spaces.
        const QString waitingWest = text::Waiting + ident("abc") + text::Received;
        const QString waitingEast = text::Waiting + ident("n4 1") + text::Received;
        // East compares with what the east neighbour sends west: right. West gets a wrong marker.
        j0("\"XYZ            \"", "\"N4 1           \"");
        QCOMPARE(r->host.events, (QList<JournalEvent>{event(
                                     3, 114, text::MarkerLost + waitingWest + ident("xyz"), r->host.clock)}));
        // The same mismatch again adds nothing: only changes are journalled.
        j0("\"XYZ            \"", "\"N4 1           \"");
        QCOMPARE(r->host.events.size(), 1);
        // Receiving the expected "ABC" again journals MarkerAppeared, option 114 like the loss,
        // with the received identifier at the end.
        j0("\"ABC            \"", "\"N4 1           \"");
        QCOMPARE(r->host.events.size(), 2);
        QCOMPARE(r->host.events[1],
                 event(3, 114, text::MarkerAppeared + waitingWest + ident("abc"), r->host.clock));
        // The east side goes wrong later: a change from a matching text.
        j0("\"ABC            \"", "\"N4 9           \"");
        QCOMPARE(r->host.events.size(), 3);
        QCOMPARE(r->host.events[2],
                 event(3, 115, text::MarkerLost + waitingEast + ident("n4 9"), r->host.clock));

        // J1 with numbers, V3RD with the VC-3 identifiers.
        r->feed(
            reply("j1rd", A,
                  {"J1RD REPORT", "WAITING WEST=7", "RECEIVE WEST=9", "WAITING EAST=8", "RECEIVE EAST=8"}));
        // J1 compares plain numbers: west expects 7 (j1stw) and receives 9, so option 116 is
        // journalled; east expects 8 and receives 8, so nothing.
        QCOMPARE(r->host.events.size(), 4);
        QCOMPARE(r->host.events[3],
                 event(3, 116, text::MarkerLost + QStringLiteral("Ожидается 7, принято 9"), r->host.clock));
        // The VC-3 west marker is compared with vc3stw "1"; receiving 2 journals category 8,
        // option 1.
        r->feed(reply("v3rd w", A, {"V3RD REPORT", "WAITING WEST=1", "RECEIVE WEST=2"}));
        QCOMPARE(r->host.events.size(), 5);
        QCOMPARE(r->host.events[4],
                 event(8, 1, text::MarkerLost + QStringLiteral("Ожидается 1, принято 2"), r->host.clock));
    }

    void fixedLabelsAndSynchronisation()
    {
        auto r = run();
        // C2RD values are journalled with the bare number after the marker prefix: the test
        // expects 5 as lost and the following 2 as appeared.
        r->feed(reply("c2rd w", A, {"C2RD REPORT", "WEST=5"}));
        r->feed(reply("c2rd w", A, {"C2RD REPORT", "WEST=2"}));
        // V3TR compares the waiting and received numbers of the reply itself: 22 against 22
        // journals nothing, 22 against 7 journals a loss in category 9, option 2, for the east
        // side.
        r->feed(reply("v3tr e", A, {"V3TR REPORT", "EAST WAITING 22 RECEIVED 22"}));
        r->feed(reply("v3tr e", A, {"V3TR REPORT", "EAST WAITING 22 RECEIVED 7"}));
        QCOMPARE(r->host.texts(),
                 (QStringList{text::MarkerLost + "5", text::MarkerAppeared + "2",
                              text::MarkerLost + QStringLiteral("Ожидается 22, принято 7")}));
        QCOMPARE(r->host.events[2].category, 9);
        QCOMPARE(r->host.events[2].option, 2);

        r->host.events.clear();
        // The expected synchronisation source; the switch texts below say whether a change lost or
        // regained this source.
        r->host.jobExpectations.syncText = text::SyncWest;
        auto svew = [&](const QByteArray& source) {
            r->feed(reply("svew", A, {"SVIEW REPORT", "SYNCHRONIZED BY " + source, "SOURCES BY PRIORITY:"}));
        };
        svew("WEST OPTIC RECEIVER"); // the first reading only remembers the source
        // The same source again adds nothing.
        svew("WEST OPTIC RECEIVER");
        // Each change of source journals a switch naming the new source and why: the previous
        // source lost, or, when the source returns to west, the expected source appearing again.
        svew("EAST OPTIC RECEIVER");
        svew("TRAKT C2.7 RECEIVER");
        svew("WEST OPTIC RECEIVER");
        QCOMPARE(
            r->host.texts(),
            (QStringList{
                QStringLiteral(
                    "Переключение на источника синхронизации на \"по приему с востока\" (по приему "
                    "с запада пропал)"),
                QStringLiteral("Переключение на источника синхронизации на \"по тракту C2.7\" (по приему с "
                               "востока пропал)"),
                QStringLiteral(
                    "Переключение на источника синхронизации на \"по приему с запада\" (по приему с "
                    "запада появился)")}));
        // Synchronisation switches go to category 11 with option 0.
        QCOMPARE(r->host.events[0].category, 11);
        QCOMPARE(r->host.events[0].option, 0);
    }

    void sncpSelectionReportsChangesOnly()
    {
        auto r = run();
        // The column index of tract C1.5, used both as the key of the job's per-tract expectations
        // and as the option of its events.
        const int c15 = Tract{1, 5}.column();
        r->host.jobExpectations.protectionMode[c15] = text::ModeDynamic;
        auto ssel = [&](const QByteArray& path) {
            r->feed(reply("ssel C1.5", A, {"SSEL REPORT: SNSP FOR C1.5 SELECTED TO " + path}));
        };
        // WORK on the first reading journals nothing; PROTECT then journals SwitchedToProtect and
        // stores currentWork false for the column.
        ssel("WORK");
        ssel("PROTECT");
        QCOMPARE(r->host.jobExpectations.currentWork[c15], false);
        // A repeated PROTECT is not a change; WORK afterwards journals the return, whose text in
        // dynamic mode is SwitchedToWorkWorkAppeared.
        ssel("PROTECT");
        ssel("WORK");
        QCOMPARE(r->host.events,
                 (QList<JournalEvent>{event(10, c15, text::SwitchedToProtect, r->host.clock),
                                      event(10, c15, text::SwitchedToWorkWorkAppeared, r->host.clock)}));
        // In static mode the same return to WORK is journalled with SwitchedToWorkProtectLost
        // instead.
        r->host.jobExpectations.protectionMode[c15] = text::ModeStatic;
        ssel("PROTECT");
        ssel("WORK");
        QCOMPARE(r->host.texts().mid(2),
                 (QStringList{text::SwitchedToProtect, text::SwitchedToWorkProtectLost}));
        // Without a protection mode the selection is only remembered.
        r->host.jobExpectations.protectionMode[c15] = text::ModeNone;
        ssel("PROTECT");
        // With ModeNone the PROTECT adds no event, yet currentWork still follows the reading.
        QCOMPARE(r->host.events.size(), 4);
        QCOMPARE(r->host.jobExpectations.currentWork[c15], false);
    }

    void ethernetPorts()
    {
        auto r = run();
        auto ests = [&](const QByteArray& port, const QByteArray& state) {
            r->feed(reply("ests " + port, A, {"ESTS REPORT " + port, "DATA TRANSMIT IS " + state}));
        };
        ests("ETH2.1", "ACTIVE"); // as after a reset: nothing
        // ETH2.1 going to "not working" journals category 13, option 102; the repeat at the next
        // line adds nothing and ACTIVE afterwards journals the return.
        ests("ETH2.1", "NOT WORKING");
        ests("ETH2.1", "NOT WORKING");
        ests("ETH2.1", "ACTIVE");
        // ETH1.5 has its own option, 100; the event texts embed a carriage return between the two
        // parts.
        ests("ETH1.5", "NOT WORKING");
        ests("ETH1.7", "NOT WORKING"); // no such port
        QCOMPARE(r->host.events,
                 (QList<JournalEvent>{
                     event(13, 102, QStringLiteral("Переключение в режим\r\"нет передачи данных\""),
                           r->host.clock),
                     event(13, 102, QStringLiteral("Переключение в режим\r\"идёт передача данных\""),
                           r->host.clock),
                     event(13, 100, QStringLiteral("Переключение в режим\r\"нет передачи данных\""),
                           r->host.clock)}));

        r->host.events.clear();
        auto eerr = [&](const QByteArray& port, const QByteArray& line) {
            r->feed(reply("eerr " + port, A, {"EERR REPORT " + port, line}));
        };
        eerr("ETH3.6", "ERRORS=0\tTIME=10");
        // ETH3.6 grows from 0 to 10 and is journalled as lost with count 10; the next reading with
        // no growth journals the port appearing again, both under option 113.
        eerr("ETH3.6", "ERRORS=10\tTIME=20");
        eerr("ETH3.6", "ERRORS=10\tTIME=30");
        eerr("ETH1.6", "ERRORS=0\tTIME=10");
        // ETH1.6 grows by 3 and is journalled as errors under option 101; such an errors event has
        // no closing event.
        eerr("ETH1.6", "ERRORS=3\tTIME=20");
        eerr("ETH1.6", "ERRORS=3"); // the missing time counts as 0
        // ETH9.1 is expected to journal nothing despite growing by 10.
        eerr("ETH9.1", "ERRORS=0\tTIME=10");
        eerr("ETH9.1", "ERRORS=10\tTIME=20");
        QCOMPARE(r->host.events,
                 (QList<JournalEvent>{
                     event(5, 113, QStringLiteral("порт пропал  (кол-во ошибок 10)"), r->host.clock),
                     event(5, 113, QStringLiteral("порт появился "), r->host.clock),
                     event(5, 101, QStringLiteral("ошибки по порту (кол-во ошибок 3)"), r->host.clock)}));
    }

    void vc3Counters()
    {
        auto r = run();
        // The first V3ER and V3B8 readings give the counter values the next ones are compared
        // with.
        r->feed(reply("v3er", A, {"V3ER REPORT", "W.100=0\tTIME=10", "E.300=0\tTIME=10"}));
        r->feed(reply("v3er", A, {"V3ER REPORT", "W.100=10\tTIME=20", "E.300=2\tTIME=20"}));
        r->feed(reply("v3b8 e", A, {"V3B8 REPORT", "EAST=0\tTIME=10"}));
        r->feed(reply("v3b8 e", A, {"V3B8 REPORT", "EAST=10\tTIME=20"}));
        // No growth on W.100 journals its return; E.300 and the V3B8 east counter are not
        // journalled again.
        r->feed(reply("v3er", A, {"V3ER REPORT", "W.100=10\tTIME=30", "E.300=2\tTIME=30"}));
        QCOMPARE(r->host.texts(), (QStringList{QStringLiteral("канал пропал  (кол-во ошибок 10)"),
                                               QStringLiteral("канал пропал  (кол-во ошибок 10)"),
                                               QStringLiteral("канал появился "),
                                               QStringLiteral("ошибки по каналу (кол-во ошибок 2)")}));
        // Events 0, 1 and 3 are the W.100 loss, the V3B8 east loss and the E.300 errors; event 2,
        // the W.100 return, is checked by text only.
        QCOMPARE(
            (QList<int>{r->host.events[0].category, r->host.events[1].category, r->host.events[3].category}),
            (QList<int>{7, 6, 7}));
        QCOMPARE((QList<int>{r->host.events[0].option, r->host.events[1].option, r->host.events[3].option}),
                 (QList<int>{81, 2, 86}));
    }

    void tractErrorsWithJ2AndLabels()
    {
        // C1.5 of the half-set is cross-connected to C1.5 of its west neighbour: working stream 1 on the west
        // side, protection stream 1 on the east side.
        const int far = m_db->insert(QStringLiteral("linksetup%1").arg(m_ring),
                                     {{"koddevice", m_west},
                                      {"plate", 1},
                                      {"nport", 5},
                                      {"platefrom", 0},
                                      {"j2id", "uzel2"},
                                      {"typej2id", true},
                                      {"plateto", 1}},
                                     QStringLiteral("kod"));
        // The half-set's own C1.5 entry expects "uzel1" and points at the neighbour's entry; it is
        // written before run(), so the parser sees both rows.
        m_db->insert(QStringLiteral("linksetup%1").arg(m_ring),
                     {{"koddevice", m_device},
                      {"plate", 1},
                      {"nport", 5},
                      {"platefrom", far},
                      {"j2st", "uzel1"},
                      {"typej2st", true},
                      {"w", 1},
                      {"p", 1},
                      {"we", true},
                      {"plateto", 1}},
                     QStringLiteral("kod"));
        auto r = run();
        const int c15 = Tract{1, 5}.column();
        auto j2rd = [&](const QByteArray& work) {
            r->feed(reply("j2rd C1.5", A,
                          {"J2RD REPORT C1.5", "WAITING \"UZEL1          \"", "WORK W.111=" + work,
                           "PROTECT E.111=\"UZEL2          \""}));
        };
        j2rd("\"UZEL2          \""); // as expected: remembered, nothing written
        QVERIFY(r->host.events.isEmpty());
        const QString expected = QStringLiteral("Ожидается ") + ident("uzel1") +
                                 QStringLiteral(", по рабочему каналу W.111=") + ident("uzel2") +
                                 QStringLiteral(", по резервному каналу E.111=") + ident("uzel2");
        // The remembered J2 text combines the expected identifier with what the work and
        // protection channels received; it is used later in the J2 error event.
        QCOMPARE(r->host.jobExpectations.j2Text[c15], expected);
        // A work channel receiving 0 differs from the expected result and journals MarkerLost with
        // the new text in category 14, option c15.
        j2rd("0");
        const QString wrong = QStringLiteral("Ожидается ") + ident("uzel1") +
                              QStringLiteral(", по рабочему каналу W.111=0, по резервному каналу E.111=") +
                              ident("uzel2");
        QCOMPARE(r->host.events,
                 (QList<JournalEvent>{event(14, c15, text::MarkerLost + wrong, r->host.clock)}));

        // Tract error counters; J2 errors name the last J2 text and count only on the configured path.
        auto trer = [&](int bip2, int rdi, int j2, int time) {
            r->feed(
                reply("trer C1.5", A,
                      {"TRER REPORT C1.5",
                       QByteArray("BIP2=") + QByteArray::number(bip2) + "\tTIME=" + QByteArray::number(time),
                       "RDI=" + QByteArray::number(rdi) + "\tTIME=" + QByteArray::number(time),
                       "J2=" + QByteArray::number(j2) + "\tTIME=" + QByteArray::number(time)}));
        };
        r->host.events.clear();
        // The first reading only gives counter values; the next grows BIP2 by 1, RDI by 10 and J2
        // by 3.
        trer(0, 0, 0, 10);
        trer(1, 10, 3, 20);
        // No growth at TIME 30 journals the RDI return; the J2 errors event is expected last and
        // carries, in parentheses, the J2 text remembered above.
        trer(1, 10, 3, 30);
        QCOMPARE(
            r->host.events,
            (QList<JournalEvent>{
                event(26, c15, QStringLiteral("RDI: тракт пропал  (кол-во ошибок 10)"), r->host.clock),
                event(21, c15, QStringLiteral("BIP8: ошибки по тракту (кол-во ошибок 1)"), r->host.clock),
                event(26, c15, QStringLiteral("RDI: тракт появился "), r->host.clock),
                event(30, c15, QStringLiteral("J2: ошибки по тракту (кол-во ошибок 3) (") + wrong + u')',
                      r->host.clock)}));
        r->host.events.clear();
        r->host.jobExpectations.currentWork[c15] = false; // running on the protection path
        // J2 grows from 3 to 5, while BIP2 and RDI stay unchanged; with the protection path
        // active, no event is written.
        trer(1, 10, 5, 40);
        trer(1, 10, 5, 50);
        QVERIFY(r->host.events.isEmpty());

        // VC-12 labels: compared only on the configured path.
        auto vcrd = [&](const QByteArray& work) {
            r->feed(reply("vcrd C1.5", A, {"VCRD REPORT C1.5", "WAITING=2", "WORK=" + work, "PROTECT=2"}));
        };
        // With currentWork false, a wrong work label is ignored.
        vcrd("5");
        QVERIFY(r->host.events.isEmpty());
        r->host.jobExpectations.currentWork[c15] = true;
        // Back on the work path, label 5 against the expected 2 journals a loss, and 2 then
        // journals the return, both in category 12, option c15.
        vcrd("5");
        vcrd("2");
        QCOMPARE(
            r->host.texts(),
            (QStringList{text::MarkerLost +
                             QStringLiteral("Ожидается 2, по рабочему каналу 5, по резервному каналу 2"),
                         text::MarkerAppeared +
                             QStringLiteral("Ожидается 2, по рабочему каналу 2, по резервному каналу 2")}));
        QCOMPARE(r->host.events[0].category, 12);
        QCOMPARE(r->host.events[0].option, c15);
    }

    void badInputWritesNothing()
    {
        auto r = run();
        // Each input is a malformed, truncated or unknown-port reply that must journal nothing,
        // however often it is read.
        const QList<QByteArray> inputs{
            // truncated: no prompt yet, so no report is complete
            esc("oerr") + "100001: OERR REPORT" + esc("") + "WEST=5\tTIME=1",
            // garbage, and garbage between reports
            "\x01\x02\xff>>>:::" + esc("") + "123>",
            reply("oerr w", A, {"OERR REPORT", "WEST=\tTIME=5", "EAST=99999999999\tTIME=7"}),
            reply("oerr w", A, {"OERR REPORT", "WEST=7\tTIME=", "EAST=7\tTIME=99999999999999999999"}),
            "garbage" + reply("trer C4.1", A, {"TRER REPORT C4.1", "BIP2=1\tTIME=3"}) + "\x1b\x1b",
            reply("trer C1.99", A, {"TRER REPORT C1.99", "BIP2=1\tTIME=3"}),
            reply("ssel C1.x", A, {"SSEL REPORT: SNSP FOR C1x5 SELECTED TO PROTECT"}),
            reply("ests ETH1.9", A, {"ESTS REPORT ETH1.9", "DATA TRANSMIT IS NOT WORKING"}),
            reply("eerr ETH7.1", A, {"EERR REPORT ETH7.1", "ERRORS=1\tTIME=1"}),
            reply("j2rd C5.1", A, {"J2RD REPORT C5.1", "WAITING 1", "WORK W.111=2"}),
            reply("j0rd", A, {"J0RD REPORT", "WAITING WEST=", "RECEIVE WEST=\"unterminated"}),
        };
        // Feeding the list three times means every malformed reply is also read after an earlier
        // copy of itself, where a kept counter or marker could otherwise be compared against;
        // tick(1) gives each feed a new clock value.
        for (int round = 0; round < 3; ++round) {
            for (const QByteArray& input : inputs) {
                r->feed(input);
                r->host.tick(1);
            }
        }
        QCOMPARE(r->host.texts(), QStringList{});

        // A half-set without a work-list slot is not evaluated at all.
        r->host.hasSlot = false;
        // The same reply journals MarkerLost in fixedLabelsAndSynchronisation, so the empty
        // journal here comes from the missing slot.
        r->feed(reply("c2rd w", A, {"C2RD REPORT", "WEST=5"}));
        QVERIFY(r->host.events.isEmpty());
    }

    // Asked only after the bytes it names (as the engine asks it), the parser reads the bytes in between from
    // the buffer, also when the buffer was emptied and has grown past its old length in the meantime.
    void readsSkippedBytesFromTheBuffer()
    {
        auto r = run();
        RingHost& host = r->host;
        // Pushes one byte at a time and calls onBytes only after bytes for which asksAfter returns
        // true, passing the whole buffer text and its epoch, so every call can cover several
        // earlier bytes.
        const auto feedLazily = [&](QByteArrayView bytes) {
            for (char byte : bytes) {
                host.buffer.push(byte);
                if (RingPollingParser::asksAfter(byte))
                    r->parser.onBytes(host.buffer.text(), host.buffer.epoch());
            }
        };
        // All devices start unreachable, so the later found prompt is a change that gets
        // journalled.
        m_db->exec("update devices set status_device=false");
        // A "conn" read up to here, then the buffer emptied by the engine (a new session) behind the parser's
        // back; the next text names no "conn", and its first byte the parser is asked after lies beyond the
        // old length.
        feedLazily("conn 100001 CONTROL CHANNEL IS NOT AVAILABL");
        // One extra call makes the parser read the cut-off text up to its end before the buffer is
        // cleared.
        r->parser.onBytes(host.buffer.text(), host.buffer.epoch());
        host.buffer.clear();
        // The old buffer held 43 bytes; here 60 'x' bytes come first, so the whole failure message
        // (60 + 32 = 92 bytes) lies beyond the old length, and without a "conn" in the new buffer
        // it must not be counted.
        feedLazily(QByteArray(60, 'x') + "CONTROL CHANNEL IS NOT AVAILABLE");
        QVERIFY(host.events.isEmpty());
        QCOMPARE(host.unreachable, 0);
        host.buffer.clear();

        // A conn followed by the half-set's prompt journals DeviceFound and empties the buffer.
        feedLazily(esc("conn 100001") + "100001>");
        QCOMPARE(host.texts(), QStringList{text::DeviceFound});
        QVERIFY(host.buffer.isEmpty());
        // Now that the conn is in the same buffer, the failure text journals DeviceNotFound and
        // counts one unreachable.
        feedLazily(esc("conn 100001") + "CONTROL CHANNEL IS NOT AVAILABLE");
        QCOMPARE(host.texts(), (QStringList{text::DeviceFound, text::DeviceNotFound}));
        QCOMPARE(host.unreachable, 1);
        QVERIFY(host.buffer.isEmpty());
    }

    // The parser gives exactly the events of the plain whole-buffer parser, on real and garbled streams.
    void sameEventsAsWholeBufferParsing()
    {
        // A second database so the reference parser's writes cannot affect the parser under test.
        ParseDb other(QStringLiteral("other"));
        const int ring = other.addRing();
        // Both databases must give the same ring and device ids, or the events would differ only
        // in their ids.
        QCOMPARE(ring, m_ring);
        QCOMPARE(other.addDevice(ring, QString::fromLatin1(A)), 1); // the job's half-set in both databases
        // A fixed seed makes a failing stream reproducible.
        QRandomGenerator random(7);
        qsizetype presence = 0;
        const QList<QByteArray> all = samples::replies(A);
        // 60 streams of 12 replies each; about one reply in three is mutated, since bounded(3)
        // returns 0 with a chance of one in three.
        for (int i = 0; i < 60; ++i) {
            QByteArray stream;
            for (int k = 0; k < 12; ++k) {
                QByteArray piece = all[random.bounded(int(all.size()))];
                if (random.bounded(3) == 0)
                    piece = samples::mutate(random, piece);
                stream += piece;
            }
            // Statuses are reset before each stream because the previous stream can leave them
            // changed in either database.
            m_db->exec("update devices set status_device=true");
            other.exec("update devices set status_device=true");
            RingHost fast(m_db->db());
            RingHost plain(other.db());
            // Both hosts get the same job and dynamic protection on C1.5, so SSEL replies can
            // raise events.
            for (RingHost* h : {&fast, &plain}) {
                h->jobDevice = TDevice{1, QString::fromLatin1(A), QStringLiteral("A"), ring, {}};
                h->jobExpectations.protectionMode[Tract{1, 5}.column()] = text::ModeDynamic;
            }
            RingPollingParser parser(fast);
            NaiveRingPolling naive(plain);
            fast.feed(parser, stream);
            plain.feed(naive, stream);
            // On a mismatch the failing stream is printed percent-encoded, so garbage bytes stay
            // readable.
            if (fast.events != plain.events)
                QFAIL(qPrintable(QString::fromLatin1(stream.toPercentEncoding())));
            // Counts all events, so the check below shows the comparison was not made only between
            // empty lists.
            presence += int(fast.events.size());
        }
        QVERIFY(presence > 20); // the streams do raise events
    }
};

QTEST_GUILESS_MAIN(RingPollingTest)
#include "tst_parse_ringpolling.moc"
