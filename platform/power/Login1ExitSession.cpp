#include "platform/power/Login1ExitSession.h"

#include <dbus/dbus.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace norvaly::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kStandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";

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

std::string SystemBusAddress(std::string explicitAddress) {
    if (!explicitAddress.empty()) {
        return explicitAddress;
    }
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string(kStandardSystemBus);
}

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct PendingCallCanceller {
    void operator()(DBusPendingCall* call) const {
        dbus_pending_call_cancel(call);
        dbus_pending_call_unref(call);
    }
};
using PendingCall = std::unique_ptr<DBusPendingCall, PendingCallCanceller>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Sends `message` expecting a reply; the reply is waited for by the worker's own loop, never
// by libdbus (whose own wait has no way to notice that the program is ending).
PendingCall Call(DBusConnection& connection, DBusMessage* message) {
    DBusPendingCall* call = nullptr;
    if (message == nullptr ||
        !dbus_connection_send_with_reply(&connection, message, &call, DBUS_TIMEOUT_INFINITE)) {
        call = nullptr;
    }
    if (message != nullptr) {
        dbus_message_unref(message);
    }
    return PendingCall(call);
}

// The reply of a completed call when it is a method return, else nullptr.
Message Answer(DBusPendingCall& call) {
    Message reply(dbus_pending_call_steal_reply(&call));
    if (reply != nullptr && dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        reply.reset();
    }
    return reply;
}

// PowerOff(interactive = false), with no reply asked for, so no call stays pending.
Message PowerOffMessage() {
    Message message(
        dbus_message_new_method_call(kLogin1, kLogin1Path, "org.freedesktop.login1.Manager", "PowerOff"));
    dbus_bool_t interactive = FALSE;
    if (message == nullptr ||
        !dbus_message_append_args(message.get(), DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID)) {
        return nullptr;
    }
    dbus_message_set_no_reply(message.get(), TRUE);
    return message;
}

}  // namespace

namespace detail {

struct Login1Request {
    explicit Login1Request(std::string busAddress) : address(std::move(busAddress)) {}

    const std::string address;
    std::mutex mutex;
    std::condition_variable wake;                  // the worker waits here for a request or the exit
    std::condition_variable finished;              // the destructor waits here for the worker
    std::optional<Clock::time_point> confirmedAt;  // the waiting request, last confirmed then
    bool stopping = false;
    bool done = false;

    // Guarded by `mutex`: a request that has outlived its confirmation is forgotten.
    bool FreshLocked(Clock::time_point now) {
        if (confirmedAt && now - *confirmedAt > kRequestLifetime) {
            confirmedAt.reset();
        }
        return confirmedAt.has_value() && !stopping;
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
    explicit Worker(std::shared_ptr<detail::Login1Request> shared) : shared_(std::move(shared)) {}

    void Run() {
        Connect();  // early, so that the first request finds the bus ready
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
        ping_.reset();
        hello_.reset();
        connection_.reset();
        std::lock_guard lock(shared_->mutex);
        shared_->done = true;
        shared_->finished.notify_all();
    }

  private:
    // Whether there is something to do on the socket now.
    bool Active(bool wanted) const {
        if (connection_ == nullptr) {
            return wanted && Clock::now() >= nextConnect_;
        }
        const auto now = Clock::now();
        return wanted || (hello_ != nullptr && now - helloSent_ < kPingRetry) ||
               (ping_ != nullptr && now - pingSent_ < kPingRetry);
    }

    void WaitForWork(std::unique_lock<std::mutex>& lock) {
        auto woken = [this] { return shared_->stopping || shared_->confirmedAt.has_value(); };
        if (connection_ == nullptr && shared_->confirmedAt) {
            shared_->wake.wait_until(lock, nextConnect_, [this] { return shared_->stopping; });
        } else {
            shared_->wake.wait(lock, woken);
        }
    }

    void Step(bool wanted) {
        if (connection_ == nullptr) {
            Connect();
            return;
        }
        if (hello_ == nullptr && !registered_) {
            SendHello();
            if (connection_ == nullptr) {
                return;
            }
        }
        if (registered_ && wanted && (ping_ == nullptr || Clock::now() - pingSent_ >= kPingRetry)) {
            SendPing();
        }
        if (!Pump(kSliceMs)) {
            Drop();
            return;
        }
        TakeHello();
        TakePing();
    }

    void Connect() {
        DBusError error;
        dbus_error_init(&error);
        connection_.reset(dbus_connection_open_private(shared_->address.c_str(), &error));
        dbus_error_free(&error);
        if (connection_ == nullptr) {
            nextConnect_ = Clock::now() + kReconnectInterval;
            return;
        }
        // A bus that goes away must not take the program with it.
        dbus_connection_set_exit_on_disconnect(connection_.get(), FALSE);
        SendHello();
    }

    // A connection that worked and broke (a bus restart) is made again at once; one that never
    // worked, after a pause.
    void Drop() {
        nextConnect_ = registered_ ? Clock::now() : Clock::now() + kReconnectInterval;
        ping_.reset();
        hello_.reset();
        connection_.reset();
        registered_ = false;
    }

    void SendHello() {
        hello_ = Call(*connection_, dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                                 DBUS_INTERFACE_DBUS, "Hello"));
        helloSent_ = Clock::now();
        if (hello_ == nullptr) {
            Drop();
        }
    }

