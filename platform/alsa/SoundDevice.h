#pragma once
// The sound-device interface: a system that lists and creates playback devices, a device that makes
// buffers, and a buffer — the primary buffer, whose format can be set, or a looping secondary ring of
// PCM data with a play cursor and a write cursor.
//
// Every call returns a result code (0 = success). Objects are owned by whoever received them; a buffer
// stays usable after its device has been released. A buffer's calls are made from one thread, except
// SetVolume/GetVolume, which may come from any thread at any time while the buffer exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/alsa/SoundTypes.h"

namespace norvaly::platform {

class SoundBuffer {
  public:
    virtual ~SoundBuffer() = default;

    // Primary buffer only: the format the device mixes to.
    virtual HResult SetFormat(const WaveFormatEx* format) = 0;

    // Gives the range [offset, offset + bytes) of the ring for writing, as up to two regions: the second
    // is the part that wraps to the start of the ring. With second == nullptr only the first region is
    // returned (cut at the end of the ring). DSBLOCK_FROMWRITECURSOR starts at the write cursor,
    // DSBLOCK_ENTIREBUFFER takes the whole ring. Every successful Lock must be followed by an Unlock.
    virtual HResult Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                         std::span<std::uint8_t>* second, std::uint32_t flags) = 0;
    virtual HResult Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) = 0;

    // The play cursor (the next byte to be heard) and the write cursor (the first byte that may be
    // written; the bytes between the two are already on their way to the device).
    virtual HResult GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) = 0;
    virtual HResult SetCurrentPosition(std::uint32_t position) = 0;

    virtual HResult Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) = 0;
    virtual HResult Stop() = 0;

    // Attenuation in hundredths of a decibel, DSBVOLUME_MIN..DSBVOLUME_MAX. DSERR_CONTROLUNAVAIL when the
    // buffer was created without DSBCAPS_CTRLVOLUME.
    virtual HResult SetVolume(std::int32_t volume) = 0;
    virtual HResult GetVolume(std::int32_t* volume) = 0;
};

class SoundDevice {
  public:
    virtual ~SoundDevice() = default;

    virtual HResult SetCooperativeLevel(WindowHandle window, std::uint32_t level) = 0;
    virtual HResult CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<SoundBuffer>& buffer) = 0;
};

class SoundSystem {
  public:
    virtual ~SoundSystem() = default;

    // Called once per playback device, in order; returning false ends the enumeration. id is nullptr for
    // the default device; module names the backing device.
    using EnumerateCallback =
        std::function<bool(const Guid* id, const char* description, const char* module)>;
    virtual HResult Enumerate(const EnumerateCallback& callback) = 0;

    // Creates the device with that id; nullptr or an all-zero id is the default device.
    virtual HResult Create(const Guid* id, std::unique_ptr<SoundDevice>& device) = 0;

    // The window used for the cooperative level when the caller has none.
    virtual WindowHandle GetDesktopWindow() = 0;

    // The high-resolution counter that timing code compares against the cursors. False when there is
    // none.
    virtual bool QueryPerformanceFrequency(std::int64_t* frequency) = 0;
    virtual bool QueryPerformanceCounter(std::int64_t* counter) = 0;
};

}  // namespace norvaly::platform
