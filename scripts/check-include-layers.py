#!/usr/bin/env python3
"""Keeps the source tree a stack: fails on an upward include between the top folders or on an
include cycle between module folders, and lists the lines that make each.

Top folders, lowest first: platform, common, protocols, media, client_core, clients, tools.
A file may include its own top folder or one below it. Inside media/, client_core/ and clients/
each module folder (media/audio, media/rtcp, media/video/h264, media/media_common/rtp,
client_core/models, clients/pc/models, clients/pc/ui/home ...: two levels down, three under
media/video, media/media_common, media/media_framework and clients/pc, four under clients/pc/ui)
must stand above the modules it includes: no include cycle between them.
Some modules are stacked by name as well (ORDERED): the media framework's engine never includes
its object kinds, even where no include runs back to make a cycle. Tests, benchmarks and fuzz
targets are not part of the stack (they may use every layer). Inside a few folders (STACKED_CLASSES)
the classes stack too: a class is its header with the sources named after it (call.h, call.cpp,
call_media.cpp), and no include cycle may run between the classes of one folder. The models of
client_core/models point at each other (a call knows its participants, each participant its
call), so there only the classes' headers stack, and no model's file includes the hub's own
header (user_models.h): the models reach the hub through its narrow interfaces, its doors. There
a model's header names the doors its class uses, and the check holds it to what the class's
files call; and a class keeps to one source unless a further one is a seam that says why it is
apart: the check asks for seams, never for cuts.

  scripts/check-include-layers.py            check; exit 1 and list the faults
  scripts/check-include-layers.py --graph    print the module arrows (module -> module: count)
"""
import os
import re
import sys

LAYERS = ["platform", "common", "protocols", "media", "client_core", "clients", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Top folders divided into module folders (two levels down), and folders inside them whose
# subfolders are modules of their own (one level below the folder).
DIVIDED_TOP = ("media", "client_core", "clients")
DIVIDED = ("media/video/", "media/media_common/", "media/media_framework/", "clients/pc/",
           "clients/pc/ui/")
# (lower, upper): the lower module must not include the upper one.
ORDERED = [("media/media_framework", "media/media_framework/kinds")]
# Folders whose classes stack as well: a class is its header with every source named after it
# (the longest header name a source's name starts with), and no include cycle may run between the
# classes of one such folder.
STACKED_CLASSES = ("client_core/models", "clients/pc/models") + tuple(
    "clients/pc/ui/" + folder for folder in ("call", "call_setup", "chat", "home", "settings",
                                             "shell", "sign_in", "startup", "widgets"))
# Folders whose classes stack by their headers alone (a source may include any header of the
# folder), with the one header of the folder that only the named classes' files may include.
HEADERS_STACKED = {"client_core/models": ("user_models.h", ("user_models", "list_receiver_gate"))}

# The hub's doors in client_core/models (the narrow interfaces its models reach it through),
# each a header of its own. A model's header names the doors its class uses in a line
# "Reaches the hub through: ..."; a call through the hub (getModelHub()->f(...), or a ModelHub*
# variable's ->f(...)) of a door's function counts as a use of that door.
DOORS_FOLDER = "client_core/models"
DOORS = {"ModelFinder": "model_finder.h", "ModelRegistry": "model_registry.h",
         "HubEvents": "hub_events.h", "HubSession": "hub_session.h",
         "HubActiveState": "hub_active_state.h", "Retirement": "retirement.h"}
DOOR_FUNCTION = re.compile(r"virtual\s+[^;{}()]*?\b(\w+)\s*\(")
DOORS_NAMED = re.compile(r"Reaches the hub through:(.*?)\(model_hub\.h\)", re.S)
HUB_VARIABLE = re.compile(r"\bModelHub\s*\*\s*(?:const\s+)?(\w+)")


def module_of(path):
    """media/, client_core/ and clients/ are divided into their module folders; every other top
    folder is one module."""
    parts = path.split("/")
    if parts[0] not in DIVIDED_TOP:
        return parts[0]
    # The deepest divided folder the path is in decides.
    depth = max([2] + [folder.count("/") + 1 for folder in DIVIDED if path.startswith(folder)])
    # A file directly inside a folder that has modules belongs to that folder itself.
    return "/".join(parts[:min(depth, len(parts) - 1)])


def class_of(top, path):
    """The class a file of a STACKED_CLASSES folder belongs to: the longest header name its own
    name starts with (call_media.cpp is the call's), else the file itself."""
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0]
    headers = [os.path.splitext(h)[0] for h in os.listdir(os.path.join(top, folder))
               if h.endswith(".h")]
    owners = [h for h in headers if stem == h or stem.startswith(h + "_")]
    return os.path.join(folder, max(owners, key=len) if owners else stem)


def source_files(top):
    for layer in LAYERS:
        for folder, dirs, files in os.walk(os.path.join(top, layer)):
            dirs[:] = sorted(d for d in dirs if d not in ("tests", "test"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), top)


def resolve(top, including, target):
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(top, candidate)):
            return candidate
    return None


def read_includes(top):
    edges = []  # (from file, line number, to file)
    for path in source_files(top):
        with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(top, path, match.group(1))
                if target and target.split("/")[0] in LAYERS:
                    edges.append((path, number, target))
    return edges


