// config.ini in layers: built-in defaults < the administrator's files < the user's file, with the
// administrator's [lock] fixing keys; on real files in a temporary directory.
#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/settings/IniFile.h"
#include "tests/support/TempDir.h"

namespace norvaly {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

// A system whose XDG_CONFIG_DIRS names two administrator's folders, site (the more important) and
// vendor, and whose program is a copy of its own in `program/`.
class Layers {
  public:
    // Only the program's folder is made here. The administrator's folders appear when their first
    // file is written, so a layer a test leaves alone has no file at all rather than an empty one.
    Layers() {
        std::filesystem::create_directories(dir_.File("program"));
        // Earlier entries outrank later ones, so site has to stand before vendor: swapped, the
        // case TheMoreImportantFolderWins would load 120 minutes instead of 60.
        env_["XDG_CONFIG_DIRS"] = dir_.File("site") + ":" + dir_.File("vendor");
        env_["HOME"] = dir_.File("home");
        system_ = {platform::RealSettingsSystem().CanWriteDirectory,
                   platform::RealSettingsSystem().FileExists,
                   [this](const char* name) {
                       // Looks only in the test's own map, so variables set on the machine cannot
                       // leak in; a name that is not there reads as an empty string. The lambda
                       // holds `this`, so a store must not use it after its Layers is gone.
                       const auto it = env_.find(name);
                       return it == env_.end() ? std::string() : it->second;
                   },
                   [] { return std::string(); }};
    }

    void Site(const std::string& text) { Admin("site", text); }
    void Vendor(const std::string& text) { Admin("vendor", text); }
    void User(const std::string& text) const { WriteText(UserFile(), text); }
    std::string UserFile() const { return dir_.File("program/config.ini"); }
    std::string SiteFile() const { return dir_.File("site/norvaly/config.ini"); }
    // Each call makes a new store, so a test that loads and then saves carries nothing over except
    // the files and the StoredSettings it holds itself.
    SettingsStore Store() const { return SettingsStore(dir_.File("program") + "/", system_); }

  private:
    // Makes the folder first, because writing the file would not create the missing directories
    // above it.
    void Admin(const std::string& folder, const std::string& text) {
        std::filesystem::create_directories(dir_.File(folder + "/norvaly"));
        WriteText(dir_.File(folder + "/norvaly/config.ini"), text);
    }

