#pragma once
// The media reader's output formats: one PCM format as the properties of an output or of an offered
// format.
#include <cstdint>

#include "platform/mpg123/SyncReader.h"

namespace norvaly::platform {

WAVEFORMATEX PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

class PcmMediaProps final : public ComObject<IWMOutputMediaProps> {
  public:
    explicit PcmMediaProps(const WAVEFORMATEX& format) : format_(format) {}

    HRESULT GetMediaType(WM_MEDIA_TYPE* type, std::uint32_t* size) override;

  private:
    WAVEFORMATEX format_;
};

}  // namespace norvaly::platform
