#include "audio/readers/WaveIn.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/stat.h>

#include "audio/framework/AuException.h"
#include "audio/framework/AuFileStream.h"
#include "audio/readers/FloatToInt32.h"
#include "audio/readers/WaveConverter.h"
#include "platform/mpg123/Mpeg3Decoder.h"

namespace norvaly {

namespace {

// Read; others may read but not write.
constexpr std::uint16_t WaveFileMode = 0x20;

std::int16_t Le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

// Reads a converted WAV that may be shared with the input's kept conversion; it never changes it.
class TSharedWaveStream final : public platform::TStream {
  public:
    explicit TSharedWaveStream(std::shared_ptr<platform::TMemoryStream> Wave) : size_(Wave->Size()) {
        wave_ = std::move(Wave);
    }

    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        const std::int64_t n =
            std::clamp<std::int64_t>(Size() - position_, 0, std::max<std::int64_t>(Count, 0));
        if (n > 0) {
            std::memcpy(Buffer, wave_->Memory() + position_, static_cast<std::size_t>(n));
            position_ += n;
        }
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t Offset, platform::TSeekOrigin Origin) override {
        std::int64_t base = 0;
        if (Origin == platform::soFromCurrent)
            base = position_;
        else if (Origin == platform::soFromEnd)
            base = Size();
        if (base + Offset < 0)
            return -1;
        position_ = base + Offset;
        return position_;
    }
    std::int64_t Size() override { return size_; }
    void SetSize(std::int64_t) override {}

  private:
    std::int64_t size_;
    std::shared_ptr<const platform::TMemoryStream> wave_;
    std::int64_t position_ = 0;
};

// Size and modification time of an open file; false when they cannot be read.
bool FileStamp(platform::TStream& Stream, std::int64_t& Size, std::int64_t& ModifiedNanos) {
    auto* file = dynamic_cast<platform::THandleStream*>(&Stream);
    struct stat st {};
    if (file == nullptr || ::fstat(file->Handle(), &st) != 0)
        return false;
    Size = static_cast<std::int64_t>(st.st_size);
    ModifiedNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

// The whole MPEG Layer-3 WAV file in Source, from its start, as an in-memory PCM WAV; none when it
// cannot be converted.
std::shared_ptr<platform::TMemoryStream> ConvertMpegWave(platform::TStream& Source) {
    auto converter = std::make_unique<TWaveConverter>();
    converter->LoadWave(Source);
    const std::optional<platform::WAVEFORMATEX> pcm =
        platform::Mpeg3PcmFormat(*converter->SourceFormat.Format());
    if (!pcm) {
        return nullptr;
    }
    std::memcpy(converter->TargetFormat.Bytes.data(), &*pcm, sizeof *pcm);
    if (!converter->Convert()) {
        return nullptr;
    }
    auto wave = std::make_shared<platform::TMemoryStream>();
    converter->SaveWave(*wave);
    return wave;
}

}  // namespace

TWaveIn::TWaveIn(platform::TComponent* AOwner) : TAuFileIn(AOwner) {
    sourceKind_ = wkNone;
}

TWaveIn::~TWaveIn() = default;

void TWaveIn::ParseHeader() {
    const std::int64_t start = std::max<std::int64_t>(SourceStream->Position(), 0);
    const std::int64_t available = std::max<std::int64_t>(SourceStream->Size() - start, 0);
    std::vector<std::uint8_t> prefix(
        static_cast<std::size_t>(std::min<std::int64_t>(available, ScanPrefixBytes)));
    const std::int64_t got = SourceStream->Read(prefix.data(), static_cast<std::int64_t>(prefix.size()));
    prefix.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));

    const TWaveHeader h = ParseWaveHeader(prefix, available);
    sourceKind_ = h.SourceKind;
    BitsPerSample = h.BitsPerSample;
    Channels = h.Channels;
    SampleRate = h.SampleRate;
    PcmBytes = h.PcmBytes;
    dataStart_ = h.DataStart;
    imaFormat_ = h.ImaFormat;
    msFormat_ = h.MsFormat;
    SourceStream->Seek(start + dataStart_, platform::soFromBeginning);
}

