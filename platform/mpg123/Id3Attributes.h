#pragma once
// The file attributes the media reader takes from an MP3's tags: "Title", "Author", "WM/AlbumTitle",
// "WM/Year", "WM/Genre", "WM/Track" and "Copyright", each from the ID3v2 tag and else from the ID3v1 tag.
#include <mpg123.h>

#include <string>
#include <utility>
#include <vector>

namespace norvaly::platform {

// Attribute name and text, only those with a text, in the order above.
using TextAttributes = std::vector<std::pair<std::u16string, std::u16string>>;

// What the tags the handle has met so far hold (after opening, the tags at the file's start and end).
TextAttributes ReadId3Attributes(mpg123_handle& h);

}  // namespace norvaly::platform
