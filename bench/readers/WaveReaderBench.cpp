// Decoding throughput of TWaveIn (through ReadFully, as the output reads it) against libsndfile
// (sf_readf_short) and ffmpeg (decoding to null, its own -benchmark time), on files of a few
// minutes made with sox: 16-bit PCM, 32-bit float, IMA ADPCM and MS ADPCM, 44.1 kHz stereo.
//
// Usage: bench_wave_reader [seconds of audio, default 180] [runs, default 5]
// Figures are the best of the runs, in MB (10^6 bytes) of PCM delivered per second; the ratios
// compare the times for the same file (above 1: we are faster).
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio/readers/WaveIn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Result {
    double seconds = 1e30;
    std::uint64_t bytes = 0;
};

Result Ours(const std::string& path, int runs) {
    auto in = norvaly::platform::MakeComponent<norvaly::TWaveIn>();
    in->SetFileName(path);
    if (!in->Valid()) {
        std::fprintf(stderr, "not valid: %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    Result r;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        std::uint64_t total = 0;
        in->StartInput();
        bool end = false;
        while (!end)
            total += in->ReadFully(buffer.data(), static_cast<std::uint32_t>(buffer.size()), end);
        in->FinishInput();
        r.seconds = std::min(r.seconds, std::chrono::duration<double>(Clock::now() - t0).count());
        r.bytes = total;
    }
    return r;
}

Result Sndfile(const std::string& path, int runs) {
    std::vector<short> buffer(1 << 15);
    Result r;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr)
            std::exit(1);
        const sf_count_t frames = static_cast<sf_count_t>(buffer.size()) / info.channels;
        std::uint64_t total = 0;
        for (sf_count_t n; (n = sf_readf_short(f, buffer.data(), frames)) > 0;) {
            total += static_cast<std::uint64_t>(n) * info.channels * sizeof(short);
        }
        sf_close(f);
        r.seconds = std::min(r.seconds, std::chrono::duration<double>(Clock::now() - t0).count());
        r.bytes = total;
    }
    return r;
}

// ffmpeg's own measure of its run (-benchmark rtime), without the start of the process.
Result Ffmpeg(const std::string& path, int runs, std::uint64_t bytes) {
    Result r;
    r.bytes = bytes;
    for (int i = 0; i < runs; ++i) {
        const std::string cmd = "ffmpeg -nostdin -hide_banner -nostats -loglevel info -benchmark -i '" +
                                path + "' -f null - 2>&1";
        std::FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr)
            return {};
        char line[512];
        double rtime = -1;
        while (std::fgets(line, sizeof line, p)) {
            if (const char* at = std::strstr(line, "rtime="))
                rtime = std::atof(at + 6);
        }
        pclose(p);
        if (rtime <= 0)
            return {};
        r.seconds = std::min(r.seconds, rtime);
    }
    return r;
}

double MBps(const Result& r) {
    return r.bytes / r.seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 180;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("norvaly-bench-" + std::to_string(rd()));
    fs::create_directories(dir);
    const std::string pcm = (dir / "pcm16.wav").string();
    const std::string make =
        "sox -R -D -n -r 44100 -b 16 -c 2 '" + pcm + "' synth " + std::to_string(seconds) +
        " sine 100-8000 pinknoise gain -6 2>/dev/null && cd '" + dir.string() +
        "' && sox -D pcm16.wav -e floating-point -b 32 float32.wav && sox -D pcm16.wav -e "
        "ima-adpcm ima.wav && sox -D pcm16.wav -e ms-adpcm ms.wav";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "sox could not make the files\n");
        return 1;
    }
    std::printf("%d s of 44.1 kHz stereo, best of %d runs; MB = 10^6 bytes of delivered PCM\n", seconds,
                runs);
    std::printf("%-8s %10s %10s %12s %10s %12s %8s %12s %8s\n", "file", "PCM MB", "ours ms", "ours MB/s",
                "sndfile ms", "sndfile MB/s", "ratio", "ffmpeg ms", "ratio");
    for (const char* name : {"pcm16", "float32", "ima", "ms"}) {
        const std::string path = (dir / (std::string(name) + ".wav")).string();
        const Result ours = Ours(path, runs);
        const Result snd = Sndfile(path, runs);
        const Result ff = Ffmpeg(path, std::min(runs, 3), ours.bytes);
        std::printf("%-8s %10.1f %10.2f %12.0f %10.2f %12.0f %8.2f %12.2f %8.2f\n", name, ours.bytes / 1e6,
                    ours.seconds * 1e3, MBps(ours), snd.seconds * 1e3, MBps(snd), snd.seconds / ours.seconds,
                    ff.seconds * 1e3, ff.seconds / ours.seconds);
    }
    fs::remove_all(dir);
    return 0;
}
