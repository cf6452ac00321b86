/*
 * Finds the slot of a PCM frame that each wave channel belongs in, then moves samples there. ToMap
 * searches the PCM's map for each wave position and records the index; ToAlsaDefault runs the same
 * search against a built-in table. Reorder applies the result to interleaved frames, which must
 * have the channel count the order was built for.
 */
#include "platform/alsa/ChannelOrder.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>

namespace norvaly::platform {
namespace {

constexpr std::array<unsigned, 8> kWavePositions = {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE,
                                                    SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_SL, SND_CHMAP_SR};
constexpr std::array<unsigned, 8> kAlsaDefault = {SND_CHMAP_FL, SND_CHMAP_FR,  SND_CHMAP_RL, SND_CHMAP_RR,
                                                  SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_SL, SND_CHMAP_SR};

}  // namespace

std::span<const unsigned> WaveChannelPositions(std::uint16_t channels) {
    // The channel masks the output gives: 0x3F for six channels, the extended order for eight.
    if (channels == 6 || channels == 8)
        return std::span(kWavePositions).first(channels);
    return {};
}

std::optional<ChannelOrder> ChannelOrder::ToMap(std::uint16_t channels,
                                                std::span<const unsigned> pcmPositions) {
    ChannelOrder order;
    order.Channels = channels;
    const auto wave = WaveChannelPositions(channels);
    if (wave.empty())
        return order;
    if (pcmPositions.size() != channels)
        return std::nullopt;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        const auto at = std::find(pcmPositions.begin(), pcmPositions.end(), wave[i]);
        // With equal sizes, finding every wave position exactly once makes Target a permutation,
        // so Reorder fills every slot and writes none twice.
        if (at == pcmPositions.end() || std::count(pcmPositions.begin(), pcmPositions.end(), wave[i]) != 1)
            return std::nullopt;
        // Against ALSA's six-channel default, FC is wave channel 2 but sits at index 4, and Target
        // becomes 0 1 4 5 2 3.
        order.Target[i] = static_cast<std::uint8_t>(at - pcmPositions.begin());
        if (order.Target[i] != i)
            order.Identity = false;
    }
    return order;
}

ChannelOrder ChannelOrder::ToAlsaDefault(std::uint16_t channels) {
    if (channels > kAlsaDefault.size())
        return ChannelOrder{channels, {}, true};
    return ToMap(channels, std::span(kAlsaDefault).first(channels))
        .value_or(ChannelOrder{channels, {}, true});
}

void Reorder(std::span<std::uint8_t> frames, const ChannelOrder& order, std::uint16_t bytesPerSample) {
    if (order.Identity || order.Channels == 0 || bytesPerSample == 0)
        return;
    const std::size_t frameBytes = static_cast<std::size_t>(order.Channels) * bytesPerSample;
    // Keeps a copy of the source frame, since writing a sample straight to its target would
    // overwrite one not yet moved. It fits eight channels of four bytes; larger frames stay as
    // they are.
    std::array<std::uint8_t, 8 * 4> frame{};
    if (frameBytes > frame.size())
        return;
    // An incomplete frame at the end is left alone.
    for (std::size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        std::memcpy(frame.data(), frames.data() + at, frameBytes);
        for (std::size_t c = 0; c < order.Channels; ++c)
            std::memcpy(frames.data() + at + order.Target[c] * bytesPerSample,
                        frame.data() + c * bytesPerSample, bytesPerSample);
    }
}

}  // namespace norvaly::platform
