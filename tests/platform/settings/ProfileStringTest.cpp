/*
 * Checks reading and writing a single key of an INI file, mostly with tables of file content and
 * expected result. A read first sorts the file into Missing, Unreadable or Loaded and falls back
 * to the default unless the key is found. A write prepares the new content in a temporary file
 * beside the real one, under the name from ProfileTempFileName, before the real file changes. That
 * is why the write tests also look at modes, links, leftovers and what stands under the temporary
 * name.
 */
#include "platform/settings/ProfileString.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// Reads a value and checks the contract of the returned length: it leaves out the terminating
// zero, which must stand right after the text. bufferSize has to be at least 1, because buffer[n]
// is read even when n is 0.
std::string Get(const std::string& file, std::string_view section, std::string_view key, std::string_view def,
                std::size_t bufferSize = 2048) {
    // Filled with 'X' so that a terminator the function forgot to write is not hidden by a zero
    // that was there before.
    std::vector<char> buffer(bufferSize, 'X');
    const auto n = GetPrivateProfileString(section, key, def, buffer, file);
    EXPECT_EQ(buffer[n], '\0');
    return std::string(buffer.data(), n);
}

// BufferSize comes last with a default, so only a row about cutting has to give it.
struct ReadCase {
    const char* Name;
    std::optional<std::string> File;  // nullopt: no file at all
    const char* Section;
    const char* Key;
    std::string Expected;
    std::size_t BufferSize = 2048;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueOrTheDefault) {
    const auto& c = GetParam();
    TempDir dir;
    const auto file = dir.File("config.ini");
    // Without content nothing is written and the path stays absent, which is not the same case as
    // an empty file.
    if (c.File) {
        WriteText(file, *c.File);
    }
    // "dflt" is no row's stored value, so a default can be told from a found value, an empty one
    // included.
    EXPECT_EQ(Get(file, c.Section, c.Key, "dflt", c.BufferSize), c.Expected);
}

// Longer than the usual 2048-byte buffer, so that the read has to cut it.
const std::string kLong(3000, 'a');

// Values are trimmed first, then one matching pair of quotes is dropped, so blanks inside quotes
// survive and ""a"" becomes "a" with its inner pair. Only the first section of a name is searched,
// even when the key stands in a second one. A cut leaves room for the terminator: 3 bytes hold
// "df". The text "[s]\nk=v\n" is 8 bytes, so kMaxProfileFileBytes - 8 line ends fill the limit
// exactly and are read, while one more makes the file unread.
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
        ReadCase{"DefaultCutToBuffer", std::nullopt, "s", "k", "df", 3},
        ReadCase{"DoubleQuotesDropped", "[General]\ntime=\"60\"\n", "General", "time", "60"},
        ReadCase{"SingleQuotesKeepInnerBlanks", "[s]\nk = ' /x y.mp3 ' \n", "s", "k", " /x y.mp3 "},
        ReadCase{"OnlyOnePairDropped", "[s]\nk=\"\"a\"\"\n", "s", "k", "\"a\""},
        ReadCase{"UnmatchedQuotesKept", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
        ReadCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "\""},
        ReadCase{"EmptyQuotesGiveEmpty", "[s]\nk=''\n", "s", "k", ""},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[General]\r\ntime=9\r\n", "General", "time", "9"},
        ReadCase{"LargestFileRead", "[s]\nk=v\n" + std::string(kMaxProfileFileBytes - 8, '\n'), "s", "k",
                 "v"},
        ReadCase{"TooLargeIsUnread", "[s]\nk=v\n" + std::string(kMaxProfileFileBytes - 7, '\n'), "s", "k",
                 "dflt"}),
    [](const auto& info) { return std::string(info.param.Name); });

// What stands in place of the file decides only whether it is read: each must give the default
// at once, neither hang (FIFO) nor read without end (/dev/zero).
struct PeerCase {
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture. A fatal assertion
    // inside one leaves only that lambda; the lstat check in the test then stops it.
    void (*Make)(const std::string& file);
};

class ProfileFilePeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ProfileFilePeer, IsUnreadableAndNeverWritten) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    GetParam().Make(file);
    struct stat before {};
    // lstat looks at the link itself where stat would follow it to the device.
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);
    // Unreadable has to stay apart from Missing, because a write creates a missing file but must
    // refuse this one.
    EXPECT_EQ(LoadProfileFile(file).State, ProfileFileState::Unreadable);
    EXPECT_EQ(Get(file, "General", "time", "dflt"), "dflt");
    EXPECT_FALSE(WritePrivateProfileString("General", "time", "0", file));
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    // An unchanged inode shows that nothing was renamed over the entry, and the mode covers both
    // its type and its permissions.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ProfileFilePeer,
    ::testing::Values(PeerCase{"Fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
                      PeerCase{"LinkToDevZero",
                               [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); }},
                      PeerCase{"Directory",
                               [](const std::string& f) { std::filesystem::create_directory(f); }},
                      PeerCase{"FiveMegabytesOfNewlines",
                               [](const std::string& f) {
                                   // 5 << 20 is 5'242'880 bytes, over the size limit. The key
                                   // stands at the very start with value 0, so getting "dflt"
                                   // shows that no part of an oversized file is used.
                                   WriteText(f, "[General]\ntime=0\n" + std::string(5 << 20, '\n'));
                               }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ProfileRead, MissingFileOrDirectoryIsMissing) {
    TempDir dir;
    EXPECT_EQ(LoadProfileFile(dir.File("config.ini")).State, ProfileFileState::Missing);
    // A missing parent directory counts the same as a missing file.
    EXPECT_EQ(LoadProfileFile(dir.File("none/config.ini")).State, ProfileFileState::Missing);
    // An empty file is Loaded: it exists and simply has no keys.
    WriteText(dir.File("config.ini"), "");
    EXPECT_EQ(LoadProfileFile(dir.File("config.ini")).State, ProfileFileState::Loaded);
}

TEST(ProfileRead, EmptyBufferCopiesNothing) {
    // There is no room even for the terminator, so nothing may be written through the span.
    EXPECT_EQ(GetPrivateProfileString("s", "k", "dflt", std::span<char>(), "/nonexistent/config.ini"), 0u);
}

// After is the complete file, compared byte for byte, so a change to any other line fails the row.
struct WriteCase {
    const char* Name;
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
    EXPECT_EQ(ReadText(file), c.After);
    EXPECT_FALSE(std::filesystem::exists(ProfileTempFileName(file)));
}

// A replaced line is written anew as key=value in the caller's spelling: " TIME = 5 " becomes
// "time=7", and a later duplicate stays as it is. A new key goes after the section's last line
// that is not blank, which keeps the empty line before the next header. Added lines take the
// file's own line ending, and an unterminated last line gets one when replaced. Quotes around an
// old value are not carried over.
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
                                "[General]\ntime=6\n"},
                      WriteCase{"KeepsTheByteOrderMark", "\xEF\xBB\xBF[General]\ntime=5\n", "General", "time",
                                "6", "\xEF\xBB\xBF[General]\ntime=6\n"},
                      WriteCase{"ReplacesAQuotedValue", "[sound]\nfilepath=\"/a b.wav\"\n", "sound",
                                "filepath", "/c.wav", "[sound]\nfilepath=/c.wav\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ProfileWrite, KeepsTheFileMode) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    WriteText(file, "[General]\ntime=5\n");
    // Narrower than what a new file gets under a common umask, so the mode has to be carried over
    // on purpose.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "6", file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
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

// Root passes every access check, so the read-only mode alone must stop the write.
TEST(ProfileWrite, ReadOnlyFileIsNotReplaced) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    const std::string before = "[General]\ntime=0\n";
    WriteText(file, before);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(WritePrivateProfileString("General", "time", "30", file));
    EXPECT_EQ(ReadText(file), before);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // The refusal must not leave a temporary file behind either.
    EXPECT_FALSE(std::filesystem::exists(ProfileTempFileName(file)));
}

