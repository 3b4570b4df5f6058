"""Reads the accessibility tree of one desktop (its X display and session bus, taken from the
environment it starts in) and answers the journey harness over its standard streams, one JSON
line a request and one a reply.

Requests: {"op": "snapshot", "pid": N} returns the visible nodes of the application of process N
(every application when N is 0) as a list of {id, parent, role, name, description, text, states,
x, y, width, height, app_pid}; {"op": "place", "id": N, "role": R, "name": M} returns where node N
of the last snapshot stands now ({x, y, width, height}), read from the application at once, or
{"ok": false} when it went or is another node by now; {"op": "quit"} ends the agent.

The accessibility library keeps the bus it found at start, so each desktop has an agent of its
own: a harness driving two desktops has two agents.

A snapshot is whole or refused ({"ok": false}): a node whose application did not answer in time
ends the walk rather than leaving its subtree out, which would read as a control that is gone.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import pyatspi  # noqa: E402

# How long each call waits for the application's answer (and, just after it started, for its
# first one): a client of the test build on a loaded machine can be busy for seconds between two
# of its events, and a call that timed out refuses the whole reading.
CALL_TIMEOUT_MS = 20000
STARTUP_TIMEOUT_MS = 60000

# Subtrees the user cannot see are not walked: their nodes cannot be clicked or read.
SKIP_STATES = (pyatspi.STATE_DEFUNCT,)
MAX_CHILDREN = 400


class Unanswered(Exception):
    """The application did not answer a call in time: the walk cannot be whole."""


def unanswered(error):
    text = str(error)
    return "NoReply" in text or "imeout" in text or "timed out" in text


def check(error):
    if unanswered(error):
        raise Unanswered(str(error))
    if not isinstance(error, NotImplementedError):
        sys.stderr.write("node skipped: %r\n" % error)


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    except Exception as error:
        check(error)
        return None
    try:
        return text.getText(0, -1)
    except Exception as error:
        check(error)
        return None


def node_record(node, number, parent, pid):
    states = node.getState()
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = (extents.x, extents.y, extents.width, extents.height)
    except Exception as error:
        check(error)
        box = (0, 0, 0, 0)
    try:
        role = node.getRoleName()
    except Exception as error:
        check(error)
        role = ""
    return {
        "id": number,
        "parent": parent,
        "role": role,
        "name": node.name or "",
        "description": node.description or "",
        "text": text_of(node),
        "states": [pyatspi.stateToString(s) for s in states.getStates()],
        "x": box[0],
        "y": box[1],
        "width": box[2],
        "height": box[3],
        "app_pid": pid,
    }


def walk(node, parent, pid, out, objects, depth):
    if depth > 60:
        return
    try:
        states = node.getState()
        if any(states.contains(s) for s in SKIP_STATES):
            return
        showing = states.contains(pyatspi.STATE_SHOWING)
        # Top-level windows are kept even when hidden, so that a journey can tell a window
        # that exists from one that shows.
        if not showing and parent is not None and depth > 1:
            return
        number = len(out)
        out.append(node_record(node, number, parent, pid))
        objects.append(node)
        count = min(node.childCount, MAX_CHILDREN)
    except Unanswered:
        raise
    except Exception as error:
        # A node that went while it was read (its window closed) is no longer on screen.
        check(error)
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception as error:
            check(error)
            continue
        if child is not None:
            walk(child, number, pid, out, objects, depth + 1)


def snapshot(pid, objects):
    """The visible nodes' records; objects gets the nodes themselves, in the same order."""
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for index in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(index)
            if app is None:
                continue
            app_pid = app.get_process_id()
        except Exception as error:
            check(error)
            continue
        if pid and app_pid != pid:
            continue
        walk(app, None, app_pid, out, objects, 0)
    return out


def place(objects, request):
    """Where a node of the last snapshot stands now: one call to the application, so that a click
    goes where the control is and not where it stood when the whole tree was read (seconds ago
    on a loaded machine)."""
    number = int(request.get("id", -1))
    if number < 0 or number >= len(objects):
        return {"ok": False, "error": "no node %d in the last snapshot" % number}
    node = objects[number]
    if node.getRoleName() != request.get("role") or (node.name or "") != request.get("name"):
        return {"ok": False, "error": "node %d is another node now" % number}
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return {"ok": True, "x": extents.x, "y": extents.y, "width": extents.width,
            "height": extents.height}


def main():
    Atspi.set_timeout(CALL_TIMEOUT_MS, STARTUP_TIMEOUT_MS)
    objects = []
    for line in sys.stdin:
        request = json.loads(line)
        op = request.get("op")
        if op == "quit":
            break
        try:
            if op == "snapshot":
                objects = []
                reply = {"ok": True, "nodes": snapshot(int(request.get("pid", 0)), objects)}
            elif op == "place":
                reply = place(objects, request)
            else:
                reply = {"ok": False, "error": "unknown request " + str(op)}
        except Exception as error:  # the tree changes while it is read, or went unanswered
            sys.stderr.write("%s refused: %r\n" % (op, error))
            sys.stderr.flush()
            reply = {"ok": False, "error": repr(error)}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
