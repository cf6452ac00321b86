/*
 * Drives the media session functions against a scripted factory, which supplies the outputs,
 * formats, samples and failures and records the calls made on it. Each test fills the script first
 * and then opens, because the choice of output and format is made during opening. The results are
 * read from the session's fields and from the script's records. Later tests go on to reading,
 * seeking, duration, attribute text and closing.
 */
#include "audio/readers/MediaSession.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/core/MemoryStream.h"
#include "tests/audio/readers/FakeMediaReader.h"

namespace norvaly {
namespace {

using test::FakeFactory;
using test::FakeOutput;
using test::Pcm;
using namespace platform;

struct MediaSessionTest : ::testing::Test {
    platform::TMemoryStream source;
    FakeFactory factory;
    media_session reader;

    void SetUp() override {
        // Bytes 0, 1, 2, ... so that a reader's first byte tells where the stream stood.
        std::vector<std::uint8_t> bytes(200);
        std::iota(bytes.begin(), bytes.end(), 0);
        source.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        source.SetPosition(0);
    }
    // Some tests have closed the session already or never got a reader, so closing must do no harm
    // when nothing is open. Tests that open several times close only here, so the count also shows
    // that reopening releases the earlier reader.
    void TearDown() override {
        media_close(reader);
        EXPECT_EQ(factory.script.readers, 0) << "a reader was not released";
    }

    void Open(bool highPrecision, std::int32_t code) {
        media_open(reader, source, highPrecision, code, factory);
    }

    // One audio output whose own format is `current`, offering `formats`.
    void OneOutput(WAVEFORMATEX current, std::vector<WAVEFORMATEX> formats) {
        FakeOutput o;
        o.current = current;
        for (const auto& f : formats) {
            o.formats.push_back(OfferedFormat{f});
        }
        factory.script.outputs.push_back(o);
    }
};

// Code 0 accepts only formats with the output's own 2 channels and 44100 Hz, so the 24-bit mono
// and the 32-bit 22050 Hz formats drop out. Of the rest, 8 bits is taken first, 24 replaces it,
// and the final 16 is lower and changes nothing.
TEST_F(MediaSessionTest, MonoOrStereoTakesTheOwnRateAndChannelsAtTheHighestBits) {
    OneOutput(Pcm(2, 44100, 16),
              {Pcm(2, 44100, 8), Pcm(1, 44100, 24), Pcm(2, 22050, 32), Pcm(2, 44100, 24), Pcm(2, 44100, 16)});
    Open(false, 0);
    ASSERT_TRUE(reader.has_output);
    EXPECT_FALSE(reader.is_protected);
    std::uint16_t channels = 0, bits = 0;
    std::uint32_t rate = 0;
    media_format(reader, channels, bits, rate);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(rate, 44100u);
    // Each choice is set on the output; the last one counts.
    ASSERT_EQ(factory.script.chosen.size(), 2u);
    EXPECT_EQ(factory.script.chosen[0].second.wBitsPerSample, 8);
    EXPECT_EQ(factory.script.chosen[1].second.wBitsPerSample, 24);
    EXPECT_EQ(reader.stream_number, 10);
    // Discrete output off is asked for.
    ASSERT_EQ(factory.script.discrete.size(), 1u);
    EXPECT_FALSE(factory.script.discrete[0].second);
}

// Unlike code 0, a speaker code compares neither rate nor bits with the output's own format:
// 6/48000/16 is taken first and then replaced by 6/44100/24, merely because that comes later.
TEST_F(MediaSessionTest, SpeakerModesWantThatManyChannelsAndTheLastOneWins) {
    OneOutput(Pcm(2, 44100, 16),
              {Pcm(6, 48000, 16), Pcm(2, 44100, 16), Pcm(6, 44100, 24), Pcm(8, 44100, 16)});
    Open(true, 6);
    ASSERT_TRUE(reader.has_output);
    EXPECT_EQ(reader.channels, 6);
    EXPECT_EQ(reader.sample_rate, 44100);
    EXPECT_EQ(reader.bits_per_sample, 24);
    const auto& discrete = factory.script.discrete;
    ASSERT_EQ(discrete.size(), 1u);
    EXPECT_TRUE(discrete[0].second);  // discrete output on
}

// Channels weigh more than rate, and rate more than bits: mono at 48000 Hz and 32 bits loses to
// stereo, and stereo at 44100 Hz and 32 bits loses to 48000 Hz and 16 bits. An equal format
// replaces the earlier one.
TEST_F(MediaSessionTest, MaximumModeClimbsAndTiesGoToTheLaterFormat) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16), Pcm(1, 48000, 32), Pcm(2, 48000, 16), Pcm(2, 44100, 32),
                                  Pcm(2, 48000, 16)});
    Open(false, -1);
    ASSERT_TRUE(reader.has_output);
    EXPECT_EQ(reader.channels, 2);
    EXPECT_EQ(reader.sample_rate, 48000);
    EXPECT_EQ(reader.bits_per_sample, 16);
    EXPECT_EQ(factory.script.chosen.size(), 3u);  // 2/44100/16, 2/48000/16 and its later twin
}

