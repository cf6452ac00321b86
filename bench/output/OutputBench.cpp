// Sound output figures, on the virtual device in real time and on ALSA's file PCM:
//   StartLatency: from Run to the first byte the device takes (manual time, per run).
//   CpuPerSecond: CPU time of the whole process per second of playback (counter cpu_ms_per_s).
#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/output/DXAudioOut.h"
#include "platform/alsa/AlsaSoundSystem.h"
#include "platform/core/Synchronize.h"
#include "tests/support/VirtualSoundSystem.h"

namespace norvaly {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Serves one block of bytes, made in the constructor, as 16-bit stereo at 44100 Hz, so reading it
// costs neither file access nor decoding.
class TToneIn : public TAuInput {
  public:
    TToneIn(platform::TComponent* AOwner, std::size_t Bytes) : TAuInput(AOwner), data_(Bytes) {
        // The cast keeps the low eight bits: bytes 0, 1 and 2 are 7, 38 and 69, byte 8 is 255, and
        // byte 9 wraps from 286 to 30.
        for (std::size_t i = 0; i < Bytes; ++i)
            data_[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    std::int32_t GetBitsPerSample() override { return 16; }
    std::int32_t GetChannels() override { return 2; }
    std::int32_t GetSampleRate() override { return 44100; }

  protected:
    // Rewinding here lets one object feed every iteration; without it a run after a complete one
    // would find no bytes left.
    void BeginRead() override {
        pos_ = 0;
        InRun = true;
    }
    void EndRead() override { InRun = false; }
    // Bytes comes in as the size wanted and goes out as the size given. Buffer points into data_,
    // which is never resized, so nothing is copied. With 705600 bytes and requests of 65536, ten
    // full blocks are followed by one of 50240 and then by 0, which marks the end.
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        const std::size_t n = std::min<std::size_t>(Bytes, data_.size() - pos_);
        Buffer = data_.data() + pos_;
        pos_ += n;
        Bytes = static_cast<std::uint32_t>(n);
    }

  private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// 44100 frames of two 16-bit samples, 176400 bytes; it has to agree with the format TToneIn
// reports.
constexpr std::size_t kBytesPerSecond = 44100 * 4;

// Passes every call through to another system and notes when a ring is first played: the moment the
// device starts taking bytes (ALSA's feeder writes its first period right then).
class TimingSoundSystem final : public platform::SoundSystem {
  public:
    explicit TimingSoundSystem(platform::SoundSystem& inner) : inner_(inner) {}

    platform::SoundError Enumerate(const EnumerateCallback& callback) override {
        return inner_.Enumerate(callback);
    }
    // Wraps the device the inner system made, so that its rings can report back here. If none was
    // made, device is left as it was and the caller gets the inner error code.
    platform::SoundError Open(const platform::Guid* id,
                              std::unique_ptr<platform::PlaybackDevice>& device) override {
        std::unique_ptr<platform::PlaybackDevice> inner;
        const platform::SoundError e = inner_.Open(id, inner);
        if (inner)
            device = std::make_unique<Device>(std::move(inner), *this);
        return e;
    }
    bool CounterFrequency(std::int64_t* f) override { return inner_.CounterFrequency(f); }
    bool ReadCounter(std::int64_t* c) override { return inner_.ReadCounter(c); }

    // Steady-clock nanoseconds of the first Play, or -1 while there has been none. It is atomic
    // because the benchmark polls it while another thread may be playing. Set it back to -1 before
    // each run to be timed.
    std::atomic<std::int64_t> FirstPlayNanos{-1};

  private:
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }
    struct TimedRing final : platform::Ring {
        TimedRing(std::unique_ptr<platform::Ring> inner, TimingSoundSystem& owner)
            : Inner(std::move(inner)), Owner(owner) {}
        platform::SoundError Lock(std::uint32_t o, std::uint32_t b, std::span<std::uint8_t>* r1,
                                  std::span<std::uint8_t>* r2) override {
            return Inner->Lock(o, b, r1, r2);
        }
        platform::SoundError Unlock(std::span<std::uint8_t> r1, std::span<std::uint8_t> r2) override {
            return Inner->Unlock(r1, r2);
        }
        platform::SoundError Cursors(std::uint32_t* p, std::uint32_t* w) override {
            return Inner->Cursors(p, w);
        }
        platform::SoundError Seek(std::uint32_t p) override { return Inner->Seek(p); }
        // The time is taken once the inner Play has returned, so that call counts towards the
        // latency. The exchange succeeds only while the value is still -1, so a second Play in the
        // same run does not move the mark.
        platform::SoundError Play() override {
            const platform::SoundError e = Inner->Play();
            std::int64_t none = -1;
            Owner.FirstPlayNanos.compare_exchange_strong(none, Now());
            return e;
        }
        platform::SoundError Stop() override { return Inner->Stop(); }
        platform::SoundError SetVolume(std::int32_t v) override { return Inner->SetVolume(v); }
        platform::SoundError GetVolume(std::int32_t* v) override { return Inner->GetVolume(v); }
        std::unique_ptr<platform::Ring> Inner;
        TimingSoundSystem& Owner;
    };
    struct Device final : platform::PlaybackDevice {
        Device(std::unique_ptr<platform::PlaybackDevice> inner, TimingSoundSystem& owner)
            : Inner(std::move(inner)), Owner(owner) {}
        platform::SoundError MakeRing(const platform::WaveFormatEx& f, std::uint32_t bytes,
                                      std::unique_ptr<platform::Ring>& ring) override {
            std::unique_ptr<platform::Ring> inner;
            const platform::SoundError e = Inner->MakeRing(f, bytes, inner);
            if (inner)
                ring = std::make_unique<TimedRing>(std::move(inner), Owner);
            return e;
        }
        std::unique_ptr<platform::PlaybackDevice> Inner;
        TimingSoundSystem& Owner;
    };

    platform::SoundSystem& inner_;
};

// CPU time of all threads added together, so over an interval it can exceed the wall time. Callers
// use the difference of two readings.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A private ALSA configuration whose default PCM writes to a file.
struct AlsaFilePcm {
    // Create this before ALSA is first used and before other threads start, since setenv changes
    // the environment of the whole process.
    AlsaFilePcm() {
        char pattern[] = "/tmp/norvaly-bench-XXXXXX";
        Dir = mkdtemp(pattern);
        Capture = Dir / "out.raw";
        // The temporary stream is closed at the end of this statement, so the configuration is
        // complete on disk before ALSA can read it. The null slave discards the sound while the
        // file plugin writes it to Capture.
        std::ofstream(Dir / "asound.conf") << "pcm.!default { type file slave { pcm { type null } } file \""
                                           << Capture.string() << "\" format \"raw\" }\n";
        setenv("ALSA_CONFIG_PATH", (Dir / "asound.conf").c_str(), 1);
        setenv("HOME", Dir.c_str(), 1);
        // ALSA caches its configuration for the process; dropping it after the variables are set
        // makes the next open read the new file.
        snd_config_update_free_global();
    }
    ~AlsaFilePcm() {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    bool Written() const {
        struct stat st {};
        return stat(Capture.c_str(), &st) == 0 && st.st_size > 0;
    }
    fs::path Dir, Capture;
};

// Returns at once unless the output is already playing, so callers wait for rsPlaying first. The
// long sleep keeps this loop's own CPU use out of the figure, at the price of noticing the end up
// to about 50 ms late.
void WaitIdle(TDXAudioOut& out) {
    while (out.RunState() == rsPlaying) {
        platform::CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Runs out once; returns the time from Run until taken() is true, then stops the run.
template <class Taken>
double OneStart(TDXAudioOut& out, Taken taken) {
    const auto start = Clock::now();
    out.Run();
    while (!taken())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Read before StopRun, so the time taken to stop is not counted.
    const double latency = std::chrono::duration<double>(Clock::now() - start).count();
    out.StopRun(false);
    return latency;
}

void StartLatencyVirtual(benchmark::State& state) {
    platform::SteadyDeviceClock clock;
    platform::VirtualSoundSystem system(clock);
    auto out = platform::MakeComponent<TDXAudioOut>(&system);
    auto in = platform::MakeComponent<TToneIn>(kBytesPerSecond * 4);
    out->SetInput(in.get());
    for (auto _ : state) {
        // The count before the run is the index the next buffer will get: with two buffers
        // present, ring is 2. The count is checked first because Buffer(2) exists only once there
        // are three.
        const std::size_t ring = system.BufferCount();
        state.SetIterationTime(OneStart(
            *out, [&] { return system.BufferCount() > ring && system.Buffer(ring).FirstPlayNanos >= 0; }));
    }
}

void StartLatencyAlsaFile(benchmark::State& state) {
    // Declared first so that ALSA is redirected before anything opens it, and the directory is
    // removed only after the output is gone.
    AlsaFilePcm pcm;
    platform::AlsaSoundSystem alsa;
    TimingSoundSystem timing(alsa);
    auto out = platform::MakeComponent<TDXAudioOut>(&timing);
    auto in = platform::MakeComponent<TToneIn>(kBytesPerSecond * 4);
    out->SetInput(in.get());
    double fileSeconds = 0;
    for (auto _ : state) {
        // A file left by the previous run would make Written() true at once.
        fs::remove(pcm.Capture);
        timing.FirstPlayNanos = -1;
        const auto start = Clock::now();
        out->Run();
        while (timing.FirstPlayNanos < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const std::int64_t startNanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
        state.SetIterationTime(static_cast<double>(timing.FirstPlayNanos - startNanos) * 1e-9);
        // ALSA's file PCM keeps one buffer of its own before it writes the file.
        while (!pcm.Written())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Counted from the same start as the latency, so file_ms includes it.
        fileSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        out->StopRun(false);
    }
    state.counters["file_ms"] = fileSeconds / static_cast<double>(state.iterations()) * 1000.0;
}

// Plays seconds of audio to the end and reports the process's CPU time per second of run time.
void PlayAndMeasure(benchmark::State& state, TDXAudioOut& out, double seconds) {
    auto in = platform::MakeComponent<TToneIn>(static_cast<std::size_t>(kBytesPerSecond * seconds));
    out.SetInput(in.get());
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        out.Run();
        // Without this wait, WaitIdle could see the state from before playback and return
        // immediately.
        while (out.RunState() != rsPlaying)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        WaitIdle(out);
        const double w = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += ProcessCpuSeconds() - cpu0;
        wall += w;
        state.SetIterationTime(w);
    }
    // Divides by the measured run time, starting and draining included, not by the length of the
    // audio: 0.041 s of CPU over 4.1 s gives 10.
    state.counters["cpu_ms_per_s"] = cpu / wall * 1000.0;
    state.counters["run_s"] = wall / static_cast<double>(state.iterations());
}

void CpuPerSecondVirtual(benchmark::State& state) {
    platform::SteadyDeviceClock clock;
    platform::VirtualSoundSystem system(clock);
    auto out = platform::MakeComponent<TDXAudioOut>(&system);
    PlayAndMeasure(state, *out, 4.0);
}

void CpuPerSecondAlsaFile(benchmark::State& state) {
    AlsaFilePcm pcm;
    auto out = platform::MakeComponent<TDXAudioOut>();
    PlayAndMeasure(state, *out, 4.0);
}

// Manual time reports what SetIterationTime was given, leaving out stopping and clean-up. The
// fixed count stops the library from choosing its own number of runs.
BENCHMARK(StartLatencyVirtual)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(StartLatencyAlsaFile)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
// One iteration is enough here, as each plays four seconds of audio in real time.
BENCHMARK(CpuPerSecondVirtual)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CpuPerSecondAlsaFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvaly

BENCHMARK_MAIN();
