#include "audio/output/DSoundWrapper.h"

#include <cstring>
#include <span>
#include <utility>

#include "platform/core/Exception.h"

namespace norvaly {

using namespace platform;

namespace {

// Ring flags: frequency, pan and volume controls, global focus, accurate play cursor.
constexpr std::uint32_t kRingFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                     DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
static_assert(kRingFlags == 0x180E0);

// Routines that need a ring answer this without one; the output never calls them so.
constexpr HResult kNoRing = DSERR_INVALIDCALL;

}  // namespace

HResult ResetWrapper(DSoundWrapper& W) {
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
    return DS_OK;
}

HResult OpenDevice(DSoundWrapper& W, SoundSystem& System, const Guid* DeviceGuid) {
    W.System = &System;
    return System.Create(DeviceGuid, W.SoundDevice);
}

HResult CreateBuffer(DSoundWrapper& W, WindowHandle Window, const WaveFormatEx& Format, std::uint32_t Bytes) {
    W.BufferBytes = Bytes;
    W.UnderrunCount = 0;
    W.Started = false;
    W.BlockAlign = Format.nBlockAlign;
    if (!W.SoundDevice || W.System == nullptr)
        return kNoRing;

    if (Window == 0)
        Window = W.System->GetDesktopWindow();
    if (HResult hr = W.SoundDevice->SetCooperativeLevel(Window, DSSCL_EXCLUSIVE); Failed(hr))
        return hr;

    {
        SoundBufferDesc desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        std::unique_ptr<platform::SoundBuffer> primary;
        if (HResult hr = W.SoundDevice->CreateSoundBuffer(desc, primary); Failed(hr))
            return hr;
        if (HResult hr = primary->SetFormat(&Format); Failed(hr))
            return hr;
    }

    SoundBufferDesc desc;
    desc.dwFlags = kRingFlags;
    desc.dwBufferBytes = Bytes;
    desc.lpwfxFormat = &Format;
    std::unique_ptr<platform::SoundBuffer> ring;
    if (HResult hr = W.SoundDevice->CreateSoundBuffer(desc, ring); Failed(hr))
        return hr;
    platform::SoundBuffer* buffer = ring.get();
    std::unique_ptr<platform::SoundBuffer> previous;
    {
        // Under the lock that SetBufferVolume takes: a volume chosen before this point is applied
        // here, one chosen after it reaches the ring directly; both before the ring plays.
        std::lock_guard lock(W.BufferLock);
        if (W.ChosenVolume)
            ring->SetVolume(*W.ChosenVolume);
        previous = std::exchange(W.SoundBuffer, std::move(ring));
    }
    previous.reset();

    std::span<std::uint8_t> first;
    if (HResult hr = buffer->Lock(0, Bytes, &first, nullptr, 0); Failed(hr))
        return hr;
    std::memset(first.data(), 0, first.size());
    buffer->Unlock(first, {});

    std::int64_t frequency = 0;
    if (W.System->QueryPerformanceFrequency(&frequency))
        W.TicksPerBuffer = frequency * (Bytes / W.BlockAlign) / Format.nSamplesPerSec;
    else
        W.TicksPerBuffer = 0;

    std::uint32_t play = 0;
    std::uint32_t write = 0;
    if (HResult hr = buffer->GetCurrentPosition(&play, &write); Failed(hr))
        return hr;
    W.WriteOffset = write;
    return DS_OK;
}

HResult StartBuffer(DSoundWrapper& W) {
    if (!W.SoundBuffer)
        return kNoRing;
    std::int64_t counter = 0;
    W.System->QueryPerformanceCounter(&counter);
    W.LastCounter = counter;
    W.LastPlayCursor = 0;
    if (HResult hr = W.SoundBuffer->SetCurrentPosition(0); Failed(hr))
        return hr;
    if (HResult hr = W.SoundBuffer->Play(0, 0, DSBPLAY_LOOPING); Failed(hr))
        return hr;
    W.Started = true;
    return DS_OK;
}

HResult StopBuffer(DSoundWrapper& W) {
    if (!W.SoundBuffer)
        return DS_OK;
    W.Started = false;
    return W.SoundBuffer->Stop();
}

HResult ResumeBuffer(DSoundWrapper& W) {
    if (!W.SoundBuffer)
        return -1;
    const HResult hr = W.SoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
    if (Succeeded(hr))
        W.Started = true;
    return hr;
}

HResult QueryFreeSpace(DSoundWrapper& W, std::uint32_t& FreeBytes) {
    if (!W.SoundBuffer)
        return kNoRing;
    std::uint32_t playCursor = 0;
    std::uint32_t writeCursor = 0;
    if (HResult hr = W.SoundBuffer->GetCurrentPosition(&playCursor, &writeCursor); Failed(hr))
        return hr;

    const std::int64_t bytes = W.BufferBytes;
    std::int64_t committed = static_cast<std::int64_t>(writeCursor) - playCursor;
    if (committed < 0)
        committed += bytes;

    std::int64_t play = playCursor;
    std::int64_t now = 0;
    // Whole turns of the ring do not show in the cursors; the counter tells how long it has been.
    if (W.Started && W.TicksPerBuffer != 0 && W.System->QueryPerformanceCounter(&now)) {
        const std::int64_t elapsed = now - W.LastCounter;
        W.LastCounter = now;
        std::int64_t moved = static_cast<std::int64_t>(playCursor) - W.LastPlayCursor;
        if (moved < 0)
            moved += bytes;
        W.LastPlayCursor = playCursor;
        const auto expected64 =
            static_cast<std::int64_t>(static_cast<__int128>(elapsed) * bytes / W.TicksPerBuffer);
        const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(expected64));
        const std::int64_t turns = (expected - moved) / bytes;
        if (turns > 0)
            play += turns * bytes;
    }

