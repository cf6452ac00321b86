/*
 * Connect opens the connection and queues Hello. Pump and Handle (which Wait uses) then move bytes
 * and go on to Dispatch, which runs queued messages and lets TakeHello turn the bus's answer into
 * registered_. Once the connection is open, a failure ends in Drop, so it can vanish inside these
 * calls and callers must check it again before use. libdbus fills and empties watches_ through
 * callbacks that hold a raw pointer to the link, so the list must outlive the connection.
 */
#include "platform/dbus/BusLink.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace norvaly::platform::dbus {

namespace {
constexpr const char* kStandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
}

void InitThreads() {
    dbus_threads_init_default();
}

std::string SystemBusAddress(std::string explicitAddress) {
    if (!explicitAddress.empty()) {
        return explicitAddress;
    }
    // A variable that is set but empty counts as unset.
    const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string(kStandardSystemBus);
}

// libdbus requires a private connection to be closed before its last reference goes.
void ConnectionCloser::operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

void PendingCallCanceller::operator()(DBusPendingCall* call) const {
    dbus_pending_call_cancel(call);
    dbus_pending_call_unref(call);
}

PendingCall Call(DBusConnection& connection, DBusMessage* message) {
    DBusPendingCall* call = nullptr;
    // On a disconnected connection libdbus returns true but leaves call null, so callers must test
    // the result for null.
    if (message == nullptr ||
        !dbus_connection_send_with_reply(&connection, message, &call, DBUS_TIMEOUT_INFINITE)) {
        call = nullptr;
    }
    // The send takes its own reference, so ours is released whether or not it worked.
    if (message != nullptr) {
        dbus_message_unref(message);
    }
    return PendingCall(call);
}

// Moves the reply out of the call, so it can be fetched only once.
Message Reply(DBusPendingCall& call) {
    return Message(dbus_pending_call_steal_reply(&call));
}

Message Answer(DBusPendingCall& call) {
    Message reply = Reply(call);
    if (reply != nullptr && dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        reply.reset();
    }
    return reply;
}

BusLink::BusLink(std::string address, Clock::duration retryAfter)
    : address_(std::move(address)), retryAfter_(retryAfter) {}

// Explicit because watches_ is declared last and would be destroyed first, while closing the
// connection can still call RemoveWatch on it.
BusLink::~BusLink() {
    hello_.reset();
    connection_.reset();
}


void BusLink::Connect() {
    DBusError error;
    dbus_error_init(&error);
    connection_.reset(dbus_connection_open_private(address_.c_str(), &error));
    dbus_error_free(&error);
    if (connection_ == nullptr) {
        nextConnect_ = Clock::now() + retryAfter_;
        return;
    }
    // A bus that goes away must not take the program with it.
    dbus_connection_set_exit_on_disconnect(connection_.get(), FALSE);
    // Cleared first, because setting the functions calls AddWatch at once for watches that already
    // exist.
    watches_.clear();
    dbus_connection_set_watch_functions(connection_.get(), AddWatch, RemoveWatch, nullptr, this, nullptr);
    SendHello();
}

void BusLink::Drop() {
    // Must read registered_ before it is reset below. With a retryAfter_ of 5 s, a lost registered
    // connection is due again now, a refused Hello in 5 s.
    nextConnect_ = registered_ ? Clock::now() : Clock::now() + retryAfter_;
    hello_.reset();
    connection_.reset();
    watches_.clear();
    registered_ = false;
}

// Queued before a caller can send anything, since the bus expects Hello first. May drop the
// connection, so Connect can return unconnected.
void BusLink::SendHello() {
    hello_ = Call(*connection_, dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                             DBUS_INTERFACE_DBUS, "Hello"));
    helloSent_ = Clock::now();
    if (hello_ == nullptr) {
        Drop();
    }
}

bool BusLink::Pump(int timeoutMs) {
    if (connection_ == nullptr) {
        return false;
    }
    // Dispatches at most one message; Dispatch drains the rest.
    if (!dbus_connection_read_write_dispatch(connection_.get(), timeoutMs)) {
        Drop();
        return false;
    }
    return Dispatch();
}

