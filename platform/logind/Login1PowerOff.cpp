#include "platform/logind/Login1PowerOff.h"

#include "platform/core/WorkerStop.h"
#include "platform/dbus/BusLink.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace norvaly::platform {

namespace {

using dbus::Clock;
using dbus::kLogin1;
using dbus::kLogin1Manager;
using dbus::kLogin1Path;
using namespace std::chrono_literals;

// A request the caller has not confirmed for this long no longer stands for the present.
constexpr auto kRequestLifetime = 1000ms;
// PowerOff is written only this soon after login1 answered a ping sent for it.
constexpr auto kPingAnswerLimit = 250ms;
// The longest the worker waits on the socket before it looks at the request and at exit again.
constexpr int kSliceMs = 20;
// A write that has not left us by then is dropped with the connection.
constexpr auto kWriteLimit = 250ms;
// An unanswered ping is replaced this late, for a login1 that never answers while the bus does.
constexpr auto kPingRetry = 5s;
// A bus that was not there is tried again no sooner than this.
constexpr auto kReconnectInterval = 500ms;
// How long the destructor waits for the worker before leaving it to end on its own.
constexpr auto kStopWait = 500ms;

using dbus::Message;
using dbus::PendingCall;

// PowerOff(interactive = false); its reply says whether polkit let it through.
Message PowerOffMessage() {
    Message message(dbus_message_new_method_call(kLogin1, kLogin1Path, kLogin1Manager, "PowerOff"));
    dbus_bool_t interactive = FALSE;
    if (message == nullptr ||
        !dbus_message_append_args(message.get(), DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID)) {
        return nullptr;
    }
    return message;
}

PowerOffAnswer AnswerOf(DBusMessage& reply) {
    if (dbus_message_get_type(&reply) != DBUS_MESSAGE_TYPE_ERROR) {
        return {PowerOffAnswer::Kind::Accepted, {}, {}};
    }
    PowerOffAnswer answer{PowerOffAnswer::Kind::Refused, {}, {}};
    if (const char* name = dbus_message_get_error_name(&reply)) {
        answer.Error = name;
    }
    const char* text = nullptr;
    if (dbus_message_get_args(&reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) && text != nullptr) {
        answer.Message = text;
    }
    return answer;
}

}  // namespace

namespace detail {

struct Login1Request {
    Login1Request(std::string busAddress, std::chrono::milliseconds limit)
        : address(std::move(busAddress)), replyLimit(limit) {}

    const std::string address;
    const std::chrono::milliseconds replyLimit;
    std::mutex mutex;
    std::condition_variable wake;                  // the worker waits here for a request or the exit
    std::condition_variable finished;              // the destructor waits here for the worker
    std::optional<Clock::time_point> confirmedAt;  // the waiting request, last confirmed then
    std::optional<PowerOffAnswer> answer;              // logind's reply, until the caller takes it
    bool stopping = false;
    bool done = false;

    // Guarded by `mutex`: a request that has outlived its confirmation is forgotten.
    bool FreshLocked(Clock::time_point now) {
        if (confirmedAt && now - *confirmedAt > kRequestLifetime) {
            confirmedAt.reset();
        }
        return confirmedAt.has_value() && !stopping && !answer;
    }
};

}  // namespace detail

namespace {

// The worker: one private connection to the bus, at most one Hello and one ping in flight.
// Every wait is bounded by kSliceMs (socket) or ends with a request or the exit (condition
// variable); the only step libdbus may hold longer is the connect(2) of a unix socket whose
// listener has a full backlog, which a stopped bus does not get from us, as a connection that
// went quiet is kept, not redone.
class Worker {
  public:
    explicit Worker(std::shared_ptr<detail::Login1Request> shared)
        : shared_(std::move(shared)), link_(shared_->address, kReconnectInterval) {}

    void Run() {
        link_.Connect();  // early, so that the first request finds the bus ready
        for (;;) {
            bool wanted;
            {
                std::unique_lock lock(shared_->mutex);
                if (shared_->stopping) {
                    break;
                }
                wanted = shared_->FreshLocked(Clock::now());
                if (!Active(wanted)) {
                    WaitForWork(lock);
                    continue;
                }
            }
            Step(wanted);
        }
        // Drop the calls and the connection (and anything unsent with it) before saying so.
        Drop();
        std::lock_guard lock(shared_->mutex);
        shared_->done = true;
        shared_->finished.notify_all();
    }

  private:
    // Whether there is something to do on the socket now.
    bool Active(bool wanted) const {
        if (!link_.Connected()) {
            return wanted && Clock::now() >= link_.NextConnect();
        }
        const auto now = Clock::now();
        return wanted || powerOff_ != nullptr || (link_.HelloPending() && now - link_.HelloSent() < kPingRetry) ||
               (ping_ != nullptr && now - pingSent_ < kPingRetry);
    }

    void WaitForWork(std::unique_lock<std::mutex>& lock) {
        // An answer the caller has not taken holds any request back.
        auto woken = [this] { return shared_->stopping || (shared_->confirmedAt && !shared_->answer); };
        if (!link_.Connected() && shared_->confirmedAt) {
            shared_->wake.wait_until(lock, link_.NextConnect(), [this] { return shared_->stopping; });
        } else {
            shared_->wake.wait(lock, woken);
        }
    }

