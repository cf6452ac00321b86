#include "audio/readers/WaveConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/readers/WaveIn.h"
#include "platform/mpg123/Mpeg3Decoder.h"
#include "tests/audio/readers/WavBuilder.h"
#include "tests/platform/mpg123/Mp3Fixtures.h"
#include "tests/support/TempDir.h"

namespace norvaly {
namespace {

using namespace platform;
using test::Bytes;
using test::Chunk;

Bytes Riff(const Bytes& chunks, std::string_view riff = "RIFF", std::string_view wave = "WAVE") {
    Bytes b;
    test::PutTag(b, riff);
    test::Put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    test::PutTag(b, wave);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes Mp3Fmt(std::uint16_t channels = 2, std::uint32_t rate = 44100) {
    Bytes ext;
    test::Put16(ext, 1);
    test::Put32(ext, 2);
    test::Put16(ext, 1152);
    test::Put16(ext, 1);
    test::Put16(ext, 1393);
    return test::FmtBody(0x55, channels, rate, 1152, 0, ext);
}

Bytes Counting(std::size_t n, std::uint8_t from = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(from + i);
    }
    return b;
}

Bytes Held(TWaveConverter& c) {
    return c.Size() == 0 ? Bytes{} : Bytes(c.Memory(), c.Memory() + c.Size());
}

// The target the MP3 in WAV reader sets: the codec's PCM for the loaded source.
void SetPcmTarget(TWaveConverter& c) {
    const std::optional<WAVEFORMATEX> pcm = Mpeg3PcmFormat(*c.SourceFormat.Format());
    ASSERT_TRUE(pcm.has_value());
    std::memcpy(c.TargetFormat.Bytes.data(), &*pcm, sizeof *pcm);
}

void Load(TWaveConverter& c, const Bytes& file) {
    TMemoryStream source;
    source.WriteBuffer(file.data(), static_cast<std::int64_t>(file.size()));
    source.SetPosition(0);
    EXPECT_EQ(c.LoadWave(source), 0);
    EXPECT_EQ(c.Position(), 0);
}

TEST(WaveConverter, StartsWithClearedFormatsWithinTheirBlocks) {
    TWaveConverter c;
    EXPECT_GT(c.FormatSizeLimit, 0u);
    EXPECT_LE(c.FormatSizeLimit, TWaveConverter::FormatBlockBytes);
    for (std::uint8_t b : c.SourceFormat.Bytes) {
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(c.Size(), 0);
}

TEST(WaveConverter, LoadsTheFormatAndTheData) {
    const Bytes fmt = Mp3Fmt();
    const Bytes data = Counting(300);
    TWaveConverter c;
    Load(c, Riff(test::Cat({Chunk("fmt ", fmt), Chunk("fact", Counting(4)), Chunk("LIST", Counting(26)),
                            Chunk("data", data)})));
    EXPECT_EQ(Held(c), data);
    EXPECT_EQ(std::memcmp(c.SourceFormat.Bytes.data(), fmt.data(), fmt.size()), 0);
}

TEST(WaveConverter, TheWindowFindsTagsAtAnyByteAndTheLastChunkWins) {
    // A pad byte before the data, and a tag-like sequence inside a LIST body that is never read as one.
    const Bytes inner = test::Cat({Chunk("data", Counting(5, 100))});
    TWaveConverter c;
    Load(c, Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Bytes{0}, Chunk("LIST", inner)})));
    EXPECT_EQ(Held(c), Counting(5, 100));
    TWaveConverter later;
    Load(later, Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("data", Counting(8, 1)), Bytes{0, 0, 0},
                                Chunk("data", Counting(6, 50))})));
    EXPECT_EQ(Held(later), Counting(6, 50));
}

// A memory stream that counts the reads made of it.
class CountingStream final : public TMemoryStream {
  public:
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        ++Reads;
        return TMemoryStream::Read(Buffer, Count);
    }
    int Reads = 0;
};

