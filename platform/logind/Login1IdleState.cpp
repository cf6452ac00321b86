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

bool Login1IdleState::HoldingLocked(Clock::time_point now) const {
    const auto others = SessionsLocked(now);
    return CurrentLocked(now).Inhibited ||
           std::any_of(others.begin(), others.end(), [&](const LoginSession& session) {
               return !session.IdleHint || (session.IdleSince && now - *session.IdleSince < lookBack);
           });
}

void Login1IdleState::Store(IdleLocks locks) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    const bool changed = CurrentLocked(now) != locks;
    answer = std::move(locks);
    answeredAt = now;
    Changed(changed);
}

void Login1IdleState::StoreSessions(std::vector<LoginSession> others) {
    std::lock_guard lock(mutex);
    const auto now = Clock::now();
    const bool changed = SessionsLocked(now) != others;
    sessions = std::move(others);
    sessionsAt = now;
    Changed(changed);
}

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
