// The parsers whose results go to windows: state polling (values for the current-states window) and SNCP
// control (records for the SNCP window, the operator's actions in the journal).
#include "ParseFixture.h"
#include "ReferenceParsers.h"
#include "ReplySamples.h"
#include "link/monitor/parse/EventTexts.h"

#include <QtTest>

using namespace rc::link;
using namespace rc::link::parse;
using rc::db::JournalEvent;
using K = StateValue::Kind;

namespace {

// The half-set number used for the job device and in every reply.
const QByteArray A = "100001";

// A named field value with no row and column 0; field values are the only ones built here with
// highlight true.
StateValue field(const char* name, const QString& value)
{
    return {K::Field, QString::fromLatin1(name), {}, 0, value, true};
}
// A cell of a list, addressed by list name, row text and column number, without highlight.
StateValue cell(const QString& list, const QString& row, int column, const QString& value)
{
    return {K::ListCell, list, row, column, value, false};
}
// Marks a list row as read; it carries no value.
StateValue reading(const QString& list, const QString& row)
{
    return {K::ReadingRow, list, row, 0, {}, false};
}
// The first value of each report in these tests.
const StateValue Clear{K::ClearHighlights, {}, {}, 0, {}, false};

} // namespace

namespace rc::link::parse {
// Declared in the values' own namespace so QCOMPARE finds them by argument-dependent lookup and
// prints readable values when a list comparison fails.
inline char* toString(const StateValue& v)
{
    return QTest::toString(QStringLiteral("{%1 %2 [%3,%4] \"%5\" %6}")
                               .arg(int(v.kind))
                               .arg(v.field, v.row)
                               .arg(v.column)
                               .arg(v.value)
                               .arg(v.highlight));
}
inline char* toString(const SncpRecord& r)
{
    return QTest::toString(QStringLiteral("{%1 %2 %3}").arg(int(r.kind)).arg(r.tract).arg(r.index));
}
} // namespace rc::link::parse

// State polling is checked through the values a single reply yields; SNCP control through its
// records and journal events.
class WindowsTest : public QObject
{
    Q_OBJECT

    QList<StateValue> statePoll(const QByteArray& bytes)
    {
        // Each call parses with a fresh database and host, so readings from one call cannot affect
        // the next.
        ParseDb db;
        StateHost host(db.db());
        host.jobDevice = TDevice{1, QString::fromLatin1(A), {}, 1, {}};
        StatePollingParser parser(host);
        host.feed(parser, bytes);
        // Any count other than one report logs it and returns an empty list, which no expected
        // list in these tests equals, so the comparison fails.
        if (host.reports.size() != 1) {
            qWarning() << "reports:" << host.reports.size();
            return {};
        }
        return host.reports.first();
    }

private slots:
    void mainModuleValues()
    {
        // Times are in seconds shown as h:mm:ss: 3661 gives 1:01:01 and 90061 = 25 × 3600 + 61
        // gives 25:01:01.
        QCOMPARE(
            statePoll(reply("oerr", A, {"OERR REPORT", "WEST=12\tTIME=3661", "EAST=0\tTIME=90061"})),
            (QList<StateValue>{Clear, field("cxTextEditW", "12"), field("cxTextTimeW", "1:01:01"),
                               field("cxTextEditE", "0"), field("cxTextTimeE", "25:01:01")})); // days kept
        // The V3ER field names carry the channel, W.200 here; 50 seconds is shown as 0:00:50.
        QCOMPARE(statePoll(reply("v3er w.200", A, {"V3ER REPORT", "W.200=4\tTIME=50"})),
                 (QList<StateValue>{Clear, field("TXW200ERROR", "4"), field("TXW200TIME", "0:00:50")}));
        QCOMPARE(statePoll(reply("v3b8", A, {"V3B8 REPORT", "WEST=1\tTIME=5", "EAST=2\tTIME=6"})),
                 (QList<StateValue>{Clear, field("B8TextEditW", "1"), field("B8TextTIMEW", "0:00:05"),
                                    field("B8TextEditE", "2"), field("B8TextTIMEE", "0:00:06")}));
        QCOMPARE(statePoll(reply("c2rd", A, {"C2RD REPORT", "WEST=2", "EAST=15"})),
                 (QList<StateValue>{Clear, field("C2RDW", "2"), field("C2RDE", "15")}));
        QCOMPARE(
            statePoll(reply("v3tr", A,
                            {"V3TR REPORT", "WEST WAITING 22 RECEIVED 22", "EAST WAITING 22 RECEIVED 7"})),
            (QList<StateValue>{Clear, field("V3TRWAITINGW", "22"), field("V3TRRECEIVEW", "22"),
                               field("V3TRWAITINGE", "22"), field("V3TRRECEIVEE", "7")}));
        QCOMPARE(
            statePoll(reply("j1rd", A,
                            {"J1RD REPORT", "WAITING WEST=\"A              \"", "RECEIVE WEST=3",
                             "WAITING EAST=4", "RECEIVE EAST=5"})),
            (QList<StateValue>{Clear, field("J1waitingW", "\"A              \""), field("J1receiveW", "3"),
                               field("J1waitingE", "4"), field("J1receiveE", "5")}));
        QCOMPARE(statePoll(reply("v3rd", A, {"V3RD REPORT", "WAITING WEST=1", "RECEIVE WEST=2"})),
                 (QList<StateValue>{Clear, field("V3waitingW", "1"), field("V3receiveW", "2")}));
        // The synchronisation source is shown as a text constant rather than the reply's words.
        QCOMPARE(statePoll(reply("svew", A, {"SVIEW REPORT", "SYNCHRONIZED BY BYTE OF FREQUENCY"})),
                 (QList<StateValue>{Clear, field("cxSinchrEdit", text::SyncFrequencyByte)}));
    }

