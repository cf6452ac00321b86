#pragma once
// Where config.ini is read and written. Beside the program while the user may write the program's
// directory (a per-user install, a copy in a folder of one's own). A program installed for everyone
// reads the user's own file under the XDG config directory when there is one, else the file beside
// the program (defaults an administrator ships), and writes the user's own file. Chosen anew at each
// load and each save, so nothing is cached across a change of permissions.
#include <functional>
#include <string>

#include "platform/profile/ProfileString.h"

namespace norvaly::platform {

// What the choice looks at. RealSettingsSystem() asks the system; tests hand in their own answers.
struct SettingsSystem {
    std::function<bool(const std::string& directory)> CanWriteDirectory;  // may create files in it
    std::function<bool(const std::string& file)> FileExists;
    std::function<std::string(const char* name)> Environment;  // empty when unset
    std::function<std::string()> AccountHome;                  // the user's home from the account database
};

const SettingsSystem& RealSettingsSystem();

struct SettingsLocation {
    std::string Read;
    std::string Write;
    bool PerUser = false;  // Write is the user's own file, not the one beside the program
};

// $XDG_CONFIG_HOME/norvaly/config.ini, or ~/.config/norvaly/config.ini when that variable is unset,
// empty or relative; the home is $HOME when absolute, else the account's. Empty without any home.
std::string UserSettingsFile(const SettingsSystem& system);

// `programDirectory` is the program's directory with its trailing separator.
SettingsLocation ChooseSettingsLocation(const std::string& programDirectory, const SettingsSystem& system);

// The file a load reads.
std::string SettingsFileToLoad(const std::string& programDirectory,
                               const SettingsSystem& system = RealSettingsSystem());

// The file a save writes. For the user's own file it first makes its folders (mode 0700) and, when
// the file is not there yet, starts it as a copy of the file beside the program, so that the keys a
// save leaves alone keep the values the last load read. Failures here are left to the write, which
// then reports the returned path.
std::string SettingsFileToSave(const std::string& programDirectory,
                               const SettingsSystem& system = RealSettingsSystem());

// Makes the folders above `file` that are missing, each with mode 0700. True when they all exist.
bool MakeSettingsFolders(const std::string& file);

// Copies `from` to `to` when `to` does not exist and `from` is a regular file of at most `limit` bytes;
// the copy is created with mode 0666 less the umask. True when a copy was made.
bool SeedSettingsFile(const std::string& to, const std::string& from,
                      std::size_t limit = kMaxProfileFileBytes);

}  // namespace norvaly::platform
