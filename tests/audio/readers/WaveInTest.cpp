/*
 * Builds small WAV files in memory, writes them to a temporary directory and checks what TWaveIn
 * reports about them and which bytes it delivers. Most tests pass the path through Open and then
 * drive a run with ReadRun or PullSizes: StartInput, PullData until it returns a size of 0,
 * FinishInput. A reader can be run again after FinishInput, and several tests depend on this to
 * compare request sizes, start positions or looping with an earlier run. Expected bytes come from
 * the stored data, from hand-worked values or from calling the ADPCM decoders directly on each
 * block.
 */
#include "audio/readers/WaveIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "WavBuilder.h"
#include "audio/framework/AuException.h"
#include "audio/readers/FloatToInt32.h"
#include "tests/support/TempDir.h"

namespace norvaly {
namespace {

using namespace norvaly::test;
namespace fs = std::filesystem;

// The test's WAV files, each written whole with Write.
class WaveFiles : public TempDir {
  public:
    WaveFiles() : TempDir("norvaly-wavein-") {}
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = Path() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }
};

using WaveInPtr = platform::TComponentPtr<TWaveIn>;

// Only sets the name. Some tests ask Valid first and others go straight to a run, so StartInput
// has to work without an earlier Valid call.
WaveInPtr Open(const std::string& path) {
    auto in = platform::MakeComponent<TWaveIn>();
    in->SetFileName(path);
    return in;
}

// Everything one run delivers, pulled `request` bytes at a time; stops after `limit` bytes.
Bytes ReadRun(TWaveIn& in, std::uint32_t request = 4096, std::size_t limit = 1 << 24) {
    Bytes out;
    in.StartInput();
    for (;;) {
        std::uint8_t* p = nullptr;
        std::uint32_t n = request;
        // n goes in as the most bytes wanted and comes back as the number delivered, with p
        // pointing at them. The bytes are copied out before the next pull.
        in.PullData(p, n);
        // The limit is tested before the append, so the block just pulled is dropped once the
        // limit is reached, and the result may exceed the limit by less than one request.
        if (n == 0 || out.size() >= limit)
            break;
        out.insert(out.end(), p, p + n);
    }
    in.FinishInput();
    return out;
}

// The size of every block a run hands out for requests of `request` bytes.
std::vector<std::uint32_t> PullSizes(TWaveIn& in, std::uint32_t request) {
    std::vector<std::uint32_t> sizes;
    in.StartInput();
    for (;;) {
        std::uint8_t* p = nullptr;
        std::uint32_t n = request;
        // n is set afresh for every pull because the call overwrites it; otherwise one short block
        // would shrink all later requests.
        in.PullData(p, n);
        if (n == 0)
            break;
        sizes.push_back(n);
    }
    in.FinishInput();
    return sizes;
}

// Neighbouring samples differ by 7, so a read that starts at the wrong frame shows up: sample 0 is
// -3000 and sample 10 is -2930.
Bytes Ramp16(int frames, int channels) {
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames * channels; ++i)
        s.push_back(static_cast<std::int16_t>(i * 7 - 3000));
    return AsBytes(s);
}

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes on every run.
Bytes Pattern(std::size_t n, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(rng());
    return b;
}

// One file and what the reader should say about it. A negative bits skips the bits, channels and
// rate checks together, a negative dataStart skips that check, and pcmBytes uses the lowest int64
// as its "not checked" mark because 0 is a length some cases expect.
struct OpenCase {
    std::string name;
    Bytes file;
    bool valid;
    std::int32_t bits = -1, channels = -1, rate = -1;
    std::int64_t pcmBytes = std::numeric_limits<std::int64_t>::min();
    std::int32_t dataStart = -1;
};

