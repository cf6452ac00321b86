#pragma once
// An Xlib connection of our own. Xlib's headers stay out of here: their macros (None, Bool,
// Status) clash with Qt's.
#include <memory>

typedef struct _XDisplay Display;

namespace norvaly::platform {

struct X11DisplayCloser {
    void operator()(Display* display) const;
};
using X11DisplayPtr = std::unique_ptr<Display, X11DisplayCloser>;

// nullptr names $DISPLAY. Returns null when the display cannot be opened.
X11DisplayPtr OpenX11Display(const char* name = nullptr);

}  // namespace norvaly::platform
