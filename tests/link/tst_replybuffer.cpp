// Reception one byte at a time: prompts, markers and end-anchored patterns recognised exactly where the text
// received so far completes them, whatever the chunks.
#include "link/Commands.h"
#include "link/Replies.h"
#include "link/ReplyBuffer.h"

#include <QtTest>

using namespace rc::link;

namespace {

QByteArray b(const char* text)
{
    QByteArray s(text);
    s.replace('|', QByteArray("\x1b"
                              "E"));
    return s;
}

// Positions (text length) at which a pattern matched the text so far, feeding byte by byte.
QList<qsizetype> matchPositions(const Pattern& pattern, const QByteArray& stream)
{
    ReplyBuffer buffer;
    QList<qsizetype> at;
    buffer.append(stream, [&](const ReplyBuffer::Step&) {
        if (pattern.matchesAtEnd(buffer.text()))
            at.append(buffer.size());
    });
    return at;
}

} // namespace

class ReplyBufferTest : public QObject
{
    Q_OBJECT

private slots:
    void promptIsSixDigitsAndGreaterThan()
    {
        ReplyBuffer buffer;
        QList<qsizetype> prompts;
        buffer.append(b("100001>oerr|100001: OERR REPORT|WEST=0\tTIME=2|abc>12345>1234567>"),
                      [&](const ReplyBuffer::Step& step) {
                          if (step.prompt)
                              prompts.append(buffer.size());
                      });
        QCOMPARE(prompts.size(), 2); // "100001>" and the last six digits of "1234567>"
        QCOMPARE(prompts.first(), 7);
        QCOMPARE(buffer.lastPrompt(), QStringLiteral("234567>"));
        QCOMPARE(buffer.lastPromptSerial(), QStringLiteral("234567"));
        buffer.clear();
        QVERIFY(buffer.isEmpty());
        QCOMPARE(buffer.lastPrompt(), QStringLiteral("234567>")); // kept for addressing
        QVERIFY(!buffer.endsWithPrompt());
    }

    void lineEndsAreEsc()
    {
        ReplyBuffer buffer;
        int lines = 0;
        buffer.append(b("oerr|100001: OERR REPORT|"),
                      [&](const ReplyBuffer::Step& step) { lines += step.lineEnd; });
        QCOMPARE(lines, 2);
    }

    void markerIsACaseInsensitiveSubstringOfWhatFollows()
    {
        ReplyBuffer buffer;
        buffer.append(b("REPORT before the command"), [](const ReplyBuffer::Step&) {});
        buffer.watchMarker(u"report");
        QVERIFY(!buffer.markerArrived()); // what came before the command does not count
        int arrivals = 0;
        const QByteArray reply = b("oerr|100001: OERR Rep");
        buffer.append(reply, [&](const ReplyBuffer::Step& step) { arrivals += step.marker; });
        QVERIFY(!buffer.markerArrived());
        buffer.append(b("ORT|"), [&](const ReplyBuffer::Step& step) { arrivals += step.marker; });
        QVERIFY(buffer.markerArrived());
        QCOMPARE(arrivals, 1);
        buffer.clear();
        QVERIFY(buffer.markerArrived()); // clearing the text keeps what the watch saw
        buffer.watchMarker(u"flst");
        QVERIFY(!buffer.markerArrived());
    }

    void markerWithRepeatedParts()
    {
        MarkerWatch watch(u"1: OFF");
        int hits = 0;
        for (char c : QByteArray("tres 1 off|100001: RESERVE TRACT BOARD 11: OFF"))
            hits += watch.feed(c);
        QCOMPARE(hits, 1);
        MarkerWatch overlapping(u"abab");
        hits = 0;
        for (char c : QByteArray("xababab"))
            hits += overlapping.feed(c);
        QCOMPARE(hits, 2);
        MarkerWatch none;
        QVERIFY(!none.feed('a'));
    }

    void markerSeesNonAsciiBytes()
    {
        MarkerWatch watch(u"C1.5=\"abc");
        int hits = 0;
        for (char c : QByteArray("j2id C1.5 \"abc\"|100001: J2ID REPORT C1.5=\"ABC            \"|\xff"))
            hits += watch.feed(c);
        QCOMPARE(hits, 1);
    }

    // One reply may complete several patterns at different bytes: the pattern of one half-set's commit sees
    // the text before " AND SAVED" arrives, the pattern of the save sees the whole line.
    void patternsMatchWhereTheTextSoFarCompletesThem()
    {
        const QByteArray reply = b("cmmt save|100001: TRANSACTION COMMITTED AND SAVED|100001>");
        const qsizetype committedAt = QByteArray(b("cmmt save|100001: TRANSACTION COMMITTED")).size();
        QCOMPARE(matchPositions(replies().singleCommitted, reply), QList<qsizetype>{committedAt});
        QCOMPARE(matchPositions(committedAndSaved(u"100001"), reply),
                 QList<qsizetype>{committedAt + qsizetype(strlen(" AND SAVED"))});
        QCOMPARE(matchPositions(replies().prompt, reply), QList<qsizetype>{reply.size()});
        // Never again afterwards, though the text still holds the line: "$" is the very end.
        const QByteArray failure = b("conn 100003|CONTROL CHANNEL IS NOT AVAILABLE|100001>");
        QCOMPARE(matchPositions(replies().connNotAvailable, failure).size(), 1);
        QCOMPARE(matchPositions(replies().connAnswered, failure), QList<qsizetype>{failure.size()});
    }

    void notificationsWithOneToThreeSpaces()
    {
        const QByteArray stream =
            b("cmmt all|100001: TRANSACTION COMMITTED|100001>|100002:  TRANSACTION COMMITTED|"
              "100001>|100003:   TRANSACTION COMMITTED|100001>|100004:    TRANSACTION "
              "COMMITTED|100001>");
        QCOMPARE(matchPositions(replies().notifiedCommitted, stream).size(),
                 3); // not the one with four spaces
        QVERIFY(!matchPositions(replies().notifiedCommittedPrompt, stream).isEmpty());
    }

    // The expression runs only where the text ends with a literal ending of the pattern.
    void tailsKeepMostBytesFromTheExpression()
    {
        QByteArray stream;
        for (int i = 0; i < 200; ++i)
            stream += b("oerr|100001: OERR REPORT|WEST=0\tTIME=2|EAST=0\tTIME=2|100001>");
        ReplyBuffer buffer;
        int candidates = 0;
        int prompts = 0;
        buffer.append(stream, [&](const ReplyBuffer::Step& step) {
            candidates += replies().addressedReport.mayMatchAtEnd(buffer.text());
            if (step.prompt) {
                ++prompts;
                QVERIFY(replies().addressedReport.matchesAtEnd(buffer.text()));
                buffer.clear();
            }
        });
        QCOMPARE(prompts, 200);
        QCOMPARE(candidates, 200);
    }

    void aLineWithoutEndDoesNotGrowWithoutBound()
    {
        ReplyBuffer buffer(1000);
        QByteArray line(10000, 'X');
        int prompts = 0;
        buffer.append(line, [&](const ReplyBuffer::Step& step) { prompts += step.prompt; });
        QVERIFY(buffer.size() <= 1000);
        QCOMPARE(buffer.trimmedBytes(), 10000 - buffer.size());
        buffer.append(b("|100001>"), [&](const ReplyBuffer::Step& step) { prompts += step.prompt; });
        QCOMPARE(prompts, 1);
        QVERIFY(buffer.endsWithPrompt());
    }
};

QTEST_APPLESS_MAIN(ReplyBufferTest)
#include "tst_replybuffer.moc"
