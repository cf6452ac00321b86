/*
 * Joins the answers of several inhibitors into one hold and cuts the idle time to match. Both a
 * change reported by a peer and each Apply go through Update, which keeps held_ and heldUntil_
 * current; Apply then derives the reported time from them.
 */
#include "platform/idle/IdleHoldOff.h"

#include <algorithm>

namespace norvaly::platform {

void IdleHoldOff::Add(std::unique_ptr<IdleInhibitor> inhibitor) {
    inhibitor->SetOnChange([this] {
        // Noted at once, so that a hold that ends between two ticks ends when its peer says so.
        Update(ticks_.Now());
        if (onChange_) {
            onChange_();
        }
    });
    inhibitors_.push_back(std::move(inhibitor));
}

void IdleHoldOff::SetPeriod(std::chrono::milliseconds period) {
    for (const auto& inhibitor : inhibitors_) {
        inhibitor->SetPeriod(period);
    }
}

void IdleHoldOff::Freshen() {
    for (const auto& inhibitor : inhibitors_) {
        inhibitor->Freshen();
    }
}

void IdleHoldOff::Update(std::uint32_t now) {
    bool held = false;
    for (const auto& inhibitor : inhibitors_) {
        held = held || inhibitor->Current(now).Inhibited;
    }
    // The first update that finds the hold gone still moves heldUntil_, since held_ has the
    // previous answer; the period thus counts from the noticed release.
    if (held || held_) {
        heldUntil_ = now;
    }
    held_ = held;
}

std::uint32_t IdleHoldOff::Apply(std::uint32_t idleMs) {
    const std::uint32_t now = ticks_.Now();
    Update(now);
    if (held_) {
        return 0;
    }
    if (!heldUntil_) {
        return idleMs;
    }
    // With the hold last seen at tick 10000 and now 14000, an idle time of 9000 is cut to 4000,
    // while 1000 means input came after the hold and passes unchanged. Unsigned subtraction stays
    // right across a tick wrap.
    const std::uint32_t sinceHold = now - *heldUntil_;
    if (idleMs < sinceHold) {
        heldUntil_.reset();  // there was input after the hold: it no longer counts
        return idleMs;
    }
    return sinceHold;
}

// Asks the inhibitors directly and leaves heldUntil_ alone.
IdleInhibition IdleHoldOff::Current() {
    const std::uint32_t now = ticks_.Now();
    IdleInhibition all;
    for (const auto& inhibitor : inhibitors_) {
        const IdleInhibition one = inhibitor->Current(now);
        if (!one.Inhibited) {
            continue;
        }
        all.Inhibited = true;
        for (const std::string& holder : one.Holders) {
            if (std::find(all.Holders.begin(), all.Holders.end(), holder) == all.Holders.end()) {
                all.Holders.push_back(holder);
            }
        }
    }
    return all;
}

}  // namespace norvaly::platform
