#pragma once
// TAudioStream: presents a stream of the framework as the IStream a media reader reads through.
// Reference counted; it does not own the wrapped stream, which must outlive every reference to it.
#include "platform/core/Stream.h"
#include "platform/mpg123/Com.h"
#include "platform/mpg123/Stream.h"

namespace norvaly {

class TAudioStream final : public platform::ComObject<platform::IStream> {
  public:
    explicit TAudioStream(platform::TStream& AStream) : stream_(AStream) {}

    // S_OK when at least one byte moved, else the failure code -1.
    platform::HRESULT Read(void* Buffer, std::uint32_t Count, std::uint32_t* Read) override;
    platform::HRESULT Write(const void* Buffer, std::uint32_t Count, std::uint32_t* Written) override;
    // Moves by the low 32 bits of Move (signed), origin passed through; never reports the new position.
    platform::HRESULT Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t* NewPosition) override;
    // Positions the stream at the low 32 bits of NewSize; the size itself is not changed.
    platform::HRESULT SetSize(std::uint64_t NewSize) override;
    // Fills cbSize and grfLocksSupported only.
    platform::HRESULT Stat(platform::STATSTG* Statistics, std::uint32_t Flags) override;
    // The rest is refused with -1.
    platform::HRESULT CopyTo(platform::IStream* Target, std::uint64_t Count, std::uint64_t* Read,
                             std::uint64_t* Written) override;
    platform::HRESULT Commit(std::uint32_t Flags) override;
    platform::HRESULT Revert() override;
    platform::HRESULT LockRegion(std::uint64_t Offset, std::uint64_t Count, std::uint32_t LockType) override;
    platform::HRESULT UnlockRegion(std::uint64_t Offset, std::uint64_t Count,
                                   std::uint32_t LockType) override;
    platform::HRESULT Clone(platform::ComPtr<platform::IStream>* Stream) override;

    static constexpr platform::HRESULT FailureCode = -1;

  private:
    platform::TStream& stream_;
};

}  // namespace norvaly
