// The logind idle-lock watch against python3-dbusmock's logind on a private bus: what it
// reports, and that neither a stopped bus nor a stopped logind ever makes its caller wait.
#include "platform/logind/Login1IdleWatch.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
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
constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr auto kPoll = 200ms;

// The test's own side of the bus: blocking calls are fine here.
class Controller {
  public:
    explicit Controller(const std::string& address) : connection_(test::OpenTestConnection(address)) {}
    ~Controller() {
        for (const int fd : locks_) {
            close(fd);
        }
    }
    bool Ready() const { return connection_ != nullptr; }

    bool HasOwner(const char* name) {
        DBusError error;
        dbus_error_init(&error);
        const bool has = dbus_bus_name_has_owner(connection_.get(), name, &error) != 0;
        dbus_error_free(&error);
        return has;
    }

    // BlockInhibited as logind's manager shows it; the first time it is added to the mock. Every
    // time it is then announced with PropertiesChanged, as logind does.
    void SetBlockInhibited(const char* locks, bool first = false) {
        if (first) {
            SetProperty(locks, true);
        }
        SetProperty(locks, false);
    }

  private:
    void SetProperty(const char* locks, bool first) {
        DBusMessage* call = dbus_message_new_method_call(kLogin1, kLogin1Path, kMock,
                                                         first ? "AddProperty" : "UpdateProperties");
        DBusMessageIter args, outer, entry, variant;
        dbus_message_iter_init_append(call, &args);
        const char* interface = kManager;
        const char* property = "BlockInhibited";
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &interface);
        if (first) {
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &property);
            dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "s", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &locks);
            dbus_message_iter_close_container(&args, &variant);
        } else {
            dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &outer);
            dbus_message_iter_open_container(&outer, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &property);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &locks);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&outer, &entry);
            dbus_message_iter_close_container(&args, &outer);
        }
        Send(call);
    }

  public:
    // Takes a lock and keeps it until the controller goes.
    void Inhibit(const char* what, const char* who, const char* why, const char* mode) {
        DBusMessage* call = dbus_message_new_method_call(kLogin1, kLogin1Path, kManager, "Inhibit");
        dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING,
                                 &why, DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
        DBusMessage* reply = Send(call);
        int fd = -1;
        if (reply != nullptr &&
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
            locks_.push_back(fd);
        }
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
    }

  private:
    // The reply (the caller's to free), or nullptr after a failure the test reports.
    DBusMessage* Send(DBusMessage* call) {
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_.get(), call, 5000, &error);
        EXPECT_NE(reply, nullptr) << dbus_message_get_member(call) << ": "
                                  << (error.message ? error.message : "");
        dbus_message_unref(call);
        dbus_error_free(&error);
        return reply;
    }

    test::TestConnection connection_;
    std::vector<int> locks_;
};

