#!/usr/bin/python3
"""A stand-in for systemd-logind that records the calls it gets (python-dbusmock's logind
template, with the locks of Inhibit in BlockInhibited as the real one: login1_template.py). It refuses to start unless it is on the private system bus of an end-to-end run:
DBUS_SYSTEM_BUS_ADDRESS must name exactly the socket under the run's own temp directory."""
import os
import sys

REAL_SOCKETS = ("/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: fake_login1.py RUN_DIR LOG_FILE")
    run_dir, log_file = os.path.realpath(sys.argv[1]), sys.argv[2]
    expected = "unix:path=" + os.path.join(run_dir, "system", "system_bus_socket")
    address = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS", "")
    tmp = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
    socket_path = address[len("unix:path="):]
    if (address != expected or not run_dir.startswith(tmp + os.sep) or
            os.path.realpath(socket_path) in REAL_SOCKETS or not os.path.exists(socket_path)):
        sys.exit("fake_login1: refusing to start: DBUS_SYSTEM_BUS_ADDRESS=%r is not the private bus %r"
                 % (address, expected))
    template = os.path.join(os.path.dirname(os.path.realpath(__file__)), "login1_template.py")
    os.execv(sys.executable, [sys.executable, "-m", "dbusmock", "--system", "--template", template,
                              "--logfile", log_file])


if __name__ == "__main__":
    main()
