/*
 * Tests reading and writing single keys of INI files through functions modelled on the Windows
 * profile API. Two tables drive most checks: a read case writes its text to a temporary file and
 * asks for one value through Get, and a write case changes one key and compares the whole file
 * afterwards. The single tests cover file mode, failed writes, refused input and reading back what
 * was written. New content goes through a temporary file named by ProfileTempFileName, so the
 * tests check that it is gone after success or block its name to force a failure.
 */
#include "platform/profile/ProfileString.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/profile/TempDir.h"

namespace norvaly::platform {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Returns exactly the characters the call reports. The buffer is filled with 'X' first, so a null
// at position n proves that the call wrote the terminator and did not count it. The size must be
// at least 1.
std::string Get(const std::string& file, std::string_view section, std::string_view key, std::string_view def,
                std::size_t bufferSize = 2048) {
    std::vector<char> buffer(bufferSize, 'X');
    const auto n = GetPrivateProfileString(section, key, def, buffer, file);
    EXPECT_EQ(buffer[n], '\0');
    return std::string(buffer.data(), n);
}

struct ReadCase {
    const char* Name;
    std::optional<std::string> File;  // nullopt: no file at all
    const char* Section;
    const char* Key;
    std::string Expected;
    // The size includes the terminating null, so the default leaves room for 2047 characters.
    std::size_t BufferSize = 2048;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueOrTheDefault) {
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir.File("config.ini");
    if (c.File) {
        WriteText(file, *c.File);
    }
    // The default is a word that no file contains, so a result of "dflt" shows that nothing was
    // found, while an empty result means the key exists without a value.
    EXPECT_EQ(Get(file, c.Section, c.Key, "dflt", c.BufferSize), c.Expected);
}

// Longer than the 2048-byte buffer, so the case below expects 2047 characters. In the same way a
// buffer of 3 cuts the default "dflt" to "df".
const std::string kLong(3000, 'a');

// The rows fix the parsing rules: names match in any letter case, outer blanks are dropped, and a
// line splits at its first equals sign, so "k= a = b " gives "a = b". Only the first section with
// a matching name is searched, so a key in a later section of the same name is not found.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileRead,
    ::testing::Values(
        ReadCase{"MissingFile", std::nullopt, "General", "time", "dflt"},
        ReadCase{"MissingSection", "[sound]\ntime=5\n", "General", "time", "dflt"},
        ReadCase{"MissingKey", "[General]\nshowhint=1\n", "General", "time", "dflt"},
        ReadCase{"Plain", "[General]\ntime=5\n", "General", "time", "5"},
        ReadCase{"OtherLetterCase", "[GENERAL]\nTiMe=5\n", "general", "TIME", "5"},
        ReadCase{"Trimmed", "  [ General ]  \n  time  =  7 \t\n", "General", "time", "7"},
        ReadCase{"EmptyValueIsNotTheDefault", "[General]\ntime=\n", "General", "time", ""},
        ReadCase{"ValueKeepsInnerBlanksAndEquals", "[s]\nk= a = b \n", "s", "k", "a = b"},
        ReadCase{"FirstKeyWins", "[General]\ntime=1\ntime=2\n", "General", "time", "1"},
        ReadCase{"FirstSectionWins", "[General]\nx=1\n[General]\ntime=2\n", "General", "time", "dflt"},
        ReadCase{"KeyOfAnotherSection", "[General]\n[sound]\ntime=3\n", "General", "time", "dflt"},
        ReadCase{"KeyBeforeAnySection", "time=4\n[General]\n", "General", "time", "dflt"},
        ReadCase{"CommentIsNoKey", "[General]\n;time=9\n", "General", "time", "dflt"},
        ReadCase{"CrLfLines", "[General]\r\ntime=8\r\n", "General", "time", "8"},
        ReadCase{"NoFinalLineEnd", "[General]\ntime=6", "General", "time", "6"},
        ReadCase{"LongValueCutToBuffer", "[s]\nk=" + kLong + "\n", "s", "k", std::string(2047, 'a')},
        ReadCase{"DefaultCutToBuffer", std::nullopt, "s", "k", "df", 3}),
    [](const auto& info) { return std::string(info.param.Name); });

// There is no room even for a terminator, so the result is 0 although the missing file would call
// for the default.
TEST(ProfileRead, EmptyBufferCopiesNothing) {
    EXPECT_EQ(GetPrivateProfileString("s", "k", "dflt", std::span<char>(), "/nonexistent/config.ini"), 0u);
}

struct WriteCase {
    const char* Name;
    // Without a value no file is created beforehand, and the write has to make one. The same holds
    // for File in ReadCase.
    std::optional<std::string> Before;
    const char* Section;
    const char* Key;
    const char* Value;
    std::string After;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyThatKey) {
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir.File("config.ini");
    if (c.Before) {
        WriteText(file, *c.Before);
    }
    ASSERT_TRUE(WritePrivateProfileString(c.Section, c.Key, c.Value, file));
    // Comparing the whole text also catches changes to comments, other keys, blank lines and line
    // endings.
    EXPECT_EQ(ReadText(file), c.After);
    EXPECT_FALSE(std::filesystem::exists(ProfileTempFileName(file)));
}