bool TWaveIn::FormatDeliverable() const {
    // The open points of the format, decided here: a frame must be at least one byte and fit the block
    // buffer; ADPCM needs 1 or 2 channels, blocks at least as large as their header, at least 2
    // samples per block, and a decoded block that fits the block buffer.
    const std::int64_t frame = static_cast<std::int64_t>(Channels) * BitsPerSample / 8;
    switch (sourceKind_) {
        case wkPcm:
        case wkExtensiblePcm:
            return frame >= 1 && frame <= BlockBufferBytes;
        case wkFloat:
        case wkExtensibleFloat:
            // Refills read whole frames of 64-bit values.
            return Channels >= 1 && static_cast<std::int64_t>(Channels) * 8 <= BlockBufferBytes;
        case wkImaAdpcm: {
            if (Channels != 1 && Channels != 2)
                return false;
            const std::uint32_t align = imaFormat_.BlockAlign;
            if (align < 4u * Channels || imaFormat_.SamplesPerBlock < 2)
                return false;
            return ImaSamplesPerBlock(align, Channels) * 2 * Channels <= BlockBufferBytes;
        }
        case wkMsAdpcm: {
            if (Channels != 1 && Channels != 2)
                return false;
            const std::uint32_t align = msFormat_.BlockAlign;
            const std::uint32_t s = msFormat_.SamplesPerBlock;
            if (align < 7u * Channels || s < 2)
                return false;
            if (Channels == 1) {
                return 2 * (2 + 2 * ((s - 2) / 2)) <= BlockBufferBytes && (s - 2) / 2 <= align - 7;
            }
            return 4 * s <= BlockBufferBytes && s - 2 <= align - 14;
        }
        default:
            return false;
    }
}

bool TWaveIn::IsOfThisFile(const std::optional<TConversion>& Kept, const TStamp& Stamp) const {
    return Stamp.Known && Kept && Kept->Path == WideFileName && Kept->Size == Stamp.Size &&
           Kept->ModifiedNanos == Stamp.ModifiedNanos;
}

void TWaveIn::TakeAsideConversion(const TStamp& Stamp) {
    // A conversion done aside, not forgotten since, is taken over, unless the kept one is already this
    // file's: only one is held at a time.
    std::lock_guard aside(aside_->Lock);
    if (aside_->Done) {
        if (IsOfThisFile(aside_->Done, Stamp) || !IsOfThisFile(conversion_, Stamp))
            conversion_ = std::exchange(aside_->Done, std::nullopt);
        else
            aside_->Done.reset();
    }
}

std::shared_ptr<platform::TMemoryStream> TWaveIn::ConversionFor(const TStamp& Stamp) {
    if (IsOfThisFile(conversion_, Stamp)) {
        // A file found not convertible is not tried again either.
        return conversion_->Wave;
    }
    // The old one goes first: only one conversion is held at a time.
    conversion_.reset();
    if (Stamp.Known && convertAside_) {
        // Without a stamp a result could not be matched to the file: that one is converted here.
        StartAsideConversion(Stamp.Size, Stamp.ModifiedNanos);
        return nullptr;
    }
    ++conversionCount_;
    SourceStream->SetPosition(0);
    std::shared_ptr<platform::TMemoryStream> wave = ConvertMpegWave(*SourceStream);
    // Without a stamp the file cannot be known to be the same next time: not kept.
    if (Stamp.Known)
        conversion_ = TConversion{WideFileName, Stamp.Size, Stamp.ModifiedNanos, wave};
    return wave;
}

