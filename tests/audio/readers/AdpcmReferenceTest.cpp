// Whole-file comparison of our ADPCM decoding with sox, ffmpeg and libsndfile on files that sox and
// ffmpeg encoded from known signals (made at test time by make_adpcm_references.sh).
//
// Every difference must be explained by an arithmetic rule: a small model decoder with switchable
// rules reproduces our output with our rules and each reference's output with the rules that
// reference is known to use. The figures (share of identical samples, largest difference) are printed.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/readers/AdpcmDecoders.h"
#include "audio/readers/WaveIn.h"
#include "tests/support/TempDir.h"

namespace norvaly {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<std::int16_t>;

// The arithmetic points on which decoders are known to differ.
struct Rules {
    // The clamped value is fed back as the next prediction, so one sample at -32768 instead of
    // -32767 can also shift the samples after it in the block.
    std::int32_t imaLowClamp = -32767;  // lower sample clamp of IMA
    // With magnitude 7 and step 7 this gives (15 * 7) >> 3 = 13, while the separately truncated
    // shifts give 0 + 7 + 3 + 1 = 11.
    bool imaMultiply = false;           // IMA difference as ((2 * magnitude + 1) * step) >> 3
    // The two differ only for negative sums that are not multiples of 256: -300 becomes -2 by the
    // shift and -1 by the division.
    bool msShift = false;               // MS prediction by an arithmetic shift instead of a division
    // How the MS delta is kept in range before the floor of 16.
    enum class Delta { Cut16, HeldBelowIntMaxOver768, Wrapped32 } msDelta = Delta::Cut16;
    // Lists only the departures that matter for the given codec, so an MS rule set on an IMA
    // comparison does not show up in the printed table.
    std::string Name(bool ima) const {
        std::string n;
        if (ima && imaLowClamp != -32767)
            n += "clamp at -32768, ";
        if (ima && imaMultiply)
            n += "difference by multiplication, ";
        if (!ima && msShift)
            n += "prediction by shift, ";
        if (!ima && msDelta == Delta::HeldBelowIntMaxOver768)
            n += "delta held at INT_MAX / 768, ";
        if (!ima && msDelta == Delta::Wrapped32)
            n += "delta and code step in wrapping 32-bit arithmetic, ";
        // Each fragment ends in a comma and a space, so dropping two characters trims the last
        // separator.
        return n.empty() ? "our rules" : n.substr(0, n.size() - 2);
    }
};

struct WavFile {
    // samplesPerBlock counts samples per channel and includes those stored in the block header.
    std::uint16_t tag = 0, channels = 0, blockAlign = 0, samplesPerBlock = 0;
    std::vector<TMsCoefPair> coefs;
    std::vector<std::uint8_t> data;
};

// A file that cannot be opened yields an empty vector, not an error, so callers notice it by the
// size.
std::vector<std::uint8_t> Load(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian whatever the host order: the bytes 0x22 0x56 give 0x5622, or 22050.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// The upper half is widened to unsigned before the shift, because shifting a promoted int could
// run into its sign bit.
std::uint32_t U32(const std::uint8_t* p) {
    return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16;
}

// A plain chunk walk (with pad bytes) over the well-formed reference files.
WavFile Parse(const std::vector<std::uint8_t>& b) {
    WavFile w;
    // The first 12 bytes are the RIFF tag, the size and the WAVE tag; chunks start after them.
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::string tag(b.begin() + at, b.begin() + at + 4);
        const std::uint32_t size = U32(&b[at + 4]);
        const std::uint8_t* body = &b[at + 8];
        if (tag == "fmt ") {
            w.tag = U16(body);
            w.channels = U16(body + 2);
            w.blockAlign = U16(body + 12);
            // Offset 18 lies in the extension behind the 16 common bytes and its size field, so
            // the fmt chunk must have at least 20 bytes.
            w.samplesPerBlock = U16(body + 18);
            if (w.tag == 2) {
                for (int i = 0; i < U16(body + 20); ++i) {
                    w.coefs.push_back({static_cast<std::int16_t>(U16(body + 22 + 4 * i)),
                                       static_cast<std::int16_t>(U16(body + 24 + 4 * i))});
                }
            }
        } else if (tag == "data") {
            // A size that runs past the end of the file is cut to the bytes present.
            w.data.assign(body, body + std::min<std::size_t>(size, b.size() - at - 8));
        }
        // Chunks start at even offsets: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return w;
}

// Decodes one 4-bit code and updates the predictor p and step index i in place. The step is looked
// up before the index moves, so a code changes the step only for the sample after it.
std::int16_t ImaStep(std::int32_t& p, std::int32_t& i, unsigned c, const Rules& r) {
    const std::int32_t step = StepTable[i];
    std::int32_t diff;
    if (r.imaMultiply) {
        diff = ((2 * static_cast<std::int32_t>(c & 7) + 1) * step) >> 3;
    } else {
        // Each shift truncates by itself, and that rounding is what separates this branch from the
        // multiplication.
        diff = step >> 3;
        if (c & 4)
            diff += step;
        if (c & 2)
            diff += step >> 1;
        if (c & 1)
            diff += step >> 2;
    }
    // The sign is applied after the truncation, so codes 3 and 11 move the predictor by the same
    // amount in opposite directions.
    if (c & 8)
        diff = -diff;
    p = std::clamp(p + diff, r.imaLowClamp, 32767);
    // The index must stay within 0 to 88 because the next call uses it to look up StepTable
    // unchecked.
    i = std::clamp(i + IndexTable[c], 0, 88);
    return static_cast<std::int16_t>(p);
}

// Decodes one MS code. s1 is the latest sample and s2 the one before it; both and the delta d are
// carried to the next call. d is 64 bits wide so that the cutting or wrapping happens only where a
// rule asks for it.
std::int16_t MsStep(std::int64_t& d, std::int32_t& s1, std::int32_t& s2, TMsCoefPair pair, unsigned c,
                    const Rules& r) {
    const std::int32_t sum = s1 * pair.Coef1 + s2 * pair.Coef2;
    const std::int64_t prediction = r.msShift ? sum >> 8 : sum / 256;
    // Codes 8 to 15 stand for -8 to -1, so 15 becomes -1. The table lookups below still use the
    // unsigned code.
    const std::int64_t sc = c >= 8 ? static_cast<std::int64_t>(c) - 16 : static_cast<std::int64_t>(c);
    // The sample uses the delta from before this code; d must not be adapted until the prediction
    // is done.
    std::int64_t pred = prediction + d * sc;
    switch (r.msDelta) {
        case Rules::Delta::Cut16:
            // A delta above 32767 turns negative in the cast and then lands on the floor: 20000
            // with a table entry of 768 gives 60000, which is cut to -5536 and raised to 16.
            d = static_cast<std::int16_t>((d * AdaptTable[c]) / 256);
            break;
        case Rules::Delta::HeldBelowIntMaxOver768:
            // The limit is 2796202, the largest delta whose product with 768 still fits a signed
            // 32-bit integer.
            d = std::min<std::int64_t>((d * AdaptTable[c]) >> 8, 2147483647 / 768);
            break;
        case Rules::Delta::Wrapped32:
            // The sum is done again in unsigned arithmetic, where overflow wraps by definition; in
            // signed arithmetic it would be undefined.
            pred = static_cast<std::int32_t>(static_cast<std::uint32_t>(sc * d) +
                                             static_cast<std::uint32_t>(prediction));
            // The product wraps before the shift: 3000000 * 768 = 2304000000 becomes -1990967296,
            // then -7777216, and the floor below makes it 16.
            d = static_cast<std::int32_t>(static_cast<std::uint32_t>(d) *
                                          static_cast<std::uint32_t>(AdaptTable[c])) >>
                8;
            break;
    }
    // The floor comes after the rule, so it also catches deltas that went negative. A delta read
    // from a block header is used as it stands for the first code.
    if (d < 16)
        d = 16;
    pred = std::clamp<std::int64_t>(pred, -32768, 32767);
    // The older sample must be saved before s1 is overwritten. The history holds clamped values,
    // as output.
    s2 = s1;
    s1 = static_cast<std::int32_t>(pred);
    return static_cast<std::int16_t>(pred);
}

// Decodes every whole block of the file, one sample after the other, by the block layout.
Samples Model(const WavFile& w, const Rules& r) {
    Samples out;
    const int ch = w.channels;
    // Decoder state is reloaded from each block header, so a deviation cannot spread beyond its
    // block. An incomplete last block is left out.
    for (std::size_t at = 0; at + w.blockAlign <= w.data.size(); at += w.blockAlign) {
        const std::uint8_t* b = &w.data[at];
        if (w.tag == 0x11) {
            // Room for two channels: the model handles mono and stereo only.
            std::int32_t p[2], i[2];
            for (int c = 0; c < ch; ++c) {
                p[c] = static_cast<std::int16_t>(U16(b + 4 * c));
                i[c] = b[4 * c + 2];
            }
            const std::uint8_t* payload = b + 4 * ch;
            // Codes per channel. A 512-byte block has 504 in stereo and 1016 in mono; with the
            // header sample that makes 505 and 1017 samples.
            const int n = ch == 2 ? w.blockAlign - 8 : 2 * (w.blockAlign - 4);
            std::vector<Samples> chans(ch);
            // The header predictor is itself the first sample of the block.
            for (int c = 0; c < ch; ++c)
                chans[c].push_back(static_cast<std::int16_t>(p[c]));
            for (int k = 0; k < n; ++k) {
                for (int c = 0; c < ch; ++c) {
                    // Stereo payload alternates four bytes, or eight codes, per channel. Code 9 of
                    // channel 1 is at 8 + 0 + 4 = byte 12, in the high half since 9 is odd.
                    const int byte = ch == 2 ? (k / 8) * 8 + (k / 2) % 4 + 4 * c : k / 2;
                    const unsigned code = (k & 1) ? payload[byte] >> 4 : payload[byte] & 15;
                    chans[c].push_back(ImaStep(p[c], i[c], code, r));
                }
            }
            for (std::size_t f = 0; f < chans[0].size(); ++f)
                for (int c = 0; c < ch; ++c)
                    out.push_back(chans[c][f]);
        } else {
            std::int64_t d[2];
            std::int32_t s1[2], s2[2];
            TMsCoefPair pair[2];
            for (int c = 0; c < ch; ++c) {
                // A block that names a pair outside the table makes at() throw, which fails the
                // test instead of reading past the table.
                pair[c] = w.coefs.at(b[c]);
                // The header groups its fields by kind, not by channel: in stereo the deltas are
                // at bytes 2 and 4, s1 at 6 and 8, s2 at 10 and 12, and the payload starts at 14.
                d[c] = static_cast<std::int16_t>(U16(b + ch + 2 * c));
                s1[c] = static_cast<std::int16_t>(U16(b + 3 * ch + 2 * c));
                s2[c] = static_cast<std::int16_t>(U16(b + 5 * ch + 2 * c));
            }
            // The older sample s2 goes out first, since output runs in time order.
            for (int c = 0; c < ch; ++c)
                out.push_back(static_cast<std::int16_t>(s2[c]));
            for (int c = 0; c < ch; ++c)
                out.push_back(static_cast<std::int16_t>(s1[c]));
            const std::uint8_t* payload = b + 7 * ch;
            // Two samples per channel came from the header: a mono block of 1012 samples holds
            // 1010 codes in 505 bytes, which is 512 less the 7 header bytes.
            const int codes = ch * (w.samplesPerBlock - 2);
            for (int k = 0; k < codes; ++k) {
                // The high half comes first here, the reverse of the IMA order above. In stereo it
                // belongs to channel 0 and the low half to channel 1.
                const unsigned code = (k & 1) ? payload[k / 2] & 15 : payload[k / 2] >> 4;
                const int c = ch == 2 ? k & 1 : 0;
                out.push_back(MsStep(d[c], s1[c], s2[c], pair[c], code, r));
            }
        }
    }
    return out;
}

Samples Ours(const fs::path& p) {
    auto in = platform::MakeComponent<TWaveIn>();
    in->SetFileName(p.string());
    EXPECT_TRUE(in->Valid()) << p;
    Samples out;
    in->StartInput();
    for (;;) {
        std::uint8_t* buf = nullptr;
        // n goes in as the number of bytes wanted and comes back as the number delivered; zero
        // ends the loop. It has to be set anew for each pull.
        std::uint32_t n = 1 << 16;
        in->PullData(buf, n);
        if (n == 0)
            break;
        const std::size_t old = out.size();
        out.resize(old + n / 2);
        // Only whole 16-bit samples are copied, so an odd last byte of a pull is dropped.
        std::memcpy(out.data() + old, buf, n / 2 * 2);
    }
    in->FinishInput();
    return out;
}

// Reads headerless 16-bit samples in host byte order. A file that was not produced gives no
// samples, which the length check in the test reports.
Samples Raw(const fs::path& p) {
    const auto b = Load(p);
    Samples s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

Samples Sndfile(const fs::path& p) {
    // libsndfile wants the info structure zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return {};
    Samples s(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_short(f, s.data(), info.frames);
    // The buffer was sized from the announced frame count; it shrinks to what was really read, so
    // no padding zeros enter the comparison.
    s.resize(static_cast<std::size_t>(got * info.channels));
    sf_close(f);
    return s;
}

struct Comparison {
    std::size_t common = 0, identical = 0;
    int largest = 0;
};

// Looks only at the length both have in common; a difference in length does not count here.
Comparison Compare(const Samples& a, const Samples& b) {
    Comparison c;
    c.common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < c.common; ++i) {
        // The operands are promoted to int, so even 32767 - (-32768) = 65535 does not overflow.
        const int d = std::abs(a[i] - b[i]);
        if (d == 0)
            ++c.identical;
        c.largest = std::max(c.largest, d);
    }
    return c;
}

// The size checks must come first, because a.begin() + n is valid only when a has n samples.
bool SamePrefix(const Samples& a, const Samples& b, std::size_t n) {
    return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + n, b.begin());
}

// The reference set is built once for the suite and shared through static members. Ready stays
// false unless the whole set-up succeeded, and SetUp then skips the test.
class AdpcmReference : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::system("command -v sox >/dev/null && command -v ffmpeg >/dev/null") != 0)
            return;
        DirHolder = std::make_unique<test::TempDir>("norvaly-adpcm-ref-");
        Dir = DirHolder->Path();
        // Must run before the script: the test later expects sox and ffmpeg output for these files
        // too.
        WriteRandomBlocks();
        const std::string cmd =
            std::string("'") + NORVALY_ADPCM_REFERENCE_SCRIPT + "' '" + Dir.string() + "' >/dev/null 2>&1";
        Ready = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        DirHolder.reset();
    }
    void SetUp() override {
        if (!Ready)
            GTEST_SKIP() << "sox and ffmpeg are needed for the reference set";
    }
    // Blocks of random payload under plausible headers: they drive the decoders into their clamps and
    // large deltas far more often than encoded signals do.
    static void WriteRandomBlocks() {
        // The fixed seed makes the files the same on each run. Changing the order of the draws
        // below changes their content.
        std::mt19937 rng(20240611);
        for (const bool ima : {true, false}) {
            for (const std::uint16_t ch : {1, 2}) {
                const std::uint16_t align = 512;
                // For 512-byte blocks this gives 505 (IMA stereo), 1017 (IMA mono), 500 (MS
                // stereo) and 1012 (MS mono), the counts Model derives from the layout.
                const std::uint16_t spb =
                    ima ? (ch == 2 ? align - 7 : 2 * align - 7) : (ch == 2 ? align - 12 : 2 * align - 12);
                const int blocks = 40;
                std::vector<std::uint8_t> data(static_cast<std::size_t>(align) * blocks);
                for (auto& v : data)
                    v = static_cast<std::uint8_t>(rng());
                for (int b = 0; b < blocks; ++b) {
                    std::uint8_t* h = &data[static_cast<std::size_t>(b) * align];
                    for (int c = 0; c < ch; ++c) {
                        if (ima) {
                            // Headers are patched over the random bytes so that the start state is
                            // valid: an index of 0 to 88 here, a pair number of 0 to 6 below. The
                            // starting samples stay random.
                            h[4 * c + 2] = static_cast<std::uint8_t>(rng() % 89);
                            h[4 * c + 3] = 0;
                        } else {
                            h[c] = static_cast<std::uint8_t>(rng() % 7);
                            // 16 to 30015: not below the floor, and still positive as a signed
                            // 16-bit value.
                            const auto delta = static_cast<std::uint16_t>(16 + rng() % 30000);
                            h[ch + 2 * c] = static_cast<std::uint8_t>(delta);
                            h[ch + 2 * c + 1] = static_cast<std::uint8_t>(delta >> 8);
                        }
                    }
                }
                // The 16 common bytes, with 22050 Hz and 4 bits per sample; the tag, channels and
                // block size are filled in next, and the average byte rate stays zero.
                std::vector<std::uint8_t> fmt = {0, 0, 0, 0, 0x22, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0};
                fmt[0] = ima ? 0x11 : 2;
                fmt[2] = static_cast<std::uint8_t>(ch);
                fmt[12] = align & 0xFF;
                fmt[13] = align >> 8;
                const std::vector<std::pair<int, int>> coefs = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                                {240, 0}, {460, -208}, {392, -232}};
                auto put16 = [&](int v) {
                    fmt.push_back(static_cast<std::uint8_t>(v));
                    fmt.push_back(static_cast<std::uint8_t>(v >> 8));
                };
                // Size of the extension: 2 bytes for the samples per block, or for MS 4 + 28 = 32
                // with the pair count and seven pairs.
                put16(ima ? 2 : 4 + 4 * 7);
                put16(spb);
                if (!ima) {
                    put16(7);
                    for (const auto& [c1, c2] : coefs) {
                        put16(c1);
                        put16(c2);
                    }
                }
                std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
                // Writes no pad byte, which is right only for even bodies: 20 or 50 bytes of fmt,
                // 4 of fact and 20480 of data.
                auto chunk = [&](const char* tag, const std::vector<std::uint8_t>& body) {
                    file.insert(file.end(), tag, tag + 4);
                    for (int i = 0; i < 4; ++i)
                        file.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
                    file.insert(file.end(), body.begin(), body.end());
                };
                chunk("fmt ", fmt);
                const std::uint32_t frames = static_cast<std::uint32_t>(spb) * blocks;
                // Three bytes are enough, as the largest count is 1017 * 40 = 40680.
                chunk("fact", {static_cast<std::uint8_t>(frames), static_cast<std::uint8_t>(frames >> 8),
                               static_cast<std::uint8_t>(frames >> 16), 0});
                chunk("data", data);
                // Known only once the chunks are in place; the RIFF size leaves out the first 8
                // bytes.
                const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
                for (int i = 0; i < 4; ++i)
                    file[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
                // Must match the base name the test builds from codec, encoder, signal and layout,
                // with "random" as encoder and "blocks" as signal.
                const std::string name =
                    std::string(ima ? "ima" : "ms") + "_random_blocks_" + (ch == 2 ? "stereo" : "mono");
                std::ofstream(Dir / (name + ".wav"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(file.data()),
                           static_cast<std::streamsize>(file.size()));
            }
        }
    }
    static inline std::unique_ptr<test::TempDir> DirHolder;
    static inline fs::path Dir;
    static inline bool Ready = false;
};

