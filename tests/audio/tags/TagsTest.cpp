/*
 * Checks the tag sets' named text values, which are kept in the order they were first set, and the
 * format name each set reports.
 */
#include "audio/tags/APEv2Tags.h"
#include "audio/tags/Id3v1Tags.h"
#include "audio/tags/Id3v2Tags.h"

#include <gtest/gtest.h>

namespace norvaly {
namespace {

TEST(Tags, NamedValuesKeepTheirOrderAndEmptyRemoves) {
    TId3v2Tags tags;
    EXPECT_TRUE(tags.Empty());
    tags.SetTitle(u"Alarm \u266b");
    tags.SetArtist(u"Me");
    tags.SetTrack("07");
    tags.SetYear("2004");
    // Still four values afterwards, with the title in first place.
    tags.SetTitle(u"Wake");  // replaced in place
    ASSERT_EQ(tags.Values().size(), 4u);
    EXPECT_EQ(tags.Values()[0].first, "Title");
    EXPECT_EQ(tags.Title(), u"Wake");
    EXPECT_EQ(tags.Track(), "07");
    EXPECT_EQ(tags.Year(), "2004");
    EXPECT_EQ(tags.Album(), u"");
    // Setting an empty text removes the entry, so three remain.
    tags.SetArtist(u"");
    EXPECT_EQ(tags.Values().size(), 3u);
    tags.Clear();
    EXPECT_TRUE(tags.Empty());
}

TEST(Tags, EachSetNamesItsFormat) {
    EXPECT_EQ(TId3v1Tags().FormatName(), "ID3v1");
    EXPECT_EQ(TId3v2Tags().FormatName(), "ID3v2");
    EXPECT_EQ(TAPEv2Tags().FormatName(), "APEv2");
}

}  // namespace
}  // namespace norvaly
