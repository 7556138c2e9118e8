// Reading reports: the values of every report header from real reply texts, and the incremental reader and
// the end-of-text conditions held to a plain whole-buffer search at every byte of long and garbled streams.
#include "ReplySamples.h"
#include "link/Replies.h"
#include "link/monitor/parse/ReplyWatch.h"
#include "link/monitor/parse/Report.h"

#include <QtTest>

using namespace rc::link;
using namespace rc::link::parse;

namespace {

// Each byte becomes the code point of the same value, so positions in the string match positions
// in the bytes.
QString latin(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// Feeds the text byte by byte; at every byte compares the watch with the patterns and, where the text ends
// with ">" (and, for `everyByte`, everywhere), the incremental reader with a whole-buffer read.
// Returns an empty string, or a description of the first difference.
QString compareAtEveryByte(const QString& text, bool everyByte)
{
    // These patterns are the reference that the watch and the reader are held to.
    const ReplyPatterns& r = replies();
    // One watch and one reader live for the whole loop, so any state they carry from one push to
    // the next is exercised.
    ReplyWatch watch(true);
    IncrementalReportReader reader;
    // Every non-empty prefix is checked, the whole text last.
    for (qsizetype n = 1; n <= text.size(); ++n) {
        const QStringView prefix = QStringView(text).first(n);
        // The watch gets the whole prefix each time, one byte longer than before, like a receive
        // buffer that only grows.
        watch.push(prefix);
        // Builds messages such as "prompt at 7 of 40" naming the check and the prefix length.
        auto differs = [&](const char* what) {
            return QStringLiteral("%1 at %2 of %3").arg(QLatin1String(what)).arg(n).arg(text.size());
        };
        if (watch.endsWithPrompt() != r.prompt.matches(prefix))
            return differs("prompt");
        if (watch.completeReport() != r.addressedReport.matches(prefix))
            return differs("complete report");
        if (watch.connAnswered() != r.connAnswered.matches(prefix))
            return differs("conn answered");
        if (watch.connNotAvailable() != r.connNotAvailable.matches(prefix))
            return differs("conn not available");
        // For the optional results only presence is compared here; the prmd tract and conn serial
        // values are checked further down.
        if (watch.prmdNotFound().has_value() != r.prmdNotFound.matches(prefix))
            return differs("prmd not found");
        if (watch.sselNotFound().has_value() != r.sselNotFound.matches(prefix))
            return differs("ssel not found");
        if (watch.protectionMode().has_value() != r.prmdQuery.matches(prefix))
            return differs("protection mode");
        if (watch.protectionModeSet() != r.prmdSet.matches(prefix))
            return differs("protection mode set");
        if (watch.selection().has_value() != r.sselQuery.matches(prefix))
            return differs("selection");
        if (watch.selectionSet() != r.sselSet.matches(prefix))
            return differs("selection set");
        if (watch.prmdNotFound()) {
            // The reference tract is found inside the text that the prmdNotFound pattern matched,
            // then compared with the watch's value.
            const QString tract = r.shortTract.find(r.prmdNotFound.find(prefix));
            if (*watch.prmdNotFound() != tract)
                return differs("prmd not found tract");
        }
        // The serial is compared only while the not-available answer is seen.
        if (watch.connNotAvailable() && watch.connSerial() != r.serial.find(r.connNotAvailable.find(prefix)))
            return differs("conn serial");
        // Unless everyByte is set, the reader is checked only at prefixes ending in ">", while the
        // watch is checked at every byte.
        if (everyByte || prefix.endsWith(u'>')) {
            // The reader's result for the growing prefix must equal a fresh whole-buffer
            // readReport of the same prefix.
            if (!(reader.read(prefix) == readReport(prefix)))
                return differs("report values");
        }
    }
    // An empty string means no check differed at any byte.
    return QString();
}

} // namespace

class ReportTest : public QObject
{
    Q_OBJECT
private slots:
    void valuesOfEveryHeader()
    {
        const QList<QByteArray> all = samples::replies();
        // i picks one sample reply; the comment after each call names the command it answers.
        auto values = [&](int i) { return readReport(latin(all[i])); };

        ReportValues v = values(1); // oerr
        QVERIFY(v.has(ReportHeader::Oerr));
        // A counter pairs an error count with a time, here 12 over 3600.
        QCOMPARE(v.west, (CounterValues{12, 3600}));
        QCOMPARE(v.east, (CounterValues{0, 3600}));

        v = values(3); // c2rd
        QCOMPARE(v.c2West, QStringLiteral("2"));
        QCOMPARE(v.c2East, QStringLiteral("5"));

        v = values(4); // svew, west receiver; the listed sources do not count as the one in use
        QCOMPARE(v.sync(), (SyncInUse{SyncSourceKind::WestOptic, {}}));
        v = values(5);
        QCOMPARE(v.sync(), (SyncInUse{SyncSourceKind::Tract, QStringLiteral("C2.15")}));

        v = values(7); // j0rd
        QVERIFY(v.has(ReportHeader::J0rd));
        QCOMPARE(v.waitingWest, QStringLiteral("12"));
        QCOMPARE(v.receiveEast, QStringLiteral("\"WRONG          \""));

        v = values(10); // v3er w
        QCOMPARE(v.v3er[std::size_t(Vc3Channel::W200)], (CounterValues{4, 50}));
        // A channel absent from the reply stays unset rather than zero.
        QVERIFY(!v.v3er[std::size_t(Vc3Channel::E200)]);
        v = values(11);
        QCOMPARE(v.v3er[std::size_t(Vc3Channel::E200)], (CounterValues{9, 70}));

        v = values(13); // v3tr
        QCOMPARE(v.v3trEast, (LabelPair{QStringLiteral("22"), QStringLiteral("7")}));

        v = values(14); // trer
        QCOMPARE(v.tract, QStringLiteral("C1.5"));
        QCOMPARE(v.trer[std::size_t(TractErrorKind::Bip2)], (CounterValues{1, 10}));
        QCOMPARE(v.trer[std::size_t(TractErrorKind::Rdi)], (CounterValues{2, 10}));
        QCOMPARE(v.trer[std::size_t(TractErrorKind::J2)], (CounterValues{0, 10}));
        v = values(15);
        QCOMPARE(v.tract, QStringLiteral("C2.12"));
        // A kind absent from the reply stays unset, while kinds present with 0, like J2 above, are
        // set.
        QVERIFY(!v.trer[std::size_t(TractErrorKind::Los)]);
        v = values(16);
        QVERIFY(v.featureNotSupported);
        QCOMPARE(v.trerCommandTract, QStringLiteral("C3.1"));

        v = values(17); // j2rd
        QCOMPARE(v.j2Waiting, QStringLiteral("\"UZEL1          \""));
        QCOMPARE(v.j2Work, QStringLiteral("W.111=\"UZEL2          \""));
        QCOMPARE(v.j2Protect, QStringLiteral("E.111=\"UZEL2          \""));
        v = values(18);
        QCOMPARE(v.j2Waiting, QStringLiteral("0"));
        QCOMPARE(v.j2Work, QStringLiteral("W.112=0"));
        // With no protect entry in the reply the optional stays empty.
        QVERIFY(!v.j2Protect);
        v = values(19);
        QVERIFY(v.channelNotConnected);
        QCOMPARE(v.j2rdCommandTract, QStringLiteral("C1.7"));

        v = values(20); // vcrd
        QCOMPARE(v.vcrdWaiting, QStringLiteral("2"));
        QCOMPARE(v.vcrdProtect, QStringLiteral("2"));

        v = values(22); // ssel
        QCOMPARE(v.ssel, (SncpSelection{QStringLiteral("C1.5"), true}));
        v = values(23);
        QCOMPARE(v.ssel, (SncpSelection{QStringLiteral("C2.10"), false}));

        v = values(24); // ests
        QCOMPARE(v.ethPort, QStringLiteral("ETH2.1"));
        QVERIFY(v.dataActive && !v.dataNotWorking);
        QCOMPARE(v.ethTracts, (QList<EthernetTractState>{{QStringLiteral("C2.1"), true, true},
                                                         {QStringLiteral("C2.2"), false, true}}));
        v = values(25);
        QVERIFY(v.dataNotWorking);

        v = values(26); // eerr
        QCOMPARE(v.eerrErrors, QStringLiteral("5"));
        QCOMPARE(v.eerrTime, QStringLiteral("99"));
    }