// The rules each reference decoder uses, as established by this comparison.
Rules SoxRules(bool ima) {
    Rules r;
    if (ima)
        r.imaLowClamp = -32768;
    // Set for IMA as well without effect, since ImaStep does not read the MS fields.
    r.msShift = true;
    r.msDelta = Rules::Delta::Wrapped32;
    return r;
}
// The delta rule stays at our default, so for MS only the rounding of the prediction differs from
// ours.
Rules SndfileRules(bool ima) {
    Rules r;
    if (ima)
        r.imaLowClamp = -32768;
    r.msShift = true;
    return r;
}
// MS prediction keeps our division; only the limit on the delta differs.
Rules FfmpegRules(bool ima) {
    Rules r;
    if (ima) {
        r.imaLowClamp = -32768;
        r.imaMultiply = true;
    }
    r.msDelta = Rules::Delta::HeldBelowIntMaxOver768;
    return r;
}

// Works in two steps for each file: our output must equal the model with our rules, and each
// reference must equal the model with its own rules. Together they leave the rules as the only
// source of differences. 2 codecs, 5 sources and 2 layouts make 20 files and 60 printed rows.
TEST_F(AdpcmReference, EveryDifferenceFollowsFromADecodingRule) {
    std::printf("%-28s %-10s %9s %9s %10s %8s  %s\n", "file", "decoder", "ours", "theirs", "identical",
                "largest", "their rules");
    const std::pair<const char*, const char*> sources[] = {
        {"sox", "music"}, {"sox", "loud"}, {"ffmpeg", "music"}, {"ffmpeg", "loud"}, {"random", "blocks"}};
    for (const char* codec : {"ima", "ms"}) {
        const bool ima = std::string(codec) == "ima";
        for (const auto& [encoder, signal] : sources) {
            {
                for (const char* layout : {"mono", "stereo"}) {
                    const std::string base = std::string(codec) + "_" + encoder + "_" + signal + "_" + layout;
                    SCOPED_TRACE(base);
                    const fs::path wav = Dir / (base + ".wav");
                    const WavFile w = Parse(Load(wav));
                    const Samples ours = Ours(wav);
                    const Samples model = Model(w, Rules{});
                    // Without this an empty result would pass the prefix check below with a length
                    // of zero.
                    ASSERT_FALSE(ours.empty());
                    // Ours stops at the fact count; the model, like the references, decodes whole blocks.
                    ASSERT_TRUE(SamePrefix(ours, model, ours.size())) << "our decoder departs from our rules";
                    const struct {
                        const char* name;
                        Samples samples;
                        Rules rules;
                    } refs[] = {
                        {"sox", Raw(Dir / (base + ".sox.raw")), SoxRules(ima)},
                        {"ffmpeg", Raw(Dir / (base + ".ffmpeg.raw")), FfmpegRules(ima)},
                        {"libsndfile", Sndfile(wav), SndfileRules(ima)},
                    };
                    for (const auto& ref : refs) {
                        // These figures are printed, not asserted; the checks are the two
                        // expectations further down.
                        const Comparison c = Compare(ours, ref.samples);
                        std::printf("%-28s %-10s %9zu %9zu %9.4f%% %8d  %s\n", base.c_str(), ref.name,
                                    ours.size(), ref.samples.size(),
                                    100.0 * c.identical / std::max<std::size_t>(c.common, 1), c.largest,
                                    ref.rules.Name(ima).c_str());
                        const Samples theirs = Model(w, ref.rules);
                        const std::size_t n = std::min(theirs.size(), ref.samples.size());
                        // A reference that is empty or shorter than our output fails here, as it
                        // would otherwise match over a short prefix.
                        EXPECT_GE(n, ours.size()) << ref.name;
                        EXPECT_TRUE(SamePrefix(theirs, ref.samples, n))
                            << ref.name << " is not explained by " << ref.rules.Name(ima);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace norvaly