class Login1IdleWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string missing = test::PrivateBusMissing(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(bus_.Start()) << "the private bus did not start";
        address_ = bus_.Address();
        control_ = std::make_unique<Controller>(address_);
        ASSERT_TRUE(control_->Ready());
    }
    void TearDown() override {
        watch_.reset();
        if (mock_ != nullptr) {
            kill(mock_->Pid(), SIGCONT);
        }
        control_.reset();
        mock_.reset();
        bus_.Stop();
    }

    void StartLogind() {
        mock_ = ChildProcess::Start({kPython, "-m", "dbusmock", "--system", "--template", "logind"},
                                    {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, ChildProcess::Output::Discard);
        ASSERT_TRUE(Until([&] { return control_->HasOwner(kLogin1); }))
            << "the mock did not appear on the bus";
    }

    void Watch(std::chrono::milliseconds poll = kPoll) {
        watch_ = std::make_unique<Login1IdleWatch>(
            address_, [this] { ++changes_; }, poll);
    }

    IdleLocks Now() const { return watch_->Current(Clock::now()); }

    // Asking finds nothing held and does not wait; the watch then ends at once, whatever the bus does.
    void ExpectNothingHeldThenAnEnd() {
        const auto asked = Clock::now();
        EXPECT_FALSE(Now().Inhibited);
        EXPECT_LT(Clock::now() - asked, 1s);

        const auto ending = Clock::now();
        watch_.reset();
        EXPECT_LT(Clock::now() - ending, 1s);
    }

    // Polls `done` until it holds; false after 10 s.
    static bool Until(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + 10s;
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    test::PrivateDbusDaemon bus_;
    std::unique_ptr<ChildProcess> mock_;
    std::string address_;
    std::unique_ptr<Controller> control_;
    std::unique_ptr<Login1IdleWatch> watch_;
    std::atomic<int> changes_{0};
};

TEST_F(Login1IdleWatchTest, AnIdleLockHoldsAndNamesTheBlockingIdleHolders) {
    StartLogind();
    control_->SetBlockInhibited("sleep", true);
    Watch();
    ASSERT_TRUE(Until([&] { return watch_->Last().At.has_value(); }));
    EXPECT_FALSE(Now().Inhibited) << "a sleep lock is not an idle lock";

    for (const auto& [what, who, why, mode] : {std::tuple{"idle", "Film player", "playing a film", "block"},
                                               std::tuple{"sleep:idle", "Presenter", "slides", "block"},
                                               std::tuple{"idle", "Lazy", "delaying", "delay"},
                                               std::tuple{"sleep", "Backup", "copying", "block"}}) {
        control_->Inhibit(what, who, why, mode);
    }
    control_->SetBlockInhibited("sleep:idle");
    ASSERT_TRUE(Until([&] { return Now().Inhibited; }));
    EXPECT_EQ(Now().Holders,
              (std::vector<IdleLockHolder>{{"Film player", "playing a film"}, {"Presenter", "slides"}}));
    EXPECT_EQ(changes_, 1);

    control_->SetBlockInhibited("sleep");
    ASSERT_TRUE(Until([&] { return !Now().Inhibited; }));
    EXPECT_EQ(changes_, 2);
}

TEST_F(Login1IdleWatchTest, ALogindThatLeavesTheBusHoldsNoMoreAndIsAskedWhenItComesBack) {
    StartLogind();
    control_->SetBlockInhibited("idle", true);
    Watch();
    ASSERT_TRUE(Until([&] { return Now().Inhibited; }));

    // Gone: a fresh answer says "not held", without waiting for the old one to expire.
    const auto gone = Clock::now();
    mock_.reset();
    ASSERT_TRUE(Until([&] {
        const auto last = watch_->Last();
        return last.At && *last.At > gone && !last.Locks.Inhibited;
    }));
    EXPECT_EQ(changes_, 2);

    StartLogind();
    control_->SetBlockInhibited("idle", true);
    ASSERT_TRUE(Until([&] { return Now().Inhibited; }));
}

// Nothing polls while nothing holds: logind is asked when the watch starts, when it signals and
// when the caller wants a fresh answer; an answer that holds, or any while the caller attends, is
// renewed every poll interval.
TEST_F(Login1IdleWatchTest, AnswersAreRenewedOnlyWhileTheyHoldOrTheCallerAttends) {
    StartLogind();
    control_->SetBlockInhibited("sleep", true);
    Watch();
    ASSERT_TRUE(Until([&] { return watch_->Last().At.has_value(); }));
    const auto asked = [&] { return *watch_->Last().At; };
    const auto first = asked();
    std::this_thread::sleep_for(4 * kPoll);
    EXPECT_EQ(asked(), first) << "a free answer stands until something changes";

    const auto freshened = Clock::now();
    watch_->Freshen(freshened);
    ASSERT_TRUE(Until([&] { return asked() > freshened; })) << "asked at once";
    const auto fresh = asked();
    ASSERT_TRUE(Until([&] { return asked() > fresh; })) << "renewed while the caller attends";
    // Two intervals after the last call it attends no more.
    std::this_thread::sleep_for(watch_->ValidFor() + 2 * kPoll);
    const auto settled = asked();
    std::this_thread::sleep_for(4 * kPoll);
    EXPECT_EQ(asked(), settled);

    control_->SetBlockInhibited("idle");
    ASSERT_TRUE(Until([&] { return Now().Inhibited; }));
    const auto held = asked();
    ASSERT_TRUE(Until([&] { return asked() > held; })) << "a hold is renewed";
    EXPECT_EQ(changes_, 1);
}

TEST_F(Login1IdleWatchTest, NoLogindOrNoPropertyIsNotHeld) {
    Watch();
    std::this_thread::sleep_for(3 * kPoll);
    EXPECT_FALSE(Now().Inhibited);
    StartLogind();  // the plain template has no BlockInhibited
    std::this_thread::sleep_for(3 * kPoll);
    EXPECT_FALSE(Now().Inhibited);
    EXPECT_EQ(changes_, 0);
}

struct Stall {
    const char* Name;
    bool StopBus;  // else only logind stops
};
std::ostream& operator<<(std::ostream& os, const Stall& stall) {
    return os << stall.Name;
}

class Login1IdleStall : public Login1IdleWatchTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(Login1IdleStall, AnAnswerNoLongerRenewedExpiresAndTheWatchStillEndsAtOnce) {
    StartLogind();
    control_->SetBlockInhibited("idle", true);
    Watch();
    ASSERT_TRUE(Until([&] { return Now().Inhibited; }));
    ASSERT_EQ(kill(GetParam().StopBus ? bus_.Pid() : mock_->Pid(), SIGSTOP), 0);

    // The last answer counts for two polls from when it came, then no more.
    const auto stopped = Clock::now();
    EXPECT_TRUE(watch_->Current(stopped).Inhibited);
    EXPECT_FALSE(watch_->Current(stopped + watch_->ValidFor() + 1ms).Inhibited);
    // Past a call's limit too: no answer comes meanwhile, and asking never waits.
    std::this_thread::sleep_for(watch_->ValidFor() + Login1IdleWatch::kCallLimit);
    ExpectNothingHeldThenAnEnd();
}

INSTANTIATE_TEST_SUITE_P(Peers, Login1IdleStall,
                         ::testing::Values(Stall{"LogindStops", false}, Stall{"BusStops", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct Absence {
    const char* Name;
    bool Stopped;  // a bus that is there but stopped, else no bus at all
};
std::ostream& operator<<(std::ostream& os, const Absence& absence) {
    return os << absence.Name;
}

class Login1IdleNoBus : public Login1IdleWatchTest, public ::testing::WithParamInterface<Absence> {};

TEST_P(Login1IdleNoBus, FromTheStartNothingWaitsAndTheWatchEndsAtOnce) {
    std::string address = address_;
    if (GetParam().Stopped) {
        ASSERT_EQ(kill(bus_.Pid(), SIGSTOP), 0);
    } else {
        address = "unix:path=" + bus_.Dir() + "/no-bus-here";
    }
    const auto started = Clock::now();
    watch_ = std::make_unique<Login1IdleWatch>(
        address, [this] { ++changes_; }, kPoll);
    EXPECT_FALSE(Now().Inhibited);
    EXPECT_LT(Clock::now() - started, 1s);
    // Several polls: the worker is now inside its connect or its Hello, or asleep.
    std::this_thread::sleep_for(4 * kPoll);
    ExpectNothingHeldThenAnEnd();
    EXPECT_EQ(changes_, 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, Login1IdleNoBus,
                         ::testing::Values(Absence{"Stopped", true}, Absence{"Absent", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace norvaly::platform::dbus
