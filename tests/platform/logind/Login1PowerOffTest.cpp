#include "platform/logind/Login1PowerOff.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PrivateDbusDaemon.h"
#include "tests/support/TestBusConnection.h"

namespace norvaly::platform {
namespace {

using namespace std::chrono_literals;

// Requests go to a bus of the test's own and nowhere else.
using PrivateBus = test::PrivateDbusDaemon;

struct Call {
    std::string Destination, Path, Interface, Member, Signature;
    bool Interactive = true;
    bool NoReply = false;
};

// Owns org.freedesktop.login1 on the private bus and hands over the method calls it receives.
class FakeLogin1 {
  public:
    explicit FakeLogin1(const std::string& address) : connection_(test::OpenTestConnection(address)) {
        DBusError error;
        dbus_error_init(&error);
        if (connection_ == nullptr ||
            dbus_bus_request_name(connection_.get(), "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            Ready = false;
        }
        dbus_error_free(&error);
    }
    ~FakeLogin1() { ReleasePings(); }

    // Answers pings (as logind does) and returns the first other call, if one comes in time.
    std::optional<Call> WaitForCall(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            dbus_connection_read_write(connection_.get(), 20);
            while (DBusMessage* message = dbus_connection_pop_message(connection_.get())) {
                std::optional<Call> call;
                if (dbus_message_is_method_call(message, DBUS_INTERFACE_PEER, "Ping")) {
                    ++Pings;
                    if (HoldPings) {
                        held_.push_back(dbus_message_ref(message));
                    } else {
                        Answer(message);
                    }
                } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    Reply(message);
                    call.emplace();
                    call->Destination = Text(dbus_message_get_destination(message));
                    call->Path = Text(dbus_message_get_path(message));
                    call->Interface = Text(dbus_message_get_interface(message));
                    call->Member = Text(dbus_message_get_member(message));
                    call->Signature = Text(dbus_message_get_signature(message));
                    call->NoReply = dbus_message_get_no_reply(message) != 0;
                    dbus_bool_t interactive = TRUE;
                    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &interactive,
                                              DBUS_TYPE_INVALID)) {
                        call->Interactive = interactive != 0;
                    }
                }
                dbus_message_unref(message);
                if (call) {
                    return call;
                }
            }
        }
        return std::nullopt;
    }

    // Reads until a ping comes in (a call that is not a ping is lost).
    bool WaitForPing(std::chrono::milliseconds timeout) {
        const int before = Pings;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Pings == before && std::chrono::steady_clock::now() < deadline) {
            WaitForCall(20ms);
        }
        return Pings > before;
    }

    // Answers the pings held back so far.
    void ReleasePings() {
        for (DBusMessage* ping : held_) {
            Answer(ping);
            dbus_message_unref(ping);
        }
        held_.clear();
        if (connection_ != nullptr) {
            dbus_connection_read_write(connection_.get(), 0);
        }
    }

    bool Ready = true;
    int Pings = 0;
    bool HoldPings = false;  // logind that is slow to answer: pings wait for ReleasePings
    // How PowerOff is answered: a method return, an error of this name, or (Silent) not at all.
    enum class Answers { Accept, Refuse, Silent };
    Answers Answering = Answers::Accept;
    std::string RefusalName = "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
    std::string RefusalText = "Interactive authentication required.";

  private:
    void Reply(DBusMessage* call) {
        if (dbus_message_get_no_reply(call) || Answering == Answers::Silent) {
            return;
        }
        if (Answering == Answers::Accept) {
            Answer(call);
            return;
        }
        if (DBusMessage* error = dbus_message_new_error(call, RefusalName.c_str(), RefusalText.c_str())) {
            dbus_connection_send(connection_.get(), error, nullptr);
            dbus_message_unref(error);
        }
    }
    void Answer(DBusMessage* call) {
        if (DBusMessage* reply = dbus_message_new_method_return(call)) {
            dbus_connection_send(connection_.get(), reply, nullptr);
            dbus_message_unref(reply);
        }
    }
    std::vector<DBusMessage*> held_;

    static std::string Text(const char* s) { return s != nullptr ? s : ""; }
    test::TestConnection connection_;
};

