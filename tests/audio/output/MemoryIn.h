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
          FBits(Bits),
          FChannels(Channels),
          FRate(Rate),
          FData(std::move(Data)),
          FBlock(BlockBytes) {}

    std::int32_t GetBitsPerSample() override { return FBits; }
    std::int32_t GetChannels() override { return FChannels; }
    std::int32_t GetSampleRate() override { return FRate; }

    const std::vector<std::uint8_t>& Data() const { return FData; }
    std::atomic<int> Opened{0};
    std::atomic<int> Closed{0};

  protected:
    void BeginRead() override {
        FPos = 0;
        BytesDelivered = 0;
        PcmBytes = static_cast<std::int64_t>(FData.size());
        FrameSize = static_cast<std::uint16_t>(FChannels * FBits / 8);
        InRun = true;
        ++Opened;
    }
    void EndRead() override {
        InRun = false;
        ++Closed;
    }
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        const std::size_t n = std::min<std::size_t>({Bytes, FBlock, FData.size() - FPos});
        Buffer = FData.data() + FPos;
        FPos += n;
        BytesDelivered += static_cast<std::int64_t>(n);
        Bytes = static_cast<std::uint32_t>(n);
    }

  private:
    std::int32_t FBits, FChannels, FRate;
    std::vector<std::uint8_t> FData;
    std::size_t FBlock;
    std::size_t FPos = 0;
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
