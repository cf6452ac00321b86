/*
 * Opens and closes Xlib connections, and counts protocol errors in one process-wide counter that
 * nested traps borrow and hand back.
 */
#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>

#include "platform/x11/X11ErrorTrap.h"

namespace norvaly::platform {

namespace {

int g_errorCount = 0;

int RecordError(Display*, XErrorEvent*) {
    ++g_errorCount;
    return 0;
}

}  // namespace

void X11DisplayCloser::operator()(Display* display) const {
    XCloseDisplay(display);
}

X11DisplayPtr OpenX11Display(const char* name) {
    return X11DisplayPtr(XOpenDisplay(name));
}

X11ErrorTrap::X11ErrorTrap(Display& display) : display_(display) {
    // Errors of earlier requests belong to whoever was trapping before.
    XSync(&display_, False);
    // Saved after the sync, so errors it brings in still count for an outer trap.
    previousCount_ = g_errorCount;
    g_errorCount = 0;
    previous_ = XSetErrorHandler(&RecordError);
}

X11ErrorTrap::~X11ErrorTrap() {
    // Errors of requests still in flight must arrive before the previous handler returns.
    XSync(&display_, False);
    XSetErrorHandler(previous_);
    g_errorCount = previousCount_;
}

bool X11ErrorTrap::Failed() {
    XSync(&display_, False);
    const bool failed = g_errorCount != 0;
    g_errorCount = 0;
    return failed;
}

}  // namespace norvaly::platform
