/*
 * Calls the running instance over the session bus and waits for each answer by pumping the
 * connection in short steps until a deadline. The constructor opens the link and keeps it only if
 * the bus registers it in time, so a null link_ stands for "no connection" in the other methods.
 * Status and Call each build a message, hand it to Exchange, and turn the reply into a status
 * structure or a Result. Failures come back as an empty optional or a Result value, and the time
 * limit applies anew to each exchange.
 */
#include "app/ControlClient.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/ControlBus.h"
#include "platform/dbus/BusLink.h"
#include "platform/desktop/SessionBus.h"

namespace norvaly {

namespace dbus = platform::dbus;

namespace {

// A variable that is set but empty counts as unset. The fallback is the "bus" socket in the
// runtime directory: /run/user/1000 gives unix:path=/run/user/1000/bus.
std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return address;
    }
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    return std::string("unix:path=") + (runtimeDir != nullptr ? runtimeDir : "") + "/bus";
}

// The first two errors mean that nobody owns the name; the third means that an owner exists but
// has no object at the path. Callers treat all three as "not running" and not as a failed call.
bool IsNoInstance(const char* errorName) {
    return errorName != nullptr && (std::strcmp(errorName, DBUS_ERROR_SERVICE_UNKNOWN) == 0 ||
                                    std::strcmp(errorName, DBUS_ERROR_NAME_HAS_NO_OWNER) == 0 ||
                                    std::strcmp(errorName, DBUS_ERROR_UNKNOWN_OBJECT) == 0);
}

// One basic value of a variant into the field it belongs to; a value of another type is skipped.
void ReadField(InstanceStatus& s, std::string_view key, DBusMessageIter& variant) {
    // dbus_message_iter_get_basic writes through a bare pointer without checking the type, so each
    // branch tests the type first and reads into a variable of exactly that type. The strings it
    // yields belong to the message, so they are copied into the status while the reply is alive.
    const int type = dbus_message_iter_get_arg_type(&variant);
    if (type == DBUS_TYPE_STRING) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(&variant, &text);
        if (key == "Version") {
            s.Version = text;
        } else if (key == "Display") {
            s.Display = text;
        }
    } else if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        if (key == "Pid") {
            s.Pid = value;
        } else if (key == "IdleSeconds") {
            s.IdleSeconds = value;
        }
    } else if (type == DBUS_TYPE_INT32 && key == "PeriodMinutes") {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        s.PeriodMinutes = value;
    } else if (type == DBUS_TYPE_INT64 && key == "PausedUntil") {
        dbus_int64_t value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        s.PausedUntil = value;
    } else if (type == DBUS_TYPE_BOOLEAN) {
        // dbus_bool_t is 32 bits wide; reading straight into a bool would write past it.
        dbus_bool_t value = FALSE;
        dbus_message_iter_get_basic(&variant, &value);
        if (key == "IdleTimeAvailable") {
            s.IdleTimeAvailable = value != FALSE;
        } else if (key == "HeldOff") {
            s.HeldOff = value != FALSE;
        }
    } else if (type == DBUS_TYPE_ARRAY && key == "Holders" &&
               dbus_message_iter_get_element_type(&variant) == DBUS_TYPE_STRING) {
        DBusMessageIter names;
        dbus_message_iter_recurse(&variant, &names);
        // Past the last element the type is DBUS_TYPE_INVALID, which ends the loop; an empty array
        // adds no holders.
        while (dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&names, &name);
            s.Holders.emplace_back(name);
            dbus_message_iter_next(&names);
        }
    }
}

// The reply of Properties.Get(…, "Status"): a variant holding a{sv}.
std::optional<InstanceStatus> ReadStatus(DBusMessage& reply) {
    // One iterator per nesting level: the variant, the array in it, the dictionary entries, then
    // each entry's key and value. Both outer levels are checked before they are entered, because
    // recursing into a value that is no container is a misuse of libdbus.
    DBusMessageIter top, map, entry, variant;
    if (!dbus_message_iter_init(&reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
        return std::nullopt;
    }
    dbus_message_iter_recurse(&top, &map);
    if (dbus_message_iter_get_arg_type(&map) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&map) != DBUS_TYPE_DICT_ENTRY) {
        return std::nullopt;
    }
    // Keys that ReadField does not know are ignored and absent ones keep their defaults, so the
    // two sides may differ in the fields they know.
    InstanceStatus status;
    dbus_message_iter_recurse(&map, &entry);
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&entry, &pair);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&pair, &key);
            dbus_message_iter_next(&pair);
            if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&pair, &variant);
                ReadField(status, key, variant);
            }
        }
        // Outside the checks, so that an entry with an unexpected shape is stepped over and cannot
        // hold the loop in place.
        dbus_message_iter_next(&entry);
    }
    // The version serves as proof that this is a status at all: an empty map, or one without it,
    // is treated as no answer.
    if (status.Version.empty()) {
        return std::nullopt;
    }
    return status;
}

}  // namespace

