// Where a window goes on the screens there are: wholly on one free area, cut to it where larger.
#include <QRect>

#include <gtest/gtest.h>

#include "platform/widgets/ScreenFit.h"

namespace norvaly::platform {
namespace {

// Rectangles are x, y, width, height; the name becomes part of the test's name, so it has to be
// unique and without spaces.
struct FitCase {
    const char* name;
    QRect frame;
    QRect area;
    QRect expected;
};

class FitIntoCases : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitIntoCases, LiesWhollyInTheAreaAndMovesOnlyAsFarAsItMust) {
    const FitCase& c = GetParam();
    // A side that fits keeps its length and is only moved: for HalfOffTheRight x becomes 1024 -
    // 590 = 434. A side that is too long is cut to the area first: TallerThanASmallScreen goes
    // from 940 to 768 high and so to y 0, while x stays 11, since 11 + 1348 is within 1366.
    const QRect fitted = FitInto(c.frame, c.area);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_TRUE(c.area.contains(fitted)) << "never off the area";
    EXPECT_LE(fitted.height(), c.area.height()) << "never taller";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FitIntoCases,
    ::testing::Values(
        FitCase{"Inside", {100, 100, 590, 393}, {0, 0, 1024, 768}, {100, 100, 590, 393}},
        FitCase{"HalfOffTheRight", {800, 100, 590, 393}, {0, 0, 1024, 768}, {434, 100, 590, 393}},
        FitCase{"TitleBarAboveTheTop", {10, -20, 590, 393}, {0, 0, 1024, 768}, {10, 0, 590, 393}},
        FitCase{
            "OffTheLeftOfASecondMonitor", {900, 50, 590, 393}, {1024, 0, 1280, 1024}, {1024, 50, 590, 393}},
        FitCase{"PanelAtTheTop", {0, 0, 590, 393}, {0, 28, 1024, 740}, {0, 28, 590, 393}},
        FitCase{"TallerThanASmallScreen", {11, 40, 1348, 940}, {0, 0, 1366, 768}, {11, 0, 1348, 768}},
        FitCase{"LargerBothWays", {-50, -50, 2000, 1000}, {0, 0, 1366, 768}, {0, 0, 1366, 768}},
        FitCase{"FarAway", {5000, 3000, 590, 393}, {0, 0, 800, 600}, {210, 207, 590, 393}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenFit, AWindowBelongsWhereMostOfItIsElseOnTheFallback) {
    const QRect left(0, 0, 1024, 768);
    const QRect right(1024, 0, 1920, 1080);
    const QList<QRect> both = {left, right};
    EXPECT_EQ(AreaFor({900, 100, 590, 393}, both, left), right);  // 466 of 590 on the right
    // 424 of the 590 columns are on the left screen. The fallback given is the right one, so the
    // answer cannot have come from it.
    EXPECT_EQ(AreaFor({600, 100, 590, 393}, both, right), left);
    // Its monitor went away: nothing of it is on a screen that is left.
    EXPECT_EQ(AreaFor({1400, 300, 590, 393}, {left}, left), left);
    // With no screens the fallback is returned as it is, even a null rectangle.
    EXPECT_EQ(AreaFor({1400, 300, 590, 393}, {}, QRect()), QRect());

    EXPECT_TRUE(WhollyOnOne({100, 100, 590, 393}, both));
    EXPECT_TRUE(WhollyOnOne({1100, 100, 590, 393}, both));
    EXPECT_FALSE(WhollyOnOne({900, 100, 590, 393}, both)) << "across two monitors is not wholly on one";
    // It starts on the screen but ends at 966 + 590 = 1556, past 1024.
    EXPECT_FALSE(WhollyOnOne({966, 280, 590, 393}, {left}));
    EXPECT_FALSE(WhollyOnOne({0, 0, 10, 10}, {}));
}

}  // namespace
}  // namespace norvaly::platform
