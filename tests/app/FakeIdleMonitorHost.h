/*
 * Stands in for the real host so a tick's effects can be read back. Window and sound calls append
 * a text entry to a shared Recorder and flip a public flag. The tick's queries return those flags,
 * so one tick's effect steers the next, and a test can set them to stage a state.
 */
#pragma once
// A recording idle monitor host for the tick's tests, and the tick's figures they count in.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/IdleMonitor.h"

namespace norvaly::test {

constexpr std::uint32_t kMaxIdle = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kTick = IdleMonitor::kTickMs;
// Counts the gaps between ticks: the first tick opens the warning, so 59000 ms at 100 ms is whole
// on tick 591.
constexpr int kTicksOfWarning = IdleMonitor::kWholeWarningMs / kTick;  // 590

// Records, in order, every call the tick makes.
struct Recorder {
    std::vector<std::string> Calls;
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : Calls) {
            n += c == call ? 1 : 0;
        }
        return n;
    }
};

class FakeHost final : public IdleMonitorHost {
  public:
    explicit FakeHost(Recorder& log) : log_(log) {}

    bool ShowHint() const override { return Hint; }
    bool HasCountdownWindow() const override { return Window; }
    void CreateCountdownWindow() override {
        log_.Calls.push_back("create");
        Window = true;
    }
    void DestroyCountdownWindow() override {
        log_.Calls.push_back("destroy");
        Window = false;
    }
    void PlayItem(const std::string& path) override {
        log_.Calls.push_back("play " + path);
        Playing = true;
    }
    void StopSound() override {
        log_.Calls.push_back("stop");
        Playing = false;
    }
    bool Previewing() const override { return Preview; }
    bool SoundPlaying() const override { return Playing; }

    bool Hint = true;
    bool Window = false;
    // Stays true until StopSound or until a test clears it, as for a sound that ended.
    bool Playing = false;
    bool Preview = false;

  private:
    // Not owned: the Recorder must outlive the host.
    Recorder& log_;
};

}  // namespace norvaly::test
