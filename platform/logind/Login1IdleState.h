#pragma once
// What the logind idle watch and its worker share. The worker may outlive the watch, so it holds
// this through a shared_ptr; everything below `mutex` is guarded by it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/WorkerWake.h"
#include "platform/logind/Login1IdleWatch.h"

namespace norvaly::platform::dbus::detail {

struct Login1IdleState {
    using Clock = Login1IdleWatch::Clock;

    Login1IdleState(std::string busAddress, std::function<void()> onChangeFn, Clock::duration validity,
                    std::string ownSessionId);

    const std::string address;
    std::function<void()> onChange;
    const Clock::duration validFor;
    const std::string ownSession;  // empty: ask logind for the session of our pid

    mutable std::mutex mutex;
    WorkerWake wake;                   // the worker sleeps on its socket and this
    std::condition_variable finished;  // the destructor waits here for the worker
    IdleLocks answer;
    std::optional<Clock::time_point> answeredAt;
    std::vector<LoginSession> sessions;
    std::optional<Clock::time_point> sessionsAt;
    bool stopping = false;
    bool done = false;
    bool freshen = false;                          // the caller wants a fresh answer now
    std::optional<Clock::time_point> attendUntil;  // until then answers are renewed every poll
    Clock::duration lookBack{0};                   // how far back a session's last input holds

    IdleLocks CurrentLocked(Clock::time_point now) const;
    std::vector<LoginSession> SessionsLocked(Clock::time_point now) const;
    // Whether the last answers, as they stand at `now`, could hold power-off off.
    bool HoldingLocked(Clock::time_point now) const;

    void Store(IdleLocks locks);
    void StoreSessions(std::vector<LoginSession> others);
    void Changed(bool changed);
    bool Stopping() const;
};

}  // namespace norvaly::platform::dbus::detail
