// `cmake --install` of this very build into a throw-away home: where the files land, the desktop
// entries, the installed command started through its link under Xvfb, and the uninstaller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvaly::platform::test::ChildProcess;
using norvaly::platform::test::EnvironmentWith;
using norvaly::platform::test::RunCommand;
using norvaly::platform::test::Xvfb;
using norvaly::test::TempDir;

namespace {

constexpr std::array kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One desktop entry value of the [Desktop Entry] group, still escaped.
std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// Reads an Exec value of a single argument the way a desktop does: string escapes, then the quoting,
// then "%%".
std::string ProgramOfExec(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            unescaped += value[i];
        }
    }
    std::string argument;
    if (unescaped.size() >= 2 && unescaped.front() == '"' && unescaped.back() == '"') {
        for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
            if (unescaped[i] == '\\' && i + 2 < unescaped.size()) {
                ++i;
            }
            argument += unescaped[i];
        }
    } else {
        if (unescaped.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos) {
            return "<unquoted reserved character in: " + unescaped + ">";
        }
        argument = unescaped;
    }
    std::string program;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        program += argument[i];
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') {
            ++i;
        }
    }
    return program;
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> PngSize(const fs::path& path) {
    const std::string data = ReadFile(path);
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            v = (v << 8) | static_cast<unsigned char>(data[at + i]);
        }
        return v;
    };
    return {be32(16), be32(20)};
}

// Every file and link below ROOT, relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink() || entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

std::vector<std::string> InstallCommand(const fs::path& prefix, const std::string& component = {}) {
    std::vector<std::string> argv{NORVALY_CMAKE_COMMAND, "--install", NORVALY_BINARY_DIR, "--prefix",
                                  prefix.string()};
    if (!component.empty()) {
        argv.insert(argv.end(), {"--component", component});
    }
    return argv;
}

class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home_);
        for (const std::string component : {"", "autostart"}) {
            const auto result = RunCommand(InstallCommand(prefix_, component), InstallEnv());
            ASSERT_EQ(result.ExitCode, 0) << result.Output;
        }
    }

    // The install sees only the temporary home; the caller's own config directory stays out of it.
    std::vector<std::string> InstallEnv() const {
        return EnvironmentWith({"HOME=" + home_.string(), "XDG_CONFIG_HOME", "DESTDIR"});
    }

    // A name with a blank, as many home directories' paths have somewhere.
    TempDir root_{"norvaly install "};
    const fs::path home_ = root_.Path() / "home";
    const fs::path prefix_ = home_ / ".local";
    const fs::path programDir_ = prefix_ / "lib/norvaly";
    const fs::path program_ = programDir_ / "norvaly";
    const fs::path command_ = prefix_ / "bin/norvaly";
    const fs::path menuEntry_ = prefix_ / "share/applications/norvaly.desktop";
    const fs::path autostartEntry_ = home_ / ".config/autostart/norvaly.desktop";
};

