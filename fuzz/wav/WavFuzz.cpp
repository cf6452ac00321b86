// libFuzzer target: TWaveIn opening any bytes as a file and reading a run to its end, once plainly and
// once looping from a start sample. A damaged file must give Valid false or a clean end of data.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/readers/WaveIn.h"

namespace {

const std::string& ScratchFile() {
    static const std::string path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/norvaly-wavfuzz-" + std::to_string(getpid()) + ".wav";
    }();
    return path;
}

// Pulls at most `maxPulls` blocks; returns the bytes delivered.
std::uint64_t Drain(norvaly::TWaveIn& in, std::uint32_t request, int maxPulls) {
    std::uint64_t total = 0;
    in.StartInput();
    for (int i = 0; i < maxPulls; ++i) {
        std::uint8_t* p = nullptr;
        std::uint32_t n = request;
        in.PullData(p, n);
        if (n == 0)
            break;
        if (n > request || p == nullptr)
            __builtin_trap();
        // Touch the first and last byte handed out, so ASan checks the whole range is ours.
        total += p[0] + p[n - 1];
        total += n;
    }
    in.FinishInput();
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ScratchFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    auto in = norvaly::platform::MakeComponent<norvaly::TWaveIn>();
    in->SetFileName(path);
    in->Valid();
    // Whole data, at an odd request size that is rarely a whole number of frames.
    Drain(*in, 3001, 4096);
    // Looping from a start sample drawn from the input's size: seeks and restarts.
    in->SetLoop(true);
    in->SetStartSample(static_cast<std::int64_t>(size % 1500));
    Drain(*in, 16384, 8);
    return 0;
}