// The limits in these cases follow from a block buffer of 16384 bytes: a PCM frame, or a decoded
// ADPCM block, must fit into it. Many cases come in pairs, one just inside a limit and one just
// beyond it.
std::vector<OpenCase> OpenCases() {
    // A mono IMA block holds one sample in its 4-byte header and two in each further byte: 1 +
    // (256 - 4) * 2 = 505.
    const Bytes ima = Chunk("fmt ", ImaFmt(1, 8000, 256, 505));
    Bytes fmt14 = PcmFmt(1, 8000, 16);
    // Cuts off the last two bytes of the 16-byte PCM format, which hold the bits per sample.
    fmt14.resize(14);
    std::vector<OpenCase> c;
    // 10 frames * 2 channels * 2 bytes = 40. The data starts at 12 (RIFF header) + 24 (format
    // chunk) + 8 (data chunk header) = 44.
    c.push_back({"canonical pcm", PcmWav(2, 44100, 16, Ramp16(10, 2)), true, 16, 2, 44100, 40, 44});
    c.push_back({"44 bytes, data size 0", PcmWav(1, 8000, 16, {}), true, 16, 1, 8000, 0, 44});
    c.push_back({"8-bit", PcmWav(1, 11025, 8, Bytes(5, 128)), true, 8, 1, 11025, 5, 44});
    c.push_back({"24-bit stereo", PcmWav(2, 48000, 24, Bytes(12, 1)), true, 24, 2, 48000, 12, 44});
    // The RIFF header is found behind 33 foreign bytes, and the data start counts from the start
    // of the file: 33 + 44 = 77.
    c.push_back(
        {"leading junk", Cat({Bytes(33, 0), PcmWav(1, 8000, 16, Bytes(4, 1))}), true, 16, 1, 8000, 4, 77});
    c.push_back({"float 32", Riff({Chunk("fmt ", FmtBody(3, 2, 44100, 8, 32)), Chunk("data", Bytes(80, 0))}),
                 true, 32, 2, 44100, 80, 44});
    // 64-bit floats are reported as the 32-bit integers they are delivered as, so 80 stored bytes
    // count as 40.
    c.push_back({"float 64", Riff({Chunk("fmt ", FmtBody(3, 1, 44100, 8, 64)), Chunk("data", Bytes(80, 0))}),
                 true, 32, 1, 44100, 40, 44});
    c.push_back({"extensible pcm",
                 Riff({Chunk("fmt ", ExtensibleFmt(2, 8000, 16, PcmGuid)), Chunk("data", Bytes(8, 0))}), true,
                 16, 2, 8000, 8, 68});
    c.push_back({"extensible float 64",
                 Riff({Chunk("fmt ", ExtensibleFmt(1, 8000, 64, FloatGuid)), Chunk("data", Bytes(16, 0))}),
                 true, 32, 1, 8000, 8, 68});
    Bytes other = PcmGuid;
    other[0] = 0x92;
    c.push_back({"extensible unknown sub-format",
                 Riff({Chunk("fmt ", ExtensibleFmt(2, 8000, 16, other)), Chunk("data", Bytes(8, 0))}),
                 false});
    // The length comes from the fact count, not from the data: 1000 * 2 bytes = 2000, although the
    // two blocks decode to 1010 samples.
    c.push_back({"ima", Riff({ima, Fact(1000), Chunk("data", Bytes(512, 0))}), true, 16, 1, 8000, 2000, 60});
    c.push_back({"ima 3 bits",
                 Riff({Chunk("fmt ", ImaFmt(1, 8000, 256, 505, 3)), Fact(10), Chunk("data", Bytes(256, 0))}),
                 false});
    c.push_back({"ima without fact", Riff({ima, Chunk("data", Bytes(256, 0))}), false});
    c.push_back({"ima with fact after data", Riff({ima, Chunk("data", Bytes(256, 0)), Fact(10)}), false});
    // The byte count is four times the largest 32-bit value, so it must be computed in 64 bits.
    c.push_back(
        {"ima fact near 4 GiB",
         Riff({Chunk("fmt ", ImaFmt(2, 8000, 512, 505)), Fact(0xFFFFFFFF), Chunk("data", Bytes(512, 0))}),
         true, 16, 2, 8000, 0xFFFFFFFFll * 4, 60});
    // 1 + (4099 - 4) * 2 = 8191 samples take 16382 bytes. One more byte in the block gives 8193
    // samples, or 16386 bytes, which no longer fit.
    c.push_back({"ima largest mono block",
                 Riff({Chunk("fmt ", ImaFmt(1, 8000, 4099, 8191)), Fact(1), Chunk("data", {})}), true});
    c.push_back({"ima mono block too large",
                 Riff({Chunk("fmt ", ImaFmt(1, 8000, 4100, 8193)), Fact(1), Chunk("data", {})}), false});
    // A stereo block has an 8-byte header: 1 + (4103 - 8) = 4096 frames of 4 bytes fill the buffer
    // exactly, and the next size up needs 16388 bytes.
    c.push_back({"ima largest stereo block",
                 Riff({Chunk("fmt ", ImaFmt(2, 8000, 4103, 4096)), Fact(1), Chunk("data", {})}), true});
    c.push_back({"ima stereo block too large",
                 Riff({Chunk("fmt ", ImaFmt(2, 8000, 4104, 4097)), Fact(1), Chunk("data", {})}), false});
    c.push_back({"ima block below its header",
                 Riff({Chunk("fmt ", ImaFmt(2, 8000, 7, 2)), Fact(1), Chunk("data", {})}), false});
    c.push_back({"ima 3 channels",
                 Riff({Chunk("fmt ", ImaFmt(3, 8000, 512, 505)), Fact(1), Chunk("data", {})}), false});
    c.push_back({"ima samples per block 1",
                 Riff({Chunk("fmt ", ImaFmt(1, 8000, 256, 1)), Fact(1), Chunk("data", {})}), false});
    c.push_back(
        {"ms", Riff({Chunk("fmt ", MsFmt(2, 22050, 2048, 2036)), Fact(5000), Chunk("data", Bytes(2048, 0))}),
         true, 16, 2, 22050, 20000, 90});
    c.push_back(
        {"ms with any bits",
         Riff({Chunk("fmt ", MsFmt(1, 8000, 256, 500, StandardMsCoefs, 11)), Fact(7), Chunk("data", {})}),
         true, 16, 1, 8000, 14});
    c.push_back({"ms without fact",
                 Riff({Chunk("fmt ", MsFmt(2, 22050, 2048, 2036)), Chunk("data", Bytes(2048, 0))}), false});
    // After the 14-byte stereo header a 2048-byte block holds 2034 frames, and the header itself
    // holds 2, so 2036 is the most it can state.
    c.push_back({"ms samples beyond the payload",
                 Riff({Chunk("fmt ", MsFmt(2, 8000, 2048, 2037)), Fact(1), Chunk("data", {})}), false});
    // The mono decoder writes samples in pairs after the first two, so 8193 comes to 2 + 2 * 4095
    // = 8192 samples, exactly 16384 bytes. 8194 would need 16388.
    c.push_back({"ms largest mono block",
                 Riff({Chunk("fmt ", MsFmt(1, 8000, 4103, 8193)), Fact(1), Chunk("data", {})}), true});
    c.push_back({"ms mono block too large",
                 Riff({Chunk("fmt ", MsFmt(1, 8000, 4104, 8194)), Fact(1), Chunk("data", {})}), false});
    c.push_back({"ms stereo block too large",
                 Riff({Chunk("fmt ", MsFmt(2, 8000, 4200, 4097)), Fact(1), Chunk("data", {})}), false});
    c.push_back({"ms samples per block 0",
                 Riff({Chunk("fmt ", MsFmt(1, 8000, 256, 0)), Fact(1), Chunk("data", {})}), false});
    c.push_back({"ms 0 channels", Riff({Chunk("fmt ", MsFmt(0, 8000, 256, 500)), Fact(1), Chunk("data", {})}),
                 false});
    // 4 bits in one channel make 4 / 8 = 0 whole bytes per frame, a size that cannot be used to
    // divide requests into frames.
    c.push_back({"pcm frame size 0", PcmWav(1, 8000, 4, Bytes(4, 0)), false});
    c.push_back({"pcm 0 channels", PcmWav(0, 8000, 16, Bytes(4, 0)), false});
    // 2049 channels * 8 bytes = 16392, one frame more than the buffer can hold; 2048 channels give
    // exactly 16384.
    c.push_back({"pcm frame larger than the block buffer", PcmWav(2049, 8000, 64, Bytes(4, 0)), false});
    c.push_back({"pcm frame as large as the block buffer", PcmWav(2048, 8000, 64, Bytes(4, 0)), true});
    c.push_back({"pcm without bits (14-byte format)",
                 Riff({Chunk("fmt ", fmt14), Chunk("data", Bytes(4, 0))}), false});
    c.push_back({"float 0 channels",
                 Riff({Chunk("fmt ", FmtBody(3, 0, 44100, 8, 32)), Chunk("data", Bytes(8, 0))}), false});
    // The data is all zeros and so has no MPEG frame sync, which leaves nothing to decode.
    c.push_back({"mp3 in wav whose data does not convert",
                 Riff({Chunk("fmt ", FmtBody(0x55, 2, 44100, 1, 0, Bytes{0x80, 0x04})), Fact(1152),
                       Chunk("data", Bytes(100, 0))}),
                 false});
    c.push_back({"not a wav", Bytes(100, 'x'), false});
    c.push_back({"empty file", {}, false});
    return c;
}

