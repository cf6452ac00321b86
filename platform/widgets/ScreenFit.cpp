#include "platform/widgets/ScreenFit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace norvaly::platform {
namespace {

qint64 Overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// A screen's free area in whole logical pixels that lie wholly on it: at a fractional scale Qt rounds
// the screen's size, which can reach up to a device pixel past its edge.
QRect AreaOf(const QScreen& screen) {
    const QRect area = screen.availableGeometry();
    const qreal ratio = screen.devicePixelRatio();
    return ratio == std::floor(ratio) ? area : area.adjusted(0, 0, -1, -1);
}

}  // namespace

QRect FitInto(const QRect& frame, const QRect& area) {
    if (area.isEmpty()) {
        return frame;
    }
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

bool WhollyOnOne(const QRect& frame, const QList<QRect>& areas) {
    return std::any_of(areas.begin(), areas.end(),
                       [&frame](const QRect& area) { return area.contains(frame); });
}

QRect AreaFor(const QRect& frame, const QList<QRect>& areas, const QRect& fallback) {
    QRect best = fallback;
    qint64 most = 0;
    for (const QRect& area : areas) {
        const qint64 overlap = Overlap(frame, area);
        if (overlap > most) {
            most = overlap;
            best = area;
        }
    }
    return best;
}

QList<QRect> AvailableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(AreaOf(*screen));
    }
    return areas;
}

QRect PrimaryArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? AreaOf(*screen) : QRect();
}

bool FrameKnown(const QWidget& window) {
    // Known once the window manager has framed the window; while hidden it may be forgotten again.
    const QWindow* handle = window.windowHandle();
    return handle != nullptr && !handle->frameMargins().isNull();
}

QMargins FrameMarginsOf(const QWidget& window) {
    if (FrameKnown(window)) {
        return window.windowHandle()->frameMargins();
    }
    // Window managers draw their title bars in a font of about the size of ours.
    const int line = QFontMetrics(window.font()).height();
    const int edge = std::max(2, line / 3);
    return {edge, 2 * line + edge, edge, edge};
}

}  // namespace norvaly::platform