// A linked settings file (dotfiles) is written where it lives; the link stays a link.
TEST(ProfileWrite, WritesThroughASymbolicLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "dotfiles");
    const auto target = dir.File("dotfiles/norvaly.ini");
    const auto link = dir.File("config.ini");
    WriteText(target, "[General]\ntime=5\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The link text is relative, so it has to be resolved from the link's own directory and not
    // from the process's working directory.
    std::filesystem::create_symlink("dotfiles/norvaly.ini", link);
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "60", link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadText(target), "[General]\ntime=60\n");
    // The mode to keep is the target's 0640, which is why stat is used on the target's path.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The temporary name can be formed from either path, so both are checked for leftovers.
    EXPECT_FALSE(std::filesystem::exists(ProfileTempFileName(target)));
    EXPECT_FALSE(std::filesystem::exists(ProfileTempFileName(link)));
}

TEST(ProfileWrite, DanglingLinkCreatesItsTarget) {
    TempDir dir;
    const auto link = dir.File("config.ini");
    // The target does not exist, so the write has to create real.ini and must not put a regular
    // file in place of the link.
    std::filesystem::create_symlink(dir.File("real.ini"), link);
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "5", link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadText(dir.File("real.ini")), "[General]\ntime=5\n");
}

TEST(ProfileWrite, NewFileHonoursTheUmask) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    // The umask holds for the whole process, so it is restored right after the call, before an
    // assertion can leave the test. 0666 less 027 gives the expected 0640.
    const mode_t saved = ::umask(027);
    const bool written = WritePrivateProfileString("General", "time", "5", file);
    ::umask(saved);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A temporary file left by an earlier process with the same number does not block saving.
TEST(ProfileWrite, ReplacesAStaleTemporaryFile) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    // A regular file under the temporary name is replaced, unlike a directory there, which makes
    // the write fail.
    WriteText(ProfileTempFileName(file), "stale");
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "5", file));
    EXPECT_EQ(ReadText(file), "[General]\ntime=5\n");
    EXPECT_FALSE(std::filesystem::exists(ProfileTempFileName(file)));
}

TEST(ProfileWrite, FailsUnderANonDirectory) {
    TempDir dir;
    // The parent in the path is a regular file, so neither the settings file nor a temporary one
    // can be created under it.
    WriteText(dir.File("plain"), "x");
    EXPECT_FALSE(WritePrivateProfileString("General", "time", "6", dir.File("plain") + "/config.ini"));
}

// A line break in a value (a file name may hold one) would start lines of its own.
TEST(ProfileWrite, RefusesLineBreaksInsteadOfWritingExtraLines) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    const std::string before = "[sound]\nfilepath=/a.wav\n";
    WriteText(file, before);
    // The text after the line break would read as a section and key of its own and set time to 1.
    EXPECT_FALSE(WritePrivateProfileString("sound", "filepath", "/b.wav\n[General]\ntime=1", file));
    EXPECT_FALSE(WritePrivateProfileString("sound", "file\rpath", "x", file));
    // A "]" would end the header early, and a "=" in the key would move the start of the value, so
    // neither could be found again under the name it was written with.
    EXPECT_FALSE(WritePrivateProfileString("so]und", "filepath", "x", file));
    EXPECT_FALSE(WritePrivateProfileString("sound", "file=path", "x", file));
    // The length is given explicitly because a plain literal would end at the zero byte and pass
    // only "a".
    EXPECT_FALSE(WritePrivateProfileString("sound", "filepath", std::string_view("a\0b", 3), file));
    EXPECT_FALSE(WritePrivateProfileString("sound", " [General]", "x", file));  // would read as a header
    // One comparison covers all the refused calls above, since none of them may change a byte.
    EXPECT_EQ(ReadText(file), before);
}

TEST(ProfileWrite, WrittenValueReadsBack) {
    TempDir dir;
    const auto file = dir.File("config.ini");
    ASSERT_TRUE(WritePrivateProfileString("sound", "filepath", "  /music/alarm one.wav", file));
    // The second write adds a section and must keep the value stored by the first.
    ASSERT_TRUE(WritePrivateProfileString("General", "time", "60", file));
    // The leading blanks do not survive the round trip, as values are read back trimmed, and the
    // section and key are found in other letter case.
    EXPECT_EQ(Get(file, "SOUND", "FilePath", ""), "/music/alarm one.wav");
    EXPECT_EQ(Get(file, "general", "time", ""), "60");
}

}  // namespace
}  // namespace norvaly::platform
