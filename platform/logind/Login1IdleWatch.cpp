/*
 * Gives callers the latest logind answers without making them wait for the bus. The constructor
 * starts a worker thread on a state block shared with this object; the reading methods lock that
 * block briefly and copy out what is there. Freshen and SetLookBack pass wishes the other way,
 * through fields of the same block.
 */
#include "platform/logind/Login1IdleWatch.h"

#include <cstdlib>
#include <utility>

#include "platform/core/WorkerStop.h"
#include "platform/dbus/BusLink.h"
#include "platform/logind/Login1IdleState.h"
#include "platform/logind/Login1IdleWorker.h"

namespace norvaly::platform::dbus {

namespace {

using namespace std::chrono_literals;

// How long the destructor waits for the worker before leaving it to end on its own.
constexpr auto kStopWait = 500ms;

std::string OwnSessionFromEnvironment() {
    const char* id = std::getenv("XDG_SESSION_ID");
    return id != nullptr ? std::string(id) : std::string();
}

}  // namespace

// An ownSession that is given replaces the environment lookup altogether. Answers stay valid for
// two poll intervals, so one late poll does not by itself void them.
Login1IdleWatch::Login1IdleWatch(std::string busAddress, std::function<void()> onChange,
                                 std::chrono::milliseconds pollInterval, std::optional<std::string> ownSession)
    : pollInterval_(pollInterval),
      shared_(std::make_shared<detail::Login1IdleState>(
          SystemBusAddress(std::move(busAddress)), std::move(onChange), 2 * pollInterval,
          ownSession ? std::move(*ownSession) : OwnSessionFromEnvironment())) {
    InitThreads();
    // The thread gets its own shared_ptr and no `this`, so the state lives on if the worker
    // outlasts the watch.
    worker_ = std::thread([shared = shared_, pollInterval] { Login1IdleWorker(shared, pollInterval).Run(); });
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
    // Copied under one lock, so each answer matches its time.
    return {shared_->answer, shared_->answeredAt, shared_->sessions, shared_->sessionsAt};
}

void Login1IdleWatch::Freshen(Clock::time_point now) {
    bool ask = false;
    {
        std::lock_guard lock(shared_->mutex);
        // With 5 s polls, a call at 0 s asks and attends until 10 s; one at 8 s only extends that
        // to 18 s; one at 18 s asks again.
        ask = !shared_->attendUntil || now >= *shared_->attendUntil;
        // Or-ed, so that a request still pending is not cleared by a call that need not ask.
        shared_->freshen = shared_->freshen || ask;
        shared_->attendUntil = now + ValidFor();
    }
    if (ask) {
        // Woken after the lock is released, so the worker does not run straight into a mutex held
        // here.
        shared_->wake.Wake();
    }
}

void Login1IdleWatch::SetLookBack(Clock::duration lookBack) {
    std::lock_guard lock(shared_->mutex);
    shared_->lookBack = lookBack;
}

}  // namespace norvaly::platform::dbus
