#pragma once
// A helper process of a test (bus daemon, fake service, compositor, the program itself): started
// with an argument vector, never a shell, and ended by its own pid when the object goes.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace norvaly::platform::test {

using norvaly::test::TempDir;

class ChildProcess {
  public:
    enum class Output {
        Inherit,  // the test's own standard output
        Capture,  // read with ReadLine
        Discard,
        File,  // standard output and error appended to Options::OutputFile
    };

    struct Options {
        // NAME=VALUE entries added to (or replacing those of) this process's environment; a bare
        // NAME removes it. With WholeEnvironment, Env is all the child gets.
        std::vector<std::string> Env;
        bool WholeEnvironment = false;
        Output Out = Output::Inherit;
        std::string OutputFile;
        std::string WorkingDirectory;  // empty: this process's
        int PassFd = -1;               // if set, handed to the child as its descriptor 3
    };

    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& env = {},
                                               Output output = Output::Inherit);
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of standard output without its newline; empty after timeoutMs or at its end.
    std::string ReadLine(int timeoutMs);
    // Waits up to timeoutMs for the process to end by itself; its exit status (128 + the signal
    // that ended it), or -1 while it still runs.
    int Wait(int timeoutMs);
    pid_t Pid() const { return pid_; }

    ChildProcess(pid_t pid, int stdoutFd) : pid_(pid), stdoutFd_(stdoutFd) {}

  private:
    pid_t pid_;
    int stdoutFd_;
    std::string buffered_;
    bool ended_ = false;
    int status_ = -1;
};

// Whether `program` is an executable file, or found on PATH.
bool HaveProgram(const std::string& program);

struct RunResult {
    int ExitCode = -1;  // -1: did not end within the timeout
    std::string Output;  // standard output and error together
};

// Runs a command to its end (ended after the timeout), with `env` as its whole environment.
RunResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// This process's environment with NAME=VALUE entries replaced or added, and bare NAME entries removed.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace norvaly::platform::test
