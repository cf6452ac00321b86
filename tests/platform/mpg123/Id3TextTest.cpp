/*
 * Checks the text helpers for ID3 tags: UTF-8 and Latin-1 fields turned into UTF-16, and genre
 * numbers turned into names.
 */
#include "platform/mpg123/Id3Text.h"

#include <gtest/gtest.h>

namespace norvaly::platform {
namespace {

TEST(Id3Text, Utf8ToUtf16) {
    struct Case {
        std::string_view in;
        std::u16string out;
    };
    // Each malformed sequence gives one U+FFFD, however many bytes it has. The literals are split
    // because a hex escape would otherwise take in the letters "be" as digits.
    const Case cases[] = {
        {"plain", u"plain"},
        {"\xC3\x9C"
         "ber",
         u"\u00DCber"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},  // a surrogate pair
        {"a\xC3", u"a\uFFFD"},                // cut sequence
        {"\xC0\xAF", u"\uFFFD"},              // overlong
        {"\xED\xA0\x80", u"\uFFFD"},          // encoded surrogate
        {"\xFF"
         "x",
         u"\uFFFDx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    }
}

TEST(Id3Text, Latin1FieldsStopAtNullAndLoseTrailingSpaces) {
    // The explicit length of 11 carries the text past the nulls into the view.
    EXPECT_EQ(Latin1FieldToUtf16(std::string_view("Title\0\0junk", 11)), u"Title");
    EXPECT_EQ(Latin1FieldToUtf16("Caf\xE9   "), u"Caf\u00E9");
    EXPECT_EQ(Latin1FieldToUtf16(std::string_view("\0\0\0", 3)), u"");
}

TEST(Id3Text, Genres) {
    EXPECT_EQ(Id3v1GenreName(0), "Blues");
    EXPECT_EQ(Id3v1GenreName(17), "Rock");
    EXPECT_EQ(Id3v1GenreName(79), "Hard Rock");
    // The names end at 79.
    EXPECT_EQ(Id3v1GenreName(80), "");
    EXPECT_EQ(Id3v1GenreName(255), "");
    EXPECT_EQ(ResolveId3v2Genre(u"(17)"), u"Rock");
    EXPECT_EQ(ResolveId3v2Genre(u"17"), u"Rock");
    // Text after the number wins over the number's own name.
    EXPECT_EQ(ResolveId3v2Genre(u"(78)Rock & Roll"), u"Rock & Roll");
    // A number without a name leaves the text unchanged.
    EXPECT_EQ(ResolveId3v2Genre(u"(200)"), u"(200)");
    EXPECT_EQ(ResolveId3v2Genre(u"Synthwave"), u"Synthwave");
    EXPECT_EQ(ResolveId3v2Genre(u"(RX)"), u"(RX)");
}

}  // namespace
}  // namespace norvaly::platform
