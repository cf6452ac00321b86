#pragma once
// Whether systemd-logind is asked to keep the machine from going idle: an "idle" lock in the
// manager's BlockInhibited, and who holds it and why from ListInhibitors; and the other login
// sessions of this machine with their idle hints (ListSessions, then each session's properties),
// our own session left out (XDG_SESSION_ID, else the session of our pid).
//
// A worker thread of its own asks logind over a private connection to the system bus when the
// connection is new, when logind signals a change and when the caller wants a fresh answer
// (Freshen); in between it sleeps. The caller only reads the last answer and never waits for the
// bus, whether the bus is there, stalled or gone. An answer is valid for two poll intervals; one
// that holds power-off off (or any while the caller attends) is renewed every poll interval, so a
// logind (or bus) that stops answering counts as "not inhibited" once two have passed; a logind
// that leaves the bus counts as "not inhibited" at once.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvaly::platform::dbus {

struct IdleLockHolder {
    std::string Who, Why;  // as logind gives them
    bool operator==(const IdleLockHolder&) const = default;
};

struct IdleLocks {
    bool Inhibited = false;
    std::vector<IdleLockHolder> Holders;  // the blocking idle locks
    bool operator==(const IdleLocks&) const = default;
};

// Another login session, as logind describes it.
struct LoginSession {
    std::string Id, User, Tty, Display, Service, RemoteHost;
    bool Remote = false;
    bool IdleHint = false;
    // When it last went idle or came back (for a text session: its terminal's last input), on the
    // watch's clock; none where logind does not say.
    std::optional<std::chrono::steady_clock::time_point> IdleSince;
    bool operator==(const LoginSession&) const = default;
};

namespace detail {
struct Login1IdleState;  // what the worker and the caller share; the worker may outlive the caller
}

class Login1IdleWatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPollInterval{5000};
    // How long one call (Hello included) is waited for within a poll.
    static constexpr std::chrono::milliseconds kCallLimit{2000};

    // `busAddress` empty: $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus socket.
    // `onChange` runs on the worker thread, with the watch's lock held, when a new answer differs
    // from the one before: it may only hand the news on (for example post it to the main
    // thread), not call into the watch. It is never called once the destructor has begun.
    // `ownSession`: the id of our own session, which is not listed; none: $XDG_SESSION_ID, else
    // the session logind gives for our pid.
    explicit Login1IdleWatch(std::string busAddress = {}, std::function<void()> onChange = {},
                             std::chrono::milliseconds pollInterval = kPollInterval,
                             std::optional<std::string> ownSession = std::nullopt);
    // Returns within about half a second whatever the bus does.
    ~Login1IdleWatch();
    Login1IdleWatch(const Login1IdleWatch&) = delete;
    Login1IdleWatch& operator=(const Login1IdleWatch&) = delete;

    // The last answer while it is valid at `now`; "not inhibited" before the first and after it
    // has expired. Never waits for the worker's calls.
    IdleLocks Current(Clock::time_point now) const;

    // The other sessions while their last answer is valid at `now`; none after it has expired.
    std::vector<LoginSession> Sessions(Clock::time_point now) const;

    struct Answer {
        IdleLocks Locks;
        std::optional<Clock::time_point> At;  // when it came; none before the first
        std::vector<LoginSession> Sessions;
        std::optional<Clock::time_point> SessionsAt;
    };
    // The last answer, however old.
    Answer Last() const;
    Clock::duration ValidFor() const { return 2 * pollInterval_; }

    // Asks logind at once, unless the caller attended within the last two poll intervals, and
    // renews the answers every poll interval until two have passed without a call. Never waits.
    void Freshen(Clock::time_point now);
    // How recent a session's last input must be to count as in use (the chosen period): while one
    // is, its answer is renewed like a hold.
    void SetLookBack(Clock::duration lookBack);

  private:
    const std::chrono::milliseconds pollInterval_;
    std::shared_ptr<detail::Login1IdleState> shared_;
    std::thread worker_;
};

}  // namespace norvaly::platform::dbus