TEST(WaveConverter, ALargeChunkIsScannedWithoutAReadPerByte) {
    // A 2 MiB tag chunk before the data, with a tag-like sequence deep inside it: the window still
    // looks at every byte (and finds that "data"), but reads the file in blocks.
    Bytes id3(2 << 20, 0);
    const Bytes inner = Chunk("data", Counting(7, 9));
    std::copy(inner.begin(), inner.end(), id3.begin() + (1 << 20));
    const Bytes data = Counting(3000, 3);
    const Bytes file = Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("id3 ", id3), Chunk("data", data)}));
    CountingStream source;
    source.WriteBuffer(file.data(), static_cast<std::int64_t>(file.size()));
    source.SetPosition(0);
    TWaveConverter c;
    EXPECT_EQ(c.LoadWave(source), 0);
    EXPECT_EQ(Held(c), data);
    EXPECT_LT(source.Reads, 200);
    TWaveConverter inside;
    const Bytes cut(file.begin(), file.end() - static_cast<std::ptrdiff_t>(data.size() + 8));
    Load(inside, cut);
    EXPECT_EQ(Held(inside), Counting(7, 9));
}

TEST(WaveConverter, ComparesTagsExactly) {
    const Bytes chunks = test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("data", Counting(64))});
    for (const Bytes& file : {Riff(chunks, "riff", "WAVE"), Riff(chunks, "RIFF", "wave"),
                              Riff(test::Cat({Chunk("FMT ", Mp3Fmt()), Chunk("DATA", Counting(64))}))}) {
        TWaveConverter c;
        Load(c, file);
        EXPECT_EQ(c.Size(), 0);
        EXPECT_EQ(c.SourceFormat.Bytes[0], 0);
    }
}

TEST(WaveConverter, EmptyDataLoadsNothing) {
    TWaveConverter c;
    Load(c, Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("data", {})})));
    EXPECT_EQ(c.Size(), 0);
}

TEST(WaveConverter, FormatChunksAreBoundedByTheBlock) {
    // A 200-byte format chunk: 129 bytes kept, and the scan goes on after its body.
    const Bytes big = Counting(200, 1);
    TWaveConverter c;
    Load(c, Riff(test::Cat({Chunk("fmt ", big), Chunk("data", Counting(10))})));
    EXPECT_EQ(std::memcmp(c.SourceFormat.Bytes.data(), big.data(), TWaveConverter::FormatBlockBytes), 0);
    EXPECT_EQ(Held(c), Counting(10));

    // A short one replaces the first 18 bytes: zeros after its end, the rest as before.
    TWaveConverter s;
    Load(s, Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("fmt ", Counting(14, 200))})));
    EXPECT_EQ(std::memcmp(s.SourceFormat.Bytes.data(), Counting(14, 200).data(), 14), 0);
    for (int i = 14; i < 18; ++i) {
        EXPECT_EQ(s.SourceFormat.Bytes[i], 0) << i;
    }
    EXPECT_EQ(s.SourceFormat.Bytes[18], Mp3Fmt()[18]);
}

TEST(WaveConverter, DataBeyondTheFileHoldsWhatIsThere) {
    TWaveConverter c;
    Load(c, Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("data", Counting(50), 1u << 30)})));
    EXPECT_EQ(Held(c), Counting(50));
}

TEST(WaveConverter, ConvertsMpegLayer3ToPcm) {
    for (const char* name : {"st44_mp3.wav", "mo22_mp3.wav"}) {
        SCOPED_TRACE(name);
        TWaveConverter c;
        Load(c, test::Fixture(name));
        SetPcmTarget(c);
        ASSERT_TRUE(c.Convert());
        EXPECT_EQ(c.Position(), static_cast<std::int64_t>(c.Size()));
        // The held data is the PCM the codec produced, described by the target format from now on.
        EXPECT_EQ(test::AsSamples16(Held(c)), test::Reference(name));
        WAVEFORMATEX f{};
        std::memcpy(&f, c.SourceFormat.Bytes.data(), sizeof f);
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.wBitsPerSample, 16);
    }
}

