#pragma once
// Where config.ini is read and written, in layers: the built-in defaults, then the administrator's
// files ($XDG_CONFIG_DIRS/norvaly/config.ini, /etc/xdg by default), then the user's own file.
//
// A copy of the program in a folder of its own that its user may write (unpacked, portable) keeps
// the user's file beside itself. An installed program (its directory holds the install marker), or
// one in a folder the user may not write, keeps it in the user's XDG config folder and never writes
// beside itself, root included; a config.ini found beside it is read only while the user has no
// file of their own, and seeds that file at the first save. Chosen anew
// at each load and each save, so nothing is cached across a change of the system.
#include <functional>
#include <string>
#include <vector>

#include "platform/settings/ProfileString.h"

namespace norvaly::platform {

// What the choice looks at. RealSettingsSystem() asks the system; tests hand in their own answers.
struct SettingsSystem {
    std::function<bool(const std::string& directory)> CanWriteDirectory;  // may create files in it
    std::function<bool(const std::string& file)> FileExists;
    std::function<std::string(const char* name)> Environment;  // empty when unset
    std::function<std::string()> AccountHome;                  // the user's home from the account database
};

const SettingsSystem& RealSettingsSystem();

// The file an install puts beside the program to say that it is installed.
inline constexpr const char* kInstalledMarker = "installed";

struct SettingsLocation {
    std::vector<std::string> Administrator;  // the administrator's files, the most important first
    std::string Read;                        // the user's layer
    std::string Write;                       // empty when there is no home to keep it in
    bool PerUser = false;                    // Write is the user's own file, not the one beside the program
};

// $XDG_CONFIG_DIRS/norvaly/config.ini for each absolute entry ("/etc/xdg" when the variable is unset
// or empty), in the variable's order, each directory once.
std::vector<std::string> AdministratorSettingsFiles(const SettingsSystem& system);

// $XDG_CONFIG_HOME/norvaly/config.ini, or ~/.config/norvaly/config.ini when that variable is unset,
// empty or relative; the home is $HOME when absolute, else the account's. Empty without any home.
std::string UserSettingsFile(const SettingsSystem& system);

// `programDirectory` is the program's directory with its trailing separator.
SettingsLocation ChooseSettingsLocation(const std::string& programDirectory, const SettingsSystem& system);

// The files a load reads.
SettingsLocation SettingsFilesToLoad(const std::string& programDirectory,
                                     const SettingsSystem& system = RealSettingsSystem());

// The file a save writes (empty without a home). For the user's own file it first makes its folders
// (mode 0700) and, when the file is not there yet, starts it as a copy of the file beside the program,
// so that the keys a save leaves alone keep the values the last load read. Failures here are left to
// the write, which then reports the returned path.
std::string SettingsFileToSave(const std::string& programDirectory,
                               const SettingsSystem& system = RealSettingsSystem());

// Makes the folders above `file` that are missing, each with mode 0700. True when they all exist.
bool MakeSettingsFolders(const std::string& file);

// Copies `from` to `to` when `to` does not exist and `from` is a regular file of at most `limit` bytes;
// the copy is created with mode 0666 less the umask. True when a copy was made.
bool SeedSettingsFile(const std::string& to, const std::string& from,
                      std::size_t limit = kMaxProfileFileBytes);

}  // namespace norvaly::platform
