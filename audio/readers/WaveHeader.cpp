#include "audio/readers/WaveHeader.h"

#include <algorithm>
#include <cstring>

namespace norvaly {

namespace {

constexpr std::array<std::uint8_t, 16> PcmSubFormat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::array<std::uint8_t, 16> FloatSubFormat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t ExtensibleFormatBytes = 40;

// Reads the stream prefix the way the scan reads the stream: C counts every byte asked for, and the
// stream's position is C as long as C is within the stream.
class TScanCursor {
  public:
    TScanCursor(std::span<const std::uint8_t> prefix, std::int64_t streamBytes)
        : prefix_(prefix), streamBytes_(streamBytes) {}

    void Read(std::uint8_t* dst, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t at = requested_ + i;
            dst[i] = (at >= 0 && at < static_cast<std::int64_t>(prefix_.size()) && at < streamBytes_)
                         ? prefix_[static_cast<std::size_t>(at)]
                         : 0;
        }
        requested_ += count;
    }
    std::uint32_t Read32() {
        std::uint8_t b[4];
        Read(b, 4);
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    // Reads and discards `count` bytes.
    void Skip(std::int64_t count) { requested_ += count; }
    std::int64_t Requested() const { return requested_; }
    bool AtEnd() const { return requested_ >= streamBytes_; }

  private:
    std::span<const std::uint8_t> prefix_;
    std::int64_t streamBytes_;
    std::int64_t requested_ = 0;
};

std::uint16_t U16(const std::uint8_t* body, std::uint32_t size, std::uint32_t at) {
    // A format chunk shorter than its fields gives zero for what lies past its end.
    auto byte = [&](std::uint32_t i) -> std::uint16_t { return i < size ? body[i] : 0; };
    return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
}
std::uint32_t U32(const std::uint8_t* body, std::uint32_t size, std::uint32_t at) {
    return U16(body, size, at) | (static_cast<std::uint32_t>(U16(body, size, at + 2)) << 16);
}

enum class TScanState { LookingForRiff, LookingForWave, LookingForFmt, LookingForFact, LookingForData };

// The extension of a compressed format: samples per block, and the MS ADPCM coefficient pairs.
void InterpretCompressedExtension(TWaveHeader& h, const std::uint8_t* body, std::uint32_t size) {
    const std::uint16_t samplesPerBlock = U16(body, size, 18);
    if (h.SourceKind == wkImaAdpcm) {
        h.ImaFormat.SamplesPerBlock = samplesPerBlock;
    } else {
        h.MsFormat.SamplesPerBlock = samplesPerBlock;
    }
    if (h.SourceKind == wkMsAdpcm) {
        // Pairs beyond the 32 the reader keeps are ignored.
        const std::uint16_t count = std::min<std::uint16_t>(U16(body, size, 20), MsMaxCoefPairs);
        h.MsFormat.CoefCount = count;
        for (std::uint32_t i = 0; i < count; ++i) {
            h.MsFormat.Coefs[i].Coef1 = static_cast<std::int16_t>(U16(body, size, 22 + 4 * i));
            h.MsFormat.Coefs[i].Coef2 = static_cast<std::int16_t>(U16(body, size, 24 + 4 * i));
        }
    }
}

// Interprets a format chunk body; returns the next state, or false to end the scan.
bool InterpretFormat(TWaveHeader& h, const std::uint8_t* body, std::uint32_t size, TScanState& next) {
    switch (U16(body, size, 0)) {
        case 1:
            h.SourceKind = wkPcm;
            break;
        case 2:
            h.SourceKind = wkMsAdpcm;
            break;
        case 3:
            h.SourceKind = wkFloat;
            break;
        case 0x11:
            h.SourceKind = wkImaAdpcm;
            break;
        case 0x55:
            h.SourceKind = wkMpegLayer3;
            break;
        case 0xFFFE:
            h.SourceKind = wkExtensiblePcm;
            break;
        default:
            h.SourceKind = wkNone;
            return false;
    }
    h.Channels = U16(body, size, 2);
    h.SampleRate = static_cast<std::int32_t>(U32(body, size, 4));
    const std::uint16_t blockAlign = U16(body, size, 12);
    h.BitsPerSample = U16(body, size, 14);
    if (h.SourceKind == wkImaAdpcm) {
        h.ImaFormat.BlockAlign = blockAlign;
    } else {
        h.MsFormat.BlockAlign = blockAlign;
    }
    if (h.SourceKind == wkExtensiblePcm) {
        // The sub-format is the last 16 bytes of the body; a body too short for the extensible
        // format has none, and is not understood.
        if (size < ExtensibleFormatBytes) {
            h.SourceKind = wkNone;
        } else if (const std::uint8_t* guid = body + size - 16;
                   std::equal(FloatSubFormat.begin(), FloatSubFormat.end(), guid)) {
            h.SourceKind = wkExtensibleFloat;
        } else if (!std::equal(PcmSubFormat.begin(), PcmSubFormat.end(), guid)) {
            h.SourceKind = wkNone;
        }
    }
    if (h.SourceKind == wkImaAdpcm || h.SourceKind == wkMsAdpcm || h.SourceKind == wkMpegLayer3) {
        InterpretCompressedExtension(h, body, size);
        next = TScanState::LookingForFact;
    } else {
        next = TScanState::LookingForData;
    }
    return true;
}

}  // namespace

bool TagEquals(std::span<const std::uint8_t, 4> bytes, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) {
        const auto t = static_cast<std::uint8_t>(tag[i]);
        const std::uint8_t b = bytes[i];
        if (b != t && static_cast<std::uint8_t>(b - t) != 32 && static_cast<std::uint8_t>(t - b) != 32) {
            return false;
        }
    }
    return true;
}

