/*
 * Checks conversion between byte strings and UTF-16 in both directions. Valid UTF-8 takes its
 * normal UTF-16 form, while bytes that do not decode are carried as single low surrogates and
 * restored on the way back. Surrogates that fit neither use turn into the replacement character.
 */
#include "platform/core/TextConvert.h"

#include <gtest/gtest.h>

namespace norvaly::platform {
namespace {

TEST(TextConvert, Utf8ToUtf16AndBack) {
    struct Case {
        std::string Ansi;
        std::u16string Wide;
    };
    const Case cases[] = {
        {"", u""},
        {"alarm.wav", u"alarm.wav"},
        {"\xc3\xa4\xc3\xb6", u"\u00e4\u00f6"},                 // two-byte forms
        {"\xe2\x82\xac", u"\u20ac"},                           // three bytes
        {"\xf0\x9f\x94\x94", u"\U0001F514"},                   // four bytes: a surrogate pair
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // embedded NUL kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiToWide(c.Ansi), c.Wide) << c.Ansi;
        EXPECT_EQ(WideToAnsi(c.Wide), c.Ansi) << c.Ansi;
    }
}

TEST(TextConvert, InvalidBytesSurviveTheRoundTrip) {
    // Latin-1 name, a truncated sequence, an overlong slash, an encoded surrogate, a value past U+10FFFF.
    const std::string names[] = {"caf\xe9.wav",  "x\xe2\x82",        "\xc0\xaf",
                                 "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff\xfe"};
    for (const std::string& name : names) {
        const std::u16string wide = AnsiToWide(name);
        for (char16_t c : wide) {
            // Undecodable bytes 0x80 to 0xFF take the units 0xDC80 to 0xDCFF. None of these names
            // holds a valid four-byte form, so no high surrogate may appear.
            EXPECT_FALSE(c >= 0xD800 && c < 0xDC80) << "a high or unmapped surrogate for " << name;
        }
        EXPECT_EQ(WideToAnsi(wide), name);
    }
    // 0xDC00 + 0xE9 is 0xDCE9.
    EXPECT_EQ(AnsiToWide("caf\xe9"), (std::u16string{u'c', u'a', u'f', char16_t(0xDCE9)}));
}

TEST(TextConvert, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(WideToAnsi(std::u16string{char16_t(0xD800)}), "\xef\xbf\xbd");
    // 0xDC10 lies below 0xDC80, so it stands for no byte. The expected literal is split because
    // the hex escape would otherwise take in the letter a.
    EXPECT_EQ(WideToAnsi(std::u16string{char16_t(0xDC10), u'a'}),
              "\xef\xbf\xbd"
              "a");
}

}  // namespace
}  // namespace norvaly::platform
