/*
 * Checks the geometry behind the countdown's position without opening a window: which monitor is
 * chosen, then where a rectangle goes inside an area. The monitor is taken from the active window,
 * else from the pointer, else from the primary, and each step falls through when its input is
 * missing or lies off the monitors.
 */
#include "app/CountdownPlacement.h"

#include <gtest/gtest.h>

namespace norvaly {
namespace {

// Two monitors side by side, the primary on the right, and a third below the left one.
const std::vector<QRect> kMonitors{QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 800),
                                   QRect(0, 768, 800, 600)};
constexpr std::size_t kPrimary = 1;

TEST(CountdownPlacement, ChoosesTheMonitorTheUserIsAt) {
    const struct {
        const char* what;
        // An active window across two monitors goes to the larger share: at x 900 and 400 wide,
        // 124 columns lie left of 1024 and 276 right of it, so monitor 1 wins.
        std::optional<QRect> active;
        std::optional<QPoint> pointer;
        std::size_t chosen;
    } cases[] = {
        {"nothing known: the primary", std::nullopt, std::nullopt, 1},
        {"the active window's", QRect(100, 100, 400, 300), std::nullopt, 0},
        {"the active window beats the pointer", QRect(100, 900, 300, 200), QPoint(2000, 10), 2},
        {"most of the active window", QRect(900, 100, 400, 300), std::nullopt, 1},
        {"most of it, on the left", QRect(700, 100, 400, 300), QPoint(2000, 10), 0},
        {"an active window off every monitor: the pointer", QRect(5000, 5000, 100, 100), QPoint(10, 10), 0},
        {"the pointer", std::nullopt, QPoint(300, 1000), 2},
        {"a pointer off every monitor: the primary", std::nullopt, QPoint(-5, -5), 1},
        {"an empty active window: the pointer", QRect(100, 100, 0, 0), QPoint(2000, 10), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseCountdownMonitor(kMonitors, kPrimary, c.active, c.pointer), c.chosen) << c.what;
    }
    // Index 7 is past the three monitors, so the first one is the fallback.
    EXPECT_EQ(ChooseCountdownMonitor(kMonitors, 7, std::nullopt, std::nullopt), 0u) << "no such primary";
}

TEST(CountdownPlacement, CentredAndNeverOffTheArea) {
    const QRect area(1024, 0, 1280, 770);
    EXPECT_EQ(CentredWithin(area, QSize(440, 50)), QPoint(1024 + 420, 360));
    // Larger than the area: its top left stays in it.
    EXPECT_EQ(CentredWithin(area, QSize(2000, 900)), QPoint(1024, 0));
    // Each axis is clamped by itself: x is limited to 2304 - 440 = 1864, and y rises from -20 to
    // 0.
    EXPECT_EQ(KeptWithin(area, QRect(2100, -20, 440, 50)), QPoint(2304 - 440, 0));
    EXPECT_EQ(KeptWithin(area, QRect(900, 760, 440, 50)), QPoint(1024, 720));
    EXPECT_EQ(KeptWithin(area, QRect(1100, 10, 440, 50)), QPoint(1100, 10));
}

}  // namespace
}  // namespace norvaly
