#!/usr/bin/python3
# Prints what the applications on the session bus show, through the accessibility tree
# (AT-SPI): one line per showing accessible, indented two spaces a level, "role<TAB>name".
# Each application's line is "application<TAB>name". The tests read what the real program
# shows a user with it.
#
#   atspi_tree.py [seconds]
#
# Waits (at most the seconds given, 60 by default) until an application shows a window, then
# prints every application's tree; exits 1 when none showed one in time.
import sys
import time

import pyatspi


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def lines(accessible, depth, out):
    try:
        role = accessible.getRoleName()
        name = accessible.name or ""
    except Exception:
        return
    out.append("  " * depth + role + "\t" + name.replace("\n", " "))
    try:
        count = accessible.childCount
    except Exception:
        return
    for index in range(min(count, 500)):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None and showing(child):
            lines(child, depth + 1, out)


def windows():
    out = []
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is None:
            continue
        frames = [w for w in application if w is not None and showing(w)]
        if not frames:
            continue
        out.append("application\t" + (application.name or ""))
        for frame in frames:
            lines(frame, 1, out)
    return out


def main():
    limit = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    end = time.monotonic() + limit
    while True:
        found = windows()
        if found or time.monotonic() > end:
            break
        time.sleep(0.2)
    print("\n".join(found))
    return 0 if found else 1


sys.exit(main())
