#include "platform/dbus/WorkerWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace norvaly::platform::dbus {

WorkerWake::WorkerWake() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (descriptor_ < 0) {
        throw std::runtime_error("eventfd failed");
    }
}

WorkerWake::~WorkerWake() {
    close(descriptor_);
}

void WorkerWake::Wake() {
    const std::uint64_t one = 1;
    // A full counter (never here) is as woken as it gets.
    [[maybe_unused]] const ssize_t written = write(descriptor_, &one, sizeof one);
}

void WorkerWake::Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(descriptor_, &count, sizeof count);
}

}  // namespace norvaly::platform::dbus
