/*
 * Tests the media reader on whole MP3 files: the formats it offers, the decoded samples, seeking
 * by time, tag texts, bad input and closing. OpenReader ties a reader to an in-memory source, and
 * its helpers pick a format by bit depth and read samples until none is left. Outputs are
 * addressed by an index from 0, while samples are requested by stream number, which is 1 for
 * output 0. Times and durations count units of 100 nanoseconds, so 10,000,000 make one second.
 */
#include "platform/mpg123/Mpg123MediaReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/mpg123/Mp3Fixtures.h"

namespace norvaly::platform {
namespace {

using test::Fixture;
using test::MemorySource;
using test::Reference;

// The source is declared before the reader, so it is destroyed after it and outlives the reader
// that was opened on it.
struct OpenReader {
    std::unique_ptr<MemorySource> source;
    std::unique_ptr<MediaReader> reader = DefaultMediaReaderFactory().CreateReader();
    bool opened = false;

    // A failed open is recorded, not asserted, so that tests can also examine a reader that
    // refused its data.
    explicit OpenReader(std::vector<std::uint8_t> bytes)
        : source(std::make_unique<MemorySource>(std::move(bytes))) {
        opened = reader->Open(*source);
    }

    // Chooses the offered format with this bit depth; false when none is offered.
    bool Choose(std::uint16_t bits) {
        for (const OfferedFormat& f : reader->Formats(0)) {
            if (f.format.wBitsPerSample == bits) {
                // The offered format is passed back as it is, so the reader's own offer is what
                // gets tested.
                return reader->SetFormat(0, f.format);
            }
        }
        return false;
    }

    // The limit is checked before each sample and samples are kept whole, so the result can run
    // past it by part of a sample.
    std::vector<std::uint8_t> ReadAll(std::size_t limit = SIZE_MAX) {
        std::vector<std::uint8_t> out;
        while (out.size() < limit) {
            const std::optional<MediaSample> sample = reader->NextSample(1);
            if (!sample) {
                break;
            }
            out.insert(out.end(), sample->bytes.begin(), sample->bytes.end());
        }
        return out;
    }
};

class MediaReaderFiles : public ::testing::TestWithParam<test::Mp3FileCase> {};

TEST_P(MediaReaderFiles, OffersOneAudioOutputAtTheFilesRateAndChannels) {
    const test::Mp3FileCase c = GetParam();
    OpenReader r(Fixture(c.name));
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.reader->OutputCount(), 1u);
    const std::optional<MediaOutput> current = r.reader->Output(0);
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(current->audio);
    EXPECT_EQ(+current->format.nSamplesPerSec, c.rate);
    EXPECT_EQ(+current->format.nChannels, c.channels);
    EXPECT_EQ(+current->format.wBitsPerSample, 16);
    EXPECT_EQ(+current->format.nBlockAlign, c.channels * 2);

