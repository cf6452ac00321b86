#include "audio/readers/AudioStream.h"

namespace norvaly {

using platform::HRESULT;
using platform::S_OK;

HRESULT TAudioStream::Read(void* Buffer, std::uint32_t Count, std::uint32_t* Read) {
    const std::int64_t n = stream_.Read(Buffer, Count);
    if (Read != nullptr) {
        *Read = static_cast<std::uint32_t>(n > 0 ? n : 0);
    }
    return n > 0 ? S_OK : FailureCode;
}

HRESULT TAudioStream::Write(const void* Buffer, std::uint32_t Count, std::uint32_t* Written) {
    const std::int64_t n = stream_.Write(Buffer, Count);
    if (Written != nullptr) {
        *Written = static_cast<std::uint32_t>(n > 0 ? n : 0);
    }
    return n > 0 ? S_OK : FailureCode;
}

HRESULT TAudioStream::Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t* /*NewPosition*/) {
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(Move));
    stream_.Seek(low, static_cast<platform::TSeekOrigin>(Origin));
    return S_OK;
}

HRESULT TAudioStream::SetSize(std::uint64_t NewSize) {
    stream_.Seek(static_cast<std::uint32_t>(NewSize), platform::soFromBeginning);
    return S_OK;
}

HRESULT TAudioStream::Stat(platform::STATSTG* Statistics, std::uint32_t /*Flags*/) {
    if (Statistics != nullptr) {
        const std::int64_t size = stream_.Size();
        Statistics->cbSize = static_cast<std::uint64_t>(size > 0 ? size : 0);
        Statistics->grfLocksSupported = 0;
    }
    return S_OK;
}

HRESULT TAudioStream::CopyTo(platform::IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) {
    return FailureCode;
}
HRESULT TAudioStream::Commit(std::uint32_t) {
    return FailureCode;
}
HRESULT TAudioStream::Revert() {
    return FailureCode;
}
HRESULT TAudioStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
    return FailureCode;
}
HRESULT TAudioStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) {
    return FailureCode;
}

HRESULT TAudioStream::Clone(platform::ComPtr<platform::IStream>* Stream) {
    if (Stream != nullptr) {
        Stream->Reset();
    }
    return FailureCode;
}

}  // namespace norvaly
