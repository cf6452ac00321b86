/* How fast a program's window answers the window manager's _NET_WM_PING: waits for a mapped window
 * of CLASS, then pings it every 50 ms for SECONDS and prints each answer's time in ms, one a line
 * ("lost" for a ping not answered within a second). Used by bench/alarm_outage.sh.
 *
 *   pingwait CLASS SECONDS */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "xwindows.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: pingwait CLASS SECONDS\n", stderr);
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    Window w = 0;
    for (int i = 0; i < 600 && !(w = FindMapped(d, argv[1])); ++i) {
        struct timespec t = {0, 100000000};
        nanosleep(&t, NULL);
    }
    if (!w) {
        fprintf(stderr, "pingwait: no %s window\n", argv[1]);
        return 1;
    }
    // Answers are sent to the root window for its structure (and substructure redirect) listeners.
    XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
    const double end = NowMs() + atof(argv[2]) * 1000;
    for (long serial = 1; NowMs() < end; ++serial) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)ping;
        e.xclient.data.l[1] = serial;
        e.xclient.data.l[2] = (long)w;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
        const double sent = NowMs();
        double answered = -1;
        while (answered < 0 && NowMs() - sent < 1000) {
            while (XPending(d)) {
                XEvent r;
                XNextEvent(d, &r);
                if (r.type == ClientMessage && r.xclient.message_type == protocols &&
                    (Atom)r.xclient.data.l[0] == ping && r.xclient.data.l[1] == serial) {
                    answered = NowMs();
                }
            }
            if (answered < 0) {
                struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
                poll(&p, 1, 10);
            }
        }
        if (answered < 0) {
            puts("lost");
        } else {
            printf("%.3f\n", answered - sent);
        }
        fflush(stdout);
        const double next = sent + 50 - NowMs();
        if (next > 0) {
            struct timespec t = {0, (long)(next * 1e6)};
            nanosleep(&t, NULL);
        }
    }
    XCloseDisplay(d);
    return 0;
}
