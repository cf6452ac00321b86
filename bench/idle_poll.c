/* The least a program can do to watch the idle time: ask the X screen saver every 100 ms.
 * The yardstick for bench/idle_cpu.sh. */
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <stdio.h>
#include <time.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fputs("idle_poll: cannot open the X display\n", stderr);
        return 1;
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const struct timespec period = {0, 100 * 1000 * 1000};
    volatile unsigned long idle = 0;
    for (;;) {
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
            idle = info->idle;
        }
        nanosleep(&period, NULL);
    }
    (void)idle;
    return 0;
}