bool BusLink::Dispatch() {
    // Lack of memory also ends this loop, rather than spinning in it.
    while (dbus_connection_get_dispatch_status(connection_.get()) == DBUS_DISPATCH_DATA_REMAINS) {
        dbus_connection_dispatch(connection_.get());
    }
    // Tested after draining, so messages that arrived before a disconnect still reach their
    // handlers.
    if (!dbus_connection_get_is_connected(connection_.get())) {
        Drop();
        return false;
    }
    TakeHello();
    // TakeHello may have dropped the connection.
    return connection_ != nullptr;
}

dbus_bool_t BusLink::AddWatch(DBusWatch* watch, void* self) {
    static_cast<BusLink*>(self)->watches_.push_back(watch);
    return TRUE;
}

void BusLink::RemoveWatch(DBusWatch* watch, void* self) {
    auto& watches = static_cast<BusLink*>(self)->watches_;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
}

std::vector<pollfd> BusLink::Watches() const {
    std::vector<pollfd> fds;
    for (DBusWatch* watch : watches_) {
        // Asked afresh each time, as no toggle callback is registered.
        if (!dbus_watch_get_enabled(watch)) {
            continue;
        }
        const unsigned flags = dbus_watch_get_flags(watch);
        const short events = static_cast<short>(((flags & DBUS_WATCH_READABLE) != 0 ? POLLIN : 0) |
                                                ((flags & DBUS_WATCH_WRITABLE) != 0 ? POLLOUT : 0));
        fds.push_back({dbus_watch_get_unix_fd(watch), events, 0});
    }
    return fds;
}

bool BusLink::Handle(const std::vector<pollfd>& found) {
    if (connection_ == nullptr) {
        return false;
    }
    for (const pollfd& fd : found) {
        if (fd.revents == 0) {
            continue;
        }
        const unsigned happened = ((fd.revents & POLLIN) != 0 ? unsigned{DBUS_WATCH_READABLE} : 0u) |
                                  ((fd.revents & POLLOUT) != 0 ? unsigned{DBUS_WATCH_WRITABLE} : 0u) |
                                  ((fd.revents & POLLHUP) != 0 ? unsigned{DBUS_WATCH_HANGUP} : 0u) |
                                  ((fd.revents & POLLERR) != 0 ? unsigned{DBUS_WATCH_ERROR} : 0u);
        // Handling one may remove others: look each up again.
        const std::vector<DBusWatch*> watches = watches_;
        for (DBusWatch* watch : watches) {
            if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end() ||
                !dbus_watch_get_enabled(watch) || dbus_watch_get_unix_fd(watch) != fd.fd) {
                continue;
            }
            // poll reports hangup and error unasked, so they are added here. POLLIN with POLLHUP
            // gives a write-only watch just the hangup.
            const unsigned wanted = dbus_watch_get_flags(watch) | DBUS_WATCH_HANGUP | DBUS_WATCH_ERROR;
            if ((happened & wanted) != 0) {
                dbus_watch_handle(watch, happened & wanted);
            }
        }
    }
    return Dispatch();
}

bool BusLink::Wait(pollfd wake, int timeoutMs) {
    std::vector<pollfd> fds{wake};
    if (connection_ != nullptr) {
        const std::vector<pollfd> bus = Watches();
        fds.insert(fds.end(), bus.begin(), bus.end());
        // Messages libdbus has already read no longer wake poll, so sleeping now could leave them
        // waiting.
        if (dbus_connection_get_dispatch_status(connection_.get()) != DBUS_DISPATCH_COMPLETE) {
            timeoutMs = 0;
        }
    }
    poll(fds.data(), fds.size(), timeoutMs);
    if (connection_ != nullptr) {
        // Entry 0 is wake, which libdbus must not see.
        Handle({fds.begin() + 1, fds.end()});
    }
    return fds[0].revents != 0;
}

void BusLink::TakeHello() {
    if (hello_ == nullptr || !dbus_pending_call_get_completed(hello_.get())) {
        return;
    }
    Message reply = Answer(*hello_);
    hello_.reset();
    const char* name = nullptr;
    // name points into reply, so reply must stay alive through these checks.
    if (reply == nullptr ||
        !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(connection_.get(), name)) {
        Drop();  // the bus refused us; start afresh later
        return;
    }
    registered_ = true;
}

}  // namespace norvaly::platform::dbus