    // Without discrete output only two formats are offered; turning it on adds the wider ones,
    // giving four in order of bit depth.
    EXPECT_EQ(r.reader->Formats(0).size(), 2u);
    r.reader->SetDiscreteOutput(0, true);
    const std::vector<OfferedFormat> formats = r.reader->Formats(0);
    ASSERT_EQ(formats.size(), 4u);
    const std::uint16_t bits[] = {8, 16, 24, 32};
    for (std::size_t f = 0; f < formats.size(); ++f) {
        const WAVEFORMATEX offered = formats[f].format;
        EXPECT_TRUE(formats[f].waveFormat);
        EXPECT_EQ(+offered.wBitsPerSample, bits[f]);
        EXPECT_EQ(+offered.nSamplesPerSec, c.rate);
        EXPECT_EQ(+offered.nChannels, c.channels);
        // For stereo at 24 bits this is 2 * 24 / 8 = 6 bytes, and at 44100 Hz the byte rate is
        // 264600.
        EXPECT_EQ(+offered.nBlockAlign, c.channels * bits[f] / 8);
        EXPECT_EQ(+offered.nAvgBytesPerSec, c.rate * c.channels * bits[f] / 8);
    }
    EXPECT_EQ(r.reader->StreamNumber(0), 1);
    EXPECT_FALSE(r.reader->IsProtected(1));
}

TEST_P(MediaReaderFiles, DecodesExactlyWhatMpg123DecodesAndReportsThatDuration) {
    const test::Mp3FileCase c = GetParam();
    OpenReader r(Fixture(c.name));
    ASSERT_TRUE(r.opened);
    ASSERT_TRUE(r.Choose(16));
    const std::vector<std::int16_t> decoded = test::AsSamples16(r.ReadAll());
    const std::vector<std::int16_t> reference = Reference(c.name);
    // Without this, a missing reference file and a reader that returns nothing would compare as
    // equal.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(decoded, reference);

    const std::optional<std::uint64_t> duration = r.reader->Duration();
    ASSERT_TRUE(duration.has_value());
    // The reference counts samples of all channels, so dividing by the channels gives sample
    // frames.
    const double frames = static_cast<double>(reference.size() / c.channels);
    // 22050 frames at 44100 Hz would be 5,000,000 units; other lengths are rounded to the nearest
    // unit.
    EXPECT_EQ(*duration, static_cast<std::uint64_t>(std::llround(frames * 1e7 / c.rate)));
}

// The names have their extension cut off because gtest does not accept a dot in a parameter name.
INSTANTIATE_TEST_SUITE_P(Fixtures, MediaReaderFiles, ::testing::ValuesIn(test::kMp3Files),
                         [](const auto& info) { return test::Mp3CaseName(info.param); });

TEST(Mpg123MediaReader, WiderFormatsCarryTheSameSignal) {
    const std::vector<std::int16_t> reference = Reference("st44.mp3");
    for (std::uint16_t bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        OpenReader r(Fixture("st44.mp3"));
        // Must come before Choose, as the 24- and 32-bit formats are offered only with discrete
        // output on.
        r.reader->SetDiscreteOutput(0, true);
        ASSERT_TRUE(r.Choose(bits));
        const std::vector<std::uint8_t> bytes = r.ReadAll();
        const std::size_t width = bits / 8;
        ASSERT_EQ(bytes.size() / width, reference.size());
        // Tracks the largest difference over the whole file, after each sample is brought to the
        // 16-bit scale.
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            std::int32_t v = 0;
            if (bits == 8) {
                // 8-bit PCM is unsigned with silence at 128, so a byte of 200 becomes 72 * 256 =
                // 18432.
                v = (bytes[i] - 128) * 256;
            } else {
                std::int32_t wide = 0;
                // Places the sample in the high bytes of the little-endian integer, so its sign
                // bit lands on top. For 24 bits the copy starts at byte 1 and the lowest byte
                // stays zero.
                std::memcpy(reinterpret_cast<std::uint8_t*>(&wide) + (4 - width), &bytes[i * width], width);
                // Keeps the upper 16 bits with their sign: the 24-bit value 0x123456 gives 0x1234.
                v = wide >> 16;
            }
            worst = std::max(worst, std::abs(v - reference[i]));
        }
        // Within one step of the narrower format.
        EXPECT_LE(worst, bits == 8 ? 256 : 1);
    }
}

TEST(Mpg123MediaReader, WideFormatsNeedDiscreteOutput) {
    OpenReader r(Fixture("st44.mp3"));
    r.reader->SetDiscreteOutput(0, true);
    // Index 3 is the 32-bit format, which has to be fetched while discrete output is still on.
    const WAVEFORMATEX wide = r.reader->Formats(0).at(3).format;
    r.reader->SetDiscreteOutput(0, false);
    // A format obtained earlier must not get around the setting: it is checked again when it is
    // set.
    EXPECT_FALSE(r.reader->SetFormat(0, wide));
    EXPECT_EQ(r.reader->Formats(0).size(), 2u);
}

TEST(Mpg123MediaReader, RangeRestartsByTimeAndKeepsSamplesAlreadyHandedOut) {
    const std::vector<std::int16_t> reference = Reference("st44.mp3");
    OpenReader r(Fixture("st44.mp3"));
    const std::optional<MediaSample> first = r.reader->NextSample(1);
    ASSERT_TRUE(first.has_value());
    // A separate copy of the bytes, so that a seek which reused the sample's buffer would show as
    // a difference.
    const std::vector<std::uint8_t> before = first->bytes;

    r.reader->SetRange(0, 0);
    // The sample handed out before the seek is untouched by it.
    EXPECT_EQ(first->bytes, before);
    // A duration of 0 means no end, so the whole file comes out again from its start.
    EXPECT_EQ(test::AsSamples16(r.ReadAll()), reference);

    // Half a second in: the data continues at sample frame 22050.
    r.reader->SetRange(5'000'000, 0);
    const std::optional<MediaSample> sample = r.reader->NextSample(1);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->time, 5'000'000u);
    const std::vector<std::int16_t> tail = test::AsSamples16(sample->bytes);
    ASSERT_FALSE(tail.empty());
    int worst = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // Sample frame 22050 is at index 44100, as the reference interleaves two channels.
        worst = std::max(worst, std::abs(tail[i] - reference[22050 * 2 + i]));
    }
    // One step of difference is allowed, because a decode that starts in the middle need not round
    // exactly like one from the beginning.
    EXPECT_LE(worst, 1);

    // A range with a duration ends there.
    r.reader->SetRange(0, 1'000'000);
    // 1,000,000 units are a tenth of a second: 4410 frames of 4 bytes, so the last sample has to
    // be cut to fit.
    EXPECT_EQ(r.ReadAll().size(), 4410u * 4);
}