TEST(WaveConverter, ConvertFailsAndKeepsTheData) {
    TWaveConverter nothing;
    EXPECT_FALSE(nothing.Convert());
    // A valid format with no audio in the data.
    TWaveConverter noise;
    Load(noise, Riff(test::Cat({Chunk("fmt ", Mp3Fmt()), Chunk("data", Bytes(4000, 0))})));
    SetPcmTarget(noise);
    EXPECT_FALSE(noise.Convert());
    EXPECT_EQ(noise.Size(), 4000);  // left as loaded
    // A target the codec does not make.
    TWaveConverter other;
    Load(other, test::Fixture("st44_mp3.wav"));
    SetPcmTarget(other);
    other.TargetFormat.Format()->nSamplesPerSec = 22050;
    EXPECT_FALSE(other.Convert());
    EXPECT_EQ(+other.SourceFormat.Format()->wFormatTag, 0x55);
}

TEST(WaveConverter, SavesACanonicalPcmWav) {
    TWaveConverter c;
    const Bytes pcm = Counting(1001);
    c.WriteBuffer(pcm.data(), static_cast<std::int64_t>(pcm.size()));
    c.SetPosition(17);
    const Bytes fmt = test::PcmFmt(2, 22050, 16);
    std::memcpy(c.SourceFormat.Bytes.data(), fmt.data(), 16);
    TMemoryStream dest;
    ASSERT_EQ(c.SaveWave(dest), 0);
    EXPECT_EQ(c.Position(), 17);
    EXPECT_EQ(dest.Position(), 8);
    const Bytes expected = Riff(test::Cat({Chunk("fmt ", fmt), Chunk("data", pcm)}));
    ASSERT_EQ(dest.Size(), 44 + 1001);
    EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + dest.Size()), expected);
    std::uint32_t riffSize = 0;
    std::memcpy(&riffSize, dest.Memory() + 4, 4);
    EXPECT_EQ(riffSize, 36u + 1001);
}

class FailingStream final : public TMemoryStream {
  public:
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
};

TEST(WaveConverter, SaveReportsAFailedWrite) {
    TWaveConverter c;
    c.WriteBuffer("abcd", 4);
    c.SetPosition(2);
    FailingStream dest;
    EXPECT_EQ(c.SaveWave(dest), TWaveConverter::FileWriteError);
    EXPECT_EQ(c.Position(), 2);
}