TEST(WaveIn, OpensAndReportsTheFormat) {
    WaveFiles dir;
    int i = 0;
    for (const auto& c : OpenCases()) {
        SCOPED_TRACE(c.name);
        // The running index gives each case its own file, so no case overwrites an earlier one.
        auto in = Open(dir.Write("f" + std::to_string(i++) + ".wav", c.file));
        EXPECT_EQ(in->Valid(), c.valid);
        if (c.bits >= 0) {
            EXPECT_EQ(in->GetBitsPerSample(), c.bits);
            EXPECT_EQ(in->GetChannels(), c.channels);
            EXPECT_EQ(in->GetSampleRate(), c.rate);
        }
        if (c.pcmBytes != std::numeric_limits<std::int64_t>::min()) {
            EXPECT_EQ(in->GetPcmBytes(), c.pcmBytes);
        }
        if (c.dataStart >= 0) {
            EXPECT_EQ(in->GetDataStart(), c.dataStart);
        }
        // Whatever the file, a run ends cleanly and never delivers more than the file could hold.
        const Bytes run = ReadRun(*in, 4096, 1 << 20);
        // 4-bit ADPCM grows fourfold when decoded to 16 bits, hence the factor. A very short data
        // chunk is still completed to a whole block, so a small file may deliver up to one full
        // buffer, hence the floor of 16384.
        EXPECT_LE(run.size(), std::max<std::size_t>(c.file.size() * 4, 16384));
        if (!c.valid) {
            // An invalid file must also get through StartInput, PullData and FinishInput without
            // an exception, as a run with no data.
            EXPECT_TRUE(run.empty());
        }
    }
}

