// Inputs without an output: opening a run, reading, trimming, start and end samples, looping, validity.
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvaly::test {
namespace {

// Reads the whole run in requests of `Request` bytes; stops after `MaxBytes` (for looping inputs).
std::vector<std::uint8_t> ReadRun(TAuInput& In, std::uint32_t Request, std::size_t MaxBytes = 1 << 20) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(Request);
    while (out.size() < MaxBytes) {
        bool ended = false;
        const std::uint32_t n = In.ReadFully(buffer.data(), Request, ended);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        if (ended) {
            break;
        }
    }
    return out;
}

// Bytes of frames [First, Last] of data made by FillFrames.
std::vector<std::uint8_t> Frames(const TTestInput& In, std::int64_t First, std::int64_t Last) {
    const std::int64_t fs = In.ScriptChannels * In.ScriptBits / 8;
    return {In.Data.begin() + First * fs, In.Data.begin() + (Last + 1) * fs};
}

class InputTest : public ::testing::Test {
  protected:
    InputTest() { In.FillFrames(100); }  // 16-bit stereo: 4 bytes a frame, 400 bytes
    TTestInput In{nullptr};
};

TEST_F(InputTest, ReadFullyGathersAcrossBlocksAndReportsTheEnd) {
    In.BlockLimit = 7;
    In.StartInput();
    std::vector<std::uint8_t> buffer(150);
    bool ended = true;
    EXPECT_EQ(In.ReadFully(buffer.data(), 150, ended), 150u);
    EXPECT_FALSE(ended);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(In.Data.begin(), In.Data.begin() + 150));
    EXPECT_EQ(In.ReadFully(buffer.data(), 0, ended), 0u);
    EXPECT_TRUE(ended);  // a request of 0 reports the end
    EXPECT_EQ(In.ReadFully(buffer.data(), 150, ended), 150u);
    EXPECT_EQ(In.ReadFully(buffer.data(), 150, ended), 100u);
    EXPECT_TRUE(ended);
    EXPECT_EQ(In.ReadInto(buffer.data(), 10), 0u);  // at end of data: no pointer, nothing copied
    In.FinishInput();
    EXPECT_FALSE(In.GetInRun());
}

TEST_F(InputTest, NothingBeyondPcmBytesIsDelivered) {
    In.ReportedPcm = 250;  // the reader would hand out 400
    In.StartInput();
    const auto got = ReadRun(In, 64);
    EXPECT_EQ(got, std::vector<std::uint8_t>(In.Data.begin(), In.Data.begin() + 250));
    EXPECT_EQ(In.GetBytesDelivered(), 250);
    In.FinishInput();
}

struct WindowCase {
    const char* Name;
    std::int64_t Start, End;
    std::int64_t TotalSamples, PcmBytes;
    std::int64_t FirstFrame, LastFrame;  // frames the run delivers
    std::int64_t EndAfterRun;
};