TEST(Mpg123MediaReader, ReadsOnlyThroughTheGivenSource) {
    OpenReader r(Fixture("mo22_v2.mp3"));
    ASSERT_TRUE(r.opened);
    // Opening already reads from the source, so the later check needs this count to show that
    // decoding reads more.
    const int readsAtOpen = r.source->Reads;
    EXPECT_GT(readsAtOpen, 0);
    EXPECT_FALSE(r.ReadAll().empty());
    EXPECT_GT(r.source->Reads, readsAtOpen);
}

// Each text from the ID3v2 tag where the file has one, else from the ID3v1 tag; empty where neither
// has it.
TEST(Mpg123MediaReader, TagTexts) {
    // The cases include a name that no tag has, and a genre of "Blues", which is number 0 in ID3v1
    // and so must not be taken for a missing one.
    const struct Case {
        const char* file;
        const char16_t* name;
        const char16_t* text;
    } cases[] = {
        {"mo22_v2.mp3", u"Title", u"Wake Up"},
        {"mo22_v2.mp3", u"Author", u"The Testers"},
        {"mo22_v2.mp3", u"WM/AlbumTitle", u"Alarms"},
        {"mo22_v2.mp3", u"WM/Genre", u"Rock"},
        {"mo22_v2.mp3", u"WM/Track", u"7"},
        {"mo22_v2.mp3", u"WM/Year", u"2021"},
        {"mo22_v2.mp3", u"Copyright", u"2021 Norvaly"},
        {"mo22_v2.mp3", u"No Such Thing", u""},
        {"mo44_ff.mp3", u"Title", u"\u00DCn\u00EFcode Title"},
        {"mo44_ff.mp3", u"Author", u"FF Artist"},
        {"mo44_ff.mp3", u"WM/AlbumTitle", u""},
        {"st22_v1.mp3", u"Title", u"Old Title"},
        {"st22_v1.mp3", u"Author", u"Old Artist"},
        {"st22_v1.mp3", u"WM/AlbumTitle", u"Old Album"},
        {"st22_v1.mp3", u"WM/Genre", u"Blues"},
        {"st22_v1.mp3", u"WM/Track", u"3"},
        {"st22_v1.mp3", u"WM/Year", u"1999"},
        {"st22_v1.mp3", u"Copyright", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenReader r(Fixture(c.file));
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.reader->Text(c.name), c.text);
    }
}

TEST(Mpg123MediaReader, RefusesWhatIsNotMpegAudio) {
    std::vector<std::uint8_t> text(5000);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The phrase has 27 characters including the last space, so it repeats without reaching
        // the terminating null.
        text[i] = static_cast<std::uint8_t>("lorem ipsum dolor sit amet "[i % 27]);
    }
    // Decoded samples without any header, which the reader must not mistake for MPEG frames.
    std::vector<std::uint8_t> pcmWav = Fixture("st44.mp3.ref.raw");
    pcmWav.resize(20000);
    // Covers no data at all, text, zeros and raw PCM.
    for (const auto& bytes :
         {std::vector<std::uint8_t>{}, text, std::vector<std::uint8_t>(4096, 0), pcmWav}) {
        OpenReader r(bytes);
        EXPECT_FALSE(r.opened);
        // After a failed open the reader can still be called, but it reports no outputs and gives
        // no samples.
        EXPECT_FALSE(r.reader->OutputCount().has_value());
        EXPECT_FALSE(r.reader->NextSample(1).has_value());
    }
}

TEST(Mpg123MediaReader, TruncatedFileDecodesUpToWhereItEnds) {
    std::vector<std::uint8_t> bytes = Fixture("st44.mp3");
    bytes.resize(bytes.size() / 2 + 77);  // ends inside a frame
    OpenReader r(bytes);
    ASSERT_TRUE(r.opened);
    const std::vector<std::int16_t> decoded = test::AsSamples16(r.ReadAll());
    const std::vector<std::int16_t> reference = Reference("st44.mp3");
    // About half of the signal is expected. The wide limits, a third and two thirds, leave room
    // for the cut frame and for an uneven spread of bytes over the file.
    EXPECT_GT(decoded.size(), reference.size() / 3);
    EXPECT_LT(decoded.size(), reference.size() * 2 / 3);
}

TEST(Mpg123MediaReader, CloseEndsReading) {
    OpenReader r(Fixture("st44.mp3"));
    r.reader->Close();
    // A closed reader answers like one at its end, with no sample.
    EXPECT_FALSE(r.reader->NextSample(1).has_value());
    // Open again on a new source.
    MemorySource source(Fixture("mo22_v2.mp3"));
    EXPECT_TRUE(r.reader->Open(source));
    // A reader that is already open refuses another open; it accepted the one above only because
    // it had been closed.
    EXPECT_FALSE(r.reader->Open(source));
}

}  // namespace
}  // namespace norvaly::platform
