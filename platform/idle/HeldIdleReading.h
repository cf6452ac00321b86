#pragma once
// Keeps the idle source's reading beside the one the hold-off lets through, so that marks set on
// the idle time power-off sees can be set on the source's own counter.
#include <cstdint>

#include "platform/idle/LastInput.h"

namespace norvaly::platform {

class IdleHoldOff;

class HeldIdleReading {
  public:
    // The source's reading through the hold-off; remembers both.
    std::uint32_t Take(std::uint32_t sourceMs, IdleHoldOff& holdOff);
    std::uint32_t Take(std::uint32_t sourceMs, std::uint32_t reportedMs);

    // `watch`, given on the reported idle time, as marks on the source's counter. The source runs
    // ahead of the report by what the hold kept back; a mark rises by as much. After a hold has
    // ended the report follows the source again at the next input, so that input is watched for
    // too, and a mark the counter has not reached stays where it is (it may come early, never late).
    IdleWatch OnSource(const IdleWatch& watch) const;

    // A hold is on: the report stays at 0 while the source's counter runs. A hold can also end
    // without news (a peer whose answer expires), so the reader then reads by itself.
    bool Holding() const { return reportedMs_ == 0 && sourceMs_ > 0; }

  private:
    std::uint32_t sourceMs_ = 0;
    std::uint32_t reportedMs_ = 0;
};

}  // namespace norvaly::platform
