/* Times the countdown as a user meets it: makes an input (XTest), waits for a top-level window of
 * CLASS to be mapped, and prints how long after THRESHOLD-MS of idle time that came; then, with the
 * window up for SETTLE-MS, makes another input and prints how long the window took to go. Used by
 * bench/countdown.sh.
 *
 *   countdownwait CLASS THRESHOLD-MS [SETTLE-MS]
 *
 * Prints "late_ms X" and "gone_ms Y"; exits 1 when a wait times out. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "xwindows.h"

static void Input(Display* d) {
    static int x = 10;
    x = x == 10 ? 20 : 10;
    XTestFakeMotionEvent(d, 0, x, x, CurrentTime);
    XSync(d, False);
}

/* Waits until `done` holds for an event, up to `limitMs`; the time of that event, or -1. */
static double WaitEvent(Display* d, double limitMs, int (*done)(Display*, XEvent*, void*), void* arg) {
    const double deadline = NowMs() + limitMs;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (done(d, &e, arg)) {
                return NowMs();
            }
        }
        const double left = deadline - NowMs();
        if (left <= 0) {
            return -1;
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)left + 1);
    }
}

struct Found {
    const char* wanted;
    Window window;
};

static int Mapped(Display* d, XEvent* e, void* arg) {
    struct Found* f = arg;
    if (e->type == MapNotify && HasClass(d, e->xmap.window, f->wanted)) {
        f->window = e->xmap.window;
        return 1;
    }
    return 0;
}

static int Gone(Display* d, XEvent* e, void* arg) {
    (void)d;
    const Window w = *(Window*)arg;
    return (e->type == UnmapNotify && e->xunmap.window == w) || (e->type == DestroyNotify && e->xdestroywindow.window == w);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: countdownwait CLASS THRESHOLD-MS [SETTLE-MS]\n", stderr);
        return 2;
    }
    const double threshold = atof(argv[2]);
    const double settle = argc > 3 ? atof(argv[3]) : 2000;
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    Input(d);
    const double start = NowMs();
    struct Found found = {argv[1], 0};
    const double mapped = WaitEvent(d, threshold + 30000, Mapped, &found);
    if (mapped < 0) {
        fprintf(stderr, "countdownwait: no %s window\n", argv[1]);
        return 1;
    }
    printf("late_ms %.3f\n", mapped - start - threshold);
    fflush(stdout);
    XSelectInput(d, found.window, StructureNotifyMask);
    struct timespec pause = {(time_t)(settle / 1000), (long)((long long)settle % 1000 * 1000000)};
    nanosleep(&pause, NULL);
    Input(d);
    const double input = NowMs();
    const double gone = WaitEvent(d, 10000, Gone, &found.window);
    if (gone < 0) {
        fputs("countdownwait: the window stayed after the input\n", stderr);
        return 1;
    }
    printf("gone_ms %.3f\n", gone - input);
    XCloseDisplay(d);
    return 0;
}
