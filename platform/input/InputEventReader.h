#pragma once
// Reads the `struct input_event` records of one event device (or anything that carries them, a
// pipe in tests) without blocking, and tells whether they hold activity: a button or a movement
// of an axis. Small changes of an axis within its noise (the device's own flat zone, at least a
// sixteenth of its range) do not count, so a worn stick that drifts does not keep the machine on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace norvaly::platform {

class InputEventReader {
  public:
    // `fd` stays the caller's. The axes' ranges are asked of the device here; a descriptor that
    // is no event device has none, and then every axis change counts.
    explicit InputEventReader(int fd);

    enum class Result {
        Quiet,     // nothing that counts was read
        Activity,  // a button or a real movement
        Gone,      // the device went (unplugged, or the other end of the pipe closed)
    };
    // Reads all that is there now. What was read before the device went still counts: a press just
    // before the end is Activity, and Ended() then says the device has gone.
    Result Read();
    bool Ended() const { return ended_; }

  private:
    struct Axis {
        std::int32_t Noise = 0;
        std::int32_t Counted = 0;  // the value last counted as a movement
        bool Seen = false;
    };
    bool Counts(std::uint16_t type, std::uint16_t code, std::int32_t value);

    int fd_;
    std::map<std::uint16_t, Axis> axes_;
    std::array<unsigned char, 64> carry_{};  // the start of a record cut by the last read
    std::size_t carried_ = 0;
    bool ended_ = false;
};

}  // namespace norvaly::platform
