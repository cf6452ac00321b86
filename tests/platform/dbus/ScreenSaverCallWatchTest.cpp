// The screen-saver call watch against a service that only takes calls (python3-dbusmock standing
// for xscreensaver-systemd) on a private bus: the players' Inhibit and UnInhibit calls it follows,
// the callers and the owner that leave, and an end that never waits on the bus.
#include "platform/dbus/ScreenSaverCallWatch.h"

#include <dbus/dbus.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateDbusDaemon.h"
#include "tests/support/TestBusConnection.h"

namespace norvaly::platform::dbus {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
// Serves as both the bus name and the interface name in the calls below.
constexpr const char* kName = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/ScreenSaver";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Tests the condition before the deadline, so it is tried at least once, then every 5 ms for about
// 10 s. Returns false on timeout and leaves the failure to the caller's ASSERT.
bool Until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + 10s;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A player on a connection of its own; blocking calls are fine here (the service is another process).
class Player {
  public:
    explicit Player(const std::string& address) : connection_(test::OpenTestConnection(address)) {}
    // Drops the connection without ending the player's inhibitions. The player must make no calls
    // afterwards.
    void Leave() { connection_.reset(); }
    bool Ready() const { return connection_ != nullptr; }

    // An error also reads as no owner, which suits polling with Until: it simply asks again.
    bool HasOwner(const char* name) {
        DBusError error;
        dbus_error_init(&error);
        const bool has = dbus_bus_name_has_owner(connection_.get(), name, &error) != 0;
        dbus_error_free(&error);
        return has;
    }
    dbus_uint32_t Inhibit(const char* application, const char* reason) {
        DBusMessage* call = dbus_message_new_method_call(kName, kPath, kName, "Inhibit");
        // libdbus takes the address of each value, so a string goes in as a pointer to its char
        // pointer. DBUS_TYPE_INVALID ends the list.
        dbus_message_append_args(call, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                 DBUS_TYPE_INVALID);
        DBusMessage* reply = Send(call);
        // Stays 0 when the call fails. The mock counts from 1, so 0 is not a cookie it gives out.
        dbus_uint32_t cookie = 0;
        if (reply != nullptr) {
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
            dbus_message_unref(reply);
        }
        return cookie;
    }
    // Waits for the service's reply, so calls made one after another by different players also
    // reach the service in that order.
    void UnInhibit(dbus_uint32_t cookie) {
        DBusMessage* call = dbus_message_new_method_call(kName, kPath, kName, "UnInhibit");
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = Send(call)) {
            dbus_message_unref(reply);
        }
    }
    // The mock's AddMethod on the service's interface.
    void AddMethod(const char* name, const char* in, const char* out, const char* code) {
        DBusMessage* call = dbus_message_new_method_call(kName, kPath, kMock, "AddMethod");
        const char* interface = kName;
        dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                 &in, DBUS_TYPE_STRING, &out, DBUS_TYPE_STRING, &code, DBUS_TYPE_INVALID);
        if (DBusMessage* reply = Send(call)) {
            dbus_message_unref(reply);
        }
    }

  private:
    // Takes over the caller's reference to call and releases it. The reply belongs to the caller,
    // who must unref it. On an error or after 5 s it is null; that is recorded as a non-fatal
    // failure, so callers still have to check for null.
    DBusMessage* Send(DBusMessage* call) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_.get(), call, 5000, &error);
        EXPECT_NE(reply, nullptr) << dbus_message_get_member(call) << ": " << (error.message ? error.message : "");
        // Released only now, because the failure message above reads the member name from it.
        dbus_message_unref(call);
        dbus_error_free(&error);
        return reply;
    }

    test::TestConnection connection_;
};

class ScreenSaverCallWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // gtest runs TearDown after a skip or a failed ASSERT here too, so TearDown has to cope
        // with empty pointers and a bus that was not started.
        if (const std::string missing = test::PrivateBusMissing(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(bus_.Start()) << "the private bus did not start";
        address_ = bus_.Address();
        control_ = std::make_unique<Player>(address_);
        ASSERT_TRUE(control_->Ready());
        owner_ = ChildProcess::Start({kPython, "-m", "dbusmock", "--session", kName, kPath, kName},
                                     {"DBUS_SESSION_BUS_ADDRESS=" + address_}, ChildProcess::Output::Discard);
        // The mock is a separate process that takes a while to claim its name; AddMethod sent
        // before that would have no service to answer it.
        ASSERT_TRUE(Until([&] { return control_->HasOwner(kName); })) << "the stand-in did not appear";
        // Cookies as a real service gives them: a new one for each call.
        control_->AddMethod("Inhibit", "ss", "u", "self.cookies = getattr(self, 'cookies', 0) + 1\nret = self.cookies");
        // Accepts any cookie from any caller and returns nothing, so the mock does not judge whose
        // inhibition ends. That is left to the watch.
        control_->AddMethod("UnInhibit", "u", "", "");
    }
    void TearDown() override {
        // The watch goes first, while the bus is still up. Its callback counts in changes_, which
        // is declared after watch_ and would otherwise be destroyed before it.
        watch_.reset();
        control_.reset();
        owner_.reset();
        bus_.Stop();
    }
    // Tests let their players call only after this returns, since the watch learns of inhibitions
    // from the calls it sees.
    void Watch() {
        watch_ = std::make_unique<ScreenSaverCallWatch>(
            address_, "", [this] { ++changes_; }, 50ms);
        ASSERT_TRUE(Until([&] { return watch_->Watching(); }));
    }
    std::vector<WatchedInhibition> Now() const { return watch_->Current(); }

    test::PrivateDbusDaemon bus_{test::PrivateDbusDaemon::Kind::Session};
    std::unique_ptr<ChildProcess> owner_;
    std::string address_;
    std::unique_ptr<Player> control_;
    std::unique_ptr<ScreenSaverCallWatch> watch_;
    // Atomic, so that the callback may count on a thread other than the one the test reads it on.
    std::atomic<int> changes_{0};
};

TEST_F(ScreenSaverCallWatchTest, FollowsEachCallersInhibitionsUntilItEndsThemOrLeaves) {
    Watch();
    Player vlc(address_);
    auto chromium = std::make_unique<Player>(address_);
    // The mock keeps one counter for all callers: this call gets cookie 1 and chromium's gets 2.
    const dbus_uint32_t film = vlc.Inhibit("vlc", "Playing some media.");
    const dbus_uint32_t video = chromium->Inhibit("chromium", "Video Wake Lock");
    ASSERT_NE(film, video);
    // A player's reply does not mean that the watch has handled the call yet, so its list is
    // polled.
    ASSERT_TRUE(Until([&] { return Now().size() == 2; }));
    EXPECT_EQ(Now(), (std::vector<WatchedInhibition>{{"vlc", "Playing some media."}, {"chromium", "Video Wake Lock"}}));
    EXPECT_GT(changes_.load(), 0);

    // Another caller's UnInhibit of vlc's cookie is not vlc's: nothing ends. Then vlc's own does.
    chromium->UnInhibit(film);
    vlc.UnInhibit(film);
    ASSERT_TRUE(Until([&] { return Now() == std::vector<WatchedInhibition>{{"chromium", "Video Wake Lock"}}; }));
    chromium->Leave();  // killed: never says UnInhibit
    ASSERT_TRUE(Until([&] { return Now().empty(); }));
}

TEST_F(ScreenSaverCallWatchTest, AnOwnerThatLeavesTakesItsHoldsAndTheWatchEndsAtOnce) {
    Watch();
    Player vlc(address_);
    vlc.Inhibit("vlc", "");
    ASSERT_TRUE(Until([&] { return !Now().empty(); }));
    // vlc stays connected and sends no UnInhibit, so only the service's departure can empty the
    // list.
    owner_.reset();  // the service ends
    ASSERT_TRUE(Until([&] { return Now().empty() && !watch_->Watching(); }));

    // A stopped bus does not hold the end.
    bus_.Pause();
    const auto ending = Clock::now();
    watch_.reset();
    // The watch is destroyed while the bus answers nothing; waiting there for a reply would break
    // this limit.
    EXPECT_LT(Clock::now() - ending, 1s);
    // Lets the bus run again before TearDown closes the control connection and stops it.
    bus_.Resume();
}

}  // namespace
}  // namespace norvaly::platform::dbus
