"""The journey harness: the real desktop client driven as a person drives it.

Each client runs on a desktop of its own: a private X server (Xvfb), a private session bus with
the accessibility bus behind it, and a private sound server with two null sinks. The harness reads
what the client shows through its accessibility tree (an agent process per desktop, see
atspi_agent.py) and acts only through the X server: mouse clicks at the middle of what it found
and keys typed by xdotool. Every wait is for something to show (or to go), never a fixed time.

A journey program makes a Journeys, starts the test server and its clients through it, and runs
its journeys in order (Journeys.run); a journey finds controls with Client.wait_for and click by
role and accessible name, types with Client.type and key, and waits with wait_until. The journey
programs beside this file (home_journeys.py, call_journeys.py, shaped_call_journey.py) show it.
"""
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import x_pixels

HERE = os.path.dirname(os.path.abspath(__file__))

# Deadlines are generous: the client of the test build runs under the address and undefined
# behaviour sanitizers, on a machine shared by many builds. ZV_JOURNEY_SLOWNESS scales them.
SLOWNESS = float(os.environ.get("ZV_JOURNEY_SLOWNESS", "1"))
DEFAULT_WAIT = 60 * SLOWNESS
START_WAIT = 180 * SLOWNESS
# How long a call rings: until the journey's longest chain of waits between the call and the
# callee's click has passed: the alert, its ringtone, the running call under it (a call that
# arrives during another) and the button (on a loaded machine a callee's alert showed 22 s
# after the call and was clicked 13 s later). A journey about unanswered calls has the server
# time the ringing out once it has seen it (TestServer.time_out_ringing).
RING_SECONDS = 2 * (START_WAIT + DEFAULT_WAIT)


class JourneyFailure(AssertionError):
    pass


def log(text):
    sys.stdout.write("[%s] %s\n" % (time.strftime("%H:%M:%S"), text))
    sys.stdout.flush()


def wait_until(check, timeout=None, interval=0.25, what="a condition"):
    """Polls check() until it returns something true; returns that, or raises JourneyFailure
    naming what did not happen."""
    timeout = DEFAULT_WAIT if timeout is None else timeout
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = check()
            if result:
                return result
        except JourneyFailure as error:
            last_error = error
        if time.monotonic() >= end:
            raise JourneyFailure("waited %.0f s for %s%s" % (
                timeout, what, (": " + str(last_error)) if last_error else ""))
        time.sleep(interval)


