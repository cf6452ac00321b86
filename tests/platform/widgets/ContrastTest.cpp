#include "platform/widgets/Contrast.h"

#include <gtest/gtest.h>

namespace norvaly::platform {
namespace {

TEST(Contrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0xff0000), QColor(0xefefef)), 3.48, 0.01);  // red on the default face
    EXPECT_NEAR(ContrastRatio(QColor(0x777777), Qt::white), 4.48, 0.01);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(0x123456), QColor(0xabcdef)),
                     ContrastRatio(QColor(0xabcdef), QColor(0x123456)));
}

// The colour is changed only as far as needed, keeps its hue, and goes the way with room.
TEST(Contrast, ReadableOnMovesJustFarEnough) {
    const struct {
        QColor wanted, background;
        bool darker;  // expected direction
    } cases[] = {
        {QColor(0xff0000), QColor(0xefefef), true},   // the default face
        {QColor(0xff0000), QColor(0x353535), false},  // a dark face
        {QColor(0xff0000), QColor(0xffffff), true},   // high contrast, white
        {QColor(0x808080), QColor(0x808080), true},   // the same grey: black reads better on it
    };
    for (const auto& c : cases) {
        const QColor found = ReadableOn(c.wanted, c.background);
        EXPECT_GE(ContrastRatio(found, c.background), kReadableContrast) << found.name().toStdString();
        EXPECT_LT(ContrastRatio(found, c.background), kReadableContrast + 0.3) << found.name().toStdString();
        EXPECT_EQ(RelativeLuminance(found) < RelativeLuminance(c.wanted), c.darker)
            << found.name().toStdString();
        if (c.wanted.red() > c.wanted.green()) {
            EXPECT_GT(found.red(), found.green()) << "still red: " << found.name().toStdString();
        }
    }
    // Already readable: unchanged.
    EXPECT_EQ(ReadableOn(QColor(0xff0000), QColor(Qt::black)), QColor(0xff0000));
    EXPECT_EQ(ReadableOn(QColor(0x202020), QColor(0xffffff)), QColor(0x202020));
    // A mid grey face where even black or white hardly reads: the better end.
    EXPECT_EQ(ReadableOn(QColor(0x777777), QColor(0x777777), 8.0), QColor(0, 0, 0));
}

}  // namespace
}  // namespace norvaly::platform
