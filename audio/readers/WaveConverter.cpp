#include "audio/readers/WaveConverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include <sys/mman.h>

#include "platform/mpg123/Mpeg3Decoder.h"

namespace norvaly {

using namespace platform;

namespace {

bool TagIs(const std::uint8_t* bytes, const char (&tag)[5]) {
    return std::memcmp(bytes, tag, 4) == 0;
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The source as the header scan reads it: one block at a time from a copy, so that the scan's
// one-byte steps and short back-seeks cost no system call each. Reads and skips return what a read of
// the source itself would (never past its end).
class BufferedSource {
  public:
    explicit BufferedSource(TStream& source) : source_(source), size_(source.Size()) {
        position_ = std::max<std::int64_t>(source.Position(), 0);
    }

    std::int64_t Size() const { return size_; }
    std::int64_t Position() const { return position_; }
    void Seek(std::int64_t position) { position_ = std::max<std::int64_t>(position, 0); }

    std::int64_t Read(void* buffer, std::int64_t count) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::int64_t done = 0;
        while (done < count && position_ < size_) {
            if (position_ < blockStart_ || position_ >= blockStart_ + blockLength_) {
                if (!Fill()) {
                    break;
                }
            }
            const std::int64_t n = std::min(count - done, blockStart_ + blockLength_ - position_);
            std::memcpy(out + done, block_.data() + (position_ - blockStart_), static_cast<std::size_t>(n));
            done += n;
            position_ += n;
        }
        return done;
    }

    // A large body goes straight from the source into its destination.
    std::int64_t ReadDirect(void* buffer, std::int64_t count) {
        source_.Seek(position_, soFromBeginning);
        const std::int64_t got = std::max<std::int64_t>(source_.Read(buffer, count), 0);
        position_ += got;
        return got;
    }

    // Moves over up to `count` bytes as a read would: never past the end. Returns the bytes passed.
    std::int64_t Skip(std::int64_t count) {
        const std::int64_t n = std::clamp<std::int64_t>(size_ - position_, 0, count);
        position_ += n;
        return n;
    }

  private:
    static constexpr std::int64_t kBlockBytes = 64 * 1024;

    bool Fill() {
        block_.resize(static_cast<std::size_t>(kBlockBytes));
        source_.Seek(position_, soFromBeginning);
        const std::int64_t got = source_.Read(block_.data(), kBlockBytes);
        blockStart_ = position_;
        blockLength_ = std::max<std::int64_t>(got, 0);
        return blockLength_ > 0;
    }

    TStream& source_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> block_;
    std::int64_t blockStart_ = 0;
    std::int64_t blockLength_ = 0;
};

// The destination area: zero pages mapped without reserving memory, committed by the system only where
// the codec writes, so that the generous size estimate (every frame the smallest legal one) costs
// address space rather than memory, and is not refused by the overcommit heuristic.
class DestinationArea {
  public:
    explicit DestinationArea(std::size_t bytes) : bytes_(bytes ? bytes : 1) {
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        data_ = static_cast<std::uint8_t*>(p);
    }
    ~DestinationArea() { ::munmap(data_, bytes_); }
    DestinationArea(const DestinationArea&) = delete;
    DestinationArea& operator=(const DestinationArea&) = delete;

    std::uint8_t* get() const { return data_; }

