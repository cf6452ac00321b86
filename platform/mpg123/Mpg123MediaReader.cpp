/*
 * Serves MP3 audio as timed PCM samples through the MediaReader interface and leaves the decoding
 * to Mp3Decoding. Open builds the decoder and keeps its tags and length; a null decoding_ marks
 * the reader as closed, and queries that need it then answer with nothing. SetFormat,
 * SetDiscreteOutput and SetRange hand their choices to the decoder, and NextSample has them
 * applied by Prepare before it decodes. Callers count time in 100 ns units and the decoder in
 * frames, so positions are converted on the way in and out.
 */
#include "platform/mpg123/Mpg123MediaReader.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/mpg123/Mp3Decoding.h"

namespace norvaly::platform {
namespace {

constexpr std::uint16_t kStreamNumber = 1;
constexpr std::uint64_t kHundredNsPerSecond = 10'000'000;
// Bit depths offered, in this order; the last two only with discrete output on.
constexpr std::array<std::uint16_t, 4> kOfferedBits = {8, 16, 24, 32};
constexpr std::size_t kPlainFormats = 2;
// Decoded frames per sample: four MPEG-1 Layer III frames.
constexpr std::size_t kFramesPerSample = 4 * 1152;

WAVEFORMATEX PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // A block is one sample of each channel: stereo at 16 bits gives 2 * 16 / 8 = 4 bytes, hence
    // 176400 bytes a second at 44100 Hz.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = 0;
    return f;
}

class Mpg123MediaReader final : public MediaReader {
  public:
    bool Open(ByteSource& source) override {
        // An open reader refuses a second source and keeps the first; Close has to come before
        // another Open.
        if (decoding_) {
            return false;
        }
        decoding_ = std::make_unique<Mp3Decoding>();
        if (!decoding_->Open(source)) {
            Close();
            return false;
        }
        texts_ = decoding_->Tags();
        // An unknown length does not fail the opening: -1 is kept, and Duration then has no value.
        lengthFrames_ = decoding_->ScanLength();
        discrete_ = false;
        return true;
    }

    void Close() override {
        decoding_.reset();
        texts_.clear();
        lengthFrames_ = -1;
    }

    std::optional<std::uint32_t> OutputCount() const override {
        return decoding_ ? std::optional<std::uint32_t>(1) : std::nullopt;
    }

    std::optional<MediaOutput> Output(std::uint32_t output) const override {
        if (!IsOutput(output)) {
            return std::nullopt;
        }
        return MediaOutput{true, PcmFormat(decoding_->Channels(), decoding_->Rate(), decoding_->Bits())};
    }

    std::vector<OfferedFormat> Formats(std::uint32_t output) const override {
        std::vector<OfferedFormat> formats;
        if (!IsOutput(output)) {
            return formats;
        }
        for (std::size_t i = 0; i < OfferedCount(); ++i) {
            formats.push_back({PcmFormat(decoding_->Channels(), decoding_->Rate(), kOfferedBits[i]), true});
        }
        return formats;
    }

    bool SetFormat(std::uint32_t output, const WAVEFORMATEX& f) override {
        if (!IsOutput(output)) {
            return false;
        }
        // Searching only the offered part of the table is what keeps 24 and 32 bits out while
        // discrete output is off.
        const auto offeredEnd = kOfferedBits.begin() + static_cast<std::ptrdiff_t>(OfferedCount());
        const std::uint16_t bits = f.wBitsPerSample;  // a copy: the format's fields are packed
        const bool bitsOffered = std::find(kOfferedBits.begin(), offeredEnd, bits) != offeredEnd;
        // Only the bit depth can be chosen; rate and channels must be the file's own. The block
        // size must agree with the depth, 6 bytes for stereo at 24 bits, while nAvgBytesPerSec and
        // cbSize are not looked at.
        if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels != decoding_->Channels() ||
            f.nSamplesPerSec != decoding_->Rate() || !bitsOffered ||
            f.nBlockAlign != f.nChannels * bits / 8) {
            return false;
        }
        decoding_->SetBits(bits);
        return true;
    }

    void SetDiscreteOutput(std::uint32_t output, bool on) override {
        if (!IsOutput(output)) {
            return;
        }
        discrete_ = on;
        // A depth above 16 is no longer on offer once discrete output is off, so it falls back to
        // 16; a choice of 8 or 16 stays.
        if (!discrete_ && decoding_->Bits() > 16) {
            decoding_->SetBits(16);
        }
    }

