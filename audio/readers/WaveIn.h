#pragma once
// The file input for RIFF/WAVE files. Integer PCM passes through as stored; IEEE float samples become
// 32-bit integers; IMA and MS ADPCM blocks are decoded to 16-bit PCM, one block per refill; MPEG
// Layer-3 data is converted as a whole into an in-memory PCM WAV while opening (or, with
// SetConvertAside, on a worker of its own while the openings report the file not valid yet). Anything
// else is not valid.
//
// Threads: OpenSource and CloseSource run under OpenLock (main thread through Valid and FileName, the
// output's worker through BeginRead and EndRead). ReadBlock and SeekToSample run on the worker under
// DataLock; the block buffer, its cursor and the decoder state are touched only there.
#include "audio/framework/AuFileIn.h"
#include "audio/readers/AdpcmDecoders.h"
#include "audio/readers/WaveHeader.h"
#include "platform/core/MemoryStream.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norvaly {

class TWaveIn : public TAuFileIn {
  public:
    static constexpr std::uint32_t BlockBufferBytes = 16384;

    explicit TWaveIn(platform::TComponent* AOwner);
    ~TWaveIn() override;

    // What the last opening found (meaningless while the source is closed).
    TWaveKind GetSourceKind() const { return sourceKind_; }
    std::uint16_t GetDataStart() const { return dataStart_; }
    // MPEG Layer-3 conversions done so far (a kept one reused is not counted).
    int GetConversionCount() const { return conversionCount_; }
    // Lets the kept conversion go (its memory with it); the next opening converts again. A conversion
    // under way aside is dropped when it ends.
    void ForgetConversion();
    // While on, an opening that has to convert a file starts the conversion on a worker and reports the
    // file not valid; ConversionPending says so. Once it has ended, an opening of the unchanged file
    // takes it. For a caller whose thread must not wait a large part of a second on a long file.
    void SetConvertAside(bool Value);
    bool ConversionPending() const;

  protected:
    void ReadBlock(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
    bool SeekToSample(std::int64_t& Sample) override;
    void OpenSource() override;
    void CloseSource() override;

  private:
    // The header scan from SourceStream's position; leaves the stream at the first sample byte.
    void ParseHeader();
    // Whether the parsed format can be delivered through blockBuffer_ (frame sizes, ADPCM layouts).
    bool FormatDeliverable() const;
    // Read the next compressed block into blockArea_ and its header into the decoder state; false when
    // there is none. `Payload` is then the block's bytes after the header.
    bool ReadImaBlock(std::span<const std::uint8_t>& Payload);
    bool ReadMsBlock(std::span<const std::uint8_t>& Payload);
    std::uint32_t ReadCompressedBlock(std::uint32_t BlockAlign);
    // Refill blockBuffer_ from the source, decoded and converted as its kind needs; the bytes now there.
    std::int64_t FillBlock(std::int64_t Frame);
    std::int64_t FillImaBlock();
    std::int64_t FillMsBlock();
    std::int64_t FillFloatBlock();

    alignas(8) std::array<std::uint8_t, BlockBufferBytes> blockBuffer_{};
    TWaveKind sourceKind_ = wkNone;
    TImaFormat imaFormat_;
    TMsFormat msFormat_;
    TMsState msState_;
    std::uint16_t dataStart_ = 0;
    // wkMpegLayer3: SourceStream reads the converted PCM WAV while the file stream is kept open beside
    // it. The conversion is kept (under OpenLock) and reused while the file is the same and unchanged
    // (path, size and modification time), so a repeated alarm is not converted again.
    struct TConversion {
        std::u16string Path;
        std::int64_t Size = 0;
        std::int64_t ModifiedNanos = 0;
        std::shared_ptr<platform::TMemoryStream> Wave;  // never changed once made; none: not convertible
    };
    std::optional<TConversion> conversion_;
    // What an aside conversion shares with its worker; the worker touches nothing else of the input.
    struct TAside {
        mutable std::mutex Lock;
        bool Running = false;
        std::uint64_t Generation = 0;  // ForgetConversion's count: a result of an older one is dropped
        std::optional<TConversion> Done;
    };
    const std::shared_ptr<TAside> aside_ = std::make_shared<TAside>();
    // The size and modification time of the file opened, when they could be read.
    struct TStamp {
        bool Known = false;
        std::int64_t Size = 0;
        std::int64_t ModifiedNanos = 0;
    };
    bool IsOfThisFile(const std::optional<TConversion>& Kept, const TStamp& Stamp) const;
    void TakeAsideConversion(const TStamp& Stamp);
    // The PCM WAV of the opened file: the kept one, or converted now; none when the file is not
    // convertible or is being converted aside.
    std::shared_ptr<platform::TMemoryStream> ConversionFor(const TStamp& Stamp);
    bool OpenMpegLayer3();
    bool convertAside_ = false;
    // Joined at destruction: the conversion cannot be interrupted, and it uses the codec's tables.
    std::jthread asideWorker_;
    // Starts converting the file aside, unless a conversion is already running; under OpenLock.
    void StartAsideConversion(std::int64_t Size, std::int64_t ModifiedNanos);
    std::unique_ptr<platform::TStream> keptFileStream_;
    bool singleSource_ = false;  // float data of 32-bit values; false: 64-bit
    // One compressed block (BlockAlign bytes), allocated when an ADPCM source opens.
    std::vector<std::uint8_t> blockArea_;
    std::atomic<int> conversionCount_{0};  // read on any thread
};

}  // namespace norvaly
