#pragma once
// Where a top-level window goes so that the user sees all of it, title bar and buttons: wholly on
// one screen's free area (without panels and docks), on a screen that is still there.
#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

namespace norvaly::platform {

// `frame` moved into `area`, its size cut to the area's where it is larger (the caller lays its
// window out for the cut size); a frame still too large keeps its top left corner, where the
// title bar is, inside the area.
QRect FitInto(const QRect& frame, const QRect& area);

// True when `frame` lies wholly inside one of `areas`.
bool WhollyOnOne(const QRect& frame, const QList<QRect>& areas);

// The area `frame` belongs on: the one that holds the most of it; where none holds any of it
// (its monitor went away), `fallback`.
QRect AreaFor(const QRect& frame, const QList<QRect>& areas, const QRect& fallback);

// The free areas of the screens there are now, and the primary screen's (empty without screens).
QList<QRect> AvailableAreas();
QRect PrimaryArea();

// The frame the window manager gives `window`; before the window has been framed (it was never
// shown), a generous estimate from the font, so that a first placement leaves room for a title bar.
QMargins FrameMarginsOf(const QWidget& window);
// Whether the window manager has told the frame (false: FrameMarginsOf estimates it).
bool FrameKnown(const QWidget& window);

}  // namespace norvaly::platform
