#pragma once
// Stream over an operating-system file descriptor. The descriptor is not closed by this class; subclasses
// that open it (TFileStream, the audio file stream) close it.
#include "platform/core/Stream.h"

#include <string>

namespace norvaly::platform {

class THandleStream : public TStream {
  public:
    explicit THandleStream(int AHandle) : handle_(AHandle) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t NewSize) override;

    int Handle() const { return handle_; }

  protected:
    int handle_;
};

// A file opened by its 8-bit name. Mode: access in bits 0-1 (fmOpenRead, fmOpenWrite, fmOpenReadWrite),
// or fmCreate to create or truncate it. Sharing bits are accepted and have no effect on Linux.
class TFileStream : public THandleStream {
  public:
    static constexpr std::uint16_t fmOpenRead = 0x0000;
    static constexpr std::uint16_t fmOpenWrite = 0x0001;
    static constexpr std::uint16_t fmOpenReadWrite = 0x0002;
    static constexpr std::uint16_t fmShareExclusive = 0x0010;
    static constexpr std::uint16_t fmShareDenyWrite = 0x0020;
    static constexpr std::uint16_t fmShareDenyNone = 0x0040;
    static constexpr std::uint16_t fmCreate = 0xFF00;

    // Raises EStreamError("Cannot open file \"NAME\"") when the file cannot be opened or created.
    TFileStream(const std::string& FileName, std::uint16_t Mode);
    ~TFileStream() override;

    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
};

}  // namespace norvaly::platform
