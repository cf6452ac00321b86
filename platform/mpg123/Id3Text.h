#pragma once
// Text helpers for the media reader's ID3 attributes: UTF-8 and Latin-1 to UTF-16, and genre names.
#include <string>
#include <string_view>

namespace norvaly::platform {

// Malformed sequences become U+FFFD; code points above U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);

// ID3v1 fields are Latin-1, padded with nulls or spaces: the text stops at the first null and
// trailing spaces are dropped.
std::u16string Latin1FieldToUtf16(std::string_view field);

// The name of an ID3v1 genre number, or empty for a number outside the standard list.
std::string_view Id3v1GenreName(int genre);

// An ID3v2 genre as the user reads it: "(17)" or "17" becomes "Rock", "(17)Rock & Roll" the text after
// the reference; anything else stays as it is.
std::u16string ResolveId3v2Genre(std::u16string_view genre);

}  // namespace norvaly::platform
