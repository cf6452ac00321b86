/*
 * Plays sound through a ring held in a DSoundWrapper, together with its device and write position.
 * The order is OpenDevice, CreateBuffer, StartBuffer, then repeated QueryFreeSpace and
 * CopyToBuffer, and CloseWrapper at the end. QueryFreeSpace works out from the cursors and the
 * system counter how much may be written; CopyToBuffer and FillSilence write at WriteOffset and
 * move it on. BufferLock covers the ring pointer and the chosen volume for SetBufferVolume; the
 * playback routines read the pointer without it, so they must not overlap with a call that
 * replaces or releases the ring.
 */
#include "audio/output/DSoundWrapper.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "platform/core/Exception.h"

namespace norvaly {

using namespace platform;

namespace {

// Routines that need a ring answer this without one; the output never calls them so.
constexpr SoundError kNoRing = SoundError::InvalidCall;

}  // namespace

// Releases the ring before the device that made it. ChosenVolume is left alone, so the next
// CreateBuffer applies it again.
SoundError ResetWrapper(DSoundWrapper& W) {
    {
        std::lock_guard lock(W.BufferLock);
        W.SoundBuffer.reset();
    }
    W.SoundDevice.reset();
    W.WriteOffset = 0;
    W.BufferBytes = 0;
    W.BlockAlign = 0;
    W.TicksPerBuffer = 0;
    W.LastCounter = 0;
    W.LastPlayCursor = 0;
    W.UnderrunCount = 0;
    W.Started = false;
    W.System = nullptr;
    return SoundError::None;
}

SoundError OpenDevice(DSoundWrapper& W, SoundSystem& System, const Guid* DeviceGuid) {
    W.System = &System;
    return System.Open(DeviceGuid, W.SoundDevice);
}

SoundError CreateBuffer(DSoundWrapper& W, const WaveFormatEx& Format, std::uint32_t Bytes) {
    W.BufferBytes = Bytes;
    W.UnderrunCount = 0;
    W.Started = false;
    W.BlockAlign = Format.nBlockAlign;
    if (!W.SoundDevice || W.System == nullptr)
        return kNoRing;

    std::unique_ptr<platform::Ring> ring;
    if (const SoundError e = W.SoundDevice->MakeRing(Format, Bytes, ring); !Ok(e))
        return e;
    // Stays valid after the move below, because W then owns the ring.
    platform::Ring* buffer = ring.get();
    std::unique_ptr<platform::Ring> previous;
    {
        // Under the lock that SetBufferVolume takes: a volume chosen before this point is applied
        // here, one chosen after it reaches the ring directly; both before the ring plays.
        std::lock_guard lock(W.BufferLock);
        if (W.ChosenVolume)
            ring->SetVolume(*W.ChosenVolume);
        previous = std::exchange(W.SoundBuffer, std::move(ring));
    }
    // The old ring is destroyed outside the lock, so a volume call does not wait for it.
    previous.reset();

    // A lock of the whole ring from offset 0 cannot wrap, so one span covers it and no second is
    // requested.
    std::span<std::uint8_t> first;
    if (const SoundError e = buffer->Lock(0, Bytes, &first, nullptr); !Ok(e))
        return e;
    std::memset(first.data(), 0, first.size());
    buffer->Unlock(first, {});

    std::int64_t frequency = 0;
    // Counter ticks for one turn of the ring: at 10,000,000 ticks a second, 88200 bytes with 4 per
    // frame are 22050 frames, which at 44100 Hz gives 5,000,000. Zero switches the turn count in
    // QueryFreeSpace off.
    if (W.System->CounterFrequency(&frequency))
        W.TicksPerBuffer = frequency * (Bytes / W.BlockAlign) / Format.nSamplesPerSec;
    else
        W.TicksPerBuffer = 0;

    std::uint32_t play = 0;
    std::uint32_t write = 0;
    if (const SoundError e = buffer->Cursors(&play, &write); !Ok(e))
        return e;
    W.WriteOffset = write;
    return SoundError::None;
}

SoundError StartBuffer(DSoundWrapper& W) {
    if (!W.SoundBuffer)
        return kNoRing;
    std::int64_t counter = 0;
    W.System->ReadCounter(&counter);
    // The counter and cursor 0 form the starting point from which the first QueryFreeSpace
    // measures movement.
    W.LastCounter = counter;
    W.LastPlayCursor = 0;
    if (const SoundError e = W.SoundBuffer->Seek(0); !Ok(e))
        return e;
    if (const SoundError e = W.SoundBuffer->Play(); !Ok(e))
        return e;
    W.Started = true;
    return SoundError::None;
}

SoundError StopBuffer(DSoundWrapper& W) {
    if (!W.SoundBuffer)
        return SoundError::None;
    // While this is false, QueryFreeSpace neither counts turns nor records underruns.
    W.Started = false;
    return W.SoundBuffer->Stop();
}

SoundError ResumeBuffer(DSoundWrapper& W) {
    if (!W.SoundBuffer)
        return kNoRing;
    const SoundError e = W.SoundBuffer->Play();
    if (Ok(e))
        W.Started = true;
    return e;
}

// Moves WriteOffset as well when playback has overtaken it, so call it before writing, not merely
// to look.
SoundError QueryFreeSpace(DSoundWrapper& W, std::uint32_t& FreeBytes) {
    if (!W.SoundBuffer)
        return kNoRing;
    std::uint32_t playCursor = 0;
    std::uint32_t writeCursor = 0;
    if (const SoundError e = W.SoundBuffer->Cursors(&playCursor, &writeCursor); !Ok(e))
        return e;

    const std::int64_t bytes = W.BufferBytes;
    // The bytes between the play and write cursors can no longer be changed. In a ring of 1000,
    // play 980 and write 30 give -950, wrapped to 50.
    std::int64_t committed = static_cast<std::int64_t>(writeCursor) - playCursor;
    if (committed < 0)
        committed += bytes;

    std::int64_t turns = 0;
    std::int64_t now = 0;
    // Whole turns of the ring do not show in the cursors; the counter tells how long it has been.
    if (W.Started && W.TicksPerBuffer != 0 && W.System->ReadCounter(&now)) {
        const std::int64_t elapsed = now - W.LastCounter;
        W.LastCounter = now;
        std::int64_t moved = static_cast<std::int64_t>(playCursor) - W.LastPlayCursor;
        if (moved < 0)
            moved += bytes;
        W.LastPlayCursor = playCursor;
        // The product is formed in 128 bits because ticks times bytes could exceed 64 before the
        // division.
        const auto expected64 =
            static_cast<std::int64_t>(static_cast<__int128>(elapsed) * bytes / W.TicksPerBuffer);
        const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(expected64));
        // With 1000 bytes and 1000 ticks per turn, 2300 ticks and a cursor going from 100 to 400
        // give (2300 - 300) / 1000 = 2 missed turns. Deviations below a turn are cut off, and a
        // negative result becomes 0.
        turns = std::max<std::int64_t>((expected - moved) / bytes, 0);
    }

