#pragma once
// In-place conversion of IEEE float samples to 32-bit signed integers, for the WAV reader's float
// kinds. Each value x gives 2147483647 when x >= 1, -2147483648 when x <= -1 or x is NaN, 0 for
// zero, and otherwise floor(x * 2147483647) as computed in 80-bit extended precision.
#include <cstdint>
#include <span>

namespace norvaly {

// Converts the first bytes / 4 32-bit floats of `buffer` in place. Returns the bytes of integers
// produced (bytes rounded down to whole values).
std::uint32_t SinglesToInt32(std::span<std::uint8_t> buffer, std::uint32_t bytes);

// Converts the first bytes / 8 64-bit floats of `buffer`; value i is read from byte 8i and its
// integer written to byte 4i, so the result fills the first half. Returns the bytes produced.
std::uint32_t DoublesToInt32(std::span<std::uint8_t> buffer, std::uint32_t bytes);

// One value each, as above.
std::int32_t SingleToInt32(float x);
std::int32_t DoubleToInt32(double x);

}  // namespace norvaly
