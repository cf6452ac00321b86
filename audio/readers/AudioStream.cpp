/*
 * Forwards reads, seeks and size queries to the wrapped stream, turning its signed results into
 * the unsigned ones callers expect: a negative count or size becomes 0.
 */
#include "audio/readers/AudioStream.h"

namespace norvaly {

std::uint32_t TAudioStream::Read(void* Buffer, std::uint32_t Count) {
    const std::int64_t n = stream_.Read(Buffer, Count);
    return static_cast<std::uint32_t>(n > 0 ? n : 0);
}

void TAudioStream::Seek(std::uint64_t Position) {
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(Position));
    stream_.Seek(low, platform::soFromBeginning);
}

std::uint64_t TAudioStream::Size() {
    const std::int64_t size = stream_.Size();
    return static_cast<std::uint64_t>(size > 0 ? size : 0);
}

}  // namespace norvaly