TEST_F(InstallTest, PutsEachFileWhereTheDesktopLooksForIt) {
    EXPECT_EQ(access(program_.c_str(), X_OK), 0) << program_;
    EXPECT_EQ(access((programDir_ / "uninstall.sh").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(programDir_ / "installed")) << "the program knows it is installed";

    // The command is a relative link to the real program, so the program's own path stays its directory.
    ASSERT_TRUE(fs::is_symlink(command_));
    EXPECT_EQ(fs::read_symlink(command_), "../lib/norvaly/norvaly");
    EXPECT_EQ(fs::canonical(command_), fs::canonical(program_));

    const std::string help = ReadFile(fs::path(NORVALY_BINARY_DIR) / "app/Help.htm");
    EXPECT_EQ(ReadFile(programDir_ / "Help.htm"), help);
    EXPECT_NE(help.find("Version " NORVALY_VERSION "<"), std::string::npos) << "the version of the build";

    const fs::path icons = prefix_ / "share/icons/hicolor";
    for (int size : kIconSizes) {
        const auto png = icons / (std::to_string(size) + "x" + std::to_string(size)) / "apps/norvaly.png";
        EXPECT_EQ(PngSize(png), std::make_pair(std::uint32_t(size), std::uint32_t(size))) << png;
    }
    EXPECT_NE(ReadFile(icons / "scalable/apps/norvaly.svg").find("<svg"), std::string::npos);

    EXPECT_TRUE(fs::is_regular_file(menuEntry_));
    EXPECT_TRUE(fs::is_regular_file(autostartEntry_));

    // The software centres' entry names the menu entry by its file name, the desktop file ID.
    const std::string metainfo = ReadFile(prefix_ / "share/metainfo/org.example.norvaly.metainfo.xml");
    EXPECT_NE(
        metainfo.find("<launchable type=\"desktop-id\">" + menuEntry_.filename().string() + "</launchable>"),
        std::string::npos)
        << metainfo;
    EXPECT_NE(metainfo.find("<release version=\"" NORVALY_VERSION "\""), std::string::npos) << metainfo;
}

TEST_F(InstallTest, DesktopEntriesAreValidAndStartTheInstalledCommand) {
    for (const auto& entry : {menuEntry_, autostartEntry_}) {
        const auto check = RunCommand({"desktop-file-validate", entry.string()}, EnvironmentWith({}));
        EXPECT_EQ(check.ExitCode, 0) << entry << "\n" << check.Output;
        EXPECT_EQ(check.Output, "") << entry;

        const std::string text = ReadFile(entry);
        EXPECT_EQ(ProgramOfExec(EntryValue(text, "Exec")), command_.string()) << text;
        EXPECT_EQ(EntryValue(text, "Icon"), "norvaly");
    }
    EXPECT_EQ(EntryValue(ReadFile(autostartEntry_), "NoDisplay"), "true");
    // The settings window's X11 class, so that a task bar files the window under this entry.
    EXPECT_EQ(EntryValue(ReadFile(menuEntry_), "StartupWMClass"), "TMainForm");
}

TEST_F(InstallTest, UninstallRemovesWhatTheInstallWroteAndKeepsTheSettings) {
    WriteFile(programDir_ / "config.ini", "[General]\ntime=0\n");
    WriteFile(prefix_ / "bin/other-tool", "#!/bin/sh\n");
    WriteFile(home_ / ".config/autostart/other.desktop", "[Desktop Entry]\n");

    const auto result = RunCommand({(programDir_ / "uninstall.sh").string()}, InstallEnv());
    ASSERT_EQ(result.ExitCode, 0) << result.Output;

    EXPECT_EQ(FilesBelow(home_),
              (std::set<std::string>{".local/lib/norvaly/config.ini", ".local/bin/other-tool",
                                     ".config/autostart/other.desktop"}));
    EXPECT_EQ(ReadFile(programDir_ / "config.ini"), "[General]\ntime=0\n");
    EXPECT_NE(result.Output.find("config.ini"), std::string::npos) << "tells the user what it kept";
}

// Prefixes that need the Exec quoting and escapes, installed through DESTDIR (nothing runs from them).
// A backslash is left out: CMake itself cannot install below such a path.
TEST(DesktopEntryExec, QuotesAndEscapesAwkwardPrefixes) {
    const std::vector<std::string> prefixes{"/opt/norvaly", "/opt/a b",        "/opt/$HOME",
                                            "/opt/100%",    "/opt/\"quoted\"", "/opt/`tick`; x&y"};
    for (const auto& prefix : prefixes) {
        TempDir stage;
        const auto result =
            RunCommand(InstallCommand(prefix, "Runtime"),
                       EnvironmentWith({"DESTDIR=" + stage.Path().string(), "XDG_CONFIG_HOME"}));
        ASSERT_EQ(result.ExitCode, 0) << prefix << "\n" << result.Output;
        const fs::path entry = stage.Path().string() + prefix + "/share/applications/norvaly.desktop";
        const std::string text = ReadFile(entry);
        EXPECT_EQ(ProgramOfExec(EntryValue(text, "Exec")), prefix + "/bin/norvaly") << text;
        const auto check = RunCommand({"desktop-file-validate", entry.string()}, EnvironmentWith({}));
        EXPECT_EQ(check.ExitCode, 0) << prefix << "\n" << check.Output;
    }
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

int ShellValue(const std::string& shell, const std::string& name) {
    const auto at = shell.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
}

// The real program, started through the command link, keeps its settings in the user's config folder,
// though it may write its own directory: it reads the "Never" period an earlier version kept beside
// it, and its OK button writes the settings to ~/.config/norvaly/config.ini, never beside itself.
TEST_F(InstallTest, InstalledCommandKeepsItsSettingsInTheUsersConfigFolder) {
    const fs::path old = programDir_ / "config.ini";
    WriteFile(old, "[General]\ntime=0\n");
    const fs::path config = home_ / ".config/norvaly/config.ini";
    const fs::path runtime = root_.Path() / "runtime";
    const fs::path work = root_.Path() / "work";
    fs::create_directories(work);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

    const Xvfb x("1024x768x24");
    ASSERT_NE(x.Display(), "") << "Xvfb did not start";
    // No session bus, and a system bus address that leads nowhere: nothing can reach a real logind.
    std::vector<std::string> env{
        "HOME=" + home_.string(),
        "XDG_CONFIG_DIRS=" + (root_.Path() / "xdg").string(),  // not the machine's
        "PATH=" + (prefix_ / "bin").string() + ":/usr/bin:/bin",
        "DISPLAY=" + x.Display(),
        "XDG_RUNTIME_DIR=" + runtime.string(),
        "QT_QPA_PLATFORM=xcb",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "no-session-bus").string(),
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (runtime / "no-system-bus").string()};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    const fs::path log = root_.Path() / "norvaly.log";
    ChildProcess::Options options;
    options.Env = env;
    options.WholeEnvironment = true;
    options.Out = ChildProcess::Output::File;
    options.OutputFile = log.string();
    options.WorkingDirectory = work.string();
    const auto program = ChildProcess::Start({command_.string()}, options);

    const auto tool = EnvironmentWith({"DISPLAY=" + x.Display()});
    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        window = Trim(
            RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program->Pid())}, tool)
                .Output);
        if (window.empty()) {
            ASSERT_EQ(program->Wait(100), -1) << "the program ended:\n" << ReadFile(log);
        }
    }
    ASSERT_FALSE(window.empty()) << "no window shown\n" << ReadFile(log);
    window = window.substr(0, window.find('\n'));

    // OK sits at 175,231 (75 x 25) of the 435 x 297 settings window, which is stretched evenly to fit
    // its captions in the font at hand: aim at the middle of the stretched place.
    const std::string geometry = RunCommand({"xdotool", "getwindowgeometry", "--shell", window}, tool).Output;
    const int left = ShellValue(geometry, "X");
    const int top = ShellValue(geometry, "Y");
    const double scale = ShellValue(geometry, "WIDTH") / 435.0;
    ASSERT_GE(left, 0) << geometry;
    ASSERT_GE(top, 0) << geometry;
    ASSERT_GE(scale, 1.0) << geometry;
    const auto click =
        RunCommand({"xdotool", "mousemove", "--sync", std::to_string(left + int(212.5 * scale)),
                    std::to_string(top + int(243.5 * scale)), "click", "1"},
                   tool);
    ASSERT_EQ(click.ExitCode, 0) << click.Output;

    std::string saved;
    for (int i = 0; i < 100 && saved.find("showicon") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        saved = ReadFile(config);
    }
    EXPECT_NE(saved.find("showicon"), std::string::npos) << "OK did not save in the user's folder:\n"
                                                         << saved << "\n"
                                                         << ReadFile(log);
    EXPECT_NE(saved.find("time=0"), std::string::npos) << "the period read from the file is written back\n"
                                                       << saved;
    EXPECT_FALSE(fs::exists(prefix_ / "bin/config.ini"));
    EXPECT_FALSE(fs::exists(work / "config.ini"));
    EXPECT_EQ(ReadFile(old), "[General]\ntime=0\n") << "nothing written beside the program";
    EXPECT_EQ(program->Wait(0), -1) << "OK only hides the window\n" << ReadFile(log);
    EXPECT_EQ(
        Trim(RunCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program->Pid())}, tool)
                 .Output),
        "")
        << "OK hides the window";

    // Started again by its real path, it finds the instance started through the link and hands over.
    const int status = ChildProcess::Start({program_.string()}, options)->Wait(20000);
    ASSERT_NE(status, -1) << "a second instance kept running\n" << ReadFile(log);
    EXPECT_EQ(status, 0) << ReadFile(log);
    EXPECT_EQ(program->Wait(0), -1) << ReadFile(log);
}

}  // namespace
