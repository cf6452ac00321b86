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
}  // namespace

std::int64_t THandleStream::Read(void* Buffer, std::int64_t Count) {
    auto* out = static_cast<std::uint8_t*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        const auto want = static_cast<std::size_t>(std::min(Count - done, kMaxChunk));
        const ssize_t n = ::read(handle_, out + done, want);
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

std::int64_t THandleStream::Write(const void* Buffer, std::int64_t Count) {
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    std::int64_t done = 0;
    while (done < Count) {
        const auto want = static_cast<std::size_t>(std::min(Count - done, kMaxChunk));
        const ssize_t n = ::write(handle_, in + done, want);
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
