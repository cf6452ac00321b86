#pragma once
// Turns X protocol errors into a flag instead of Xlib's default of ending the process, for
// requests on windows that may vanish while we look at them.
#include <X11/Xlib.h>

namespace norvaly::platform {

// While alive, X errors on any connection of this process are recorded, not fatal.
// Main thread only; traps nest.
class X11ErrorTrap {
  public:
    explicit X11ErrorTrap(Display& display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the requests sent so far; true if any failed since the trap was set (or since
    // the last call).
    bool Failed();

  private:
    Display& display_;
    int (*previous_)(Display*, XErrorEvent*);
    int previousCount_;
};

}  // namespace norvaly::platform