    void boardLists()
    {
        QList<StateValue> expected{Clear};
        // For board 2 every error kind gets a SpeedButton with "1" when the reply holds its
        // counter (BIP2 and RDI here) and "0" otherwise; only the present kinds add their count,
        // time and reading row to list TRER.<kind>.2.
        for (TractErrorKind kind : AllTractErrorKinds) {
            const bool present = kind == TractErrorKind::Bip2 || kind == TractErrorKind::Rdi;
            expected.append({K::Button,
                             QStringLiteral("SpeedButton%1_2").arg(tractErrorName(kind)),
                             {},
                             0,
                             present ? QStringLiteral("1") : QStringLiteral("0"),
                             false});
            if (!present)
                continue;
            const QString list = QStringLiteral("TRER.%1.2").arg(tractErrorName(kind));
            expected << cell(list, "C2.12", 1, kind == TractErrorKind::Bip2 ? "7" : "0")
                     << cell(list, "C2.12", 2, "0:00:10") << reading(list, "C2.12");
        }
        QCOMPARE(
            statePoll(reply("trer C2.12", A, {"TRER REPORT C2.12", "BIP2=7\tTIME=10", "RDI=0\tTIME=10"})),
            expected);

        expected = {Clear};
        // A board that does not support the report puts NotSupported into column 1 of every kind's
        // list for board 3, with no buttons or reading rows.
        for (TractErrorKind kind : AllTractErrorKinds)
            expected << cell(QStringLiteral("TRER.%1.3").arg(tractErrorName(kind)), "C3.1", 1,
                             text::NotSupported);
        QCOMPARE(statePoll(reply("trer C3.1", A, {"FEATURE NOT SUPPORTED"})), expected);

        // J2RD goes to list J2RD.1 for board 1; the work column keeps the "W.111=" prefix.
        QCOMPARE(statePoll(reply("j2rd C1.5", A, {"J2RD REPORT C1.5", "WAITING 1", "WORK W.111=2"})),
                 (QList<StateValue>{Clear, cell("J2RD.1", "C1.5", 1, "1"),
                                    cell("J2RD.1", "C1.5", 2, "W.111=2"), reading("J2RD.1", "C1.5")}));
        // An unconnected channel fills all three columns with NoChannel and adds no reading row.
        QCOMPARE(statePoll(reply("j2rd C1.7", A, {"CHANNEL NOT CONNECTED"})),
                 (QList<StateValue>{Clear, cell("J2RD.1", "C1.7", 1, text::NoChannel),
                                    cell("J2RD.1", "C1.7", 2, text::NoChannel),
                                    cell("J2RD.1", "C1.7", 3, text::NoChannel)}));
        QCOMPARE(statePoll(reply("vcrd C1.5", A, {"VCRD REPORT C1.5", "WAITING=2", "WORK=2", "PROTECT=3"})),
                 (QList<StateValue>{Clear, cell("VCRD.1", "C1.5", 1, "2"), cell("VCRD.1", "C1.5", 2, "2"),
                                    cell("VCRD.1", "C1.5", 3, "3"), reading("VCRD.1", "C1.5")}));
        // The port state goes into the list caption; each tract line gives receive and transmit
        // texts, and the reading row is named after the port rather than the tract.
        QCOMPARE(statePoll(reply(
                     "ests ETH2.1", A,
                     {"ESTS REPORT ETH2.1", "DATA TRANSMIT IS NOT WORKING", "C2.1: RXT=DATA TXT=TEST"})),
                 (QList<StateValue>{Clear,
                                    {K::PortCaption, "ESTS.ETH2.1", {}, 0, text::EthernetNotWorking, false},
                                    cell("ESTS.ETH2.1", "C2.1", 1, text::EthernetReceiveData),
                                    cell("ESTS.ETH2.1", "C2.1", 2, text::EthernetTransmitTest),
                                    reading("ESTS.ETH2.1", "ETH2.1")}));
        // A line without ERRORS shows count 0, and 65 seconds become 0:01:05.
        QCOMPARE(statePoll(reply("eerr ETH2.3", A, {"EERR REPORT ETH2.3", "TIME=65"})),
                 (QList<StateValue>{Clear, cell("EERR.2", "ETH2.3", 1, "0"),
                                    cell("EERR.2", "ETH2.3", 2, "0:01:05"), reading("EERR.2", "ETH2.3")}));
        // Unknown ports and tracts show nothing.
        QCOMPARE(statePoll(reply("eerr ETH2.9", A, {"EERR REPORT ETH2.9", "ERRORS=1\tTIME=65"})),
                 (QList<StateValue>{Clear}));
        // C1.30 likewise yields only Clear.
        QCOMPARE(statePoll(reply("trer C1.30", A, {"TRER REPORT C1.30", "BIP2=1\tTIME=1"})),
                 (QList<StateValue>{Clear}));
    }

