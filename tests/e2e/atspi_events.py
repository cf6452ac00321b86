"""Prints the AT-SPI events the end-to-end tests look for, one a line: KIND ROLE NAME."""
import sys

import pyatspi


def on_event(event):
    try:
        role = event.source.getRoleName().replace(" ", "-")
        name = event.source.name or ""
    except Exception:
        return
    print(event.type, role, name, flush=True)


for kind in ("object:property-change:accessible-name", "object:state-changed:showing", "window:create",
             "object:children-changed:add"):
    pyatspi.Registry.registerEventListener(on_event, kind)
print("listening", flush=True)
sys.stdout.flush()
pyatspi.Registry.start()
