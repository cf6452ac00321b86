#include "app/resources/Icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <algorithm>
#include <array>
#include <mutex>

// The resources live in a static library: registering them by name keeps the linker from dropping them.
static void RegisterNorvalyResources() {
    Q_INIT_RESOURCE(norvaly);
}

namespace norvaly {
namespace {

constexpr std::array kDrawnSizes{16, 22, 24, 32, 48, 64, 128, 256};
// What the window frames, task switchers and trays show; the X11 window icon carries each size
// offered, so the larger ones are not offered, only drawn when something asks for them.
constexpr int kLargestOffered = 48;

// Decodes a drawn size only when a pixmap of it (or the nearest larger one) is asked for.
class NorvalyIconEngine final : public QIconEngine {
  public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int wanted = std::min(size.width(), size.height());  // the square it fills
        std::size_t pick = kDrawnSizes.size() - 1;
        for (std::size_t i = 0; i < kDrawnSizes.size(); ++i) {
            if (kDrawnSizes[i] >= wanted) {
                pick = i;
                break;
            }
        }
        QPixmap& drawn = decoded_[pick];
        if (drawn.isNull()) {
            // Named as PNG, which Qt decodes itself: guessing would load every image format plugin
            // to ask it, and keep them loaded.
            QImageReader reader(QStringLiteral(":/norvaly/norvaly-%1.png").arg(kDrawnSizes[pick]), "png");
            reader.setAutoDetectImageFormat(false);
            drawn = QPixmap::fromImage(reader.read());
        }
        if (drawn.isNull() || drawn.size() == size || size.isEmpty()) {
            return drawn;
        }
        return drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    // The icon is square: a slot of another shape (a tray gives 44 x 22 at some scales) gets it
    // at the slot's shorter side, centred, never stretched.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize side = actualSize(rect.size(), mode, state);
        QRect square(QPoint(0, 0), side);
        square.moveCenter(rect.center());
        QPixmap p = pixmap(side * ratio, mode, state);
        p.setDevicePixelRatio(ratio);
        painter->drawPixmap(square, p);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : kDrawnSizes) {
            if (size <= kLargestOffered) {
                sizes.append(QSize(size, size));
            }
        }
        return sizes;
    }

    QIconEngine* clone() const override { return new NorvalyIconEngine(*this); }
    QString key() const override { return QStringLiteral("NorvalyIconEngine"); }

  private:
    std::array<QPixmap, kDrawnSizes.size()> decoded_;
};

}  // namespace

QIcon NorvalyIcon() {
    static std::once_flag registered;
    std::call_once(registered, RegisterNorvalyResources);
    return QIcon(new NorvalyIconEngine);  // the icon owns its engine
}

}  // namespace norvaly