  private:
    std::size_t bytes_;
    std::uint8_t* data_ = nullptr;
};

void WriteLe32(TStream& dest, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    dest.WriteBuffer(bytes, 4);
}

}  // namespace

TWaveConverter::TWaveConverter() {
    // The blocks are FormatBlockBytes long whatever the codec's format takes.
    FormatSizeLimit = std::min<std::uint32_t>(sizeof(MPEGLAYER3WAVEFORMAT), FormatBlockBytes);
    std::fill_n(SourceFormat.Bytes.begin(), FormatSizeLimit, 0);
    std::fill_n(TargetFormat.Bytes.begin(), FormatSizeLimit, 0);
}

std::int32_t TWaveConverter::LoadWave(TStream& Source) {
    BufferedSource source(Source);
    std::uint8_t window[8] = {};
    std::uint8_t form[4] = {};
    std::int64_t p = source.Read(window, 8);
    p += source.Read(form, 4);
    if (TagIs(window, "RIFF") && TagIs(form, "WAVE")) {
        const std::int64_t size = source.Size();
        // An eight-byte window moving one byte at a time: chunk tags are found at any position.
        while (p < size - 1) {
            p -= 7;
            source.Seek(p);
            std::memset(window, 0, sizeof window);
            p += source.Read(window, 8);
            const std::uint32_t s = Le32(window + 4);
            if (TagIs(window, "fmt ")) {
                std::uint8_t body[FormatBlockBytes] = {};
                const std::int64_t kept = source.Read(body, std::min<std::int64_t>(s, FormatBlockBytes));
                p += kept + source.Skip(static_cast<std::int64_t>(s) - kept);
                // The first 18 bytes count as replaced: a short chunk leaves zeros after its end.
                const std::size_t copied = static_cast<std::size_t>(std::max<std::int64_t>(kept, 0));
                std::memcpy(SourceFormat.Bytes.data(), body, copied);
                if (copied < sizeof(WAVEFORMATEX)) {
                    std::fill(SourceFormat.Bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                              SourceFormat.Bytes.begin() + sizeof(WAVEFORMATEX), 0);
                }
            } else if (TagIs(window, "fact")) {
                p += source.Skip(s);
            } else if (TagIs(window, "data") && s > 0) {
                // Only what the file holds: a stated size beyond its end is not allocated.
                const std::int64_t there = std::clamp<std::int64_t>(size - source.Position(), 0, s);
                SetSize(there);
                const std::int64_t got = there > 0 ? source.ReadDirect(Memory(), there) : 0;
                SetSize(std::max<std::int64_t>(got, 0));
                p += std::max<std::int64_t>(got, 0);
            }
        }
    }
    Seek(0, soFromBeginning);
    return 0;
}

bool TWaveConverter::Convert() {
    // Only the 18 bytes of the base formats are read: the codec needs nothing from the extension.
    WAVEFORMATEX source{};
    WAVEFORMATEX target{};
    std::memcpy(&source, SourceFormat.Bytes.data(), sizeof source);
    std::memcpy(&target, TargetFormat.Bytes.data(), sizeof target);
    const std::optional<WAVEFORMATEX> pcm = Mpeg3PcmFormat(source);
    if (!pcm || target.wFormatTag != WAVE_FORMAT_PCM || target.nChannels != pcm->nChannels ||
        target.nSamplesPerSec != pcm->nSamplesPerSec || target.wBitsPerSample != pcm->wBitsPerSample ||
        target.nBlockAlign != pcm->nBlockAlign) {
        return false;
    }
    const auto sourceBytes = static_cast<std::uint32_t>(Size());
    // A PCM WAV holds at most 4 GiB; beyond that the conversion stops where the destination ends.
    const auto d = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(MaxMpeg3PcmBytes(sourceBytes, source.nSamplesPerSec, source.nChannels),
                                std::numeric_limits<std::uint32_t>::max()));
    if (sourceBytes == 0 || d == 0) {
        return false;
    }
    const DestinationArea destination(d);
    const Mpeg3DecodeResult decoded =
        DecodeMpeg3(std::span<const std::uint8_t>(Memory(), sourceBytes),
                    std::span<std::uint8_t>(destination.get(), d), source.nSamplesPerSec, source.nChannels);
    if (!decoded.decodedAny) {
        return false;
    }
    std::memcpy(SourceFormat.Bytes.data(), TargetFormat.Bytes.data(), FormatSizeLimit);
    // The PCM the codec produced. Its size estimate is a bound for the lowest bit rate, often several
    // times the real length, so the unused rest of the area is not kept as trailing silence.
    const auto produced = static_cast<std::uint32_t>(std::min<std::size_t>(decoded.produced, d));
    SetSize(produced);
    Seek(0, soFromBeginning);
    WriteBuffer(destination.get(), produced);
    return true;
}

std::int32_t TWaveConverter::SaveWave(TMemoryStream& Dest) {
    const std::int64_t position = Position();
    std::int32_t result = 0;
    try {
        const auto held = static_cast<std::uint32_t>(Size());
        Dest.WriteBuffer("RIFF", 4);
        WriteLe32(Dest, 0);
        Dest.WriteBuffer("WAVE", 4);
        Dest.WriteBuffer("fmt ", 4);
        WriteLe32(Dest, 16);
        Dest.WriteBuffer(SourceFormat.Bytes.data(), 16);
        Dest.WriteBuffer("data", 4);
        WriteLe32(Dest, held);
        if (held > 0) {
            Dest.WriteBuffer(Memory(), held);
        }
        const auto riffSize = static_cast<std::uint32_t>(Dest.Size() - 8);
        Dest.Seek(0, soFromBeginning);
        Dest.WriteBuffer("RIFF", 4);
        WriteLe32(Dest, riffSize);
    } catch (...) {
        result = FileWriteError;
    }
    Seek(position, soFromBeginning);
    return result;
}

}  // namespace norvaly
