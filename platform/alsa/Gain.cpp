/*
 * Turns a volume into a fixed-point factor and multiplies samples by it. ApplyGain decodes each
 * sample to a signed integer, hands it to Scale and stores the low bytes of the result. Full gain
 * returns early, so the factor used for scaling is below one and no result outgrows its sample
 * width.
 */
#include "platform/alsa/Gain.h"

#include <cmath>
#include <cstring>

#include "platform/alsa/SoundSystem.h"

namespace norvaly::platform {
namespace {

constexpr std::uint32_t kUnity = 65536;

// The product needs 64 bits, as a 32-bit sample times the gain can overflow 32. At gain 32768, 3
// gives 2 and -3 gives -2; adding the half to the negative product and shifting would give -1.
std::int64_t Scale(std::int64_t sample, std::uint32_t gain) {
    const std::int64_t scaled = sample * static_cast<std::int64_t>(gain);
    // Round half away from zero, so that the result is symmetric for positive and negative samples.
    return scaled >= 0 ? (scaled + kUnity / 2) >> 16 : -((-scaled + kUnity / 2) >> 16);
}

}  // namespace

std::uint32_t VolumeToGainQ16(std::int32_t volume) {
    if (volume >= kMaxVolume)
        return kUnity;
    if (volume <= kMinVolume)
        return 0;
    // 2000 hundredths of a decibel are a factor of ten in amplitude: -600 gives about 0.5012,
    // hence 32846.
    return static_cast<std::uint32_t>(std::lround(std::pow(10.0, volume / 2000.0) * kUnity));
}

void ApplyGain(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::uint16_t bitsPerSample,
               std::uint32_t gainQ16) {
    const std::size_t n = in.size() < out.size() ? in.size() : out.size();
    if (gainQ16 >= kUnity) {
        // memcpy must not be given overlapping memory, so an in-place call copies nothing.
        if (n != 0 && in.data() != out.data())
            std::memcpy(out.data(), in.data(), n);
        return;
    }
    const std::uint8_t* s = in.data();
    std::uint8_t* d = out.data();
    switch (bitsPerSample) {
        case 8:
            // Silence is 128, so the offset comes off before scaling: 0 at half gain becomes -128,
            // then -64, stored as 64.
            for (std::size_t i = 0; i < n; ++i)
                d[i] = static_cast<std::uint8_t>(Scale(static_cast<std::int64_t>(s[i]) - 128, gainQ16) + 128);
            break;
        case 16:
            for (std::size_t i = 0; i + 2 <= n; i += 2) {
                const auto v = static_cast<std::int16_t>(s[i] | (s[i + 1] << 8));
                const auto r = static_cast<std::uint16_t>(Scale(v, gainQ16));
                d[i] = static_cast<std::uint8_t>(r);
                d[i + 1] = static_cast<std::uint8_t>(r >> 8);
            }
            break;
        case 24:
            for (std::size_t i = 0; i + 3 <= n; i += 3) {
                std::int32_t v = s[i] | (s[i + 1] << 8) | (s[i + 2] << 16);
                // Bit 23 is the sign: 0xFFFFFF becomes -1 rather than 16777215.
                if (v & 0x800000)
                    v -= 0x1000000;
                const auto r = static_cast<std::uint32_t>(Scale(v, gainQ16));
                d[i] = static_cast<std::uint8_t>(r);
                d[i + 1] = static_cast<std::uint8_t>(r >> 8);
                d[i + 2] = static_cast<std::uint8_t>(r >> 16);
            }
            break;
        case 32:
            for (std::size_t i = 0; i + 4 <= n; i += 4) {
                std::uint32_t u;
                std::memcpy(&u, s + i, 4);  // little-endian host
                const auto r = static_cast<std::uint32_t>(Scale(static_cast<std::int32_t>(u), gainQ16));
                std::memcpy(d + i, &r, 4);
            }
            break;
        default:
            if (n != 0 && d != s)
                std::memcpy(d, s, n);
            break;
    }
}

}  // namespace norvaly::platform
