#pragma once
// The system's media reader: MPEG Layer III audio (MP3) decoded by libmpg123, which reads only through the
// byte source the reader is opened on. One audio output (stream 1) at the file's rate and channels,
// offered at 8 and 16 bits, and at 24 and 32 bits as well once discrete output is on. Duration from the
// exact decoded length; the texts "Author", "Title", "WM/AlbumTitle", "WM/Genre", "WM/Track", "WM/Year"
// and "Copyright" from the ID3v2 tag, each falling back to the ID3v1 tag.
#include <memory>

#include "platform/mpg123/MediaReader.h"

namespace norvaly::platform {

std::unique_ptr<MediaReader> CreateMpg123MediaReader();

}  // namespace norvaly::platform
