/*
 * Checks TIniFile on real files in a temporary directory: how text becomes integers, booleans and
 * strings, when the caller's default is used, and what a write leaves on disk. Reads through one
 * object answer from a single reading of the file, while each write goes to the file at once. A
 * missing file or a malformed value gives the default, but a file that is there and cannot be
 * read, or a write that fails, raises EIniFileException with the full path.
 */
#include "platform/settings/IniFile.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/settings/ProfileString.h"
#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

struct IntegerCase {
    const char* Name;
    std::optional<std::string> Value;  // nullopt: key missing
    std::int32_t Expected;             // with the default 42
};

class IniReadInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniReadInteger, ParsesOrGivesTheDefault) {
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir.File("config.ini");
    // An empty Value still writes the line "time=", while nullopt leaves the key out; both must
    // end in the default.
    WriteText(file, c.Value ? "[General]\ntime=" + *c.Value + "\n" : "[General]\n");
    EXPECT_EQ(TIniFile(file).ReadInteger("General", "time", 42), c.Expected);
}

// The whole value has to parse, otherwise the default is used: "7 minutes" gives 42, not 7.
// Decimals must fit a signed 32-bit integer, so 2147483648 gives 42. Hexadecimal may fill all 32
// bits and is taken as a bit pattern, so 0xFFFFFFFF is -1, while 0x100000000 needs a 33rd bit and
// gives 42.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadInteger,
    ::testing::Values(IntegerCase{"Missing", std::nullopt, 42}, IntegerCase{"Decimal", "7", 7},
                      IntegerCase{"Negative", "-5000", -5000}, IntegerCase{"Plus", "+7", 7},
                      IntegerCase{"Hex", "0x1E", 30}, IntegerCase{"HexCapitalX", "0X1e", 30},
                      IntegerCase{"HexTopBitIsNegative", "0xFFFFFFFF", -1},
                      IntegerCase{"HexTooWide", "0x100000000", 42}, IntegerCase{"HexPrefixOnly", "0x", 42},
                      IntegerCase{"HexGarbage", "0xZZ", 42}, IntegerCase{"Garbage", "garbage", 42},
                      IntegerCase{"TrailingText", "7 minutes", 42}, IntegerCase{"Empty", "", 42},
                      IntegerCase{"SignOnly", "-", 42}, IntegerCase{"TooLarge", "2147483648", 42},
                      IntegerCase{"Smallest", "-2147483648", INT32_MIN},
                      IntegerCase{"LeadingZeros", "007", 7}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IniFile, BooleansAreNonzeroIntegers) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    WriteText(file, "[sound]\na=1\nb=0\nc=2\nd=yes\n");
    TIniFile ini(file);
    EXPECT_TRUE(ini.ReadBool("sound", "a", false));
    EXPECT_FALSE(ini.ReadBool("sound", "b", true));
    EXPECT_TRUE(ini.ReadBool("sound", "c", false));
    // "yes" is not an integer, so the default comes back whichever way it is set.
    EXPECT_TRUE(ini.ReadBool("sound", "d", true));
    EXPECT_FALSE(ini.ReadBool("sound", "d", false));
    EXPECT_TRUE(ini.ReadBool("sound", "missing", true));
}

TEST(IniFile, ReadStringCutsAt2047Bytes) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    WriteText(file, "[sound]\nfilepath=" + std::string(3000, 'p') + "\n");
    // 2047 characters are what a 2048-byte buffer holds beside its terminating zero.
    EXPECT_EQ(TIniFile(file).ReadString("sound", "filepath", ""), std::string(2047, 'p'));
    EXPECT_EQ(TIniFile(dir.File("none.ini")).ReadString("sound", "filepath", "x"), "x");
}

TEST(IniFile, WritesDecimalsAndZeroOrOne) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    // The file does not exist yet; the first write creates it.
    TIniFile ini(file);
    ini.WriteInteger("General", "time", 30);
    ini.WriteBool("General", "showhint", true);
    ini.WriteBool("General", "showicon", false);
    ini.WriteInteger("sound", "volumelevel", -2000);
    ini.WriteString("sound", "filepath", "/a b.wav");
    // The object is still alive here, so the writes need no flush or destructor to reach the file.
    // Sections and keys stand in the order in which they were first written.
    EXPECT_EQ(ReadText(file),
              "[General]\ntime=30\nshowhint=1\nshowicon=0\n[sound]\nvolumelevel=-2000\nfilepath=/a b.wav\n");
}

// Root may write into read-only directories, so the failure comes from a directory standing where
// the temporary file goes (see the profile-string tests).
TEST(IniFile, FailedWriteRaisesWithTheFullPath) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    WriteText(file, "[General]\ntime=5\n");
    std::filesystem::create_directory(ProfileTempFileName(file));
    TIniFile ini(file);
    try {
        ini.WriteInteger("General", "time", 6);
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
    }
    EXPECT_EQ(ReadText(file), "[General]\ntime=5\n");
}

// A file that exists but cannot be read is reported, never taken for defaults; a write to it fails
// as any other write failure does and leaves it in place.
TEST(IniFile, UnreadableFileRaisesOnReadAndWrite) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Constructed outside the try blocks, so a bad file must not raise here but only at the read
    // or write.
    TIniFile ini(file);
    try {
        (void)ini.ReadInteger("General", "time", 30);
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to read " + file);
    }
    try {
        ini.WriteInteger("General", "time", 30);
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
    }
    // Putting a new file in its place would have turned the FIFO into a regular file.
    EXPECT_EQ(std::filesystem::status(file).type(), std::filesystem::file_type::fifo);
}

// One load reads the file once: every key comes from the same reading.
TEST(IniFile, ReadsTheFileOnce) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    WriteText(file, "[General]\ntime=5\nshowhint=0\n");
    const TIniFile ini(file);
    // By this read at the latest the object holds the content that later reads answer from.
    EXPECT_EQ(ini.ReadInteger("General", "time", 30), 5);
    WriteText(file, "[General]\ntime=7\nshowhint=1\n");
    // The first content has 0, while both the new content and the default would give true, so
    // false can only come from the earlier reading.
    EXPECT_FALSE(ini.ReadBool("General", "showhint", true));
    EXPECT_EQ(TIniFile(file).ReadInteger("General", "time", 30), 7);
}

TEST(IniFile, QuotedIntegerReads) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    // The quotes are dropped before the number is parsed; with them the text would be malformed
    // and give 30.
    WriteText(file, "[General]\ntime=\"60\"\n");
    EXPECT_EQ(TIniFile(file).ReadInteger("General", "time", 30), 60);
}

}  // namespace
}  // namespace norvaly::platform