TEST(WaveIn, ValidIsStableAndDoesNotReopen) {
    WaveFiles dir;
    auto bad = Open(dir.Write("bad.wav", Bytes(60, 'x')));
    EXPECT_FALSE(bad->Valid());
    EXPECT_FALSE(bad->Valid());
    auto missing = Open((dir.Path() / "missing.wav").string());
    EXPECT_FALSE(missing->Valid());
    auto empty = platform::MakeComponent<TWaveIn>();
    EXPECT_FALSE(empty->Valid());

    const std::string path = dir.Write("good.wav", PcmWav(1, 8000, 16, Ramp16(100, 1)));
    auto good = Open(path);
    EXPECT_TRUE(good->Valid());
    // On POSIX systems a removed file stays readable through a descriptor that is already open, so
    // the run below succeeds only if Valid kept the source it opened.
    fs::remove(path);
    EXPECT_TRUE(good->Valid());  // the open source is kept; the file is not read again
    EXPECT_EQ(ReadRun(*good), Ramp16(100, 1));
    EXPECT_FALSE(good->Valid());  // the run closed the source; now the file is gone
}

TEST(WaveIn, PcmIsDeliveredAsStored) {
    WaveFiles dir;
    const Bytes data = Pattern(1001);
    // 8-bit mono: every byte; a data size of 0 delivers everything to the end of the file.
    EXPECT_EQ(ReadRun(*Open(dir.Write("a.wav", PcmWav(1, 8000, 8, data)))), data);
    Bytes zeroSize = PcmWav(1, 8000, 8, data);
    // Bytes 40 to 43 of the 44-byte header are the size field of the data chunk.
    zeroSize[40] = zeroSize[41] = zeroSize[42] = zeroSize[43] = 0;
    auto unknown = Open(dir.Write("b.wav", zeroSize));
    EXPECT_TRUE(unknown->Valid());
    EXPECT_EQ(unknown->GetPcmBytes(), 0);
    EXPECT_EQ(ReadRun(*unknown), data);
    // Bytes after the data chunk are not delivered; a stated size beyond the file ends at the file's end.
    EXPECT_EQ(ReadRun(*Open(dir.Write("c.wav", Cat({PcmWav(1, 8000, 8, data), Bytes(50, 9)})))), data);
    // The third argument is the size written into the chunk header, far above the 1000 bytes that
    // follow it.
    const Bytes beyond = Riff({Chunk("fmt ", PcmFmt(2, 8000, 16)),
                               Chunk("data", Bytes(data.begin(), data.begin() + 1000), 900000)});
    EXPECT_EQ(ReadRun(*Open(dir.Write("d.wav", beyond))), Bytes(data.begin(), data.begin() + 1000));
}

