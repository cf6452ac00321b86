/*
 * Runs a small Wayland server on a thread of the test process, offering the chosen globals and
 * sending idle and resumed events when a test asks, whatever timeout the client requested. Client
 * requests arrive on the loop thread and become entries in the shared state. The test thread
 * reaches those entries through Run, which queues a task, wakes the loop through an eventfd and
 * waits for the result. Since events go only to notifications that already exist, a test first
 * waits for the client to have made them. Stop ends the loop before anything it uses is torn down.
 */
#include "tests/platform/wayland/TestCompositor.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ext-idle-notify-v1-server-protocol.h"
#include "org-kde-kwin-idle-server-protocol.h"

namespace norvaly::platform::test {

// Once the loop runs, the flags and the notifications are touched only on its thread and need no
// lock; `Made` and `Queue` are shared between threads and have one each. libwayland holds the
// address of this struct as user data, so it must stay in one place until the display is
// destroyed.
struct TestCompositor::State {
    struct Notification {
        bool Kde = false;
        std::uint32_t Timeout = 0;
        bool Idled = false;
    };

    Offer Offered;
    wl_display* Display = nullptr;
    int WakeFd = -1;
    wl_event_source* WakeSource = nullptr;
    bool Stopping = false;
    bool Reject = false;
    bool Inhibited = false;
    // The resources belong to libwayland. An entry lives as long as its resource and is erased by
    // the resource's destroy handler.
    std::map<wl_resource*, Notification> Notifications;

    std::mutex MadeLock;
    std::condition_variable MadeChanged;
    std::size_t Made = 0;  // notifications made so far

    std::mutex QueueLock;
    std::deque<std::packaged_task<void()>> Queue;
    std::thread Loop;
};

namespace {

using State = TestCompositor::State;

// Valid only for resources whose user data is the State, which the bind functions and
// AddNotification see to.
State& StateOf(wl_resource* resource) {
    return *static_cast<State*>(wl_resource_get_user_data(resource));
}

void DestroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
void Ignore(wl_client*, wl_resource*, std::uint32_t) {}

const struct wl_seat_interface kSeat = {
    .get_pointer = Ignore,
    .get_keyboard = Ignore,
    .get_touch = Ignore,
    .release = DestroyResource,
};

// libwayland calls this when the client destroys the object and also when the client disconnects,
// so no event is later sent to a resource that is gone.
void ForgetNotification(wl_resource* resource) {
    StateOf(resource).Notifications.erase(resource);
}

// Common to both protocols; `kde` is kept with the entry because it decides later which protocol's
// events may be sent to the resource.
bool AddNotification(wl_client* client, wl_resource* manager, const wl_interface* interface, const void* impl,
                     std::uint32_t id, std::uint32_t timeout, bool kde) {
    State& state = StateOf(manager);
    // A protocol error is fatal to a Wayland client's connection, so this refusal costs it the
    // whole display and not just the one request.
    if (state.Reject) {
        wl_resource_post_error(manager, 0, "idle notifications are refused");
        return false;
    }
    wl_resource* resource = wl_resource_create(client, interface, wl_resource_get_version(manager), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return false;
    }
    wl_resource_set_implementation(resource, impl, &state, ForgetNotification);
    state.Notifications[resource] = {kde, timeout, false};
    {
        // The count only goes up, even when notifications are destroyed later, so a waiter cannot
        // miss one that was short-lived.
        std::lock_guard lock(state.MadeLock);
        ++state.Made;
    }
    state.MadeChanged.notify_all();
    return true;
}

const struct ext_idle_notification_v1_interface kExtNotification = {.destroy = DestroyResource};

const struct ext_idle_notifier_v1_interface kExtNotifier = {
    .destroy = DestroyResource,
    .get_idle_notification =
        [](wl_client* client, wl_resource* manager, std::uint32_t id, std::uint32_t timeout, wl_resource*) {
            AddNotification(client, manager, &ext_idle_notification_v1_interface, &kExtNotification, id,
                            timeout, false);
        },
};

// A simulated activity request is accepted without effect: it does not resume an idle
// notification.
const struct org_kde_kwin_idle_timeout_interface kKdeTimeout = {
    .release = DestroyResource,
    .simulate_user_activity = [](wl_client*, wl_resource*) {},
};

// The timeout comes after the seat here, while the ext protocol passes it before the seat. The
// seat is ignored in both.
const struct org_kde_kwin_idle_interface kKdeIdle = {
    .get_idle_timeout =
        [](wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*, std::uint32_t timeout) {
            AddNotification(client, manager, &org_kde_kwin_idle_timeout_interface, &kKdeTimeout, id, timeout,
                            true);
        },
};

void BindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kSeat, data, nullptr);
    // No pointer, keyboard or touch is announced, so clients have no reason to ask for one.
    wl_seat_send_capabilities(resource, 0);
    // A client bound to an older version does not know the name event and must not be sent it.
    if (version >= WL_SEAT_NAME_SINCE_VERSION) {
        wl_seat_send_name(resource, "seat0");
    }
}

