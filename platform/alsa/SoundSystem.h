#pragma once
// The sound-device interface: a system that lists and opens playback devices, a device that makes a
// ring, and the ring: a loop of PCM data that plays from a play cursor, with a write cursor ahead of it.
//
// Objects are owned by whoever received them; a ring stays usable after its device has gone. A ring's
// calls are made from one thread, except SetVolume/GetVolume, which may come from any thread at any
// time while the ring exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/alsa/SoundError.h"
#include "platform/alsa/WaveFormatRecord.h"

namespace norvaly::platform {

inline constexpr std::uint32_t kMinRingBytes = 4;
inline constexpr std::uint32_t kMaxRingBytes = 0x0FFFFFFF;

// Attenuation in hundredths of a decibel.
inline constexpr std::int32_t kMinVolume = -10000;
inline constexpr std::int32_t kMaxVolume = 0;

class Ring {
  public:
    virtual ~Ring() = default;

    // Gives the range [offset, offset + bytes) of the ring for writing, as up to two regions: the second
    // is the part that wraps to the start of the ring. With second == nullptr only the first region is
    // returned (cut at the end of the ring). Every successful Lock must be followed by an Unlock.
    virtual SoundError Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                            std::span<std::uint8_t>* second) = 0;
    virtual SoundError Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) = 0;

    // The play cursor (the next byte to be heard) and the write cursor (the first byte that may be
    // written; the bytes between the two are already on their way to the device).
    virtual SoundError Cursors(std::uint32_t* play, std::uint32_t* write) = 0;
    virtual SoundError Seek(std::uint32_t position) = 0;

    // Plays round and round from the play cursor until Stop.
    virtual SoundError Play() = 0;
    virtual SoundError Stop() = 0;

    // kMinVolume..kMaxVolume.
    virtual SoundError SetVolume(std::int32_t volume) = 0;
    virtual SoundError GetVolume(std::int32_t* volume) = 0;
};

class PlaybackDevice {
  public:
    virtual ~PlaybackDevice() = default;

    // A silent ring of `bytes` (a whole number of frames) holding PCM in `format`, which may be the head
    // of a WaveFormatExtensible.
    virtual SoundError MakeRing(const WaveFormatEx& format, std::uint32_t bytes,
                                std::unique_ptr<Ring>& ring) = 0;
};

class SoundSystem {
  public:
    virtual ~SoundSystem() = default;

    // Called once per playback device, in order; returning false ends the enumeration. id is nullptr for
    // the default device; module names the backing device.
    using EnumerateCallback =
        std::function<bool(const Guid* id, const char* description, const char* module)>;
    virtual SoundError Enumerate(const EnumerateCallback& callback) = 0;

    // Opens the device with that id; nullptr or an all-zero id is the default device.
    virtual SoundError Open(const Guid* id, std::unique_ptr<PlaybackDevice>& device) = 0;

    // The monotonic counter that timing code compares against the cursors, and its ticks per second.
    // False when there is none.
    virtual bool CounterFrequency(std::int64_t* frequency) = 0;
    virtual bool ReadCounter(std::int64_t* counter) = 0;
};

}  // namespace norvaly::platform
