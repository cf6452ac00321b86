#pragma once
// A private libdbus connection for one worker thread that must never wait on the bus without a
// bound: the connect does not register (Hello is an ordinary call whose reply comes through the
// worker's own bounded pumping), replies are waited for by the worker, never by libdbus, and a bus
// that was not there is tried again later. Shared by the peers that talk to logind.
#include <dbus/dbus.h>

#include <chrono>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

namespace norvaly::platform::dbus {

using Clock = std::chrono::steady_clock;

// logind's name, object and manager interface, for the peers that talk to it.
inline constexpr const char* kLogin1 = "org.freedesktop.login1";
inline constexpr const char* kLogin1Path = "/org/freedesktop/login1";
inline constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";

// Makes libdbus safe for use from several threads. Call on the thread that creates a worker,
// before the worker starts, so that the worker's first use of libdbus happens after it.
void InitThreads();

// `explicitAddress`, else $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket.
std::string SystemBusAddress(std::string explicitAddress);

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const;
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct PendingCallCanceller {
    void operator()(DBusPendingCall* call) const;
};
using PendingCall = std::unique_ptr<DBusPendingCall, PendingCallCanceller>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Sends `message` (taken over; nullptr gives nullptr) expecting a reply, with no timeout of
// libdbus's own: the caller decides how long it waits.
PendingCall Call(DBusConnection& connection, DBusMessage* message);

// The reply of a completed call when it is a method return, else nullptr.
Message Answer(DBusPendingCall& call);

// The reply of a completed call, whatever its type (an error carries its name).
Message Reply(DBusPendingCall& call);

class BusLink {
  public:
    // `retryAfter`: how long a bus that was not there (or refused us) is left alone.
    BusLink(std::string address, Clock::duration retryAfter);
    ~BusLink();
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    // Opens the connection and sends Hello without waiting for it. On failure the next try is
    // due after the retry interval.
    void Connect();
    // Closes the connection: one that worked may be made again at once, one that never did only
    // after the retry interval. What has not been written is dropped with it.
    void Drop();

    bool Connected() const { return connection_ != nullptr; }
    bool Registered() const { return registered_; }
    // A Hello under way, and when it was sent.
    bool HelloPending() const { return hello_ != nullptr; }
    Clock::time_point HelloSent() const { return helloSent_; }
    Clock::time_point NextConnect() const { return nextConnect_; }

    // Only while Connected().
    DBusConnection& Get() { return *connection_; }

    // One round of reading, writing and dispatching (which completes pending calls), waiting at
    // most `timeoutMs` on the socket; takes the reply to Hello. False when the connection is gone
    // (it has been dropped).
    bool Pump(int timeoutMs);

    // For a worker that sleeps in poll(2) until the bus has something: the descriptors libdbus
    // wants watched and for what (its own watches, so a write waits only while one can go).
    std::vector<pollfd> Watches() const;
    // Hands what poll(2) found to libdbus, then dispatches as Pump does; false when the
    // connection is gone (it has been dropped).
    bool Handle(const std::vector<pollfd>& found);
    // Sleeps in poll(2) on `wake` and the connection (when there is one) for at most `timeoutMs`
    // (-1: no limit), then hands what came to libdbus. Whether `wake` became readable.
    bool Wait(pollfd wake, int timeoutMs);

  private:
    static dbus_bool_t AddWatch(DBusWatch* watch, void* self);
    static void RemoveWatch(DBusWatch* watch, void* self);
    bool Dispatch();
    void SendHello();
    void TakeHello();

    const std::string address_;
    const Clock::duration retryAfter_;
    Connection connection_;
    PendingCall hello_;  // before connection_ in destruction
    Clock::time_point helloSent_{}, nextConnect_{};
    bool registered_ = false;
    std::vector<DBusWatch*> watches_;  // libdbus's, while it has them added
};

}  // namespace norvaly::platform::dbus
