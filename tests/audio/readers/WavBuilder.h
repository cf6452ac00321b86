/*
 * Writes WAV bytes in little-endian order whatever the host. The small writers append numbers and
 * tags to a byte vector; the format functions build chunk bodies from them, Chunk puts a tag and
 * size in front, and Riff joins chunks behind the 12-byte file header. Arguments are not checked
 * against each other, so a test can state sizes or fields that contradict the bytes.
 */
#pragma once
// Builds small WAV files in memory for the reader's tests and fuzz seeds.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace norvaly::test {

using Bytes = std::vector<std::uint8_t>;

// Low byte first; bits above the sixteenth are dropped, so 0x12345 is stored as 45 23.
inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Appends exactly four bytes: a shorter tag is filled up with zeros and a longer one is cut, so
// the fields after it keep their offsets.
inline void PutTag(Bytes& b, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i)
        b.push_back(i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : 0);
}
// Nothing goes between the parts. A pad byte after an odd chunk has to be passed as a part of its
// own.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A chunk at exactly its size: no pad byte after an odd body.
inline Bytes Chunk(std::string_view tag, const Bytes& body, std::uint32_t statedSize) {
    Bytes b;
    PutTag(b, tag);
    // The stated size is written even when it differs from the body's length, which is how tests
    // claim data the file does not hold.
    Put32(b, statedSize);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
inline Bytes Chunk(std::string_view tag, const Bytes& body) {
    return Chunk(tag, body, static_cast<std::uint32_t>(body.size()));
}

// The basic 16-byte format body; `extension` is appended after a size field when not empty.
inline Bytes FmtBody(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t blockAlign, std::uint16_t bits, const Bytes& extension = {}) {
    Bytes b;
    Put16(b, formatTag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bits);
    // Without an extension the body ends at 16 bytes, with no size field; with one it takes 18
    // bytes plus the extension.
    if (!extension.empty()) {
        Put16(b, static_cast<std::uint32_t>(extension.size()));
        b.insert(b.end(), extension.begin(), extension.end());
    }
    return b;
}
inline Bytes PcmFmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // The block is one sample for every channel, in bytes: 2 channels of 16 bits give 4.
    return FmtBody(1, channels, rate, static_cast<std::uint16_t>(channels * bits / 8), bits);
}

inline const Bytes PcmGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
inline const Bytes FloatGuid = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The extension is 2 + 4 + 16 = 22 bytes, so the body is 40.
inline Bytes ExtensibleFmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           const Bytes& guid) {
    Bytes ext;
    Put16(ext, bits);  // valid bits
    Put32(ext, channels == 2 ? 3 : 4);
    ext.insert(ext.end(), guid.begin(), guid.end());
    return FmtBody(0xFFFE, channels, rate, static_cast<std::uint16_t>(channels * bits / 8), bits, ext);
}

inline Bytes ImaFmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign,
                    std::uint16_t samplesPerBlock, std::uint16_t bits = 4) {
    Bytes ext;
    Put16(ext, samplesPerBlock);
    return FmtBody(0x11, channels, rate, blockAlign, bits, ext);
}

struct CoefPair {
    std::int16_t c1, c2;
};
inline const std::vector<CoefPair> StandardMsCoefs = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                      {240, 0}, {460, -208}, {392, -232}};

// Each pair takes 4 bytes: the seven standard ones make a 32-byte extension and a 50-byte body.
inline Bytes MsFmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign,
                   std::uint16_t samplesPerBlock, const std::vector<CoefPair>& coefs = StandardMsCoefs,
                   std::uint16_t bits = 4) {
    Bytes ext;
    Put16(ext, samplesPerBlock);
    Put16(ext, static_cast<std::uint32_t>(coefs.size()));
    for (const auto& c : coefs) {
        Put16(ext, static_cast<std::uint16_t>(c.c1));
        Put16(ext, static_cast<std::uint16_t>(c.c2));
    }
    return FmtBody(2, channels, rate, blockAlign, bits, ext);
}

inline Bytes Fact(std::uint32_t frames) {
    Bytes b;
    Put32(b, frames);
    return Chunk("fact", b);
}

// "RIFF", the size of the rest, "WAVE" and the chunks.
inline Bytes Riff(std::initializer_list<Bytes> chunks) {
    Bytes body = Cat(chunks);
    Bytes b;
    PutTag(b, "RIFF");
    // The extra 4 counts the "WAVE" tag; "RIFF" and the size field itself are left out.
    Put32(b, static_cast<std::uint32_t>(body.size() + 4));
    PutTag(b, "WAVE");
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes PcmWav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
    return Riff({Chunk("fmt ", PcmFmt(channels, rate, bits)), Chunk("data", data)});
}

template <typename T>
Bytes AsBytes(const std::vector<T>& values) {
    Bytes b(values.size() * sizeof(T));
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

}  // namespace norvaly::test