def strongly_connected(nodes, arrows):
    """Tarjan's algorithm, iterative; returns the components of more than one node."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(nodes):
        if root in index:
            continue
        work = [(root, iter(sorted(arrows.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(arrows.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def print_cycles(nodes, arrows, lines):
    """Lists each include cycle with the lines that make it; returns how many there are."""
    components = strongly_connected(nodes, arrows)
    for component in components:
        members = set(component)
        print("include cycle between modules: " + ", ".join(component))
        for a in component:
            for b in sorted(arrows.get(a, ())):
                if b in members:
                    for where in lines[(a, b)]:
                        print(f"    {where}")
    return len(components)


def check_seams(top):
    """A class of client_core/models has one source; a further one is a seam, a part a reader
    opens alone, and opens by saying why it is apart ("Apart from call.cpp because ...")."""
    folder = os.path.join(top, DOORS_FOLDER)
    hub = [os.path.join(DOORS_FOLDER, name) for name in HEADERS_STACKED[DOORS_FOLDER][1]]
    faults = 0
    for name in sorted(os.listdir(folder)):
        stem, suffix = os.path.splitext(name)
        path = os.path.join(DOORS_FOLDER, name)
        cls = class_of(top, path)
        if suffix != ".cpp" or stem == os.path.basename(cls) or cls in hub:
            continue
        with open(os.path.join(top, path), encoding="utf-8") as f:
            opening = " ".join(line[2:].strip() for line in f.read().split("\n#include")[0]
                               .splitlines() if line.startswith("//"))
        if f"Apart from {os.path.basename(cls)}.cpp because" not in opening:
            print(f"{path}: a second source of {os.path.basename(cls)} that does not say why "
                  f"it is apart (a seam's opening says \"Apart from {os.path.basename(cls)}.cpp "
                  f"because ...\"; a class cut only to pass this check comes back together)")
            faults += 1
    return faults


def check_doors(top):
    """Each model's header names the doors its class uses, and its class uses each it names."""
    folder = os.path.join(top, DOORS_FOLDER)
    door_of = {}
    for door, header in DOORS.items():
        with open(os.path.join(folder, header), encoding="utf-8") as f:
            for name in DOOR_FUNCTION.findall(f.read()):
                door_of.setdefault(name, door)
    files_of = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith((".h", ".cpp")):
            path = os.path.join(DOORS_FOLDER, name)
            files_of.setdefault(class_of(top, path), []).append(path)
    faults = 0
    for cls, paths in sorted(files_of.items()):
        header = cls + ".h"
        hub = [os.path.join(DOORS_FOLDER, name) for name in HEADERS_STACKED[DOORS_FOLDER][1]]
        if os.path.basename(header) in DOORS.values() or header not in paths or cls in hub:
            continue
        texts = {}
        for path in paths:
            with open(os.path.join(top, path), encoding="utf-8") as f:
                texts[path] = f.read()
        hubs = {v for text in texts.values() for v in HUB_VARIABLE.findall(text)}
        calls = re.compile(r"(?:\bgetModelHub\(\)|\b(?:" + "|".join(sorted(hubs | {"user"})) +
                           r")\b)\s*->\s*(\w+)\s*\(")
        used = {door_of[f] for text in texts.values() for f in calls.findall(text)
                if f in door_of}
        match = DOORS_NAMED.search(texts[header])
        named = set(re.findall(r"\w+", match.group(1).replace("//", ""))) if match else set()
        for door in sorted(named - set(DOORS)):
            print(f"{header}: names {door}, which is no door of the hub")
            faults += 1
        for door in sorted(used - named):
            print(f"{header}: its class reaches the hub through {door}, which its header "
                  f"does not name")
            faults += 1
        for door in sorted((named & set(DOORS)) - used):
            print(f"{header}: names the door {door}, which its class does not use")
            faults += 1
    return faults


def main():
    top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    edges = read_includes(top)
    arrows, lines = {}, {}
    faults = 0
    for source, number, target in edges:
        low, high = LAYERS.index(target.split("/")[0]), LAYERS.index(source.split("/")[0])
        if low > high:
            print(f"upward include: {source}:{number} includes {target}")
            faults += 1
        a, b = module_of(source), module_of(target)
        if a != b:
            arrows.setdefault(a, set()).add(b)
            lines.setdefault((a, b), []).append(f"{source}:{number} -> {target}")
    if "--graph" in sys.argv:
        for (a, b), where in sorted(lines.items()):
            print(f"{a} -> {b}: {len(where)}")
        return 0
    for low, high in ORDERED:
        for where in lines.get((low, high), []):
            print(f"include of {high} from {low}: {where}")
            faults += 1
    nodes = set(arrows) | {b for targets in arrows.values() for b in targets}
    faults += print_cycles(nodes, arrows, lines)
    class_arrows, class_lines = {}, {}
    for source, number, target in edges:
        folder = os.path.dirname(source)
        if folder not in STACKED_CLASSES or os.path.dirname(target) != folder:
            continue
        a, b = class_of(top, source), class_of(top, target)
        hub = HEADERS_STACKED.get(folder)
        if hub and os.path.basename(target) == hub[0] and a not in [
                os.path.join(folder, name) for name in hub[1]]:
            print(f"include of the hub's own header: {source}:{number} includes {target}")
            faults += 1
        if a == b or (hub and not source.endswith(".h")):
            continue
        class_arrows.setdefault(a, set()).add(b)
        class_lines.setdefault((a, b), []).append(f"{source}:{number} -> {target}")
    class_nodes = set(class_arrows) | {b for targets in class_arrows.values() for b in targets}
    faults += print_cycles(class_nodes, class_arrows, class_lines)
    faults += check_doors(top)
    faults += check_seams(top)
    if faults:
        print(f"{faults} layering fault(s)")
        return 1
    print(f"include layers: {len(edges)} includes between {len(nodes)} modules and "
          f"{len(class_nodes)} classes, none upward, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
