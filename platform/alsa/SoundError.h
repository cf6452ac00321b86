#pragma once
// Why the sound layer refused a request or failed. The sound output shows a failed ring's reason as
// eight hex digits after "Failed to create DirectSound buffer", so each reason keeps the number users
// and their reports know; the program itself acts only on NoVolumeControl and on None.
#include <cstdint>

namespace norvaly::platform {

enum class SoundError : std::uint32_t {
    None = 0,
    Failed = 0x80004005u,  // a device call failed for no reason of its own
    OutOfMemory = 0x8007000Eu,
    InvalidArgument = 0x80070057u,
    Busy = 0x8878000Au,  // the device already plays a ring
    NoVolumeControl = 0x8878001Eu,
    InvalidCall = 0x88780032u,  // not now: no ring, or the ring is held
    BadFormat = 0x88780064u,
    NoDevice = 0x88780078u,
    Lost = 0x88780096u,  // the ring's PCM failed for good
};

constexpr bool Ok(SoundError e) {
    return e == SoundError::None;
}

}  // namespace norvaly::platform