// A suite on a bus of its own, skipped where no dbus-daemon runs.
template <class Base>
class OnPrivateBus : public Base {
  protected:
    void SetUp() override {
        if (!bus.Start()) {
            GTEST_SKIP() << "dbus-daemon is not available";
        }
    }
    PrivateBus bus;
};

class Login1PowerOffTest : public OnPrivateBus<::testing::Test> {};

TEST_F(Login1PowerOffTest, PowerOffWithoutInteractionReachesLogind) {
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    Login1PowerOff session(bus.Address());
    EXPECT_EQ(session.BusAddress(), bus.Address());

    ASSERT_TRUE(session.Send());
    const auto call = logind.WaitForCall(5s);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->Destination, "org.freedesktop.login1");
    EXPECT_EQ(call->Path, "/org/freedesktop/login1");
    EXPECT_EQ(call->Interface, "org.freedesktop.login1.Manager");
    EXPECT_EQ(call->Member, "PowerOff");
    EXPECT_EQ(call->Signature, "b");
    EXPECT_FALSE(call->Interactive);
    EXPECT_FALSE(call->NoReply);  // the answer is waited for
}

std::optional<PowerOffAnswer> WaitForAnswer(Login1PowerOff& session, FakeLogin1& logind,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto answer = session.TakeAnswer()) {
            return answer;
        }
        logind.WaitForCall(20ms);
    }
    return std::nullopt;
}

bool AskUntilPowerOff(Login1PowerOff& session, FakeLogin1& logind, std::chrono::milliseconds duration);

// A table's case is shown by its name.
template <class Case>
    requires requires(const Case& c) { c.Name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

// Each way logind answers: the answer is handed over once, and while it waits to be taken (or
// the reply is awaited) no further PowerOff goes out however often the tick asks.
struct AnswerCase {
    const char* Name;
    FakeLogin1::Answers Logind;
    PowerOffAnswer Expected;
};

class Login1Answers : public OnPrivateBus<::testing::TestWithParam<AnswerCase>> {};

TEST_P(Login1Answers, OneRequestOneAnswerAndNothingMoreUntilItIsTaken) {
    const AnswerCase& c = GetParam();
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    logind.Answering = c.Logind;
    Login1PowerOff session(bus.Address(), 600ms);

    ASSERT_TRUE(session.Send());
    ASSERT_TRUE(logind.WaitForCall(5s).has_value());
    // The tick keeps asking while the reply is awaited and after it came: nothing more is sent.
    std::optional<PowerOffAnswer> answer;
    for (int i = 0; i < 12; ++i) {
        session.Send();
        EXPECT_FALSE(logind.WaitForCall(100ms).has_value()) << "tick " << i;
    }
    answer = session.TakeAnswer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.Expected);
    EXPECT_FALSE(session.TakeAnswer().has_value()) << "handed over once";

    // Taken: the next request goes out.
    logind.Answering = FakeLogin1::Answers::Accept;
    ASSERT_TRUE(session.Send());
    ASSERT_TRUE(logind.WaitForCall(5s).has_value());
    answer = WaitForAnswer(session, logind, 5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Result, PowerOffAnswer::Kind::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Logind, Login1Answers,
    ::testing::Values(
        AnswerCase{"Accepted", FakeLogin1::Answers::Accept, {PowerOffAnswer::Kind::Accepted, "", ""}},
        AnswerCase{"Refused",
                   FakeLogin1::Answers::Refuse,
                   {PowerOffAnswer::Kind::Refused, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                    "Interactive authentication required."}},
        AnswerCase{"Silent", FakeLogin1::Answers::Silent, {PowerOffAnswer::Kind::NoAnswer, "", ""}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.Name); });

// A withdrawal after the request left changes nothing about its answer, and asks nothing new.
TEST_F(Login1PowerOffTest, TheAnswerOfAWrittenRequestStillComesAfterAWithdrawal) {
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    logind.Answering = FakeLogin1::Answers::Refuse;
    Login1PowerOff session(bus.Address());
    ASSERT_TRUE(session.Send());
    ASSERT_TRUE(logind.WaitForCall(5s).has_value());
    session.Withdraw();
    const auto answer = WaitForAnswer(session, logind, 5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Result, PowerOffAnswer::Kind::Refused);
    EXPECT_FALSE(logind.WaitForCall(500ms).has_value());
}

TEST_F(Login1PowerOffTest, ABusThatRestartsIsReachedAgain) {
    Login1PowerOff session(bus.Address());
    {
        FakeLogin1 logind(bus.Address());
        ASSERT_TRUE(session.Send());
        ASSERT_TRUE(logind.WaitForCall(5s).has_value());
    }
    bus.Stop();
    ASSERT_TRUE(bus.Start());
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    // The old connection is dead; the next request finds out and connects anew.
    EXPECT_TRUE(AskUntilPowerOff(session, logind, 5s));
}

TEST(Login1PowerOff, NoBusIsASilentFailure) {
    const auto started = std::chrono::steady_clock::now();
    {
        Login1PowerOff session("unix:path=/nonexistent/norvaly-test/socket");
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(session.Send());  // queued; the caller never learns more
        }
        std::this_thread::sleep_for(50ms);  // let the worker try, and fail
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Login1PowerOff, TakesTheSystemBusAddressFromTheEnvironment) {
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = old != nullptr ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/norvaly-private/system_bus_socket", 1);
    EXPECT_EQ(Login1PowerOff().BusAddress(), "unix:path=/tmp/norvaly-private/system_bus_socket");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(Login1PowerOff().BusAddress(), "unix:path=/var/run/dbus/system_bus_socket");
    if (old != nullptr) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    }
}