    void numbersTooLongForAnIntAreNotRead()
    {
        const ReportValues v = readReport(
            latin(reply("oerr", "100001",
                        {"OERR REPORT", "WEST=2147483648\tTIME=5", "EAST=7\tTIME=99999999999999999999999"})));
        QCOMPARE(v.west, (CounterValues{std::nullopt, 5}));
        // A counter with only one of its two numbers is not complete.
        QVERIFY(!v.west->isComplete());
        QCOMPARE(v.east, (CounterValues{7, std::nullopt}));
        const ReportValues max =
            readReport(latin(reply("oerr w", "100001", {"OERR REPORT", "WEST=2147483647\tTIME=0"})));
        QCOMPARE(max.west, (CounterValues{2147483647, 0}));
    }

    // A long stream of replies that is never emptied: the searches resume far into it.
    void sameAsWholeBufferOverALongStream()
    {
        QByteArray stream;
        for (int round = 0; round < 3; ++round) {
            // Round 1 uses serial 123456, so the searches also meet a change of serial far into
            // the stream.
            for (const QByteArray& r : samples::replies(round == 1 ? "123456" : "100001"))
                stream += r;
        }
        // Only the reader comparisons are limited to ">" here; the watch is still checked at every
        // byte.
        QCOMPARE(compareAtEveryByte(latin(stream), false), QString());
    }

