// Where config.ini is read and written: the choice over a described system, and the folders and the
// first copy that a save to the user's own file makes on real files.
#include "platform/settings/SettingsPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// A described system: a path exists or is writable only if a test has put that exact string in the
// set, so "/usr/lib/norvaly/" and "/usr/lib/norvaly" are two different folders here. A fresh one
// has no files, no variables and no home.
struct FakeSystem {
    std::set<std::string> writable;
    std::set<std::string> files;
    std::map<std::string, std::string> env;
    std::string accountHome;

    // The four functions capture `this` and look things up when called, so later changes to the
    // fake are seen, and the fake must outlive each SettingsSystem taken from it.
    SettingsSystem Get() const {
        return {[this](const std::string& d) { return writable.count(d) > 0; },
                [this](const std::string& f) { return files.count(f) > 0; },
                [this](const char* name) {
                    const auto it = env.find(name);
                    // An unset variable and one set to nothing both come back empty, so the
                    // chooser cannot tell them apart.
                    return it == env.end() ? std::string() : it->second;
                },
                [this] { return accountHome; }};
    }
};

// The rows walk down the order of choice: an absolute XDG_CONFIG_HOME, then an absolute HOME with
// .config added, then the account's home. When none of them gives a folder, the expected path is
// empty, which stands for no user file.
TEST(UserSettingsFile, FollowsTheXdgBaseDirectoryRules) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string accountHome;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"config home given",
         {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}},
         "",
         "/cfg/norvaly/config.ini"},
        {"config home with a trailing slash", {{"XDG_CONFIG_HOME", "/cfg/"}}, "", "/cfg/norvaly/config.ini"},
        {"no config home", {{"HOME", "/home/u"}}, "", "/home/u/.config/norvaly/config.ini"},
        {"empty config home",
         {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u/"}},
         "",
         "/home/u/.config/norvaly/config.ini"},
        {"relative config home is ignored",
         {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}},
         "",
         "/home/u/.config/norvaly/config.ini"},
        {"relative home: the account's",
         {{"HOME", "home/u"}},
         "/var/lib/u",
         "/var/lib/u/.config/norvaly/config.ini"},
        {"no home: the account's", {}, "/var/lib/u", "/var/lib/u/.config/norvaly/config.ini"},
        {"home is the root", {{"HOME", "/"}}, "", "/.config/norvaly/config.ini"},
        {"config home is the root", {{"XDG_CONFIG_HOME", "/"}}, "", "/norvaly/config.ini"},
        {"no home at all", {{"HOME", ""}}, "", ""},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        fake.env = c.env;
        fake.accountHome = c.accountHome;
        EXPECT_EQ(UserSettingsFile(fake.Get()), c.expected) << c.name;
    }
}

// The order of the list is kept, while relative, empty and repeated entries drop out.
// "relative:/etc/xdg::/etc/xdg" splits into four entries and leaves one file. A list with nothing
// usable gives no file at all and does not fall back to /etc/xdg.
TEST(AdministratorSettingsFiles, FollowTheXdgConfigDirs) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"", {"/etc/xdg/norvaly/config.ini"}},
        {"/site", {"/site/norvaly/config.ini"}},
        {"/site/:/etc/xdg", {"/site/norvaly/config.ini", "/etc/xdg/norvaly/config.ini"}},
        {"relative:/etc/xdg::/etc/xdg", {"/etc/xdg/norvaly/config.ini"}},
        {"relative", {}},
    };
    for (const auto& [dirs, expected] : cases) {
        FakeSystem fake;
        // The empty row leaves the variable unset, so it checks the built-in default of /etc/xdg.
        if (*dirs != '\0') {
            fake.env["XDG_CONFIG_DIRS"] = dirs;
        }
        EXPECT_EQ(AdministratorSettingsFiles(fake.Get()), expected) << dirs;
    }
}

