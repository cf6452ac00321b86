#pragma once
// Stream over a growable block of memory that it owns. The position may stand beyond the end: reads
// there return 0 and a write there fills the gap with zero bytes.
#include "platform/core/Stream.h"

#include <vector>

namespace norvaly::platform {

class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    // New bytes are zero; the position is kept (it may then stand beyond the end).
    void SetSize(std::int64_t NewSize) override;

    // The bytes; valid until the size changes. Null while empty.
    std::uint8_t* Memory() { return data_.empty() ? nullptr : data_.data(); }
    const std::uint8_t* Memory() const { return data_.empty() ? nullptr : data_.data(); }

    // Writes all of the bytes to Dest at its position (this stream's position is not used).
    void SaveToStream(TStream& Dest) const;
    // Replaces the contents with all of Source from its start; the position becomes 0.
    void LoadFromStream(TStream& Source);
    // Empties the stream; the position becomes 0.
    void Clear();

  private:
    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

}  // namespace norvaly::platform
