#pragma once
// Holds power-off off while the desktop is asked to stay awake (a film, a presentation).
//
// Each IdleInhibitor stands for one peer that knows of such requests (logind, the GNOME session,
// the power-management service of KDE and Xfce, the screen-saver service, a compositor's fresh
// idle check) and keeps its last answer; IdleHoldOff joins them. While any of them says "inhibited" the idle time reads 0, and once the hold ends it is
// counted from that moment, as if the hold had been the last input: the period starts again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Tick.h"

namespace norvaly::platform {

struct IdleInhibition {
    bool Inhibited = false;
    std::vector<std::string> Holders;  // readable names of who holds it, where the peer says

    bool operator==(const IdleInhibition&) const = default;
};

// The holder named while a compositor's fresh check finds the session kept awake: an application's
// Wayland idle inhibitor, which no protocol names.
inline constexpr const char* kWaylandApplicationHolder = "an application (Wayland)";

class IdleInhibitor {
  public:
    virtual ~IdleInhibitor() = default;
    // The peer's last answer while it is fresh at `now`; "not inhibited" once it has expired.
    virtual IdleInhibition Current(std::uint32_t now) const = 0;
    // The chosen period: peers that judge recent use (other sessions' input) look back this far.
    virtual void SetPeriod(std::chrono::milliseconds /*period*/) {}
    // The countdown could start: peers that only ask when told of a change ask now, and keep
    // their answers fresh while this is called.
    virtual void Freshen() {}
    // Called (on the main thread) when a new answer differs from the one before.
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  protected:
    void Changed() {
        if (onChange_) {
            onChange_();
        }
    }

  private:
    std::function<void()> onChange_;
};

class IdleHoldOff {
  public:
    explicit IdleHoldOff(TickCounter& ticks) : ticks_(ticks) {}
    IdleHoldOff(const IdleHoldOff&) = delete;
    IdleHoldOff& operator=(const IdleHoldOff&) = delete;

    void Add(std::unique_ptr<IdleInhibitor> inhibitor);
    std::size_t Count() const { return inhibitors_.size(); }

    // The idle time as power-off must see it: 0 while held, and no more than the time since the
    // hold ended.
    std::uint32_t Apply(std::uint32_t idleMs);

    // Whether it is held now, and by whom (each name once).
    IdleInhibition Current();

    // The chosen period, for the peers that look back over it; 0: never powers off.
    void SetPeriod(std::chrono::milliseconds period);

    // The countdown could start now: every peer makes sure of its answer (IdleInhibitor::Freshen).
    void Freshen();

    // Called when a peer's answer changes.
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  private:
    void Update(std::uint32_t now);

    TickCounter& ticks_;
    std::vector<std::unique_ptr<IdleInhibitor>> inhibitors_;
    std::function<void()> onChange_;
    bool held_ = false;
    std::optional<std::uint32_t> heldUntil_;  // the last moment the hold was seen
};

}  // namespace norvaly::platform