// The WAV reader plays MPEG Layer-3 in WAV through the converter.
std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    static const norvaly::test::TempDir dir("norvaly-converter-");
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> ReadRun(TAuInput& in) {
    std::vector<std::uint8_t> out;
    in.StartInput();
    std::vector<std::uint8_t> block(16384);
    bool end = false;
    while (!end) {
        const std::uint32_t n = in.ReadFully(block.data(), static_cast<std::uint32_t>(block.size()), end);
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    in.FinishInput();
    return out;
}

TEST(WaveInMpegLayer3, PlaysTheConvertedPcm) {
    struct Case {
        const char* name;
        std::int32_t channels;
        std::int32_t rate;
    };
    for (const Case& k : {Case{"st44_mp3.wav", 2, 44100}, Case{"mo22_mp3.wav", 1, 22050}}) {
        SCOPED_TRACE(k.name);
        auto in = MakeComponent<TWaveIn>();
        in->SetFileName(test::FixturePath(k.name));
        ASSERT_TRUE(in->Valid());
        EXPECT_EQ(in->GetSourceKind(), wkMpegLayer3);
        EXPECT_EQ(in->GetChannels(), k.channels);
        EXPECT_EQ(in->GetSampleRate(), k.rate);
        EXPECT_EQ(in->GetBitsPerSample(), 16);
        const std::vector<std::int16_t> reference = test::Reference(k.name);
        EXPECT_EQ(in->GetPcmBytes(), static_cast<std::int64_t>(reference.size() * 2));
        EXPECT_EQ(test::AsSamples16(ReadRun(*in)), reference);
    }
}

TEST(WaveInMpegLayer3, FreeFormatIsNotCutShort) {
    // 24 kbit/s free format in WAV: frames smaller than the lowest standard bit rate's.
    const Bytes frames = test::Fixture("ff24_st44.mp3");
    Bytes fact;
    test::Put32(fact, 0);
    const Bytes file =
        Riff(test::Cat({Chunk("fmt ", Mp3Fmt(2, 44100)), Chunk("fact", fact), Chunk("data", frames)}));
    auto in = MakeComponent<TWaveIn>();
    in->SetFileName(WriteTemp("ff24_mp3.wav", file));
    ASSERT_TRUE(in->Valid());
    const std::vector<std::int16_t> reference = test::Reference("ff24_st44.mp3");
    EXPECT_GE(in->GetPcmBytes(), static_cast<std::int64_t>(reference.size() * 2));
    const std::vector<std::int16_t> played = test::AsSamples16(ReadRun(*in));
    ASSERT_GE(played.size(), reference.size());
    // The reference leaves out the encoder's delay, which the conversion keeps.
    EXPECT_NE(std::search(played.begin(), played.end(), reference.begin() + 2000, reference.begin() + 2100),
              played.end());
}

TEST(WaveInMpegLayer3, AConversionIsReusedWhileTheFileIsUnchanged) {
    const std::string path = WriteTemp("again_mp3.wav", test::Fixture("st44_mp3.wav"));
    auto in = MakeComponent<TWaveIn>();
    const std::vector<std::int16_t> reference = test::Reference("st44_mp3.wav");
    // As the alarm player repeats a sound: name, Valid, a run; three times.
    for (int repeat = 0; repeat < 3; ++repeat) {
        in->SetFileName(path);
        ASSERT_TRUE(in->Valid());
        EXPECT_EQ(test::AsSamples16(ReadRun(*in)), reference);
    }
    EXPECT_EQ(in->GetConversionCount(), 1);

    // Another file, then a changed file at the same path: converted again.
    in->SetFileName(test::FixturePath("mo22_mp3.wav"));
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(in->GetConversionCount(), 2);
    in->SetFileName(path);
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(in->GetConversionCount(), 3);
    WriteTemp("again_mp3.wav", test::Fixture("mo22_mp3.wav"));
    in->SetFileName(path);
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(in->GetConversionCount(), 4);
    EXPECT_EQ(test::AsSamples16(ReadRun(*in)), test::Reference("mo22_mp3.wav"));

    // A file that cannot be converted is not tried again while unchanged either.
    Bytes noise = test::Fixture("st44_mp3.wav");
    std::fill(noise.begin() + 100, noise.end(), std::uint8_t{7});
    const std::string bad = WriteTemp("noise2_mp3.wav", noise);
    for (int repeat = 0; repeat < 2; ++repeat) {
        in->SetFileName(bad);
        EXPECT_FALSE(in->Valid());
    }
    EXPECT_EQ(in->GetConversionCount(), 5);
    in->ForgetConversion();
    in->SetFileName(bad);
    EXPECT_FALSE(in->Valid());
    EXPECT_EQ(in->GetConversionCount(), 6);
}

// Opens `in` until the aside conversion it asked for has ended; whether the last opening was valid.
bool ValidOnceConverted(TWaveIn& in, const std::string& path) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        in.SetFileName(path);
        if (in.Valid() || !in.ConversionPending()) {
            in.SetFileName(path);
            return in.Valid();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(WaveInMpegLayer3, AnAsideConversionIsTakenOnceEndedAndDroppedWhenForgotten) {
    const std::string path = WriteTemp("aside_mp3.wav", test::Fixture("st44_mp3.wav"));
    auto in = MakeComponent<TWaveIn>();
    in->SetConvertAside(true);

    // The opening that has to convert does not: it reports the file not valid yet.
    in->SetFileName(path);
    EXPECT_FALSE(in->Valid());
    ASSERT_TRUE(ValidOnceConverted(*in, path));
    EXPECT_EQ(in->GetConversionCount(), 1);
    EXPECT_EQ(test::AsSamples16(ReadRun(*in)), test::Reference("st44_mp3.wav"));

    // Forgotten while under way: its result is not taken, the next opening converts again.
    in->ForgetConversion();
    in->SetFileName(path);
    EXPECT_FALSE(in->Valid());
    in->ForgetConversion();
    while (in->ConversionPending()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    in->SetFileName(path);
    EXPECT_FALSE(in->Valid());
    EXPECT_EQ(in->GetConversionCount(), 3);
    ASSERT_TRUE(ValidOnceConverted(*in, path));

    // A file that does not convert is found so aside too, and not tried again while unchanged.
    Bytes noise = test::Fixture("st44_mp3.wav");
    std::fill(noise.begin() + 100, noise.end(), std::uint8_t{7});
    const std::string bad = WriteTemp("aside_noise_mp3.wav", noise);
    EXPECT_FALSE(ValidOnceConverted(*in, bad));
    EXPECT_EQ(in->GetConversionCount(), 4);

    // Destroyed with a conversion under way: it is waited for, and nothing it shares is gone.
    in->ForgetConversion();
    in->SetFileName(path);
    EXPECT_FALSE(in->Valid());
    in.reset();
}

TEST(WaveInMpegLayer3, LowerCaseTagsPassTheHeaderScanButNotTheConverter) {
    Bytes file = test::Fixture("st44_mp3.wav");
    for (const char* tag : {"RIFF", "WAVE", "fmt ", "fact", "data"}) {
        const auto at = std::search(file.begin(), file.end(), tag, tag + 4);
        ASSERT_NE(at, file.end());
        std::transform(at, at + 4, at,
                       [](std::uint8_t ch) { return static_cast<std::uint8_t>(std::tolower(ch)); });
    }
    auto in = MakeComponent<TWaveIn>();
    in->SetFileName(WriteTemp("lower_mp3.wav", file));
    EXPECT_FALSE(in->Valid());
    EXPECT_EQ(in->GetSourceKind(), wkMpegLayer3);
}

TEST(WaveInMpegLayer3, DamagedDataIsNotValidOrEndsEarly) {
    const Bytes file = test::Fixture("st44_mp3.wav");
    const Bytes data = test::RiffChunk(file, "data");
    const std::size_t dataStart = static_cast<std::size_t>(
        std::search(file.begin(), file.end(), data.begin(), data.begin() + 64) - file.begin());
    // Noise in place of the frames, the data cut in half, and a file cut inside the fmt chunk.
    Bytes noise = file;
    for (std::size_t i = dataStart; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>(i * 31 % 7);
    }
    Bytes half(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(dataStart + data.size() / 2));
    Bytes cut(file.begin(), file.begin() + 30);
    auto in = MakeComponent<TWaveIn>();
    in->SetFileName(WriteTemp("noise_mp3.wav", noise));
    EXPECT_FALSE(in->Valid());
    in->SetFileName(WriteTemp("cut_mp3.wav", cut));
    EXPECT_FALSE(in->Valid());
    in->SetFileName(WriteTemp("half_mp3.wav", half));
    ASSERT_TRUE(in->Valid());
    const std::size_t got = ReadRun(*in).size();
    const std::size_t whole = test::Reference("st44_mp3.wav").size() * 2;
    EXPECT_GT(got, whole / 3);
    EXPECT_LT(got, whole * 2 / 3);
}

}  // namespace
}  // namespace norvaly
