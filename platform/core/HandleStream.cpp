#include "platform/core/HandleStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace norvaly::platform {

namespace {
// One read(2)/write(2) moves at most this much; larger counts loop.
constexpr std::int64_t kMaxChunk = 1 << 30;

// Moves up to `count` bytes through `io` (a read or a write), again after a short or interrupted
// call; stops at the end of the file, or at an error, with what was moved by then.
template <class Byte, class Io>
std::int64_t Transfer(Byte* data, std::int64_t count, Io io) {
    std::int64_t done = 0;
    while (done < count) {
        const auto want = static_cast<std::size_t>(std::min(count - done, kMaxChunk));
        const ssize_t n = io(data + done, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

}  // namespace

std::int64_t THandleStream::Read(void* Buffer, std::int64_t Count) {
    return Transfer(static_cast<std::uint8_t*>(Buffer), Count,
                    [this](std::uint8_t* at, std::size_t size) { return ::read(handle_, at, size); });
}

std::int64_t THandleStream::Write(const void* Buffer, std::int64_t Count) {
    return Transfer(static_cast<const std::uint8_t*>(Buffer), Count,
                    [this](const std::uint8_t* at, std::size_t size) { return ::write(handle_, at, size); });
}

std::int64_t THandleStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    int whence = SEEK_SET;
    switch (Origin) {
        case TSeekOrigin::soFromBeginning:
            whence = SEEK_SET;
            break;
        case TSeekOrigin::soFromCurrent:
            whence = SEEK_CUR;
            break;
        case TSeekOrigin::soFromEnd:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    const off_t pos = ::lseek(handle_, static_cast<off_t>(Offset), whence);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

std::int64_t THandleStream::Size() {
    struct stat st {};
    if (::fstat(handle_, &st) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

void THandleStream::SetSize(std::int64_t NewSize) {
    const std::int64_t pos = Position();
    if (NewSize < 0 || ::ftruncate(handle_, static_cast<off_t>(NewSize)) != 0) {
        throw EStreamError("Stream write error");
    }
    if (pos > NewSize) {
        Seek(NewSize, soFromBeginning);
    }
}

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) : THandleStream(-1) {
    int flags = O_CLOEXEC;
    if (Mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (Mode & 0x3) {
            case fmOpenWrite:
                flags |= O_WRONLY;
                break;
            case fmOpenReadWrite:
                flags |= O_RDWR;
                break;
            default:
                flags |= O_RDONLY;
                break;
        }
    }
    do {
        handle_ = ::open(FileName.c_str(), flags, 0666);
    } while (handle_ < 0 && errno == EINTR);
    if (handle_ < 0) {
        throw EStreamError("Cannot open file \"" + FileName + "\"");
    }
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

}  // namespace norvaly::platform