// Nothing is compared between outputs, so the mono 22050 Hz format of the last one replaces the
// better stereo one. The skipped video output still takes up index 1, which makes the winner
// output 2.
TEST_F(MediaSessionTest, TheLastChoiceWinsAcrossOutputsAndOnlyAudioOutputsCount) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    FakeOutput video;
    video.audio = false;  // some other kind of media
    video.current = Pcm(2, 44100, 16);
    video.formats = {OfferedFormat{Pcm(2, 44100, 32)}};
    factory.script.outputs.push_back(video);
    OneOutput(Pcm(1, 22050, 16), {Pcm(1, 22050, 16)});
    Open(false, 0);
    ASSERT_TRUE(reader.has_output);
    EXPECT_EQ(reader.output_number, 2u);
    EXPECT_EQ(reader.stream_number, 12);
    EXPECT_EQ(reader.channels, 1);
    EXPECT_EQ(reader.sample_rate, 22050);
}

TEST_F(MediaSessionTest, FormatsOfAnotherFormatTypeAreNotChosen) {
    FakeOutput o;
    o.current = Pcm(2, 44100, 16);
    OfferedFormat other{Pcm(2, 44100, 16)};
    other.waveFormat = false;
    o.formats = {other};
    factory.script.outputs.push_back(o);
    Open(false, 0);
    EXPECT_FALSE(reader.has_output);
    EXPECT_FALSE(reader.media_reader);
    // The reader did open, so finding no usable format has to close it again rather than leave it
    // behind.
    EXPECT_EQ(factory.script.closes, 1);
}

TEST_F(MediaSessionTest, RetriesTheOpenOnceAtByte30) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    factory.script.openFailures = 1;
    Open(false, 0);
    EXPECT_TRUE(reader.has_output);
    EXPECT_EQ(factory.script.openFirstByte, (std::vector<int>{0, 30}));

    factory.script.openFailures = 2;
    factory.script.openFirstByte.clear();
    // The first opening moved the stream; rewinding lets the second one start from the same place.
    // Two failures use up both attempts, so there is no third.
    source.SetPosition(0);
    Open(false, 0);
    EXPECT_FALSE(reader.media_reader);
    EXPECT_FALSE(reader.has_output);
    EXPECT_EQ(factory.script.openFirstByte.size(), 2u);
}

TEST_F(MediaSessionTest, NoReaderNoOutputsNoOpen) {
    factory.script.failCreate = true;
    Open(false, 0);
    EXPECT_FALSE(reader.media_reader);
    factory.script.failCreate = false;
    factory.script.failOutputCount = true;
    Open(false, 0);
    EXPECT_FALSE(reader.media_reader);
    EXPECT_FALSE(reader.has_output);
    // A channel code outside the four chooses nothing.
    factory.script.failOutputCount = false;
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    Open(false, 3);
    EXPECT_FALSE(reader.has_output);
}

// Protection does not stop the session from opening or choosing an output; it is only flagged.
// TWMIn turns the flag into an exception.
TEST_F(MediaSessionTest, ProtectedContentIsReported) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    factory.script.protectedContent = true;
    Open(false, 0);
    EXPECT_TRUE(reader.has_output);
    EXPECT_TRUE(reader.is_protected);
}

