/*
 * Turns each question the idle watch has for logind into a D-Bus method call, and turns the
 * replies and signals that come back into plain strings, lists and flags. Build makes the calls
 * and SignalMatches the subscriptions; the worker sends both and hands what arrives to the
 * readers. Nothing is kept between calls, so the order of questions lives with the worker, though
 * some paths read from one reply become the path argument of a later Build. A reader that finds
 * another shape than it expects returns an empty result instead of reading on, since libdbus
 * iterators must not be read as a type they do not hold.
 */
#include "platform/logind/Login1Messages.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/dbus/BusLink.h"

namespace norvaly::platform::dbus::login1 {

namespace {

// The most sessions asked about in one answer.
constexpr std::size_t kMostSessions = 64;
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// Used as a path_namespace in the matches, which covers this path and everything below it, so one
// rule serves all sessions. It has to stay without a trailing slash to be a valid object path.
constexpr const char* kSessionPaths = "/org/freedesktop/login1/session";

// The caller owns the message returned; nullptr means libdbus had no memory for it, and the
// helpers built on this one pass that on.
DBusMessage* ManagerCall(const char* interface, const char* method) {
    DBusMessage* message = dbus_message_new_method_call(kLogin1, kLogin1Path, interface, method);
    if (message != nullptr) {
        dbus_message_set_auto_start(message, FALSE);  // asking must not start logind
    }
    return message;
}

DBusMessage* BlockInhibitedCall() {
    DBusMessage* message = ManagerCall(DBUS_INTERFACE_PROPERTIES, "Get");
    // libdbus takes the address of each argument, so the constants need variables of their own to
    // point at.
    const char* interface = kLogin1Manager;
    const char* property = "BlockInhibited";
    if (message != nullptr && !dbus_message_append_args(message, DBUS_TYPE_STRING, &interface,
                                                        DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
        // A message whose arguments could not all be added is unusable, so it is released here and
        // the caller sees the same nullptr as for a failed creation.
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// Takes over the caller's reference: the same message comes back with the id added, or it is
// released and nullptr returned. A nullptr passes straight through, so a ManagerCall can be
// wrapped without a check between.
DBusMessage* WithId(DBusMessage* message, dbus_uint32_t id) {
    if (message != nullptr && !dbus_message_append_args(message, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// Properties.Get(interface, property) on the logind object at `path` (one logind gave us), or
// GetAll(interface) without a property.
DBusMessage* PropertyCall(const std::string& path, const char* interface, const char* property) {
    // libdbus treats a malformed path as a programming error of its caller, not as an ordinary
    // failure, so it is tested first. An empty path fails here too and gives nullptr.
    if (!dbus_validate_path(path.c_str(), nullptr)) {
        return nullptr;
    }
    DBusMessage* message = dbus_message_new_method_call(kLogin1, path.c_str(), DBUS_INTERFACE_PROPERTIES,
                                                        property != nullptr ? "Get" : "GetAll");
    if (message == nullptr) {
        return nullptr;
    }
    // ManagerCall is bound to the manager's path and cannot be used here, so the flag has to be
    // cleared again for these calls.
    dbus_message_set_auto_start(message, FALSE);
    // Get takes interface and property, GetAll the interface alone; the number of arguments must
    // follow the method name chosen above.
    const bool appended =
        property != nullptr
            ? dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                       DBUS_TYPE_INVALID)
            : dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    if (!appended) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// The steady-clock moment of logind's IdleSinceHint (µs of CLOCK_REALTIME) or its monotonic twin
// (µs of CLOCK_MONOTONIC, which steady_clock counts here); none for 0.
std::optional<std::chrono::steady_clock::time_point> IdleSince(std::uint64_t realtimeUs, std::uint64_t monotonicUs) {
    using std::chrono::microseconds;
    // The monotonic stamp wins when both are there: it needs no conversion and does not move when
    // the wall clock is set.
    if (monotonicUs != 0) {
        return std::chrono::steady_clock::time_point(microseconds(monotonicUs));
    }
    if (realtimeUs == 0) {
        return std::nullopt;
    }
    // The realtime stamp is carried over by its age. If it lies 300,000,000 µs before the system
    // clock's now, the result is the steady clock's now less five minutes. A wall clock set in
    // between shifts the result by as much.
    const auto sinceEpoch = std::chrono::duration_cast<microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const auto ago = sinceEpoch - microseconds(realtimeUs);
    return std::chrono::steady_clock::now() - ago;
}

// Whether a PropertiesChanged of the manager names BlockInhibited, changed or invalidated.
bool NamesBlockInhibited(DBusMessage& message) {
    // The exact signature vouches for the layout: interface name, dictionary of changed
    // properties, array of invalidated names. The unchecked iterator steps below rely on it.
    if (std::strcmp(dbus_message_get_signature(&message), "sa{sv}as") != 0) {
        return false;
    }
    DBusMessageIter args, array;
    dbus_message_iter_init(&message, &args);
    dbus_message_iter_next(&args);
    // The first round walks the changed properties, the second the invalidated names; an empty
    // array ends its inner loop at once.
    for (int list = 0; list < 2; ++list, dbus_message_iter_next(&args)) {
        dbus_message_iter_recurse(&args, &array);
        for (; dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_INVALID; dbus_message_iter_next(&array)) {
            // A copy, so that stepping into a dictionary entry leaves the array's own position
            // alone for the next step. In the second round the element is itself the name and the
            // copy is read as it is.
            DBusMessageIter entry = array;
            if (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
                dbus_message_iter_recurse(&array, &entry);
            }
            const char* name = nullptr;
            dbus_message_iter_get_basic(&entry, &name);
            if (name != nullptr && std::string_view(name) == "BlockInhibited") {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The path matters for UserDisplay and SessionProperties alone; the other questions go to the
// manager and ignore it. A message returned is a new reference that the caller has to release.
DBusMessage* Build(Question question, const std::string& path) {
    switch (question) {
        case Question::BlockInhibited:
            return BlockInhibitedCall();
        case Question::ListInhibitors:
            return ManagerCall(kLogin1Manager, "ListInhibitors");
        case Question::ListSessions:
            return ManagerCall(kLogin1Manager, "ListSessions");
        case Question::SessionByPid:
            // logind takes both ids as unsigned 32-bit numbers, while pid_t is signed, hence the
            // cast.
            return WithId(ManagerCall(kLogin1Manager, "GetSessionByPID"), static_cast<dbus_uint32_t>(getpid()));
        case Question::OwnUser:
            return WithId(ManagerCall(kLogin1Manager, "GetUser"), static_cast<dbus_uint32_t>(getuid()));
        case Question::UserDisplay:
            return PropertyCall(path, "org.freedesktop.login1.User", "Display");
        case Question::SessionProperties:
            return PropertyCall(path, kSessionInterface, nullptr);
    }
    // Reached just for a value outside the enumerators. Without a default label, compilers can
    // warn when a new question has no case.
    return nullptr;
}

// Four rules: the manager's property changes, the manager's other signals, the sessions' property
// changes, and the coming and going of logind's bus name. In PropertiesChanged arg0 is the
// interface whose properties changed, which keeps other interfaces on the same paths out. The last
// rule names the bus as sender, since the bus itself announces owners. A signal added to
// ReadSignal needs a rule here as well, or it may not arrive.
std::vector<std::string> SignalMatches() {
    const std::string login1 = std::string("type='signal',sender='") + kLogin1 + "',";
    return {
        login1 + "path='" + kLogin1Path + "',interface='" + DBUS_INTERFACE_PROPERTIES +
            "',member='PropertiesChanged',arg0='" + kLogin1Manager + "'",
        login1 + "path='" + kLogin1Path + "',interface='" + kLogin1Manager + "'",
        login1 + "path_namespace='" + kSessionPaths + "',interface='" + DBUS_INTERFACE_PROPERTIES +
            "',member='PropertiesChanged',arg0='" + kSessionInterface + "'",
        std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" + DBUS_INTERFACE_DBUS +
            "',member='NameOwnerChanged',arg0='" + kLogin1 + "'",
    };
}

// The worker's filter passes messages of all kinds through here, replies included, so whatever is
// not a signal of interest must come back as a News with no flag set.
News ReadSignal(DBusMessage& message) {
    News news;
    if (dbus_message_get_type(&message) != DBUS_MESSAGE_TYPE_SIGNAL) {
        return news;
    }
    if (dbus_message_is_signal(&message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (dbus_message_get_args(&message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                                  DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
            std::string_view(name) == kLogin1) {
            // An empty new owner means the name was given up. With owners ":1.5" and then "" this
            // sets Gone; with "" and then ":1.9", or ":1.5" and then ":1.9", it sets Restarted.
            // The two are never set together.
            news.Gone = *after == '\0';
            news.Restarted = !news.Gone;
        }
        return news;
    }
    // What the bus routed by our matches still says who sent it: only logind's own words count.
    const char* path = dbus_message_get_path(&message);
    if (path == nullptr) {
        return news;
    }
    if (dbus_message_is_signal(&message, DBUS_INTERFACE_PROPERTIES, "PropertiesChanged")) {
        const char* interface = nullptr;
        // Reads the first argument and leaves the rest. The result needs no test: if that argument
        // is not a string, interface stays null and the check below catches it.
        dbus_message_get_args(&message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
        if (interface == nullptr) {
            return news;
        }
        if (std::string_view(interface) == kLogin1Manager && std::string_view(path) == kLogin1Path) {
            news.Locks = NamesBlockInhibited(message);
        } else if (std::string_view(interface) == kSessionInterface) {
            // Which property changed is not looked at: the worker reads a session's properties as
            // a whole, so any change is reason enough to ask again.
            news.Sessions = true;
        }
        return news;
    }
    // The session named in the signal is not read, because the worker answers by listing all
    // sessions anew.
    news.Sessions = std::string_view(path) == kLogin1Path &&
                    (dbus_message_is_signal(&message, kLogin1Manager, "SessionNew") ||
                     dbus_message_is_signal(&message, kLogin1Manager, "SessionRemoved"));
    return news;
}

// Whether a logind lock list such as "shutdown:sleep:idle" names `what`.
bool NamesLock(std::string_view list, std::string_view what) {
    // Whole entries are compared, never parts of them. For "shutdown:sleep:idle" and "idle" the
    // list shrinks to "sleep:idle", then to "idle", which has no colon left and matches as a
    // whole. An empty list names nothing.
    while (!list.empty()) {
        const auto colon = list.find(':');
        if (list.substr(0, colon) == what) {
            return true;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    return false;
}

// The string inside the variant that Properties.Get returns; empty for anything else.
std::string VariantString(DBusMessage& reply) {
    DBusMessageIter args, value;
    // An error reply carries a string or nothing where the variant would be, so it ends here as an
    // empty string. To PollLocks an empty string means that no idle lock is held.
    if (!dbus_message_iter_init(&reply, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT) {
        return {};
    }
    dbus_message_iter_recurse(&args, &value);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING) {
        return {};
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    // The text belongs to the reply, so it is copied before the caller lets the message go.
    return text != nullptr ? std::string(text) : std::string();
}

// The blocking idle locks of a ListInhibitors reply, a(ssssuu): what, who, why, mode, uid, pid.
std::vector<IdleLockHolder> IdleHolders(DBusMessage& reply) {
    std::vector<IdleLockHolder> holders;
    // An error reply fails this test as well. Past it, the order and types of the fields are
    // certain and need no check one by one.
    if (std::strcmp(dbus_message_get_signature(&reply), "a(ssssuu)") != 0) {
        return holders;
    }
    DBusMessageIter args, array;
    dbus_message_iter_init(&reply, &args);
    dbus_message_iter_recurse(&args, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&array, &field);
        const char* text[4] = {};
        // Reads the four leading strings in order; uid and pid are left unread.
        for (const char*& one : text) {
            dbus_message_iter_get_basic(&field, &one);
            dbus_message_iter_next(&field);
        }
        const auto& [what, who, why, mode] = text;
        // Delay locks are passed over, as they hold an action up but do not prevent it. A holder
        // with "sleep:idle" and "block" is listed, one with "idle" and "delay" is not.
        if (NamesLock(what, "idle") && std::string_view(mode) == "block") {
            holders.push_back({who, why});
        }
    }
    return holders;
}

// The sessions of a ListSessions reply, a(susso): id, uid, user, seat, path.
std::vector<std::pair<std::string, std::string>> SessionIdsAndPaths(DBusMessage& reply) {
    std::vector<std::pair<std::string, std::string>> sessions;
    if (std::strcmp(dbus_message_get_signature(&reply), "a(susso)") != 0) {
        return sessions;
    }
    DBusMessageIter args, array;
    dbus_message_iter_init(&reply, &args);
    dbus_message_iter_recurse(&args, &array);
    // Sessions past the limit are dropped without notice. Each one returned can cost the worker a
    // further call for its properties, so the limit bounds that work too. The worker's own session
    // still counts here, as it is sorted out later.
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT && sessions.size() < kMostSessions;
         dbus_message_iter_next(&array)) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&array, &field);
        const char* id = nullptr;
        dbus_message_iter_get_basic(&field, &id);
        // Four steps lead from id over uid, user and seat to the path.
        for (int skip = 0; skip < 4; ++skip) {
            dbus_message_iter_next(&field);
        }
        const char* path = nullptr;
        dbus_message_iter_get_basic(&field, &path);
        sessions.emplace_back(id != nullptr ? id : "", path != nullptr ? path : "");
    }
    return sessions;
}

// A session from its properties (GetAll, a{sv}); none for sessions nobody sits at (greeters,
// background sessions) or that are closing (the user logged out, processes linger).
std::optional<LoginSession> SessionOf(const std::string& id, DBusMessage& reply) {
    if (std::strcmp(dbus_message_get_signature(&reply), "a{sv}") != 0) {
        return std::nullopt;
    }
    LoginSession session;
    session.Id = id;
    std::string kind, state;
    // Zero stands for a stamp that was absent as well as for one logind sent as zero; IdleSince
    // treats both as unknown.
    std::uint64_t idleSince = 0, idleSinceMonotonic = 0;
    DBusMessageIter args, array;
    dbus_message_iter_init(&reply, &args);
    dbus_message_iter_recurse(&args, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        DBusMessageIter entry, value;
        dbus_message_iter_recurse(&array, &entry);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &value);
        // The type is settled before the key is looked at, so a known key with an unexpected type
        // is ignored and its field keeps its default. Values of other types, such as structs, are
        // skipped.
        const int type = dbus_message_iter_get_arg_type(&value);
        const std::string_view key = name != nullptr ? name : "";
        if (type == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&value, &text);
            const std::string s = text != nullptr ? text : "";
            if (key == "Name") {
                session.User = s;
            } else if (key == "TTY") {
                session.Tty = s;
            } else if (key == "Display") {
                session.Display = s;
            } else if (key == "Service") {
                session.Service = s;
            } else if (key == "RemoteHost") {
                session.RemoteHost = s;
            } else if (key == "Class") {
                kind = s;
            } else if (key == "State") {
                state = s;
            }
        } else if (type == DBUS_TYPE_BOOLEAN) {
            // D-Bus booleans are 32 bits wide in libdbus, which writes that much through the
            // pointer; a C++ bool would be too small.
            dbus_bool_t flag = FALSE;
            dbus_message_iter_get_basic(&value, &flag);
            if (key == "IdleHint") {
                session.IdleHint = flag != 0;
            } else if (key == "Remote") {
                session.Remote = flag != 0;
            }
        } else if (type == DBUS_TYPE_UINT64) {
            dbus_uint64_t number = 0;
            dbus_message_iter_get_basic(&value, &number);
            if (key == "IdleSinceHint") {
                idleSince = number;
            } else if (key == "IdleSinceHintMonotonic") {
                idleSinceMonotonic = number;
            }
        }
    }
    // Judged after the loop because the properties may come in any order. The class needs to start
    // with "user", so "user" and "user-early" pass while "greeter", "background" and a missing
    // class do not. A missing state does not rule a session out.
    if (kind.rfind("user", 0) != 0 || state == "closing") {
        return std::nullopt;
    }
    // Both stamps have to be known before one can be preferred, so this too waits for the end of
    // the loop.
    session.IdleSince = IdleSince(idleSince, idleSinceMonotonic);
    return session;
}

// Both errors mean that the name has no owner on the bus. PollLocks clears the stored answers for
// these and keeps them for other errors, so widening this test would drop locks that may still be
// held.
bool IsGone(DBusMessage& reply) {
    return dbus_message_is_error(&reply, DBUS_ERROR_SERVICE_UNKNOWN) ||
           dbus_message_is_error(&reply, DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// The object path a method returned; empty for an error or anything else.
std::string ObjectPath(DBusMessage& reply) {
    // FindOwnSession takes an empty path as a sign to go on to its next question or to leave the
    // own session unknown, so an error from logind ends here quietly.
    const char* path = nullptr;
    if (dbus_message_get_type(&reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        !dbus_message_get_args(&reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
        return {};
    }
    return path != nullptr ? path : "";
}

// The path in the (so) variant of the user's Display property; empty where there is none.
std::string DisplaySessionPath(DBusMessage& reply) {
    DBusMessageIter args, variant, field;
    if (dbus_message_get_type(&reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN || !dbus_message_iter_init(&reply, &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT) {
        return {};
    }
    dbus_message_iter_recurse(&args, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT) {
        return {};
    }
    dbus_message_iter_recurse(&variant, &field);
    // Steps over the session id, the first field of the struct.
    dbus_message_iter_next(&field);
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) {
        return {};
    }
    const char* path = nullptr;
    dbus_message_iter_get_basic(&field, &path);
    // logind gives "/" as the path when the user has no graphical session: ("", "/") becomes an
    // empty string, and a real session path is returned as it stands. The null test has to come
    // first, since a string_view cannot be made from null.
    return path != nullptr && std::string_view(path) != "/" ? path : "";
}

}  // namespace norvaly::platform::dbus::login1
