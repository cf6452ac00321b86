#include "audio/framework/AuFileStream.h"

#include "audio/framework/AuException.h"
#include "platform/core/TextConvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace norvaly {

int TAuFileStream::OpenFlags(std::uint16_t Mode) {
    switch (Mode & 0x3) {
        case 1:
            return O_WRONLY;
        case 2:
            return O_RDWR;
        default:
            return O_RDONLY;
    }
}

TAuFileStream::TAuFileStream(const std::u16string& FileName, std::uint16_t Mode) : THandleStream(-1) {
    const std::string name = platform::WideToAnsi(FileName);
    // Never create the file. O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again once the
    // file is known to be a regular one.
    int fd = -1;
    do {
        fd = ::open(name.c_str(), OpenFlags(Mode) | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
        } else {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) {
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            }
        }
    }
    if (fd < 0) {
        throw EAuException("Cannot open file " + name);
    }
    handle_ = fd;
}

TAuFileStream::~TAuFileStream() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

}  // namespace norvaly
