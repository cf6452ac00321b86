/*
 * Repeats the write call until the buffer is used up, with the call itself passed in so that it
 * can be replaced.
 */
#include "platform/core/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace norvaly::platform {

bool WriteAll(int fd, std::string_view data) {
    return WriteAll(fd, data,
                    [](int to, const void* bytes, std::size_t size) { return ::write(to, bytes, size); });
}

bool WriteAll(int fd, std::string_view data, const WriteFunction& write) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // Drops what was accepted: if 4 of 10 bytes went, the next call offers the last 6.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace norvaly::platform
