#pragma once
// What the logind idle watch says to logind and reads from it: the questions it asks, the replies
// and the signals it follows. Every reader checks the signature and bounds what it takes.
#include <dbus/dbus.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/logind/Login1IdleWatch.h"

namespace norvaly::platform::dbus::login1 {

enum class Question {
    BlockInhibited,
    ListInhibitors,
    SessionByPid,
    OwnUser,
    UserDisplay,
    ListSessions,
    SessionProperties
};

// The call for `question`, not auto-starting logind; `path` is the object asked where it is not
// the manager (one logind gave us). nullptr when it cannot be built.
DBusMessage* Build(Question question, const std::string& path);

// The matches for the signals that say something the watch follows has changed.
std::vector<std::string> SignalMatches();

// What a signal says has changed.
struct News {
    bool Locks = false;     // BlockInhibited
    bool Sessions = false;  // a session came, went or changed
    bool Restarted = false; // logind has a new owner: everything anew
    bool Gone = false;      // logind left the bus
};
News ReadSignal(DBusMessage& message);

// Whether a logind lock list such as "shutdown:sleep:idle" names `what`.
bool NamesLock(std::string_view list, std::string_view what);
// The string inside the variant that Properties.Get returns; empty for anything else.
std::string VariantString(DBusMessage& reply);
// The blocking idle locks of a ListInhibitors reply.
std::vector<IdleLockHolder> IdleHolders(DBusMessage& reply);
// The sessions of a ListSessions reply: id and object path.
std::vector<std::pair<std::string, std::string>> SessionIdsAndPaths(DBusMessage& reply);
// A session from its properties; none for sessions nobody sits at or that are closing.
std::optional<LoginSession> SessionOf(const std::string& id, DBusMessage& reply);
// The object path a method returned; empty for an error or anything else.
std::string ObjectPath(DBusMessage& reply);
// The session path of a user's Display property; empty where there is none.
std::string DisplaySessionPath(DBusMessage& reply);
// An error saying logind is not on the bus.
bool IsGone(DBusMessage& reply);

}  // namespace norvaly::platform::dbus::login1
