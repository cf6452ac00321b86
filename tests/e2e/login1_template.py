"""python-dbusmock's logind template, made to follow the real logind where the program looks:
BlockInhibited (and DelayInhibited) list the kinds of the locks taken with Inhibit, and change,
with PropertiesChanged, when a lock is taken and when its holder closes the descriptor. So the
real `systemd-inhibit` can hold the fake's locks."""
import os

import dbus
from gi.repository import GLib

from dbusmock import mockobject
from dbusmock.templates import logind as _logind
from dbusmock.templates.logind import *  # noqa: F401,F403  (the template's methods and names)

MAIN_IFACE = _logind.MAIN_IFACE


def load(mock, parameters):
    _logind.load(mock, parameters)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({"BlockInhibited": "", "DelayInhibited": ""}, signature="sv"))


def _locks():
    if not hasattr(mockobject, "inhibitors"):
        mockobject.inhibitors = []
    return mockobject.inhibitors


def _publish(mock):
    kinds = {"block": [], "delay": []}
    for what, _who, _why, mode, _uid, _pid in _locks():
        for kind in str(what).split(":"):
            if kind and mode in kinds and kind not in kinds[mode]:
                kinds[mode].append(kind)
    mock.UpdateProperties(MAIN_IFACE, {"BlockInhibited": ":".join(kinds["block"]),
                                       "DelayInhibited": ":".join(kinds["delay"])})


@dbus.service.method(MAIN_IFACE, in_signature="ssss", out_signature="h")
def Inhibit(self, what, who, why, mode):
    if mode not in ("block", "delay"):
        raise dbus.exceptions.DBusException("Invalid inhibitor mode %s" % mode,
                                            name="org.freedesktop.DBus.Error.InvalidArgs")
    fd_r, fd_w = os.pipe()
    lock = (what, who, why, mode, dbus.UInt32(0), dbus.UInt32(0))
    _locks().append(lock)

    def dropped(fd, _cond):
        os.close(fd)
        _locks().remove(lock)
        _publish(self)
        return False

    GLib.unix_fd_add_full(GLib.PRIORITY_HIGH, fd_r, GLib.IO_HUP | GLib.IO_ERR, dropped)
    GLib.idle_add(os.close, fd_w)
    _publish(self)
    return dbus.types.UnixFd(fd_w)