// MPEG Layer-3 in WAV: converted as a whole into a PCM WAV in memory, which then becomes SourceStream
// while the file stream is kept in keptFileStream_. A kept conversion of the same, unchanged file is
// used again.
bool TWaveIn::OpenMpegLayer3() {
    TStamp stamp;
    stamp.Known = FileStamp(*SourceStream, stamp.Size, stamp.ModifiedNanos);
    TakeAsideConversion(stamp);
    std::shared_ptr<platform::TMemoryStream> wave = ConversionFor(stamp);
    if (!wave)
        return false;
    keptFileStream_ = std::move(SourceStream);
    SourceStream = std::make_unique<TSharedWaveStream>(std::move(wave));
    ParseHeader();
    const bool valid = sourceKind_ == wkPcm && FormatDeliverable();
    sourceKind_ = wkMpegLayer3;
    return valid;
}

void TWaveIn::OpenSource() {
    std::lock_guard lock(OpenLock);
    if (OpenCount != 0)
        return;
    FileValid = true;
    singleSource_ = false;
    sourceKind_ = wkNone;
    SourceStream = std::make_unique<TAuFileStream>(WideFileName, WaveFileMode);
    ParseHeader();
    switch (sourceKind_) {
        case wkNone:
            FileValid = false;
            break;
        case wkPcm:
        case wkExtensiblePcm:
            FileValid = FormatDeliverable();
            break;
        case wkImaAdpcm:
            FileValid = BitsPerSample == 4 && FormatDeliverable();
            BitsPerSample = 16;
            // In 64 bits: a fact count near 2^32 must not wrap to a short or unknown length.
            PcmBytes = static_cast<std::int64_t>(imaFormat_.TotalFrames) * 2 * Channels;
            break;
        case wkMsAdpcm:
            FileValid = FormatDeliverable();
            BitsPerSample = 16;
            PcmBytes = static_cast<std::int64_t>(msFormat_.TotalFrames) * 2 * Channels;
            break;
        case wkFloat:
        case wkExtensibleFloat:
            if (BitsPerSample == 32) {
                singleSource_ = true;
            } else {
                PcmBytes = PcmBytes / 2;
            }
            BitsPerSample = 32;
            FileValid = FormatDeliverable();
            break;
        case wkMpegLayer3:
            FileValid = OpenMpegLayer3();
            break;
    }
    if (FileValid && (sourceKind_ == wkImaAdpcm || sourceKind_ == wkMsAdpcm)) {
        const std::uint32_t align = sourceKind_ == wkImaAdpcm ? imaFormat_.BlockAlign : msFormat_.BlockAlign;
        blockArea_.assign(align, 0);
    }
    OpenCount += 1;
}

void TWaveIn::ForgetConversion() {
    std::lock_guard lock(OpenLock);
    conversion_.reset();
    std::lock_guard aside(aside_->Lock);
    ++aside_->Generation;
    aside_->Done.reset();
}

void TWaveIn::SetConvertAside(bool Value) {
    std::lock_guard lock(OpenLock);
    convertAside_ = Value;
}

bool TWaveIn::ConversionPending() const {
    std::lock_guard aside(aside_->Lock);
    return aside_->Running;
}

void TWaveIn::StartAsideConversion(std::int64_t Size, std::int64_t ModifiedNanos) {
    std::uint64_t generation = 0;
    {
        std::lock_guard aside(aside_->Lock);
        if (aside_->Running)
            return;  // one at a time: a second would double the memory; the next opening asks again
        aside_->Running = true;
        generation = aside_->Generation;
    }
    ++conversionCount_;
    if (asideWorker_.joinable())
        asideWorker_.join();  // the previous one has ended: Running was false
    asideWorker_ = std::jthread([shared = aside_, generation, path = WideFileName, Size, ModifiedNanos] {
        // The file is opened again here: the opening's stream belongs to the opening thread. Its own
        // stamp names the result, so a file changed in between is converted as it now is and matched so.
        TConversion result{path, Size, ModifiedNanos, nullptr};
        try {
            TAuFileStream stream(path, WaveFileMode);
            FileStamp(stream, result.Size, result.ModifiedNanos);
            result.Wave = ConvertMpegWave(stream);
        } catch (...) {
            // Not readable now: recorded as not convertible until the file changes.
        }
        std::lock_guard aside(shared->Lock);
        shared->Running = false;
        if (shared->Generation == generation)
            shared->Done = std::move(result);
    });
}

