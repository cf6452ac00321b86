/*
 * Checks a reader that loads a whole file up to a size limit and returns a state along with the
 * text. The tests put small files into a temporary folder owned by the fixture and also read
 * system paths. They show that text comes back only when the file was read to its end, and that a
 * missing path is told apart from one that cannot be used.
 */
#include "platform/core/RegularFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

using test::TempDir;

class RegularFileTest : public ::testing::Test {
  protected:
    std::string Put(const std::string& name, const std::string& text) const {
        test::WriteText(dir_.File(name), text);
        return dir_.File(name);
    }
    TempDir dir_{"norvaly-regular-file-"};
};

TEST_F(RegularFileTest, ReadsAFileWholeUpToItsLimit) {
    const std::string text(5000, 'x');
    const std::string path = Put("a", text);
    // The limit is inclusive: 5000 bytes fit into a limit of exactly 5000.
    for (const std::size_t limit : {std::size_t{5000}, std::size_t{1} << 20}) {
        const FileText read = ReadRegularFile(path, limit);
        EXPECT_EQ(read.State, FileReadState::Read) << limit;
        EXPECT_EQ(read.Text, text) << limit;
    }
    // An empty file counts as read even with a limit of 0, so callers can tell it from a missing
    // one.
    const FileText empty = ReadRegularFile(Put("empty", ""), 0);
    EXPECT_EQ(empty.State, FileReadState::Read);
    EXPECT_EQ(empty.Text, "");
}

TEST_F(RegularFileTest, SaysWhyItReadNothing) {
    const std::string file = Put("file", "text");
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(dir_.File("fifo").c_str(), 0600), 0);
    struct Case {
        std::string Path;
        std::size_t Limit;
        FileReadState State;
    };
    // A path that goes through a regular file counts as missing, like one that does not exist. The
    // 4-byte file with a limit of 3 yields no text at all, not its first 3 bytes.
    const Case cases[] = {
        {dir_.File("none"), 100, FileReadState::Missing},
        {file + "/below-a-file", 100, FileReadState::Missing},
        {dir_.Path().string(), 100, FileReadState::Unreadable},  // a folder
        {dir_.File("fifo"), 100, FileReadState::Unreadable},     // refused, not waited on
        {"/dev/zero", 100, FileReadState::Unreadable},           // a device, endless
        {file, 3, FileReadState::Unreadable},                    // longer than allowed
    };
    for (const Case& c : cases) {
        const FileText read = ReadRegularFile(c.Path, c.Limit);
        EXPECT_EQ(read.State, c.State) << c.Path;
        EXPECT_EQ(read.Text, "") << c.Path;
    }
}

// /proc says its files are empty; they are read to their end all the same, within the limit.
TEST_F(RegularFileTest, ReadsAFileWhoseSizeIsNotKnownToItsEnd) {
    std::ifstream in("/proc/self/status");
    const std::string first((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(first.size(), 100u);
    const FileText read = ReadRegularFile("/proc/self/status", 1 << 16);
    ASSERT_EQ(read.State, FileReadState::Read);
    // The contents can change between two reads, so the test compares the start and a minimum
    // length, not the full text.
    EXPECT_EQ(read.Text.substr(0, 5), "Name:");
    EXPECT_GT(read.Text.size(), 100u);
    // The reported size of 0 would pass any check made up front, so the limit must also hold for
    // the bytes actually read.
    EXPECT_EQ(ReadRegularFile("/proc/self/status", 50).State, FileReadState::Unreadable);
}

}  // namespace
}  // namespace norvaly::platform