    // The whole turns go on top of the room the cursors show, wrapped or not: added to the play
    // cursor before the wrap, they would hide one turn whenever the cursor had wrapped past the
    // write offset.
    std::int64_t free = static_cast<std::int64_t>(playCursor) - W.WriteOffset;
    if (free < 0)
        free += bytes;
    free += turns * bytes;
    // More room than the ring can offer means the data ran out. With 1000 bytes, play 100, write
    // 150 and WriteOffset 120, free is 980 against 950, so writing resumes at 150 with 950 bytes
    // free.
    if (free > bytes - committed) {
        if (W.Started)
            ++W.UnderrunCount;
        W.WriteOffset = writeCursor;
        free = bytes - committed;
    }
    FreeBytes = static_cast<std::uint32_t>(free);
    return SoundError::None;
}

// Count is not compared with the free room here; the caller keeps it within what QueryFreeSpace
// reported. Source must hold Count bytes.
SoundError CopyToBuffer(DSoundWrapper& W, const std::uint8_t* Source, std::uint32_t Count) {
    if (!W.SoundBuffer)
        return kNoRing;
    std::span<std::uint8_t> first;
    std::span<std::uint8_t> second;
    if (const SoundError e = W.SoundBuffer->Lock(W.WriteOffset, Count, &first, &second); !Ok(e))
        return e;
    std::memcpy(first.data(), Source, first.size());
    // The second span is the part that wraps to the ring's start: 300 bytes at offset 900 of 1000
    // split into 100 and 200, leaving WriteOffset at 200.
    if (!second.empty())
        std::memcpy(second.data(), Source + first.size(), second.size());
    W.WriteOffset =
        static_cast<std::uint32_t>((W.WriteOffset + first.size() + second.size()) % W.BufferBytes);
    W.SoundBuffer->Unlock(first, second);
    return SoundError::None;
}

