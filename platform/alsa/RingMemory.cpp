/*
 * Lends out pieces of a zero-filled ring for writing and copies played bytes from it. Lock takes
 * the mutex and records the calling thread; Unlock accepts only that thread and gives the mutex
 * back. CopyOut takes the same mutex, so it waits while a piece is on loan. The volume is an
 * atomic outside this locking.
 */
#include "platform/alsa/RingMemory.h"

#include <algorithm>
#include <cstring>

namespace norvaly::platform {

RingMemory::RingMemory(const PcmFormat& format, std::uint32_t bytes) : format_(format), ring_(bytes, 0) {}

SoundError RingMemory::CheckRequest(const WaveFormatEx& format, std::uint32_t bytes, PcmFormat& pcm) {
    if (bytes < kMinRingBytes || bytes > kMaxRingBytes)
        return SoundError::InvalidArgument;
    if (const SoundError e = ReadPcmFormat(&format, pcm); !Ok(e))
        return e;
    // BlockAlign cannot be 0 here: a format that passed has at least one channel of 8 bits.
    if (bytes % pcm.BlockAlign != 0)
        return SoundError::InvalidArgument;
    return SoundError::None;
}

SoundError RingMemory::Lock(std::uint32_t offset, std::uint32_t bytes, std::span<std::uint8_t>* first,
                            std::span<std::uint8_t>* second) {
    if (first == nullptr)
        return SoundError::InvalidArgument;
    const auto size = Size();
    if (bytes == 0 || bytes > size || offset >= size)
        return SoundError::InvalidArgument;
    // The mutex is not recursive, so a second Lock from the holding thread is refused here;
    // another thread waits below instead.
    if (lockedBy_.load() == std::this_thread::get_id())
        return SoundError::InvalidCall;

    ringLock_.lock();
    lockedBy_.store(std::this_thread::get_id());
    // With a ring of 1000 bytes, offset 900 and 300 bytes, the first region gets 100 and the
    // second the 200 from the start.
    const std::uint32_t firstLen = std::min(bytes, size - offset);
    *first = std::span<std::uint8_t>(ring_.data() + offset, firstLen);
    if (second != nullptr)
        *second = std::span<std::uint8_t>(ring_.data(), bytes - firstLen);
    return SoundError::None;
}

SoundError RingMemory::Unlock(std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
    if (lockedBy_.load() != std::this_thread::get_id())
        return SoundError::InvalidCall;
    auto inside = [this](std::span<std::uint8_t> s) {
        return s.empty() || (s.data() >= ring_.data() && s.data() + s.size() <= ring_.data() + ring_.size());
    };
    const bool valid = inside(first) && inside(second);
    // Cleared while the mutex is still held; afterwards it could wipe the id of the next holder.
    // Regions outside the ring still release the lock and only change the result.
    lockedBy_.store(std::thread::id{});
    ringLock_.unlock();
    return valid ? SoundError::None : SoundError::InvalidArgument;
}

void RingMemory::CopyOut(std::uint32_t offset, std::span<std::uint8_t> out) {
    std::lock_guard lock(ringLock_);
    const auto size = Size();
    std::size_t done = 0;
    offset %= size;
    while (done < out.size()) {
        // Each pass stops at the ring's end and the next starts at 0, so an out longer than the
        // ring repeats it.
        const std::size_t n = std::min<std::size_t>(out.size() - done, size - offset);
        std::memcpy(out.data() + done, ring_.data() + offset, n);
        done += n;
        offset = 0;
    }
}

SoundError RingMemory::SetVolume(std::int32_t volume) {
    if (volume < kMinVolume || volume > kMaxVolume)
        return SoundError::InvalidArgument;
    volume_.store(volume, std::memory_order_relaxed);
    return SoundError::None;
}

SoundError RingMemory::GetVolume(std::int32_t* volume) {
    if (volume == nullptr)
        return SoundError::InvalidArgument;
    *volume = volume_.load(std::memory_order_relaxed);
    return SoundError::None;
}

}  // namespace norvaly::platform
