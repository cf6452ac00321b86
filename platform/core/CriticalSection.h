#pragma once
// Re-entrant lock: the thread that holds it may take it again (each Enter needs its Leave). Usable with
// std::lock_guard / std::unique_lock.
#include <mutex>

namespace norvaly::platform {

class TCriticalSection {
  public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }

    // BasicLockable / Lockable
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

  private:
    std::recursive_mutex mutex_;
};

}  // namespace norvaly::platform
