// MP3 playback costs on 3-minute files (44.1 kHz stereo, 128 kbit/s) made by the fixture script:
//  - decoding throughput of TMP3In through ReadFully (as the output reads it), open included, against
//    `mpg123 -t` and ffmpeg decoding to null on the same file;
//  - the time and peak memory of opening MPEG Layer-3 in WAV with TWaveIn (the whole file is converted
//    while opening), against the decoded PCM size.
//
// Usage: bench_mp3_reader [runs, default 5]. Times are the best of the runs.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/readers/MP3In.h"
#include "audio/readers/WaveIn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds for a command, best of `runs`; its output is discarded.
double Command(const std::vector<std::string>& args, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        std::fflush(stdout);
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            std::vector<char*> argv;
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s failed\n", args[0].c_str());
            return -1;
        }
        best = std::min(best, Since(start));
    }
    return best;
}

// Resident and peak resident set size in bytes, from /proc/self/status.
std::int64_t StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atoll(line.c_str() + std::string(key).size()) * 1024;
        }
    }
    return -1;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("norvaly-mp3bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string script = std::string(NORVALY_SOURCE_DIR) + "/tests/audio/readers/make_fixtures.sh";
    std::printf("making 3-minute files...\n");
    std::fflush(stdout);
    if (std::system((script + " --long " + dir.string()).c_str()) != 0) {
        std::fprintf(stderr, "the fixture script failed\n");
        return 1;
    }
    const std::string mp3 = (dir / "long.mp3").string();
    const std::string wav = (dir / "long_mp3.wav").string();

    // Decoding through TMP3In.
    double ours = 1e30;
    std::uint64_t bytes = 0;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        auto in = norvaly::platform::MakeComponent<norvaly::TMP3In>();
        in->SetFileName(mp3);
        if (!in->Valid()) {
            std::fprintf(stderr, "not valid: %s\n", mp3.c_str());
            return 1;
        }
        in->StartInput();
        bool end = false;
        bytes = 0;
        while (!end) {
            bytes += in->ReadFully(buffer.data(), static_cast<std::uint32_t>(buffer.size()), end);
        }
        in->FinishInput();
        ours = std::min(ours, Since(start));
    }
    const double mpg123 = Command({"mpg123", "-q", "-t", mp3}, runs);
    const double ffmpeg =
        Command({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", mp3, "-f", "null", "-"}, runs);
    std::printf("\nMP3 decode, %s (%.1f MB of PCM)\n", fs::path(mp3).filename().c_str(), bytes / 1e6);
    std::printf("  TMP3In + ReadFully   %7.3f s  %7.1f MB/s\n", ours, bytes / 1e6 / ours);
    std::printf("  mpg123 -t            %7.3f s  %7.1f MB/s   ratio mpg123/ours %.2f\n", mpg123,
                bytes / 1e6 / mpg123, mpg123 / ours);
    std::printf("  ffmpeg -f null       %7.3f s  %7.1f MB/s   ratio ffmpeg/ours %.2f\n", ffmpeg,
                bytes / 1e6 / ffmpeg, ffmpeg / ours);

    // Opening MPEG Layer-3 in WAV: time and peak memory above what was resident before.
    double open = 1e30;
    std::int64_t peak = 0;
    std::int64_t pcm = 0;
    for (int i = 0; i < runs; ++i) {
        auto in = norvaly::platform::MakeComponent<norvaly::TWaveIn>();
        in->SetFileName(wav);
        ResetPeak();
        const std::int64_t before = StatusKb("VmRSS:");
        const auto start = Clock::now();
        if (!in->Valid()) {
            std::fprintf(stderr, "not valid: %s\n", wav.c_str());
            return 1;
        }
        open = std::min(open, Since(start));
        peak = std::max(peak, StatusKb("VmHWM:") - before);
        pcm = in->GetPcmBytes();
    }
    const auto compressed = static_cast<std::int64_t>(fs::file_size(wav));
    std::printf("\nMPEG Layer-3 in WAV open, %s (%.1f MB compressed, %.1f MB PCM)\n",
                fs::path(wav).filename().c_str(), compressed / 1e6, pcm / 1e6);
    std::printf("  TWaveIn Valid        %7.3f s\n", open);
    std::printf(
        "  peak memory          %7.1f MB = %.2f x PCM; budget 2 x PCM + compressed = %.1f MB (ratio %.2f)\n",
        peak / 1e6, static_cast<double>(peak) / pcm, (2.0 * pcm + compressed) / 1e6,
        static_cast<double>(peak) / (2.0 * pcm + compressed));
    fs::remove_all(dir);
    return 0;
}
