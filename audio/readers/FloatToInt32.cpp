#include "audio/readers/FloatToInt32.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace norvaly {

namespace {

static_assert(std::endian::native == std::endian::little, "sample data is little-endian");
static_assert(std::numeric_limits<long double>::digits >= 64,
              "64-bit floats are scaled in extended precision");

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

}  // namespace

std::int32_t SingleToInt32(float x) {
    if (x >= 1.0f)
        return Int32Max;
    if (!(x > -1.0f))
        return Int32Min;  // also NaN
    if (x == 0.0f)
        return 0;
    // |x| < 1: x = m * 2^e exactly. m * 2147483647 fits 55 bits, so the product and its floor are
    // exact in integers, and equal to the extended-precision result (64-bit mantissa, no rounding).
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t exponent = (bits >> 23) & 0xFF;
    std::int64_t m = bits & 0x7FFFFF;
    int shift = 149;  // denormal: m * 2^-149
    if (exponent != 0) {
        m |= 0x800000;
        shift = 150 - static_cast<int>(exponent);
    }
    if (bits >> 31)
        m = -m;
    const std::int64_t product = m * 2147483647;
    if (shift >= 63)
        return product < 0 ? -1 : 0;
    return static_cast<std::int32_t>(product >> shift);  // arithmetic shift: floor
}

std::int32_t DoubleToInt32(double x) {
    if (x >= 1.0)
        return Int32Max;
    if (!(x > -1.0))
        return Int32Min;
    if (x == 0.0)
        return 0;
    const long double v = static_cast<long double>(x) * 2147483647.0L;
    auto t = static_cast<std::int64_t>(v);  // toward zero; |v| < 2^31
    if (static_cast<long double>(t) > v)
        --t;
    return static_cast<std::int32_t>(t);
}

std::uint32_t SinglesToInt32(std::span<std::uint8_t> buffer, std::uint32_t bytes) {
    const std::size_t count = std::min<std::size_t>(bytes, buffer.size()) / 4;
    std::uint8_t* p = buffer.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        float x;
        std::memcpy(&x, p, 4);
        const std::int32_t v = SingleToInt32(x);
        std::memcpy(p, &v, 4);
    }
    return static_cast<std::uint32_t>(count * 4);
}

std::uint32_t DoublesToInt32(std::span<std::uint8_t> buffer, std::uint32_t bytes) {
    const std::size_t count = std::min<std::size_t>(bytes, buffer.size()) / 8;
    std::uint8_t* p = buffer.data();
    for (std::size_t i = 0; i < count; ++i) {
        double x;
        std::memcpy(&x, p + 8 * i, 8);
        const std::int32_t v = DoubleToInt32(x);
        std::memcpy(p + 4 * i, &v, 4);
    }
    return static_cast<std::uint32_t>(count * 4);
}

}  // namespace norvaly