class InputWindowTest : public InputTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(InputWindowTest, StartAndEndSamplesShapeTheRun) {
    const WindowCase& c = GetParam();
    In.BlockLimit = 64;  // 16 frames a block
    In.SetStartSample(c.Start);
    In.SetEndSample(c.End);
    In.StartInput();
    EXPECT_EQ(In.GetTotalSamples(), c.TotalSamples);
    EXPECT_EQ(In.GetPcmBytes(), c.PcmBytes);
    EXPECT_EQ(In.GetEndSample(), c.EndAfterRun);
    EXPECT_EQ(ReadRun(In, 64), Frames(In, c.FirstFrame, c.LastFrame));
    In.FinishInput();
    EXPECT_EQ(In.GetStartSample(), 0);  // the window applies to one run
    EXPECT_EQ(In.GetEndSample(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputWindowTest,
    ::testing::Values(
        WindowCase{"Whole", 0, -1, 100, 400, 0, 99, -1},
        // Frames 0..4 inclusive; the block holding frame 4 is trimmed at PcmBytes.
        WindowCase{"FirstFive", 0, 4, 5, 20, 0, 4, 4},
        // One more than the frames to the end: the run ends with the empty read after frame 99.
        WindowCase{"FromTen", 10, -1, 91, 364, 10, 99, -1},
        WindowCase{"TenToTwenty", 10, 20, 11, 44, 10, 20, 20},
        // An end beyond the data counts as "to the end".
        WindowCase{"EndBeyond", 0, 500, 101, 404, 0, 99, -1},
        // A start beyond the known end: the reader is not moved, nothing is trimmed, all data plays.
        WindowCase{"StartBeyond", 200, -1, -99, -396, 0, 99, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InputTest, StartBeyondTheEndDoesNotSeek) {
    In.SetStartSample(200);
    In.StartInput();
    EXPECT_EQ(In.SeekCount, 0);
    In.FinishInput();
    In.SetStartSample(50);
    In.StartInput();
    EXPECT_EQ(In.SeekCount, 1);
    EXPECT_EQ(In.LastSeek, 50);
    In.FinishInput();
}

TEST_F(InputTest, FailedStartSeekIsIgnored) {
    In.FailSeek = true;
    In.SetStartSample(10);
    In.StartInput();
    EXPECT_FALSE(In.GetEndOfData());
    EXPECT_EQ(In.GetTotalSamples(), 91);
    EXPECT_EQ(ReadRun(In, 64).size(), 364u);  // from frame 0, trimmed at the run's size
    In.FinishInput();
}

TEST_F(InputTest, LoopEndingAtPcmBytesDeliversTheLastBlockAndRestartsOnTheNextCall) {
    In.FillFrames(10);  // 40 bytes
    In.BlockLimit = 16;
    In.SetLoop(true);
    In.StartInput();
    // 0-16, 16-32, 32-40 reaches PcmBytes and is delivered; the next call restarts at 0.
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 16;
    for (const std::uint32_t expected : {16u, 16u, 8u, 16u}) {
        bytes = 16;
        In.PullData(data, bytes);
        EXPECT_EQ(bytes, expected);
    }
    EXPECT_EQ(In.SeekCount, 1);
    EXPECT_EQ(In.LastSeek, 0);
    In.FinishInput();
    // Read as the output does: every pass is the whole data.
    In.StartInput();
    const auto got = ReadRun(In, 16, 160);
    std::vector<std::uint8_t> want;
    for (int pass = 0; pass < 4; ++pass) {
        want.insert(want.end(), In.Data.begin(), In.Data.end());
    }
    EXPECT_EQ(got, want);
    In.FinishInput();
}

TEST_F(InputTest, RunThatFailsToOpenAfterALoopingRunHasNoData) {
    // The previous run ends (stopped) right after a restart read that reached PcmBytes.
    In.FillFrames(10);
    In.BlockLimit = 64;
    In.SetLoop(true);
    In.StartInput();
    EXPECT_EQ(ReadRun(In, 40, 40).size(), 40u);
    In.FinishInput();
    // The next run's BeginRead fails after opening the source: the run sees the end of data at once.
    In.ScriptRate = 0;
    In.StartInput();
    ASSERT_TRUE(In.GetEndOfData());
    const int seeks = In.SeekCount;
    const int reads = In.Reads;
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&In);
    std::uint32_t bytes = 40;
    In.PullData(data, bytes);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(In.SeekCount, seeks);
    EXPECT_EQ(In.Reads, reads);
    In.FinishInput();
}

// A looping run read as the output does: every pass is the whole data from the start sample on.
struct LoopCase {
    const char* Name;
    std::int64_t Frames;       // 0: no data at all
    bool UnknownLength;        // the end is an empty read, not PcmBytes
    std::uint32_t BlockLimit;  // 0: the reader's own
    std::int64_t StartSample;
    bool Seekable;
    std::uint32_t Request;
    std::size_t MaxBytes;
    int Passes;  // of frames [StartSample, Frames - 1]
};

class InputLoopTest : public InputTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(InputLoopTest, EveryPassIsTheWholeData) {
    const LoopCase c = GetParam();
    if (c.Frames == 0) {
        In.Data.clear();
    } else {
        In.FillFrames(c.Frames);
    }
    if (c.UnknownLength) {
        In.ReportedPcm = 0;
    }
    if (c.BlockLimit != 0) {
        In.BlockLimit = c.BlockLimit;
    }
    if (c.StartSample != 0) {
        In.SetStartSample(c.StartSample);
    }
    In.Seekable = c.Seekable;
    In.SetLoop(true);
    In.StartInput();
    const auto got = ReadRun(In, c.Request, c.MaxBytes);
    std::vector<std::uint8_t> want;
    for (int pass = 0; pass < c.Passes; ++pass) {
        const auto f = Frames(In, c.StartSample, c.Frames - 1);
        want.insert(want.end(), f.begin(), f.end());
    }
    EXPECT_EQ(got, want);
    if (c.Passes == 0) {
        // Nothing to loop over: the run has ended.
        std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&In);
        std::uint32_t bytes = c.Request;
        In.PullData(data, bytes);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(bytes, 0u);
    }
    In.FinishInput();
}

INSTANTIATE_TEST_SUITE_P(Loops, InputLoopTest,
                         ::testing::Values(
                             // Data handed out in one block keeps looping.
                             LoopCase{"ShorterThanOneBlock", 10, false, 64, 0, true, 40, 400, 10},
                             // The end found by an empty read loses nothing of the pass.
                             LoopCase{"EndingWithAnEmptyRead", 10, true, 16, 0, true, 8, 120, 3},
                             LoopCase{"RestartsAtTheStartSample", 10, true, 0, 6, true, 16, 48, 3},
                             LoopCase{"EmptyInputEnds", 0, false, 0, 0, true, 64, 1 << 20, 0},
                             // The restart's read finds the reader at its end: the run ends after one pass.
                             LoopCase{"ReaderThatCannotSeekContinuesWhereItStands", 10, true, 16, 0, false,
                                      16, 1000, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InputTest, StartInputSwallowsAFailedBeginRead) {
    In.FailOpen = true;
    EXPECT_NO_THROW(In.StartInput());
    EXPECT_TRUE(In.GetEndOfData());
    EXPECT_TRUE(ReadRun(In, 64).empty());
    In.FinishInput();
    EXPECT_FALSE(In.GetInRun());
}

TEST_F(InputTest, ZeroFrameSizeOrRateFailsBeginReadClearly) {
    for (auto [channels, rate] : {std::pair{0, 44100}, std::pair{2, 0}}) {
        TTestInput in(nullptr);
        in.ScriptChannels = channels;
        in.ScriptRate = rate;
        in.FillFrames(0);
        in.Data.resize(40);
        try {
            in.BeginRead();
            FAIL() << "BeginRead accepted " << channels << " channels at " << rate << " Hz";
        } catch (const EAuException& e) {
            EXPECT_NE(std::string(e.what()).find("frame size or sample rate is 0"), std::string::npos);
        }
        EXPECT_TRUE(in.GetInRun());  // until EndRead
        in.EndRead();
        EXPECT_FALSE(in.GetInRun());
    }
}

TEST_F(InputTest, FrameSizeOfAHugeFormatIsCutTo16BitsWithoutOverflow) {
    // 65281 channels of 65535 bits: the product leaves 32 bits; the frame size keeps its low 16 bits.
    TTestInput in(nullptr);
    in.ScriptChannels = 65281;
    in.ScriptBits = 65535;
    in.Data.resize(64);
    in.BeginRead();
    const std::int64_t expected = (std::int64_t{65281} * 65535 / 8) & 0xFFFF;
    EXPECT_EQ(in.GetFrameSize(), expected);
    in.EndRead();
}

TEST_F(InputTest, BeginReadRefusesAnOpenRunAndAMissingName) {
    In.BeginRead();
    try {
        In.BeginRead();
        FAIL();
    } catch (const EAuException& e) {
        EXPECT_STREQ(e.what(), "The component is Busy");
    }
    In.EndRead();
    TTestInput unnamed(nullptr);
    unnamed.SetFileName("");
    try {
        unnamed.BeginRead();
        FAIL();
    } catch (const EAuException& e) {
        EXPECT_STREQ(e.what(), "The file name is not assigned");
    }
    EXPECT_FALSE(unnamed.GetInRun());
}

TEST_F(InputTest, ValidOpensOnceAndTheRunUsesTheOpenSource) {
    TTestInput unnamed(nullptr);
    unnamed.SetFileName("");
    EXPECT_FALSE(unnamed.Valid());
    EXPECT_EQ(unnamed.Opens, 0);  // nothing opened without a name

    EXPECT_TRUE(In.Valid());
    EXPECT_TRUE(In.Valid());
    EXPECT_EQ(In.GetChannels(), 2);
    In.StartInput();
    EXPECT_EQ(In.Opens, 1);
    In.FinishInput();
    EXPECT_FALSE(In.SourceOpen());  // EndRead closes it
    EXPECT_EQ(In.Closes, 1);

    In.FailOpen = true;
    EXPECT_FALSE(In.Valid());
    In.FailOpen = false;
    EXPECT_TRUE(In.Valid());
    In.SetFileName("other.raw");  // closes the source
    EXPECT_FALSE(In.SourceOpen());
    EXPECT_EQ(In.GetWideFileName(), u"other.raw");
}

TEST_F(InputTest, FileNameIsConvertedToUtf16) {
    In.SetFileName("\xc3\xa4lar\xe2\x82\xac.wav");
    EXPECT_EQ(In.GetFileName(), "\xc3\xa4lar\xe2\x82\xac.wav");
    EXPECT_EQ(In.GetWideFileName(), u"\u00e4lar\u20ac.wav");
}

}  // namespace
}  // namespace norvaly::test
