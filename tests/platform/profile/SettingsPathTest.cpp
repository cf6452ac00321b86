// Where config.ini is read and written: the choice over a described system, and the folders and the
// first copy that a save to the user's own file makes on real files.
#include "platform/profile/SettingsPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace norvaly::platform {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// The functions from Get() capture this, so a FakeSystem must outlive every SettingsSystem taken
// from it, and a change made to the sets afterwards is seen through them. Paths are compared as
// exact strings: "/opt/n/" and "/opt/n" are two different directories here.
struct FakeSystem {
    std::set<std::string> writable;
    std::set<std::string> files;
    std::map<std::string, std::string> env;
    std::string accountHome;

    SettingsSystem Get() const {
        return {[this](const std::string& d) { return writable.count(d) > 0; },
                [this](const std::string& f) { return files.count(f) > 0; },
                [this](const char* name) {
                    // find is used because operator[] would insert and does not compile in a const
                    // method. An unset variable and one set to "" both read as "", so the code
                    // under test cannot tell them apart.
                    const auto it = env.find(name);
                    return it == env.end() ? std::string() : it->second;
                },
                [this] { return accountHome; }};
    }
};

TEST(UserSettingsFile, FollowsTheXdgBaseDirectoryRules) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string accountHome;
        std::string expected;
    };
    // XDG_CONFIG_HOME comes first, then HOME, then the account's home, and a value that is empty
    // or does not start with "/" is passed over for the next. The result has one slash at each
    // joint: "/cfg/" gives "/cfg/norvaly/config.ini", and "/" gives "/norvaly/config.ini" rather
    // than "//norvaly/config.ini". With nothing left to use, the path is "".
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
        // A new fake for each row keeps one row's variables out of the next.
        FakeSystem fake;
        fake.env = c.env;
        fake.accountHome = c.accountHome;
        EXPECT_EQ(UserSettingsFile(fake.Get()), c.expected) << c.name;
    }
}

TEST(ChooseSettingsLocation, BesideTheProgramWhileItsDirectoryIsWritable) {
    // The directory carries its trailing slash, since "config.ini" is joined to it directly.
    const std::string dir = "/usr/lib/norvaly/";
    const std::string beside = dir + "config.ini";
    const std::string own = "/home/u/.config/norvaly/config.ini";
    struct Case {
        const char* name;
        bool dirWritable;
        bool ownExists;
        std::string home;
        SettingsLocation expected;
    };
    // Read and Write differ in one row only: with a read-only directory and no file of the user's
    // own yet, the defaults are read beside the program while a save goes to the user's path.
    // PerUser is true exactly where Write is the user's path, so the row without a home has it
    // false.
    const std::vector<Case> cases{
        {"writable directory", true, false, "/home/u", {beside, beside, false}},
        {"writable directory, even with a file of the user's own",
         true,
         true,
         "/home/u",
         {beside, beside, false}},
        {"read-only directory, no file of the user's: the defaults beside",
         false,
         false,
         "/home/u",
         {beside, own, true}},
        {"read-only directory with the user's own file", false, true, "/home/u", {own, own, true}},
        {"read-only directory and no home: beside, where a write fails and says so",
         false,
         false,
         "",
         {beside, beside, false}},
    };
    for (const auto& c : cases) {
        FakeSystem fake;
        if (c.dirWritable) {
            fake.writable.insert(dir);
        }
        if (c.ownExists) {
            fake.files.insert(own);
        }
        // An empty HOME together with the empty accountHome leaves no user path at all.
        fake.env["HOME"] = c.home;
        const auto got = ChooseSettingsLocation(dir, fake.Get());
        EXPECT_EQ(got.Read, c.expected.Read) << c.name;
        EXPECT_EQ(got.Write, c.expected.Write) << c.name;
        EXPECT_EQ(got.PerUser, c.expected.PerUser) << c.name;
        // The shortcut for loading has to agree with Read of the full choice in each row.
        EXPECT_EQ(SettingsFileToLoad(dir, fake.Get()), c.expected.Read) << c.name;
    }
}

TEST(ChooseSettingsLocation, AsksAboutTheProgramDirectoryEachTime) {
    FakeSystem fake;
    fake.env["HOME"] = "/home/u";
    // Taken once, before the directory's state changes. The later insert and clear reach it
    // through the captured pointer, so a choice remembered from an earlier call would fail here.
    const auto system = fake.Get();
    EXPECT_EQ(SettingsFileToLoad("/opt/n/", system), "/opt/n/config.ini");  // defaults beside
    fake.writable.insert("/opt/n/");
    EXPECT_EQ(ChooseSettingsLocation("/opt/n/", system).Write, "/opt/n/config.ini");
    fake.writable.clear();
    EXPECT_EQ(ChooseSettingsLocation("/opt/n/", system).Write, "/home/u/.config/norvaly/config.ini");
}

