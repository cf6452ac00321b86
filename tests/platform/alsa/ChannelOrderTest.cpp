// Wave channel order against the channel maps of ALSA PCMs.
#include "platform/alsa/ChannelOrder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <vector>

namespace norvaly::platform {
namespace {

// Frames whose every sample names its channel and frame: bytes (frame, channel, byte index).
std::vector<std::uint8_t> Frames(std::uint16_t channels, std::uint16_t bytesPerSample, int count,
                                 const std::vector<int>& channelAt) {
    // Each byte is frame * 64 + channel * 4 + byte index, so frame 1, channel 4, byte 1 gives 64 +
    // 16 + 1 = 81. The values stay distinct only up to 4 frames, 16 channels and 4 bytes per
    // sample; beyond that they overlap or wrap, and a misplaced sample could pass as correct.
    std::vector<std::uint8_t> out;
    for (int f = 0; f < count; ++f)
        for (std::uint16_t place = 0; place < channels; ++place)
            for (std::uint16_t b = 0; b < bytesPerSample; ++b)
                out.push_back(static_cast<std::uint8_t>(f * 64 + channelAt[place] * 4 + b));
    return out;
}

struct OrderCase {
    const char* Name;
    std::uint16_t Channels;
    std::uint16_t BytesPerSample;
    std::vector<int> AlsaDefault;  // which wave channel each place of ALSA's default frame holds
};

class ToAlsaDefault : public ::testing::TestWithParam<OrderCase> {};

// The input holds channel i at place i, and the expected buffer comes from the same generator with
// AlsaDefault as its layout. In the six-channel cases place 2 must therefore end up with channel
// 4. Three frames show that the order is applied to each frame anew, and the sample widths that a
// sample's bytes move together.
TEST_P(ToAlsaDefault, PutsTheRearPairBeforeCentreAndLfe) {
    const auto& c = GetParam();
    std::vector<int> wave(c.Channels);
    for (int i = 0; i < c.Channels; ++i)
        wave[i] = i;
    auto data = Frames(c.Channels, c.BytesPerSample, 3, wave);
    const ChannelOrder order = ChannelOrder::ToAlsaDefault(c.Channels);
    EXPECT_FALSE(order.Identity);
    Reorder(data, order, c.BytesPerSample);
    EXPECT_EQ(data, Frames(c.Channels, c.BytesPerSample, 3, c.AlsaDefault));
}

// Wave: FL FR FC LFE BL BR (SL SR); ALSA: FL FR RL RR FC LFE (SL SR).
INSTANTIATE_TEST_SUITE_P(Layouts, ToAlsaDefault,
                         ::testing::Values(OrderCase{"six16", 6, 2, {0, 1, 4, 5, 2, 3}},
                                           OrderCase{"six24", 6, 3, {0, 1, 4, 5, 2, 3}},
                                           OrderCase{"eight16", 8, 2, {0, 1, 4, 5, 2, 3, 6, 7}},
                                           OrderCase{"eight32", 8, 4, {0, 1, 4, 5, 2, 3, 6, 7}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ChannelOrder, FollowsTheMapAPcmReports) {
    // A card that lists the centre first.
    const std::vector<unsigned> map = {SND_CHMAP_FC, SND_CHMAP_FL, SND_CHMAP_FR,
                                       SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_LFE};
    // Each place takes the wave channel of its map entry: FC is channel 2, FL 0, FR 1, RL 4, RR 5
    // and LFE 3, which gives the layout expected below.
    const auto order = ChannelOrder::ToMap(6, map);
    ASSERT_TRUE(order.has_value());
    auto data = Frames(6, 2, 2, {0, 1, 2, 3, 4, 5});
    Reorder(data, *order, 2);
    EXPECT_EQ(data, Frames(6, 2, 2, {2, 0, 1, 4, 5, 3}));

    // The wave order itself needs nothing.
    const std::vector<unsigned> wave = {SND_CHMAP_FL,  SND_CHMAP_FR, SND_CHMAP_FC,
                                        SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR};
    // RL and RR stand for the wave's back pair, channels 4 and 5, so each channel is already in
    // its place.
    ASSERT_TRUE(ChannelOrder::ToMap(6, wave).has_value());
    EXPECT_TRUE(ChannelOrder::ToMap(6, wave)->Identity);
}

TEST(ChannelOrder, AMapWithoutEveryPositionIsNotUsed) {
    // The count is right here, so only the positions can be the reason for refusal.
    const std::vector<unsigned> unknown(6, SND_CHMAP_UNKNOWN);
    EXPECT_FALSE(ChannelOrder::ToMap(6, unknown).has_value());
    // RL twice leaves channel 5 without a place.
    const std::vector<unsigned> twice = {SND_CHMAP_FL,  SND_CHMAP_FR, SND_CHMAP_FC,
                                         SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RL};
    EXPECT_FALSE(ChannelOrder::ToMap(6, twice).has_value());
    // Four entries cannot place six channels.
    EXPECT_FALSE(ChannelOrder::ToMap(6, std::vector<unsigned>(4, SND_CHMAP_FL)).has_value());
}

TEST(ChannelOrder, MonoStereoAndUnmappedCountsStayAsTheyAre) {
    // Six and eight are left out because their default order differs from the wave order.
    for (std::uint16_t channels : {1, 2, 3, 4, 5, 7}) {
        EXPECT_TRUE(ChannelOrder::ToAlsaDefault(channels).Identity) << channels;
        // Four frames of 16-bit samples.
        std::vector<std::uint8_t> data(channels * 2 * 4, 7);
        // One byte unlike the rest, since moving samples in a uniform buffer would not show.
        data[1] = 9;
        const auto copy = data;
        Reorder(data, ChannelOrder::ToAlsaDefault(channels), 2);
        EXPECT_EQ(data, copy);
    }
}

}  // namespace
}  // namespace norvaly::platform
