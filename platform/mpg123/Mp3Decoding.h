#pragma once
// The media reader's decoding: libmpg123 over the reader's stream, MPEG Layer III only, at the file's
// rate and channels in the bit depth chosen, from a frame position on. A change of bit depth takes
// effect by decoding afresh from the frame reached.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/mpg123/Id3Attributes.h"
#include "platform/mpg123/Mpg123Handle.h"
#include "platform/mpg123/StreamReadAhead.h"

namespace norvaly::platform {

class Mp3Decoding {
  public:
    enum class Outcome { Decoded, End, Failed };

    // Opens the decoder on `source`, which must outlive this object; false when it holds no mono or
    // stereo Layer III audio. Output starts at 16 bits from the first frame.
    bool Open(ByteSource& source);

    std::uint32_t Rate() const { return rate_; }
    std::uint16_t Channels() const { return channels_; }
    std::uint16_t Bits() const { return bits_; }
    // The tags met while opening.
    TextAttributes Tags() const;
    // The exact length in frames: a pass over the frame headers, without decoding; -1 when unknown.
    std::int64_t ScanLength();

    void SetBits(std::uint16_t bits);
    // Decoding goes on from `start`, up to `end` when there is one.
    void SetRange(std::uint64_t start, std::optional<std::uint64_t> end);
    std::uint64_t NextFrame() const { return nextFrame_; }
    // Frames the next sample may hold, at most `most`; 0 at the end of the range.
    std::size_t FramesLeft(std::size_t most) const;

    // Before each sample: a decoder for the chosen bit depth after opening or a change, then the
    // position asked for by SetRange. Decoded when ready.
    Outcome Prepare();
    // Decodes up to `capacity` bytes into `buffer`; `done` bytes came out, counted into NextFrame.
    Outcome Decode(std::uint8_t* buffer, std::size_t capacity, std::size_t& done);

  private:
    bool OpenDecoder(std::optional<std::uint16_t> bits, long* rate, int* channels);
    bool DecodingChosenFormat();
    Outcome ReadFrames(std::uint8_t* buffer, std::size_t capacity, std::size_t& done);

    std::unique_ptr<StreamReadAhead> bytes_;  // what the decoder reads
    Mpg123Handle handle_;
    std::uint32_t rate_ = 0;
    std::uint16_t channels_ = 0;
    std::uint16_t bits_ = 16;
    bool decoderFormatSet_ = false;

    bool seekPending_ = false;
    std::uint64_t seekFrame_ = 0;
    std::optional<std::uint64_t> endFrame_;
    std::uint64_t nextFrame_ = 0;
};

}  // namespace norvaly::platform
