/*
 * Measures how well two colours stand apart and shifts a text colour until it can be read.
 * ReadableOn asks ContrastRatio for each verdict, which compares the luminances that
 * RelativeLuminance sums from channels made linear by Linear. Candidates come from Mix. Nothing
 * here keeps state between calls.
 */
#include "platform/widgets/Contrast.h"

#include <algorithm>
#include <cmath>

namespace norvaly::platform {
namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, double amount) {
    const auto step = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(step(from.red(), to.red()), step(from.green(), to.green()), step(from.blue(), to.blue()));
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background, double ratio) {
    const QColor colour = wanted.toRgb();
    if (ContrastRatio(colour, background) >= ratio) {
        return colour;
    }
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor end = ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
    if (ContrastRatio(end, background) < ratio) {
        return end;
    }
    // The ratio grows steadily along the way to the end: halve the step until it is close.
    double low = 0.0;
    // `high` always meets the ratio and `low` never does; the check of `end` above makes that true
    // at 1.0.
    double high = 1.0;
    for (int i = 0; i < 16; ++i) {
        const double middle = (low + high) / 2;
        (ContrastRatio(Mix(colour, end, middle), background) >= ratio ? high : low) = middle;
    }
    QColor found = Mix(colour, end, high);
    // Rounding to whole channel values may have lost a little: step on until it holds.
    for (double amount = high; ContrastRatio(found, background) < ratio && amount < 1.0;) {
        // One 255th moves a channel by about one value at most; at 1.0 the colour is `end`, which
        // passed.
        amount = std::min(1.0, amount + 1.0 / 255);
        found = Mix(colour, end, amount);
    }
    return found;
}

}  // namespace norvaly::platform