// Two things turn a program into a per-user one: the marker file beside it, or a folder that
// cannot be written. Read and Write can then differ: with a file beside the program and none of
// the user's, reading starts from the old file while saving goes to the user's own.
TEST(ChooseSettingsLocation, BesideACopyOfItsOwnInTheUsersFolderWhenInstalled) {
    const std::string dir = "/usr/lib/norvaly/";
    const std::string beside = dir + "config.ini";
    const std::string own = "/home/u/.config/norvaly/config.ini";
    struct Case {
        const char* name;
        bool installed;
        bool writable;
        bool besideExists;
        bool ownExists;
        std::string home;
        SettingsLocation expected;
    };
    const std::vector<Case> cases{
        {"a copy of its own", false, true, false, false, "/home/u", {{}, beside, beside, false}},
        {"a copy of its own, even with a file of the user's",
         false,
         true,
         true,
         true,
         "/home/u",
         {{}, beside, beside, false}},
        {"a copy in a folder the user may not write",
         false,
         false,
         true,
         false,
         "/home/u",
         {{}, beside, own, true}},
        {"installed, no file anywhere", true, true, false, false, "/home/u", {{}, own, own, true}},
        {"installed, an old file beside it and none of the user's",
         true,
         true,
         true,
         false,
         "/home/u",
         {{}, beside, own, true}},
        {"installed with the user's own file", true, false, true, true, "/home/u", {{}, own, own, true}},
        {"installed and no home: nothing to write, never beside it",
         true,
         true,
         true,
         false,
         "",
         {{}, beside, "", true}},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        if (c.installed) {
            // The marker's name is joined straight onto the folder, which is why `dir` has to end
            // in a slash.
            fake.files.insert(dir + kInstalledMarker);
        }
        if (c.writable) {
            fake.writable.insert(dir);
        }
        if (c.besideExists) {
            fake.files.insert(beside);
        }
        if (c.ownExists) {
            fake.files.insert(own);
        }
        // In the row with no home this sets HOME to an empty string, and the fake's account home
        // is empty as well, so no user path can be formed.
        fake.env["HOME"] = c.home;
        const auto got = ChooseSettingsLocation(dir, fake.Get());
        EXPECT_EQ(got.Read, c.expected.Read) << c.name;
        EXPECT_EQ(got.Write, c.expected.Write) << c.name;
        EXPECT_EQ(got.PerUser, c.expected.PerUser) << c.name;
        // No row sets XDG_CONFIG_DIRS, so the default list is expected throughout, and the empty
        // list in each row's expected value is not compared.
        EXPECT_EQ(got.Administrator, std::vector<std::string>{"/etc/xdg/norvaly/config.ini"}) << c.name;
    }
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If
// stat fails, the test is marked as failed and the zeroed struct gives mode 0; a fatal ASSERT
// cannot be used in a function that returns a value.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the umask for one test.
class ScopedUmask {
  public:
    // The umask belongs to the whole process, so the old one, which umask() returns, is put back
    // by the destructor even when an ASSERT leaves the test early.
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

  private:
    mode_t old_;
};

TEST(MakeSettingsFolders, CreatesEachMissingFolderPrivateAndLeavesOthersAlone) {
    TempDir dir;
    // Under this umask a folder made with the usual 0777 would end up 0755, so finding 0700 below
    // shows that the mode was asked for.
    const ScopedUmask mask(022);
    // Gives the existing folder a known mode other than 0700, so that a change to it would show.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string file = dir.File("home/.config/norvaly/config.ini");
    EXPECT_TRUE(MakeSettingsFolders(file));
    for (const char* folder : {"home", "home/.config", "home/.config/norvaly"}) {
        EXPECT_EQ(ModeOf(dir.File(folder)), 0700u) << folder;
    }
    EXPECT_EQ(ModeOf(dir.Path().string()), 0755u) << "an existing folder keeps its mode";
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file is the write's";
    EXPECT_TRUE(MakeSettingsFolders(file)) << "all there already";

    WriteText(dir.File("plain"), "x");
    // "plain" is a regular file, so no folder can be made below it and the failure has to be
    // reported.
    EXPECT_FALSE(MakeSettingsFolders(dir.File("plain/norvaly/config.ini")));
}

TEST(SeedSettingsFile, StartsTheUserFileAsACopyOfTheDefaultsOnlyOnce) {
    TempDir dir;
    // With this umask the two possible sources of the mode can be told apart: 0666 less 027 is
    // 0640, while the defaults' 0444 would give 0440.
    const ScopedUmask mask(027);
    const std::string defaults = dir.File("defaults.ini");
    const std::string own = dir.File("own.ini");
    WriteText(defaults, "[sound]\nfilepath=/usr/share/sounds/alarm.wav\n");
    ASSERT_EQ(chmod(defaults.c_str(), 0444), 0);

    EXPECT_TRUE(SeedSettingsFile(own, defaults));
    EXPECT_EQ(ReadText(own), ReadText(defaults));
    EXPECT_EQ(ModeOf(own), 0640u) << "0666 less the umask, not the defaults' mode";

    // Different text goes in first, so a second copy of the defaults could not pass unnoticed.
    WriteText(own, "[General]\ntime=5\n");
    EXPECT_FALSE(SeedSettingsFile(own, defaults)) << "an existing file is never replaced";
    EXPECT_EQ(ReadText(own), "[General]\ntime=5\n");
}

TEST(SeedSettingsFile, CopiesOnlyASmallRegularFile) {
    TempDir dir;
    const std::string own = dir.File("own.ini");
    EXPECT_FALSE(SeedSettingsFile(own, dir.File("missing.ini")));
    EXPECT_FALSE(SeedSettingsFile(own, dir.Path().string())) << "a directory";
    const std::string fifo = dir.File("fifo");
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
    // the test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(SeedSettingsFile(own, fifo)) << "a FIFO, without waiting for a writer";
    const std::string big = dir.File("big.ini");
    // One byte over the limit of 100 is refused, and the same 101 bytes pass with a limit of 101,
    // so the limit itself is allowed.
    WriteText(big, std::string(101, 'x'));
    EXPECT_FALSE(SeedSettingsFile(own, big, 100));
    // None of the refusals may leave a file behind, not even an empty one; the copy on the next
    // line would also fail if `own` existed.
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(SeedSettingsFile(own, big, 101));

    // A link left where the user's file goes is not followed.
    const std::string link = dir.File("link.ini");
    // The link points at a file that does not exist, so an open that followed it would create
    // elsewhere.ini.
    ASSERT_EQ(symlink(dir.File("elsewhere.ini").c_str(), link.c_str()), 0);
    EXPECT_FALSE(SeedSettingsFile(link, big, 101));
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.ini")));
}

// The steps depend on each other: the load before the save reads the file beside the program, the
// save makes the folder and the first copy, and only then does a load find the user's own file.
TEST(SettingsFileToSave, MakesTheUserFolderAndCopiesTheOldFileBesideAnInstalledProgram) {
    TempDir dir;
    const std::string program = dir.File("lib/norvaly") + "/";
    std::filesystem::create_directories(program);
    WriteText(program + "config.ini", "[sound]\nloop=1\n");
    WriteText(program + kInstalledMarker, "");
    FakeSystem fake;
    fake.env["XDG_CONFIG_HOME"] = dir.File("cfg");
    fake.writable.insert(program);  // as root: installed, yet writable
    // Permissions and variables come from the fake, but file checks go to the disk, so the marker,
    // the old file and the copy made by the save are seen as they appear and vanish.
    const SettingsSystem system{fake.Get().CanWriteDirectory, RealSettingsSystem().FileExists,
                                fake.Get().Environment, fake.Get().AccountHome};

    const std::string own = dir.File("cfg/norvaly/config.ini");
    EXPECT_EQ(SettingsFilesToLoad(program, system).Read, program + "config.ini");
    EXPECT_EQ(SettingsFileToSave(program, system), own);
    EXPECT_EQ(ModeOf(dir.File("cfg/norvaly")), 0700u);
    EXPECT_EQ(ReadText(own), "[sound]\nloop=1\n");
    EXPECT_EQ(SettingsFilesToLoad(program, system).Read, own);

    // Without the marker the writable folder counts as a copy of its own again, and the user's
    // file made above no longer matters.
    std::filesystem::remove(program + kInstalledMarker);
    EXPECT_EQ(SettingsFileToSave(program, system), program + "config.ini");
}

}  // namespace
}  // namespace norvaly::platform