    void Step(bool wanted) {
        if (!link_.Connected()) {
            link_.Connect();
            return;
        }
        // One request at a time: none while the last one's reply is awaited.
        if (link_.Registered() && wanted && powerOff_ == nullptr &&
            (ping_ == nullptr || Clock::now() - pingSent_ >= kPingRetry)) {
            SendPing();
        }
        if (!Pump()) {
            return;
        }
        TakePing();
        TakePowerOffReply();
    }

    void Drop() {
        link_.Drop();
        Lost();
    }

    // The connection went, and with it the ping and the awaited reply.
    void Lost() {
        ping_.reset();
        if (powerOff_ != nullptr) {
            powerOff_.reset();
            Keep({PowerOffAnswer::Kind::NoAnswer, {}, {}});  // whatever logind did, we never heard
        }
    }

    // False when the connection is gone.
    bool Pump() {
        if (link_.Pump(kSliceMs)) {
            return true;
        }
        Lost();
        return false;
    }

    // Hands logind's answer to the caller; later stamps are then for the caller to make anew.
    void Keep(PowerOffAnswer answer) {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->answer = std::move(answer);
        shared_->confirmedAt.reset();
    }

    void TakePowerOffReply() {
        if (powerOff_ == nullptr) {
            return;
        }
        if (dbus_pending_call_get_completed(powerOff_.get())) {
            Message reply = dbus::Reply(*powerOff_);
            powerOff_.reset();
            Keep(reply != nullptr ? AnswerOf(*reply) : PowerOffAnswer{});
        } else if (Clock::now() - powerOffSent_ > shared_->replyLimit) {
            powerOff_.reset();
            Keep({PowerOffAnswer::Kind::NoAnswer, {}, {}});
        }
    }

    void SendPing() {
        ping_ = dbus::Call(link_.Get(),
                           dbus_message_new_method_call(kLogin1, kLogin1Path, DBUS_INTERFACE_PEER, "Ping"));
        pingSent_ = Clock::now();
    }

    void TakePing() {
        if (ping_ == nullptr || !dbus_pending_call_get_completed(ping_.get())) {
            return;
        }
        const bool answered = dbus::Answer(*ping_) != nullptr;
        const auto sent = pingSent_;
        ping_.reset();
        const auto now = Clock::now();
        if (answered && now - sent <= kPingAnswerLimit) {
            WriteIfStillWanted();
            return;
        }
        // login1 is absent, refused or answered late: this round fails silently. A request
        // confirmed since the ping left gets a ping of its own.
        std::lock_guard lock(shared_->mutex);
        if (shared_->confirmedAt && *shared_->confirmedAt <= sent) {
            shared_->confirmedAt.reset();
        }
    }

    // login1 and the bus have just answered: the request goes out now, if it still stands at
    // the moment of writing. The check and the write are one step under the mutex, so a
    // withdrawal comes either before (nothing is written) or after (it was already sent).
    void WriteIfStillWanted() {
        Message message = PowerOffMessage();
        if (message == nullptr) {
            return;
        }
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->FreshLocked(Clock::now())) {
                shared_->confirmedAt.reset();  // the answer decides what comes next
                powerOff_ = dbus::Call(link_.Get(), message.release());
                powerOffSent_ = Clock::now();
            }
        }
        if (powerOff_ == nullptr) {
            return;
        }
        // Let it leave without waiting on a socket that stopped taking data; what has not left
        // by then is dropped with the connection rather than delivered some day.
        const auto deadline = Clock::now() + kWriteLimit;
        while (dbus_connection_has_messages_to_send(&link_.Get())) {
            if (Clock::now() >= deadline) {
                Drop();
                return;
            }
            if (!Pump()) {
                return;
            }
        }
    }

    std::shared_ptr<detail::Login1Request> shared_;
    dbus::BusLink link_;
    PendingCall ping_;      // after link_, so destroyed before the connection
    PendingCall powerOff_;  // the PowerOff whose reply is awaited
    Clock::time_point pingSent_{}, powerOffSent_{};
};

}  // namespace

Login1PowerOff::Login1PowerOff(std::string busAddress, std::chrono::milliseconds replyLimit)
    : address_(dbus::SystemBusAddress(std::move(busAddress))),
      shared_(std::make_shared<detail::Login1Request>(address_, replyLimit)) {
    // Other parts of the program may use libdbus from their own threads.
    dbus::InitThreads();
    worker_ = std::thread([shared = shared_] { Worker(shared).Run(); });
}

Login1PowerOff::~Login1PowerOff() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->confirmedAt.reset();  // nothing is sent after this
    }
    StopOrLeaveWorker(worker_, *shared_, kStopWait);
}

bool Login1PowerOff::Send() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->confirmedAt = Clock::now();
    }
    shared_->wake.notify_one();
    return true;
}

void Login1PowerOff::Withdraw() {
    std::lock_guard lock(shared_->mutex);
    shared_->confirmedAt.reset();
}

}  // namespace norvaly::platform

namespace norvaly::platform {

std::optional<PowerOffAnswer> Login1PowerOff::TakeAnswer() {
    std::optional<PowerOffAnswer> answer;
    {
        std::lock_guard lock(shared_->mutex);
        answer = std::exchange(shared_->answer, std::nullopt);
    }
    if (answer) {
        shared_->wake.notify_one();  // a request stamped meanwhile may go now
    }
    return answer;
}

}  // namespace norvaly::platform