namespace {

// The scan's states, one step each: a tag is looked for in a 4-byte window, which slides by one byte
// before RIFF and WAVE and moves by whole chunks after them.
class HeaderScan {
  public:
    HeaderScan(std::span<const std::uint8_t> prefix, std::int64_t streamBytes) : in_(prefix, streamBytes) {}

    TWaveHeader Run() {
        in_.Read(window_.data(), 4);
        while (in_.Requested() < HeaderScanLimit) {
            if (Step()) {
                return h_;
            }
            if (in_.AtEnd()) {
                break;
            }
        }
        h_.SourceKind = wkNone;
        return h_;
    }

  private:
    // True when the header is complete (or found unusable).
    bool Step() {
        switch (state_) {
            case TScanState::LookingForRiff:
                // The RIFF size is not used, but it is read into the window: "WAVE" is looked for from
                // there on.
                Expect("RIFF", TScanState::LookingForWave);
                return false;
            case TScanState::LookingForWave:
                Expect("WAVE", TScanState::LookingForFmt);
                return false;
            case TScanState::LookingForFmt:
                return Format();
            case TScanState::LookingForFact:
                Fact();
                return false;
            case TScanState::LookingForData:
                return Data();
        }
        return true;
    }

    void Expect(const char (&tag)[5], TScanState next) {
        if (TagEquals(window_, tag)) {
            in_.Read(window_.data(), 4);
            state_ = next;
        } else {
            std::memmove(window_.data(), window_.data() + 1, 3);
            in_.Read(&window_[3], 1);
        }
    }

    void SkipChunk() {
        const std::uint32_t size = in_.Read32();
        in_.Skip(size);
        in_.Read(window_.data(), 4);
    }

    bool Format() {
        if (!TagEquals(window_, "fmt ")) {
            SkipChunk();
            return false;
        }
        const std::uint32_t size = in_.Read32();
        if (size > HeaderAreaBytes) {
            h_.SourceKind = wkNone;
            return true;
        }
        in_.Read(body_.data(), size);
        if (!InterpretFormat(h_, body_.data(), size, state_)) {
            return true;
        }
        in_.Read(window_.data(), 4);
        return false;
    }

    void Fact() {
        if (!TagEquals(window_, "fact")) {
            SkipChunk();
            return;
        }
        const std::uint32_t size = in_.Read32();
        std::uint8_t frames[4] = {};
        in_.Read(frames, std::min<std::uint32_t>(size, 4));
        in_.Skip(size - std::min<std::uint32_t>(size, 4));
        const std::uint32_t total =
            frames[0] | (frames[1] << 8) | (frames[2] << 16) | (static_cast<std::uint32_t>(frames[3]) << 24);
        if (h_.SourceKind == wkImaAdpcm) {
            h_.ImaFormat.TotalFrames = total;
        } else {
            h_.MsFormat.TotalFrames = total;
        }
        in_.Read(window_.data(), 4);
        state_ = TScanState::LookingForData;
    }

    bool Data() {
        if (!TagEquals(window_, "data")) {
            SkipChunk();
            return false;
        }
        const std::uint32_t size = in_.Read32();
        if (h_.SourceKind == wkPcm || h_.SourceKind == wkFloat || h_.SourceKind == wkExtensiblePcm ||
            h_.SourceKind == wkExtensibleFloat) {
            h_.PcmBytes = size;
        }
        h_.DataStart = static_cast<std::uint16_t>(in_.Requested());
        return true;
    }

    TWaveHeader h_;
    TScanCursor in_;
    std::array<std::uint8_t, 4> window_{};
    std::array<std::uint8_t, HeaderAreaBytes> body_{};
    TScanState state_ = TScanState::LookingForRiff;
};

}  // namespace

TWaveHeader ParseWaveHeader(std::span<const std::uint8_t> prefix, std::int64_t streamBytes) {
    return HeaderScan(prefix, streamBytes).Run();
}

}  // namespace norvaly