bool IsPowerOff(const std::optional<Call>& call) {
    return call.has_value() && call->Member == "PowerOff";
}

// Asks as the idle tick does, every 100 ms for `duration`, with logind answering meanwhile;
// true as soon as PowerOff arrives.
bool AskUntilPowerOff(Login1PowerOff& session, FakeLogin1& logind, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        session.TakeAnswer();  // as the tick does, so that each request may go
        session.Send();
        if (IsPowerOff(logind.WaitForCall(100ms))) {
            // The fake answers at once: take it, so that the next request is not held back.
            return WaitForAnswer(session, logind, 2s).has_value();
        }
    }
    return false;
}

// One peer misbehaving while a request waits. Every row ends with the peer well again and
// checks that nothing of the old request arrives, then that a new one still does.
enum class Peer { BusStopped, Login1Slow };

struct StallCase {
    const char* Name;
    Peer Misbehaving;                 // SIGSTOP the daemon, or logind holds back its answer
    std::chrono::milliseconds Quiet;  // how long the peer does not answer
    bool Withdraw;                    // the user comes back during that time
    bool KeepAsking;                  // the tick goes on asking during and after it
    bool ExpectPowerOff;
};

class Login1Stall : public OnPrivateBus<::testing::TestWithParam<StallCase>> {};

