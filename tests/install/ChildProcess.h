#pragma once
// A child process for tests that drive real programs: started with an exact argument vector and
// environment, its output sent to a file, killed and reaped when the object goes away.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace norvaly::test {

class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> Env;          // the child's whole environment
        std::string OutputFile = "/dev/null";  // stdout and stderr
        std::string WorkingDirectory;          // empty: this process's
        int PassFd = -1;                       // if set, handed to the child as descriptor 3
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // The wait status once the child has ended within the timeout; nullopt while it still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds timeout);
    void Signal(int signal);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct RunResult {
    int ExitCode = -1;  // -1: did not exit normally within the timeout
    std::string Output;
};

// Runs a command to its end (killed after the timeout), collecting stdout and stderr together.
RunResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// This process's environment with NAME=VALUE entries replaced or added, and NAME entries removed.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace norvaly::test
