// The cost of recognising replies over a long stream of polling reports, fed one byte at a time as the link
// receives them. Run: build/bench/bench_link_replies (bytes_per_second is the figure to compare).
#include "link/Commands.h"
#include "link/Replies.h"
#include "link/ReplyBuffer.h"

#include <QRegularExpression>
#include <benchmark/benchmark.h>

using namespace rc::link;

namespace {

// Appends ESC then 'E' after the Latin-1 text. The two literals are split because "\x1bE" would be
// read as one longer hex escape, since E is a hex digit.
QByteArray line(const QString& text)
{
    return text.toLatin1() + "\x1b"
                             "E";
}

// Ring polling of four half-sets, over and over, with now and then a notification: about `bytes` long.
QByteArray pollingStream(qsizetype bytes)
{
    QByteArray stream;
    // Whole rounds are added until the size reaches `bytes`, so the stream can run past it by up
    // to one round.
    for (int round = 0; stream.size() < bytes; ++round) {
        for (int hs = 1; hs <= 4; ++hs) {
            // The serials are 100001 to 100004, and each half-set's prompt is its serial followed
            // by '>', for example "100002>".
            const QString serial = QStringLiteral("10000%1").arg(hs);
            const QByteArray prompt = serial.toLatin1() + '>';
            stream += line(QStringLiteral("conn ") + serial) + prompt;
            stream += line(QStringLiteral("oerr w")) + line(serial + QStringLiteral(": OERR REPORT")) +
                      line(QStringLiteral("WEST=%1\tTIME=%2").arg(round).arg(round * 30)) + prompt;
            stream += line(QStringLiteral("c2rd w")) + line(serial + QStringLiteral(": C2RD REPORT")) +
                      line(QStringLiteral("WEST=2")) + prompt;
            stream += line(QStringLiteral("svew")) + line(serial + QStringLiteral(": SVIEW REPORT")) +
                      line(QStringLiteral("SYNCHRONIZED BY WEST OPTIC RECEIVER")) +
                      line(QStringLiteral("\tWEST OPTIC RECEIVER")) + prompt;
            stream += line(QStringLiteral("j0rd w")) + line(serial + QStringLiteral(": J0RD REPORT")) +
                      line(QStringLiteral("WAITING WEST=\"N4 1           \"")) +
                      line(QStringLiteral("RECEIVE WEST=\"N4 1           \"")) + prompt;
            // Three TRER reports per half-set, C1.1 to C1.3, each with one line per entry of
            // AllTractErrorKinds before the prompt.
            for (int n = 1; n <= 3; ++n) {
                stream += line(QStringLiteral("trer C1.%1").arg(n)) +
                          line(serial + QStringLiteral(": TRER REPORT C1.%1").arg(n));
                for (TractErrorKind kind : AllTractErrorKinds)
                    stream +=
                        line(tractErrorName(kind) + QStringLiteral("=%1\tTIME=%2").arg(n).arg(round * 30));
                stream += prompt;
            }
        }
        // Rounds 0, 10, 20 and so on add a committed notification ending at 100004's prompt, so
        // even a short stream gives `events` something to count.
        if (round % 10 == 0)
            stream += line(QString()) + line(QStringLiteral("100003:  TRANSACTION COMMITTED")) + "100004>";
    }
    return stream;
}

// What the ring polling parser does: end-anchored patterns after every byte, the fields of a block once it
// is complete (serial, colon ... prompt), then the text is emptied.
struct PollingParser
{
    qint64 counters = 0;
    qint64 identifiers = 0;
    qint64 events = 0;

    // Runs once per appended byte. Notifications are checked after every byte, but report fields
    // are read only on a step that carries a prompt. Without a prompt the buffer is left as it is,
    // so text grows until the block's prompt arrives.
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step)
    {
        const ReplyPatterns& r = replies();
        const QStringView text = buffer.text();
        if (r.connNotAvailable.matchesAtEnd(text) || r.notifiedCommitted.matchesAtEnd(text) ||
            r.notifiedCancelled.matchesAtEnd(text))
            ++events;
        if (!step.prompt)
            return;
        if (r.addressedReport.matchesAtEnd(text)) {
            if (text.contains(u"OERR REPORT"))
                counters += readCounter(r.westCounter.find(text)).isComplete();
            if (text.contains(u"TRER REPORT")) {
                for (const Pattern& kind : r.trerLines)
                    counters += readCounter(kind.find(text)).isComplete();
            }
            if (text.contains(u"J0RD REPORT"))
                identifiers += !r.identifierValue.find(r.receiveWest.find(text)).isEmpty();
            if (text.contains(u"SVIEW REPORT"))
                identifiers += r.syncInUse[0].matches(text);
        }
        buffer.clear();
    }
};

// A fresh buffer and parser each iteration, so no text or counts carry over between iterations.
void recogniseReplies(benchmark::State& state)
{
    const QByteArray stream = pollingStream(state.range(0));
    for (auto _ : state) {
        ReplyBuffer buffer;
        PollingParser parser;
        buffer.append(stream, [&](const ReplyBuffer::Step& step) { parser.onByte(buffer, step); });
        benchmark::DoNotOptimize(parser.counters);
        // Fails the run when the parser recognised no counters or no notifications, so a timing of
        // a parser that matches nothing is not reported.
        if (parser.counters == 0 || parser.events == 0)
            state.SkipWithError("nothing recognised");
    }
    // Gives Google Benchmark the bytes fed, from which it derives bytes_per_second.
    state.SetBytesProcessed(state.iterations() * stream.size());
}
// 1 << 20 asks for a stream of about 1,048,576 bytes.
BENCHMARK(recogniseReplies)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void watchMarker(benchmark::State& state)
{
    const QByteArray stream = pollingStream(state.range(0));
    for (auto _ : state) {
        // A fresh watch each iteration, fed one char at a time as the link receives them. feed's
        // results are summed only so the loop is not optimised away.
        MarkerWatch watch(u"REPORT");
        int hits = 0;
        for (char c : stream)
            hits += watch.feed(c);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(watchMarker)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// For comparison: every pattern run over the whole text after every byte, with no regard to its ending.
void wholeTextAfterEveryByte(benchmark::State& state)
{
    const QByteArray stream = pollingStream(state.range(0));
    const ReplyPatterns& r = replies();
    // The same four patterns PollingParser tests at the end of the text, here asked with matches()
    // over the whole text.
    const std::array<const Pattern*, 4> anchored{&r.connNotAvailable, &r.notifiedCommitted,
                                                 &r.notifiedCancelled, &r.addressedReport};
    for (auto _ : state) {
        QString text;
        int hits = 0;
        for (char c : stream) {
            text.append(QLatin1Char(c));
            for (const Pattern* pattern : anchored)
                hits += pattern->matches(text);
            // Text is emptied only when the prompt pattern matches, so each byte's cost grows with
            // the length of the current block.
            if (r.prompt.matches(text))
                text.clear();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
// 64 << 10 is 65,536 bytes, a sixteenth of the other streams. bytes_per_second still compares
// across them.
BENCHMARK(wholeTextAfterEveryByte)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
