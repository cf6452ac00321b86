/*
 * Checks the WAV header scan against files built in memory. Scan hands the parser a bounded prefix
 * together with the full file length; a table of named files then fixes the expected kind, data
 * offset and length for each. Further tests look at the individual format fields, the cap on
 * coefficient pairs and format chunks that end early. The last one cuts and damages a valid file
 * at every byte.
 */
#include "audio/readers/WaveHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "WavBuilder.h"

namespace norvaly {
namespace {

using namespace norvaly::test;

// The parser gets at most ScanPrefixBytes bytes but learns the real length, so it can tell a chunk
// that lies past the prefix from one that lies past the end of the file.
TWaveHeader Scan(const Bytes& file) {
    const std::size_t n = std::min(file.size(), ScanPrefixBytes);
    return ParseWaveHeader(std::span(file.data(), n), static_cast<std::int64_t>(file.size()));
}

// No tag searched for has an 'x' in either case, so the default filler cannot start a false match.
Bytes Junk(std::size_t n, std::uint8_t value = 'x') {
    return Bytes(n, value);
}

// Works on its own copy, so one canonical file can serve many cases.
Bytes Renamed(Bytes file, std::size_t at, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i)
        file[at + i] = static_cast<std::uint8_t>(tag[i]);
    return file;
}

// A byte matches when it equals the tag's character or lies exactly 32 away on either side. The
// space in "fmt " (0x20) therefore also accepts 0x00 and 0x40, but not '!' (0x21). 0xB2 is '2'
// with the high bit set and must fail, so that bit may not be masked off.
TEST(TagEquals, MatchesCaseAndSpaceVariants) {
    const struct {
        Bytes bytes;
        const char* tag;
        bool match;
    } cases[] = {
        {{'R', 'I', 'F', 'F'}, "RIFF", true},   {{'r', 'i', 'f', 'f'}, "RIFF", true},
        {{'R', 'i', 'F', 'f'}, "RIFF", true},   {{'f', 'm', 't', 0x00}, "fmt ", true},
        {{'f', 'm', 't', 0x40}, "fmt ", true},  {{'F', 'M', 'T', ' '}, "fmt ", true},
        {{'f', 'm', 't', '!'}, "fmt ", false},  {{'R', 'I', 'F', 'G'}, "RIFF", false},
        {{'2', 'I', 'F', 'F'}, "RIFF", true},  // 'R' - 32: the rule is the distance, not the letter case
        {{0xB2, 'I', 'F', 'F'}, "RIFF", false},
    };
    for (const auto& c : cases) {
        // TagEquals takes a four-letter literal with its terminator, five characters in all. The
        // table keeps only a pointer, so the cast restores the array type; each tag in the table
        // must be exactly four letters long.
        EXPECT_EQ(TagEquals(std::span<const std::uint8_t, 4>(c.bytes.data(), 4),
                            *reinterpret_cast<const char(*)[5]>(c.tag)),
                  c.match)
            << std::string(c.bytes.begin(), c.bytes.end());
    }
}

// An expected 0 is a checked value, unlike the default.
struct ScanCase {
    std::string name;
    Bytes file;
    TWaveKind kind;
    std::int64_t dataStart = -1;  // -1: not checked
    std::int64_t pcmBytes = -1;
};

Bytes Data(std::size_t n) {
    return Bytes(n, 0x11);
}

// Offsets build on the canonical layout: 12 bytes of RIFF header, 24 of format chunk and 8 of data
// header put the data at 44. Each further chunk ahead of the data adds 8 bytes plus its body.
std::vector<ScanCase> ScanCases() {
    const Bytes fmt16 = Chunk("fmt ", PcmFmt(2, 44100, 16));
    const Bytes canonical = PcmWav(2, 44100, 16, Data(400));
    std::vector<ScanCase> c;
    c.push_back({"canonical", canonical, wkPcm, 44, 400});
    // A data chunk of size zero is still a valid file, not wkNone.
    c.push_back({"empty data", PcmWav(1, 8000, 8, {}), wkPcm, 44, 0});
    c.push_back({"leading junk", Cat({Junk(100), canonical}), wkPcm, 144, 400});
    // A false "RIFF" is passed over: the search for "WAVE" slides on into the real header.
    c.push_back(
        {"junk with a false RIFF", Cat({Bytes{'R', 'I', 'F', 'F', 1, 2}, canonical}), wkPcm, 50, 400});
    // The RIFF size lands in the window, which is where the search for "WAVE" starts: a file without
    // the size field still opens, and a size field that reads as "WAVE" is taken for it.
    {
        Bytes noSize = canonical;
        noSize.erase(noSize.begin() + 4, noSize.begin() + 8);
        c.push_back({"no RIFF size", noSize, wkPcm, 40, 400});
    }
    c.push_back({"RIFF size reading as WAVE", Renamed(canonical, 4, "wave"), wkNone});
    // The data chunk's size field must start before 8192 requested bytes: its tag ends at junk + 40.
    c.push_back({"junk up to the limit", Cat({Junk(8151), canonical}), wkPcm, 8151 + 44, 400});
    // One more byte of junk puts the size field at 8152 + 40 = 8192, no longer before the limit.
    c.push_back({"junk past the limit", Cat({Junk(8152), canonical}), wkNone});
    c.push_back({"lower case tags",
                 Renamed(Renamed(Renamed(Renamed(canonical, 0, "riff"), 8, "wave"), 12, "FMT\0"), 36, "Data"),
                 wkPcm, 44, 400});
    c.push_back({"list and junk chunks",
                 Riff({fmt16, Chunk("LIST", Data(26)), Chunk("JUNK", Data(4)), Chunk("data", Data(8))}),
                 wkPcm, 44 + 34 + 12, 8});
    // The format chunk need not come first: "bext" adds 8 + 10 bytes, so the data moves from 44 to
    // 62.
    c.push_back(
        {"chunks before fmt", Riff({Chunk("bext", Data(10)), fmt16, Chunk("data", Data(8))}), wkPcm, 62, 8});
    // The next chunk is expected directly after an odd body: 44 + 8 + 5 = 57.
    c.push_back({"odd chunk without pad", Riff({fmt16, Chunk("LIST", Data(5)), Chunk("data", Data(8))}),
                 wkPcm, 57, 8});
    // With the pad byte the next header is read one byte early: the tag becomes 0, 'd', 'a', 't'
    // and the size bytes 'a', 8, 0, 0, which is 2145 and far beyond this 66-byte file.
    c.push_back({"odd chunk with pad",
                 Riff({fmt16, Chunk("LIST", Data(5)), Bytes{0}, Chunk("data", Data(8))}), wkNone});
    // The length still comes from the data chunk's 8 bytes, not from the 100 frames in the fact
    // chunk.
    c.push_back({"fact in pcm is skipped", Riff({fmt16, Fact(100), Chunk("data", Data(8))}), wkPcm, 56, 8});
    // The data size is reported as stated, not cut to the 8 bytes present.
    c.push_back(
        {"data size beyond the file", Riff({fmt16, Chunk("data", Data(8), 100000)}), wkPcm, 44, 100000});
    // This size does not fit a signed 32-bit integer, so it must be carried in 64 bits without
    // turning negative.
    c.push_back(
        {"data size near 4 GiB", Riff({fmt16, Chunk("data", Data(8), 0xFFFFFFFE)}), wkPcm, 44, 0xFFFFFFFE});
    // Unlike the data chunk, a chunk to be skipped may not reach past the end of the file.
    c.push_back({"chunk beyond the file", Riff({fmt16, Chunk("LIST", Data(8), 5000)}), wkNone});
    // Here the data chunk does exist, but its header starts at 12 + 24 + 8 + 9000 = 9044, past the
    // scan limit.
    c.push_back(
        {"chunk past the limit", Riff({fmt16, Chunk("JUNK", Data(9000)), Chunk("data", Data(8))}), wkNone});
    c.push_back({"no data chunk", Riff({fmt16}), wkNone});
    c.push_back({"no RIFF", Renamed(canonical, 0, "RIFX"), wkNone});
    c.push_back({"no WAVE", Renamed(canonical, 8, "AVI "), wkNone});
    c.push_back({"empty file", {}, wkNone});
    // The format body starts at 20, so only 10 of its 16 bytes are left.
    c.push_back({"cut in the format chunk", Bytes(canonical.begin(), canonical.begin() + 30), wkNone});
    // The data tag ends at 40, leaving one byte of its size. The file still counts as PCM, with a
    // data start of 44 that lies beyond its 41 bytes; the length is left unchecked.
    c.push_back({"cut in the data size", Bytes(canonical.begin(), canonical.begin() + 41), wkPcm, 44});
    c.push_back({"unknown format tag",
                 Riff({Chunk("fmt ", FmtBody(6, 1, 8000, 1, 8)), Chunk("data", Data(8))}), wkNone});
    // The format body is 16 + 4090 = 4106 bytes. The whole file stays well below 8192, so it is
    // the size of the format chunk that rejects it, not the scan limit.
    c.push_back({"format chunk over 4096",
                 Riff({Chunk("fmt ", Cat({PcmFmt(1, 8000, 8), Data(4090)})), Chunk("data", Data(8))}),
                 wkNone});
    c.push_back(
        {"float", Riff({Chunk("fmt ", FmtBody(3, 1, 8000, 4, 32)), Chunk("data", Data(8))}), wkFloat, 44, 8});
    // The 40-byte format body moves the data to 12 + 48 + 8 = 68.
    c.push_back({"extensible pcm",
                 Riff({Chunk("fmt ", ExtensibleFmt(2, 8000, 24, PcmGuid)), Chunk("data", Data(12))}),
                 wkExtensiblePcm, 68, 12});
    c.push_back({"extensible float",
                 Riff({Chunk("fmt ", ExtensibleFmt(2, 8000, 32, FloatGuid)), Chunk("data", Data(16))}),
                 wkExtensibleFloat, 68, 16});
    // Only the first byte changes, so a match on the remaining fifteen must not be enough.
    Bytes otherGuid = PcmGuid;
    otherGuid[0] = 6;
    c.push_back({"extensible unknown sub-format",
                 Riff({Chunk("fmt ", ExtensibleFmt(2, 8000, 8, otherGuid)), Chunk("data", Data(8))}),
                 wkNone});
    // A 16-byte body carries the extensible tag but no sub-format to tell PCM from float.
    c.push_back({"extensible without its extension",
                 Riff({Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 2, 16)), Chunk("data", Data(8))}), wkNone});
    const Bytes ima = Chunk("fmt ", ImaFmt(1, 8000, 256, 505));
    // The ADPCM kinds need a fact chunk ahead of the data, as the next cases show by leaving it
    // out or placing it last. PcmBytes is expected to stay 0 for them.
    c.push_back({"ima with fact", Riff({ima, Fact(1000), Chunk("data", Data(512))}), wkImaAdpcm, 60, 0});
    c.push_back({"ima without fact", Riff({ima, Chunk("data", Data(512))}), wkNone});
    c.push_back({"ima with fact after data", Riff({ima, Chunk("data", Data(512)), Fact(1000)}), wkNone});
    c.push_back({"ms with fact",
                 Riff({Chunk("fmt ", MsFmt(2, 8000, 512, 500)), Chunk("LIST", Data(4)), Fact(10),
                       Chunk("data", Data(512))}),
                 wkMsAdpcm, 50 + 20 + 12 + 12 + 8, 0});
    c.push_back({"ms without fact", Riff({Chunk("fmt ", MsFmt(2, 8000, 512, 500)), Chunk("data", Data(512))}),
                 wkNone});
    Bytes mp3Ext;
    Put16(mp3Ext, 1152);
    c.push_back(
        {"mp3 with fact",
         Riff({Chunk("fmt ", FmtBody(0x55, 2, 44100, 1, 0, mp3Ext)), Fact(1152), Chunk("data", Data(100))}),
         wkMpegLayer3, 60, 0});
    return c;
}

