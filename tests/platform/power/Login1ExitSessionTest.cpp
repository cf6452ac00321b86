/*
 * Checks that power-off requests arrive as logind method calls on D-Bus, without using the
 * machine's own system bus. PrivateBus runs a dbus-daemon on a socket in a temporary directory,
 * FakeLogin1 claims the logind name there and hands over what it receives, and the session under
 * test gets the address of that bus. The daemon has to run before the fake connects, and the fake
 * has to own the name before a request is sent, or the call finds no receiver. Two tests need no
 * daemon: one uses an address where nothing listens, the other looks only at how the address is
 * chosen.
 */
#include "platform/power/Login1ExitSession.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

// POSIX leaves the declaration of this variable to the program. It hands the test's environment to
// the spawned daemon.
extern char** environ;

namespace norvaly::platform {
namespace {

using namespace std::chrono_literals;

// A dbus-daemon of our own on a socket in a temp dir: requests go there and nowhere else.
class PrivateBus {
  public:
    PrivateBus() {
        char pattern[] = "/tmp/norvaly-bus-test-XXXXXX";
        // mkdtemp writes the final name into the array, so the pattern cannot be a string
        // constant. On failure dir_ stays empty and Start reports false.
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        dir_ = pattern;
        socket_ = dir_ + "/system_bus_socket";
        config_ = dir_ + "/bus.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Start uses it. The policy allows everything explicitly because a bus denies what no rule
        // permits.
        std::ofstream(config_)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << socket_
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy>"
               "</busconfig>\n";
    }
    // The daemon is stopped before the directory with its socket and configuration is removed.
    ~PrivateBus() {
        Stop();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    // May be called again after Stop, since the configuration file stays in place and the address
    // does not change.
    bool Start() {
        const std::string configArg = "--config-file=" + config_;
        // With --nofork the daemon remains our direct child, so pid_ names the process that Stop
        // has to signal and reap.
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
        if (dir_.empty() || posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) {
            // A failed spawn leaves the value of pid_ unspecified. Zero tells Stop that there is
            // nothing to kill.
            pid_ = 0;
            return false;
        }
        // The socket file is the sign that the daemon is listening. The wait lasts at most 500 *
        // 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(socket_); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return std::filesystem::exists(socket_);
    }

    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child and makes sure the old daemon is gone before another one
            // uses the same path.
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        // A socket file left behind would make the next Start believe that the new daemon is
        // already listening.
        std::filesystem::remove(socket_);
    }

    std::string Address() const { return "unix:path=" + socket_; }

  private:
    std::string dir_, socket_, config_;
    pid_t pid_ = 0;
};

struct Call {
    std::string Destination, Path, Interface, Member, Signature;
    // Starts as true so that a call without a boolean argument fails the test's check for a
    // non-interactive request.
    bool Interactive = true;
    bool NoReply = false;
};

// Owns org.freedesktop.login1 on the private bus and hands over the method calls it receives.
class FakeLogin1 {
  public:
    // Failure is recorded in Ready and not asserted. DO_NOT_QUEUE makes the name request fail at
    // once if another connection owns the name, so Ready means that calls to logind arrive here.
    explicit FakeLogin1(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            Ready = false;
        }
        dbus_error_free(&error);
    }
    ~FakeLogin1() {
        if (connection_ != nullptr) {
            // libdbus requires a private connection to be closed before its last reference is
            // dropped.
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }

    // Returns the first method call that arrives and drops other messages, such as the signals the
    // bus sends when a name is acquired. Each read blocks for at most 20 ms, so the deadline is
    // checked often. Further calls stay queued for the next wait.
    std::optional<Call> WaitForCall(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            dbus_connection_read_write(connection_, 20);
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                std::optional<Call> call;
                if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    call.emplace();
                    call->Destination = Text(dbus_message_get_destination(message));
                    call->Path = Text(dbus_message_get_path(message));
                    call->Interface = Text(dbus_message_get_interface(message));
                    call->Member = Text(dbus_message_get_member(message));
                    call->Signature = Text(dbus_message_get_signature(message));
                    call->NoReply = dbus_message_get_no_reply(message) != 0;
                    dbus_bool_t interactive = TRUE;
                    // On a different signature this returns false and Interactive keeps its
                    // default. No error object is passed because a mismatch is an acceptable
                    // outcome here.
                    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &interactive,
                                              DBUS_TYPE_INVALID)) {
                        call->Interactive = interactive != 0;
                    }
                }
                // A popped message belongs to the caller. Its strings have already been copied
                // into the Call, so it can be released before returning.
                dbus_message_unref(message);
                if (call) {
                    return call;
                }
            }
        }
        return std::nullopt;
    }

    bool Ready = true;

  private:
    // libdbus returns null for a header field that is absent, and a std::string must not be built
    // from null.
    static std::string Text(const char* s) { return s != nullptr ? s : ""; }
    DBusConnection* connection_ = nullptr;
};

