#pragma once
// The MP3 fixtures made by tests/audio/readers/make_fixtures.sh at build time, and an IStream over
// memory for feeding them to the media reader.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mpg123/Stream.h"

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

// An IStream over a byte vector, counting what the reader does with it.
class MemoryIStream final : public platform::ComObject<platform::IStream> {
  public:
    explicit MemoryIStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

    int Reads = 0;
    std::uint64_t Position() const { return pos_; }

    platform::HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
        ++Reads;
        const std::uint64_t n =
            pos_ >= data_.size() ? 0 : std::min<std::uint64_t>(count, data_.size() - pos_);
        if (n > 0) {
            std::memcpy(buffer, data_.data() + pos_, n);
        }
        pos_ += n;
        if (read != nullptr) {
            *read = static_cast<std::uint32_t>(n);
        }
        return n > 0 ? platform::S_OK : -1;
    }
    platform::HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return -1; }
    platform::HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override {
        const std::int64_t base = origin == platform::STREAM_SEEK_SET ? 0
                                  : origin == platform::STREAM_SEEK_CUR
                                      ? static_cast<std::int64_t>(pos_)
                                      : static_cast<std::int64_t>(data_.size());
        if (base + move < 0) {
            return -1;
        }
        pos_ = static_cast<std::uint64_t>(base + move);
        if (newPosition != nullptr) {
            *newPosition = pos_;
        }
        return platform::S_OK;
    }
    platform::HRESULT SetSize(std::uint64_t) override { return -1; }
    platform::HRESULT CopyTo(platform::IStream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override {
        return -1;
    }
    platform::HRESULT Commit(std::uint32_t) override { return -1; }
    platform::HRESULT Revert() override { return -1; }
    platform::HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return -1; }
    platform::HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return -1; }
    platform::HRESULT Stat(platform::STATSTG* statistics, std::uint32_t) override {
        statistics->cbSize = data_.size();
        statistics->grfLocksSupported = 0;
        return platform::S_OK;
    }
    platform::HRESULT Clone(platform::ComPtr<platform::IStream>* stream) override {
        if (stream != nullptr) {
            stream->Reset();
        }
        return -1;
    }

  private:
    std::vector<std::uint8_t> data_;
    std::uint64_t pos_ = 0;
};

}  // namespace norvaly::test
