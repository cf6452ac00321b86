#pragma once
// The MP3 fixtures made by tests/audio/readers/make_fixtures.sh at build time, and a byte source over
// memory for feeding them to the media reader.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mpg123/MediaReader.h"

namespace norvaly::test {

inline std::string FixturePath(const std::string& name) {
    return std::string(NORVALY_MP3_FIXTURES) + "/" + name;
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> Fixture(const std::string& name) {
    return ReadFileBytes(FixturePath(name));
}

// mpg123's decode of a fixture as 16-bit samples.
inline std::vector<std::int16_t> Reference(const std::string& name) {
    const std::vector<std::uint8_t> raw = Fixture(name + ".ref.raw");
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

inline std::vector<std::int16_t> AsSamples16(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The body of the first chunk with this tag in a RIFF file.
inline std::vector<std::uint8_t> RiffChunk(const std::vector<std::uint8_t>& file, const char* tag) {
    std::size_t p = 12;
    while (p + 8 <= file.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, &file[p + 4], 4);
        if (std::memcmp(&file[p], tag, 4) == 0) {
            const std::size_t end = std::min<std::size_t>(file.size(), p + 8 + size);
            return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(p + 8),
                                             file.begin() + static_cast<std::ptrdiff_t>(end));
        }
        p += 8 + size + (size & 1);
    }
    return {};
}

// A fixture file with the rate and channels it was made at.
struct Mp3FileCase {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
};
inline void PrintTo(const Mp3FileCase& c, std::ostream* os) {
    *os << c.name;
}
// The file name without its extension, as a test name.
inline std::string Mp3CaseName(const Mp3FileCase& c) {
    const std::string n = c.name;
    return n.substr(0, n.find('.'));
}
// The four plain MP3 fixtures: stereo and mono, 44.1 and 22.05 kHz, no tag, ID3v2, ID3v1, ID3v2.4.
inline constexpr Mp3FileCase kMp3Files[] = {
    {"st44.mp3", 44100, 2}, {"mo22_v2.mp3", 22050, 1}, {"st22_v1.mp3", 22050, 2}, {"mo44_ff.mp3", 44100, 1}};

// A byte source over a byte vector, counting the reads.
class MemorySource final : public platform::ByteSource {
  public:
    explicit MemorySource(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    int Reads = 0;

    std::uint32_t Read(void* buffer, std::uint32_t count) override {
        ++Reads;
        const std::uint64_t n =
            pos_ >= data_.size() ? 0 : std::min<std::uint64_t>(count, data_.size() - pos_);
        if (n > 0) {
            std::memcpy(buffer, data_.data() + pos_, n);
        }
        pos_ += n;
        return static_cast<std::uint32_t>(n);
    }
    void Seek(std::uint64_t position) override { pos_ = position; }
    std::uint64_t Size() override { return data_.size(); }

  private:
    std::vector<std::uint8_t> data_;
    std::uint64_t pos_ = 0;
};

}  // namespace norvaly::test
