#pragma once
// For tests that play through the real ALSA library: a configuration of the test's own, so that no
// system or user file takes part, and the end of the pipe readers its file PCMs start.
#include <alsa/asoundlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvaly::test {

// Writes `text` to `file` and points ALSA at it; the next PCM opened reads it afresh.
inline void UseAlsaConfig(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
    snd_config_update_free_global();
}

// The processes this test process started and that have not ended (a pipe PCM's reader is one).
inline std::vector<pid_t> OwnChildren() {
    namespace fs = std::filesystem;
    std::vector<pid_t> result;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state != 'Z')
            result.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return result;
}

// Kills the readers that file PCMs into pipes started and waits (up to 10 s) until they are gone, so
// that the PCMs they held close before the next test.
inline void EndOwnChildren() {
    const auto children = OwnChildren();
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (pid_t pid : children)
        while (std::filesystem::exists("/proc/" + std::to_string(pid)) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace norvaly::test
