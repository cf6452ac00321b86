/*
 * Checks how raw input records read from a descriptor are sorted into activity, quiet or a device
 * that has gone. A pipe stands in for the device: the test writes records into one end, whole or
 * cut short, and the reader takes them from the other. The reader keeps state between reads, such
 * as the last value of an axis and the start of an unfinished record, so several tests call Read
 * more than once on the same object.
 */
#include "platform/input/InputEventReader.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace norvaly::platform {
namespace {

input_event Event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    // Zeroed first, so the timestamp is always zero and takes no part in the results.
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// The reading end is non-blocking, as the device is opened.
class Pipe {
  public:
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        read_ = fds[0];
        write_ = fds[1];
    }
    ~Pipe() {
        close(read_);
        CloseWriter();
    }
    // Sends at most the given number of bytes and keeps the remainder for WriteRest. The default,
    // SIZE_MAX, is cut down to the full size, which leaves nothing over.
    void Write(const std::vector<input_event>& events, std::size_t bytes = SIZE_MAX) {
        if (events.empty()) {
            return;
        }
        // Flattened to bytes so the cut can fall inside a record.
        std::vector<unsigned char> data(events.size() * sizeof(input_event));
        std::memcpy(data.data(), events.data(), data.size());
        Bytes(data.data(), std::min(bytes, data.size()));
        pending_.assign(data.begin() + static_cast<long>(std::min(bytes, data.size())), data.end());
    }
    void WriteRest() { Bytes(pending_.data(), pending_.size()); }
    void CloseWriter() {
        if (write_ >= 0) {
            close(write_);
            // Marks the end as closed, so the destructor does not close the same number again
            // after a test has called CloseWriter.
            write_ = -1;
        }
    }
    int Reader() const { return read_; }

  private:
    void Bytes(const unsigned char* data, std::size_t size) {
        // A short write fails the test here, since a record cut by accident would change what is
        // being tested.
        ASSERT_EQ(write(write_, data, size), static_cast<ssize_t>(size));
    }
    int read_ = -1, write_ = -1;
    std::vector<unsigned char> pending_;
};

using Result = InputEventReader::Result;

struct ReadCase {
    const char* Name;
    std::vector<input_event> Events;
    Result Expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.Name;
}

class ReaderTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTable, TellsActivityFromTheRest) {
    Pipe pipe;
    // Declared after the pipe, which closes this descriptor, so the reader is destroyed first.
    InputEventReader reader(pipe.Reader());
    pipe.Write(GetParam().Events);
    EXPECT_EQ(reader.Read(), GetParam().Expected);
    // The writing end is still open, so an empty pipe means quiet and not gone.
    EXPECT_EQ(reader.Read(), Result::Quiet) << "all of it was read";
}

INSTANTIATE_TEST_SUITE_P(
    Records, ReaderTable,
    ::testing::Values(
        ReadCase{"ButtonPress", {Event(EV_KEY, BTN_SOUTH, 1), Event(EV_SYN, SYN_REPORT, 0)}, Result::Activity},
        ReadCase{"ButtonRelease", {Event(EV_KEY, BTN_SOUTH, 0), Event(EV_SYN, SYN_REPORT, 0)}, Result::Activity},
        ReadCase{"StickMoves", {Event(EV_ABS, ABS_X, 12000), Event(EV_SYN, SYN_REPORT, 0)}, Result::Activity},
        ReadCase{"OnlySynchronisation", {Event(EV_SYN, SYN_REPORT, 0), Event(EV_SYN, SYN_DROPPED, 0)}, Result::Quiet},
        ReadCase{"OnlyMiscellany", {Event(EV_MSC, MSC_SCAN, 0x90001), Event(EV_FF, 0, 1)}, Result::Quiet},
        ReadCase{"Nothing", {}, Result::Quiet}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

TEST(InputEventReader, AnAxisCountsOnlyWhenItMoves) {
    Pipe pipe;
    InputEventReader reader(pipe.Reader());
    pipe.Write({Event(EV_ABS, ABS_Y, 300)});
    // The first value seen for an axis counts as movement, as there is nothing earlier to compare
    // it with.
    EXPECT_EQ(reader.Read(), Result::Activity);
    pipe.Write({Event(EV_ABS, ABS_Y, 300), Event(EV_SYN, SYN_REPORT, 0)});
    EXPECT_EQ(reader.Read(), Result::Quiet) << "the same value again";
    // A step of one unit is enough; no threshold is applied.
    pipe.Write({Event(EV_ABS, ABS_Y, 301)});
    EXPECT_EQ(reader.Read(), Result::Activity);
}

TEST(InputEventReader, ARecordCutBetweenTwoReadsIsPutTogether) {
    Pipe pipe;
    InputEventReader reader(pipe.Reader());
    // Sends the first record and five bytes of the second. Where a record takes 24 bytes, that is
    // 29 of 48, with 19 left for WriteRest.
    pipe.Write({Event(EV_SYN, SYN_REPORT, 0), Event(EV_KEY, BTN_EAST, 1)}, sizeof(input_event) + 5);
    // The complete record is only a synchronisation, and the five bytes must be kept without being
    // judged, or the press could not be completed below.
    EXPECT_EQ(reader.Read(), Result::Quiet);
    pipe.WriteRest();
    EXPECT_EQ(reader.Read(), Result::Activity);
}

TEST(InputEventReader, AnEndIsTheDeviceGoingAndWhatCameBeforeItStillCounts) {
    {
        Pipe pipe;
        InputEventReader reader(pipe.Reader());
        pipe.Write({Event(EV_KEY, BTN_SOUTH, 1)});
        pipe.CloseWriter();
        // Activity wins over Gone when one read meets both, so a caller has to ask Ended as well
        // to learn that the device has left.
        EXPECT_EQ(reader.Read(), Result::Activity) << "a press just before the unplugging";
        EXPECT_TRUE(reader.Ended());
    }
    {
        Pipe pipe;
        InputEventReader reader(pipe.Reader());
        pipe.Write({Event(EV_SYN, SYN_REPORT, 0)});
        pipe.CloseWriter();
        // With no activity before the end, the result itself is Gone.
        EXPECT_EQ(reader.Read(), Result::Gone);
        EXPECT_TRUE(reader.Ended());
    }
}

}  // namespace
}  // namespace norvaly::platform
