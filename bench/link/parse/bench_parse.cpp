// Parsing replies after every received byte, as the link does: the parsers of ring polling and state
// polling against the plain way of asking every pattern over the whole buffer after every byte.
//
//   RingStream/...    a long stream of ordinary polling replies (bytes per second)
//   LongReply/N       one addressed report of N lines before its prompt: the plain way costs N^2
#include "MemoryHosts.h"
#include "ReferenceParsers.h"
#include "ReplySamples.h"

#include <benchmark/benchmark.h>

using namespace memoryhosts;

namespace {

QByteArray ringStream(int replies)
{
    const QList<QByteArray> all = samples::replies("100001");
    QByteArray out;
    for (int i = 0; i < replies; ++i)
        out += all[i % all.size()];
    return out;
}

QByteArray longReply(int lines)
{
    QByteArray out = esc("trer C1.5") + esc("100001: TRER REPORT C1.5");
    for (int i = 0; i < lines; ++i)
        out += esc("BIP2=" + QByteArray::number(i) + "\tTIME=" + QByteArray::number(i));
    return out + "100001>";
}

template <typename Parser, typename Host> void feed(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state) {
        Host host;
        Parser parser(host);
        for (char byte : bytes) {
            host.buffer.push(byte);
            parser.onByte(host.buffer.text());
        }
        benchmark::DoNotOptimize(host.buffer.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetComplexityN(state.range(0));
}

void RingStream_Parser(benchmark::State& state)
{
    feed<RingPollingParser, Ring>(state, ringStream(int(state.range(0))));
}
void RingStream_WholeBuffer(benchmark::State& state)
{
    feed<NaiveRingPolling, Ring>(state, ringStream(int(state.range(0))));
}
void StateStream_Parser(benchmark::State& state)
{
    feed<StatePollingParser, State>(state, ringStream(int(state.range(0))));
}
void StateStream_WholeBuffer(benchmark::State& state)
{
    feed<NaiveStatePolling, State>(state, ringStream(int(state.range(0))));
}
void LongReply_Parser(benchmark::State& state)
{
    feed<RingPollingParser, Ring>(state, longReply(int(state.range(0))));
}
void LongReply_WholeBuffer(benchmark::State& state)
{
    feed<NaiveRingPolling, Ring>(state, longReply(int(state.range(0))));
}

} // namespace

BENCHMARK(RingStream_Parser)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(RingStream_WholeBuffer)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(StateStream_Parser)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(StateStream_WholeBuffer)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(LongReply_Parser)
    ->RangeMultiplier(4)
    ->Range(64, 16384)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LongReply_WholeBuffer)
    ->RangeMultiplier(4)
    ->Range(64, 1024)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
