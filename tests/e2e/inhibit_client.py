#!/usr/bin/python3
"""A minimal player's request to stay awake: Inhibit(application, reason) on a session service,
held until its input ends (then UnInhibit) or it is killed (the bus drops it). It prints the cookie
once it has one.

usage: inhibit_client.py SERVICE PATH INTERFACE APPLICATION REASON"""
import sys

import dbus


def main():
    service, path, interface, application, reason = sys.argv[1:6]
    bus = dbus.SessionBus()
    inhibit = dbus.Interface(bus.get_object(service, path, introspect=False), interface)
    cookie = inhibit.Inhibit(application, reason)
    print(int(cookie), flush=True)
    sys.stdin.read()
    inhibit.UnInhibit(cookie)


if __name__ == "__main__":
    main()
