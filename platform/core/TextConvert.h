#pragma once
// Conversion between the system's 8-bit text (UTF-8 on this system) and UTF-16.
//
// Bytes that are not valid UTF-8 become the lone surrogates U+DC80..U+DCFF, and those surrogates turn back
// into the same bytes, so that any file name survives the trip 8-bit -> UTF-16 -> 8-bit unchanged. Other
// lone surrogates are written as U+FFFD.
#include <string>
#include <string_view>

namespace norvaly::platform {

std::u16string AnsiToWide(std::string_view Text);
std::string WideToAnsi(std::u16string_view Text);

}  // namespace norvaly::platform