TEST_P(Login1Stall, OnlyARequestThatStillStandsIsSent) {
    const StallCase& c = GetParam();
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    Login1PowerOff session(bus.Address());
    ASSERT_TRUE(AskUntilPowerOff(session, logind, 5s)) << "the session is connected before the stall";

    const int pingsBefore = logind.Pings;
    if (c.Misbehaving == Peer::BusStopped) {
        bus.Pause();
        session.Send();
    } else {
        logind.HoldPings = true;
        session.Send();
        ASSERT_TRUE(logind.WaitForPing(2s)) << "the request asks logind first";
    }
    const auto quietUntil = std::chrono::steady_clock::now() + c.Quiet;
    while (std::chrono::steady_clock::now() < quietUntil) {
        std::this_thread::sleep_for(100ms);
        if (c.KeepAsking) {
            session.Send();
        }
    }
    if (c.Withdraw) {
        session.Withdraw();
    }
    if (c.Misbehaving == Peer::BusStopped) {
        bus.Resume();
    } else {
        logind.HoldPings = false;
        logind.ReleasePings();
    }

    if (c.ExpectPowerOff) {
        EXPECT_TRUE(AskUntilPowerOff(session, logind, 3s));
        return;
    }
    EXPECT_FALSE(IsPowerOff(logind.WaitForCall(1500ms))) << "a request made before the peer stalled";
    EXPECT_GT(logind.Pings, pingsBefore) << "the request was tried";
    EXPECT_TRUE(AskUntilPowerOff(session, logind, 3s)) << "a new request goes through";
}

INSTANTIATE_TEST_SUITE_P(
    Peers, Login1Stall,
    ::testing::Values(
        // The reproduced fault: the bus stops, the user comes back, the bus resumes.
        StallCase{"BusStoppedUserBack", Peer::BusStopped, 500ms, true, true, false},
        // Nobody withdraws, but the request outlives its confirmation during the stall.
        StallCase{"BusStoppedTooLong", Peer::BusStopped, 1500ms, false, false, false},
        // The user stays away: once the bus is back the request goes through.
        StallCase{"BusStoppedUserAway", Peer::BusStopped, 500ms, false, true, true},
        // The bus is live and logind takes its time: its late answer sends nothing.
        StallCase{"Login1AnswersLate", Peer::Login1Slow, 600ms, false, false, false},
        // Withdrawn while logind has not answered: even its quick answer sends nothing.
        StallCase{"Login1AnswersAfterTheReturn", Peer::Login1Slow, 0ms, true, false, false}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.Name); });

// Ending the program never waits for the bus, and nothing is sent during or after the exit.
TEST_F(Login1PowerOffTest, EndsAtOnceWithTheBusStoppedAndSendsNothingAfter) {
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    for (const bool stoppedBeforeStart : {true, false}) {
        SCOPED_TRACE(stoppedBeforeStart ? "stopped before the start" : "stopped while asking");
        std::optional<Login1PowerOff> session;
        if (stoppedBeforeStart) {
            bus.Pause();
            session.emplace(bus.Address());
        } else {
            session.emplace(bus.Address());
            ASSERT_TRUE(AskUntilPowerOff(*session, logind, 5s));
            bus.Pause();
        }
        for (int i = 0; i < 5; ++i) {
            session->Send();
            std::this_thread::sleep_for(100ms);
        }
        const auto started = std::chrono::steady_clock::now();
        session.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        bus.Resume();
        EXPECT_FALSE(IsPowerOff(logind.WaitForCall(1s)));
    }
}

TEST_F(Login1PowerOffTest, Login1ThatComesLaterIsReached) {
    Login1PowerOff session(bus.Address());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(session.Send());  // nobody owns the name: silently nothing
        std::this_thread::sleep_for(100ms);
    }
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    EXPECT_TRUE(AskUntilPowerOff(session, logind, 5s));
}

TEST(Login1PowerOff, ABusThatAppearsLaterIsReached) {
    PrivateBus bus;
    Login1PowerOff session(bus.Address());  // nothing listens there yet
    session.Send();
    std::this_thread::sleep_for(100ms);
    if (!bus.Start()) {
        GTEST_SKIP() << "dbus-daemon is not available";
    }
    FakeLogin1 logind(bus.Address());
    ASSERT_TRUE(logind.Ready);
    EXPECT_TRUE(AskUntilPowerOff(session, logind, 5s));
}

}  // namespace
}  // namespace norvaly::platform
