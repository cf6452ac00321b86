/*
 * Turns the text and genre values of MP3 tags into UTF-16 for display. The two converters walk
 * their bytes once and never fail: UTF-8 decoding substitutes a replacement character for bad
 * input, and the Latin-1 one cuts off padding. Genre resolving parses a number out of the text,
 * looks it up in a constant table and falls back to the text it was given when that yields no
 * name. Nothing here keeps state between calls.
 */
#include "platform/mpg123/Id3Text.h"

#include <array>
#include <cstdint>

namespace norvaly::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Expects a code point already checked to be at most 0x10FFFF and no surrogate. Above 0xFFFF the
// offset from 0x10000 has 20 bits, split ten and ten: 0x1F600 leaves 0xF600, giving 0xD83D and
// 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The standard ID3v1 genre list (0 to 79).
constexpr std::array<std::string_view, 80> kGenres = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
};

// Parses a decimal number of at most three digits; -1 when `text` is not one.
int SmallNumber(std::u16string_view text) {
    // Three digits keep the value at 999 or less, so the sum below cannot overflow and -1 stays
    // free to mean "not a number".
    if (text.empty() || text.size() > 3) {
        return -1;
    }
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Widens char by char, which is right only for ASCII such as the genre table; where char is
// signed, a byte above 0x7F would be sign-extended.
std::u16string FromAscii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so one reservation is enough.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs a sequence of this length; anything below it is an
        // overlong encoding.
        char32_t min = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (static_cast<std::uint8_t>(text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<std::uint8_t>(text[j]) & 0x3F);
        }
        // A complete sequence can still be invalid: C0 80 decodes to 0, below the minimum of 0x80,
        // and ED A0 80 decodes to the surrogate 0xD800.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            // A complete but invalid sequence is skipped whole, while a broken one gives up only
            // its lead byte, so that a character following it survives: E2 41 becomes U+FFFD and
            // "A".
            i = ok ? j : i + 1;
            continue;
        }
        AppendCodePoint(out, cp);
        i = j;
    }
    return out;
}

std::u16string Latin1FieldToUtf16(std::string_view field) {
    const std::size_t nul = field.find('\0');
    if (nul != std::string_view::npos) {
        field = field.substr(0, nul);
    }
    while (!field.empty() && field.back() == ' ') {
        field.remove_suffix(1);
    }
    std::u16string out;
    out.reserve(field.size());
    for (char c : field) {
        // The cast keeps the byte's value, which is also its Unicode code point in Latin-1;
        // without it a signed 0xE9 would become 0xFFE9.
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

std::string_view Id3v1GenreName(int genre) {
    if (genre < 0 || genre >= static_cast<int>(kGenres.size())) {
        return {};
    }
    return kGenres[static_cast<std::size_t>(genre)];
}

std::u16string ResolveId3v2Genre(std::u16string_view genre) {
    if (const int n = SmallNumber(genre); n >= 0) {
        const std::string_view name = Id3v1GenreName(n);
        // A number beyond the table stays as text, so "200" is returned unchanged.
        return name.empty() ? std::u16string(genre) : FromAscii(name);
    }
    if (genre.size() > 2 && genre.front() == u'(') {
        const std::size_t close = genre.find(u')');
        if (close != std::u16string_view::npos) {
            // For "(17)" the bracket closes at index 3 and the two characters between are parsed;
            // a reference that is no number, such as "(RX)", falls through to the end.
            const int n = SmallNumber(genre.substr(1, close - 1));
            if (n >= 0) {
                const std::u16string_view rest = genre.substr(close + 1);
                if (!rest.empty()) {
                    return std::u16string(rest);
                }
                const std::string_view name = Id3v1GenreName(n);
                return name.empty() ? std::u16string(genre) : FromAscii(name);
            }
        }
    }
    return std::u16string(genre);
}

}  // namespace norvaly::platform
