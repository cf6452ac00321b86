#pragma once
// The bounded end of a worker that a library can hold (libdbus, an ALSA plugin): ask it to stop, wait
// a little, and leave behind one that is held longer. Such a worker owns all it touches (its shared
// state and its connection or PCM), ends by itself and calls nobody back, as it is stopping.
#include <chrono>
#include <mutex>
#include <thread>

namespace norvaly::platform {

// `State` has `mutex`, `stopping`, `wake` (where the worker sleeps), `finished` and `done` (set by
// the worker, under the mutex, as it ends). False when the worker was left behind.
template <class State>
bool StopOrLeaveWorker(std::thread& worker, State& state, std::chrono::milliseconds wait) {
    std::unique_lock lock(state.mutex);
    state.stopping = true;
    state.wake.notify_all();
    const bool done = state.finished.wait_for(lock, wait, [&state] { return state.done; });
    lock.unlock();
    if (done) {
        worker.join();
    } else {
        worker.detach();
    }
    return done;
}

}  // namespace norvaly::platform
