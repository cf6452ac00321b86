// The program's icon comes out of the built-in resources at every size the desktop asks for.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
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

// A tray slot that is not square (44 x 22 at scale 2 under some trays) shows the icon square and
// centred, at every device pixel ratio the slot may have.
TEST(NorvalyIcon, KeepsItsAspectInASlotOfAnotherShape) {
    const QIcon icon = norvaly::NorvalyIcon();
    struct Slot {
        QSize size;
        qreal ratio;
    };
    for (const Slot slot : {Slot{{44, 22}, 1.0}, Slot{{44, 22}, 1.5}, Slot{{44, 22}, 2.0},
                            Slot{{22, 44}, 2.0}, Slot{{33, 22}, 1.5}, Slot{{24, 24}, 1.0}}) {
        const int side = std::min(slot.size.width(), slot.size.height());
        EXPECT_EQ(icon.actualSize(slot.size), QSize(side, side))
            << slot.size.width() << "x" << slot.size.height();
        QImage image(slot.size * slot.ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(slot.ratio);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            icon.paint(&painter, QRect(QPoint(0, 0), slot.size));
        }
        // What was painted: the drawing's bounding box is square and in the middle of the slot.
        QRect painted;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    painted |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(painted.isEmpty());
        const std::string where = std::to_string(slot.size.width()) + "x" +
                                  std::to_string(slot.size.height()) + " at " + std::to_string(slot.ratio);
        EXPECT_LE(std::abs(painted.width() - painted.height()), 2) << where;
        EXPECT_LE(std::abs(painted.center().x() - image.width() / 2), 2) << where;
        EXPECT_LE(std::abs(painted.center().y() - image.height() / 2), 2) << where;
        EXPECT_GE(std::max(painted.width(), painted.height()), side * slot.ratio * 0.8)
            << where << ": fills its square";
    }
}

}  // namespace
