#include "platform/core/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace norvaly::platform {

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    const std::int64_t size = Size();
    if (Count <= 0 || FPosition >= size) {
        return 0;
    }
    const std::int64_t n = std::min(Count, size - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) {
        return 0;
    }
    const std::int64_t end = FPosition + Count;
    if (end > Size()) {
        FData.resize(static_cast<std::size_t>(end));
    }
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition = end;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t base = 0;
    switch (Origin) {
        case TSeekOrigin::soFromBeginning:
            base = 0;
            break;
        case TSeekOrigin::soFromCurrent:
            base = FPosition;
            break;
        case TSeekOrigin::soFromEnd:
            base = Size();
            break;
        default:
            return -1;
    }
    const std::int64_t target = base + Offset;
    if (target < 0) {
        return -1;
    }
    FPosition = target;
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0) {
        throw EStreamError("Stream write error");
    }
    FData.resize(static_cast<std::size_t>(NewSize));
}

void TMemoryStream::SaveToStream(TStream& Dest) const {
    Dest.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::LoadFromStream(TStream& Source) {
    Source.SetPosition(0);
    const std::int64_t size = Source.Size();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    Source.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

}  // namespace norvaly::platform
