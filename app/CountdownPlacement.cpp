/*
 * Works on plain rectangles and asks no screen: one function picks a monitor's index by overlap,
 * then by containment, and the others compute a top left corner, centring first and then clamping.
 */
#include "app/CountdownPlacement.h"

#include <algorithm>

namespace norvaly {

std::size_t ChooseCountdownMonitor(const std::vector<QRect>& monitors, std::size_t primary,
                                   const std::optional<QRect>& activeWindow,
                                   const std::optional<QPoint>& pointer) {
    if (activeWindow) {
        std::size_t best = monitors.size();
        long long bestArea = 0;
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const QRect shared = monitors[i].intersected(*activeWindow);
            const long long area = shared.isEmpty() ? 0 : 1LL * shared.width() * shared.height();
            // Strictly greater, so a tie keeps the earlier monitor; with no overlap, best stays at
            // monitors.size() and the pointer decides.
            if (area > bestArea) {
                best = i;
                bestArea = area;
            }
        }
        if (best < monitors.size()) {
            return best;
        }
    }
    if (pointer) {
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            if (monitors[i].contains(*pointer)) {
                return i;
            }
        }
    }
    return primary < monitors.size() ? primary : 0;
}

QPoint KeptWithin(const QRect& area, const QRect& window) {
    // The max is applied last, so the left or top edge wins: with area left 0, width 400 and
    // window width 500, min gives at most -100 and max returns 0.
    return {std::max(area.left(), std::min(window.x(), area.left() + area.width() - window.width())),
            std::max(area.top(), std::min(window.y(), area.top() + area.height() - window.height()))};
}

QPoint CentredWithin(const QRect& area, const QSize& size) {
    const QPoint centred(area.x() + (area.width() - size.width()) / 2,
                         area.y() + (area.height() - size.height()) / 2);
    return KeptWithin(area, QRect(centred, size));
}

}  // namespace norvaly