// Fills all the free room, so a following QueryFreeSpace finds space only once playback has moved
// on.
SoundError FillSilence(DSoundWrapper& W, std::uint8_t FillByte) {
    std::uint32_t free = 0;
    if (const SoundError e = QueryFreeSpace(W, free); !Ok(e))
        return e;
    if (free == 0)
        return SoundError::None;
    std::span<std::uint8_t> first;
    std::span<std::uint8_t> second;
    if (const SoundError e = W.SoundBuffer->Lock(W.WriteOffset, free, &first, &second); !Ok(e))
        return e;
    std::memset(first.data(), FillByte, first.size());
    if (!second.empty())
        std::memset(second.data(), FillByte, second.size());
    W.WriteOffset =
        static_cast<std::uint32_t>((W.WriteOffset + first.size() + second.size()) % W.BufferBytes);
    W.SoundBuffer->Unlock(first, second);
    return SoundError::None;
}

SoundError SetBufferVolume(DSoundWrapper& W, std::int32_t Volume) {
    SoundError e = SoundError::None;
    {
        std::lock_guard lock(W.BufferLock);
        // Kept even without a ring, so that CreateBuffer can apply it later.
        W.ChosenVolume = Volume;
        if (!W.SoundBuffer)
            return SoundError::None;
        e = W.SoundBuffer->SetVolume(Volume);
    }
    // Thrown after the lock is released; other errors are returned to the caller.
    if (e == SoundError::NoVolumeControl)
        throw platform::Exception("Control not available");
    return e;
}

void CloseWrapper(DSoundWrapper& W) {
    std::unique_ptr<platform::Ring> ring;
    {
        std::lock_guard lock(W.BufferLock);
        // Taken out under the lock, so a concurrent SetBufferVolume either finishes first or finds
        // no ring and only stores its value.
        ring = std::move(W.SoundBuffer);
    }
    if (ring)
        ring->Stop();
    ring.reset();
    W.SoundDevice.reset();
    W.System = nullptr;
}

SoundError EnumerateDevices(SoundSystem& System, DeviceList& List) {
    List.Count = 0;
    return System.Enumerate([&List](const Guid* id, const char* description, const char*) {
        // The list has a fixed size; returning false at the limit keeps the write below within
        // Entries.
        if (List.Count > kMaxDevices - 1)
            return false;
        DeviceEntry& entry = List.Entries[List.Count];
        entry.DeviceGuid = id != nullptr ? *id : Guid{};
        entry.Description.fill('\0');
        // Copies at most kDescriptionBytes - 1 characters into the zeroed field, so a longer name
        // is cut and still ends in a null.
        if (description != nullptr)
            std::memcpy(entry.Description.data(), description, strnlen(description, kDescriptionBytes - 1));
        ++List.Count;
        return true;
    });
}

}  // namespace norvaly