ControlClient::ControlClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
    if (!platform::SessionBusExists()) {
        return;
    }
    link_ = std::make_unique<dbus::BusLink>(SessionBusAddress(), std::chrono::hours(1));
    link_->Connect();
    const auto deadline = dbus::Clock::now() + timeout_;
    // Ends at whichever comes first: the registration is done, the link is lost, or the time is
    // up.
    while (link_->Connected() && !link_->Registered() && dbus::Clock::now() < deadline) {
        link_->Pump(50);
    }
    // A half-open link is dropped here, so the calls below never send on a connection the bus has
    // not registered.
    if (!link_->Registered()) {
        link_.reset();
    }
}

ControlClient::~ControlClient() = default;

// The link is asked as well, because it can be lost after the constructor has succeeded.
bool ControlClient::Connected() const {
    return link_ != nullptr && link_->Connected();
}

namespace {

// Sends `message` (taken over) and waits for its reply at most `timeout`; nullptr without one.
dbus::Message Exchange(dbus::BusLink& link, DBusMessage* message, std::chrono::milliseconds timeout) {
    // Accepting null lets Call pass on a message it could not build; that then looks the same as
    // no answer.
    if (message == nullptr) {
        return nullptr;
    }
    // Only a running instance answers: none is to be started for us.
    dbus_message_set_auto_start(message, FALSE);
    dbus::PendingCall call = dbus::Call(link.Get(), message);
    if (call == nullptr) {
        return nullptr;
    }
    const auto deadline = dbus::Clock::now() + timeout;
    // Completion is tested before the deadline, so a reply that arrives during the last pump is
    // still used.
    while (!dbus_pending_call_get_completed(call.get())) {
        if (dbus::Clock::now() >= deadline || !link.Pump(50)) {
            return nullptr;
        }
    }
    return dbus::Reply(*call);
}

}  // namespace

std::optional<InstanceStatus> ControlClient::Status() {
    if (!Connected()) {
        return std::nullopt;
    }
    DBusMessage* get =
        dbus_message_new_method_call(kControlService, kControlPath, "org.freedesktop.DBus.Properties", "Get");
    // libdbus takes the address of each argument, for a string the address of its pointer, hence
    // the named variables.
    const char* iface = kControlInterface;
    const char* property = "Status";
    if (get == nullptr || !dbus_message_append_args(get, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING,
                                                    &property, DBUS_TYPE_INVALID)) {
        // Exchange has not taken the message over yet, so it has to be released here.
        if (get != nullptr) {
            dbus_message_unref(get);
        }
        return std::nullopt;
    }
    const dbus::Message reply = Exchange(*link_, get, timeout_);
    // An error reply is a message too, so a non-null reply alone does not mean that the call
    // succeeded.
    if (reply == nullptr || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        return std::nullopt;
    }
    return ReadStatus(*reply);
}

// Without a connection the result is NoInstance, not Failed, and `error` is left untouched in both
// NoInstance cases. A caller that passes `error` should therefore read it only after Failed.
ControlClient::Result ControlClient::Call(const char* method, std::optional<std::uint32_t> seconds,
                                          std::string* error) {
    if (!Connected()) {
        return Result::NoInstance;
    }
    DBusMessage* call =
        dbus_message_new_method_call(kControlService, kControlPath, kControlInterface, method);
    if (call != nullptr && seconds) {
        const dbus_uint32_t value = *seconds;
        if (!dbus_message_append_args(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
            dbus_message_unref(call);
            call = nullptr;
        }
    }
    const dbus::Message reply = Exchange(*link_, call, timeout_);
    if (reply == nullptr) {
        if (error != nullptr) {
            *error = "no answer";
        }
        return Result::Failed;
    }
    if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = dbus_message_get_error_name(reply.get());
        if (IsNoInstance(name)) {
            return Result::NoInstance;
        }
        if (error != nullptr) {
            const char* text = nullptr;
            // text stays null when the error carries no string as its first argument; the error's
            // name is then reported in its place.
            dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
            *error = text != nullptr ? text : (name != nullptr ? name : "error");
        }
        return Result::Failed;
    }
    return Result::Done;
}

}  // namespace norvaly
