#pragma once
// The part of a ring that every device shares: the ring's memory, Lock/Unlock and the volume. A device
// adds the cursors, Play and Stop.
//
// The memory is guarded by a mutex that a caller holds from Lock to Unlock and that the device holds
// while it copies played bytes out (CopyOut), so the writer and the device's reader never touch the ring
// at the same time, whatever the cursors say.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/alsa/PcmFormat.h"
#include "platform/alsa/SoundSystem.h"

namespace norvaly::platform {

class RingMemory : public Ring {
  public:
    // format must have passed ReadPcmFormat; bytes is a whole number of frames.
    RingMemory(const PcmFormat& format, std::uint32_t bytes);

    SoundError Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                    std::span<std::uint8_t>* second) override;
    SoundError Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) override;
    SoundError SetVolume(std::int32_t volume) override;
    SoundError GetVolume(std::int32_t* volume) override;

    const PcmFormat& Format() const { return format_; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(ring_.size()); }

    // Checks a ring request: None with the format, or the reason MakeRing refuses it.
    static SoundError CheckRequest(const WaveFormatEx& format, std::uint32_t bytes, PcmFormat& pcm);

  protected:
    // Copies out.size() bytes of the ring starting at offset (wrapping) while no writer holds it.
    void CopyOut(std::uint32_t offset, std::span<std::uint8_t> out);
    // The volume last set, for devices that apply it themselves.
    std::int32_t CurrentVolume() const { return volume_.load(std::memory_order_relaxed); }

  private:
    const PcmFormat format_;
    std::vector<std::uint8_t> ring_;
    std::mutex ringLock_;                      // held from Lock to Unlock, and by CopyOut
    std::atomic<std::thread::id> lockedBy_{};  // thread holding ringLock_ through Lock, if any
    std::atomic<std::int32_t> volume_{0};
};

}  // namespace norvaly::platform