    void unreachableHalfSet()
    {
        ParseDb db;
        StateHost host(db.db());
        host.jobDevice = TDevice{1, QString::fromLatin1(A), {}, 1, {}};
        StatePollingParser parser(host);
        // For an unreachable half-set the report is a single Message with DeviceNotFound and no
        // Clear; the buffer is emptied and nothing is journalled.
        host.feed(parser, esc("conn 100001") + "CONTROL CHANNEL IS NOT AVAILABLE");
        QCOMPARE(host.reports,
                 (QList<QList<StateValue>>{{{K::Message, {}, {}, 0, text::DeviceNotFound, false}}}));
        QVERIFY(host.buffer.isEmpty());
        QVERIFY(host.events.isEmpty());
    }

    void recordsTravelAsPlainValues()
    {
        // Both kinds of list must come back equal after the round trip through toVariantList.
        const QList<StateValue> values{Clear, field("cxTextEditW", "1"),
                                       cell("EERR.2", "ETH2.3", 2, "0:01:05")};
        QCOMPARE(stateValuesFrom(toVariantList(values)), values);
        const QList<SncpRecord> records{{SncpRecord::Kind::Mode, "C1.5", 2},
                                        {SncpRecord::Kind::Saved, {}, 0}};
        QCOMPARE(sncpRecordsFrom(toVariantList(records)), records);
    }