void TWaveIn::CloseSource() {
    std::lock_guard lock(OpenLock);
    if (OpenCount == 0)
        return;
    SourceStream.reset();
    keptFileStream_.reset();
    blockArea_.clear();
    blockArea_.shrink_to_fit();
    OpenCount = 0;
}

std::uint32_t TWaveIn::ReadCompressedBlock(std::uint32_t BlockAlign) {
    // A read of nothing means the stream has ended (its position has reached its size). A shorter
    // final block is completed with zero bytes.
    const std::int64_t got = SourceStream->Read(blockArea_.data(), BlockAlign);
    if (got <= 0)
        return 0;
    std::fill(blockArea_.begin() + got, blockArea_.begin() + BlockAlign, std::uint8_t{0});
    return BlockAlign;
}

bool TWaveIn::ReadImaBlock(std::span<const std::uint8_t>& Payload) {
    const std::uint32_t align = imaFormat_.BlockAlign;
    if (ReadCompressedBlock(align) == 0)
        return false;
    const std::uint8_t* b = blockArea_.data();
    imaFormat_.ImaState[0] = {Le16(b), b[2]};
    if (Channels == 2) {
        imaFormat_.ImaState[1] = {Le16(b + 4), b[6]};
        Payload = std::span<const std::uint8_t>(b + 8, align - 8);
    } else {
        Payload = std::span<const std::uint8_t>(b + 4, align - 4);
    }
    return true;
}

bool TWaveIn::ReadMsBlock(std::span<const std::uint8_t>& Payload) {
    const std::uint32_t align = msFormat_.BlockAlign;
    if (ReadCompressedBlock(align) == 0)
        return false;
    const std::uint8_t* b = blockArea_.data();
    if (Channels == 1) {
        msState_.Predictor[0] = b[0];
        msState_.Delta[0] = Le16(b + 1);
        msState_.Sample1[0] = Le16(b + 3);
        msState_.Sample2[0] = Le16(b + 5);
        Payload = std::span<const std::uint8_t>(b + 7, align - 7);
    } else {
        msState_.Predictor[0] = b[0];
        msState_.Predictor[1] = b[1];
        for (int ch = 0; ch < 2; ++ch) {
            msState_.Delta[ch] = Le16(b + 2 + 2 * ch);
            msState_.Sample1[ch] = Le16(b + 6 + 2 * ch);
            msState_.Sample2[ch] = Le16(b + 10 + 2 * ch);
        }
        Payload = std::span<const std::uint8_t>(b + 14, align - 14);
    }
    return true;
}

std::int64_t TWaveIn::FillImaBlock() {
    std::span<const std::uint8_t> payload;
    if (!ReadImaBlock(payload)) {
        return 0;
    }
    return Channels == 2
               ? 4 * static_cast<std::int64_t>(DecodeImaStereo(imaFormat_.ImaState[0], imaFormat_.ImaState[1],
                                                               payload, blockBuffer_))
               : 2 * static_cast<std::int64_t>(DecodeImaMono(imaFormat_.ImaState[0], payload, blockBuffer_));
}

std::int64_t TWaveIn::FillMsBlock() {
    std::span<const std::uint8_t> payload;
    if (!ReadMsBlock(payload)) {
        return 0;
    }
    const std::span<const TMsCoefPair> coefs(msFormat_.Coefs.data(), msFormat_.CoefCount);
    return Channels == 2 ? DecodeMsStereo(msState_, coefs, msFormat_.SamplesPerBlock, payload, blockBuffer_)
                         : DecodeMsMono(msState_, coefs, msFormat_.SamplesPerBlock, payload, blockBuffer_);
}