    TempDir dir_;
    std::map<std::string, std::string> env_;
    platform::SettingsSystem system_;
};

// One row: the text of up to three files, then what Load must return for them. A null text means
// the file is not written.
struct LayerCase {
    // Becomes part of the gtest name, so it must be letters and digits only and differ from row to
    // row.
    const char* Name;
    const char* Site;
    const char* Vendor;
    const char* User;
    std::int32_t Minutes;
    bool Loop;
    std::string SoundFile;
    bool TimeLocked;
    bool LoopLocked;
};

class SettingsLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(SettingsLayers, EachKeyComesFromTheFirstLayerThatHoldsIt) {
    const LayerCase& c = GetParam();
    Layers layers;
    if (c.Site != nullptr) {
        layers.Site(c.Site);
    }
    if (c.Vendor != nullptr) {
        layers.Vendor(c.Vendor);
    }
    if (c.User != nullptr) {
        layers.User(c.User);
    }
    const StoredSettings got = layers.Store().Load();
    EXPECT_EQ(got.Values.PowerOffMinutes, c.Minutes);
    EXPECT_EQ(got.Values.LoopSound, c.Loop);
    EXPECT_EQ(got.Values.SoundFile, c.SoundFile);
    EXPECT_EQ(got.Locks[SettingKey::Time], c.TimeLocked);
    EXPECT_EQ(got.Locks[SettingKey::Loop], c.LoopLocked);
    // Where neither lock is expected, this also shows that no other key came out locked.
    EXPECT_EQ(got.Locks.Any(), c.TimeLocked || c.LoopLocked);
}

// Lock entries are layered like values: in TheMoreImportantFolderMayUnlock site's loop=0 beats
// vendor's loop=1, so the user's loop=1 counts. The number under [lock] is a flag, not a value: in
// ALockWithoutAValueFixesTheBuiltInDefault time=1 there yields the default 30, neither 1 nor the
// user's 5.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLayers,
    ::testing::Values(
        LayerCase{"NoFileAnywhere", nullptr, nullptr, nullptr, 30, false, "", false, false},
        LayerCase{"AdministratorsDefaultsReachANewUser", "[General]\ntime=60\n[sound]\nfilepath=/s/a.wav\n",
                  nullptr, nullptr, 60, false, "/s/a.wav", false, false},
        LayerCase{"TheUsersFileOverridesThem", "[General]\ntime=60\n", nullptr, "[General]\ntime=5\n", 5,
                  false, "", false, false},
        LayerCase{"KeysTheUserLeftOutStayTheAdministrators", "[General]\ntime=60\n[sound]\nloop=1\n", nullptr,
                  "[General]\ntime=5\n", 5, true, "", false, false},
        LayerCase{"TheMoreImportantFolderWins", "[General]\ntime=60\n",
                  "[General]\ntime=120\n[sound]\nloop=1\n", nullptr, 60, true, "", false, false},
        LayerCase{"AValueThatDoesNotParseGivesWayToTheLayerBelow", "[General]\ntime=60\n", nullptr,
                  "[General]\ntime=soon\n", 60, false, "", false, false},
        LayerCase{"ALockedKeyIgnoresTheUsersFile", "[General]\ntime=60\n[lock]\ntime=1\n", nullptr,
                  "[General]\ntime=5\n", 60, false, "", true, false},
        LayerCase{"ALockWithoutAValueFixesTheBuiltInDefault", "[lock]\ntime=1\n", nullptr,
                  "[General]\ntime=5\n", 30, false, "", true, false},
        LayerCase{"ALockInTheLessImportantFolderHolds", nullptr, "[lock]\nloop=1\n[sound]\nloop=1\n",
                  "[sound]\nloop=0\n", 30, true, "", false, true},
        LayerCase{"TheMoreImportantFolderMayUnlock", "[lock]\nloop=0\n", "[lock]\nloop=1\n",
                  "[sound]\nloop=1\n", 30, true, "", false, false},
        LayerCase{"LockNamesIgnoreCaseAndAFalseOneLocksNothing",
                  "[LOCK]\nTime=1\nloop=0\n[General]\ntime=10\n", nullptr,
                  "[General]\ntime=5\n[sound]\nloop=1\n", 10, true, "", true, false},
        LayerCase{"ALockInTheUsersFileLocksNothing", "[General]\ntime=60\n", nullptr,
                  "[General]\ntime=5\n[lock]\ntime=1\n", 5, false, "", false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// TEST does not use the fixture class of the same name, so GetParam is not available here; the
// table's tests run under the prefix Table/.
TEST(SettingsLayers, AnUnreadableAdministratorsFileIsReportedLikeTheUsers) {
    Layers layers;
    // Written only to get the folders made; the file is then swapped for a directory, a path that
    // exists but cannot be read as text whichever user runs the test.
    layers.Site("");
    std::filesystem::remove(layers.SiteFile());
    std::filesystem::create_directory(layers.SiteFile());  // not a regular file
    try {
        layers.Store().Load();
        // FAIL returns from the test, so a Load that does not throw cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const platform::EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to read " + layers.SiteFile());
    }
}

TEST(SettingsLayers, ASaveLeavesLockedKeysOutOfTheUsersFile) {
    Layers layers;
    layers.Site("[lock]\ntime=1\nvolumelevel=1\n");
    // Starting from a loaded value brings along the locks that Load found, not just the settings.
    StoredSettings values = layers.Store().Load();
    // Time and volume are locked and get new values that must not reach the file; the sound switch
    // is not locked and must.
    values.Values.PowerOffMinutes = 5;
    values.Values.SoundEnabled = true;
    values.Values.VolumeLevel = -300;
    layers.Store().Save(values);
    // The whole text is compared, so this also fixes the order of the keys and that unlocked keys
    // nobody changed are written with their defaults, even an empty filepath.
    EXPECT_EQ(ReadText(layers.UserFile()),
              "[General]\nshowhint=1\nshowicon=1\n[sound]\nenablesound=1\nloop=0\nfilepath=\n");
}

}  // namespace
}  // namespace norvaly
