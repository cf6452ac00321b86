#pragma once
// Channel order of multichannel frames. Wave data comes in the extensible order FL FR FC LFE BL BR SL SR;
// ALSA's default maps put the rear pair before the centre: FL FR RL RR FC LFE SL SR. A PCM that takes
// the wave order as its channel map plays the data as it is; for any other the feeder moves each sample
// to the place the PCM's map gives it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace norvaly::platform {

// The speaker positions of wave data with that many channels, as ALSA names them (SND_CHMAP_*); empty
// for the channel counts whose wave order needs no map (mono, stereo) or has none of its own.
std::span<const unsigned> WaveChannelPositions(std::uint16_t channels);

struct ChannelOrder {
    std::uint16_t Channels = 0;
    std::array<std::uint8_t, 8> Target{};  // place in the PCM's frame of each wave channel
    bool Identity = true;

    // The order that takes wave positions to the PCM's map (positions, one per PCM channel); none when
    // the map does not hold every wave position exactly once.
    static std::optional<ChannelOrder> ToMap(std::uint16_t channels, std::span<const unsigned> pcmPositions);
    // The order for ALSA's default map of that many channels.
    static ChannelOrder ToAlsaDefault(std::uint16_t channels);
};

// Rearranges whole frames in place.
void Reorder(std::span<std::uint8_t> frames, const ChannelOrder& order, std::uint16_t bytesPerSample);

}  // namespace norvaly::platform
