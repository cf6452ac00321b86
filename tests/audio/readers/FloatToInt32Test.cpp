/*
 * Checks the conversion of floating-point samples to 32-bit integers, which takes floor(x *
 * 2147483647) and limits the result at both ends. One table of expected values drives the single
 * and double versions, and a long sweep compares the scalar and buffer forms for singles with an
 * extended-precision calculation. The last test covers the byte counts of the buffer forms, which
 * write the integers over the front of their input.
 */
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

// Relies on a long double wider than a double: a 24-bit significand times a 31-bit factor can need
// 55 bits, and a product rounded up to a whole number in 53 bits would change the floor.
std::int32_t Reference(float x) {
    if (x >= 1.0f)
        return Max;
    // The negated comparison also catches NaN, for which x > -1 is false; casting it to an integer
    // would be undefined.
    if (!(x > -1.0f))
        return Min;
    if (x == 0.0f)
        return 0;
    return static_cast<std::int32_t>(std::floor(static_cast<long double>(x) * 2147483647.0L));
}

// The conversions are exact integer and double arithmetic, in a scalar and a four-wide form; both
// must agree with the extended-precision definition for every float, so sweep many of them, with
// large, small, tiny and special values mixed within each group of four.
TEST(FloatToInt32, SinglesAgreeWithExtendedPrecision) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<float> values;
    for (int i = 0; i < 400000; ++i) {
        std::uint32_t b = bits(rng);
        // Keeps sign and fraction and sets the exponent field to 90 to 126. Left random, 219 of
        // the 256 exponents would give just Max, Min, 0 or -1.
        if (i % 3 == 1)
            b = (b & 0x807FFFFF) | ((90 + b % 37) << 23);  // |x| in (2^-37, 1)
        if (i % 7 == 3)
            b = (b & 0x807FFFFF) | ((118 + b % 9) << 23);  // around 2^-8
        float x;
        std::memcpy(&x, &b, 4);
        values.push_back(x);
    }
    // These nine bring the count to 400009, one more than a multiple of four, so a value is also
    // left over after the last group.
    for (float x : {1.0f, -1.0f, 0.0f, -0.0f, 0x1p-8f, -0x1p-8f, 0x1p-32f, -0x1p-32f, 0x1.fffffep-33f})
        values.push_back(x);
    std::vector<std::uint8_t> buffer(values.size() * 4);
    std::memcpy(buffer.data(), values.data(), buffer.size());
    ASSERT_EQ(SinglesToInt32(buffer, static_cast<std::uint32_t>(buffer.size())), buffer.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int32_t v;
        std::memcpy(&v, buffer.data() + 4 * i, 4);
        const std::int32_t expected = Reference(values[i]);
        ASSERT_EQ(v, expected) << values[i];
        ASSERT_EQ(SingleToInt32(values[i]), expected) << values[i];
    }
}

TEST(FloatToInt32, BuffersConvertInPlace) {
    const std::vector<float> singles = {0.5f, -0.5f, 2.0f, 0.0f};
    // The three extra bytes do not make a whole float, so 19 bytes in must report only 16
    // converted.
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
