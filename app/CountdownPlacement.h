#pragma once
// Where the countdown window goes: on the monitor the user is at, wholly inside it.
//
// The user is taken to be at the monitor that holds most of the active window (where the
// keyboard goes, so where they were looking when they last typed); without one, where the
// pointer is; without either, the primary monitor. Monitors are given by their areas, in the
// same pixels as the window and the pointer.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <optional>
#include <vector>

namespace norvaly {

// An index into `monitors` (not empty); `primary` is used when nothing else decides.
std::size_t ChooseCountdownMonitor(const std::vector<QRect>& monitors, std::size_t primary,
                                   const std::optional<QRect>& activeWindow,
                                   const std::optional<QPoint>& pointer);

// The top left of a window of `size` centred in `area`, moved in so that none of it is outside
// (its top left corner stays inside where it is larger than the area).
QPoint CentredWithin(const QRect& area, const QSize& size);

// The top left of `window` moved just far enough to be wholly inside `area` (its top left corner
// where it is larger).
QPoint KeptWithin(const QRect& area, const QRect& window);

}  // namespace norvaly
