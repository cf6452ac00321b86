#pragma once
// Writing a whole buffer to a file descriptor, however many calls the kernel needs for it.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace norvaly::platform {

using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all of `data`, again after a short write or an interrupted one. False, with errno set,
// when a write fails or writes nothing (which would otherwise repeat for ever; errno is then EIO).
bool WriteAll(int fd, std::string_view data);
bool WriteAll(int fd, std::string_view data, const WriteFunction& write);

}  // namespace norvaly::platform
