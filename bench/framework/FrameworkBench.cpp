// Throughput of the framework's pull path: an input read through ReadFully into a sink by an output with
// no device pacing, against memcpy of the same bytes in the same run. Each iteration is one whole run
// (wake the worker, StartOutput, WriteBlock until the end, FinishOutput, park).
//
// Two inputs: the tests' memory input, which copies its data into a new memory stream at every open and
// once more per block (so its own copies are counted), and a reader that copies nothing, handing out
// pointers into a block made once. The latter is the framework's own cost: ReadFully's one copy into the
// output's block, the locks and the worker's passes.
//
// Run with bench/framework.sh (builds it with the bench preset, 5 repetitions per case).
#include "tests/audio/framework/TestAudio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using norvaly::test::TTestInput;
using norvaly::test::TTestOutput;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kReaderBlock = 16384;  // what a reader hands out per ReadBlock
constexpr std::uint32_t kOutputBlock = 65536;  // what an output asks for per WriteBlock

// A reader over a block made once: ReadBlock hands out a pointer into it, nothing is copied.
class TPointerInput : public norvaly::TAuFileIn {
  public:
    explicit TPointerInput(norvaly::platform::TComponent* AOwner) : TAuFileIn(AOwner) {
        SetFileName("memory.raw");
    }

    std::vector<std::uint8_t> Data;  // set before the source is opened
    std::uint32_t BlockLimit = 4096;

  protected:
    void OpenSource() override {
        std::lock_guard lock(OpenLock);
        if (OpenCount != 0) {
            return;
        }
        BitsPerSample = 16;
        Channels = 2;
        SampleRate = 44100;
        PcmBytes = static_cast<std::int64_t>(Data.size());
        FileValid = true;
        OpenCount = 1;
        Position = 0;
    }

    void CloseSource() override {
        std::lock_guard lock(OpenLock);
        OpenCount = 0;
    }

    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        const std::size_t left = Data.size() - Position;
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({Bytes, BlockLimit, left}));
        Buffer = Data.data() + Position;
        Bytes = n;
        Position += n;
    }

    bool SeekToSample(std::int64_t& Sample) override {
        Position = std::min<std::size_t>(static_cast<std::size_t>(Sample * FrameSize), Data.size());
        BlockReadPos = 1;
        BlockFillEnd = 0;
        return true;
    }

  private:
    std::size_t Position = 0;
};

void Fill(TTestInput& in, std::size_t bytes) {
    in.FillFrames(static_cast<std::int64_t>(bytes / 4));
}
void Fill(TPointerInput& in, std::size_t bytes) {
    in.Data.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        in.Data[i] = static_cast<std::uint8_t>(i);
    }
}

// Where the yardstick copies to: a block of the output's size whose offset in a page differs from the
// source's by half a page. Both large buffers come page-aligned from mmap, and on some processors (AMD
// Zen among them) `rep movsb`, which glibc uses for these sizes, runs many times slower when source and
// destination share their offset in a page; the yardstick must be the fast copy.
std::uint8_t* CopyTarget(std::vector<std::uint8_t>& storage, const std::uint8_t* src) {
    storage.resize(kOutputBlock + 8192);
    const auto page = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) & 4095; };
    const std::size_t shift = (page(src) + 2048 - page(storage.data())) & 4095;
    return storage.data() + shift;
}

void CopyLikeTheRun(const std::vector<std::uint8_t>& src, std::uint8_t* dst) {
    for (std::size_t off = 0; off < src.size(); off += kOutputBlock) {
        const std::size_t n = std::min<std::size_t>(kOutputBlock, src.size() - off);
        std::memcpy(dst, src.data() + off, n);
        benchmark::DoNotOptimize(dst);
    }
    benchmark::ClobberMemory();
}

template <class Input>
void BM_RunVersusMemcpy(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    norvaly::platform::TComponent root;
    auto& in = root.CreateComponent<Input>();
    auto& out = root.CreateComponent<TTestOutput>();
    Fill(in, bytes);
    in.BlockLimit = kReaderBlock;
    out.BlockBytes = kOutputBlock;
    out.KeepSink = false;
    out.SetInput(&in);
    std::vector<std::uint8_t> dstStorage;
    std::uint8_t* const dst = CopyTarget(dstStorage, in.Data.data());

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
// The tests' memory input, with its own copies.
BENCHMARK(BM_RunVersusMemcpy<TTestInput>)
    ->Name("BM_RunVersusMemcpy/TestInput")
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMicrosecond);
// The pull path alone: a reader that copies nothing.
BENCHMARK(BM_RunVersusMemcpy<TPointerInput>)
    ->Name("BM_RunVersusMemcpy/ZeroCopyInput")
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
