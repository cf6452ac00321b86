#include "platform/logind/Login1IdleWorker.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

namespace norvaly::platform::dbus {

namespace {

using namespace std::chrono_literals;
using login1::Question;

// The longest one wait on the socket lasts while a call is under way, so that the destructor
// finds the worker soon; a reply ends the wait at once.
constexpr int kSliceMs = 250;
// A call left unanswered that long is sent anew (the reply to the old one is then ignored).
constexpr auto kCallRetry = 30s;

}  // namespace

Login1IdleWorker::Login1IdleWorker(std::shared_ptr<detail::Login1IdleState> shared, Clock::duration pollInterval)
    : shared_(std::move(shared)), pollInterval_(pollInterval), link_(shared_->address, pollInterval) {}

Login1IdleWorker::~Login1IdleWorker() {
    call_.reset();
    link_.Drop();
}

void Login1IdleWorker::Run() {
    for (;;) {
        if (!link_.Connected() && Clock::now() >= link_.NextConnect()) {
            Connect();
        }
        if (link_.Connected()) {
            Work();
        }
        if (!Sleep()) {
            break;
        }
    }
    call_.reset();
    link_.Drop();
    std::lock_guard lock(shared_->mutex);
    shared_->done = true;
    shared_->finished.notify_all();
}

void Login1IdleWorker::Connect() {
    link_.Connect();
    subscribed_ = false;
    ownPath_.reset();
    retryAt_.reset();
    if (link_.Connected()) {
        dbus_connection_add_filter(&link_.Get(), Filter, this, nullptr);
    }
}

void Login1IdleWorker::Work() {
    if (!link_.Registered() &&
        !(link_.HelloPending() && Await([this] { return link_.Registered(); }, link_.HelloSent()))) {
        return;  // no bus to ask yet; a Hello under way is kept, as a connection that went quiet is
    }
    if (!subscribed_) {
        Subscribe();
    }
    TakeRequests();
    if (goneNews_) {
        goneNews_ = false;
        shared_->Store({});  // its locks went with it
        shared_->StoreSessions({});
    }
    const auto now = Clock::now();
    if (retryAt_ && now < *retryAt_) {
        return;
    }
    if (retryAt_ || PollDue(now)) {
        locksDue_ = sessionsDue_ = true;
    }
    retryAt_.reset();
    const bool everything = locksDue_ && sessionsDue_;
    if (locksDue_) {
        locksDue_ = false;
        if (!PollLocks()) {
            return;
        }
    }
    if (sessionsDue_ && link_.Connected() && !shared_->Stopping()) {
        sessionsDue_ = false;
        PollSessions();
    }
    if (everything) {
        lastAsked_ = Clock::now();
    }
}

// The matches go before the first question: a change after logind's answer is never missed.
void Login1IdleWorker::Subscribe() {
    for (const std::string& rule : login1::SignalMatches()) {
        DBusMessage* add = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                        "AddMatch");
        const char* text = rule.c_str();
        if (add == nullptr || !dbus_message_append_args(add, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
            if (add != nullptr) {
                dbus_message_unref(add);
            }
            continue;
        }
        dbus_message_set_no_reply(add, TRUE);
        dbus_connection_send(&link_.Get(), add, nullptr);
        dbus_message_unref(add);
    }
    subscribed_ = true;
    locksDue_ = sessionsDue_ = true;
}

void Login1IdleWorker::TakeRequests() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->freshen) {
        shared_->freshen = false;
        locksDue_ = sessionsDue_ = true;
        retryAt_.reset();
    }
}

std::optional<Login1IdleWorker::Clock::time_point> Login1IdleWorker::NextDue() const {
    const auto now = Clock::now();
    if (!link_.Connected()) {
        return link_.NextConnect();
    }
    if (!link_.Registered()) {
        return std::nullopt;  // the Hello's reply comes on the socket
    }
    if (retryAt_) {
        return *retryAt_;
    }
    if (locksDue_ || sessionsDue_ || goneNews_ || !subscribed_) {
        return now;
    }
    std::lock_guard lock(shared_->mutex);
    if (shared_->freshen) {
        return now;
    }
    if (RenewingLocked(now)) {
        return lastAsked_ + pollInterval_;
    }
    return std::nullopt;
}

bool Login1IdleWorker::RenewingLocked(Clock::time_point now) const {
    const bool attended = shared_->attendUntil && now < *shared_->attendUntil;
    return attended || shared_->HoldingLocked(now);
}

bool Login1IdleWorker::PollDue(Clock::time_point now) const {
    std::lock_guard lock(shared_->mutex);
    return RenewingLocked(now) && now >= lastAsked_ + pollInterval_;
}

