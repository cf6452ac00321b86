/*
 * Implements the shared half of a secondary buffer, with flags that choose the locked range and
 * enable volume control. Lock resolves the flags into an offset and a length, then holds the mutex
 * until the same thread calls Unlock. CopyOut needs that mutex too, so a long hold delays the
 * device's reader. The cursor query that Lock may make comes from the derived device.
 */
#include "platform/alsa/SoundRing.h"

#include <algorithm>
#include <cstring>

namespace norvaly::platform {

SoundRing::SoundRing(const PcmFormat& format, std::uint32_t bytes, std::uint32_t flags)
    : FFormat(format), FFlags(flags), FRing(bytes, 0) {}

HResult SoundRing::CheckRequest(const SoundBufferDesc& desc, PcmFormat& format) {
    // dwSize must match the struct exactly, and primary buffers are turned away because they have
    // no ring.
    if (desc.dwSize != sizeof(SoundBufferDesc) || (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0)
        return DSERR_INVALIDPARAM;
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX)
        return DSERR_INVALIDPARAM;
    const HResult hr = ReadPcmFormat(desc.lpwfxFormat, format);
    if (Failed(hr))
        return hr;
    // Whole frames only, so that wrapping at the end never splits a frame: 1002 bytes with 4-byte
    // frames is refused.
    if (desc.dwBufferBytes % format.BlockAlign != 0)
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

HResult SoundRing::SetFormat(const WaveFormatEx*) {
    return DSERR_INVALIDCALL;
}

HResult SoundRing::Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                        std::span<std::uint8_t>* second, std::uint32_t flags) {
    if (first == nullptr)
        return DSERR_INVALIDPARAM;
    const auto size = Size();
    // The write cursor replaces the caller's offset. It is read before the mutex is taken, so the
    // device's cursor code does not run under this lock.
    if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) {
        std::uint32_t play = 0;
        const HResult hr = GetCurrentPosition(&play, &offset);
        if (Failed(hr))
            return hr;
    }
    // Only the length is replaced; the offset stays. In a ring of 1000 bytes, offset 300 gives
    // regions of 700 and 300.
    if ((flags & DSBLOCK_ENTIREBUFFER) != 0)
        bytes = size;
    if (bytes == 0 || bytes > size || offset >= size)
        return DSERR_INVALIDPARAM;
    // Only the holding thread can find its own id here, so this test needs no mutex. Going on
    // would make the thread wait for itself.
    if (FLockedBy.load() == std::this_thread::get_id())
        return DSERR_INVALIDCALL;

    FRingLock.lock();
    FLockedBy.store(std::this_thread::get_id());
    const std::uint32_t firstLen = std::min(bytes, size - offset);
    *first = std::span<std::uint8_t>(FRing.data() + offset, firstLen);
    // A caller that passes no second region loses the wrapped part, yet the lock covers the whole
    // ring either way.
    if (second != nullptr)
        *second = std::span<std::uint8_t>(FRing.data(), bytes - firstLen);
    return DS_OK;
}

HResult SoundRing::Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
    if (FLockedBy.load() != std::this_thread::get_id())
        return DSERR_INVALIDCALL;
    auto inside = [this](std::span<std::uint8_t> s) {
        return s.empty() || (s.data() >= FRing.data() && s.data() + s.size() <= FRing.data() + FRing.size());
    };
    // Empty regions count as inside, so an unused second region can be handed back as it came.
    const bool valid = inside(first) && inside(second);
    // The id goes before the mutex does, so it never overwrites that of a thread locking next.
    FLockedBy.store(std::thread::id{});
    FRingLock.unlock();
    return valid ? DS_OK : DSERR_INVALIDPARAM;
}

void SoundRing::CopyOut(std::uint32_t offset, std::span<std::uint8_t> out) {
    std::lock_guard lock(FRingLock);
    const auto size = Size();
    std::size_t done = 0;
    // Brings an offset at or past the end back into the ring, which keeps size - offset above zero
    // and the loop moving.
    offset %= size;
    while (done < out.size()) {
        const std::size_t n = std::min<std::size_t>(out.size() - done, size - offset);
        std::memcpy(out.data() + done, FRing.data() + offset, n);
        done += n;
        offset = 0;
    }
}

HResult SoundRing::SetVolume(std::int32_t volume) {
    // Tested before the range, so a buffer made without volume control gives this code even for a
    // bad value.
    if ((FFlags & DSBCAPS_CTRLVOLUME) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    // Relaxed order is enough, as no other data is published through the volume.
    FVolume.store(volume, std::memory_order_relaxed);
    return DS_OK;
}

HResult SoundRing::GetVolume(std::int32_t* volume) {
    if ((FFlags & DSBCAPS_CTRLVOLUME) == 0)
        return DSERR_CONTROLUNAVAIL;
    if (volume == nullptr)
        return DSERR_INVALIDPARAM;
    *volume = FVolume.load(std::memory_order_relaxed);
    return DS_OK;
}

}  // namespace norvaly::platform
