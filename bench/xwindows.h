/* What the benchmarks' X clients share: a monotonic clock, the WM_CLASS match, the error handler
 * for windows that go away under a query, and the search for a mapped top-level window. */
#ifndef NORVALY_BENCH_XWINDOWS_H
#define NORVALY_BENCH_XWINDOWS_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>
#include <time.h>

static inline long long NowNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static inline double NowMs(void) { return NowNs() / 1e6; }

/* Whether either part of the window's WM_CLASS (instance or class) is `wanted`. */
static inline int HasClass(Display* d, Window w, const char* wanted) {
    XClassHint hint;
    if (!XGetClassHint(d, w, &hint)) {
        return 0;
    }
    const int match = (hint.res_name && strcmp(hint.res_name, wanted) == 0) ||
                      (hint.res_class && strcmp(hint.res_class, wanted) == 0);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

static inline int IgnoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;  /* a window that went away between the event and the query */
    return 0;
}

/* A viewable child of the root window whose WM_CLASS has `wanted`, or 0. */
static inline Window FindMapped(Display* d, const char* wanted) {
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                HasClass(d, children[i], wanted)) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

#endif
