// The program's icon comes out of the built-in resources at every size the desktop asks for.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "app/resources/Icon.h"

namespace {

TEST(NorvalyIcon, GivesEverySizeFromTheResourcesAndOffersTheShownOnes) {
    const QIcon icon = norvaly::NorvalyIcon();
    ASSERT_FALSE(icon.isNull());
    // The X11 window icon carries every size offered: only those up to 48 pixels are.
    const QList<QSize> offered = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
    EXPECT_EQ(icon.availableSizes(), offered);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage image(QStringLiteral(":/norvaly/norvaly-%1.png").arg(size));
        EXPECT_EQ(image.size(), QSize(size, size)) << "resource for " << size;
        // Drawn, not blank: the centre of the power symbol's disc is opaque.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size - size / 4)), 255) << size;
        // Asked for, each size comes from its own drawing, not from a scaled neighbour.
        const auto premultiplied = [](const QImage& i) {
            return i.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        EXPECT_EQ(premultiplied(icon.pixmap(QSize(size, size)).toImage()), premultiplied(image)) << size;
    }
    // A size in between is made from the next larger drawing.
    EXPECT_EQ(icon.pixmap(QSize(20, 20)).size(), QSize(20, 20));
    EXPECT_EQ(icon.pixmap(QSize(512, 512)).size(), QSize(512, 512));
    // Copies share what was decoded.
    const QIcon copy = icon;
    EXPECT_EQ(copy.pixmap(QSize(256, 256)).cacheKey(), icon.pixmap(QSize(256, 256)).cacheKey());
}

}  // namespace
