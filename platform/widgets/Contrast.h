#pragma once
// Text colours that stay readable on their background: the contrast ratio of two colours as
// the web's accessibility guidelines define it, and a colour moved just far enough towards
// black or white to reach a wanted ratio.
#include <QColor>

namespace norvaly::platform {

// What small bold text needs to be read by most people.
inline constexpr double kReadableContrast = 4.5;

double RelativeLuminance(const QColor& colour);
// From 1 (the same) to 21 (black on white), whichever is lighter.
double ContrastRatio(const QColor& a, const QColor& b);
// `wanted` where it already reads on `background`; otherwise the least change of it towards black
// or white (the side with more room) that reaches `ratio`, or that end itself where none does.
QColor ReadableOn(const QColor& wanted, const QColor& background, double ratio = kReadableContrast);

}  // namespace norvaly::platform