    void SendPing() {
        ping_ = Call(*connection_,
                     dbus_message_new_method_call(kLogin1, kLogin1Path, DBUS_INTERFACE_PEER, "Ping"));
        pingSent_ = Clock::now();
    }

    // One bounded round of reading, writing and dispatching (which completes pending calls).
    // False when the connection is gone.
    bool Pump(int timeoutMs) {
        if (!dbus_connection_read_write_dispatch(connection_.get(), timeoutMs)) {
            return false;
        }
        while (dbus_connection_get_dispatch_status(connection_.get()) == DBUS_DISPATCH_DATA_REMAINS) {
            dbus_connection_dispatch(connection_.get());
        }
        return dbus_connection_get_is_connected(connection_.get()) != 0;
    }

    void TakeHello() {
        if (connection_ == nullptr || hello_ == nullptr || !dbus_pending_call_get_completed(hello_.get())) {
            return;
        }
        Message reply = Answer(*hello_);
        hello_.reset();
        const char* name = nullptr;
        if (reply == nullptr ||
            !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
            !dbus_bus_set_unique_name(connection_.get(), name)) {
            Drop();  // the bus refused us; start afresh with a later request
            return;
        }
        registered_ = true;
    }

    void TakePing() {
        if (connection_ == nullptr || ping_ == nullptr || !dbus_pending_call_get_completed(ping_.get())) {
            return;
        }
        const bool answered = Answer(*ping_) != nullptr;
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
        bool written = false;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->FreshLocked(Clock::now())) {
                shared_->confirmedAt.reset();  // later ticks ask again
                written = dbus_connection_send(connection_.get(), message.get(), nullptr) != 0;
            }
        }
        if (!written) {
            return;
        }
        // Let it leave without waiting on a socket that stopped taking data; what has not left
        // by then is dropped with the connection rather than delivered some day.
        const auto deadline = Clock::now() + kWriteLimit;
        while (dbus_connection_has_messages_to_send(connection_.get())) {
            if (Clock::now() >= deadline || !Pump(kSliceMs)) {
                Drop();
                return;
            }
        }
    }

    std::shared_ptr<detail::Login1Request> shared_;
    Connection connection_;
    PendingCall hello_, ping_;  // before connection_ in destruction
    Clock::time_point helloSent_{}, pingSent_{}, nextConnect_{};
    bool registered_ = false;
};

}  // namespace

Login1ExitSession::Login1ExitSession(std::string busAddress)
    : address_(SystemBusAddress(std::move(busAddress))),
      shared_(std::make_shared<detail::Login1Request>(address_)) {
    // Other parts of the program may use libdbus from their own threads.
    dbus_threads_init_default();
    worker_ = std::thread([shared = shared_] { Worker(shared).Run(); });
}

Login1ExitSession::~Login1ExitSession() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->confirmedAt.reset();
    shared_->wake.notify_all();
    const bool done = shared_->finished.wait_for(lock, kStopWait, [this] { return shared_->done; });
    lock.unlock();
    // A worker held inside libdbus longer than that owns all it touches (the shared state and
    // its connection) and ends by itself; it can no longer send anything, as it is stopping.
    if (done) {
        worker_.join();
    } else {
        worker_.detach();
    }
}

bool Login1ExitSession::ExitWindowsEx(std::uint32_t flags, std::uint32_t /*reason*/) {
    if ((flags & EWX_POWEROFF) == 0) {
        return false;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->confirmedAt = Clock::now();
    }
    shared_->wake.notify_one();
    return true;
}

void Login1ExitSession::WithdrawRequest() {
    std::lock_guard lock(shared_->mutex);
    shared_->confirmedAt.reset();
}

}  // namespace norvaly::platform
