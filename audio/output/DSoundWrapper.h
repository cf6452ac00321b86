#pragma once
// A thin, stateful layer over one playback device and one looping ring: the record DSoundWrapper and
// the routines that take it, plus the device list. The layer knows nothing of inputs or threads; the
// sound output fills the record on its worker thread and decides what to write and when.
//
// Order of use: ResetWrapper, OpenDevice, CreateBuffer, CopyToBuffer..., StartBuffer; then any mix of
// QueryFreeSpace, CopyToBuffer, FillSilence, StopBuffer, ResumeBuffer, SetBufferVolume; CloseWrapper.
// Every routine returns the device's SoundError (None = success).
//
// Threads: all routines run on one thread (the output's worker), except EnumerateDevices and
// SetBufferVolume. SetBufferVolume may run on another thread at any time: it and every change of the
// ring reference hold BufferLock, so a volume change never reaches a ring that CloseWrapper released.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/alsa/SoundSystem.h"

namespace norvaly {

using platform::SoundError;

inline constexpr int kMaxDevices = 16;
inline constexpr int kDescriptionBytes = 128;

struct DeviceEntry {
    platform::Guid DeviceGuid;                        // all zero for a device reported without one
    std::array<char, kDescriptionBytes> Description;  // 8-bit text, at most 127 characters, zero-terminated
};
static_assert(sizeof(DeviceEntry) == 144);

struct DeviceList {
    std::int32_t Count = 0;  // valid entries, 0..16
    std::array<DeviceEntry, kMaxDevices> Entries{};
};

struct DSoundWrapper {
    std::unique_ptr<platform::PlaybackDevice> SoundDevice;
    std::unique_ptr<platform::Ring> SoundBuffer;  // the ring; changed only under BufferLock
    std::uint32_t WriteOffset = 0;                // where the next write starts; < BufferBytes
    std::uint32_t BufferBytes = 0;                // ring size
    std::uint32_t BlockAlign = 0;                 // bytes per frame of the ring's format
    std::int64_t TicksPerBuffer = 0;              // counter ticks one turn of the ring takes; 0: no counter
    std::int64_t LastCounter = 0;      // counter at StartBuffer and at each QueryFreeSpace while Started
    std::uint32_t LastPlayCursor = 0;  // play cursor seen by that query
    std::uint32_t UnderrunCount = 0;   // underruns found while Started
    bool Started = false;
    platform::SoundSystem* System = nullptr;  // the system the device came from (its counter)
    // The volume last asked for, kept across rings (ResetWrapper leaves it): each new ring gets it
    // before it plays. Under BufferLock.
    std::optional<std::int32_t> ChosenVolume;
    std::mutex BufferLock;
};

// Sets every field to zero except the chosen volume. Only for a record that holds no device or ring.
SoundError ResetWrapper(DSoundWrapper& W);
// Opens the device with that id from system (an all-zero id is the default device).
SoundError OpenDevice(DSoundWrapper& W, platform::SoundSystem& System, const platform::Guid* DeviceGuid);
// Makes a zero-filled ring of Bytes in Format, at the chosen volume if one was set (a ring that refuses
// it keeps its own).
SoundError CreateBuffer(DSoundWrapper& W, const platform::WaveFormatEx& Format, std::uint32_t Bytes);
// Plays the ring from offset 0, looping.
SoundError StartBuffer(DSoundWrapper& W);
// Stops the ring where it is; 0 without a ring.
SoundError StopBuffer(DSoundWrapper& W);
// Plays the ring again from where it stopped; InvalidCall without a ring.
SoundError ResumeBuffer(DSoundWrapper& W);
// Bytes that may be written at WriteOffset; counts underruns.
SoundError QueryFreeSpace(DSoundWrapper& W, std::uint32_t& FreeBytes);
// Copies Count bytes into the ring at WriteOffset (the caller keeps within the free space).
SoundError CopyToBuffer(DSoundWrapper& W, const std::uint8_t* Source, std::uint32_t Count);
// Fills all free space with FillByte.
SoundError FillSilence(DSoundWrapper& W, std::uint8_t FillByte);
// Sets the ring's volume (hundredths of a dB) and keeps it as the chosen volume for rings made later;
// 0 without a ring. Raises Exception "Control not available" when the ring has no volume control. Any
// thread.
SoundError SetBufferVolume(DSoundWrapper& W, std::int32_t Volume);
// Stops and releases the ring, releases the device.
void CloseWrapper(DSoundWrapper& W);
// Lists the playback devices of system, at most 16.
SoundError EnumerateDevices(platform::SoundSystem& System, DeviceList& List);

}  // namespace norvaly