std::int64_t TWaveIn::FillFloatBlock() {
    const std::uint32_t unit = 8u * static_cast<std::uint32_t>(Channels);
    const std::int64_t got =
        SourceStream->Read(blockBuffer_.data(), BlockBufferBytes - BlockBufferBytes % unit);
    const auto count = static_cast<std::uint32_t>(std::max<std::int64_t>(got, 0));
    if (singleSource_) {
        SinglesToInt32(blockBuffer_, count);
        return count;
    }
    DoublesToInt32(blockBuffer_, count);
    return count / 2;
}

std::int64_t TWaveIn::FillBlock(std::int64_t Frame) {
    // A source that is not valid delivers nothing, whatever its parsed fields say.
    switch (FileValid ? sourceKind_ : wkNone) {
        case wkPcm:
        case wkExtensiblePcm:
            return SourceStream->Read(blockBuffer_.data(), BlockBufferBytes - BlockBufferBytes % Frame);
        case wkImaAdpcm:
            return FillImaBlock();
        case wkMsAdpcm:
            return FillMsBlock();
        case wkMpegLayer3:
            return SourceStream->Read(blockBuffer_.data(), BlockBufferBytes);
        case wkFloat:
        case wkExtensibleFloat:
            return FillFloatBlock();
        case wkNone:
            break;
    }
    return 0;
}

void TWaveIn::ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
    if (!InRun) {
        throw EAuException("The Stream is not opened");
    }
    const std::int64_t frame = static_cast<std::int64_t>(Channels) * BitsPerSample / 8;
    if (static_cast<std::uint32_t>(BlockReadPos) > static_cast<std::uint32_t>(BlockFillEnd)) {
        const std::int64_t filled = FillBlock(frame);
        BlockReadPos = 1;
        BlockFillEnd = static_cast<std::int32_t>(std::clamp<std::int64_t>(filled, 0, BlockBufferBytes));
    }
    if (frame <= 0) {
        Bytes = 0;
    } else {
        Bytes -= static_cast<std::uint32_t>(Bytes % frame);
    }
    const std::int64_t left =
        std::max<std::int64_t>(static_cast<std::int64_t>(BlockFillEnd) - BlockReadPos + 1, 0);
    if (left < Bytes) {
        Bytes = static_cast<std::uint32_t>(left);
    }
    Buffer = blockBuffer_.data() + (BlockReadPos - 1);
    BlockReadPos += static_cast<std::int32_t>(Bytes);
}

bool TWaveIn::SeekToSample(std::int64_t& Sample) {
    BlockReadPos = 1;
    BlockFillEnd = 0;
    if (!FileValid)
        return false;
    const std::int64_t n = Sample;
    // Bytes per frame as stored in the source, and the block size for ADPCM.
    std::int64_t unit = 0;
    std::int64_t frames = n;
    switch (sourceKind_) {
        case wkPcm:
        case wkExtensiblePcm:
        case wkMpegLayer3:
            unit = static_cast<std::int64_t>(BitsPerSample / 8) * Channels;
            break;
        case wkFloat:
        case wkExtensibleFloat:
            unit = static_cast<std::int64_t>(singleSource_ ? 4 : 8) * Channels;
            break;
        case wkImaAdpcm:
            unit = imaFormat_.BlockAlign;
            frames = n / imaFormat_.SamplesPerBlock;
            break;
        case wkMsAdpcm:
            unit = msFormat_.BlockAlign;
            frames = n / msFormat_.SamplesPerBlock;
            break;
        case wkNone:
            return false;
    }
    std::int64_t offset = 0;
    if (__builtin_mul_overflow(frames, unit, &offset) ||
        __builtin_add_overflow(offset, dataStart_, &offset)) {
        return false;
    }
    SourceStream->Seek(offset, platform::soFromBeginning);
    return true;
}

}  // namespace norvaly