TEST(WaveIn, RefillsWholeFramesOfTheBlockBuffer) {
    WaveFiles dir;
    const Bytes data = Pattern(6 * 7000);  // 24-bit stereo, 7000 frames
    auto in = Open(dir.Write("a.wav", PcmWav(2, 48000, 24, data)));
    // A call hands out what is left of the current load and never joins two loads.
    EXPECT_EQ(PullSizes(*in, 20000), (std::vector<std::uint32_t>{16380, 16380, 42000 - 2 * 16380}));
    // 10000 rounds down to 1666 frames, or 9996 bytes; the rest of that load, 16380 - 9996 = 6384,
    // comes out alone before the next refill.
    EXPECT_EQ(PullSizes(*in, 10000), (std::vector<std::uint32_t>{9996, 6384, 9996, 6384, 9240}));
    EXPECT_EQ(ReadRun(*in, 1000), data);
    // Requests are rounded down to whole frames; less than a frame gives nothing and ends the run.
    EXPECT_EQ(PullSizes(*in, 5), std::vector<std::uint32_t>{});
    EXPECT_EQ(PullSizes(*in, 13).front(), 12u);
}

TEST(WaveIn, FloatsBecomeInt32) {
    WaveFiles dir;
    const std::vector<double> values = {1.0, 1.5, -1.0, std::nan(""), 0.5, -0.5, 0.0, -0.0};
    // Values beyond full scale are clamped and NaN becomes the lowest integer. The halves are not
    // symmetric: 0.5 * 2147483647 = 1073741823.5 loses its fraction, while -0.5 * 2147483648 is
    // exact.
    const std::vector<std::int32_t> expected = {
        2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1, 1073741823, -1073741824, 0, 0};
    // These values convert to float without loss, so one expected table serves both widths.
    std::vector<float> singles(values.begin(), values.end());
    for (const bool extensible : {false, true}) {
        const Bytes fmt32 = extensible ? ExtensibleFmt(2, 8000, 32, FloatGuid) : FmtBody(3, 2, 8000, 8, 32);
        const Bytes fmt64 = extensible ? ExtensibleFmt(2, 8000, 64, FloatGuid) : FmtBody(3, 2, 8000, 16, 64);
        auto in32 = Open(dir.Write("s.wav", Riff({Chunk("fmt ", fmt32), Chunk("data", AsBytes(singles))})));
        EXPECT_EQ(ReadRun(*in32), AsBytes(expected));
        auto in64 = Open(dir.Write("d.wav", Riff({Chunk("fmt ", fmt64), Chunk("data", AsBytes(values))})));
        EXPECT_EQ(in64->GetBitsPerSample(), 32);
        EXPECT_EQ(in64->GetPcmBytes(), 32);
        EXPECT_EQ(ReadRun(*in64), AsBytes(expected));
    }
    // Long float files: refills of whole 64-bit frames, the 64-bit ones halved.
    std::vector<double> many(5000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = std::sin(i * 0.01) * 0.9;
    auto in = Open(dir.Write(
        "long.wav", Riff({Chunk("fmt ", FmtBody(3, 2, 8000, 16, 64)), Chunk("data", AsBytes(many))})));
    // 2500 stereo frames of 16 bytes are 40000 bytes, loaded as 16384, 16384 and 7232 and halved
    // by the conversion. The huge request shows that a pull still ends with its load.
    EXPECT_EQ(PullSizes(*in, 1 << 20), (std::vector<std::uint32_t>{8192, 8192, 3616}));
    const Bytes all = ReadRun(*in);
    ASSERT_EQ(all.size(), 20000u);
    std::int32_t v;
    std::memcpy(&v, all.data() + 4 * 4321, 4);
    // Sample 4321 lies in the third load, which begins at sample 4096, so a slip between refills
    // would show here.
    EXPECT_EQ(v, DoubleToInt32(many[4321]));
}

// ADPCM plumbing: block headers into the decoder state, one block per refill, the short final block
// completed with zeros, delivery cut at the fact count.
TEST(WaveIn, DecodesAdpcmBlockByBlock) {
    WaveFiles dir;
    // 1336 bytes: two full blocks and a final one of 312 bytes.
    const Bytes blocks = Pattern(3 * 512 - 200, 7);
    for (const std::uint16_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // IMA: the reference is the decoder run on each (zero-completed) block.
        const std::uint32_t imaFrames = ImaSamplesPerBlock(512, channels);
        // Ends the sound 100 frames into the third block. In mono a block has 1017 frames, so the
        // count is 2134.
        const std::uint32_t fact = 2 * imaFrames + 100;
        Bytes expected;
        for (int b = 0; b < 3; ++b) {
            Bytes block(512, 0);
            std::copy(blocks.begin() + 512 * b,
                      blocks.begin() + std::min<std::size_t>(512 * (b + 1), blocks.size()), block.begin());
            Bytes out(imaFrames * 2 * channels);
            // Each channel's header is 4 bytes: the first sample in little-endian order, then the
            // step index; the fourth byte is not used here. The cast to 16 bits restores the sign.
            TImaChannelState l{static_cast<std::int16_t>(block[0] | block[1] << 8), block[2]};
            TImaChannelState r{static_cast<std::int16_t>(block[4] | block[5] << 8), block[6]};
            if (channels == 2) {
                DecodeImaStereo(l, r, std::span(block).subspan(8), out);
            } else {
                DecodeImaMono(l, std::span(block).subspan(4), out);
            }
            expected.insert(expected.end(), out.begin(), out.end());
        }
        // Cuts the three fully decoded blocks back to the fact count, as the reader must.
        expected.resize(fact * 2 * channels);
        auto ima = Open(dir.Write("ima.wav", Riff({Chunk("fmt ", ImaFmt(channels, 8000, 512, imaFrames)),
                                                   Fact(fact), Chunk("data", blocks)})));
        ASSERT_TRUE(ima->Valid());
        EXPECT_EQ(ima->GetPcmBytes(), fact * 2 * channels);
        EXPECT_EQ(ReadRun(*ima, 100000), expected);

        // MS with S = 400: each block decodes to S frames regardless of its size.
        const std::uint32_t s = 400;
        // The mono decoder's pairs round an odd count down, so 401 would give 400 frames too; for
        // 400 both formulas agree.
        const std::uint32_t msFrames = channels == 2 ? s : 2 + 2 * ((s - 2) / 2);
        Bytes msExpected;
        std::vector<TMsCoefPair> coefs;
        for (const auto& p : StandardMsCoefs)
            coefs.push_back({p.c1, p.c2});
        for (int b = 0; b < 3; ++b) {
            Bytes block(512, 0);
            std::copy(blocks.begin() + 512 * b,
                      blocks.begin() + std::min<std::size_t>(512 * (b + 1), blocks.size()), block.begin());
            TMsState st;
            if (channels == 1) {
                // The mono header is 7 bytes: predictor, delta, then the newer and the older
                // sample.
                st.Predictor[0] = block[0];
                st.Delta[0] = static_cast<std::int16_t>(block[1] | block[2] << 8);
                st.Sample1[0] = static_cast<std::int16_t>(block[3] | block[4] << 8);
                st.Sample2[0] = static_cast<std::int16_t>(block[5] | block[6] << 8);
            } else {
                // Relies on TMsState starting with the same 14 bytes as a stereo header, both
                // channels side by side in each field, and on a little-endian machine.
                std::memcpy(&st, block.data(), 14);
            }
            Bytes out(msFrames * 2 * channels);
            const auto header = channels == 2 ? 14 : 7;
            if (channels == 2) {
                DecodeMsStereo(st, coefs, s, std::span(block).subspan(header), out);
            } else {
                DecodeMsMono(st, coefs, s, std::span(block).subspan(header), out);
            }
            msExpected.insert(msExpected.end(), out.begin(), out.end());
        }
        // Again the cut falls inside the third block, here after 50 frames: 850 in all.
        const std::uint32_t msFact = 2 * msFrames + 50;
        msExpected.resize(msFact * 2 * channels);
        auto ms = Open(dir.Write("ms.wav", Riff({Chunk("fmt ", MsFmt(channels, 8000, 512, s)), Fact(msFact),
                                                 Chunk("data", blocks)})));
        ASSERT_TRUE(ms->Valid());
        EXPECT_EQ(ReadRun(*ms, 100000), msExpected);
    }
}

TEST(WaveIn, WithoutAFactCountEveryBlockIsDelivered) {
    WaveFiles dir;
    // A fact count of 0 means no known length: all blocks, the last one completed with zeros.
    auto in = Open(dir.Write(
        "a.wav", Riff({Chunk("fmt ", ImaFmt(1, 8000, 256, 505)), Fact(0), Chunk("data", Pattern(300))})));
    // 300 bytes are one block of 256 and a rest of 44, which still decodes to a full 505 samples.
    EXPECT_EQ(ReadRun(*in).size(), 2u * 505 * 2);
}

std::int16_t SampleAt(const Bytes& b, std::size_t i) {
    return static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8);
}

