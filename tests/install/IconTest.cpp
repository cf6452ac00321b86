// The program's icon comes out of the built-in resources at every size the desktop asks for.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "app/resources/Icon.h"

namespace {

TEST(NorvalyIcon, OffersEverySizeFromTheResources) {
    const QIcon icon = norvaly::NorvalyIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage image(QStringLiteral(":/norvaly/norvaly-%1.png").arg(size));
        EXPECT_EQ(image.size(), QSize(size, size)) << "resource for " << size;
        // Drawn, not blank: the centre of the power symbol's disc is opaque.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size - size / 4)), 255) << size;
    }
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).size(), QSize(16, 16));
}

}  // namespace
