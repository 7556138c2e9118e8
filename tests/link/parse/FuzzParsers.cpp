/*
 * Each input byte is pushed into the reply buffers of six in-memory hosts, and the incremental
 * ring, state and SNCP parsers then run on each buffer's text. For inputs up to CompareLimit, the
 * naive whole-buffer parsers also run on their own hosts, and buffer text, journal events and
 * state reports must match the incremental results. A lazy ring parser is called only after bytes
 * that asksAfter names, and it must match the eager ring parser at every byte of any input. Any
 * mismatch aborts the run.
 */
#include "FuzzParsers.h"

#include "MemoryHosts.h"
#include "ReferenceParsers.h"
#include "link/Replies.h"
#include "link/ReplyBuffer.h"
#include "link/monitor/parse/EventTexts.h"
#include "link/monitor/parse/RingPollingParser.h"
#include "link/monitor/parse/SncpParser.h"
#include "link/monitor/parse/StatePollingParser.h"

#include <QByteArrayView>
#include <cstdio>
#include <cstdlib>

using namespace rc::link;
using namespace rc::link::parse;
using namespace memoryhosts;

namespace {

// Longer inputs are parsed, but not compared with the (quadratic) whole-buffer parsing.
constexpr std::size_t CompareLimit = 4096;

// Aborting, rather than returning, makes libFuzzer record the input as a crash, and the message
// names the check and the byte index.
[[noreturn]] void fail(const char* what, std::size_t at)
{
    std::fprintf(stderr, "parsers differ from whole-buffer parsing: %s at byte %zu\n", what, at);
    std::abort();
}

// Only category, option, text and moment are compared, and the sizes are checked first so the
// indexed loop stays in range.
bool sameEvents(const QList<rc::db::JournalEvent>& a, const QList<rc::db::JournalEvent>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].category != b[i].category || a[i].option != b[i].option || a[i].text != b[i].text ||
            a[i].moment != b[i].moment)
            return false;
    }
    return true;
}

} // namespace

void fuzzParsers(const std::uint8_t* data, std::size_t size)
{
    const bool compare = size <= CompareLimit;
    Ring ring;
    Ring plainRing;
    Ring lazyRing; // asked only after the bytes it names, as the engine asks it
    RingPollingParser ringParser(ring);
    RingPollingParser lazyRingParser(lazyRing);
    NaiveRingPolling plainRingParser(plainRing);
    State state;
    State plainState;
    StatePollingParser stateParser(state);
    NaiveStatePolling plainStateParser(plainState);
    Sncp sncp;
    SncpParser sncpParser(sncp);

    for (std::size_t i = 0; i < size; ++i) {
        const char byte = char(data[i]);
        // Every host gets the same byte and the same step, so moment() yields equal times on each
        // side and event moments can be compared.
        for (Common* c :
             {static_cast<Common*>(&ring), static_cast<Common*>(&plainRing), static_cast<Common*>(&lazyRing),
              static_cast<Common*>(&state), static_cast<Common*>(&plainState), static_cast<Common*>(&sncp)}) {
            c->buffer.push(byte);
            c->step = int(i);
        }
        ringParser.onByte(ring.buffer.text());
        if (RingPollingParser::asksAfter(byte))
            lazyRingParser.onBytes(lazyRing.buffer.text(), lazyRing.buffer.epoch());
        // This check runs on every byte, even above CompareLimit, because it needs no naive
        // parser.
        if (lazyRing.buffer.text() != ring.buffer.text() || !sameEvents(lazyRing.events, ring.events))
            fail("ring polling asked after the bytes it names", i);
        stateParser.onByte(state.buffer.text());
        sncpParser.onByte(sncp.buffer.text());
        // Above the limit, only the incremental parsers run, so crashes in them are still found.
        if (!compare)
            continue;
        plainRingParser.onByte(plainRing.buffer.text());
        plainStateParser.onByte(plainState.buffer.text());
        // Buffers are compared as well as results, because a parser clears its buffer through
        // emptyBuffer and both sides must clear at the same byte.
        if (ring.buffer.text() != plainRing.buffer.text() || state.buffer.text() != plainState.buffer.text())
            fail("reply buffer", i);
        if (!sameEvents(ring.events, plainRing.events))
            fail("ring polling events", i);
        if (state.reports != plainState.reports)
            fail("state polling values", i);
    }
}
