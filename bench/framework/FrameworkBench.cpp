// Throughput of the framework's pull path: a memory input read through ReadFully into a sink by an output
// with no device pacing, against memcpy of the same bytes in the same run. Each iteration is one whole run
// (wake the worker, StartOutput, WriteBlock until the end, FinishOutput, park).
#include "tests/audio/framework/TestAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using norvaly::test::TTestInput;
using norvaly::test::TTestOutput;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kReaderBlock = 16384;  // what a reader hands out per ReadBlock
constexpr std::uint32_t kOutputBlock = 65536;  // what an output asks for per WriteBlock

void CopyLikeTheRun(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
    for (std::size_t off = 0; off < src.size(); off += kOutputBlock) {
        const std::size_t n = std::min<std::size_t>(kOutputBlock, src.size() - off);
        std::memcpy(dst.data(), src.data() + off, n);
        benchmark::DoNotOptimize(dst.data());
    }
    benchmark::ClobberMemory();
}

void BM_RunVersusMemcpy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    norvaly::platform::TComponent root;
    auto& in = root.CreateComponent<TTestInput>();
    auto& out = root.CreateComponent<TTestOutput>();
    in.FillFrames(static_cast<std::int64_t>(bytes / 4));
    in.BlockLimit = kReaderBlock;
    out.BlockBytes = kOutputBlock;
    out.KeepSink = false;
    out.SetInput(&in);
    std::vector<std::uint8_t> dst(kOutputBlock);

    double runSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const int finished = out.Finishes;
        const auto t0 = Clock::now();
        out.Run();
        while (out.Finishes == finished || out.GetInRun()) {
            norvaly::platform::CheckSynchronize();
        }
        const auto t1 = Clock::now();
        CopyLikeTheRun(in.Data, dst);
        const auto t2 = Clock::now();
        runSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        if (out.Delivered != static_cast<std::int64_t>(bytes) * (finished + 1)) {
            state.SkipWithError("the run did not deliver every byte");
            break;
        }
    }
    const double moved = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.counters["run_MBps"] = moved / runSeconds / 1e6;
    state.counters["memcpy_MBps"] = moved / copySeconds / 1e6;
    state.counters["run_time_over_memcpy"] = runSeconds / copySeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(moved));
}
BENCHMARK(BM_RunVersusMemcpy)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
