/*
 * Tests the audio inputs from the caller's side: set a file name, ask whether it is valid, read
 * the format and totals, then play a run. The TMP3In tests decode real fixture files and compare
 * the PCM with stored references. The TWMIn tests use a scripted reader factory instead, so that
 * durations, sample sizes and protection can be chosen freely. Both go through ReadRun, which
 * starts a run, reads it block by block and finishes it.
 */
#include "audio/readers/WMIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/framework/AuException.h"
#include "audio/readers/MP3In.h"
#include "tests/audio/readers/FakeMediaReader.h"
#include "tests/platform/mpg123/Mp3Fixtures.h"
#include "tests/support/TempDir.h"

namespace norvaly {
namespace {

using platform::MakeComponent;
using test::FakeFactory;
using test::FakeOutput;
using test::Pcm;

// Everything one run delivers, read as the output does.
std::vector<std::uint8_t> ReadRun(TAuInput& in, std::size_t limit = SIZE_MAX) {
    std::vector<std::uint8_t> out;
    in.StartInput();
    std::vector<std::uint8_t> block(8820);
    bool end = false;
    // A looping input does not report an end, so such runs need a limit. It is tested between
    // blocks, which means the result can be longer than the limit; callers check for at least that
    // size.
    while (!end && out.size() < limit) {
        const std::uint32_t n = in.ReadFully(block.data(), static_cast<std::uint32_t>(block.size()), end);
        // The block that sets the end flag may still carry data, so it is appended before the flag
        // is tested.
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    in.FinishInput();
    return out;
}

// Counts the entries in Linux's /proc/self/fd. The listing itself holds a descriptor open, but it
// does so on every call, so two counts can be compared.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

class MP3InFiles : public ::testing::TestWithParam<test::Mp3FileCase> {};

TEST_P(MP3InFiles, OpensWithTotalsFromTheExactLengthAndDeliversTheDecodedPcm) {
    const test::Mp3FileCase c = GetParam();
    auto in = MakeComponent<TMP3In>();
    in->SetFileName(test::FixturePath(c.name));
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(in->GetBitsPerSample(), 16);
    EXPECT_EQ(in->GetChannels(), c.channels);
    EXPECT_EQ(in->GetSampleRate(), static_cast<std::int32_t>(c.rate));

    const std::vector<std::int16_t> reference = test::Reference(c.name);
    const std::int64_t frames = static_cast<std::int64_t>(reference.size()) / c.channels;
    // The duration shown: 100 ns, then hundredths rounded halves to even. The totals: every frame.
    const double cs = std::nearbyint(std::llround(static_cast<double>(frames) * 1e7 / c.rate) / 1e5);
    EXPECT_EQ(in->GetDurationCs(), static_cast<std::uint32_t>(cs));
    EXPECT_EQ(in->GetTotalSamples(), frames);
    EXPECT_EQ(in->GetPcmBytes(), frames * c.channels * 2);

    const std::vector<std::int16_t> decoded = test::AsSamples16(ReadRun(*in));
    // Must stop the test on a mismatch, because the comparison below reads as many reference
    // samples as there are decoded ones.
    ASSERT_EQ(decoded.size(), reference.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin()));
}

// With 1.3 s (57,330 frames), which hundredths of a second would make 57,329.
constexpr test::Mp3FileCase kInputFiles[] = {test::kMp3Files[0],
                                             test::kMp3Files[1],
                                             test::kMp3Files[2],
                                             test::kMp3Files[3],
                                             {"st44_13.mp3", 44100, 2}};

INSTANTIATE_TEST_SUITE_P(Fixtures, MP3InFiles, ::testing::ValuesIn(kInputFiles),
                         [](const auto& info) { return test::Mp3CaseName(info.param); });

TEST(MP3In, FillsTheId3v2TagSet) {
    auto in = MakeComponent<TMP3In>();
    in->SetFileName(test::FixturePath("mo22_v2.mp3"));
    ASSERT_TRUE(in->Valid());
    // The reference is taken once and used again after the second file is opened: the same tag set
    // is refilled, not replaced by a new object.
    const TId3v2Tags& tags = in->Id3v2Tags();
    EXPECT_EQ(tags.Artist(), u"The Testers");
    EXPECT_EQ(tags.Title(), u"Wake Up");
    EXPECT_EQ(tags.Album(), u"Alarms");
    EXPECT_EQ(tags.Genre(), u"Rock");
    EXPECT_EQ(tags.Track(), "7");
    EXPECT_EQ(tags.Year(), "2021");
    EXPECT_EQ(tags.Comment(), u"2021 Norvaly");  // from "Copyright"
    EXPECT_EQ(tags.Copyright(), u"");

    // Another file replaces every field, missing ones with empty text.
    in->SetFileName(test::FixturePath("st22_v1.mp3"));
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(tags.Artist(), u"Old Artist");
    EXPECT_EQ(tags.Year(), "1999");
    EXPECT_EQ(tags.Track(), "3");
    EXPECT_EQ(tags.Comment(), u"");
}

TEST(MP3In, LoopingRunRestartsAtTheStart) {
    // Every pass of a looping run is the whole decoded file, sample for sample: the block that reaches
    // the end is delivered and nothing of the cut sample slips into the next pass. CBR stereo at
    // 44.1 kHz ends at PcmBytes; VBR mono at 22 kHz ends where the decoder runs out; 1.3 s (57,330
    // frames) keeps its last frame although its hundredths would make 57,329.
    for (const char* name : {"st44.mp3", "mo22_v2.mp3", "st44_13.mp3"}) {
        SCOPED_TRACE(name);
        auto in = MakeComponent<TMP3In>();
        in->SetFileName(test::FixturePath(name));
        ASSERT_TRUE(in->Valid());
        const std::vector<std::uint8_t> once = ReadRun(*in);
        ASSERT_FALSE(once.empty());
        const std::vector<std::int16_t> reference = test::Reference(name);
        ASSERT_EQ(once.size(), reference.size() * sizeof(std::int16_t));
        in->SetLoop(true);
        const std::vector<std::uint8_t> out = ReadRun(*in, 3 * once.size());
        // Guarantees that all three passes compared below lie inside the buffer.
        ASSERT_GE(out.size(), 3 * once.size());
        for (std::size_t pass = 0; pass < 3; ++pass) {
            const auto at = out.begin() + static_cast<std::ptrdiff_t>(pass * once.size());
            const auto diff = std::mismatch(once.begin(), once.end(), at);
            EXPECT_EQ(diff.first, once.end()) << "pass " << pass << " differs at byte "
                                              << (diff.first - once.begin()) << " of " << once.size();
        }
    }
}

TEST(MP3In, OpenedOnOneThreadAndPlayedOnAnother) {
    // As the alarm player does: Valid on the main thread, the run on the output's worker.
    auto in = MakeComponent<TMP3In>();
    in->SetFileName(test::FixturePath("mo22_v2.mp3"));
    ASSERT_TRUE(in->Valid());
    std::vector<std::uint8_t> out;
    std::thread worker([&] { out = ReadRun(*in); });
    // The output buffer is written by the worker, so it may be read only after the join.
    worker.join();
    // The duration rounds up here, so the data ends where the decoder runs out.
    EXPECT_EQ(out, test::Fixture("mo22_v2.mp3.ref.raw"));
    EXPECT_FALSE(in->GetInRun());
}

TEST(MP3In, HighPrecisionReopensWithTheWidestFormat) {
    auto in = MakeComponent<TMP3In>();
    in->SetFileName(test::FixturePath("st44.mp3"));
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(in->GetBitsPerSample(), 16);
    in->SetHighPrecision(true);
    EXPECT_EQ(in->GetBitsPerSample(), 32);
    // Two channels at 4 bytes each: the totals must follow the new 32-bit format and not the
    // 16-bit one opened first.
    EXPECT_EQ(in->GetPcmBytes(), in->GetTotalSamples() * 2 * 4);
    const std::vector<std::uint8_t> out = ReadRun(*in);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(in->GetPcmBytes()));
}

TEST(MP3In, WhatCannotBePlayedIsNotValid) {
    const norvaly::test::TempDir temp("norvaly-mp3in-");
    const std::string dir = temp.Path().string();
    const std::string text = dir + "/not_audio.mp3";
    // The temporary stream is destroyed at the end of the statement, so the text is written and
    // the file closed before the input opens it.
    std::ofstream(text) << std::string(3000, 'x');
    const std::string empty = dir + "/empty.mp3";
    // Creates the file with no content. The braces matter: with parentheses the line would declare
    // a new variable named empty.
    std::ofstream{empty};
    auto in = MakeComponent<TMP3In>();
    EXPECT_FALSE(in->Valid());  // no name: nothing opened
    // Valid answers false where the getters raise, so callers should ask it first.
    EXPECT_THROW(in->GetChannels(), EAuException);
    for (const std::string& name :
         {text, empty, dir + "/missing.mp3", test::FixturePath("st44_mp3.wav.ref.raw")}) {
        SCOPED_TRACE(name);
        const std::size_t before = OpenDescriptors();
        in->SetFileName(name);
        EXPECT_FALSE(in->Valid());
        // Asked twice so that a repeated attempt after a failure is covered by the descriptor
        // count too.
        EXPECT_FALSE(in->Valid());
        EXPECT_EQ(OpenDescriptors(), before) << "the file stays open after a failed opening";
        EXPECT_TRUE(ReadRun(*in).empty());
    }
}

// Readers from the scripted factory, over a real file that they do not read.
struct WMInScripted : ::testing::Test {
    // Declared before the input and therefore destroyed after it, so the factory outlives the
    // object it is handed to.
    FakeFactory factory;
    platform::TComponentPtr<TWMIn> in = MakeComponent<TWMIn>();

