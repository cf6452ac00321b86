#pragma once
// TAudioStream: presents a stream of the framework as the byte source a media reader reads through. It
// does not own the wrapped stream, which must outlive it.
#include "platform/core/Stream.h"
#include "platform/mpg123/MediaReader.h"

namespace norvaly {

class TAudioStream final : public platform::ByteSource {
  public:
    explicit TAudioStream(platform::TStream& AStream) : stream_(AStream) {}

    // The bytes that moved; 0 when none did.
    std::uint32_t Read(void* Buffer, std::uint32_t Count) override;
    // Moves to the low 32 bits of Position (signed), from the start.
    void Seek(std::uint64_t Position) override;
    std::uint64_t Size() override;

  private:
    platform::TStream& stream_;
};

}  // namespace norvaly