void BindExtNotifier(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kExtNotifier, data, nullptr);
}

void BindKdeIdle(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &org_kde_kwin_idle_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &kKdeIdle, data, nullptr);
}

// Reading the eventfd sets its counter back to zero, so several writes can arrive as one wake-up:
// after two quick calls the count is 2 and the handler runs once. That is why the whole queue is
// emptied here. A later wake-up may find it empty, which does no harm.
int RunQueued(int fd, std::uint32_t, void* data) {
    auto& state = *static_cast<State*>(data);
    std::uint64_t count = 0;
    [[maybe_unused]] auto got = read(fd, &count, sizeof count);
    for (;;) {
        std::packaged_task<void()> task;
        {
            // The lock covers only the removal, so other threads can queue more work while a task
            // runs.
            std::lock_guard lock(state.QueueLock);
            if (state.Queue.empty()) {
                break;
            }
            task = std::move(state.Queue.front());
            state.Queue.pop_front();
        }
        task();
    }
    return 0;
}

}  // namespace

TestCompositor::TestCompositor(Offer offer) : state_(std::make_unique<State>()) {
    socketPath_ = dir_.File("wayland-test");

    const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd, 8) != 0) {
        throw std::runtime_error("cannot listen on " + socketPath_);
    }

    State& state = *state_;
    state.Offered = offer;
    state.Display = wl_display_create();
    // The display takes a socket that is already bound and listening, and from here on it owns the
    // descriptor.
    if (wl_display_add_socket_fd(state.Display, listenFd) != 0) {
        throw std::runtime_error("wl_display_add_socket_fd failed");
    }
    if (offer.Seat) {
        // Version 5 is the highest a client may bind, and the first with the seat's release
        // request.
        wl_global_create(state.Display, &wl_seat_interface, 5, &state, BindSeat);
    }
    if (offer.ExtIdleNotify) {
        wl_global_create(state.Display, &ext_idle_notifier_v1_interface, 1, &state, BindExtNotifier);
    }
    if (offer.KdeIdle) {
        wl_global_create(state.Display, &org_kde_kwin_idle_interface, 1, &state, BindKdeIdle);
    }
    state.WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state.WakeSource = wl_event_loop_add_fd(wl_display_get_event_loop(state.Display), state.WakeFd,
                                            WL_EVENT_READABLE, RunQueued, &state);
    // Started last, so the loop finds the display, globals and wake-up source ready without locks.
    // The dispatch waits without limit, and only a client or the eventfd ends the wait. Events are
    // buffered, hence the flush after each round.
    state.Loop = std::thread([&state] {
        wl_event_loop* loop = wl_display_get_event_loop(state.Display);
        while (!state.Stopping) {
            wl_event_loop_dispatch(loop, -1);
            wl_display_flush_clients(state.Display);
        }
    });
}

