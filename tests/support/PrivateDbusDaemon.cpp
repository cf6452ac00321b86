/*
 * Writes a bus configuration once and runs dbus-daemon from it as a child process that can be
 * started, stalled and ended repeatedly. A null daemon_ means none is running: Pause and Resume
 * then do nothing and Pid gives 0. Start and the destructor both go through Stop, so an object has
 * at most one daemon.
 */
#include "tests/support/PrivateDbusDaemon.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

namespace norvaly::platform::test {

namespace {
// The interpreter that runs the fakes (`-m dbusmock`).
constexpr const char* kFakesPython = "/usr/bin/python3";
}  // namespace

PrivateDbusDaemon::PrivateDbusDaemon(Kind kind)
    : socket_(dir_.File("bus_socket")), config_(dir_.File("bus.conf")) {
    // The temporary stream closes with this statement, so the file is complete before Start hands
    // its path to the daemon.
    std::ofstream(config_) << "<busconfig><type>" << (kind == Kind::System ? "system" : "session")
                           << "</type><listen>unix:path=" << socket_
                           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow receive_sender=\"*\"/><allow own=\"*\"/><allow eavesdrop=\"true\"/>"
                              "</policy></busconfig>\n";
}

PrivateDbusDaemon::~PrivateDbusDaemon() {
    Stop();
}

bool PrivateDbusDaemon::Start() {
    Stop();
    daemon_ = ChildProcess::Start(
        {"dbus-daemon", "--config-file=" + config_, "--nofork", "--nopidfile", "--print-address"}, {},
        ChildProcess::Output::Capture);
    // The printed address is the ready signal; an empty line means the daemon ended first or 10 s
    // passed.
    if (daemon_->ReadLine(10'000).empty()) {
        daemon_.reset();
        return false;
    }
    return true;
}

void PrivateDbusDaemon::Pause() {
    if (daemon_ != nullptr) {
        kill(daemon_->Pid(), SIGSTOP);
    }
}

void PrivateDbusDaemon::Resume() {
    if (daemon_ != nullptr) {
        kill(daemon_->Pid(), SIGCONT);
    }
}

void PrivateDbusDaemon::Stop() {
    Resume();  // a stopped daemon would not see its end
    daemon_.reset();
    std::error_code ignored;
    // The error code keeps a failed removal from throwing, since the destructor comes through here
    // too.
    std::filesystem::remove(socket_, ignored);
}

pid_t PrivateDbusDaemon::Pid() const {
    return daemon_ != nullptr ? daemon_->Pid() : 0;
}

std::string PrivateBusMissing() {
    if (!HaveProgram("dbus-daemon")) {
        return "dbus-daemon is not installed";
    }
    if (ChildProcess::Start({kFakesPython, "-c", "import dbusmock"})->Wait(10'000) != 0) {
        return "python3-dbusmock is not installed";
    }
    return {};
}

}  // namespace norvaly::platform::test
