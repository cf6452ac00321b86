#pragma once
// The program's own icon, drawn in icons/norvaly.svg and built into the binary as PNGs of the sizes that
// the tray, the window frames and the task switcher ask for.
#include <QIcon>

namespace norvaly {

// Every size under ":/norvaly/norvaly-<size>.png"; Qt picks the nearest one for each use.
QIcon NorvalyIcon();

}  // namespace norvaly
