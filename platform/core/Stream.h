#pragma once
// Abstract byte stream with a position: reading, writing, seeking and the size.
#include <cstdint>
#include <stdexcept>

namespace norvaly::platform {

// Numeric values are those of the seek origins the media stream interfaces pass through.
enum class TSeekOrigin : std::uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };
inline constexpr TSeekOrigin soFromBeginning = TSeekOrigin::soFromBeginning;
inline constexpr TSeekOrigin soFromCurrent = TSeekOrigin::soFromCurrent;
inline constexpr TSeekOrigin soFromEnd = TSeekOrigin::soFromEnd;

// Raised by ReadBuffer/WriteBuffer/CopyFrom on a short transfer, and by the file stream on a failed open.
class EStreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TStream {
  public:
    virtual ~TStream() = default;

    // Reads up to Count bytes at the position and advances it; returns the bytes read (0 at the end, on
    // an error, or for Count <= 0).
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    // Writes up to Count bytes at the position and advances it; returns the bytes written.
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    // Moves the position; returns the new position, or -1 when the move is not possible (a position
    // before the start), in which case the position is unchanged.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    virtual std::int64_t Size() = 0;
    // Changes the size; the position moves to the new end if it was beyond it.
    virtual void SetSize(std::int64_t NewSize) = 0;

    std::int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, soFromBeginning); }

    // Exactly Count bytes or EStreamError.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position (Count 0: all of Source from its start); returns Count.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);

  protected:
    TStream() = default;
};

}  // namespace norvaly::platform
