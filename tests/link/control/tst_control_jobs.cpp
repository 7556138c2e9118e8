// The scripts and journal texts of the control jobs on one half-set, without a link.

#include "link/monitor/control/ControlJobs.h"
#include "link/monitor/parse/StatePollingParser.h"

#include <QtTest>
#include <limits>

// These declarations let SncpState and Script serve as QTest data columns.
Q_DECLARE_METATYPE(rc::link::SncpState)
Q_DECLARE_METATYPE(rc::link::Script)

using namespace rc::link;
using namespace rc::link::control;

namespace {

// Returns the command texts in script order, so that a whole script can be compared in a single
// QCOMPARE.
QStringList texts(const Script& script)
{
    QStringList out;
    for (const Command& c : script)
        out << c.text;
    return out;
}

// Returns the reply each command waits for, in the same order as texts().
QStringList markers(const Script& script)
{
    QStringList out;
    for (const Command& c : script)
        out << c.marker;
    return out;
}

// Turns a board and tract number into the index that the per-column arrays of SncpState use, by
// way of Tract::column.
std::size_t column(int board, int n)
{
    return std::size_t(Tract{board, n}.column());
}

// A showing window for device 7. Its serial "123456" becomes the "123456:" reply that each
// per-device command in the rows below waits for.
SncpState sncpWindow()
{
    SncpState s;
    s.device.id = 7;
    s.device.serialnumber = QStringLiteral("123456");
    s.showing = true;
    return s;
}

} // namespace