TEST(WaveHeaderScan, FindsKindDataStartAndLength) {
    for (const auto& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        const TWaveHeader h = Scan(c.file);
        EXPECT_EQ(int(h.SourceKind), int(c.kind));
        // For a rejected file the remaining fields carry no promise, so they are not compared.
        if (c.kind == wkNone)
            continue;
        if (c.dataStart >= 0) {
            EXPECT_EQ(h.DataStart, c.dataStart);
        }
        if (c.pcmBytes >= 0) {
            EXPECT_EQ(h.PcmBytes, c.pcmBytes);
        }
    }
}

TEST(WaveHeaderScan, FillsTheFormatFields) {
    const TWaveHeader pcm = Scan(PcmWav(2, 44100, 24, Data(6)));
    EXPECT_EQ(pcm.Channels, 2);
    EXPECT_EQ(pcm.SampleRate, 44100);
    EXPECT_EQ(pcm.BitsPerSample, 24);

    // The unusual 3 bits per sample shows that the value is taken from the chunk and not assumed
    // to be 4.
    const TWaveHeader ima =
        Scan(Riff({Chunk("fmt ", ImaFmt(2, 22050, 2048, 4089, 3)), Fact(123456), Chunk("data", Data(4))}));
    EXPECT_EQ(ima.SourceKind, wkImaAdpcm);
    EXPECT_EQ(ima.BitsPerSample, 3);
    EXPECT_EQ(ima.ImaFormat.BlockAlign, 2048);
    EXPECT_EQ(ima.ImaFormat.SamplesPerBlock, 4089);
    EXPECT_EQ(ima.ImaFormat.TotalFrames, 123456u);
    // The fact count goes only to the format of the kind found; the other one stays zero.
    EXPECT_EQ(ima.MsFormat.TotalFrames, 0u);

    const TWaveHeader ms =
        Scan(Riff({Chunk("fmt ", MsFmt(1, 11025, 256, 500)), Fact(77), Chunk("data", Data(4))}));
    EXPECT_EQ(ms.SourceKind, wkMsAdpcm);
    EXPECT_EQ(ms.MsFormat.BlockAlign, 256);
    EXPECT_EQ(ms.MsFormat.SamplesPerBlock, 500);
    EXPECT_EQ(ms.MsFormat.TotalFrames, 77u);
    ASSERT_EQ(ms.MsFormat.CoefCount, 7);
    // This pair has a negative second value, so it also checks that the coefficients are read as
    // signed.
    EXPECT_EQ(ms.MsFormat.Coefs[5].Coef1, 460);
    EXPECT_EQ(ms.MsFormat.Coefs[5].Coef2, -208);
}