// A replaced line is written anew in the caller's spelling, so " TIME = 5 " becomes "time=7" while
// the later duplicate stays. A new key goes after the last non-blank line of its section, before
// the empty line that separates it from the next. Added lines take the line ending the file
// already uses.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileWrite,
    ::testing::Values(WriteCase{"NewFile", std::nullopt, "General", "time", "30", "[General]\ntime=30\n"},
                      WriteCase{"NewSectionAtEnd", "[General]\ntime=5\n", "sound", "loop", "1",
                                "[General]\ntime=5\n[sound]\nloop=1\n"},
                      WriteCase{"ReplacesFirstMatchInAnyCase", "[GENERAL]\n TIME = 5 \ntime=6\n", "General",
                                "time", "7", "[GENERAL]\ntime=7\ntime=6\n"},
                      WriteCase{"KeepsCommentsAndUnknownKeys",
                                "; written by hand\n[General]\n;old=1\ncolour=red\ntime=5\n[extra]\nx=y\n",
                                "General", "time", "10",
                                "; written by hand\n[General]\n;old=1\ncolour=red\ntime=10\n[extra]\nx=y\n"},
                      WriteCase{"NewKeyAfterTheSectionsLastLine", "[General]\ntime=5\n\n[sound]\nloop=0\n",
                                "General", "showhint", "1",
                                "[General]\ntime=5\nshowhint=1\n\n[sound]\nloop=0\n"},
                      WriteCase{"KeepsCrLf", "[General]\r\ntime=5\r\n", "General", "showicon", "0",
                                "[General]\r\ntime=5\r\nshowicon=0\r\n"},
                      WriteCase{"EndsAnUnterminatedLastLine", "[General]\ntime=5", "General", "time", "6",
                                "[General]\ntime=6\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The content passes through a newly created file, so the mode of the old one has to be carried
// over or a private file could become readable to others.
TEST(ProfileWrite, KeepsTheFileMode) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    WriteText(file, "[General]\ntime=5\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "6", file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Tests run as root, where a read-only directory is still writable. A directory standing where
// the temporary file goes makes the write fail for root too, and shows that the file itself is
// never touched before the new content is complete.
TEST(ProfileWrite, FailedWriteLeavesTheFileAsItWas) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    const std::string before = "[General]\ntime=5\n";
    WriteText(file, before);
    std::filesystem::create_directory(ProfileTempFileName(file));
    EXPECT_FALSE(WritePrivateProfileString("General", "time", "6", file));
    EXPECT_EQ(ReadText(file), before);
}

TEST(ProfileWrite, FailsUnderANonDirectory) {
    TempDir dir;
    WriteText(dir.File("plain"), "x");
    // The parent of this path is a regular file, so nothing can be created below it, not even by
    // root.
    EXPECT_FALSE(WritePrivateProfileString("General", "time", "6", dir.File("plain") + "/config.ini"));
}

// A line break in a value (a file name may hold one) would start lines of its own.
TEST(ProfileWrite, RefusesLineBreaksInsteadOfWritingExtraLines) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    const std::string before = "[sound]\nfilepath=/a.wav\n";
    WriteText(file, before);
    // Written as it is, this value would add a section header and a key of its own. The next calls
    // try a break in the key, a bracket that would end the header early, an equals sign that would
    // split the key, and an embedded null. All five must leave the file unchanged.
    EXPECT_FALSE(WritePrivateProfileString("sound", "filepath", "/b.wav\n[General]\ntime=1", file));
    EXPECT_FALSE(WritePrivateProfileString("sound", "file\rpath", "x", file));
    EXPECT_FALSE(WritePrivateProfileString("so]und", "filepath", "x", file));
    EXPECT_FALSE(WritePrivateProfileString("sound", "file=path", "x", file));
    // The explicit length keeps the null inside the value. Built from the literal alone, the view
    // would stop at "a".
    EXPECT_FALSE(WritePrivateProfileString("sound", "filepath", std::string_view("a\0b", 3), file));
    EXPECT_EQ(ReadText(file), before);
}

TEST(ProfileWrite, WrittenValueReadsBack) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    ASSERT_TRUE(WritePrivateProfileString("sound", "filepath", "  /music/alarm one.wav", file));
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "60", file));
    // The two leading blanks of the written value are lost on reading because values are trimmed,
    // while the blank inside the name survives. Both lookups use a different letter case for the
    // section than the write did.
    EXPECT_EQ(Get(file, "SOUND", "FilePath", ""), "/music/alarm one.wav");
    EXPECT_EQ(Get(file, "general", "time", ""), "60");
}

}  // namespace
}  // namespace norvaly::platform
