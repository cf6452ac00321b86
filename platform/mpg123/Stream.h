#pragma once
// IStream: the byte stream a media reader reads its file through. The program supplies it over its own
// streams; only Read, Write, Seek, SetSize and Stat are expected to work.
#include <cstdint>

#include "platform/mpg123/Com.h"

namespace norvaly::platform {

// Seek origins.
constexpr std::uint32_t STREAM_SEEK_SET = 0;
constexpr std::uint32_t STREAM_SEEK_CUR = 1;
constexpr std::uint32_t STREAM_SEEK_END = 2;

// What Stat reports. Only cbSize and grfLocksSupported are used here.
struct STATSTG {
    const char16_t* pwcsName = nullptr;
    std::uint32_t type = 0;
    std::uint64_t cbSize = 0;
    std::uint64_t mtime = 0;
    std::uint64_t ctime = 0;
    std::uint64_t atime = 0;
    std::uint32_t grfMode = 0;
    std::uint32_t grfLocksSupported = 0;
    GUID clsid{};
    std::uint32_t grfStateBits = 0;
    std::uint32_t reserved = 0;
};

class IStream : public IUnknown {
  public:
    static constexpr GUID IID{0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // `read` / `written` / `newPosition` may be null.
    virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
    virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;
    virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(std::uint64_t newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read,
                           std::uint64_t* written) = 0;
    virtual HRESULT Commit(std::uint32_t flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) = 0;
    virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t lockType) = 0;
    virtual HRESULT Stat(STATSTG* statistics, std::uint32_t flags) = 0;
    virtual HRESULT Clone(ComPtr<IStream>* stream) = 0;

  protected:
    ~IStream() = default;
};

}  // namespace norvaly::platform
