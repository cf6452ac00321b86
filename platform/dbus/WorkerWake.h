#pragma once
// Wakes a worker that sleeps in poll(2) on its bus connection: an eventfd it watches beside the
// socket. It stands where a condition variable would (StopOrLeaveWorker calls notify_all).
#include <poll.h>

namespace norvaly::platform::dbus {

class WorkerWake {
  public:
    WorkerWake();
    ~WorkerWake();
    WorkerWake(const WorkerWake&) = delete;
    WorkerWake& operator=(const WorkerWake&) = delete;

    void notify_all() { Wake(); }
    void notify_one() { Wake(); }
    void Wake();

    // For poll(2); readable once woken until Clear.
    pollfd Watch() const { return {descriptor_, POLLIN, 0}; }
    void Clear();

  private:
    int descriptor_;
};

}  // namespace norvaly::platform::dbus