TestCompositor::~TestCompositor() {
    Stop();
}

// Carries out `action` on the loop thread and returns when it is done, which is why capturing by
// reference is sound. An exception from it comes out of get(). Calling this on the loop thread
// would wait for itself, and after Stop nobody is left to take the task.
void TestCompositor::Run(const std::function<void(State&)>& action) {
    State& state = *state_;
    // Flushed before the caller is released, so the events are in the client's socket by then.
    std::packaged_task<void()> task([&state, &action] {
        action(state);
        wl_display_flush_clients(state.Display);
    });
    std::future<void> done = task.get_future();
    {
        std::lock_guard lock(state.QueueLock);
        state.Queue.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    // Written after the task is queued, so the wake-up is sure to find it.
    [[maybe_unused]] auto put = write(state.WakeFd, &one, sizeof one);
    done.get();
}

void TestCompositor::SendIdled() {
    Run([](State& state) {
        if (state.Inhibited) {
            return;  // an inhibitor keeps every timer from running out
        }
        for (auto& [resource, note] : state.Notifications) {
            // A notification that is already idle gets no second event, so idled and resumed take
            // turns as they would from a real compositor.
            if (note.Idled) {
                continue;
            }
            note.Idled = true;
            if (note.Kde) {
                org_kde_kwin_idle_timeout_send_idle(resource);
            } else {
                ext_idle_notification_v1_send_idled(resource);
            }
        }
    });
}

// Reaches only notifications that were sent idled. Under an inhibitor their mark stays set, so the
// first call after it is lifted still sends the resume.
void TestCompositor::SendResumed() {
    Run([](State& state) {
        if (state.Inhibited) {
            return;  // input under an inhibitor resumes nothing
        }
        for (auto& [resource, note] : state.Notifications) {
            if (!note.Idled) {
                continue;
            }
            note.Idled = false;
            if (note.Kde) {
                org_kde_kwin_idle_timeout_send_resumed(resource);
            } else {
                ext_idle_notification_v1_send_resumed(resource);
            }
        }
    });
}

void TestCompositor::SetInhibited(bool inhibited) {
    Run([inhibited](State& state) { state.Inhibited = inhibited; });
}

// Counts from the start of the compositor, not from this call, and returns at once if enough were
// made earlier. It gives false after ten seconds.
bool TestCompositor::WaitForNotificationsMade(std::size_t count) {
    State& state = *state_;
    std::unique_lock lock(state.MadeLock);
    return state.MadeChanged.wait_for(lock, std::chrono::seconds(10), [&] { return state.Made >= count; });
}

// Applies to later requests only and stays on; notifications made before keep working.
void TestCompositor::RejectRequests() {
    Run([](State& state) { state.Reject = true; });
}

// The order follows the resources' addresses in the map, not the order of the requests. Destroyed
// notifications are not included.
std::vector<std::uint32_t> TestCompositor::NotificationTimeouts() {
    std::vector<std::uint32_t> timeouts;
    Run([&timeouts](State& state) {
        for (const auto& [resource, note] : state.Notifications) {
            timeouts.push_back(note.Timeout);
        }
    });
    return timeouts;
}

void TestCompositor::Stop() {
    State& state = *state_;
    if (state.Display == nullptr) {
        return;
    }
    // Setting the flag through Run also wakes the loop, which would otherwise sleep in its
    // dispatch, and the join would never return.
    Run([](State& s) { s.Stopping = true; });
    state.Loop.join();
    // With the thread gone, this one may use the display. The source goes before the display that
    // owns its event loop, and before its descriptor is closed. Destroying the clients runs
    // ForgetNotification, which still needs the State.
    wl_event_source_remove(state.WakeSource);
    wl_display_destroy_clients(state.Display);
    wl_display_destroy(state.Display);
    // Marks the compositor as stopped, so the destructor's call after an explicit Stop does
    // nothing.
    state.Display = nullptr;
    close(state.WakeFd);
}

}  // namespace norvaly::platform::test
