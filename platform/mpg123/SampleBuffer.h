#pragma once
// A decoded sample of the media reader. It owns its bytes, so that it stays readable across seeks and
// later samples.
#include <cstdint>
#include <vector>

#include "platform/mpg123/SyncReader.h"

namespace norvaly::platform {

class SampleBuffer final : public ComObject<INSSBuffer> {
  public:
    explicit SampleBuffer(std::size_t capacity) : data_(capacity) {}

    std::uint8_t* Data() { return data_.data(); }
    void SetLength(std::uint32_t length) { length_ = length; }

    HRESULT GetLength(std::uint32_t* length) override;
    HRESULT GetMaxLength(std::uint32_t* length) override;
    HRESULT GetBuffer(std::uint8_t** buffer) override;
    HRESULT GetBufferAndLength(std::uint8_t** buffer, std::uint32_t* length) override;

  private:
    std::vector<std::uint8_t> data_;
    std::uint32_t length_ = 0;
};

}  // namespace norvaly::platform
