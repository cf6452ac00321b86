#pragma once
// The bytes libmpg123 reads, taken from a byte source in large pieces: the decoder reads and seeks in
// small steps, the stream (a file of the program) is asked only once per 64 KiB. Installs itself as
// the handle's reader.
#include <mpg123.h>

#include <cstdint>
#include <vector>

#include "platform/mpg123/MediaReader.h"

namespace norvaly::platform {

class StreamReadAhead {
  public:
    // `source` must outlive every use of this reader.
    explicit StreamReadAhead(ByteSource& source) : source_(source), size_(source.Size()) {}

    // Back to the stream's start, with nothing read ahead.
    void Rewind();
    // Makes the handle read through this object; false when the library refuses.
    bool OpenOn(mpg123_handle& h);

  private:
    static mpg123_ssize_t ReadCallback(void* self, void* buffer, std::size_t count);
    static off_t SeekCallback(void* self, off_t offset, int whence);

    mpg123_ssize_t Read(std::uint8_t* buffer, std::size_t count);
    off_t Seek(off_t offset, int whence);
    bool FillAhead();

    ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;        // where the decoder reads next
    std::uint64_t streamPosition_ = 0;  // where the stream stands
    std::uint64_t aheadStart_ = 0;      // stream offset of ahead_[0]
    std::vector<std::uint8_t> ahead_;
};

}  // namespace norvaly::platform
