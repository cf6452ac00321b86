/*
 * Starts a program with posix_spawnp, polls for its end, and makes sure it is reaped. The wait
 * status, once stored, marks the process id as spent: waiting, signalling and the destructor all
 * check it before they touch the process. RunCommand builds on this by sending the output to a
 * temporary file and reading it back after the child is gone. EnvironmentWith prepares the
 * environment list such a run takes.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norvaly::test {

namespace {

// The pointers borrow from the given strings, which must outlive the spawn call. The closing null
// ends the array, as exec expects.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (const auto& s : strings) {
        result.push_back(const_cast<char*>(s.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty()) {
        throw std::invalid_argument("ChildProcess: empty argument vector");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, options.OutputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Both streams share one open file and its offset, so their output lands in the order it was
    // written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // File actions run in the order added: a relative OutputFile is opened before the directory
    // changes, while a relative program path with a slash is looked up after it.
    if (!options.WorkingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDirectory.c_str());
    }
    if (options.PassFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.PassFd, 3);
    }
    auto args = CStrings(argv);
    auto env = CStrings(options.Env);
    const int error = posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::to_string(error));
    }
}

ChildProcess::~ChildProcess() {
    // A reaped child's id may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
        } else if (r < 0 && errno != EINTR) {
            status_ = -1;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return status_;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0 && !status_) {
        kill(pid_, signal);
    }
}

RunResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout) {
    char name[] = "/tmp/norvaly-run-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    close(fd);
    RunResult result;
    {
        ChildProcess::Options options;
        options.Env = env;
        options.OutputFile = name;
        ChildProcess child(argv, options);
        if (const auto status = child.WaitFor(timeout); status && WIFEXITED(*status)) {
            result.ExitCode = WEXITSTATUS(*status);
        }
    }
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    result.Output = text.str();
    unlink(name);
    return result;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    // Without a '=' the whole entry is the name: "DESTDIR" drops "DESTDIR=/x" and adds nothing
    // back, while "DESTDIR=" sets it empty.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& o : overrides) {
            replaced = replaced || nameOf(o) == nameOf(entry);
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    for (const auto& o : overrides) {
        if (o.find('=') != std::string::npos) {
            env.push_back(o);
        }
    }
    return env;
}

}  // namespace norvaly::test
