#pragma once
// One libmpg123 decoder handle, as both MP3 readers (the file reader and the MP3 in WAV conversion) make
// it: the library initialised once, one deleter, quiet, never resampling, and the output formats
// limited to one encoding.
#include <mpg123.h>

#include <memory>

namespace norvaly::platform {

struct Mpg123HandleDeleter {
    void operator()(mpg123_handle* h) const;
};
using Mpg123Handle = std::unique_ptr<mpg123_handle, Mpg123HandleDeleter>;

// A new quiet handle that never resamples; null when the library cannot make one.
Mpg123Handle NewMpg123Handle();

// Allows `encoding` at `rate` with `channels` (1 or 2). Frames of any other rate must still find an
// allowed format, or the library prints "Unable to set up output format!" to stderr whatever
// MPG123_QUIET says: so every other rate is allowed at that encoding too, and the caller ends the data
// at a format that is not its own (DecodesFormat). False when the library refuses the format.
bool AllowOnlyFormat(mpg123_handle& h, long rate, int channels, int encoding);

// The handle's current output format is exactly this one.
bool DecodesFormat(mpg123_handle& h, long rate, int channels, int encoding);

}  // namespace norvaly::platform
