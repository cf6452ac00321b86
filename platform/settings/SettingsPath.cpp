#include "platform/settings/SettingsPath.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/core/RegularFile.h"
#include "platform/core/WriteAll.h"

namespace norvaly::platform {

namespace {

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// Leaves "/" empty, so that a file name can follow after a slash.
std::string WithoutTrailingSlashes(std::string path) {
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string AccountHomeOfThisUser() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}


}  // namespace

const SettingsSystem& RealSettingsSystem() {
    static const SettingsSystem system{
        // Creating the file, or the temporary one that a write renames over it, needs both.
        [](const std::string& directory) { return access(directory.c_str(), W_OK | X_OK) == 0; },
        [](const std::string& file) {
            struct stat info {};
            return stat(file.c_str(), &info) == 0;
        },
        [](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
        },
        AccountHomeOfThisUser,
    };
    return system;
}

std::string UserSettingsFile(const SettingsSystem& system) {
    std::string config = system.Environment("XDG_CONFIG_HOME");
    if (!IsAbsolute(config)) {
        std::string home = system.Environment("HOME");
        if (!IsAbsolute(home)) {
            home = system.AccountHome();
        }
        if (!IsAbsolute(home)) {
            return {};
        }
        config = WithoutTrailingSlashes(home) + "/.config";
    }
    return WithoutTrailingSlashes(config) + "/norvaly/config.ini";
}

std::vector<std::string> AdministratorSettingsFiles(const SettingsSystem& system) {
    std::string dirs = system.Environment("XDG_CONFIG_DIRS");
    if (dirs.empty()) {
        dirs = "/etc/xdg";
    }
    std::vector<std::string> files;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        start = colon + 1;
        // Relative entries are invalid and ignored, as the base-directory rules say.
        if (!IsAbsolute(dir)) {
            continue;
        }
        std::string file = WithoutTrailingSlashes(dir) + "/norvaly/config.ini";
        if (std::find(files.begin(), files.end(), file) == files.end()) {
            files.push_back(std::move(file));
        }
    }
    return files;
}

SettingsLocation ChooseSettingsLocation(const std::string& programDirectory, const SettingsSystem& system) {
    SettingsLocation location;
    location.Administrator = AdministratorSettingsFiles(system);
    const std::string beside = programDirectory + "config.ini";
    const std::string directory = programDirectory.empty() ? std::string(".") : programDirectory;
    if (!system.FileExists(programDirectory + kInstalledMarker) && system.CanWriteDirectory(directory)) {
        location.Read = location.Write = beside;
        return location;
    }
    location.PerUser = true;
    location.Write = UserSettingsFile(system);
    const bool own = !location.Write.empty() && system.FileExists(location.Write);
    location.Read = own || !system.FileExists(beside) ? location.Write : beside;
    return location;
}

SettingsLocation SettingsFilesToLoad(const std::string& programDirectory, const SettingsSystem& system) {
    return ChooseSettingsLocation(programDirectory, system);
}

std::string SettingsFileToSave(const std::string& programDirectory, const SettingsSystem& system) {
    const SettingsLocation location = ChooseSettingsLocation(programDirectory, system);
    if (location.PerUser && !location.Write.empty() && MakeSettingsFolders(location.Write)) {
        SeedSettingsFile(location.Write, programDirectory + "config.ini");
    }
    return location.Write;
}

bool MakeSettingsFolders(const std::string& file) {
    const auto slash = file.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    const std::string folder = file.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    if (!MakeSettingsFolders(folder)) {
        return false;
    }
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool SeedSettingsFile(const std::string& to, const std::string& from, std::size_t limit) {
    struct stat existing {};
    if (lstat(to.c_str(), &existing) == 0) {
        return false;
    }
    const FileText source = ReadRegularFile(from, limit);
    if (source.State != FileReadState::Read) {
        return false;
    }
    // O_EXCL: never replaces what is there, and never follows a link someone left in its place.
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, source.Text);
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        unlink(to.c_str());
        return false;
    }
    return true;
}

}  // namespace norvaly::platform
