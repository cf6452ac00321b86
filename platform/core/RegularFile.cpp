#include "platform/core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace norvaly::platform {

namespace {

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Reads `fd` to its end into `text`, starting with room for `expected` bytes; false on an error or
// once more than `limit` bytes came.
bool ReadToEnd(int fd, std::size_t expected, std::size_t limit, std::string& text) {
    // One byte more than the size tells a file that grew since the fstat.
    text.resize(std::min(expected, limit) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (text.size() > limit) {
                return false;
            }
            text.resize(std::min(text.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            text.resize(used);
            return n == 0;
        }
        used += static_cast<std::size_t>(n);
    }
}

}  // namespace

FileText ReadRegularFile(const std::string& path, std::size_t limit) {
    FileText result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.State = IsMissing(errno) ? FileReadState::Missing : FileReadState::Unreadable;
        return result;
    }
    result.State = FileReadState::Unreadable;
    if (!S_ISREG(st.st_mode)) {
        return result;
    }
    // Without blocking: whatever was swapped in since the stat must not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (IsMissing(errno)) {
            result.State = FileReadState::Missing;
        }
        return result;
    }
    std::string text;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit &&
                    ReadToEnd(fd, static_cast<std::size_t>(st.st_size), limit, text);
    ::close(fd);
    if (ok) {
        result.State = FileReadState::Read;
        result.Text = std::move(text);
    }
    return result;
}

}  // namespace norvaly::platform
