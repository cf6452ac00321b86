/* The least an idle watch can cost on X: waits on SYNC IDLETIME alarms and nothing else. A
 * positive-transition alarm at the start of the last minute of a 30-minute period, a negative one
 * once it fired (the return); it reads the counter only when an alarm comes. A yardstick for
 * bench/idle_cpu.sh. */
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

static XSyncAlarm Alarm(Display* d, XSyncCounter counter, XSyncTestType test, long long value) {
    XSyncAlarmAttributes a;
    memset(&a, 0, sizeof a);
    a.trigger.counter = counter;
    a.trigger.value_type = XSyncAbsolute;
    XSyncIntsToValue(&a.trigger.wait_value, (unsigned)(value & 0xFFFFFFFF), (int)(value >> 32));
    a.trigger.test_type = test;
    XSyncIntToValue(&a.delta, 0);
    a.events = True;
    return XSyncCreateAlarm(d, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta |
                                   XSyncCAEvents,
                            &a);
}

int main(void) {
    Display* d = XOpenDisplay(NULL);
    int eventBase, errorBase, major, minor, n;
    if (d == NULL || !XSyncQueryExtension(d, &eventBase, &errorBase) || !XSyncInitialize(d, &major, &minor)) {
        fputs("xsync_wait: no display or no SYNC\n", stderr);
        return 2;
    }
    XSyncCounter idle = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(d, &n);
    for (int i = 0; i < n; ++i) {
        if (strcmp(counters[i].name, "IDLETIME") == 0) {
            idle = counters[i].counter;
        }
    }
    XSyncFreeSystemCounterList(counters);
    if (idle == 0) {
        return 2;
    }
    const long long lastMinute = 29LL * 60 * 1000;
    Alarm(d, idle, XSyncPositiveTransition, lastMinute);
    XSyncAlarm back = Alarm(d, idle, XSyncNegativeTransition, -1);
    XFlush(d);
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == eventBase + XSyncAlarmNotify) {
                XSyncValue v;
                XSyncQueryCounter(d, idle, &v);
                XSyncAlarmAttributes a;
                XSyncIntsToValue(&a.trigger.wait_value, lastMinute - 1 & 0xFFFFFFFF, 0);
                XSyncChangeAlarm(d, back, XSyncCAValue, &a);
            }
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, -1);
    }
}