def _end_with_parent():
    """Run in each child before it starts: the kernel ends it (SIGTERM) when the harness ends,
    however the harness ends (a test timeout kills it)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Process:
    """A child process with its output in a log file; stopped by its own id only."""

    def __init__(self, name, command, log_path, env=None, pass_fds=(), stdin=subprocess.DEVNULL):
        self.name = name
        self.log_path = log_path
        self.log_file = open(log_path, "ab")
        self.popen = subprocess.Popen(command, stdout=self.log_file, stderr=subprocess.STDOUT,
                                      stdin=stdin, env=env, pass_fds=pass_fds,
                                      preexec_fn=_end_with_parent)

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    # A client asked to end signs out first; on a loaded 2-core machine that took over 30 s.
    def stop(self, timeout=90):
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGTERM)
            if self.wait(timeout * SLOWNESS) is None:
                self.popen.kill()
                self.popen.wait()
        if self.popen.stdin:
            # What was still buffered for a process that has ended cannot be written.
            try:
                self.popen.stdin.close()
            except (BrokenPipeError, ValueError):
                pass
        self.log_file.close()
        return self.popen.returncode

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


def read_line_from_fd(fd, timeout, what):
    """Reads one line a starting program writes to the pipe fd (its display, its address)."""
    data = b""
    end = time.monotonic() + timeout
    import select
    while b"\n" not in data:
        left = end - time.monotonic()
        if left <= 0:
            raise JourneyFailure("%s did not say where it listens" % what)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise JourneyFailure("%s ended before it said where it listens" % what)
            data += chunk
    os.close(fd)
    return data.split(b"\n")[0].decode().strip()


class TestServer:
    """The test conferencing server (XMPP with the management server and mix halls), with the
    accounts named (password "pw"); options are more of its command line (--address=...)."""

    def __init__(self, folder, accounts=("user", "other"), program=None, options=()):
        self.folder = folder
        self.certificate = os.path.join(folder, "server-certificate.pem")
        program = program or os.environ["ZV_TEST_SERVER_PROGRAM"]
        ring = "--ring-seconds=%d" % RING_SECONDS
        self.process = Process("test server", [program, "--certificate=" + self.certificate, ring] +
                               list(options) + list(accounts), os.path.join(folder, "server.log"),
                               stdin=subprocess.PIPE)
        self.address, port = wait_until(self._port_line, START_WAIT,
                                        what="the test server's port")
        self.port = int(port)

    def _port_line(self):
        if not self.process.running():
            raise JourneyFailure("the test server ended: " + self.process.log()[-2000:])
        match = re.search(r"Test conferencing server on ([0-9.]+):(\d+)", self.process.log())
        return match.groups() if match else None

    def log(self):
        return self.process.log()

    def time_out_ringing(self):
        """Every call that rings now stops ringing, unanswered, as when its ring time passes;
        returns how many did, once the server has ended them."""
        found = self._command(b"time-out-ringing", r"^Ringing timed out: (\d+)$", DEFAULT_WAIT,
                              "the test server to time the ringing out")
        return int(found)

    def restart_xmpp(self):
        """The XMPP service goes down and comes back on the same port, every session lost, while
        the calls' media and the management state stay; returns once it is back."""
        found = self._command(b"restart-xmpp", r"^XMPP restart(ed| failed: .*)$", START_WAIT,
                              "the test server to restart its XMPP service")
        if found != "ed":
            raise JourneyFailure("the test server's XMPP restart failed")

    def _command(self, command, answer, timeout, what):
        """Gives the server a command on its standard input; returns the group of the first
        line of its log after that which matches answer."""
        answer = re.compile(answer, re.M)
        before = len(answer.findall(self.log()))
        self.process.popen.stdin.write(command + b"\n")
        self.process.popen.stdin.flush()
        return wait_until(lambda: answer.findall(self.log())[before:], timeout, what=what)[0]

    def stop(self):
        self.process.stop()


class Node:
    """One visible thing of the client's accessibility tree, as it was when last read."""

    def __init__(self, record, tree):
        self.__dict__.update(record)
        self.tree = tree

    @property
    def showing(self):
        return "showing" in self.states

    @property
    def enabled(self):
        return "enabled" in self.states or "sensitive" in self.states

    @property
    def checked(self):
        return "checked" in self.states

    @property
    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)

    def label(self):
        """What a person reads on it: its name, else its text."""
        return self.name or (self.text or "")

    def contains(self, x, y):
        return self.x <= x < self.x + self.width and self.y <= y < self.y + self.height

    def clip(self):
        """The scroll area's viewport that holds this node but does not show its middle (the
        nearest ancestor that does not hold the middle and has a scroll bar beside it), or
        None when the middle shows."""
        x, y = self.centre
        for node in self.ancestors():
            if node.width > 0 and node.height > 0 and not node.contains(x, y):
                return node if node.beside_scroll_bar() else None
        return None

    def beside_scroll_bar(self):
        siblings = [n for n in self.tree.nodes if n.parent == self.parent and n is not self]
        return any(n.role == "scroll bar" or any(c.role == "scroll bar" and c.parent == n.id
                                                 for c in self.tree.nodes)
                   for n in siblings)

    def ancestors(self):
        node = self
        while node.parent is not None:
            node = self.tree.nodes[node.parent]
            yield node

    def descendants(self):
        return [n for n in self.tree.nodes if self in list(n.ancestors())]

    def __eq__(self, other):
        return isinstance(other, Node) and other.id == self.id and other.tree is self.tree

    def __hash__(self):
        return hash((id(self.tree), self.id))

    def __repr__(self):
        return "<%s %r%s at %d,%d %dx%d>" % (self.role, self.name,
                                             (" text=%r" % self.text) if self.text else "",
                                             self.x, self.y, self.width, self.height)


def _matches(value, pattern):
    if pattern is None:
        return True
    if value is None:
        return False
    if hasattr(pattern, "search"):
        return pattern.search(value) is not None
    return value == pattern


