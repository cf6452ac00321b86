/*
 * Decodes and encodes one code point at a time, escaping each undecodable byte as a single UTF-16
 * unit that the reverse direction recognises. The two directions depend on each other: the decoder
 * must refuse everything that the encoder would not write back as the same bytes.
 */
#include "platform/core/TextConvert.h"

#include <cstdint>

namespace norvaly::platform {

namespace {

void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void PutUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

std::u16string AnsiToWide(std::string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(Text.data());
    const std::size_t n = Text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = s[i];
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        }
        // len is still 0 for a stray continuation byte or a lead of F8 and above; the bound keeps
        // a sequence cut off by the end from being read past it.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (s[i + k] & 0x3F);
            }
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        ok = ok && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        // ED B2 80 would decode to U+DC80 and come back as the single byte 80, so encoded
        // surrogates have to be escaped byte by byte.
        if (ok) {
            PutUtf16(out, cp);
            i += len;
        } else {
            // b is at least 0x80 here, so the unit falls in DC80..DCFF. Just one byte is consumed,
            // which lets the next start a sequence of its own: C3 41 becomes U+DCC3 and "A".
            out += static_cast<char16_t>(0xDC00 + b);
            ++i;
        }
    }
    return out;
}

std::string WideToAnsi(std::u16string_view Text) {
    std::string out;
    out.reserve(Text.size());
    const std::size_t n = Text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = Text[i];
        // Pairs are tested before escapes because a pair's second half may also lie in DC80..DCFF:
        // D83D DC80 is U+1F480, not a raw byte 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            const char32_t cp =
                0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            PutUtf8(out, cp);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            PutUtf8(out, 0xFFFD);
        } else {
            PutUtf8(out, c);
        }
    }
    return out;
}

}  // namespace norvaly::platform
