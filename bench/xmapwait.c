/* Waits on the X display for a top-level window of a given WM_CLASS to be mapped, the way a user
 * first sees it. Used by the benchmarks to time start-up and to leave a window as a user would.
 *
 *   xmapwait [-t SECONDS] [-x] CLASS [-- PROGRAM ARGS...]
 *
 * With a program: selects the events first, then forks and execs it, and prints the nanoseconds from
 * just before the exec to the MapNotify of its window; the program is then ended with SIGTERM (with
 * -x: left running). Without a program: waits for such a window (one already mapped counts), then
 * with -x asks it to close through WM_DELETE_WINDOW, as a window manager's close button does.
 * CLASS matches either part of WM_CLASS (instance or class). Exits 1 when the wait times out. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "xwindows.h"

static void AskToClose(Display* d, Window w) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

int main(int argc, char** argv) {
    double timeout = 60;
    int keepOrClose = 0;
    int opt;
    while ((opt = getopt(argc, argv, "+t:x")) != -1) {
        if (opt == 't') {
            timeout = atof(optarg);
        } else if (opt == 'x') {
            keepOrClose = 1;
        } else {
            return 2;
        }
    }
    if (optind >= argc) {
        fputs("usage: xmapwait [-t SECONDS] [-x] CLASS [-- PROGRAM ARGS...]\n", stderr);
        return 2;
    }
    const char* wanted = argv[optind++];
    if (optind < argc && strcmp(argv[optind], "--") == 0) {
        ++optind;
    }
    char** program = optind < argc ? argv + optind : NULL;

    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        fputs("xmapwait: cannot open the X display\n", stderr);
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    pid_t child = -1;
    const long long start = NowNs();
    if (program != NULL) {
        child = fork();
        if (child == 0) {
            close(ConnectionNumber(d));
            execvp(program[0], program);
            _exit(127);
        }
    }
    Window found = program == NULL ? FindMapped(d, wanted) : 0;
    long long mapped = found ? NowNs() : 0;
    const long long deadline = start + (long long)(timeout * 1e9);
    while (!found) {
        while (!found && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && HasClass(d, e.xmap.window, wanted)) {
                mapped = NowNs();
                found = e.xmap.window;
            }
        }
        if (found) {
            break;
        }
        const long long left = deadline - NowNs();
        if (left <= 0) {
            break;
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)(left / 1000000 + 1));
    }
    int rc = 0;
    if (!found) {
        fprintf(stderr, "xmapwait: no window of class %s was mapped within %.0f s\n", wanted, timeout);
        rc = 1;
    } else if (program != NULL) {
        printf("%lld\n", mapped - start);
    } else if (keepOrClose) {
        AskToClose(d, found);
    }
    fflush(stdout);
    if (child > 0 && !keepOrClose) {
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
    }
    XCloseDisplay(d);
    return rc;
}
