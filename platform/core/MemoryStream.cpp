/*
 * Keeps the bytes in a vector whose length is the stream's size, with one position shared by
 * reads, writes and seeks. Seeking past the end allocates nothing; the vector grows when a write
 * follows.
 */
#include "platform/core/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace norvaly::platform {

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    const std::int64_t size = Size();
    if (Count <= 0 || position_ >= size) {
        return 0;
    }
    const std::int64_t n = std::min(Count, size - position_);
    std::memcpy(Buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) {
        return 0;
    }
    const std::int64_t end = position_ + Count;
    // With size 4, position 6 and Count 3, end is 9: the resize zeroes bytes 4 to 8, then the copy
    // fills 6 to 8 and leaves 4 and 5 as the gap.
    if (end > Size()) {
        data_.resize(static_cast<std::size_t>(end));
    }
    std::memcpy(data_.data() + position_, Buffer, static_cast<std::size_t>(Count));
    position_ = end;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t base = 0;
    switch (Origin) {
        case TSeekOrigin::soFromBeginning:
            base = 0;
            break;
        case TSeekOrigin::soFromCurrent:
            base = position_;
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
    position_ = target;
    return position_;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0) {
        throw EStreamError("Stream write error");
    }
    data_.resize(static_cast<std::size_t>(NewSize));
}

void TMemoryStream::SaveToStream(TStream& Dest) const {
    Dest.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::LoadFromStream(TStream& Source) {
    Source.SetPosition(0);
    const std::int64_t size = Source.Size();
    // Filled apart and swapped in after the read succeeds, so an EStreamError leaves this stream's
    // bytes and position as they were. A negative size counts as empty.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    Source.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    data_.swap(data);
    position_ = 0;
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

}  // namespace norvaly::platform
