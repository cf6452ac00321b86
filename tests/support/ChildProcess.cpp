/*
 * Starts programs for tests, reads their output, waits for them with a time limit and ends them.
 * Start prepares the argument and environment arrays before it forks, and the new object then owns
 * the process and, when output is captured, the read end of a pipe. Wait records the exit, and the
 * destructor relies on that record to decide whether a signal is still due. RunCommand uses the
 * same pieces but sends output to a file, so a long output cannot block the child on a full pipe.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norvaly::platform::test {

namespace {

// Without an '=' the search gives npos and substr keeps the whole text, so a bare name is returned
// unchanged.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The pointers lead into the given strings, which must outlive the result and stay unmodified. The
// closing null pointer is how exec finds the end.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const ChildProcess::Options& options, char* const* argp, char* const* envp,
                            pid_t parent, int pipeWrite) {
    // The child ends with the test, even if the test crashes, so no daemon outlives it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal will follow; the changed parent id
    // reveals this.
    if (getppid() != parent) {
        _exit(127);
    }
    if (options.PassFd >= 0) {
        // dup2 onto the same number does nothing and would leave a close-on-exec flag in place, so
        // the flag is cleared directly. A copy made by dup2 starts without it.
        if (options.PassFd == 3) {
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(options.PassFd, 3);
        }
    }
    if (const int null = open("/dev/null", O_RDONLY); null >= 0) {
        dup2(null, STDIN_FILENO);
    }
    switch (options.Out) {
    case ChildProcess::Output::Inherit:
        break;
    case ChildProcess::Output::Capture:
        // The pipe's own descriptors close at exec, while this copy stays open in the program.
        dup2(pipeWrite, STDOUT_FILENO);
        break;
    case ChildProcess::Output::Discard:
        dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        break;
    case ChildProcess::Output::File:
        dup2(open(options.OutputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), STDOUT_FILENO);
        dup2(STDOUT_FILENO, STDERR_FILENO);
        break;
    }
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) {
        _exit(127);
    }
    // The program is searched for on the PATH of this process, not the one in envp. If exec fails,
    // the parent sees exit code 127 from Wait and no exception from Start.
    execvpe(argp[0], argp, envp);
    _exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& env, Output output) {
    Options options;
    options.Env = env;
    options.Out = output;
    return Start(argv, options);
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty()) {
        throw std::invalid_argument("ChildProcess: no program");
    }
    std::vector<std::string> env = options.WholeEnvironment ? options.Env : EnvironmentWith(options.Env);
    std::vector<std::string> args = argv;
    // Built before the fork, because allocating in the child could hang on a lock that another
    // thread held at that moment.
    const std::vector<char*> envp = CStrings(env);
    const std::vector<char*> argp = CStrings(args);

    const bool captureStdout = options.Out == Output::Capture;
    int pipeFds[2] = {-1, -1};
    if (captureStdout && pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        ExecChild(options, argp.data(), envp.data(), parent, pipeFds[1]);
    }
    if (captureStdout) {
        // While the parent keeps a write end open, reading would never reach the end of the
        // output, even after the child is gone.
        close(pipeFds[1]);
    }
    if (pid < 0) {
        if (captureStdout) {
            close(pipeFds[0]);
        }
        throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(errno));
    }
    // Without capture the descriptor is still -1, which ReadLine and the destructor take as
    // nothing to read or close.
    return std::make_unique<ChildProcess>(pid, pipeFds[0]);
}

// A child that has been collected must not be signalled, since its pid may already belong to
// another process. Otherwise it gets three seconds to act on SIGTERM before SIGKILL, and the
// blocking waitpid keeps it from staying a zombie.
ChildProcess::~ChildProcess() {
    if (!ended_) {
        kill(pid_, SIGTERM);
        if (Wait(3000) == -1 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (stdoutFd_ >= 0) {
        close(stdoutFd_);
    }
}

// Bytes after the first newline wait in buffered_ for the next call: having read "a\nb", it
// returns "a" and keeps "b". On timeout or end of output the result is empty, just as for a blank
// line, and an unfinished line is not returned.
std::string ChildProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stdoutFd_ >= 0) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{.fd = stdoutFd_, .events = POLLIN, .revents = 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            // A timeout or an interrupted poll returns to the top, where the deadline decides
            // whether to go on.
            continue;
        }
        char chunk[256];
        const ssize_t got = read(stdoutFd_, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
    return {};
}

// Returns -1 when the child is still running at the deadline or cannot be waited for. A limit of 0
// still checks once.
int ChildProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            ended_ = true;
            // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143, as
            // shells report it.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Tested before the failure of waitpid: on a later call the child is already collected and
        // waitpid fails, yet the stored status still answers.
        if (ended_) {
            return status_;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool HaveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        // For "/a::/b" this yields "/a", then an empty entry that is skipped, then "/b", where the
        // missing colon ends the loop.
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

RunResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout) {
    const TempDir dir("norvaly-run-");
    ChildProcess::Options options;
    options.Env = env;
    options.WholeEnvironment = true;
    options.Out = ChildProcess::Output::File;
    options.OutputFile = dir.File("output");
    RunResult result;
    {
        // The inner block destroys the child before the output is read, so a command that ran out
        // of time is stopped first; its ExitCode is then -1.
        const auto child = ChildProcess::Start(argv, options);
        result.ExitCode = child->Wait(static_cast<int>(timeout.count()));
    }
    result.Output = norvaly::test::ReadText(options.OutputFile);
    return result;
}

// Overrides win by name: "A=1" sets or replaces A, "A=" leaves it set but empty, and a bare "A"
// removes it. For repeated names the last one counts, and the map returns the entries in name
// order.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        merged[NameOf(text)] = text;
    }
    for (const std::string& text : overrides) {
        if (text.find('=') == std::string::npos) {
            merged.erase(text);
        } else {
            merged[NameOf(text)] = text;
        }
    }
    std::vector<std::string> env;
    env.reserve(merged.size());
    for (auto& [name, text] : merged) {
        env.push_back(std::move(text));
    }
    return env;
}

}  // namespace norvaly::platform::test
