"""Reads the accessibility tree of one desktop (its X display and session bus, taken from the
environment it starts in) and answers the journey harness over its standard streams, one JSON
line a request and one a reply.

Requests: {"op": "snapshot", "pid": N} returns the visible nodes of the application of process N
(every application when N is 0) as a list of {id, parent, role, name, description, text, states,
x, y, width, height, app_pid}; {"op": "quit"} ends the agent.

The accessibility library keeps the bus it found at start, so each desktop has an agent of its
own: a harness driving two desktops has two agents.
"""
import json
import sys

import pyatspi

# Subtrees the user cannot see are not walked: their nodes cannot be clicked or read.
SKIP_STATES = (pyatspi.STATE_DEFUNCT,)
MAX_CHILDREN = 400


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    except Exception:
        return None
    try:
        return text.getText(0, -1)
    except Exception:
        return None


def node_record(node, number, parent, pid):
    states = node.getState()
    try:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = (extents.x, extents.y, extents.width, extents.height)
    except Exception:
        box = (0, 0, 0, 0)
    try:
        role = node.getRoleName()
    except Exception:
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


def walk(node, parent, pid, out, depth):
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
        count = min(node.childCount, MAX_CHILDREN)
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            walk(child, number, pid, out, depth + 1)


def snapshot(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for index in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(index)
            if app is None:
                continue
            app_pid = app.get_process_id()
        except Exception:
            continue
        if pid and app_pid != pid:
            continue
        walk(app, None, app_pid, out, 0)
    return out


def main():
    for line in sys.stdin:
        request = json.loads(line)
        op = request.get("op")
        if op == "quit":
            break
        try:
            if op == "snapshot":
                reply = {"ok": True, "nodes": snapshot(int(request.get("pid", 0)))}
            else:
                reply = {"ok": False, "error": "unknown request " + str(op)}
        except Exception as error:  # the tree changes while it is read
            reply = {"ok": False, "error": repr(error)}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
