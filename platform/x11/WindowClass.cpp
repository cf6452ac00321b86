/*
 * Rewrites a window's WM_CLASS with a new class part, first reading the instance part because Xlib
 * sets both together.
 */
#include "platform/x11/WindowClass.h"

// Qt before Xlib: Xlib's macros break Qt's headers.
#include <QGuiApplication>
#include <QWidget>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace norvaly::platform {

void SetWindowClass(QWidget& window, const char* className) {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) {
        return;
    }
    const auto id = static_cast<Window>(window.winId());
    XClassHint current{};
    std::string instance;
    if (XGetClassHint(display, id, &current) != 0 && current.res_name != nullptr) {
        instance = current.res_name;
    }
    // Xlib allocated both strings, so each is freed once the instance name has been copied.
    if (current.res_name != nullptr) {
        XFree(current.res_name);
    }
    if (current.res_class != nullptr) {
        XFree(current.res_class);
    }
    // A window with no usable instance name yet gets the application's name instead.
    if (instance.empty()) {
        instance = QGuiApplication::applicationName().toLocal8Bit().toStdString();
    }
    XClassHint hint{};
    hint.res_name = instance.data();
    hint.res_class = const_cast<char*>(className);
    XSetClassHint(display, id, &hint);
    // Xlib only queues the change; flushing sends it now, so other processes can soon find the
    // window by its class.
    XFlush(display);
}

}  // namespace norvaly::platform
