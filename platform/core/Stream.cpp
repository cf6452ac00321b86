/*
 * Builds all-or-throw transfers, and a copy between streams, on the virtual Read and Write.
 */
#include "platform/core/Stream.h"

#include <algorithm>
#include <array>

namespace norvaly::platform {

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
    // A short read throws without putting the position back, so the bytes it did get stay
    // consumed.
    if (Count != 0 && Read(Buffer, Count) != Count) {
        throw EStreamError("Stream read error");
    }
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) {
        throw EStreamError("Stream write error");
    }
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    std::array<std::uint8_t, 65536> buffer{};
    std::int64_t left = Count;
    while (left > 0) {
        // A Count of 100000 goes as 65536 bytes, then 34464.
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()));
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

}  // namespace norvaly::platform
