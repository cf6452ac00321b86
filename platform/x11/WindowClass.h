#pragma once
// Gives a Qt window the X11 window class (WM_CLASS, class part) by which other processes find
// it, keeping Qt's instance part. Qt writes its own class whenever it creates the native
// window, so call this each time the window is shown.
class QWidget;

namespace norvaly::platform {

// Does nothing on a platform without an X11 display (offscreen, Wayland).
void SetWindowClass(QWidget& window, const char* className);

}  // namespace norvaly::platform
