#include "platform/logind/Login1IdleWatch.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/dbus/BusLink.h"
#include "platform/core/WorkerStop.h"

namespace norvaly::platform::dbus {

namespace {

using namespace std::chrono_literals;

// The longest one wait on the socket lasts while a call is under way, so that the destructor
// finds the worker soon; a reply ends the wait at once.
constexpr int kSliceMs = 250;
// A call left unanswered that long is sent anew (the reply to the old one is then ignored).
constexpr auto kCallRetry = 30s;
// How long the destructor waits for the worker before leaving it to end on its own.
constexpr auto kStopWait = 500ms;
// The most sessions asked about in one poll.
constexpr std::size_t kMostSessions = 64;
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// Whether a logind lock list such as "shutdown:sleep:idle" names `what`.
bool NamesLock(std::string_view list, std::string_view what) {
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

DBusMessage* ManagerCall(const char* interface, const char* method) {
    DBusMessage* message = dbus_message_new_method_call(kLogin1, kLogin1Path, interface, method);
    if (message != nullptr) {
        dbus_message_set_auto_start(message, FALSE);  // asking must not start logind
    }
    return message;
}

DBusMessage* BlockInhibitedCall() {
    DBusMessage* message = ManagerCall(DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = kLogin1Manager;
    const char* property = "BlockInhibited";
    if (message != nullptr && !dbus_message_append_args(message, DBUS_TYPE_STRING, &interface,
                                                        DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// The string inside the variant that Properties.Get returns; empty for anything else.
std::string VariantString(DBusMessage& reply) {
    DBusMessageIter args, value;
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
    return text != nullptr ? std::string(text) : std::string();
}

// The blocking idle locks of a ListInhibitors reply, a(ssssuu): what, who, why, mode, uid, pid.
std::vector<IdleLockHolder> IdleHolders(DBusMessage& reply) {
    std::vector<IdleLockHolder> holders;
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
        for (const char*& one : text) {
            dbus_message_iter_get_basic(&field, &one);
            dbus_message_iter_next(&field);
        }
        const auto& [what, who, why, mode] = text;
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
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT && sessions.size() < kMostSessions;
         dbus_message_iter_next(&array)) {
        DBusMessageIter field;
        dbus_message_iter_recurse(&array, &field);
        const char* id = nullptr;
        dbus_message_iter_get_basic(&field, &id);
        for (int skip = 0; skip < 4; ++skip) {
            dbus_message_iter_next(&field);
        }
        const char* path = nullptr;
        dbus_message_iter_get_basic(&field, &path);
        sessions.emplace_back(id != nullptr ? id : "", path != nullptr ? path : "");
    }
    return sessions;
}

// The steady-clock moment of logind's IdleSinceHint (µs of CLOCK_REALTIME) or its monotonic twin
// (µs of CLOCK_MONOTONIC, which steady_clock counts here); none for 0.
std::optional<std::chrono::steady_clock::time_point> IdleSince(std::uint64_t realtimeUs, std::uint64_t monotonicUs) {
    using std::chrono::microseconds;
    if (monotonicUs != 0) {
        return std::chrono::steady_clock::time_point(microseconds(monotonicUs));
    }
    if (realtimeUs == 0) {
        return std::nullopt;
    }
    const auto sinceEpoch = std::chrono::duration_cast<microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const auto ago = sinceEpoch - microseconds(realtimeUs);
    return std::chrono::steady_clock::now() - ago;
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
    if (kind.rfind("user", 0) != 0 || state == "closing") {
        return std::nullopt;
    }
    session.IdleSince = IdleSince(idleSince, idleSinceMonotonic);
    return session;
}

bool IsGone(DBusMessage& reply) {
    return dbus_message_is_error(&reply, DBUS_ERROR_SERVICE_UNKNOWN) ||
           dbus_message_is_error(&reply, DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

namespace detail {

struct Login1IdleState {
    using Clock = Login1IdleWatch::Clock;

    Login1IdleState(std::string busAddress, std::function<void()> onChangeFn, Clock::duration validity,
                    std::string ownSessionId)
        : address(std::move(busAddress)),
          onChange(std::move(onChangeFn)),
          validFor(validity),
          ownSession(std::move(ownSessionId)) {}

    const std::string address;
    std::function<void()> onChange;
    const Clock::duration validFor;
    const std::string ownSession;  // empty: ask logind for the session of our pid

    mutable std::mutex mutex;
    std::condition_variable wake;      // the worker sleeps here between polls
    std::condition_variable finished;  // the destructor waits here for the worker
    IdleLocks answer;
    std::optional<Clock::time_point> answeredAt;
    std::vector<LoginSession> sessions;
    std::optional<Clock::time_point> sessionsAt;
    bool stopping = false;
    bool done = false;

    IdleLocks CurrentLocked(Clock::time_point now) const {
        if (!answeredAt || now - *answeredAt > validFor) {
            return {};
        }
        return answer;
    }

    std::vector<LoginSession> SessionsLocked(Clock::time_point now) const {
        if (!sessionsAt || now - *sessionsAt > validFor) {
            return {};
        }
        return sessions;
    }

    void Store(IdleLocks locks) {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        const bool changed = CurrentLocked(now) != locks;
        answer = std::move(locks);
        answeredAt = now;
        Changed(changed);
    }

    void StoreSessions(std::vector<LoginSession> others) {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        const bool changed = SessionsLocked(now) != others;
        sessions = std::move(others);
        sessionsAt = now;
        Changed(changed);
    }

    void Changed(bool changed) {
        if (changed && !stopping && onChange) {
            onChange();
        }
    }

    bool Stopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

}  // namespace detail

namespace {

// The worker: one private connection, at most one call to logind in flight. It sleeps on the
// condition variable between polls; within a poll every wait on the socket is bounded.
class Worker {
  public:
    using Clock = Login1IdleWatch::Clock;

    Worker(std::shared_ptr<detail::Login1IdleState> shared, Clock::duration pollInterval)
        : shared_(std::move(shared)),
          pollInterval_(pollInterval),
          link_(shared_->address, Clock::duration::zero()) {}

    void Run() {
        for (;;) {
            const auto started = Clock::now();
            if (!link_.Connected() && started >= link_.NextConnect()) {
                link_.Connect();  // a bus that is not there is tried again a poll later
            }
            if (link_.Connected()) {
                Poll();
            }
            std::unique_lock lock(shared_->mutex);
            shared_->wake.wait_until(lock, started + pollInterval_, [this] { return shared_->stopping; });
            if (shared_->stopping) {
                break;
            }
        }
        call_.reset();
        link_.Drop();
        std::lock_guard lock(shared_->mutex);
        shared_->done = true;
        shared_->finished.notify_all();
    }

  private:
    void Poll() {
        if (!link_.Registered() &&
            !(link_.HelloPending() && Await([this] { return link_.Registered(); }, link_.HelloSent()))) {
            ownPath_.reset();
            return;  // no bus to ask yet; a Hello under way is kept, as a connection that went quiet is
        }
        if (PollLocks() && link_.Connected() && !shared_->Stopping()) {
            PollSessions();
        }
    }

    // The other sessions; any call left unanswered leaves the last answer to age out.
    void PollSessions() {
        if (!ownPath_ && !FindOwnSession()) {
            return;
        }
        Message list = Ask(Question::ListSessions);
        if (list == nullptr) {
            return;
        }
        std::vector<LoginSession> others;
        if (dbus_message_get_type(list.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            for (const auto& [id, path] : SessionIdsAndPaths(*list)) {
                if (id == shared_->ownSession || path == *ownPath_ || path.empty()) {
                    continue;
                }
                Message properties = Ask(Question::SessionProperties, path);
                if (properties == nullptr) {
                    return;
                }
                if (dbus_message_get_type(properties.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                    continue;  // gone meanwhile
                }
                if (auto session = SessionOf(id, *properties)) {
                    others.push_back(std::move(*session));
                }
            }
        }
        shared_->StoreSessions(std::move(others));
    }

    // Our session's path, asked once per connection where its id is not known: the session of our
    // pid, else (a process started outside any session, by the user's service manager) our user's
    // graphical session. False when logind did not answer in time.
    bool FindOwnSession() {
        if (!shared_->ownSession.empty()) {
            ownPath_ = std::string();
            return true;
        }
        Message own = Ask(Question::SessionByPid);
        if (own == nullptr) {
            return false;
        }
        if (std::string path = ObjectPath(*own); !path.empty()) {
            ownPath_ = path;
            return true;
        }
        Message user = Ask(Question::OwnUser);
        if (user == nullptr) {
            return false;
        }
        const std::string userPath = ObjectPath(*user);
        if (userPath.empty()) {
            ownPath_ = std::string();
            return true;
        }
        Message display = Ask(Question::UserDisplay, userPath);
        if (display == nullptr) {
            return false;
        }
        ownPath_ = DisplaySessionPath(*display);
        return true;
    }

    // The object path a method returned; empty for an error or anything else.
    static std::string ObjectPath(DBusMessage& reply) {
        const char* path = nullptr;
        if (dbus_message_get_type(&reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
            !dbus_message_get_args(&reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
            return {};
        }
        return path != nullptr ? path : "";
    }

    // The path in the (so) variant of the user's Display property; empty where there is none.
    static std::string DisplaySessionPath(DBusMessage& reply) {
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
        dbus_message_iter_next(&field);
        if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_OBJECT_PATH) {
            return {};
        }
        const char* path = nullptr;
        dbus_message_iter_get_basic(&field, &path);
        return path != nullptr && std::string_view(path) != "/" ? path : "";
    }

    // The idle locks; false when logind did not answer in time (or has left).
    bool PollLocks() {
        Message blocks = Ask(Question::BlockInhibited);
        if (blocks == nullptr) {
            return false;  // no answer in time: the last one ages out
        }
        if (dbus_message_get_type(blocks.get()) == DBUS_MESSAGE_TYPE_ERROR) {
            if (IsGone(*blocks)) {
                shared_->Store({});  // its locks went with it
                shared_->StoreSessions({});
                return false;
            }
            return true;  // anything else (a broken peer): no new answer
        }
        if (!NamesLock(VariantString(*blocks), "idle")) {
            shared_->Store({});
            return true;
        }
        // Inhibited; the names are a courtesy: any failure from here on still answers so.
        IdleLocks locks{true, {}};
        Message list = Ask(Question::ListInhibitors);
        if (list != nullptr && dbus_message_get_type(list.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            locks.Holders = IdleHolders(*list);
        }
        shared_->Store(std::move(locks));
        return true;
    }

    enum class Question {
        BlockInhibited,
        ListInhibitors,
        SessionByPid,
        OwnUser,
        UserDisplay,
        ListSessions,
        SessionProperties
    };

    static DBusMessage* Build(Question question, const std::string& path) {
        switch (question) {
            case Question::BlockInhibited:
                return BlockInhibitedCall();
            case Question::ListInhibitors:
                return ManagerCall(kLogin1Manager, "ListInhibitors");
            case Question::ListSessions:
                return ManagerCall(kLogin1Manager, "ListSessions");
            case Question::SessionByPid: {
                DBusMessage* message = ManagerCall(kLogin1Manager, "GetSessionByPID");
                const dbus_uint32_t pid = static_cast<dbus_uint32_t>(getpid());
                if (message != nullptr && !dbus_message_append_args(message, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) {
                    dbus_message_unref(message);
                    return nullptr;
                }
                return message;
            }
            case Question::OwnUser: {
                DBusMessage* message = ManagerCall(kLogin1Manager, "GetUser");
                const dbus_uint32_t uid = static_cast<dbus_uint32_t>(getuid());
                if (message != nullptr && !dbus_message_append_args(message, DBUS_TYPE_UINT32, &uid, DBUS_TYPE_INVALID)) {
                    dbus_message_unref(message);
                    return nullptr;
                }
                return message;
            }
            case Question::UserDisplay:
                return PropertyCall(path, "org.freedesktop.login1.User", "Display");
            case Question::SessionProperties:
                return PropertyCall(path, kSessionInterface, nullptr);
        }
        return nullptr;
    }

    // Properties.Get(interface, property) on the logind object at `path` (one logind gave us), or
    // GetAll(interface) without a property.
    static DBusMessage* PropertyCall(const std::string& path, const char* interface, const char* property) {
        if (!dbus_validate_path(path.c_str(), nullptr)) {
            return nullptr;
        }
        DBusMessage* message = dbus_message_new_method_call(kLogin1, path.c_str(), DBUS_INTERFACE_PROPERTIES,
                                                            property != nullptr ? "Get" : "GetAll");
        if (message == nullptr) {
            return nullptr;
        }
        dbus_message_set_auto_start(message, FALSE);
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

    // The reply to `question` if it comes within the call limit; a call left over from an earlier
    // poll (the same question, unanswered then) is waited for instead of a new one.
    Message Ask(Question question, const std::string& path = {}) {
        if (call_ != nullptr &&
            (callQuestion_ != question || callPath_ != path || Clock::now() - callSent_ > kCallRetry)) {
            call_.reset();
        }
        if (call_ == nullptr) {
            call_ = Call(link_.Get(), Build(question, path));
            callSent_ = Clock::now();
            callQuestion_ = question;
            callPath_ = path;
            if (call_ == nullptr) {
                return nullptr;
            }
        }
        if (!Await([this] { return dbus_pending_call_get_completed(call_.get()) != 0; }, callSent_)) {
            if (!link_.Connected()) {
                call_.reset();
            }
            return nullptr;
        }
        Message reply = Reply(*call_);
        call_.reset();
        return reply;
    }

    // Pumps the socket until `done` holds, the call sent at `sent` is past its limit (one look at
    // the socket is always taken), the connection breaks or the watch ends.
    template <class Done>
    bool Await(Done done, Clock::time_point sent) {
        const auto deadline = sent + Login1IdleWatch::kCallLimit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int sliceMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kSliceMs));
            if (!link_.Pump(sliceMs)) {
                return false;
            }
            if (done()) {
                return true;
            }
            if (sliceMs == 0 || shared_->Stopping()) {
                return false;
            }
        }
    }

    std::shared_ptr<detail::Login1IdleState> shared_;
    const Clock::duration pollInterval_;
    BusLink link_;
    PendingCall call_;  // after link_, so destroyed before the connection
    Clock::time_point callSent_{};
    Question callQuestion_ = Question::BlockInhibited;
    std::string callPath_;
    std::optional<std::string> ownPath_;  // our session's object path ("" unknown), once asked
};

}  // namespace

namespace {
std::string OwnSessionFromEnvironment() {
    const char* id = std::getenv("XDG_SESSION_ID");
    return id != nullptr ? std::string(id) : std::string();
}
}  // namespace

Login1IdleWatch::Login1IdleWatch(std::string busAddress, std::function<void()> onChange,
                                 std::chrono::milliseconds pollInterval, std::optional<std::string> ownSession)
    : pollInterval_(pollInterval),
      shared_(std::make_shared<detail::Login1IdleState>(
          SystemBusAddress(std::move(busAddress)), std::move(onChange), 2 * pollInterval,
          ownSession ? std::move(*ownSession) : OwnSessionFromEnvironment())) {
    InitThreads();
    worker_ = std::thread([shared = shared_, pollInterval] { Worker(shared, pollInterval).Run(); });
}

Login1IdleWatch::~Login1IdleWatch() {
    StopOrLeaveWorker(worker_, *shared_, kStopWait);
}

IdleLocks Login1IdleWatch::Current(Clock::time_point now) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->CurrentLocked(now);
}

std::vector<LoginSession> Login1IdleWatch::Sessions(Clock::time_point now) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->SessionsLocked(now);
}

Login1IdleWatch::Answer Login1IdleWatch::Last() const {
    std::lock_guard lock(shared_->mutex);
    return {shared_->answer, shared_->answeredAt, shared_->sessions, shared_->sessionsAt};
}

}  // namespace norvaly::platform::dbus
