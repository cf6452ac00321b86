#include "audio/readers/FloatToInt32.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
namespace {

// Two of the values as doubles: floor(x * (2^31 - 1)) = floor(y - x) with y = x * 2^31, held exactly.
// With t = floor(y) and f = y - t in [0, 1), both exact, the result is t - 1 when f < x, t + 1 when
// f - 1 >= x, else t; every step is exact for |x| >= 2^-32, so this is the extended-precision result.
// Below 2^-32 in size the product lies in (-0.5, 0.5): -1 for negative values, else 0.
inline __m128i FloorScaledPair(__m128d x) {
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d y = _mm_mul_pd(x, _mm_set1_pd(2147483648.0));
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(y));
    const __m128d t = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, y), one));
    const __m128d f = _mm_sub_pd(y, t);
    __m128d r = _mm_sub_pd(t, _mm_and_pd(_mm_cmplt_pd(f, x), one));
    r = _mm_add_pd(r, _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(f, one), x), one));
    const __m128d size = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    const __m128d tiny = _mm_cmplt_pd(size, _mm_set1_pd(0x1p-32));
    const __m128d small = _mm_and_pd(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_set1_pd(-1.0));
    r = _mm_or_pd(_mm_and_pd(tiny, small), _mm_andnot_pd(tiny, r));
    return _mm_cvttpd_epi32(r);
}

// Four floats at once; the same results as SingleToInt32. From 2^-8 up in size, y = x * 2^31 is a
// whole number held exactly in a float, and floor(y - x) is y - 1 for positive x and y for negative
// x. Groups with a smaller non-zero value take the exact double pairs above.
inline __m128i SinglesToInt32x4(__m128 x) {
    const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(x, _mm_set1_ps(-1.0f)), _mm_cmplt_ps(x, _mm_set1_ps(1.0f)));
    const __m128 xs = _mm_and_ps(x, inside);  // NaN and out-of-range values become 0 here
    __m128i scaled = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(xs, _mm_set1_ps(2147483648.0f))),
                                   _mm_castps_si128(_mm_cmpgt_ps(xs, _mm_setzero_ps())));
    const __m128 size = _mm_andnot_ps(_mm_set1_ps(-0.0f), xs);
    const __m128 small =
        _mm_and_ps(_mm_cmplt_ps(size, _mm_set1_ps(0x1p-8f)), _mm_cmpneq_ps(xs, _mm_setzero_ps()));
    if (_mm_movemask_ps(small) != 0) {
        const __m128i lo = FloorScaledPair(_mm_cvtps_pd(xs));
        const __m128i hi = FloorScaledPair(_mm_cvtps_pd(_mm_movehl_ps(xs, xs)));
        scaled = _mm_unpacklo_epi64(lo, hi);
    }
    const __m128i saturated =
        _mm_xor_si128(_mm_castps_si128(_mm_cmpge_ps(x, _mm_set1_ps(1.0f))), _mm_set1_epi32(Int32Min));
    const __m128i in = _mm_castps_si128(inside);
    return _mm_or_si128(_mm_and_si128(in, scaled), _mm_andnot_si128(in, saturated));
}

}  // namespace
#endif

std::uint32_t SinglesToInt32(std::span<std::uint8_t> buffer, std::uint32_t bytes) {
    const std::size_t count = std::min<std::size_t>(bytes, buffer.size()) / 4;
    std::uint8_t* p = buffer.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(p + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), SinglesToInt32x4(x));
    }
#endif
    for (; i < count; ++i) {
        float x;
        std::memcpy(&x, p + 4 * i, 4);
        const std::int32_t v = SingleToInt32(x);
        std::memcpy(p + 4 * i, &v, 4);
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
