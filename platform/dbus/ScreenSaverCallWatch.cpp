#include "platform/dbus/ScreenSaverCallWatch.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <optional>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/core/WorkerStop.h"
#include "platform/dbus/BusLink.h"
#include "platform/dbus/WorkerWake.h"

namespace norvaly::platform::dbus {

namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "org.freedesktop.ScreenSaver";
// The longest one wait on the socket lasts while a call is under way.
constexpr int kSliceMs = 250;
constexpr auto kCallLimit = 2000ms;
constexpr auto kStopWait = 500ms;

bool Is(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

namespace detail {

struct ScreenSaverCallState {
    ScreenSaverCallState(std::string address, std::string ownName, std::function<void()> onChange,
                         std::function<void()> onNameNews)
        : address(std::move(address)),
          ownName(std::move(ownName)),
          onChange(std::move(onChange)),
          onNameNews(std::move(onNameNews)) {}

    // Someone asked for the name we own, or the watch of our own name began or ended.
    void NameNews(std::optional<bool> watched = std::nullopt) {
        std::lock_guard lock(mutex);
        if (watched) {
            ownNameWatched = *watched;
        }
        if (onNameNews && !stopping) {
            onNameNews();
        }
    }

    void Store(std::vector<WatchedInhibition> now) {
        std::lock_guard lock(mutex);
        if (now == current) {
            return;
        }
        current = std::move(now);
        if (onChange && !stopping) {
            onChange();
        }
    }
    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    const std::string address, ownName;
    const std::function<void()> onChange;
    const std::function<void()> onNameNews;
    mutable std::mutex mutex;
    WorkerWake wake;                   // the worker sleeps on its socket and this
    std::condition_variable finished;  // the destructor waits here for the worker
    std::vector<WatchedInhibition> current;
    bool watching = false;
    bool ownNameWatched = false;
    int ownerLooks = 0;
    bool stopping = false;
    bool done = false;
};

}  // namespace detail

namespace {

class Worker {
  public:
    Worker(std::shared_ptr<detail::ScreenSaverCallState> shared, Clock::duration ownerRetry)
        : shared_(std::move(shared)), ownerRetry_(ownerRetry), link_(shared_->address, ownerRetry) {}

    // Looks who owns the name when the connection is new and when the bus says the owner changed
    // (or, after a look that got no answer, a poll interval later); sleeps in between.
    void Run() {
        while (!shared_->Stopping()) {
            if (!link_.Connected() && Clock::now() >= link_.NextConnect()) {
                Connect();
            }
            if (link_.Connected() && Registered() && LookDue()) {
                const std::optional<std::string> owner = AskOwner();
                {
                    std::lock_guard lock(shared_->mutex);
                    ++shared_->ownerLooks;
                }
                if (!owner) {
                    retryAt_ = Clock::now() + ownerRetry_;
                } else if (!owner->empty() && *owner != shared_->ownName && BecomeMonitor(*owner)) {
                    Follow();
                    continue;  // a monitor connection is good for nothing else: start afresh at once
                } else if (!owner->empty() && *owner == shared_->ownName && shared_->onNameNews &&
                           BecomeMonitor(*owner)) {
                    Follow();
                    continue;
                }
            }
            Sleep();
        }
        link_.Drop();
        std::lock_guard lock(shared_->mutex);
        shared_->done = true;
        shared_->finished.notify_all();
    }

  private:
    void Connect() {
        link_.Connect();
        filtering_ = false;
        retryAt_.reset();
        ownerNews_ = true;
        if (!link_.Connected()) {
            return;
        }
        // Every message from here on is ours alone: a monitor that sends anything (even libdbus's
        // own "unknown method" answer) is thrown off the bus. Before that it hears of the owner.
        if (!dbus_connection_add_filter(&link_.Get(), &Worker::Filter, this, nullptr)) {
            link_.Drop();
            return;
        }
        // Before the look, so that no change after it is missed.
        const std::string rule = std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" +
                                 DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',arg0='" + kName + "'";
        DBusMessage* add =
            dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
        const char* text = rule.c_str();
        if (add != nullptr && dbus_message_append_args(add, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
            dbus_message_set_no_reply(add, TRUE);
            dbus_connection_send(&link_.Get(), add, nullptr);
        }
        if (add != nullptr) {
            dbus_message_unref(add);
        }
    }

    bool LookDue() {
        if (retryAt_ && Clock::now() >= *retryAt_) {
            retryAt_.reset();
            ownerNews_ = true;
        }
        return std::exchange(ownerNews_, false);
    }

    void Sleep() {
        int timeoutMs = -1;
        std::optional<Clock::time_point> due = retryAt_;
        if (!link_.Connected()) {
            due = link_.NextConnect();
        }
        if (ownerNews_ && link_.Registered()) {
            due = Clock::now();  // else the Hello's reply comes on the socket
        }
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
        }
        link_.Wait(shared_->wake.Watch(), timeoutMs);
        shared_->wake.Clear();
    }

    bool Registered() {
        return link_.Registered() || (link_.HelloPending() && Await([this] { return link_.Registered(); }));
    }

    // Pumps until `done` holds, within the call limit, while connected and not stopping.
    template <class Done>
    bool Await(Done done) {
        const auto deadline = Clock::now() + kCallLimit;
        while (Clock::now() < deadline && !shared_->Stopping()) {
            if (!link_.Pump(kSliceMs)) {
                return false;
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }

    // The reply, whatever its type; nullptr when none came in time.
    Message Ask(DBusMessage* message) {
        PendingCall call = Call(link_.Get(), message);
        if (call == nullptr || !Await([&] { return dbus_pending_call_get_completed(call.get()) != 0; })) {
            return nullptr;
        }
        return Reply(*call);
    }

    // The owner's unique name, "" for none; nothing when the bus did not answer in time.
    std::optional<std::string> AskOwner() {
        DBusMessage* message =
            dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetNameOwner");
        const char* name = kName;
        if (message == nullptr || !dbus_message_append_args(message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
            if (message != nullptr) {
                dbus_message_unref(message);
            }
            return std::nullopt;
        }
        Message reply = Ask(message);
        if (reply == nullptr) {
            return std::nullopt;
        }
        const char* owner = nullptr;
        if (dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
            !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
            return std::string();  // nobody owns it (NameHasNoOwner)
        }
        return std::string(owner != nullptr ? owner : "");
    }

    bool BecomeMonitor(const std::string& owner) {
        // Unique names are letters, digits, '.', ':', '_' and '-': nothing that could change a rule.
        if (owner.find_first_of("',\\") != std::string::npos) {
            return false;
        }
        // Our own service: only who asks the bus for its name (a desktop's service queueing for it).
        const bool own = owner == shared_->ownName;
        const std::string ownerChanges =
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'";
        const std::vector<std::string> rules =
            own ? std::vector<std::string>{std::string("type='method_call',interface='") + DBUS_INTERFACE_DBUS +
                                               "',member='RequestName',arg0='" + kName + "'",
                                           ownerChanges}
                : std::vector<std::string>{std::string("type='method_call',interface='") + kName + "'",
                                           "type='method_return',sender='" + owner + "'",
                                           "type='error',sender='" + owner + "'", ownerChanges};
        DBusMessage* message = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
        if (message == nullptr) {
            return false;
        }
        DBusMessageIter args, array;
        dbus_message_iter_init_append(message, &args);
        bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
        for (const std::string& rule : rules) {
            const char* text = rule.c_str();
            built = built && dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
        }
        built = built && dbus_message_iter_close_container(&args, &array);
        const dbus_uint32_t flags = 0;
        built = built && dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags);
        if (!built) {
            dbus_message_unref(message);
            return false;
        }
        filtering_ = false;  // until the bus has said yes, replies go to the pending call
        Message reply = Ask(message);
        if (reply == nullptr || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            link_.Drop();
            return false;
        }
        owner_ = owner;
        filtering_ = true;
        ownerChanged_ = false;
        if (own) {
            shared_->NameNews(true);
        } else {
            std::lock_guard lock(shared_->mutex);
            shared_->watching = true;
        }
        return true;
    }

    void Follow() {
        while (!shared_->Stopping() && !ownerChanged_ && link_.Connected()) {
            link_.Wait(shared_->wake.Watch(), -1);
            shared_->wake.Clear();
        }
        // Whatever it held went with it, or can no longer be followed.
        {
            std::lock_guard lock(shared_->mutex);
            shared_->watching = false;
        }
        if (owner_ == shared_->ownName) {
            shared_->NameNews(false);
        }
        owner_.clear();
        held_.clear();
        pending_.clear();
        shared_->Store({});
        filtering_ = false;
        link_.Drop();
    }

    static DBusHandlerResult Filter(DBusConnection*, DBusMessage* message, void* data) {
        auto* self = static_cast<Worker*>(data);
        if (!self->filtering_) {
            const char* name = nullptr;
            if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged") &&
                Is(dbus_message_get_sender(message), DBUS_SERVICE_DBUS) &&
                dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                Is(name, kName)) {
                self->ownerNews_ = true;
            }
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        self->Take(*message);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    void Take(DBusMessage& message) {
        const int type = dbus_message_get_type(&message);
        const char* sender = dbus_message_get_sender(&message);
        if (sender == nullptr) {
            return;
        }
        bool changed = false;
        if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && Is(dbus_message_get_member(&message), "RequestName") &&
            Is(dbus_message_get_interface(&message), DBUS_INTERFACE_DBUS)) {
            TakeRequestName(message, sender);
        } else if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && Is(dbus_message_get_interface(&message), kName)) {
            changed = TakeCall(message, sender);
        } else if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                   owner_ == sender && dbus_message_get_destination(&message) != nullptr) {
            changed = TakeReply(message, type);
        } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && Is(sender, DBUS_SERVICE_DBUS) &&
                   Is(dbus_message_get_member(&message), "NameOwnerChanged")) {
            changed = TakeOwnerChange(message);
        }
        if (changed) {
            std::vector<WatchedInhibition> now;
            for (const auto& [cookie, hold] : held_) {
                now.push_back(hold.What);
            }
            shared_->Store(std::move(now));
        }
    }

    // Someone else asks for the name while it is ours: a desktop's service queues for it.
    void TakeRequestName(DBusMessage& message, const char* sender) {
        const char* name = nullptr;
        if (owner_ == shared_->ownName && !Is(sender, owner_.c_str()) &&
            dbus_message_get_args(&message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
            Is(name, kName)) {
            shared_->NameNews();
        }
    }

    // A call to the service: an Inhibit waits for its reply's cookie, an UnInhibit ends a hold of
    // its own caller. True when the holds changed.
    bool TakeCall(DBusMessage& message, const char* sender) {
        const char* destination = dbus_message_get_destination(&message);
        if (!Is(destination, kName) && !Is(destination, owner_.c_str())) {
            return false;
        }
        if (Is(dbus_message_get_member(&message), "Inhibit")) {
            const char* application = nullptr;
            const char* reason = nullptr;
            if (pending_.size() < ScreenSaverCallWatch::kMostInhibitions &&
                dbus_message_get_args(&message, nullptr, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING,
                                      &reason, DBUS_TYPE_INVALID)) {
                pending_[{sender, dbus_message_get_serial(&message)}] = {application, reason};
            }
            return false;
        }
        if (Is(dbus_message_get_member(&message), "UnInhibit")) {
            dbus_uint32_t cookie = 0;
            if (dbus_message_get_args(&message, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
                const auto found = held_.find(cookie);
                if (found != held_.end() && found->second.Caller == sender) {
                    held_.erase(found);
                    return true;
                }
            }
        }
        return false;
    }

    // The owner's reply to an Inhibit we saw: its cookie makes the hold. True when one was made.
    bool TakeReply(DBusMessage& message, int type) {
        const auto found =
            pending_.find({dbus_message_get_destination(&message), dbus_message_get_reply_serial(&message)});
        if (found == pending_.end()) {
            return false;
        }
        bool changed = false;
        dbus_uint32_t cookie = 0;
        if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN && held_.size() < ScreenSaverCallWatch::kMostInhibitions &&
            dbus_message_get_args(&message, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
            held_[cookie] = {found->first.first, found->second};
            changed = true;
        }
        pending_.erase(found);
        return changed;
    }

    // The service's owner changed, or a caller left the bus. True when holds went with a caller.
    bool TakeOwnerChange(DBusMessage& message) {
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (!dbus_message_get_args(&message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                                   DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID)) {
            return false;
        }
        if (Is(name, kName)) {
            ownerChanged_ = true;
            return false;
        }
        if (*after != '\0') {
            return false;
        }
        // A caller that leaves the bus takes its inhibitions with it.
        const bool changed = std::erase_if(held_, [&](const auto& entry) { return entry.second.Caller == name; }) > 0;
        std::erase_if(pending_, [&](const auto& entry) { return entry.first.first == name; });
        return changed;
    }

    struct Held {
        std::string Caller;
        WatchedInhibition What;
    };

    std::shared_ptr<detail::ScreenSaverCallState> shared_;
    const Clock::duration ownerRetry_;
    BusLink link_;
    std::string owner_;
    bool filtering_ = false;
    bool ownerChanged_ = false;
    bool ownerNews_ = true;                     // who owns the name is to be looked at
    std::optional<Clock::time_point> retryAt_;  // a look that got no answer is made again then
    std::map<std::pair<std::string, dbus_uint32_t>, WatchedInhibition> pending_;  // (caller, serial)
    std::map<dbus_uint32_t, Held> held_;                                          // by cookie
};

}  // namespace

ScreenSaverCallWatch::ScreenSaverCallWatch(std::string busAddress, std::string ownName,
                                           std::function<void()> onChange, std::chrono::milliseconds ownerRetry,
                                           std::function<void()> onNameNews)
    : shared_(std::make_shared<detail::ScreenSaverCallState>(std::move(busAddress), std::move(ownName),
                                                             std::move(onChange), std::move(onNameNews))) {
    InitThreads();
    worker_ = std::thread([shared = shared_, ownerRetry] { Worker(shared, ownerRetry).Run(); });
}

ScreenSaverCallWatch::~ScreenSaverCallWatch() {
    StopOrLeaveWorker(worker_, *shared_, kStopWait);
}

std::vector<WatchedInhibition> ScreenSaverCallWatch::Current() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current;
}

int ScreenSaverCallWatch::OwnerLooks() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ownerLooks;
}

bool ScreenSaverCallWatch::OwnNameWatched() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ownNameWatched;
}

bool ScreenSaverCallWatch::Watching() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->watching;
}

}  // namespace norvaly::platform::dbus