// Durations come in units of 100 ns, 100,000 to a hundredth of a second. So 150,000 is 1.5 and
// gives 2, 250,000 is 2.5 and also gives 2, and 350,000 is 3.5 and gives 4. An unknown duration
// gives 0.
TEST_F(MediaSessionTest, DurationInHundredthsRoundsHalvesToEven) {
    struct Case {
        std::optional<std::uint64_t> duration;
        std::uint32_t cs;
    };
    const Case cases[] = {
        {1'800'000'000, 18000}, {150'000, 2}, {250'000, 2}, {350'000, 4},      {149'999, 1},
        {150'001, 2},           {49'999, 0},  {50'000, 0},  {std::nullopt, 0},
    };
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    for (const Case& c : cases) {
        factory.script.duration = c.duration;
        Open(false, 0);
        EXPECT_EQ(media_duration_cs(reader), c.cs) << (c.duration ? *c.duration : 0);
    }
}

TEST_F(MediaSessionTest, ReadHandsOutSamplesPieceByPieceAndSeekKeepsTheCurrentOne) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    factory.script.samples = {{1, 2, 3, 4, 5}, {6, 7}};
    Open(false, 0);
    std::uint8_t* data = nullptr;
    // The count goes in as the most bytes wanted and comes back as the bytes delivered. One read
    // does not cross into the next sample, so asking for 100 can return just 2.
    std::uint32_t count = 3;
    media_read(reader, data, count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(data[0], 1);
    media_seek(reader, 150);
    // 150 hundredths of a second become 15,000,000 units of 100 ns.
    EXPECT_EQ(factory.script.ranges, (std::vector<std::uint64_t>{15'000'000}));
    count = 100;
    media_read(reader, data, count);  // the rest of the current sample first
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(data[0], 4);
    count = 100;
    media_read(reader, data, count);  // then from the new position
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(data[0], 1);
    count = 100;
    media_read(reader, data, count);
    EXPECT_EQ(count, 2u);
    count = 100;
    media_read(reader, data, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(data, nullptr);
}

TEST_F(MediaSessionTest, ReadWithoutAReaderEnds) {
    // Starts as a non-null pointer so that the check below proves the read cleared it.
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(this);
    std::uint32_t count = 10;
    media_read(reader, data, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(data, nullptr);
    media_seek(reader, 0);  // nothing to seek: no effect
}

// The limit keeps a stream of empty samples from holding a read forever. With 1001 of them the
// read reports the end, although a sample with data follows.
TEST_F(MediaSessionTest, UpTo1000EmptySamplesInARowArePassedOver) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    struct Case {
        int Empty;
        std::uint32_t Expected;  // bytes of the sample after the empty ones that are delivered
    };
    for (const Case c : {Case{999, 3}, Case{1000, 3}, Case{1001, 0}}) {
        factory.script.samples.assign(static_cast<std::size_t>(c.Empty), {});
        factory.script.samples.push_back({7, 8, 9});
        Open(false, 0);
        std::uint8_t* data = nullptr;
        std::uint32_t count = 100;
        media_read(reader, data, count);
        EXPECT_EQ(count, c.Expected) << c.Empty << " empty samples";
        // At the end of the data the pointer is null, so the first byte may be looked at only when
        // bytes were delivered.
        if (c.Expected != 0 && count == c.Expected) {
            EXPECT_EQ(data[0], 7);
        }
        media_close(reader);
    }
}

TEST_F(MediaSessionTest, AttributeText) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    // The explicit length of 3 carries the embedded null into the string; built from the literal
    // alone, it would stop at "A".
    factory.script.texts = {{u"Title", u"Morning"}, {u"Author", std::u16string(u"A\0B", 3)}};
    Open(false, 0);
    EXPECT_EQ(media_attribute_text(reader, u"Title"), u"Morning");
    EXPECT_EQ(media_attribute_text(reader, u"Author"), u"A");  // up to the terminating null
    EXPECT_EQ(media_attribute_text(reader, u"WM/Genre"), u"");
}

TEST_F(MediaSessionTest, CloseReleasesEverything) {
    OneOutput(Pcm(2, 44100, 16), {Pcm(2, 44100, 16)});
    factory.script.samples = {{1, 2}};
    Open(false, 0);
    std::uint8_t* data = nullptr;
    // Taking one byte of two leaves a partly read sample in the session, which closing must drop
    // as well.
    std::uint32_t count = 1;
    media_read(reader, data, count);
    media_close(reader);
    EXPECT_EQ(factory.script.readers, 0);
    EXPECT_TRUE(reader.current_sample.empty());
    EXPECT_FALSE(reader.media_reader);
    EXPECT_FALSE(reader.stream_adapter);
    EXPECT_EQ(factory.script.closes, 1);
}

}  // namespace
}  // namespace norvaly
