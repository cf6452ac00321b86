#include "platform/core/WriteAll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace norvaly::platform {
namespace {

// A write that answers from a script: each entry is what one call returns (-EINTR etc. for an
// error), a positive count taking that many bytes at most.
struct ScriptedWrite {
    std::vector<ssize_t> Answers;
    std::string Written;
    std::size_t Calls = 0;

    ssize_t operator()(int, const void* data, std::size_t size) {
        const ssize_t answer = Calls < Answers.size() ? Answers[Calls] : static_cast<ssize_t>(size);
        ++Calls;
        if (answer < 0) {
            errno = static_cast<int>(-answer);
            return -1;
        }
        const std::size_t taken = std::min(size, static_cast<std::size_t>(answer));
        Written.append(static_cast<const char*>(data), taken);
        return static_cast<ssize_t>(taken);
    }
};

struct WriteCase {
    const char* Name;
    std::vector<ssize_t> Answers;
    bool Ok;
    int Errno;         // when not Ok
    std::string Kept;  // what reached the file
};

class WriteAllCase : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteAllCase, WritesAllOrSaysWhy) {
    const WriteCase& c = GetParam();
    ScriptedWrite script{c.Answers, {}, 0};
    errno = 0;
    const bool ok = WriteAll(3, "0123456789", std::ref(script));
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(script.Written, c.Kept);
    if (!c.Ok) {
        EXPECT_EQ(errno, c.Errno);
    }
    EXPECT_LE(script.Calls, c.Answers.size() + 1) << "no call after it is done or has failed";
}

INSTANTIATE_TEST_SUITE_P(Answers, WriteAllCase,
                         ::testing::Values(WriteCase{"AllAtOnce", {10}, true, 0, "0123456789"},
                                           WriteCase{"ShortWrites", {3, 3, 3}, true, 0, "0123456789"},
                                           WriteCase{
                                               "Interrupted", {-EINTR, 4, -EINTR}, true, 0, "0123456789"},
                                           WriteCase{"DiskFull", {4, -ENOSPC}, false, ENOSPC, "0123"},
                                           // A write that takes nothing would be asked again for ever.
                                           WriteCase{"NothingWritten", {4, 0}, false, EIO, "0123"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WriteAll, EmptyBufferNeedsNoCall) {
    ScriptedWrite script{{-EBADF}, {}, 0};
    EXPECT_TRUE(WriteAll(3, "", std::ref(script)));
    EXPECT_EQ(script.Calls, 0u);
}

}  // namespace
}  // namespace norvaly::platform