    void stateValuesSameAsWholeBufferParsing()
    {
        // One database serves both hosts, since state polling is compared by reports only.
        ParseDb db;
        QRandomGenerator random(11);
        const QList<QByteArray> all = samples::replies(A);
        // 60 streams of 10 replies each, seed 11, about one reply in three mutated.
        for (int i = 0; i < 60; ++i) {
            QByteArray stream;
            for (int k = 0; k < 10; ++k) {
                QByteArray piece = all[random.bounded(int(all.size()))];
                stream += random.bounded(3) == 0 ? samples::mutate(random, piece) : piece;
            }
            StateHost fast(db.db());
            StateHost plain(db.db());
            StatePollingParser parser(fast);
            NaiveStatePolling naive(plain);
            fast.feed(parser, stream);
            plain.feed(naive, stream);
            if (fast.reports != plain.reports)
                QFAIL(qPrintable(QString::fromLatin1(stream.toPercentEncoding())));
        }
    }

    // --- SNCP control
    // ---------------------------------------------------------------------------------------

    void sncpModes()
    {
        ParseDb db;
        SncpTestHost host(db.db());
        // Device 5 on ring 3, so the expected journal events start with 5 and 3.
        host.jobDevice = TDevice{5, QString::fromLatin1(A), {}, 3, {}};
        SncpParser parser(host);
        const int c15 = Tract{1, 5}.column();

        host.windowRequest = SncpRequest::ReadModes;
        // A query gives Mode with its number, here 1 for STATIC; the SetModes replies below give 2
        // for DYNAMIC, 0 for DISABLED and 3 for FORCED; RECORD NOT FOUND gives ModeMissing.
        host.feed(parser, reply("prmd C1.5", A, {"PROTECTION MODE FOR C1.5 STATIC"}));
        host.feed(parser, reply("prmd C1.6", A, {"RECORD NOT FOUND"}));
        QCOMPARE(host.records, (QList<SncpRecord>{{SncpRecord::Kind::Mode, "C1.5", 1},
                                                  {SncpRecord::Kind::ModeMissing, "C1.6", 0}}));
        QVERIFY(host.events.isEmpty()); // a query journals nothing

        host.records.clear();
        host.windowRequest = SncpRequest::SetModes;
        // Each set reply yields ControlsEnabled followed by the new Mode and journals the
        // operator's action in category 10 with the tract's column as option.
        host.feed(parser, reply("prmd C1.5 d", A, {"PROTECTION MODE FOR C1.5 DYNAMIC"}));
        host.feed(parser, reply("prmd C1.5 OFF", A, {"PROTECTION MODE FOR C1.5 DISABLED"}));
        host.feed(parser, reply("prmd C1.5 f", A, {"PROTECTION MODE FOR C1.5 FORCED"}));
        QCOMPARE(host.records, (QList<SncpRecord>{{SncpRecord::Kind::ControlsEnabled, {}, 0},
                                                  {SncpRecord::Kind::Mode, "C1.5", 2},
                                                  {SncpRecord::Kind::ControlsEnabled, {}, 0},
                                                  {SncpRecord::Kind::Mode, "C1.5", 0},
                                                  {SncpRecord::Kind::ControlsEnabled, {}, 0},
                                                  {SncpRecord::Kind::Mode, "C1.5", 3}}));
        QCOMPARE(host.events, (QList<JournalEvent>{{5, 3, 10, c15, host.clock, text::UserModeDynamic},
                                                   {5, 3, 10, c15, host.clock, text::UserModeOff},
                                                   {5, 3, 10, c15, host.clock, text::UserModeForced}}));

        host.records.clear();
        // Not-found, saved and cancelled replies each give one record; only the save raises the
        // saved counter, and the reply from half-set 100002 adds nothing.
        host.feed(parser, reply("ssel C1.6", A, {"RECORD NOT FOUND"}));
        host.feed(parser, reply("cmmt save", A, {"TRANSACTION COMMITTED AND SAVED"}));
        host.feed(parser, reply("rlbk", A, {"TRANSACTION CANCELLED"}));
        host.feed(parser, reply("rlbk", "100002", {"TRANSACTION CANCELLED"})); // another half-set
        QCOMPARE(host.records, (QList<SncpRecord>{{SncpRecord::Kind::SelectionMissing, "C1.6", 0},
                                                  {SncpRecord::Kind::Saved, {}, 0},
                                                  {SncpRecord::Kind::Cancelled, {}, 0}}));
        QCOMPARE(host.saved, 1);

        host.records.clear();
        // Failure of another half-set, even followed by this half-set's prompt, gives no record.
        host.feed(parser, esc("conn 100002") + "CONTROL CHANNEL IS NOT AVAILABLE" + esc("") + "100001>");
        QVERIFY(host.records.isEmpty()); // not the window's half-set
        // This half-set's failure gives an Unreachable record and counts it.
        host.feed(parser, esc("conn 100001") + "CONTROL CHANNEL IS NOT AVAILABLE");
        QCOMPARE(host.records, (QList<SncpRecord>{{SncpRecord::Kind::Unreachable, {}, 0}}));
        QCOMPARE(host.unreachable, 1);
    }

