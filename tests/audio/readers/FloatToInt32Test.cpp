#include "audio/readers/FloatToInt32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace norvaly {
namespace {

constexpr std::int32_t Max = 2147483647;
constexpr std::int32_t Min = -2147483647 - 1;

struct FloatCase {
    double x;
    std::int32_t expected;
};

const FloatCase ValueTable[] = {
    {1.0, Max},
    {1.5, Max},
    {-1.0, Min},
    {-1.5, Min},
    {std::numeric_limits<double>::quiet_NaN(), Min},
    {std::numeric_limits<double>::infinity(), Max},
    {-std::numeric_limits<double>::infinity(), Min},
    {0.5, 1073741823},
    {-0.5, -1073741824},
    {0.0, 0},
    {-0.0, 0},
    {0.25, 536870911},
    {1e-30, 0},
    {-1e-30, -1},
};

TEST(FloatToInt32, SinglesFollowTheValueTable) {
    for (const auto& c : ValueTable) {
        EXPECT_EQ(SingleToInt32(static_cast<float>(c.x)), c.expected) << c.x;
    }
    EXPECT_EQ(SingleToInt32(std::nextafter(1.0f, 0.0f)), 2147483519);  // floor((1 - 2^-24) * (2^31 - 1))
    EXPECT_EQ(SingleToInt32(std::numeric_limits<float>::denorm_min()), 0);
    EXPECT_EQ(SingleToInt32(-std::numeric_limits<float>::denorm_min()), -1);
}

TEST(FloatToInt32, DoublesFollowTheValueTable) {
    for (const auto& c : ValueTable) {
        EXPECT_EQ(DoubleToInt32(c.x), c.expected) << c.x;
    }
    EXPECT_EQ(DoubleToInt32(std::nextafter(1.0, 0.0)), 2147483646);
    EXPECT_EQ(DoubleToInt32(std::nextafter(-1.0, 0.0)), -2147483647);
}

// The single conversion is exact integer arithmetic; it must agree with the extended-precision
// definition for every float, so sweep many of them.
TEST(FloatToInt32, SinglesAgreeWithExtendedPrecision) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t b = bits(rng);
        if (i % 2)
            b = (b & 0x807FFFFF) | ((100 + b % 27) << 23);  // concentrate on |x| in (2^-27, 1)
        float x;
        std::memcpy(&x, &b, 4);
        if (!(x > -1.0f && x < 1.0f) || x == 0.0f)
            continue;
        const long double v = std::floor(static_cast<long double>(x) * 2147483647.0L);
        ASSERT_EQ(SingleToInt32(x), static_cast<std::int32_t>(v)) << x;
    }
}

TEST(FloatToInt32, BuffersConvertInPlace) {
    const std::vector<float> singles = {0.5f, -0.5f, 2.0f, 0.0f};
    std::vector<std::uint8_t> buf(singles.size() * 4 + 3);
    std::memcpy(buf.data(), singles.data(), singles.size() * 4);
    EXPECT_EQ(SinglesToInt32(buf, static_cast<std::uint32_t>(buf.size())), 16u);
    std::vector<std::int32_t> ints(4);
    std::memcpy(ints.data(), buf.data(), 16);
    EXPECT_EQ(ints, (std::vector<std::int32_t>{1073741823, -1073741824, Max, 0}));

    const std::vector<double> doubles = {0.5, -0.5, -7.0};
    std::vector<std::uint8_t> dbuf(doubles.size() * 8);
    std::memcpy(dbuf.data(), doubles.data(), dbuf.size());
    EXPECT_EQ(DoublesToInt32(dbuf, static_cast<std::uint32_t>(dbuf.size())), 12u);
    std::vector<std::int32_t> dints(3);
    std::memcpy(dints.data(), dbuf.data(), 12);
    EXPECT_EQ(dints, (std::vector<std::int32_t>{1073741823, -1073741824, Min}));
    // A byte count larger than the buffer converts only what the buffer holds.
    EXPECT_EQ(DoublesToInt32(std::span(dbuf).first(8), 1000), 4u);
}

}  // namespace
}  // namespace norvaly
