/*
 * Turns the raw bytes of a non-blocking descriptor into a verdict on activity. The constructor
 * asks the device for its axes' ranges and present values and derives a noise threshold for each.
 * Read then pulls bytes until the descriptor has no more, cuts them into records and hands them to
 * Counts, which measures axis values against those thresholds. The descriptor must be
 * non-blocking, since Read leaves its loop only on EAGAIN, an error or end of file.
 */
#include "platform/input/InputEventReader.h"

#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace norvaly::platform {

namespace {

constexpr std::size_t kRecord = sizeof(input_event);
// A cut record is kept in carry_, which holds 64 bytes, so a record must not be larger than that.
static_assert(kRecord <= 64);

bool HasBit(const unsigned long* bits, unsigned bit) {
    constexpr unsigned kPerLong = 8 * sizeof(unsigned long);
    return (bits[bit / kPerLong] >> (bit % kPerLong)) & 1UL;
}

}  // namespace

InputEventReader::InputEventReader(int fd) : fd_(fd) {
    constexpr unsigned kPerLong = 8 * sizeof(unsigned long);
    unsigned long bits[(ABS_MAX + kPerLong) / kPerLong] = {};
    if (ioctl(fd_, EVIOCGBIT(EV_ABS, sizeof(bits)), bits) < 0) {
        return;  // not an event device: every change counts
    }
    for (unsigned code = 0; code <= ABS_MAX; ++code) {
        input_absinfo info{};
        if (!HasBit(bits, code) || ioctl(fd_, EVIOCGABS(code), &info) < 0) {
            continue;
        }
        const std::int64_t range = static_cast<std::int64_t>(info.maximum) - info.minimum;
        Axis axis;
        // A range of 0 to 255 with a flat zone of 8 gives 255 / 16 = 15; a hat from -1 to 1 gives
        // 0, so each step of it counts. The range is taken in 64 bits because maximum minus
        // minimum can overflow 32.
        axis.Noise = static_cast<std::int32_t>(std::max<std::int64_t>(info.flat, range / 16));
        axis.Counted = info.value;
        axis.Seen = true;
        axes_[static_cast<std::uint16_t>(code)] = axis;
    }
}

bool InputEventReader::Counts(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    switch (type) {
        case EV_KEY:
        case EV_REL:
            return true;
        case EV_ABS: {
            Axis& axis = axes_[code];
            if (!axis.Seen) {
                axis.Seen = true;
                axis.Counted = value;
                return true;
            }
            // Measured from the last counted value, not the last one seen: with a noise of 15 and
            // 100 counted, 115 is ignored and 116 counts, so a slow push still adds up to a
            // movement.
            if (std::abs(static_cast<std::int64_t>(value) - axis.Counted) <= axis.Noise) {
                return false;
            }
            axis.Counted = value;
            return true;
        }
        default:
            return false;  // synchronisation, force feedback, LEDs, ...
    }
}

InputEventReader::Result InputEventReader::Read() {
    Result result = Result::Quiet;
    // Less than one record is ever carried over, so read() is always given room and a return of 0
    // can only mean the end.
    unsigned char buffer[64 * kRecord];
    for (;;) {
        std::memcpy(buffer, carry_.data(), carried_);
        const ssize_t got = read(fd_, buffer + carried_, sizeof(buffer) - carried_);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return result;
            }
            ended_ = true;
            return result == Result::Activity ? result : Result::Gone;
        }
        if (got == 0) {
            ended_ = true;  // an event device never ends; a pipe's writer has gone
            return result == Result::Activity ? result : Result::Gone;
        }
        const std::size_t have = carried_ + static_cast<std::size_t>(got);
        std::size_t at = 0;
        for (; at + kRecord <= have; at += kRecord) {
            input_event event;
            std::memcpy(&event, buffer + at, kRecord);
            if (Counts(event.type, event.code, event.value)) {
                result = Result::Activity;
            }
        }
        // With 24-byte records, 60 bytes yield two records and leave 12 for the next pass.
        carried_ = have - at;
        std::memcpy(carry_.data(), buffer + at, carried_);
    }
}

}  // namespace norvaly::platform
