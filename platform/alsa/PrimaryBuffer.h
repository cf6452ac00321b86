#pragma once
// The primary buffer of a device: it only takes the format the device should mix to. Devices here mix
// nothing, so the format is checked and kept, and every ring operation is refused.
#include <optional>

#include "platform/alsa/PcmFormat.h"
#include "platform/alsa/SoundDevice.h"

namespace norvaly::platform {

class PrimaryBuffer : public SoundBuffer {
  public:
    HResult SetFormat(const WaveFormatEx* format) override;
    HResult Lock(std::uint32_t, std::uint32_t, std::span<std::uint8_t>*, std::span<std::uint8_t>*,
                 std::uint32_t) override {
        return DSERR_INVALIDCALL;
    }
    HResult Unlock(std::span<std::uint8_t>, std::span<std::uint8_t>) override { return DSERR_INVALIDCALL; }
    HResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) override;
    HResult SetCurrentPosition(std::uint32_t) override { return DSERR_INVALIDCALL; }
    HResult Play(std::uint32_t, std::uint32_t, std::uint32_t) override { return DSERR_INVALIDCALL; }
    HResult Stop() override { return DS_OK; }
    HResult SetVolume(std::int32_t) override { return DSERR_CONTROLUNAVAIL; }
    HResult GetVolume(std::int32_t*) override { return DSERR_CONTROLUNAVAIL; }

    const std::optional<PcmFormat>& Format() const { return FFormat; }

  private:
    std::optional<PcmFormat> FFormat;
};

}  // namespace norvaly::platform