    void SetUp() override {
        FakeOutput o;
        o.current = Pcm(2, 44100, 16);
        o.formats = {platform::OfferedFormat{Pcm(2, 44100, 16)}};
        factory.script.outputs.push_back(o);
        in->SetReaderFactory(factory);
        in->SetFileName(test::FixturePath("st44.mp3"));
    }
    // The script records a first byte for each attempt to open, so a retried opening would count
    // as two.
    int Opens() const { return static_cast<int>(factory.script.openFirstByte.size()); }
};

// 180 s at 44100 Hz is 7,938,000 frames, and at 4 bytes a frame 31,752,000 bytes.
TEST_F(WMInScripted, ThreeMinutesAt44100Stereo) {
    factory.script.duration = 1'800'000'000;
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(in->GetDurationCs(), 18000u);
    EXPECT_EQ(in->GetTotalSamples(), 7938000);
    EXPECT_EQ(in->GetPcmBytes(), 31752000);
    // Open already: asking again opens nothing.
    EXPECT_TRUE(in->Valid());
    EXPECT_EQ(in->GetChannels(), 2);
    EXPECT_EQ(Opens(), 1);
}

TEST_F(WMInScripted, DataLongerThanTheDurationIsCut) {
    factory.script.duration = 100'000;  // 1/100 s: 441 frames, 1764 bytes
    // The script offers 5000 bytes; the run takes the first 1000 and then 764 of the second sample
    // to reach 1764.
    factory.script.samples = {std::vector<std::uint8_t>(1000, 1), std::vector<std::uint8_t>(4000, 2)};
    ASSERT_TRUE(in->Valid());
    EXPECT_EQ(ReadRun(*in).size(), 1764u);
}

TEST_F(WMInScripted, APassCutInsideASampleIsFollowedByTheFullNextPass) {
    // The duration ends inside the second sample: the rest of that sample lies beyond the pass and must
    // not open the next one.
    factory.script.duration = 100'000;  // 1764 bytes
    factory.script.samples = {std::vector<std::uint8_t>(1000, 1), std::vector<std::uint8_t>(4000, 2)};
    in->SetLoop(true);
    ASSERT_TRUE(in->Valid());
    const std::vector<std::uint8_t> looped = ReadRun(*in, 3 * 1764);
    ASSERT_GE(looped.size(), 3u * 1764);
    // The expected pass is 1000 ones followed by 764 twos. Leftover twos from the cut sample would
    // show up at the start of the second pass.
    std::vector<std::uint8_t> pass(1000, 1);
    pass.resize(1764, 2);
    for (std::size_t at = 0; at < 3 * 1764; at += 1764) {
        EXPECT_TRUE(std::equal(pass.begin(), pass.end(), looped.begin() + static_cast<std::ptrdiff_t>(at)))
            << "pass at " << at;
    }
}

TEST_F(WMInScripted, UnknownDurationRunsToTheEndAndLoopsFromTheStart) {
    factory.script.samples = {std::vector<std::uint8_t>(1000, 1), std::vector<std::uint8_t>(600, 2)};
    ASSERT_TRUE(in->Valid());
    // Totals of 0 mean an unknown length here, not an empty file: the run still delivers all 1600
    // bytes and ends when the samples do.
    EXPECT_EQ(in->GetTotalSamples(), 0);
    EXPECT_EQ(in->GetPcmBytes(), 0);
    EXPECT_EQ(ReadRun(*in).size(), 1600u);

    in->SetLoop(true);
    // Passes are 1600 bytes, so 5000 bytes need a fourth pass and thus three restarts.
    const std::vector<std::uint8_t> looped = ReadRun(*in, 5000);
    EXPECT_GE(looped.size(), 5000u);
    ASSERT_FALSE(factory.script.ranges.empty());
    EXPECT_EQ(factory.script.ranges.front(), 0u);

    // A start frame is found by the stream's rate: one second in.
    in->SetLoop(false);
    // Drops the seeks of the looping run, so that the list compared below holds only the one to
    // the start frame.
    factory.script.ranges.clear();
    in->SetStartSample(44100);
    ReadRun(*in);
    EXPECT_EQ(factory.script.ranges, (std::vector<std::uint64_t>{10'000'000}));
}

TEST_F(WMInScripted, LoopRestartSeeksByTime) {
    factory.script.duration = 200'000;  // 2/100 s: 882 frames
    // 882 frames at 4 bytes are 3528 bytes, so here the sample ends exactly where the pass does.
    // Reading 10000 bytes then forces restarts, each of which must seek to time 0.
    factory.script.samples = {std::vector<std::uint8_t>(3528, 7)};
    in->SetLoop(true);
    ASSERT_TRUE(in->Valid());
    ReadRun(*in, 10000);
    ASSERT_FALSE(factory.script.ranges.empty());
    for (std::uint64_t start : factory.script.ranges) {
        EXPECT_EQ(start, 0u);
    }
}

TEST_F(WMInScripted, ProtectedContentRaisesAndIsNotValid) {
    factory.script.protectedContent = true;
    EXPECT_FALSE(in->Valid());
    try {
        in->GetChannels();
        FAIL() << "no exception";
    } catch (const EAuException& e) {
        EXPECT_STREQ(e.what(), "File is protected");
    }
    // Both the failed check and the exception must leave no reader behind.
    EXPECT_EQ(factory.script.readers, 0);
}

TEST_F(WMInScripted, OutputChannelsTurnsHighPrecisionOnAndReopens) {
    ASSERT_TRUE(in->Valid());
    EXPECT_FALSE(in->GetHighPrecision());
    EXPECT_EQ(in->GetOutputChannels(), cnMonoOrStereo);
    // Added after the first opening, so the six-channel format can be found only by opening again.
    factory.script.outputs[0].formats.push_back(platform::OfferedFormat{Pcm(6, 44100, 16)});

    in->SetOutputChannels(cn5dot1);
    EXPECT_TRUE(in->GetHighPrecision());
    EXPECT_EQ(Opens(), 2);
    EXPECT_EQ(in->GetChannels(), 6);
    // Ignored while the channels are not mono-or-stereo.
    in->SetHighPrecision(false);
    EXPECT_TRUE(in->GetHighPrecision());
    EXPECT_EQ(Opens(), 2);
    in->SetOutputChannels(cnMonoOrStereo);
    // Going back to mono-or-stereo does not restore the old precision; it stays on until it is
    // switched off explicitly.
    EXPECT_TRUE(in->GetHighPrecision());
    EXPECT_EQ(in->GetChannels(), 2);
    in->SetHighPrecision(false);
    EXPECT_FALSE(in->GetHighPrecision());
    // The four are the first opening, the change to 5.1, the change back and the switch of
    // precision. The ignored call added none.
    EXPECT_EQ(Opens(), 4);
    // The last setting sent asks for discrete output off again.
    ASSERT_FALSE(factory.script.discrete.empty());
    EXPECT_FALSE(factory.script.discrete.back().second);
}

// The format must stay fixed while a run is reading. The calls are dropped without an error, and
// the open count is still 1 after the run.
TEST_F(WMInScripted, SettersDoNothingDuringARun) {
    factory.script.samples = {std::vector<std::uint8_t>(400, 1)};
    ASSERT_TRUE(in->Valid());
    in->StartInput();
    in->SetOutputChannels(cn7dot1);
    in->SetHighPrecision(true);
    EXPECT_EQ(in->GetOutputChannels(), cnMonoOrStereo);
    EXPECT_FALSE(in->GetHighPrecision());
    in->FinishInput();
    EXPECT_EQ(Opens(), 1);
}

// These are the codes the session takes when opening: -1 for the maximum, 0 for the output's own
// channels, otherwise the number of channels wanted.
TEST(WMIn, ChannelCodes) {
    EXPECT_EQ(ChannelCode(cnMaxAvailable), -1);
    EXPECT_EQ(ChannelCode(cnMonoOrStereo), 0);
    EXPECT_EQ(ChannelCode(cn5dot1), 6);
    EXPECT_EQ(ChannelCode(cn7dot1), 8);
}

}  // namespace
}  // namespace norvaly
