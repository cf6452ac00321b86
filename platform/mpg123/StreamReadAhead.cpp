#include "platform/mpg123/StreamReadAhead.h"

#include <algorithm>
#include <cstring>

namespace norvaly::platform {
namespace {

// Bytes asked of the stream at a time; the decoder reads in far smaller pieces.
constexpr std::uint32_t kReadAhead = 64 * 1024;

}  // namespace

void StreamReadAhead::Rewind() {
    position_ = 0;
    streamPosition_ = 0;
    aheadStart_ = 0;
    ahead_.clear();
    source_.Seek(0);
}

bool StreamReadAhead::OpenOn(mpg123_handle& h) {
    return mpg123_replace_reader_handle(&h, &ReadCallback, &SeekCallback, nullptr) == MPG123_OK &&
           mpg123_open_handle(&h, this) == MPG123_OK;
}

mpg123_ssize_t StreamReadAhead::ReadCallback(void* self, void* buffer, std::size_t count) {
    return static_cast<StreamReadAhead*>(self)->Read(static_cast<std::uint8_t*>(buffer), count);
}

off_t StreamReadAhead::SeekCallback(void* self, off_t offset, int whence) {
    return static_cast<StreamReadAhead*>(self)->Seek(offset, whence);
}

mpg123_ssize_t StreamReadAhead::Read(std::uint8_t* buffer, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        if (position_ < aheadStart_ || position_ >= aheadStart_ + ahead_.size()) {
            if (!FillAhead()) {
                break;
            }
        }
        const std::size_t offset = static_cast<std::size_t>(position_ - aheadStart_);
        const std::size_t n = std::min(count - copied, ahead_.size() - offset);
        std::memcpy(buffer + copied, ahead_.data() + offset, n);
        copied += n;
        position_ += n;
    }
    return static_cast<mpg123_ssize_t>(copied);
}

bool StreamReadAhead::FillAhead() {
    if (streamPosition_ != position_) {
        source_.Seek(position_);
        streamPosition_ = position_;
    }
    ahead_.resize(kReadAhead);
    const std::uint32_t got = std::min(source_.Read(ahead_.data(), kReadAhead), kReadAhead);
    ahead_.resize(got);
    aheadStart_ = position_;
    streamPosition_ += got;
    return got > 0;
}

off_t StreamReadAhead::Seek(off_t offset, int whence) {
    std::int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<std::int64_t>(position_);
            break;
        case SEEK_END:
            base = static_cast<std::int64_t>(size_);
            break;
        default:
            return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    position_ = static_cast<std::uint64_t>(target);
    return static_cast<off_t>(target);
}

}  // namespace norvaly::platform