TEST(WaveIn, StartSampleSeeksByKind) {
    WaveFiles dir;
    const Bytes ramp = Ramp16(1000, 1);
    auto pcm = Open(dir.Write("pcm.wav", PcmWav(1, 8000, 16, ramp)));
    pcm->SetStartSample(10);
    const Bytes fromTen = ReadRun(*pcm);
    ASSERT_EQ(fromTen.size(), 990u * 2);
    EXPECT_EQ(SampleAt(fromTen, 0), SampleAt(ramp, 10));

    // ADPCM: from the first frame of the block that holds the start sample.
    const Bytes blocks = Pattern(4 * 256, 3);
    auto ima = Open(dir.Write(
        "ima.wav", Riff({Chunk("fmt ", ImaFmt(1, 8000, 256, 505)), Fact(4 * 505), Chunk("data", blocks)})));
    const Bytes whole = ReadRun(*ima);
    // Frame 600 lies in block 1, which begins at frame 505, so delivery starts 95 frames early, at
    // byte 505 * 2 = 1010 of the whole output.
    ima->SetStartSample(600);
    const Bytes fromBlock1 = ReadRun(*ima);
    EXPECT_EQ(Bytes(fromBlock1.begin(), fromBlock1.begin() + 1010),
              Bytes(whole.begin() + 1010, whole.begin() + 2020));

    // Floats are positioned too, so a looping float file restarts at its start sample.
    std::vector<float> f = {0.5f, 0.25f, -0.5f, 0.0f};
    auto fl = Open(
        dir.Write("f.wav", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 4, 32)), Chunk("data", AsBytes(f))})));
    // Skips two stored floats of 4 bytes each, leaving -0.5 and 0.0.
    fl->SetStartSample(2);
    const Bytes tail = ReadRun(*fl);
    EXPECT_EQ(tail, AsBytes(std::vector<std::int32_t>{-1073741824, 0}));
}

