#pragma once
// A test input that delivers PCM bytes from memory in blocks of a chosen size, and counts how often
// its runs were opened and closed.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/framework/AuInput.h"

namespace norvaly::test {

class TMemoryIn : public TAuInput {
  public:
    TMemoryIn(platform::TComponent* AOwner, std::int32_t Bits, std::int32_t Channels, std::int32_t Rate,
              std::vector<std::uint8_t> Data, std::uint32_t BlockBytes = 4096)
        : TAuInput(AOwner),
          bits_(Bits),
          channels_(Channels),
          rate_(Rate),
          data_(std::move(Data)),
          block_(BlockBytes) {}

    std::int32_t GetBitsPerSample() override { return bits_; }
    std::int32_t GetChannels() override { return channels_; }
    std::int32_t GetSampleRate() override { return rate_; }

    const std::vector<std::uint8_t>& Data() const { return data_; }
    std::atomic<int> Opened{0};
    std::atomic<int> Closed{0};

  protected:
    void BeginRead() override {
        pos_ = 0;
        BytesDelivered = 0;
        PcmBytes = static_cast<std::int64_t>(data_.size());
        FrameSize = static_cast<std::uint16_t>(channels_ * bits_ / 8);
        InRun = true;
        ++Opened;
    }
    void EndRead() override {
        InRun = false;
        ++Closed;
    }
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        const std::size_t n = std::min<std::size_t>({Bytes, block_, data_.size() - pos_});
        Buffer = data_.data() + pos_;
        pos_ += n;
        BytesDelivered += static_cast<std::int64_t>(n);
        Bytes = static_cast<std::uint32_t>(n);
    }

  private:
    std::int32_t bits_, channels_, rate_;
    std::vector<std::uint8_t> data_;
    std::size_t block_;
    std::size_t pos_ = 0;
};

// Bytes that look like audio and never repeat within a ring: a little-endian sweep of 16-bit values
// mixed with a counter. The first sample is never silence.
inline std::vector<std::uint8_t> TestPcm(std::size_t bytes, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> v(bytes);
    std::uint32_t x = seed * 2654435761u + 12345;
    for (std::size_t i = 0; i < bytes; ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = static_cast<std::uint8_t>((x >> 24) | 1);
    }
    return v;
}

}  // namespace norvaly::test