// Each pair carries its own index, so finding 31 in the last slot shows that the first 32 of the
// 40 were kept, in order.
TEST(WaveHeaderScan, KeepsAtMost32CoefficientPairs) {
    std::vector<CoefPair> many(40);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = {static_cast<std::int16_t>(i), static_cast<std::int16_t>(-1)};
    const TWaveHeader h =
        Scan(Riff({Chunk("fmt ", MsFmt(1, 8000, 256, 500, many)), Fact(1), Chunk("data", Data(4))}));
    ASSERT_EQ(h.SourceKind, wkMsAdpcm);
    EXPECT_EQ(h.MsFormat.CoefCount, 32);
    EXPECT_EQ(h.MsFormat.Coefs[31].Coef1, 31);
}

TEST(WaveHeaderScan, ShortFormatChunksReadZeroPastTheirEnd) {
    // A 14-byte WAVEFORMAT has no bits per sample; an MS chunk cut after its samples per block has no
    // coefficients; a 2-byte fact chunk gives the frames its two bytes.
    Bytes fmt14 = PcmFmt(1, 8000, 8);
    // Drops just the last two bytes, the bits per sample.
    fmt14.resize(14);
    EXPECT_EQ(Scan(Riff({Chunk("fmt ", fmt14), Chunk("data", Data(4))})).BitsPerSample, 0);
    Bytes ms = MsFmt(1, 8000, 256, 500);
    // 22 bytes hold the 16 basic ones, the extension size, the samples per block and the pair
    // count. The count therefore still reads 7 while the pairs themselves read as zero.
    ms.resize(22);
    const TWaveHeader h =
        Scan(Riff({Chunk("fmt ", ms), Chunk("fact", {0x34, 0x12}), Chunk("data", Data(4))}));
    ASSERT_EQ(h.SourceKind, wkMsAdpcm);
    EXPECT_EQ(h.MsFormat.CoefCount, 7);
    EXPECT_EQ(h.MsFormat.Coefs[0].Coef1, 0);
    EXPECT_EQ(h.MsFormat.TotalFrames, 0x1234u);
}

// Every prefix of a valid file and every single-byte change of it scans without reading outside its
// bytes (ASan watches) and gives either a kind or wkNone.
TEST(WaveHeaderScan, SurvivesTruncationAndDamage) {
    const Bytes file = Riff(
        {Chunk("fmt ", MsFmt(2, 8000, 512, 500)), Chunk("LIST", Data(7)), Fact(10), Chunk("data", Data(64))});
    // Runs from the empty file up to and including the whole one.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        Bytes cut(file.begin(), file.begin() + n);
        const TWaveHeader h = Scan(cut);
        // The data start may pass the end when the cut falls inside the data chunk's size field,
        // as with 44 in a 41-byte file; the slack of 8 is a chunk header's length.
        EXPECT_LE(h.DataStart, cut.size() + 8);
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
        for (std::uint8_t v : {0x00, 0x7F, 0xFF}) {
            Bytes damaged = file;
            damaged[i] = v;
            const TWaveHeader h = Scan(damaged);
            // Damage can hit the pair count itself, at bytes 40 and 41: 0x7F in the first claims
            // 127 pairs, and the cap must still hold.
            EXPECT_LE(h.MsFormat.CoefCount, 32);
        }
    }
}

}  // namespace
}  // namespace norvaly