mode_t ModeOf(const std::string& path) {
    // Zeroed because a failed stat only records a failure and the function still returns a value.
    // The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and
    // sticky, so a stray special bit fails a comparison too.
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the umask for one test.
class ScopedUmask {
  public:
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so the destructor puts it back even when an ASSERT leaves the test early;
    // otherwise later tests would create files with the wrong modes.
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

  private:
    mode_t old_;
};

TEST(MakeSettingsFolders, CreatesEachMissingFolderPrivateAndLeavesOthersAlone) {
    TempDir dir;
    // Under 022 a folder made with the usual 0777 would come out as 0755, so the 0700 expected
    // below has to be asked for by the code.
    const ScopedUmask mask(022);
    // A mode other than 0700, so that tightening the existing folder by mistake would show.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string file = dir.File("home/.config/norvaly/config.ini");
    EXPECT_TRUE(MakeSettingsFolders(file));
    // The parents are checked as well as the last folder, because each of them was missing.
    for (const char* folder : {"home", "home/.config", "home/.config/norvaly"}) {
        EXPECT_EQ(ModeOf(dir.File(folder)), 0700u) << folder;
    }
    EXPECT_EQ(ModeOf(dir.Path().string()), 0755u) << "an existing folder keeps its mode";
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file is the write's";
    EXPECT_TRUE(MakeSettingsFolders(file)) << "all there already";

    // A regular file stands where a folder is needed, so no folder can be made beneath it.
    WriteText(dir.File("plain"), "x");
    EXPECT_FALSE(MakeSettingsFolders(dir.File("plain/norvaly/config.ini")));
}

TEST(SeedSettingsFile, StartsTheUserFileAsACopyOfTheDefaultsOnlyOnce) {
    TempDir dir;
    const ScopedUmask mask(027);
    const std::string defaults = dir.File("defaults.ini");
    const std::string own = dir.File("own.ini");
    WriteText(defaults, "[sound]\nfilepath=/usr/share/sounds/alarm.wav\n");
    // A read-only mode that must not be copied along: a user file with 0444 could not be saved to
    // later.
    ASSERT_EQ(chmod(defaults.c_str(), 0444), 0);

    EXPECT_TRUE(SeedSettingsFile(own, defaults));
    EXPECT_EQ(ReadText(own), ReadText(defaults));
    EXPECT_EQ(ModeOf(own), 0640u) << "0666 less the umask, not the defaults' mode";

    // Text that differs from the defaults, so a second copy over it would be noticed.
    WriteText(own, "[General]\ntime=5\n");
    EXPECT_FALSE(SeedSettingsFile(own, defaults)) << "an existing file is never replaced";
    EXPECT_EQ(ReadText(own), "[General]\ntime=5\n");
}

TEST(SeedSettingsFile, CopiesOnlyASmallRegularFile) {
    TempDir dir;
    // None of the refused sources below may leave a file here; the one check after them covers all
    // four.
    const std::string own = dir.File("own.ini");
    EXPECT_FALSE(SeedSettingsFile(own, dir.File("missing.ini")));
    EXPECT_FALSE(SeedSettingsFile(own, dir.Path().string())) << "a directory";
    const std::string fifo = dir.File("fifo");
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open would hang
    // the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(SeedSettingsFile(own, fifo)) << "a FIFO, without waiting for a writer";
    const std::string big = dir.File("big.ini");
    // The limit is inclusive: 101 bytes are refused with a limit of 100 and copied with a limit of
    // 101.
    WriteText(big, std::string(101, 'x'));
    EXPECT_FALSE(SeedSettingsFile(own, big, 100));
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(SeedSettingsFile(own, big, 101));

    // A link left where the user's file goes is not followed.
    const std::string link = dir.File("link.ini");
    // The link dangles, so an ordinary creating open would follow it and make elsewhere.ini.
    ASSERT_EQ(symlink(dir.File("elsewhere.ini").c_str(), link.c_str()), 0);
    EXPECT_FALSE(SeedSettingsFile(link, big, 101));
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.ini")));
}

TEST(SettingsFileToSave, MakesTheUserFolderAndCopiesTheDefaultsForAProgramInstalledForEveryone) {
    TempDir dir;
    const std::string program = dir.File("lib/norvaly") + "/";
    std::filesystem::create_directories(program);
    WriteText(program + "config.ini", "[sound]\nloop=1\n");
    // The test made this directory and could really write to it, so only the fake can present it
    // as read-only.
    FakeSystem fake;  // the program's directory is not writable
    fake.env["XDG_CONFIG_HOME"] = dir.File("cfg");
    // File existence is asked of the real system because the save creates a real file that the
    // later load has to find. The other answers stay faked; they point at fake, not at the
    // temporaries that Get() returns.
    const SettingsSystem system{fake.Get().CanWriteDirectory, RealSettingsSystem().FileExists,
                                fake.Get().Environment, fake.Get().AccountHome};

    const std::string own = dir.File("cfg/norvaly/config.ini");
    // Before the save the load goes to the defaults, and after it to the new copy, because the
    // user's file now exists.
    EXPECT_EQ(SettingsFileToLoad(program, system), program + "config.ini");
    EXPECT_EQ(SettingsFileToSave(program, system), own);
    EXPECT_EQ(ModeOf(dir.File("cfg/norvaly")), 0700u);
    EXPECT_EQ(ReadText(own), "[sound]\nloop=1\n");
    EXPECT_EQ(SettingsFileToLoad(program, system), own);

    // A writable program directory wins even though the user's own file is there by now.
    fake.writable.insert(program);
    EXPECT_EQ(SettingsFileToSave(program, system), program + "config.ini");
}

}  // namespace
}  // namespace norvaly::platform