    std::uint16_t StreamNumber(std::uint32_t /*output*/) const override { return kStreamNumber; }
    bool IsProtected(std::uint16_t /*stream*/) const override { return false; }

    std::optional<MediaSample> NextSample(std::uint16_t stream) override {
        // Prepare comes before FramesLeft and NextFrame are asked, because it moves the decoder to
        // the position set by SetRange. The end of the range and a failure both come out as no
        // sample.
        if (!decoding_ || stream != kStreamNumber || decoding_->Prepare() != Mp3Decoding::Outcome::Decoded) {
            return std::nullopt;
        }
        const std::size_t frameBytes =
            static_cast<std::size_t>(decoding_->Channels()) * decoding_->Bits() / 8;
        const std::size_t frames = decoding_->FramesLeft(kFramesPerSample);
        if (frames == 0) {
            return std::nullopt;
        }
        MediaSample sample;
        // Read before Decode, which moves NextFrame past the frames it delivers.
        sample.time = FramesToHundredNs(decoding_->NextFrame());
        sample.bytes.resize(frames * frameBytes);
        std::size_t done = 0;
        if (decoding_->Decode(sample.bytes.data(), sample.bytes.size(), done) !=
            Mp3Decoding::Outcome::Decoded) {
            return std::nullopt;
        }
        // Fewer bytes than asked for may come out. The division drops a partial frame: with 4-byte
        // frames, 4610 bytes are cut to 4608.
        sample.bytes.resize(done / frameBytes * frameBytes);
        return sample;
    }

    void SetRange(std::uint64_t start, std::uint64_t duration) override {
        if (!decoding_) {
            return;
        }
        const std::uint64_t first = HundredNsToFrames(start);
        std::optional<std::uint64_t> end;
        // A duration of zero sets no end. At 44100 Hz, a start of 10000000 and a duration of
        // 5000000 give frames 44100 to 66150.
        if (duration > 0) {
            end = first + HundredNsToFrames(duration);
        }
        decoding_->SetRange(first, end);
    }

    std::optional<std::uint64_t> Duration() const override {
        if (!decoding_ || lengthFrames_ < 0) {
            return std::nullopt;
        }
        return FramesToHundredNs(static_cast<std::uint64_t>(lengthFrames_));
    }

    std::u16string Text(std::u16string_view name) const override {
        // The first entry of that name wins; a missing name gives an empty string, just as an
        // empty text would.
        const auto it = std::find_if(texts_.begin(), texts_.end(),
                                     [&](const auto& entry) { return entry.first == name; });
        return it != texts_.end() ? it->second : std::u16string();
    }

  private:
    bool IsOutput(std::uint32_t output) const { return decoding_ && output == 0; }
    std::size_t OfferedCount() const { return discrete_ ? kOfferedBits.size() : kPlainFormats; }

    std::uint64_t FramesToHundredNs(std::uint64_t frames) const {
        // The zero check avoids a division by zero. At 44100 Hz, 4608 frames give 1044897.96,
        // rounded to 1044898.
        const std::uint32_t rate = decoding_ ? decoding_->Rate() : 0;
        if (rate == 0) {
            return 0;
        }
        return static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(frames) * kHundredNsPerSecond / rate));
    }
    // Needs an open decoder, which SetRange checks first. Rounding to the nearest frame leads a
    // sample's time back to its own frame: 1044898 at 44100 Hz gives 4608 again.
    std::uint64_t HundredNsToFrames(std::uint64_t t) const {
        return static_cast<std::uint64_t>(
            std::llround(static_cast<long double>(t) * decoding_->Rate() / kHundredNsPerSecond));
    }

    std::unique_ptr<Mp3Decoding> decoding_;  // while open
    bool discrete_ = false;
    std::int64_t lengthFrames_ = -1;
    TextAttributes texts_;
};

class Mpg123Factory final : public MediaReaderFactory {
  public:
    std::unique_ptr<MediaReader> CreateReader() override { return CreateMpg123MediaReader(); }
};

}  // namespace

std::unique_ptr<MediaReader> CreateMpg123MediaReader() {
    return std::make_unique<Mpg123MediaReader>();
}

MediaReaderFactory& DefaultMediaReaderFactory() {
    // Built at the first call, once even when threads race, and kept until the program ends, so
    // the reference stays valid.
    static Mpg123Factory factory;
    return factory;
}

}  // namespace norvaly::platform
