/*
 * Stands in for a real decoder when code that opens a media reader is tested. A test fills the
 * script inside the factory, hands the factory to that code and afterwards reads from the same
 * script what was done. Readers hold only a reference to the script and their own position in the
 * sample list, so several readers made by one factory share failures and records. The factory must
 * therefore outlive its readers.
 */
#pragma once
// A scripted media reader and its factory, for the parts of opening a reader that the MPEG reader never
// exercises: several outputs, offered format lists, open failures, protected content, durations.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/mpg123/MediaReader.h"

namespace norvaly::test {

using namespace platform;

inline WAVEFORMATEX Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

struct FakeOutput {
    bool audio = true;
    WAVEFORMATEX current{};
    std::vector<OfferedFormat> formats;
};

struct FakeScript {
    // What the reader does.
    bool failCreate = false;
    // Counted down across all readers of the factory, so a retry with a new reader uses up the
    // same count.
    int openFailures = 0;  // Open fails this many times first
    bool failOutputCount = false;
    std::vector<FakeOutput> outputs;
    bool protectedContent = false;
    std::optional<std::uint64_t> duration;
    std::map<std::u16string, std::u16string> texts;
    std::vector<std::vector<std::uint8_t>> samples;  // handed out in order, from the first after SetRange

    // What was done to it.
    std::vector<int> openFirstByte;  // the byte each Open read first (-1: none)
    std::vector<std::pair<std::uint32_t, WAVEFORMATEX>> chosen;
    std::vector<std::pair<std::uint32_t, bool>> discrete;  // SetDiscreteOutput calls
    std::vector<std::uint64_t> ranges;
    int closes = 0;
    int readers = 0;  // alive
};

class FakeMediaReader final : public MediaReader {
  public:
    explicit FakeMediaReader(FakeScript& s) : s_(s) { ++s_.readers; }
    ~FakeMediaReader() override { --s_.readers; }

    bool Open(ByteSource& source) override {
        std::uint8_t first = 0;
        // The byte is recorded before the scripted failure, so failed attempts show up too. It
        // reveals whether the source was rewound between attempts.
        s_.openFirstByte.push_back(source.Read(&first, 1) == 1 ? first : -1);
        if (s_.openFailures > 0) {
            --s_.openFailures;
            return false;
        }
        return true;
    }
    void Close() override { ++s_.closes; }
    std::optional<std::uint32_t> OutputCount() const override {
        if (s_.failOutputCount) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(s_.outputs.size());
    }
    std::optional<MediaOutput> Output(std::uint32_t i) const override {
        // An index beyond the scripted outputs throws from at(), so a wrong index does not go
        // unnoticed.
        const FakeOutput& o = s_.outputs.at(i);
        return MediaOutput{o.audio, o.current};
    }
    std::vector<OfferedFormat> Formats(std::uint32_t i) const override { return s_.outputs.at(i).formats; }
    bool SetFormat(std::uint32_t i, const WAVEFORMATEX& format) override {
        s_.chosen.emplace_back(i, format);
        return true;
    }
    void SetDiscreteOutput(std::uint32_t i, bool on) override { s_.discrete.emplace_back(i, on); }
    // Offset by 10 so that a stream number mixed up with an output index shows.
    std::uint16_t StreamNumber(std::uint32_t i) const override { return static_cast<std::uint16_t>(10 + i); }
    bool IsProtected(std::uint16_t) const override { return s_.protectedContent; }
    // The stream number is ignored: all streams draw on one list, and an empty result marks its
    // end.
    std::optional<MediaSample> NextSample(std::uint16_t) override {
        if (next_ >= s_.samples.size()) {
            return std::nullopt;
        }
        return MediaSample{s_.samples[next_++], 0};
    }
    void SetRange(std::uint64_t start, std::uint64_t) override {
        s_.ranges.push_back(start);
        // Any range restarts the list at its first sample, whatever the start time; the time is
        // only recorded.
        next_ = 0;
    }
    std::optional<std::uint64_t> Duration() const override { return s_.duration; }
    std::u16string Text(std::u16string_view name) const override {
        const auto it = s_.texts.find(std::u16string(name));
        return it != s_.texts.end() ? it->second : std::u16string();
    }

  private:
    FakeScript& s_;
    std::size_t next_ = 0;
};

class FakeFactory final : public MediaReaderFactory {
  public:
    FakeScript script;
    std::unique_ptr<MediaReader> CreateReader() override {
        if (script.failCreate) {
            return nullptr;
        }
        // The reader keeps a reference to the script, not a copy, so changes a test makes later
        // still take effect.
        return std::make_unique<FakeMediaReader>(script);
    }
};

}  // namespace norvaly::test