    // The operator's switch is journalled once as the operator's action; polling afterwards does not report
    // it again as an automatic switch, whatever the protection mode.
    void operatorSwitchJournalledOnce_data()
    {
        // Each row runs the whole test with this protection mode on C1.5 in both parsers.
        QTest::addColumn<QString>("mode");
        QTest::newRow("dynamic") << text::ModeDynamic;
        QTest::newRow("static") << text::ModeStatic;
    }
    void operatorSwitchJournalledOnce()
    {
        QFETCH(QString, mode);
        ParseDb db;
        const int c15 = Tract{1, 5}.column();
        // Both parsers share one database and job device, so their events can be compared as
        // coming from the same half-set.
        SncpTestHost sncp(db.db());
        sncp.jobDevice = TDevice{5, QString::fromLatin1(A), {}, 3, {}};
        sncp.modes.insert(QStringLiteral("C1.5"), mode);
        RingHost ring(db.db());
        ring.jobDevice = sncp.jobDevice;
        ring.jobExpectations.protectionMode[c15] = mode;
        SncpParser sncpParser(sncp);
        RingPollingParser ringParser(ring);
        auto poll = [&](const QByteArray& path) {
            // Copying the half-set memory in and back lets the polling parser see what the SNCP
            // parser stored, and the reverse.
            ring.halfSet = sncp.halfSet; // the same half-set's memory
            ring.feed(ringParser, reply("ssel C1.5", A, {"SSEL REPORT: SNSP FOR C1.5 SELECTED TO " + path}));
            sncp.halfSet = ring.halfSet;
        };
        // The first polling reading establishes WORK as the current selection.
        poll("WORK");

        sncp.windowRequest = SncpRequest::SetSelections;
        // The operator's switch to protection yields SelectionDone, ControlsEnabled and the new
        // Selection, 1 for PROTECT.
        sncp.feed(sncpParser, reply("ssel C1.5 p", A, {"SSEL REPORT: SNSP FOR C1.5 SELECTED TO PROTECT"}));
        QCOMPARE(sncp.records, (QList<SncpRecord>{{SncpRecord::Kind::SelectionDone, "C1.5", 0},
                                                  {SncpRecord::Kind::ControlsEnabled, {}, 0},
                                                  {SncpRecord::Kind::Selection, "C1.5", 1}}));
        poll("PROTECT");
        sncp.feed(sncpParser, reply("ssel C1.5 w", A, {"SSEL REPORT: SNSP FOR C1.5 SELECTED TO WORK"}));
        poll("WORK");
        poll("WORK");
        // Only the SNCP parser journals the two operator switches; polling afterwards, including
        // repeated WORK readings, adds no events.
        QCOMPARE(sncp.texts(), (QStringList{text::UserToProtect, text::UserToWork}));
        QVERIFY(ring.events.isEmpty());
        QCOMPARE(sncp.events[0].category, 10);
        QCOMPARE(sncp.events[0].option, c15);

        // An automatic switch seen by the window's periodic query is journalled as such, once.
        sncp.windowRequest = SncpRequest::ReadSelections;
        sncp.feed(sncpParser, reply("ssel C1.5", A, {"SSEL REPORT: SNSP FOR C1.5 SELECTED TO PROTECT"}));
        poll("PROTECT");
        // The periodic query's PROTECT is journalled once as an automatic switch, and the next
        // polling reading adds nothing.
        QCOMPARE(sncp.texts().mid(2), QStringList{text::SwitchedToProtect});
        QVERIFY(ring.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(WindowsTest)
#include "tst_parse_windows.moc"