class Tree:
    """A reading of the accessibility tree of one client."""

    def __init__(self, records):
        self.nodes = [None] * len(records)
        for record in records:
            self.nodes[record["id"]] = Node(record, self)

    def find_all(self, name=None, role=None, text=None, label=None, description=None,
                 within=None, showing=True, states=()):
        """Nodes whose name, role, text, label (name or text) and description (a tool tip)
        match: a string matches exactly, a compiled pattern by search; every state named is
        set."""
        scope = within.descendants() if within is not None else self.nodes
        found = []
        for node in scope:
            if showing and node.parent is not None and not node.showing:
                continue
            if (_matches(node.name, name) and _matches(node.role, role) and
                    _matches(node.text, text) and _matches(node.label(), label) and
                    _matches(node.description, description) and
                    all(s in node.states for s in states)):
                found.append(node)
        return found

    def find(self, **query):
        found = self.find_all(**query)
        return found[0] if found else None

    def windows(self):
        """The top-level windows (the children of the application; the bridge calls a plain
        top-level widget a filler), named by their titles."""
        return [n for n in self.nodes if n.parent is not None and
                self.nodes[n.parent].role == "application"]

    CONTROL_ROLES = ("push button", "toggle button", "check box", "radio button", "text",
                     "password text", "combo box", "spin button", "slider", "menu item")

    def nameless_controls(self):
        """Controls that show but have no accessible name: a screen reader could not tell what
        they are, nor could a journey find them."""
        return [n for n in self.nodes if n.role in self.CONTROL_ROLES and n.showing and
                not n.name and n.width > 0 and n.height > 0]

    def texts(self):
        """Every name and text that shows, for failure messages."""
        out = []
        for node in self.nodes:
            if node.parent is not None and not node.showing:
                continue
            for value in (node.name, node.text):
                if value and value not in out:
                    out.append(value)
        return out

    def dump(self):
        lines = []
        for node in self.nodes:
            depth = len(list(node.ancestors()))
            lines.append("%s%r %s" % ("  " * depth, node, ",".join(
                s for s in node.states if s in ("focused", "checked", "selected", "enabled"))))
        return "\n".join(lines)


def describe(query):
    parts = []
    for key, value in query.items():
        if key == "within":
            continue
        if hasattr(value, "pattern"):
            value = "/%s/" % value.pattern
        parts.append("%s=%r" % (key, value))
    return " ".join(parts)