bool Login1IdleWorker::Sleep() {
    int timeoutMs = -1;
    if (const auto due = NextDue()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
        timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
    }
    link_.Wait(shared_->wake.Watch(), timeoutMs);
    shared_->wake.Clear();
    return !shared_->Stopping();
}

DBusHandlerResult Login1IdleWorker::Filter(DBusConnection*, DBusMessage* message, void* self) {
    static_cast<Login1IdleWorker*>(self)->Take(login1::ReadSignal(*message));
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Login1IdleWorker::Take(const login1::News& news) {
    if (news.Gone) {
        goneNews_ = true;
        locksDue_ = sessionsDue_ = false;
        retryAt_.reset();
        ownPath_.reset();
    }
    if (news.Restarted) {
        ownPath_.reset();
        retryAt_.reset();
    }
    locksDue_ = locksDue_ || news.Locks || news.Restarted;
    sessionsDue_ = sessionsDue_ || news.Sessions || news.Restarted;
}

void Login1IdleWorker::Unanswered() {
    retryAt_ = Clock::now() + pollInterval_;
}

// The other sessions; any call left unanswered leaves the last answer to age out.
void Login1IdleWorker::PollSessions() {
    if (!ownPath_ && !FindOwnSession()) {
        Unanswered();
        return;
    }
    // A signal taken while waiting below may forget the path: this answer keeps the one it began with.
    const std::string ownPath = *ownPath_;
    Message list = Ask(Question::ListSessions);
    if (list == nullptr) {
        Unanswered();
        return;
    }
    std::vector<LoginSession> others;
    if (dbus_message_get_type(list.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        for (const auto& [id, path] : login1::SessionIdsAndPaths(*list)) {
            if (id == shared_->ownSession || path == ownPath || path.empty()) {
                continue;
            }
            Message properties = Ask(Question::SessionProperties, path);
            if (properties == nullptr) {
                Unanswered();
                return;
            }
            if (dbus_message_get_type(properties.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                continue;  // gone meanwhile
            }
            if (auto session = login1::SessionOf(id, *properties)) {
                others.push_back(std::move(*session));
            }
        }
    }
    shared_->StoreSessions(std::move(others));
}

// Our session's path, asked once per connection where its id is not known: the session of our
// pid, else (a process started outside any session, by the user's service manager) our user's
// graphical session. False when logind did not answer in time.
bool Login1IdleWorker::FindOwnSession() {
    if (!shared_->ownSession.empty()) {
        ownPath_ = std::string();
        return true;
    }
    Message own = Ask(Question::SessionByPid);
    if (own == nullptr) {
        return false;
    }
    if (std::string path = login1::ObjectPath(*own); !path.empty()) {
        ownPath_ = path;
        return true;
    }
    Message user = Ask(Question::OwnUser);
    if (user == nullptr) {
        return false;
    }
    const std::string userPath = login1::ObjectPath(*user);
    if (userPath.empty()) {
        ownPath_ = std::string();
        return true;
    }
    Message display = Ask(Question::UserDisplay, userPath);
    if (display == nullptr) {
        return false;
    }
    ownPath_ = login1::DisplaySessionPath(*display);
    return true;
}

bool Login1IdleWorker::PollLocks() {
    Message blocks = Ask(Question::BlockInhibited);
    if (blocks == nullptr) {
        Unanswered();  // no answer in time: the last one ages out
        return false;
    }
    if (dbus_message_get_type(blocks.get()) == DBUS_MESSAGE_TYPE_ERROR) {
        if (login1::IsGone(*blocks)) {
            Take({.Gone = true});  // asked again when it comes back
            goneNews_ = false;
            shared_->Store({});
            shared_->StoreSessions({});
            return false;
        }
        return true;  // anything else (a broken peer): no new answer
    }
    if (!login1::NamesLock(login1::VariantString(*blocks), "idle")) {
        shared_->Store({});
        return true;
    }
    // Inhibited; the names are a courtesy: any failure from here on still answers so.
    IdleLocks locks{true, {}};
    Message list = Ask(Question::ListInhibitors);
    if (list != nullptr && dbus_message_get_type(list.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        locks.Holders = login1::IdleHolders(*list);
    }
    shared_->Store(std::move(locks));
    return true;
}

// The reply to `question` if it comes within the call limit; a call left over from an earlier
// try (the same question, unanswered then) is waited for instead of a new one.
Message Login1IdleWorker::Ask(Question question, const std::string& path) {
    if (call_ != nullptr &&
        (callQuestion_ != question || callPath_ != path || Clock::now() - callSent_ > kCallRetry)) {
        call_.reset();
    }
    if (call_ == nullptr) {
        call_ = Call(link_.Get(), login1::Build(question, path));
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
bool Login1IdleWorker::Await(Done done, Clock::time_point sent) {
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

}  // namespace norvaly::platform::dbus
