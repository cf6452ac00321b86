/*
 * Holds the last answers about idle locks and login sessions, each with the time it came, and lets
 * them expire when they are read. Store and StoreSessions take the mutex, swap in a fresh answer
 * and report through onChange if it differs from what readers would have seen at that moment. The
 * methods ending in Locked, and Changed, take no lock themselves and expect the caller to hold it.
 */
#include "platform/logind/Login1IdleState.h"

#include <algorithm>
#include <utility>

namespace norvaly::platform::dbus::detail {

Login1IdleState::Login1IdleState(std::string busAddress, std::function<void()> onChangeFn,
                                 Clock::duration validity, std::string ownSessionId)
    : address(std::move(busAddress)),
      onChange(std::move(onChangeFn)),
      validFor(validity),
      ownSession(std::move(ownSessionId)) {}

IdleLocks Login1IdleState::CurrentLocked(Clock::time_point now) const {
    // With a validity of 10 s an answer exactly 10 s old still counts; after that it reads as not
    // inhibited, though the stored copy stays.
    if (!answeredAt || now - *answeredAt > validFor) {
        return {};
    }
    return answer;
}

std::vector<LoginSession> Login1IdleState::SessionsLocked(Clock::time_point now) const {
    if (!sessionsAt || now - *sessionsAt > validFor) {
        return {};
    }
    return sessions;
}

// A session holds while it is not idle, or when its idle state changed less than lookBack ago.
// Expired answers come back empty and so hold nothing.
bool Login1IdleState::HoldingLocked(Clock::time_point now) const {
    const auto others = SessionsLocked(now);
    return CurrentLocked(now).Inhibited ||
           std::any_of(others.begin(), others.end(), [&](const LoginSession& session) {
               return !session.IdleHint || (session.IdleSince && now - *session.IdleSince < lookBack);
           });
}

namespace {

// Puts a fresh answer in place of the stored one; whether it differs from what was current.
template <class Answer, class Current>
bool Replace(Answer& stored, std::optional<Login1IdleState::Clock::time_point>& at, Answer fresh, Current current) {
    const auto now = Login1IdleState::Clock::now();
    // Compared with the answer as it reads now, not with the stored one: if "inhibited" had
    // expired, the same answer coming again is a change, because readers had gone back to "not
    // inhibited".
    const bool changed = current(now) != fresh;
    stored = std::move(fresh);
    at = now;
    return changed;
}

}  // namespace

void Login1IdleState::Store(IdleLocks locks) {
    std::lock_guard lock(mutex);
    Changed(Replace(answer, answeredAt, std::move(locks), [this](Clock::time_point now) { return CurrentLocked(now); }));
}

void Login1IdleState::StoreSessions(std::vector<LoginSession> others) {
    std::lock_guard lock(mutex);
    Changed(Replace(sessions, sessionsAt, std::move(others),
                    [this](Clock::time_point now) { return SessionsLocked(now); }));
}

// `stopping` is checked under the same lock that covers the call, so no callback begins after it
// has been set. The mutex is not recursive: a callback that locks it again would deadlock.
void Login1IdleState::Changed(bool changed) {
    if (changed && !stopping && onChange) {
        onChange();
    }
}

bool Login1IdleState::Stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
}

}  // namespace norvaly::platform::dbus::detail