TEST(WaveIn, LoopingRestartsForEveryKind) {
    WaveFiles dir;
    const std::vector<float> f = {0.5f, 0.25f, -0.5f, 0.0f, 0.125f, 0.0f};
    const Bytes files[] = {
        PcmWav(1, 8000, 16, Ramp16(12, 1)),
        Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 4, 32)), Chunk("data", AsBytes(f))}),
        Riff({Chunk("fmt ", ExtensibleFmt(1, 8000, 16, PcmGuid)), Chunk("data", Ramp16(12, 1))}),
        Riff({Chunk("fmt ", ImaFmt(1, 8000, 256, 505)), Fact(505), Chunk("data", Pattern(256))}),
        Riff({Chunk("fmt ", MsFmt(1, 8000, 256, 500)), Fact(500), Chunk("data", Pattern(256))}),
    };
    int i = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(i);
        auto in = Open(dir.Write("l" + std::to_string(i++) + ".wav", file));
        const Bytes once = ReadRun(*in);
        ASSERT_FALSE(once.empty());
        // Whatever the request size, every pass is the whole data: the block that reaches the end is
        // delivered and the next pass follows it at the first frame.
        in->SetLoop(true);
        // One request divides a pass into parts, one exceeds a pass, and 6 is not a multiple of
        // the 4-byte float frame, so it is rounded down to 4.
        for (const std::uint32_t request : {static_cast<std::uint32_t>(once.size() / 3), 4096u, 6u}) {
            SCOPED_TRACE(request);
            in->StartInput();
            Bytes out;
            // A looping run has no end of its own, so the test stops after three passes' worth of
            // bytes.
            while (out.size() < 3 * once.size()) {
                std::uint8_t* p = nullptr;
                std::uint32_t n = request;
                in->PullData(p, n);
                ASSERT_GT(n, 0u) << "the looping run ended after " << out.size() << " bytes";
                out.insert(out.end(), p, p + n);
            }
            in->FinishInput();
            Bytes want;
            for (int pass = 0; pass < 3; ++pass) {
                want.insert(want.end(), once.begin(), once.end());
            }
            // The last pull may already reach into a fourth pass; the surplus is dropped before
            // comparing.
            out.resize(want.size());
            EXPECT_EQ(out, want);
        }
    }
}

TEST(WaveIn, ReadingOutsideARunRaises) {
    WaveFiles dir;
    auto in = Open(dir.Write("a.wav", PcmWav(1, 8000, 16, Ramp16(10, 1))));
    ASSERT_TRUE(in->Valid());
    std::uint8_t* p = nullptr;
    std::uint32_t n = 4;
    try {
        // Valid has opened the file, but without StartInput there is no run to pull from.
        in->PullData(p, n);
        FAIL() << "no exception";
    } catch (const EAuException& e) {
        EXPECT_STREQ(e.what(), "The Stream is not opened");
    }
}

}  // namespace
}  // namespace norvaly
