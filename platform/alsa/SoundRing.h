#pragma once
// The part of a looping secondary buffer that every device shares: the ring memory, Lock/Unlock and the
// volume control. A device adds the cursors, Play and Stop.
//
// The ring is guarded by a mutex that a caller holds from Lock to Unlock and that the device holds while
// it copies played bytes out (CopyOut), so the writer and the device's reader never touch the ring at the
// same time, whatever the cursors say.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/alsa/PcmFormat.h"
#include "platform/alsa/SoundDevice.h"

namespace norvaly::platform {

class SoundRing : public SoundBuffer {
  public:
    // format must have passed ReadPcmFormat; bytes is a whole number of frames.
    SoundRing(const PcmFormat& format, std::uint32_t bytes, std::uint32_t flags);

    HResult SetFormat(const WaveFormatEx* format) override;
    HResult Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                 std::span<std::uint8_t>* second, std::uint32_t flags) override;
    HResult Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) override;
    HResult SetVolume(std::int32_t volume) override;
    HResult GetVolume(std::int32_t* volume) override;

    const PcmFormat& Format() const { return FFormat; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(FRing.size()); }
    std::uint32_t Flags() const { return FFlags; }

    // Checks a secondary buffer request: DS_OK with the format, or the code CreateSoundBuffer returns.
    static HResult CheckRequest(const SoundBufferDesc& desc, PcmFormat& format);

  protected:
    // Copies out.size() bytes of the ring starting at offset (wrapping) while no writer holds it.
    void CopyOut(std::uint32_t offset, std::span<std::uint8_t> out);
    // The volume last set, for devices that apply it themselves.
    std::int32_t CurrentVolume() const { return FVolume.load(std::memory_order_relaxed); }

  private:
    const PcmFormat FFormat;
    const std::uint32_t FFlags;
    std::vector<std::uint8_t> FRing;
    std::mutex FRingLock;                      // held from Lock to Unlock, and by CopyOut
    std::atomic<std::thread::id> FLockedBy{};  // thread holding FRingLock through Lock, if any
    std::atomic<std::int32_t> FVolume{0};
};

}  // namespace norvaly::platform
