// libFuzzer target over both MP3 open paths: TMP3In opening any bytes as a file and reading a run (plain
// or looping), and the wave converter loading, converting and saving them as MPEG Layer-3 in WAV.
// Damaged or hostile data must give Valid false or a clean end of data.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "audio/readers/MP3In.h"
#include "audio/readers/WaveConverter.h"
#include "fuzz/common/MemoryFile.h"
#include "platform/mpg123/Mpeg3Decoder.h"

namespace {

void Drain(norvaly::TMP3In& in, int maxPulls) {
    in.StartInput();
    for (int i = 0; i < maxPulls; ++i) {
        std::uint8_t* p = nullptr;
        std::uint32_t n = 4096;
        in.PullData(p, n);
        if (n == 0) {
            break;
        }
        if (n > 4096 || p == nullptr) {
            __builtin_trap();
        }
        // Touch both ends of what was handed out, so ASan checks the whole range.
        volatile std::uint8_t sink = static_cast<std::uint8_t>(p[0] + p[n - 1]);
        (void)sink;
    }
    in.FinishInput();
}

void Mp3File(const std::uint8_t* data, std::size_t size) {
    static norvaly::fuzz::MemoryFile file("norvaly-mp3fuzz");
    file.Fill(data, size);
    auto in = norvaly::platform::MakeComponent<norvaly::TMP3In>();
    in->SetFileName(file.Path());
    if (!in->Valid()) {
        return;
    }
    // One run per input, plain or looping as its last byte says: each run opens the decoder anew, which
    // costs more than the reading. A few blocks reach every path of the read and the end of a short file.
    in->SetLoop(size > 0 && (data[size - 1] & 1) != 0);
    Drain(*in, 12);
}

void WavInMemory(const std::uint8_t* data, std::size_t size) {
    using namespace norvaly::platform;
    TMemoryStream source;
    source.WriteBuffer(data, static_cast<std::int64_t>(size));
    source.SetPosition(0);
    norvaly::TWaveConverter converter;
    converter.LoadWave(source);
    const std::optional<WAVEFORMATEX> pcm = Mpeg3PcmFormat(*converter.SourceFormat.Format());
    if (!pcm) {
        return;
    }
    std::memcpy(converter.TargetFormat.Bytes.data(), &*pcm, sizeof *pcm);
    if (!converter.Convert()) {
        return;
    }
    TMemoryStream wav;
    if (converter.SaveWave(wav) != 0 || wav.Size() != 44 + converter.Size()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Mp3File(data, size);
    WavInMemory(data, size);
    return 0;
}
