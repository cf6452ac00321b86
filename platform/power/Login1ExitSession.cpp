#include "platform/power/Login1ExitSession.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace norvaly::platform {

namespace {

constexpr const char* kStandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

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

Connection Connect(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    Connection connection(dbus_connection_open_private(address.c_str(), &error));
    if (connection == nullptr) {
        dbus_error_free(&error);
        return nullptr;
    }
    // A bus that goes away must not take the program with it.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    if (!dbus_bus_register(connection.get(), &error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    return connection;
}

// Sends PowerOff(interactive = false) without asking for a reply, so no call stays pending.
bool SendPowerOff(DBusConnection& connection) {
    DBusMessage* message = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                        "org.freedesktop.login1.Manager", "PowerOff");
    if (message == nullptr) {
        return false;
    }
    dbus_bool_t interactive = FALSE;
    bool sent = dbus_message_append_args(message, DBUS_TYPE_BOOLEAN, &interactive, DBUS_TYPE_INVALID) != 0;
    if (sent) {
        dbus_message_set_no_reply(message, TRUE);
        sent = dbus_connection_send(&connection, message, nullptr) != 0;
    }
    dbus_message_unref(message);
    dbus_connection_flush(&connection);
    // Nothing is read from this connection: drop what the bus sent us (NameAcquired, errors).
    dbus_connection_read_write(&connection, 0);
    while (DBusMessage* incoming = dbus_connection_pop_message(&connection)) {
        dbus_message_unref(incoming);
    }
    return sent && dbus_connection_get_is_connected(&connection);
}

}  // namespace

Login1ExitSession::Login1ExitSession(std::string busAddress)
    : address_(SystemBusAddress(std::move(busAddress))) {
    // Other parts of the program may use libdbus from their own threads.
    dbus_threads_init_default();
}

Login1ExitSession::~Login1ExitSession() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool Login1ExitSession::ExitWindowsEx(std::uint32_t flags, std::uint32_t /*reason*/) {
    if ((flags & EWX_POWEROFF) == 0) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
    return true;
}

void Login1ExitSession::Run() {
    Connection connection;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return requested_ || stopping_; });
            if (stopping_) {
                return;
            }
            requested_ = false;
        }
        // A bus that restarted has hung up on us; find out before the request is lost on it.
        if (connection != nullptr && (!dbus_connection_read_write(connection.get(), 0) ||
                                      !dbus_connection_get_is_connected(connection.get()))) {
            connection.reset();
        }
        // Connecting waits for the bus: that is why this runs here and not in the caller.
        if (connection == nullptr) {
            connection = Connect(address_);
        }
        if (connection != nullptr && !SendPowerOff(*connection)) {
            connection.reset();  // try a fresh connection with the next request
        }
    }
}

}  // namespace norvaly::platform