class ControlJobsTest : public QObject
{
    Q_OBJECT
private slots:
    void sncpScripts_data()
    {
        QTest::addColumn<SncpState>("window");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("marks");

        SncpState modes = sncpWindow();
        // In the rows, tag 1 reads modes, tag 2 writes them, tag 3 reads selections and tag 4
        // writes them; this is shown only by the expected scripts.
        modes.tag = 2;
        // A mode request of 4 is expected to be sent as the argument "f", followed by a commit
        // that waits for COMMITTED.
        modes.modeRequest[column(2, 5)] = 4; // "ручной"
        QTest::newRow("a marked mode list, then the commit")
            << modes << QStringList{"prmd C2.5 f", "cmmt"} << QStringList{"123456:", "COMMITTED"};

        SncpState selections = sncpWindow();
        selections.tag = 4;
        selections.activeBoard = 2;
        selections.selectEnabled[column(1, 3)] = true;
        // A selection request of 2 is expected as "p" and 1 as "w". Only the enabled lists of
        // board 2, the active board, are sent.
        selections.selectRequest[column(1, 3)] = 2; // board 1 is not the page shown
        selections.selectEnabled[column(2, 5)] = true;
        selections.selectRequest[column(2, 5)] = 2;
        selections.selectEnabled[column(2, 6)] = true;
        selections.selectRequest[column(2, 6)] = 1;
        selections.selectRequest[column(2, 7)] = 2; // a disabled list sends nothing
        QTest::newRow("selections of the page shown only")
            << selections << QStringList{"ssel C2.5 p", "ssel C2.6 w", "cmmt"}
            << QStringList{"123456:", "123456:", "COMMITTED"};

        SncpState reads = sncpWindow();
        reads.tag = 1;
        reads.modeEnabled[column(1, 1)] = true;
        reads.modeEnabled[column(3, 21)] = true;
        QTest::newRow("reading the modes of every enabled list")
            << reads << QStringList{"prmd C1.1", "prmd C3.21"} << QStringList{"123456:", "123456:"};

        SncpState periodic = sncpWindow();
        periodic.tag = 3;
        periodic.activeBoard = 1;
        periodic.selectEnabled[column(1, 2)] = true;
        periodic.selectEnabled[column(2, 2)] = true;
        QTest::newRow("reading the selections of the page shown")
            << periodic << QStringList{"ssel C1.2"} << QStringList{"123456:"};

        // The cancel row starts from the reads state. Setting cancelTag drops every read and
        // leaves one rlbk that waits for CANCELLED.
        SncpState cancel = reads;
        cancel.cancelTag = true;
        QTest::newRow("a cancel replaces everything")
            << cancel << QStringList{"rlbk"} << QStringList{"CANCELLED"};

        // On top of the mode write, saveTag replaces both the prmd and the commit with a single
        // "cmmt save".
        SncpState save = modes;
        save.saveTag = true;
        QTest::newRow("save") << save << QStringList{"cmmt save"} << QStringList{"SAVED"};
    }
    void sncpScripts()
    {
        QFETCH(SncpState, window);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, marks);
        const Script script = sncpScript(window);
        QCOMPARE(texts(script), commands);
        QCOMPARE(markers(script), marks);
    }

    void reserveTractWrite()
    {
        // A 0 for a board is written as "off". Tract 7 on board 2 becomes "c2.7". reserveTractsOf
        // reads the three values back from the script, and a bare tres with no arguments yields
        // nothing.
        const Script script = reserveTractScript({0, 7, 0});
        QCOMPARE(texts(script), (QStringList{"tres 1 off", "tres c2.7", "tres 3 off", "cmmt save"}));
        QCOMPARE(markers(script), (QStringList{"1: OFF", "2: C2.7", "3: OFF", "COMMITTED"}));
        QCOMPARE(reserveTractsOf(script), std::optional<ReserveTracts>(ReserveTracts{0, 7, 0}));
        QCOMPARE(reserveTractsOf(reserveTractScript({21, 1, 12})), std::optional<ReserveTracts>({21, 1, 12}));
        QVERIFY(!reserveTractsOf({cmd::tres()}));

        QCOMPARE(reserveTractJournalText(2, 7),
                 QStringLiteral("включил резервный тракт для C2.7 на 2 плате"));
        QCOMPARE(reserveTractJournalText(3, 0), QStringLiteral("отключил резервный тракт на 3 плате"));
        QCOMPARE(reserveTractItem(1, 0), QStringLiteral("выключить"));
    }

    void resetScriptsAndTheirJournalTexts_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("journal");

        // The resets are asked for as W100 then west optics, yet they come out optics first, so
        // the order follows the table and not the request.
        QTest::newRow("west optics and W.100, in table order")
            << counterResetScript({CounterReset::W100, CounterReset::OpticsWest})
            << QStringList{"oerr clear w", "v3er w.100 clear"}
            << QStringList{"Запад-ошибки по оптике", "W.100-ошибки по каналам VC-3"};
        QTest::newRow("BIP-8 east") << counterResetScript({CounterReset::Bip8East})
                                    << QStringList{"v3b8 e clear"}
                                    << QStringList{"Восток-ошибки BIP-8 по каналам VC-3"};
        const QList<TractErrorKind> kinds{TractErrorKind::Bip2, TractErrorKind::Ais};
        // Each tract gets one command listing every kind, with a trailing space. The one journal
        // entry is the kinds, then "\r", then the tracts joined by commas.
        QTest::newRow("two tracts, two kinds: one command each, one entry")
            << tractResetScript({Tract{1, 1}, Tract{1, 2}}, kinds, QStringLiteral("123456"))
            << QStringList{"trer C1.1 clear BIP2 AIS ", "trer C1.2 clear BIP2 AIS "}
            << QStringList{QStringLiteral("BIP2 AIS \rC1.1,C1.2")};
        // With no error kind chosen, the script is empty and no journal text is made.
        QTest::newRow("no kind, no command") << tractResetScript({Tract{1, 1}}, {}, QStringLiteral("123456"))
                                             << QStringList{} << QStringList{};
        QTest::newRow("ports") << portResetScript({EthPort{2, 1}, EthPort{2, 3}}, QStringLiteral("123456"))
                               << QStringList{"eerr ETH2.1 clear", "eerr ETH2.3 clear"}
                               << QStringList{"ETH2.1 ETH2.3 "};
    }
    void resetScriptsAndTheirJournalTexts()
    {
        QFETCH(Script, script);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, journal);
        QCOMPARE(texts(script), commands);
        QCOMPARE(resetJournalTexts(script), journal);
    }

    void countingTimes_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shown");
        // Hours are not capped, while minutes and seconds are padded to two digits: 90000 s is
        // 25:00:00, 3725 s is 1:02:05, and a negative count shows as zero.
        QTest::newRow("zero") << qint64(0) << "0:00:00";
        QTest::newRow("under a minute") << qint64(59) << "0:00:59";
        QTest::newRow("a day and an hour keeps the day") << qint64(90000) << "25:00:00";
        QTest::newRow("negative") << qint64(-5) << "0:00:00";
        QTest::newRow("minutes and seconds padded") << qint64(3725) << "1:02:05";
        // 9223372036854775807 s is 2562047788015215 h with 1807 s left over, which is 30 min 7 s,
        // so the largest count does not overflow.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "2562047788015215:30:07";
    }
    void countingTimes()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, shown);
        QCOMPARE(rc::link::parse::durationText(seconds), shown);
    }
};

// These jobs build scripts and texts only, so no GUI application is needed.
QTEST_GUILESS_MAIN(ControlJobsTest)
#include "tst_control_jobs.moc"
