#pragma once
// The user's pause as the settings window shows it: its entries in the tray menu and its line on
// the General page.
#include <QString>

class QMenu;

namespace norvaly {

namespace platform {
class PauseHoldOff;
}

// Adds "Pause for 1 hour", "Pause for 2 hours" and "Resume" (enabled while paused) to `menu`.
void AddPauseItems(QMenu& menu, platform::PauseHoldOff& pause);

// "Paused until 21:30" (local time) while paused, else empty.
QString PausedLine(const platform::PauseHoldOff& pause);

}  // namespace norvaly