    void sameAsWholeBufferOverGarbledStreams()
    {
        // A fixed seed makes any failure repeat with the same texts.
        QRandomGenerator random(20240301);
        for (int i = 0; i < 300; ++i) {
            // Lengths run from 2 to 31.
            const QByteArray text = samples::randomText(random, 2 + random.bounded(30));
            // One text in three also has its report compared at every byte.
            const QString result = compareAtEveryByte(latin(text), i % 3 == 0);
            if (!result.isEmpty())
                QFAIL(qPrintable(result + QStringLiteral(": ") +
                                 QString::fromLatin1(text.toPercentEncoding())));
        }
        const QList<QByteArray> all = samples::replies();
        for (int i = 0; i < 1500; ++i) {
            // Two samples joined and then mutated, so reply boundaries and damaged bytes fall at
            // varied positions.
            QByteArray text = all[random.bounded(int(all.size()))] + all[random.bounded(int(all.size()))];
            text = samples::mutate(random, text);
            const QString result = compareAtEveryByte(latin(text), i % 3 == 0);
            if (!result.isEmpty())
                QFAIL(qPrintable(result + QStringLiteral(": ") +
                                 QString::fromLatin1(text.toPercentEncoding())));
        }
    }

    // A ">" that arrives where a pattern allows any character, and completes a report: the searches must
    // not skip the match that the following bytes complete.
    void promptCharacterInsideAMatch()
    {
        // Each text has ">" where a "." or other character normally stands inside a match; a
        // search that took it for the end of a reply would miss the match the later bytes
        // complete.
        for (const char* text : {"100001: SNSP FOR C1>5 SELECTED TO WORK\x1b"
                                 "E100001>",
                                 "100001: V3ER REPORT\x1b"
                                 "EW>100=5\tTIME=7\x1b"
                                 "E100001>",
                                 "100001: SYNCHRONIZED BY TRAKT C1>15 RECEIVER SVIEW REPORT>",
                                 "100001:trer C2>7 FEATURE NOT SUPPORTED>"}) {
            QCOMPARE(compareAtEveryByte(QString::fromLatin1(text), false), QString());
        }
        const ReportValues v = readReport(u"100001: SSEL REPORT: SNSP FOR C1>5 SELECTED TO WORK>");
        // The ">" stays part of the tract name.
        QCOMPARE(v.ssel, (SncpSelection{QStringLiteral("C1>5"), true}));
    }

    void watchAnswersFromTheEnd()
    {
        ReplyWatch watch(true);
        auto feed = [&watch](const QString& text) {
            // Reset before each text, so results from the previous text do not carry over.
            watch.reset();
            for (qsizetype n = 1; n <= text.size(); ++n)
                watch.push(QStringView(text).first(n));
        };
        // No prompt follows, yet the watch must recognise the answer from the end of the text
        // alone.
        feed(QStringLiteral("prmd C1.15 d\x1b"
                            "E100001: PROTECTION MODE FOR C1.15 DYNAMIC"));
        QVERIFY(watch.protectionModeSet());
        QCOMPARE(watch.protectionMode()->tract, QStringLiteral("C1.15"));
        QCOMPARE(watch.protectionMode()->mode, QStringLiteral("DYNAMIC"));
        feed(QStringLiteral("ssel C2.3 p\x1b"
                            "E100001: SSEL REPORT: SNSP FOR C2.3 SELECTED TO PROTECT"));
        QVERIFY(watch.selectionSet());
        // "SELECTED TO PROTECT" gives work false.
        QCOMPARE(watch.selection()->work, false);
        feed(QStringLiteral("prmd C2.11\x1b"
                            "E100001: RECORD NOT FOUND\x1b"
                            "E100001>"));
        // The tract comes from the echoed prmd command, since the answer text itself names none.
        QCOMPARE(watch.prmdNotFound(), QStringLiteral("C2.11"));
        QVERIFY(watch.endsWithPrompt());
        feed(QStringLiteral("conn 123456\x1b"
                            "ECONTROL CHANNEL IS NOT AVAILABLE"));
        QVERIFY(watch.connNotAvailable());
        // The serial likewise comes from the echoed conn command.
        QCOMPARE(watch.connSerial(), QStringLiteral("123456"));
    }
};

QTEST_GUILESS_MAIN(ReportTest)
#include "tst_parse_report.moc"
