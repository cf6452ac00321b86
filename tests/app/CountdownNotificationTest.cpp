#include "app/CountdownNotification.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace norvaly {
namespace {

// A notification server that answers only when the test says so, and records every call.
class FakeServer : public platform::Notifications {
  public:
    struct Pending {
        std::uint32_t replaces;
        std::function<void(platform::NotifyAnswer)> done;
    };

    void Notify(std::uint32_t replaces, const platform::NotificationText& text,
                std::function<void(platform::NotifyAnswer)> done) override {
        calls->push_back("Notify " + std::to_string(replaces) + " " + text.Body.toStdString());
        EXPECT_EQ(text.Urgency, platform::NotificationUrgency::Critical);
        EXPECT_GT(text.ExpireMs, 0);
        pending->push_back({replaces, std::move(done)});
    }
    void Close(std::uint32_t id) override { calls->push_back("Close " + std::to_string(id)); }

    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::deque<Pending>> pending = std::make_shared<std::deque<Pending>>();
};

class CountdownNotificationTest : public ::testing::Test {
  protected:
    CountdownNotificationTest() {
        auto server = std::make_unique<FakeServer>();
        server_ = server.get();
        calls_ = server->calls;
        pending_ = server->pending;
        notification_ = std::make_unique<CountdownNotification>(std::move(server));
    }

    // The server answers the oldest Notify; `id` 0: with an error.
    void Answer(std::uint32_t id) {
        AnswerWith({id != 0 ? std::optional<std::uint32_t>(id) : std::nullopt, false});
    }
    // The bus answers for a server that is not there.
    void AnswerNoServer() { AnswerWith({std::nullopt, true}); }
    void AnswerWith(const platform::NotifyAnswer& answer) {
        ASSERT_FALSE(pending_->empty());
        auto call = std::move(pending_->front());
        pending_->pop_front();
        call.done(answer);
    }

    std::vector<std::string> TakeCalls() { return std::exchange(*calls_, {}); }

    FakeServer* server_ = nullptr;
    std::shared_ptr<std::vector<std::string>> calls_;
    std::shared_ptr<std::deque<FakeServer::Pending>> pending_;
    std::unique_ptr<CountdownNotification> notification_;
};

using Calls = std::vector<std::string>;

TEST_F(CountdownNotificationTest, OneNotificationReplacedEachSecondAndClosedOnReturn) {
    notification_->Show("60");
    Answer(7);
    notification_->Show("59");
    Answer(7);
    notification_->Show("58");
    Answer(7);
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Notify 7 59", "Notify 7 58", "Close 7"}));
    // The next minute has a notification of its own.
    notification_->Show("60");
    Answer(8);
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Close 8"}));
}

// A server that answers slowly holds nothing: one request at a time, the newest message goes
// next, and the messages in between are skipped.
TEST_F(CountdownNotificationTest, ASlowServerGetsOneRequestAtATimeAndTheNewestMessage) {
    notification_->Show("60");
    notification_->Show("59");
    notification_->Show("58");
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60"}));
    Answer(3);
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 3 58"}));
    Answer(3);
    EXPECT_TRUE(TakeCalls().empty());
}

// The user came back before the server gave the id: the notification is closed when it does,
// and is never left behind.
TEST_F(CountdownNotificationTest, AnIdThatComesAfterTheReturnIsClosed) {
    notification_->Show("60");
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60"}));
    Answer(5);
    EXPECT_EQ(TakeCalls(), (Calls{"Close 5"}));
    // Replaced while the return was on its way, then back: closed on the later answer.
    notification_->Show("60");
    Answer(6);
    notification_->Show("59");
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Notify 6 59", "Close 6"}));
    Answer(6);
    EXPECT_EQ(TakeCalls(), (Calls{"Close 6"}));
}

TEST_F(CountdownNotificationTest, AFailureIsTriedAgainWithTheNextMessage) {
    notification_->Show("60");
    Answer(0);
    notification_->Show("59");
    Answer(4);
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Notify 0 59", "Close 4"}));
}

// A desktop without a notification server is not asked each second for the rest of the minute;
// the next minute asks again, since a server may have started by then.
TEST_F(CountdownNotificationTest, NoServerIsAskedAgainOnlyInTheNextMinute) {
    notification_->Show("60");
    AnswerNoServer();
    notification_->Show("59");
    notification_->Show("58");
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60"}));
    notification_->Show("60");
    Answer(3);
    notification_->Show("59");
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Notify 3 59"}));
}

// The answer of a minute the user already ended says nothing of the next one's server.
TEST_F(CountdownNotificationTest, NoServerAnsweredAfterTheReturnLeavesTheNextMinuteAsking) {
    notification_->Show("60");
    notification_->Withdraw();
    AnswerNoServer();
    notification_->Show("60");
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Notify 0 60"}));
}

TEST_F(CountdownNotificationTest, DismissedByTheUserStaysAwayUntilTheNextMinute) {
    notification_->Show("60");
    Answer(9);
    server_->OnClosed(9, true);
    notification_->Show("59");
    notification_->Withdraw();
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60"}));
    notification_->Show("60");
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60"}));
}

// Expired (a program that stalled longer than the expiry): the next message shows it anew.
TEST_F(CountdownNotificationTest, ExpiredComesBackWithTheNextMessage) {
    notification_->Show("60");
    Answer(9);
    server_->OnClosed(9, false);
    server_->OnClosed(12, true);  // someone else's
    notification_->Show("59");
    EXPECT_EQ(TakeCalls(), (Calls{"Notify 0 60", "Notify 0 59"}));
}

TEST_F(CountdownNotificationTest, GoingAwayClosesWhatIsShown) {
    notification_->Show("60");
    Answer(2);
    notification_.reset();
    EXPECT_EQ(*calls_, (Calls{"Notify 0 60", "Close 2"}));
}

}  // namespace
}  // namespace norvaly