class Desktop:
    """A private X server, session bus (with the accessibility bus it starts on demand) and
    sound server, and the accessibility agent reading that desktop."""

    # Set by a program that runs in a network namespace of its own: the X server then takes a
    # display number by its lock file (see _start_numbered_xvfb).
    numbered_displays = False

    def __init__(self, folder, screen="1280x1024x24"):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.processes = []
        # Where the pointer stands (x, y), once known.
        self.pointer = None
        self.xvfb, self.display = self.start_x_server(screen)
        if self.xvfb is not None:
            self.processes.append(self.xvfb)
        # The accessibility bus launcher, which the session bus starts on demand, puts its bus
        # in the runtime folder it inherits (else in the home folder's cache, which every
        # desktop of the machine would share) and names it on the X display.
        self.runtime = os.path.join(folder, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        bus_env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DISPLAY=self.display,
                       HOME=self.runtime)
        read_end, write_end = os.pipe()
        # The bus listens on a file, not an abstract socket: abstract sockets belong to a network
        # namespace, and a client may run in another one (the shaped-link journey).
        self.bus = Process("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                           "--address=unix:dir=" + self.runtime,
                                           "--print-address=%d" % write_end],
                           os.path.join(folder, "bus.log"), env=bus_env, pass_fds=(write_end,))
        os.close(write_end)
        self.processes.append(self.bus)
        self.bus_address = read_line_from_fd(read_end, START_WAIT, "dbus-daemon")
        self.pulse_folder = os.path.join(folder, "pulse")
        os.makedirs(self.pulse_folder, exist_ok=True)
        self.pulse_server = "unix:" + os.path.join(self.pulse_folder, "native")
        with open(os.path.join(self.pulse_folder, "default.pa"), "w") as f:
            f.write("load-module module-native-protocol-unix socket=%s/native auth-anonymous=1\n"
                    "load-module module-null-sink sink_name=zv_a "
                    "sink_properties=device.description=ZvSinkA\n"
                    "load-module module-null-sink sink_name=zv_b "
                    "sink_properties=device.description=ZvSinkB\n"
                    "set-default-sink zv_b\n"
                    "set-default-source zv_a.monitor\n" % self.pulse_folder)
        pulse_env = dict(os.environ, HOME=self.pulse_folder, XDG_RUNTIME_DIR=self.pulse_folder,
                         XDG_CONFIG_HOME=self.pulse_folder, PULSE_RUNTIME_PATH=self.pulse_folder,
                         PULSE_STATE_PATH=self.pulse_folder)
        self.pulse = Process("pulseaudio", ["pulseaudio", "-n", "--daemonize=no",
                                            "--exit-idle-time=-1", "--use-pid-file=no",
                                            "--disable-shm=yes", "--log-target=stderr", "-F",
                                            os.path.join(self.pulse_folder, "default.pa")],
                             os.path.join(folder, "pulseaudio.log"), env=pulse_env)
        self.processes.append(self.pulse)
        wait_until(lambda: subprocess.call(["pactl", "info"], env=self.env(),
                                           stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL) == 0,
                   START_WAIT, what="the sound server")
        self.agent = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "atspi_agent.py")],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=open(os.path.join(folder, "agent.log"), "ab"),
                                      env=self.env(), text=True, preexec_fn=_end_with_parent)
        self.shots = 0

    def start_x_server(self, screen):
        """The desktop's X server: (its process, or None for one this desktop does not own; its
        display name)."""
        if self.numbered_displays:
            return self._start_numbered_xvfb(screen)
        read_end, write_end = os.pipe()
        xvfb = Process("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                                "-nolisten", "tcp", "-noreset"],
                       os.path.join(self.folder, "xvfb.log"), pass_fds=(write_end,))
        os.close(write_end)
        return xvfb, ":" + read_line_from_fd(read_end, START_WAIT, "Xvfb")

    def _start_numbered_xvfb(self, screen):
        """An X server on a display number of its own, far above those -displayfd picks. With
        -displayfd the server takes the first number whose abstract socket is free, and
        abstract sockets are per network namespace: servers of two namespaces would share a
        number and one would take the other's socket file. Without it the server holds its
        number by a lock file in /tmp, which every namespace sees (it ends at once when the
        number is taken)."""
        first = 200 + os.getpid() % 500
        for number in range(first, first + 100):
            if (os.path.exists("/tmp/.X%d-lock" % number) or
                    os.path.exists("/tmp/.X11-unix/X%d" % number)):
                continue
            xvfb = Process("Xvfb", ["Xvfb", ":%d" % number, "-screen", "0", screen,
                                    "-nolisten", "tcp", "-noreset"],
                           os.path.join(self.folder, "xvfb.log"))

            def listening():
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    return "listening"
                return None if xvfb.running() else "ended"
            if wait_until(listening, START_WAIT, what="Xvfb on :%d" % number) == "listening":
                return xvfb, ":%d" % number
            xvfb.stop()
        raise JourneyFailure("no free X display number from %d" % first)

    def env(self, base=None):
        """The environment of a program on this desktop."""
        env = dict(base if base is not None else os.environ)
        env.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   PULSE_SERVER=self.pulse_server, QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
        return env

    def ask(self, request):
        """One request to the accessibility agent; its reply, or None when it refused."""
        self.agent.stdin.write(json.dumps(request) + "\n")
        self.agent.stdin.flush()
        line = self.agent.stdout.readline()
        if not line:
            raise JourneyFailure("the accessibility agent ended (see agent.log)")
        reply = json.loads(line)
        return reply if reply.get("ok") else None

    def snapshot(self, pid=0):
        reply = self.ask({"op": "snapshot", "pid": pid})
        return Tree(reply["nodes"]) if reply else None

    def place(self, node):
        """Where a node of the last snapshot stands now (x, y, width, height), or None when it
        went or the application did not answer."""
        reply = self.ask({"op": "place", "id": node.id, "role": node.role, "name": node.name})
        return (reply["x"], reply["y"], reply["width"], reply["height"]) if reply else None

    def x(self, *command):
        return subprocess.run(list(command), env=self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def pointer_to(self, x, y):
        """The xdotool words that bring the pointer to x, y and wait until it is there. The
        wait (--sync) lasts until the pointer leaves the place it stood on: asked for that same
        place, with a window under it, xdotool waits out its 15 s. Only the journeys move this
        desktop's pointer, so where they left it is where it stands."""
        if self.pointer is None:
            where = self.x("xdotool", "getmouselocation", "--shell").stdout
            found = dict(line.split("=", 1) for line in where.split() if "=" in line)
            if "X" in found and "Y" in found:
                self.pointer = (int(found["X"]), int(found["Y"]))
        if self.pointer == (x, y):
            return []
        self.pointer = (x, y)
        return ["mousemove", "--sync", str(x), str(y)]

    def move(self, x, y):
        words = self.pointer_to(x, y)
        if words:
            self.x("xdotool", *words)

    def scroll(self, x, y, down):
        """Turns the mouse wheel one notch over x, y."""
        self.x("xdotool", *self.pointer_to(x, y), "click", "5" if down else "4")

    def click(self, x, y, button=1, double=False):
        args = ["xdotool", *self.pointer_to(x, y), "click"]
        if double:
            args += ["--repeat", "2"]
        self.x(*(args + [str(button)]))

    def type(self, text):
        self.x("xdotool", "type", "--delay", "40", text)

    def key(self, *names):
        self.x("xdotool", "key", "--delay", "40", *names)

    def screenshot(self, path):
        pixels = x_pixels.screen_rgb(self.display)
        if pixels is None:
            log("  no screenshot: the display %s cannot be read" % self.display)
            return
        x_pixels.write_png(path, *pixels)

    def windows_of(self, pid, title):
        """The X windows of process pid whose title matches title (a regular expression)."""
        found = self.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", title)
        return [int(w) for w in found.stdout.split()]

    def close_window(self, window):
        """Asks the window to close as a window manager does for its close button: a
        WM_DELETE_WINDOW message (the private X server runs no window manager)."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

        display = xlib.XOpenDisplay(self.display.encode())
        if not display:
            raise JourneyFailure("cannot open the display " + self.display)
        try:
            event = ClientMessage()
            event.type = 33  # ClientMessage
            event.window = window
            event.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.format = 32
            event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.data[1] = 0  # CurrentTime
            xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            xlib.XFlush(display)
        finally:
            xlib.XCloseDisplay(display)

    def stop(self):
        if self.agent.poll() is None:
            try:
                self.agent.stdin.write(json.dumps({"op": "quit"}) + "\n")
                self.agent.stdin.flush()
                self.agent.wait(10)
            except Exception:
                self.agent.kill()
                self.agent.wait()
        for process in reversed(self.processes):
            process.stop()


class Client:
    """The real desktop client for one account, on a desktop of its own, with settings and
    caches of its own that stay across restarts (as a person's do)."""
    desktop_class = Desktop

    def __init__(self, journeys, account, server, program=None):
        self.journeys = journeys
        self.account = account
        self.server = server
        self.program = program or os.environ["ZV_CLIENT_PROGRAM"]
        self.folder = os.path.join(journeys.folder, account)
        self.desktop = self.desktop_class(os.path.join(self.folder, "desktop"))
        for sub in ("home", "config/orvik", "cache/com.orvik.client", "data", "run"):
            os.makedirs(os.path.join(self.folder, sub), exist_ok=True)
        os.chmod(os.path.join(self.folder, "run"), 0o700)
        # The server's certificate is already accepted, and the client signs up as the run
        # command signs it up: its name and the server's address filled in.
        pem = os.path.join(self.folder, "cache/com.orvik.client/localhost.pem")
        shutil.copyfile(server.certificate, pem)
        os.chmod(pem, 0o600)
        with open(self.settings_path(), "w") as f:
            f.write("[xmpp]\njid=%s@localhost\nserverAddress=%s:%d\n" %
                    (account, server.address, server.port))
        with open(os.path.join(self.folder, "lsan.supp"), "w") as f:
            # The font library and the accessibility bridge's bus library keep caches for the
            # life of the process.
            f.write("leak:libfontconfig.so\nleak:libdbus-1.so\n")
        self.process = None
        self.starts = 0
        self.tree = None
        # What the program starts under (nsenter into a network namespace); nothing by default.
        self.prefix = []

    def settings_path(self):
        return os.path.join(self.folder, "config/orvik/client.conf")

    def settings(self):
        with open(self.settings_path()) as f:
            return f.read()

    def env(self):
        env = self.desktop.env()
        env.update(HOME=os.path.join(self.folder, "home"),
                   XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                   XDG_CACHE_HOME=os.path.join(self.folder, "cache"),
                   XDG_DATA_HOME=os.path.join(self.folder, "data"),
                   XDG_RUNTIME_DIR=os.path.join(self.folder, "run"),
                   LSAN_OPTIONS="suppressions=" + os.path.join(self.folder, "lsan.supp"))
        return env

    # Starting and ending.

    def start(self, *args):
        """Starts the program and waits until its first window shows."""
        assert self.process is None or not self.process.running(), "already running"
        self.starts += 1
        self.process = Process(self.account, self.prefix + [self.program] + list(args),
                               os.path.join(self.folder, "client-%d.log" % self.starts),
                               env=self.env())
        self.wait_for_window(timeout=START_WAIT)

    def second_start(self, *args, timeout=None):
        """Starts the program again beside the running one (as the desktop does for a link) and
        waits for that start to end; returns its status."""
        process = Process(self.account + " second start", [self.program] + list(args),
                          os.path.join(self.folder, "second-start-%d.log" % self.starts),
                          env=self.env())
        status = process.wait(START_WAIT if timeout is None else timeout)
        if status is None:
            process.stop()
            raise JourneyFailure("a second start of the program did not end: " + process.log())
        process.stop()
        return status

    def running(self):
        return self.process is not None and self.process.running()

    def wait_exit(self, timeout=None):
        """Waits for the program to end by itself; returns its status."""
        status = self.process.wait(START_WAIT if timeout is None else timeout)
        if status is None:
            raise JourneyFailure("the client did not end")
        return status

    def close_main_window(self):
        """Closes the main window as a person does with the window's close button."""
        windows = self.desktop.windows_of(self.process.pid, "^Orvik")
        if not windows:
            raise JourneyFailure("no main window to close")
        for window in windows:
            self.desktop.close_window(window)

    def kill(self):
        """Ends the program from outside (a termination request, as at log-out)."""
        if self.process is not None:
            return self.process.stop()
        return None

    def stop(self):
        self.kill()
        self.desktop.stop()

    def log(self):
        return self.process.log() if self.process else ""

    # Reading the screen.

    def read(self):
        if not self.running():
            raise JourneyFailure("the client is not running (status %s); its log ends: %s" % (
                self.process.popen.returncode if self.process else None, self.log()[-3000:]))
        # A refused snapshot (the tree changed while it was read, or the client did not answer
        # in time) is read again: a tree kept from before would show what is gone, and one with
        # parts left out would hide what shows.
        self.tree = wait_until(lambda: self.desktop.snapshot(self.process.pid), interval=0.05,
                               what="a whole reading of the accessibility tree (see agent.log)")
        return self.tree

    def wait_for_window(self, title=None, timeout=None):
        def check():
            tree = self.read()
            if tree is None:
                return None
            for window in tree.windows():
                if window.showing and _matches(window.name, title):
                    return window
            return None
        return wait_until(check, timeout, what="a window%s" % (
            " titled %r" % title if title is not None else ""))

    def find(self, **query):
        tree = self.read()
        return tree.find(**query) if tree else None

    def wait_for(self, timeout=None, **query):
        """Waits until something matching the query shows; returns it."""
        def check():
            tree = self.read()
            return tree.find(**query) if tree else None
        try:
            return wait_until(check, timeout, what=describe(query))
        except JourneyFailure as error:
            raise JourneyFailure("%s; on screen: %s" % (error, self.visible_texts()))

    def wait_gone(self, timeout=None, **query):
        """Waits until nothing matching the query shows."""
        def check():
            tree = self.read()
            return tree is not None and tree.find(**query) is None
        try:
            wait_until(check, timeout, what="%s to go" % describe(query))
        except JourneyFailure as error:
            raise JourneyFailure("%s; on screen: %s" % (error, self.visible_texts()))

    def shows(self, **query):
        return self.find(**query) is not None

    def visible_texts(self):
        return self.tree.texts() if self.tree else []

    # Acting as a person.

    def click(self, node=None, timeout=None, double=False, **query):
        """Clicks the middle of a node, or of what the query finds once it shows enabled; one
        that lies outside the visible part of a scroll area is scrolled to first, with the
        mouse wheel over the area."""
        if node is None:
            query.setdefault("states", ("enabled",))
            node = self.wait_for(timeout=timeout, **query)
        else:
            query = dict(role=node.role, name=node.name)
        node = self.scroll_to(node, query)
        node = self.settled(node, query)
        # Reading the whole tree takes seconds on a loaded machine, and a layout can change
        # meanwhile (a bar above a call's picture goes, moving the picture's buttons): the
        # control's place is asked again, alone, just before the click, and a control that
        # moved is read until it stays.
        for _ in range(10):
            now = self.desktop.place(node)
            if now is None or now == (node.x, node.y, node.width, node.height):
                break
            log("  %s moved from %s to %s before the click" % (
                describe(query), (node.x, node.y, node.width, node.height), now))
            node = self.settled(node, query)
        x, y = node.centre
        self.desktop.click(x, y, double=double)
        return node

    def settled(self, node, query):
        """What the query finds once two reads in a row place it alike: a page just shown can
        report its controls where they stood before its layout ran, and on a loaded machine a
        click there lands beside the control."""
        def check():
            nonlocal node
            again = self.find(**query)
            if again is None or (again.x, again.y, again.width, again.height) == (
                    node.x, node.y, node.width, node.height):
                return again or node
            node = again
            return None
        return wait_until(check, interval=0.05, what="%s to stay in place" % describe(query))

    def scroll_to(self, node, query):
        """Scrolls until the middle of what the query finds (node, as read last) shows."""
        for _ in range(50):
            area = node.clip()
            if area is None:
                return node
            before = node.centre
            self.desktop.scroll(*area.centre, down=node.centre[1] >= area.y + area.height)
            node = wait_until(lambda: self._moved(query, before), what="%s to scroll" % (
                describe(query)))
        raise JourneyFailure("scrolling did not bring %s into view" % describe(query))

    def _moved(self, query, before):
        node = self.find(**query)
        return node if node is not None and node.centre != before else None

    def type(self, text):
        self.desktop.type(text)

    def key(self, *names):
        self.desktop.key(*names)

    def fill(self, text, **query):
        """Clicks a field, selects what it holds and types the text over it."""
        field = self.click(**query)
        self.key("ctrl+a")
        self.key("BackSpace")
        if text:
            self.type(text)
        return field

    def screenshot(self, name):
        self.journeys.shots += 1
        path = os.path.join(self.journeys.shot_folder, "%03d-%s-%s.png" % (
            self.journeys.shots, self.account, re.sub(r"[^A-Za-z0-9_-]+", "_", name)))
        self.desktop.screenshot(path)
        return path


# The last row of every program's summary: what the sanitizers said in the logs of the clients
# and the server. A leak check runs when its program ends, after the journeys have passed, so
# each journey program reads every log once its clients and its server have ended.
EXIT_REPORTS_ROW = "no sanitizer report at exit"
SANITIZER_REPORT = re.compile(
    r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|WARNING: ThreadSanitizer")


def sanitizer_reports(folders):
    """Each log in the folders (the program's own, for the server's, and each client's) that
    holds a sanitizer report, with the report's summary line."""
    found = []
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not name.endswith(".log") or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                text = f.read().decode("utf-8", "replace")
            report = SANITIZER_REPORT.search(text)
            if report is None:
                continue
            summary = re.search(r"^SUMMARY: .*$", text[report.start():], re.M)
            found.append("%s: %s" % (path, (
                summary.group(0) if summary else
                text[report.start():].splitlines()[0]).strip()))
    return found


class Journeys:
    """A journey program: its folder, its clients and servers, and the journeys it runs in order.
    A journey is a function of the program; a failing one is reported with its screenshots and
    the next starts from the state the program puts its clients back in (reset)."""

    def __init__(self, name):
        base = os.environ.get("ZV_JOURNEY_DIR") or os.path.join(
            os.environ.get("ZV_BINARY_DIR", tempfile.gettempdir()), "journeys")
        self.folder = os.path.join(base, name)
        previous = self.folder + ".previous"
        if os.path.isdir(os.path.join(self.folder, "screenshots")):
            # The last run kept its screenshots, trees and logs because a journey failed: they
            # stay beside this run (ctest's retry would otherwise erase its first try's evidence).
            shutil.rmtree(previous, ignore_errors=True)
            os.rename(self.folder, previous)
            log("the last run's screenshots, trees and logs: " + previous)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.shot_folder = os.path.join(self.folder, "screenshots")
        os.makedirs(self.shot_folder)
        self.shots = 0
        self.clients = []
        self.server = None
        self.results = []
        self.current = None
        self.nameless = set()

    def start_server(self, accounts=("user", "other"), options=()):
        self.server = TestServer(self.folder, accounts, options=options)
        return self.server

    def client(self, account):
        client = Client(self, account, self.server)
        self.clients.append(client)
        return client

    def step(self, what):
        """Marks a step of the current journey: logged, with a screenshot of every desktop
        (kept only when the program fails)."""
        log("  step: " + what)
        for client in self.clients:
            if client.running():
                client.screenshot((self.current or "") + "-" + what)
                tree = client.tree
                for node in tree.nameless_controls() if tree is not None else ():
                    ancestry = " < ".join("%s %r" % (a.role, a.name) for a in node.ancestors()
                                          if a.name)
                    self.nameless.add("%s at %d,%d in %s" % (node.role, node.x, node.y,
                                                             ancestry or "?"))

    def run(self, journeys, reset=None, reports_expected=None):
        """Runs (name, function, expected_failure) in order; expected_failure is None or the
        reason a journey is known to fail. Then the clients end and their logs are read for
        sanitizer reports (reports_expected: the reason some are known to come, or None).
        Prints a summary; returns the exit status."""
        for name, function, expected in journeys:
            self.current = name
            log("journey: " + name)
            started = time.monotonic()
            try:
                function()
                outcome = "passed" if expected is None else "passed (expected to fail: %s)" % (
                    expected)
                ok = True
            except Exception as error:
                ok = False
                detail = "".join(traceback.format_exception_only(type(error), error)).strip()
                log("  FAILED: " + detail)
                traceback.print_exc(file=sys.stdout)
                for client in self.clients:
                    if client.running():
                        client.screenshot(name + "-failure")
                        if client.tree is not None:
                            with open(os.path.join(self.shot_folder, "%03d-%s-tree.txt" % (
                                    self.shots, client.account)), "w") as f:
                                f.write(client.tree.dump())
                if expected is not None:
                    outcome = "EXPECTED FAILURE (%s): %s" % (expected, detail)
                else:
                    outcome = "FAILED: " + detail
                if reset is not None:
                    try:
                        reset()
                    except Exception as reset_error:
                        log("  reset failed: %r" % reset_error)
            self.results.append((name, ok or expected is not None, outcome,
                                 time.monotonic() - started))
        return self.finish(reports_expected)

    def finish(self, reports_expected=None):
        for client in self.clients:
            client.stop()
        if self.server is not None:
            self.server.stop()
        reports = sanitizer_reports([self.folder] + [c.folder for c in self.clients])
        for report in reports:
            log("  sanitizer report in " + report)
        if not reports:
            outcome = "passed" if reports_expected is None else (
                "passed (expected to fail: %s)" % reports_expected)
        elif reports_expected is not None:
            outcome = "EXPECTED FAILURE (%s): %d logs with reports" % (reports_expected,
                                                                       len(reports))
        else:
            outcome = "FAILED: %d logs with reports (listed above)" % len(reports)
        self.results.append((EXIT_REPORTS_ROW, not reports or reports_expected is not None,
                             outcome, 0.0))
        failed = [r for r in self.results if not r[1]]
        if self.nameless:
            log("controls without an accessible name:")
            for entry in sorted(self.nameless):
                log("  " + entry)
        log("summary:")
        for name, _, outcome, seconds in self.results:
            log("  %-48s %5.1f s  %s" % (name, seconds, outcome))
        if not failed and not any(not r[2].startswith("passed") for r in self.results):
            # All passed: the screenshots are of no further use.
            shutil.rmtree(self.shot_folder, ignore_errors=True)
        else:
            log("screenshots and trees: " + self.shot_folder)
        return 1 if failed else 0
