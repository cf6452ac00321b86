#include "platform/idle/HeldIdleReading.h"

#include <algorithm>
#include <limits>

#include "platform/idle/IdleHoldOff.h"

namespace norvaly::platform {

namespace {

std::uint32_t Add(std::uint32_t a, std::uint32_t b) {
    return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

std::uint32_t HeldIdleReading::Take(std::uint32_t sourceMs, IdleHoldOff& holdOff) {
    return Take(sourceMs, holdOff.Apply(sourceMs));
}

std::uint32_t HeldIdleReading::Take(std::uint32_t sourceMs, std::uint32_t reportedMs) {
    sourceMs_ = sourceMs;
    reportedMs_ = reportedMs;
    return reportedMs;
}

IdleWatch HeldIdleReading::OnSource(const IdleWatch& watch) const {
    // The hold never reports more than the source reads.
    const std::uint32_t ahead = sourceMs_ - std::min(reportedMs_, sourceMs_);
    IdleWatch onSource;
    if (watch.RiseAbove) {
        // While the counter is still short of the mark itself, the mark is kept: an input since the
        // reading makes the report follow the counter again, and the mark is then exact; without
        // one the alarm comes early, and the next watch moves the mark on.
        onSource.RiseAbove = ahead > 0 && reportedMs_ > 0 && sourceMs_ <= *watch.RiseAbove
                                 ? *watch.RiseAbove
                                 : Add(*watch.RiseAbove, ahead);
    }
    if (watch.DropBelow) {
        onSource.DropBelow = Add(*watch.DropBelow, ahead);
    } else if (ahead > 0 && reportedMs_ > 0) {
        // A hold that has ended (one that still holds reports 0, and says when it ends).
        onSource.DropBelow = sourceMs_;
    }
    return onSource;
}

}  // namespace norvaly::platform