    std::int64_t free = play - W.WriteOffset;
    if (free < 0)
        free += bytes;
    if (free > bytes - committed) {
        if (W.Started)
            ++W.UnderrunCount;
        W.WriteOffset = writeCursor;
        free = bytes - committed;
    }
    FreeBytes = static_cast<std::uint32_t>(free);
    return DS_OK;
}

HResult CopyToBuffer(DSoundWrapper& W, const std::uint8_t* Source, std::uint32_t Count) {
    if (!W.SoundBuffer)
        return kNoRing;
    std::span<std::uint8_t> first;
    std::span<std::uint8_t> second;
    if (HResult hr = W.SoundBuffer->Lock(W.WriteOffset, Count, &first, &second, 0); Failed(hr))
        return hr;
    std::memcpy(first.data(), Source, first.size());
    if (!second.empty())
        std::memcpy(second.data(), Source + first.size(), second.size());
    W.WriteOffset =
        static_cast<std::uint32_t>((W.WriteOffset + first.size() + second.size()) % W.BufferBytes);
    W.SoundBuffer->Unlock(first, second);
    return DS_OK;
}

HResult FillSilence(DSoundWrapper& W, std::uint8_t FillByte) {
    std::uint32_t free = 0;
    if (HResult hr = QueryFreeSpace(W, free); Failed(hr))
        return hr;
    if (free == 0)
        return DS_OK;
    std::span<std::uint8_t> first;
    std::span<std::uint8_t> second;
    if (HResult hr = W.SoundBuffer->Lock(W.WriteOffset, free, &first, &second, 0); Failed(hr))
        return hr;
    std::memset(first.data(), FillByte, first.size());
    if (!second.empty())
        std::memset(second.data(), FillByte, second.size());
    W.WriteOffset =
        static_cast<std::uint32_t>((W.WriteOffset + first.size() + second.size()) % W.BufferBytes);
    W.SoundBuffer->Unlock(first, second);
    return DS_OK;
}

HResult SetBufferVolume(DSoundWrapper& W, std::int32_t Volume) {
    HResult hr = DS_OK;
    {
        std::lock_guard lock(W.BufferLock);
        W.ChosenVolume = Volume;
        if (!W.SoundBuffer)
            return DS_OK;
        hr = W.SoundBuffer->SetVolume(Volume);
    }
    if (hr == DSERR_CONTROLUNAVAIL)
        throw platform::Exception("Control not available");
    return hr;
}

void CloseWrapper(DSoundWrapper& W) {
    std::unique_ptr<platform::SoundBuffer> ring;
    {
        std::lock_guard lock(W.BufferLock);
        ring = std::move(W.SoundBuffer);
    }
    if (ring)
        ring->Stop();
    ring.reset();
    W.SoundDevice.reset();
    W.System = nullptr;
}

HResult EnumerateDevices(SoundSystem& System, DeviceList& List) {
    List.Count = 0;
    return System.Enumerate([&List](const Guid* id, const char* description, const char*) {
        if (List.Count > kMaxDevices - 1)
            return false;
        DeviceEntry& entry = List.Entries[List.Count];
        entry.DeviceGuid = id != nullptr ? *id : Guid{};
        entry.Description.fill('\0');
        if (description != nullptr)
            std::memcpy(entry.Description.data(), description, strnlen(description, kDescriptionBytes - 1));
        ++List.Count;
        return true;
    });
}

}  // namespace norvaly
