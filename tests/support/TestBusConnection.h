#pragma once
// A blocking libdbus connection of a test's own (a fake service, a player, the test's control
// side), registered on the bus and closed with the object. Blocking calls are fine there: the
// code under test runs elsewhere.
#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace norvaly::platform::test {

struct TestConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using TestConnection = std::unique_ptr<DBusConnection, TestConnectionCloser>;

// Connected and registered, else nullptr.
inline TestConnection OpenTestConnection(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    TestConnection connection(dbus_connection_open_private(address.c_str(), &error));
    if (connection != nullptr && !dbus_bus_register(connection.get(), &error)) {
        connection.reset();
    }
    dbus_error_free(&error);
    return connection;
}

}  // namespace norvaly::platform::test
