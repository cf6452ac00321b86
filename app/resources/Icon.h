#pragma once
// The program's own icon, drawn in icons/norvaly.svg and built into the binary as PNGs of the sizes that
// the tray, the window frames and the task switcher ask for.
#include <QIcon>

namespace norvaly {

// Drawn from ":/norvaly/norvaly-<size>.png", the nearest size at or above the one asked for,
// each decoded when first asked for. It offers the sizes up to 48 pixels, the ones that are shown.
QIcon NorvalyIcon();

}  // namespace norvaly
