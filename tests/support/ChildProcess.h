#pragma once
// A helper process of a test (bus daemon, fake service, compositor): started with an argument
// vector, never a shell, and ended by its own pid when the object goes.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace norvaly::platform::test {

class ChildProcess {
  public:
    enum class Output {
        Inherit,  // the test's own standard output
        Capture,  // read with ReadLine
        Discard,
    };

    // `env` entries NAME=VALUE are added to (or replace those of) this process's environment.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& env = {},
                                               Output output = Output::Inherit);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of standard output without its newline; empty after timeoutMs or at its end.
    std::string ReadLine(int timeoutMs);
    // Waits up to timeoutMs for the process to end by itself; its exit status, or -1.
    int Wait(int timeoutMs);
    pid_t Pid() const { return pid_; }

    ChildProcess(pid_t pid, int stdoutFd) : pid_(pid), stdoutFd_(stdoutFd) {}

  private:
    pid_t pid_;
    int stdoutFd_;
    std::string buffered_;
    bool ended_ = false;
};

// Whether `program` is an executable file, or found on PATH.
bool HaveProgram(const std::string& program);

// A fresh directory under /tmp, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace norvaly::platform::test
