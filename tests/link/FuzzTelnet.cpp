/*
 * Runs one fuzz input through the client TELNET codec three times, each with a different chunking,
 * and requires the three results to be identical. It then feeds the decoded bytes to a ReplyBuffer
 * and checks every step against a plain reading of the same bytes. The first input byte is not
 * part of the stream: its low two bits pick the marker, bit 2 picks the limit and the upper bits
 * shape the mixed chunking. Any disagreement goes through check, which prints the whole input from
 * current, so fuzzTelnetReplies sets current before anything else.
 */
#include "FuzzTelnet.h"

#include "link/ReplyBuffer.h"
#include "link/TelnetCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdio>
#include <cstdlib>

using rc::link::ReplyBuffer;
using rc::link::TelnetCodec;

namespace {

// It points into the caller's buffer, so it is only meaningful during the run that set it.
QByteArrayView current; // the input of the run, shown when it fails

// `at` stays -1 when a failure belongs to the stream as a whole rather than to one byte; the abort
// makes the fuzzer keep the input.
void check(bool ok, const char* what, qsizetype at = -1)
{
    if (ok)
        return;
    std::fprintf(stderr, "telnet replies: %s (byte %lld) in %s\n", what, static_cast<long long>(at),
                 current.toByteArray().toHex().constData());
    std::abort();
}

struct Decoded
{
    QByteArray data;
    QByteArray toPeer;
    bool echo = false;
    bool sga = false;
    bool failed = false;
};

// Feeds `stream` to a client codec in chunks whose lengths cycle through `chunks` (0 = all at once).
Decoded decode(QByteArrayView stream, const std::array<int, 4>& chunks)
{
    Decoded out;
    TelnetCodec codec(
        TelnetCodec::Role::Client, [&](QByteArrayView b) { out.toPeer += b.toByteArray(); },
        [&](QByteArrayView b) { out.data += b.toByteArray(); });
    qsizetype at = 0;
    // The lengths cycle through `chunks`, and the last chunk is cut short. For example, {3,2,1,7}
    // on 10 bytes gives 3, 2, 1, 4. A 0 takes the rest at once, and an empty stream never enters
    // the loop.
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const int n = chunks[i % chunks.size()];
        const qsizetype length = n == 0 ? stream.size() - at : qMin<qsizetype>(n, stream.size() - at);
        codec.receive(stream.sliced(at, length));
        at += length;
    }
    out.echo = codec.echoAgreed();
    out.sga = codec.suppressGoAheadAgreed();
    out.failed = codec.failed();
    return out;
}

// A prompt is a '>' with exactly six ASCII digits before it, so "123456>" is a prompt at index 6.
// The `i < 6` test keeps `k` from going below zero.
bool isPromptAt(const QByteArray& s, qsizetype i)
{
    if (i < 6 || s[i] != '>')
        return false;
    for (qsizetype k = i - 6; k < i; ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    return true;
}

} // namespace

void fuzzTelnetReplies(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    current = QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
    static const std::array<QByteArray, 4> markers{"REPORT", "OK", "AAB", "ABAB"};
    const std::uint8_t choice = data[0];
    // For example, choice 0x2D picks "OK" (0x2D & 3 = 1) and a limit of 64 (bit 2 set), and gives
    // the mixed chunks {2, 2, 2, 7}.
    const QByteArray& marker = markers[choice & 3];
    const qsizetype limit = (choice & 4) ? 64 : ReplyBuffer::DefaultLimit;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // Chunking: at once, byte by byte, and in lengths taken from the first byte.
    const Decoded whole = decode(stream, {0, 0, 0, 0});
    const Decoded single = decode(stream, {1, 1, 1, 1});
    const Decoded mixed = decode(stream, {1 + (choice >> 5), 2, 1 + ((choice >> 3) & 3), 7});
    for (const Decoded* d : {&single, &mixed}) {
        check(d->data == whole.data, "decoded data depends on the chunks");
        check(d->toPeer == whole.toPeer, "answers to the peer depend on the chunks");
        check(d->echo == whole.echo && d->sga == whole.sga && d->failed == whole.failed,
              "agreed options depend on the chunks");
    }

    ReplyBuffer buffer(limit);
    // The marker is watched in lower case, while the expected values upper-case the text, so the
    // checks demand a match that ignores case.
    buffer.watchMarker(QString::fromLatin1(marker).toLower());
    const QByteArray& text = whole.data;
    QString lastPrompt;
    qsizetype pushed = 0;
    buffer.append(text, [&](ReplyBuffer::Step step) {
        // The callback runs once per decoded byte, so `i` is the index in `text` of the byte this
        // step reports.
        const qsizetype i = pushed++;
        const bool prompt = isPromptAt(text, i);
        check(step.prompt == prompt, "prompt", i);
        if (prompt)
            lastPrompt = QString::fromLatin1(text.mid(i - 6, 7));
        const bool markerEnds =
            i + 1 >= marker.size() && text.mid(i + 1 - marker.size(), marker.size()).toUpper() == marker;
        check(step.marker == markerEnds, "marker", i);
        // A line end is expected exactly at each ESC byte and nowhere else.
        check(step.lineEnd == (text[i] == '\x1b'), "line end", i);
        check(buffer.size() <= buffer.limit(), "text within its limit", i);
        // Trimming to the limit may drop bytes, but each byte must be either still held or counted
        // as trimmed.
        check(buffer.trimmedBytes() + buffer.size() == i + 1, "every byte kept or counted as trimmed", i);
    });
    // After all trimming, the held text must be the tail of the decoded stream.
    check(buffer.text() == QString::fromLatin1(text.right(buffer.size())), "text is the end of the stream");
    check(buffer.lastPrompt() == lastPrompt, "last prompt");
    check(buffer.markerArrived() == text.toUpper().contains(marker), "marker arrived");
}