class Login1ExitSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!bus.Start()) {
            // Skipping in SetUp also keeps the test body from running, so a machine without
            // dbus-daemon reports a skip and not a failure.
            GTEST_SKIP() << "dbus-daemon is not available";
        }
    }
    PrivateBus bus;
};

TEST_F(Login1ExitSessionTest, PowerOffWithoutInteractionReachesLogind) {
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    Login1ExitSession session(bus.Address());
    EXPECT_EQ(session.BusAddress(), bus.Address());

    // The flags add up to 1 + 4 + 8 = 13, the number that the other requests pass directly.
    ASSERT_TRUE(session.ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE | EWX_POWEROFF, 0));
    const auto call = logind.WaitForCall(5s);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->Destination, "org.freedesktop.login1");
    EXPECT_EQ(call->Path, "/org/freedesktop/login1");
    EXPECT_EQ(call->Interface, "org.freedesktop.login1.Manager");
    EXPECT_EQ(call->Member, "PowerOff");
    EXPECT_EQ(call->Signature, "b");
    EXPECT_FALSE(call->Interactive);
    EXPECT_TRUE(call->NoReply);  // nobody waits for an answer

    // Each request is a new call.
    ASSERT_TRUE(session.ExitWindowsEx(13, 0));
    EXPECT_TRUE(logind.WaitForCall(5s).has_value());
}

TEST_F(Login1ExitSessionTest, OnlyPowerOffIsCarried) {
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    Login1ExitSession session(bus.Address());
    EXPECT_FALSE(session.ExitWindowsEx(EWX_LOGOFF, 0));
    EXPECT_FALSE(session.ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0));
    // One wait covers both refused requests, since either of them would show up as a call within
    // this time.
    EXPECT_FALSE(logind.WaitForCall(300ms).has_value());
}

TEST_F(Login1ExitSessionTest, ABusThatRestartsIsReachedAgain) {
    Login1ExitSession session(bus.Address());
    {
        // The inner scope closes this connection before the bus is stopped.
        FakeLogin1 logind(bus.Address());
        ASSERT_TRUE(session.ExitWindowsEx(13, 0));
        ASSERT_TRUE(logind.WaitForCall(5s).has_value());
    }
    bus.Stop();
    ASSERT_TRUE(bus.Start());
    // Name ownership ended with the old daemon, so a new fake has to claim the name on the new
    // one.
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    // The old connection is dead; the next request finds out and connects anew.
    ASSERT_TRUE(session.ExitWindowsEx(13, 0));
    EXPECT_TRUE(logind.WaitForCall(5s).has_value());
}

TEST(Login1ExitSession, NoBusIsASilentFailure) {
    const auto started = std::chrono::steady_clock::now();
    {
        Login1ExitSession session("unix:path=/nonexistent/norvaly-test/socket");
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(session.ExitWindowsEx(13, 0));  // queued; the caller never learns more
        }
        std::this_thread::sleep_for(50ms);  // let the worker try, and fail
    }
    // The session is destroyed before this check, so the time includes its destructor, which must
    // not hang on requests that cannot be delivered.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Login1ExitSession, TakesTheSystemBusAddressFromTheEnvironment) {
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/norvaly-private/system_bus_socket", 1);
    EXPECT_EQ(Login1ExitSession().BusAddress(), "unix:path=/tmp/norvaly-private/system_bus_socket");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(Login1ExitSession().BusAddress(), "unix:path=/var/run/dbus/system_bus_socket");
    if (old != nullptr) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    }
}

}  // namespace
}  // namespace norvaly::platform
