#pragma once
// The logind idle watch's worker: one private connection to the system bus, at most one call to
// logind in flight. It asks when the connection is new, when logind signals a change (BlockInhibited,
// a session that came, went or changed, logind itself coming or going) and when its caller wants a
// fresh answer; while an answer holds power-off off, or its caller attends, it asks again every poll
// interval so that a hold never outlives a stalled logind by more than two. In between it sleeps on
// the connection's socket and its wake descriptor, with no timer. Every wait on a reply is bounded.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/dbus/BusLink.h"
#include "platform/logind/Login1IdleState.h"
#include "platform/logind/Login1Messages.h"

namespace norvaly::platform::dbus {

class Login1IdleWorker {
  public:
    using Clock = Login1IdleWatch::Clock;

    Login1IdleWorker(std::shared_ptr<detail::Login1IdleState> shared, Clock::duration pollInterval);
    ~Login1IdleWorker();
    Login1IdleWorker(const Login1IdleWorker&) = delete;
    Login1IdleWorker& operator=(const Login1IdleWorker&) = delete;

    void Run();

  private:
    void Connect();
    void Work();
    void Subscribe();
    void TakeRequests();
    // Sleeps until the socket, the wake descriptor or the next due moment; false once stopping.
    bool Sleep();
    std::optional<Clock::time_point> NextDue() const;
    // Whether answers are renewed every poll interval now (they hold, or the caller attends).
    bool RenewingLocked(Clock::time_point now) const;
    bool PollDue(Clock::time_point now) const;
    void Take(const login1::News& news);
    static DBusHandlerResult Filter(DBusConnection* connection, DBusMessage* message, void* self);

    // The idle locks; false when logind did not answer in time (or has left).
    bool PollLocks();
    void PollSessions();
    bool FindOwnSession();
    void Unanswered();
    Message Ask(login1::Question question, const std::string& path = {});
    template <class Done>
    bool Await(Done done, Clock::time_point sent);

    std::shared_ptr<detail::Login1IdleState> shared_;
    const Clock::duration pollInterval_;
    BusLink link_;
    PendingCall call_;  // after link_, so destroyed before the connection
    Clock::time_point callSent_{};
    login1::Question callQuestion_ = login1::Question::BlockInhibited;
    std::string callPath_;
    std::optional<std::string> ownPath_;  // our session's object path ("" unknown), once asked
    bool subscribed_ = false;              // the matches are on this connection
    bool locksDue_ = false, sessionsDue_ = false, goneNews_ = false;
    std::optional<Clock::time_point> retryAt_;  // a question left unanswered is asked again then
    Clock::time_point lastAsked_{};             // when everything was last asked
};

}  // namespace norvaly::platform::dbus
