"""The Wayland journeys: user shares a screen of a Wayland desktop in a call with other.

User's client runs in a Wayland session (XDG_SESSION_TYPE and WAYLAND_DISPLAY set) on the
compositor's own XWayland, as on a real Wayland desktop: a headless sway on the software renderer
with two outputs, the desktop portal and its wlroots backend and PipeWire on user's session bus,
started once for the whole program. A native Wayland window (QT_QPA_PLATFORM=wayland) fills the
first output with a pattern of two colours that the journeys change; the client's X windows float
on the second. XWayland's root window gives no pixels, so where the portal gives no picture,
nothing can be shared: the client says so and shares nothing. Other's window is read for the
pattern's colours.

The portal backend's chooser is a script of this program, which answers as the journey wants:
the screen, a cancel (a share that still starts was chosen by the restore token of the one
before, also across a restart of the client), or the screen once. A backend started without the
shim that lets it copy this compositor's screen answers its Start with a refusal; without the
backend the portal offers no screen casts; a portal started with a PipeWire remote that nobody
listens on cannot hand over the cast's pictures.

sway refuses to run as root: it runs as a user of its own (made here when missing; CI runs as
root), and lets root's clients use its XWayland. Skipped (status 77) where sway, XWayland or the
portal is not installed.
"""
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_journeys as steps  # noqa: E402
import harness  # noqa: E402
import x_pixels  # noqa: E402
from harness import JourneyFailure, wait_until  # noqa: E402

SKIPPED = 77
COMPOSITOR_USER = "zv-wayland"
# The pattern's output, and the one the client's windows go to (to its right).
OUTPUT = "HEADLESS-1"
CLIENT_OUTPUT = "HEADLESS-2"
PORTAL = "/usr/libexec/xdg-desktop-portal"
BACKEND = "/usr/libexec/xdg-desktop-portal-wlr"
# The patterns: colours that neither the camera's test pattern nor the program shows.
PINK, LEMON = (250, 150, 200), (255, 240, 40)
VIOLET, MINT = (90, 40, 130), (150, 255, 200)
SHARING = re.compile("^SHARING: Desktop$")
UNAVAILABLE = "Screen sharing is not available here"
# What the notice names for a portal that has no screen cast to give.
NO_SCREENCAST = re.compile("ScreenCast backend")
NO_PIPEWIRE = re.compile("through PipeWire")
GRAB_STARTS = re.compile(r"screen grab x11: initial params")
# How long the receiver's pictures are counted.
RATE_SECONDS = 5.0


def hex_colour(colour):
    return "%02x%02x%02x" % colour


def on_bus(bus_address, name):
    """Whether a name has its owner on the bus."""
    reply = subprocess.run(["dbus-send", "--bus=" + bus_address, "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "boolean true" in reply.stdout


def as_compositor_user(account, command):
    return ["setpriv", "--reuid=%d" % account.pw_uid, "--regid=%d" % account.pw_gid,
            "--clear-groups", "--pdeathsig=TERM"] + command


class Compositor:
    """sway with its XWayland, as the compositor's user, in a folder of its own under /tmp: the
    build folder may sit under a folder that only root can enter (a clone in a private temporary
    folder, as CI's may be). Root's programs reach it all the same."""

    def __init__(self, folder):
        self.folder = folder
        self.account = self._user()
        self.private = tempfile.mkdtemp(prefix="zv-wayland-", dir="/tmp")
        os.chown(self.private, self.account.pw_uid, self.account.pw_gid)
        self.runtime = os.path.join(self.private, "run")
        os.makedirs(self.runtime, exist_ok=True)
        os.chown(self.runtime, self.account.pw_uid, self.account.pw_gid)
        os.chmod(self.runtime, 0o700)
        home = os.path.join(self.private, "home")
        os.makedirs(home, exist_ok=True)
        os.chown(home, self.account.pw_uid, self.account.pw_gid)
        display_file = os.path.join(self.private, "x-display")
        config = os.path.join(self.private, "sway.conf")
        # XWayland starts with the compositor; once it runs, its display is written down.
        with open(config, "w") as f:
            f.write("output %s resolution 1280x720 position 0 0\n"
                    "output %s resolution 1280x1024 position 1280 0\n"
                    "workspace 1 output %s\nworkspace 2 output %s\n"
                    "assign [app_id=\"zv_pattern_window\"] workspace 1\n"
                    "assign [class=\".*\"] workspace 2\n"
                    "for_window [class=\".*\"] floating enable\n"
                    "default_border none\nxwayland force\n"
                    "exec sh -c 'echo \"$DISPLAY\" > %s'\n" % (
                        OUTPUT, CLIENT_OUTPUT, OUTPUT, CLIENT_OUTPUT, display_file))
        os.chmod(config, 0o644)
        self.sway = harness.Process(
            "sway", as_compositor_user(self.account, [
                "env", "-i", "HOME=" + home, "XDG_RUNTIME_DIR=" + self.runtime,
                "WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=2", "WLR_RENDERER=pixman",
                "WLR_LIBINPUT_NO_DEVICES=1", "sway", "-c", config]),
            os.path.join(folder, "sway.log"))
        self.wayland_display = wait_until(self._socket, harness.START_WAIT,
                                          what="the compositor's socket")
        self.x_display = wait_until(lambda: self._read(display_file), harness.START_WAIT,
                                    what="the compositor's XWayland")
        # XWayland lets in its owner's programs only; the client and the journey's readers run
        # as root on this machine of tests.
        opened = subprocess.run(as_compositor_user(self.account, [
            "/usr/bin/python3", "-c",
            "import ctypes, sys\n"
            "x = ctypes.CDLL('libX11.so.6')\n"
            "x.XOpenDisplay.restype = ctypes.c_void_p\n"
            "d = ctypes.c_void_p(x.XOpenDisplay(sys.argv[1].encode()))\n"
            "sys.exit(1 if not d.value else 0 * x.XDisableAccessControl(d) * x.XSync(d, 0))\n",
            self.x_display]))
        if opened.returncode != 0:
            raise JourneyFailure("the compositor's XWayland on %s let nobody in" % self.x_display)
        harness.log("  the compositor's XWayland is %s" % self.x_display)

    @staticmethod
    def _user():
        try:
            return pwd.getpwnam(COMPOSITOR_USER)
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                            "/usr/sbin/nologin", COMPOSITOR_USER], check=True)
            return pwd.getpwnam(COMPOSITOR_USER)

    def _socket(self):
        for name in sorted(os.listdir(self.runtime)):
            if name.startswith("wayland-") and not name.endswith(".lock"):
                return os.path.join(self.runtime, name)
        self._check_running()
        return None

    def _read(self, path):
        try:
            with open(path) as f:
                display = f.read().strip()
        except OSError:
            display = ""
        if display:
            return display
        self._check_running()
        return None

    def focus_clients(self):
        """Gives the keyboard to the client's output, whose windows the compositor may leave
        unfocused (a window assigned to another workspace takes no focus as it maps)."""
        self.swaymsg("workspace", "2")

    def swaymsg(self, *words):
        sockets = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
        if not sockets:
            return ""
        return subprocess.run(["swaymsg", "-s", os.path.join(self.runtime, sockets[0])] +
                              list(words), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout

    def _check_running(self):
        if not self.sway.running():
            raise JourneyFailure("sway ended: " + self.sway.log()[-2000:])

    def close(self):
        self.sway.stop(timeout=10)
        shutil.rmtree(self.private, ignore_errors=True)


class XWaylandDesktop(harness.Desktop):
    """A desktop whose X server is the compositor's XWayland (the compositor owns it)."""
    compositor = None

    def start_x_server(self, screen):
        return None, self.compositor.x_display

    def type(self, text):
        self.compositor.focus_clients()
        super().type(text)

    def key(self, *names):
        self.compositor.focus_clients()
        super().key(*names)

    def nudge(self):
        """The pointer moves by a pixel, one way and then back, staying over what it stood on."""
        if self.pointer is None:
            where = self.x("xdotool", "getmouselocation", "--shell").stdout
            found = dict(line.split("=", 1) for line in where.split() if "=" in line)
            if "X" not in found or "Y" not in found:
                return
            self.pointer = (int(found["X"]), int(found["Y"]))
        x, y = self.pointer
        self.move(x + 1 if x % 2 == 0 else x - 1, y)

    def screenshot(self, path):
        """The root window gives no pixels: the visible windows, each read on its own, laid out
        where they stand on the client's output."""
        left, width, height = 1280, 1280, 1024
        canvas = bytearray(width * height * 3)
        found = self.x("xdotool", "search", "--onlyvisible", "--name", "")
        for window in found.stdout.split():
            geometry = self.x("xdotool", "getwindowgeometry", "--shell", window).stdout
            place = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            try:
                x, y = int(place["X"]) - left, int(place["Y"])
                w, h = int(place["WIDTH"]), int(place["HEIGHT"])
            except (KeyError, ValueError):
                continue
            pixels = x_pixels.screen_rgb(self.display, (0, 0, w, h), window=int(window))
            if not pixels or not pixels[0]:
                continue
            pw, ph, rgb = pixels
            for row in range(ph):
                top = y + row
                if not 0 <= top < height:
                    continue
                first, last = max(0, x), min(width, x + pw)
                if first >= last:
                    continue
                source = (row * pw + first - x) * 3
                canvas[(top * width + first) * 3:(top * width + last) * 3] = \
                    rgb[source:source + (last - first) * 3]
        x_pixels.write_png(path, width, height, bytes(canvas))


class WaylandDesktop:
    """PipeWire, the pattern window and the portal, on the desktop's bus."""

    def __init__(self, compositor, folder, bus_address, pattern_program, preload):
        self.compositor = compositor
        self.folder = folder
        self.bus_address = bus_address
        self.preload = preload
        self.processes = {}
        self.runtime = compositor.runtime
        self.wayland_display = compositor.wayland_display
        # The home of the services that run as root (the portal keeps its permissions there).
        self.home = os.path.join(folder, "services-home")
        os.makedirs(self.home, exist_ok=True)
        self.start("pipewire", ["pipewire"])
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")),
                   harness.START_WAIT, what="the PipeWire socket")
        self.start("wireplumber", ["wireplumber"])
        self.pattern = harness.Process(
            "pattern", [pattern_program], os.path.join(folder, "pattern.log"),
            env=self.env(QT_QPA_PLATFORM="wayland"), stdin=subprocess.PIPE)
        self.paint(PINK, LEMON)
        self.chooser = os.path.join(folder, "chooser")
        self.choose("cancel")
        self.start_backend()
        self.start_portal()

    def env(self, **more):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address, XDG_CURRENT_DESKTOP="sway",
                   XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=self.wayland_display)
        env.pop("DISPLAY", None)
        env.update(more)
        return env

    def start(self, name, command, **env):
        self.processes[name] = harness.Process(name, command,
                                               os.path.join(self.folder, name + ".log"),
                                               env=self.env(**env))
        return self.processes[name]

    def stop(self, name):
        process = self.processes.pop(name, None)
        if process is not None:
            process.stop(timeout=10)

    def start_backend(self, shim=True):
        config = os.path.join(self.folder, "xdpw.conf")
        with open(config, "w") as f:
            f.write("[screencast]\nchooser_type=simple\nchooser_cmd=%s\n" % self.chooser)
        self.stop("backend")
        self.start("backend", [BACKEND, "-r", "-c", config, "-l", "INFO"],
                   LD_PRELOAD=self.preload if shim else "")
        wait_until(lambda: on_bus(self.bus_address, "org.freedesktop.impl.portal.desktop.wlr"),
                   harness.START_WAIT, what="the portal backend")

    def start_portal(self, desktop="sway", **env):
        self.stop("portal")
        self.start("portal", [PORTAL, "-r"], XDG_CURRENT_DESKTOP=desktop, **env)
        wait_until(lambda: on_bus(self.bus_address, "org.freedesktop.portal.Desktop"),
                   harness.START_WAIT, what="the desktop portal")

    def choose(self, how):
        """What the chooser answers from now on: "screen-once" (the screen, then a cancel),
        "screen" or "cancel"."""
        answers = {
            "screen-once": "[ -e %s.used ] && exit 0; touch %s.used; echo %s" % (
                self.chooser, self.chooser, OUTPUT),
            "cancel": "exit 0",
            "screen": "echo " + OUTPUT,
        }
        with open(self.chooser, "w") as f:
            f.write("#!/bin/sh\n%s\n" % answers[how])
        os.chmod(self.chooser, 0o755)

    def paint(self, left, right):
        """Has the pattern window paint these colours, still (also after "count"), and waits
        until it did: a confirmation beyond those of the same colours before."""
        line = "painted %s %s" % (hex_colour(left), hex_colour(right))
        before = self.pattern.log().count(line)
        self.say("%s %s" % (hex_colour(left), hex_colour(right)))
        wait_until(lambda: self.pattern.log().count(line) > before, harness.START_WAIT,
                   what="the pattern window painting " + line)

    def say(self, line):
        self.pattern.popen.stdin.write((line + "\n").encode())
        self.pattern.popen.stdin.flush()

    def close(self):
        self.pattern.stop(timeout=10)
        for name in list(self.processes)[::-1]:
            self.stop(name)


class WaylandClient(harness.Client):
    """The client of an account whose desktop is a Wayland session."""
    desktop_class = XWaylandDesktop
    wayland = None

    def read(self):
        """Read with a hand on the mouse, as a person in a call has: the call's toolbars hide
        while the pointer stands still over a window the size of its screen (as the compositor
        makes the call's window), and reading a busy client's tree can take longer than that."""
        self.desktop.nudge()
        return super().read()

    def env(self):
        env = super().env()
        if self.wayland is not None:
            env.update(WAYLAND_DISPLAY=self.wayland.wayland_display, XDG_SESSION_TYPE="wayland")
        return env


wayland = None


ANSWER = re.compile(r"screen share: the chooser answered \d+, choice \d+")


def open_share_menu():
    """User opens the share menu; its Desktop row, or None where it says nothing can be shared
    (the menu shows what the last look found; a portal that failed is asked again meanwhile)."""
    steps.user.click(role="push button", name="Share")

    def shown():
        tree = steps.user.read()
        if tree.find(label="Desktop", role="label"):
            return "row"
        if tree.find(role="label", name=re.compile("^" + UNAVAILABLE)):
            return "notice"
        return None
    return wait_until(shown, what="the share menu's row or its notice")


def close_share_menu():
    steps.user.key("Escape")
    steps.user.wait_gone(label="Desktop", role="label")
    steps.user.wait_gone(role="label", name=re.compile("^" + UNAVAILABLE + "\n"))


def ask_to_share():
    """User opens the share menu and chooses its one row; returns the chooser's answer (the
    client's log line)."""
    before = len(ANSWER.findall(steps.user.log()))

    def row():
        if open_share_menu() == "row":
            return True
        close_share_menu()
        return None
    wait_until(row, what="the share menu's Desktop row")
    steps.user.click(label="Desktop", role="label")
    steps.journeys.step("user asks to share the desktop")

    def answered():
        answers = ANSWER.findall(steps.user.log())
        return answers[before] if len(answers) > before else None
    return wait_until(answered, what="the chooser's answer")


def other_sees(colours, timeout=None):
    area = steps.window_area(steps.other)
    for colour in colours:
        steps.wait_share(steps.other, colour, area, above=0.05, what="%s at other" % (colour,),
                         timeout=timeout)


def other_sees_none(colours):
    area = steps.window_area(steps.other)
    for colour in colours:
        steps.wait_share(steps.other, colour, area, below=0.01,
                         what="no %s at other" % (colour,))


def in_call(timeout=None):
    """User's call view with its toolbars, which hide while the pointer stands still over a
    window that fills its screen (as the compositor makes the call's window): the pointer moves
    over the window until they show."""
    moves = [0]

    def shown():
        window = steps.user.find(role="frame", name=re.compile("^Orvik"))
        if window is not None:
            moves[0] += 1
            x, y = window.centre
            steps.user.desktop.move(x + 7 * (moves[0] % 5), y)
        return steps.user.shows(**steps.LEAVE)
    wait_until(shown, timeout or harness.START_WAIT, what="user's call view with its toolbars")


def ensure_call():
    try:
        in_call(timeout=10 * harness.SLOWNESS)
    except JourneyFailure:
        pass
    steps.ensure_call()


def reset():
    """As the call journeys' reset, once the call view's toolbars show where a call runs."""
    try:
        in_call(timeout=5 * harness.SLOWNESS)
    except JourneyFailure:
        pass
    steps.reset()


def stop_sharing():
    """The bar shows its buttons while the pointer is over it."""
    bar = steps.user.wait_for(label=SHARING)
    steps.user.desktop.move(*bar.centre)
    steps.user.click(role=steps.BUTTON, name="Stop sharing")
    steps.journeys.step("user stops sharing")
    in_call()


def set_up():
    steps.set_up()
    steps.call(steps.user, steps.other)
    steps.answer(steps.user, steps.other)


def nothing_shared(answer, how, missing):
    """The share gave no picture: the notice says what is missing, no sharing bar shows, no grab
    started and other sees none of the pattern."""
    grabs = len(GRAB_STARTS.findall(steps.user.log()))
    if not answer.endswith("choice 3"):
        raise JourneyFailure("%s was not found unavailable: %s" % (how, answer))
    steps.user.wait_for(role="label", name=UNAVAILABLE)
    steps.user.wait_for(role="label", name=missing)
    steps.journeys.step("user is told screen sharing is not available")
    if steps.user.shows(label=SHARING):
        raise JourneyFailure("%s shows a sharing bar" % how)
    in_call()
    other_sees_none((PINK, LEMON, VIOLET, MINT))
    if len(GRAB_STARTS.findall(steps.user.log())) != grabs:
        raise JourneyFailure("%s started a screen grab" % how)
    steps.user.click(role="push button", name="Close")
    steps.user.wait_gone(role="label", name=UNAVAILABLE)
    # The share menu follows what the share found, until a later look finds the portal again.
    if open_share_menu() != "notice":
        raise JourneyFailure("after %s the share menu offers a share" % how)
    steps.user.wait_for(role="label", name=re.compile(
        "^" + UNAVAILABLE + "\n.*" + missing.pattern))
    steps.journeys.step("the share menu says what the share found missing")
    close_share_menu()


def backend_without_the_shim():
    """The portal's backend cannot copy this compositor's screen: it refuses the start, and
    XWayland's screen cannot be read either."""
    ensure_call()
    wayland.choose("screen")
    wayland.start_backend(shim=False)
    try:
        nothing_shared(ask_to_share(), "a refusal", NO_SCREENCAST)
    finally:
        wayland.start_backend()


def share_through_the_portal():
    ensure_call()
    other_sees_none((PINK, LEMON))
    wayland.choose("screen-once")
    answer = ask_to_share()
    if not answer.endswith("choice 0"):
        raise JourneyFailure("the portal did not start the share: " + answer)
    steps.user.wait_for(label=SHARING)
    other_sees((PINK, LEMON), timeout=30 * harness.SLOWNESS)
    steps.journeys.step("other sees the pattern")
    wayland.paint(VIOLET, MINT)
    other_sees((VIOLET, MINT))
    other_sees_none((PINK, LEMON))
    steps.journeys.step("other sees the changed pattern")
    stop_sharing()
    other_sees_none((VIOLET, MINT))


def next_share_keeps_the_choice():
    """The chooser would cancel now: the share starts by the restore token of the first one."""
    ensure_call()
    answer = ask_to_share()
    if not answer.endswith("choice 0"):
        raise JourneyFailure("the second share did not start: " + answer)
    steps.user.wait_for(label=SHARING)
    other_sees((VIOLET, MINT), timeout=30 * harness.SLOWNESS)
    steps.journeys.step("other sees the pattern again")


def compositor_ends_the_share():
    """The portal backend goes (as when the compositor ends the screen cast): the stream
    stops, and the share ends as when the shared window closes."""
    # While user shares, the sharing bar stands in for the call's window.
    if not steps.user.shows(label=SHARING):
        ensure_call()
        wayland.choose("screen")
        ask_to_share()
    steps.user.wait_for(label=SHARING)
    other_sees((VIOLET, MINT), timeout=30 * harness.SLOWNESS)
    wayland.stop("backend")
    try:
        steps.journeys.step("the compositor's screen cast ends")
        wait_until(lambda: not steps.user.shows(label=SHARING), what="user's sharing bar gone")
        in_call()
        other_sees_none((VIOLET, MINT))
        steps.journeys.step("the share has stopped, the call goes on")
        if steps.user.shows(role="label", name=UNAVAILABLE):
            raise JourneyFailure("a share that ran is told as unavailable when it ends")
    finally:
        wayland.start_backend()


def cancelled_chooser():
    ensure_call()
    wayland.choose("cancel")
    answer = ask_to_share()
    if not answer.endswith("choice 1"):
        raise JourneyFailure("the cancel was not seen as one: " + answer)
    if steps.user.shows(label=SHARING):
        raise JourneyFailure("a cancelled chooser shares")
    in_call()
    other_sees_none((PINK, LEMON))


def receiver_picture_rate():
    """Other's pictures of the share counted while the pattern changes its grey at every frame:
    each new picture shows another grey."""
    area = steps.window_area(steps.other)
    x, y = area[0] + area[2] // 2 - 8, area[1] + area[3] // 2 - 8

    def grey():
        pixels = x_pixels.screen_rgb(steps.other.desktop.display, (x, y, 16, 16))
        if not pixels or not pixels[2]:
            return None
        rgb = pixels[2]
        r, g, b = (sum(rgb[c::3]) / (len(rgb) / 3) for c in range(3))
        if max(r, g, b) - min(r, g, b) > 24:
            return None  # not the pattern's grey
        return int(round((g - 16) / 32.0))
    wayland.say("count")
    seen = set()

    def changing():
        seen.add(grey())
        return len(seen - {None}) > 2
    wait_until(changing, what="other's picture of the changing grey")
    start = time.monotonic()
    changes, last, samples = 0, None, 0
    while time.monotonic() - start < RATE_SECONDS:
        level = grey()
        samples += 1
        if level is not None and last is not None and level != last:
            changes += 1
        if level is not None:
            last = level
        time.sleep(0.004)
    elapsed = time.monotonic() - start
    harness.log("  the receiver's picture rate: %.1f pictures a second (%d changes in %.1f s, "
                "%d samples)" % (changes / elapsed, changes, elapsed, samples))
    if changes == 0:
        raise JourneyFailure("other's picture of the share did not change")
    # The pattern stands still again: the shares after this one look for its colours at other
    # (and a window changing at every turn of its loop would hold a core meanwhile).
    wayland.paint(VIOLET, MINT)


def restart_keeps_the_choice():
    """User's client starts again: the chooser would cancel, but the share starts by the restore
    token kept with the settings. Then the receiver's picture rate."""
    if steps.user.shows(label=SHARING):
        stop_sharing()
    wayland.choose("cancel")
    # Out of the call, if one runs, then ended as at log-out.
    try:
        in_call(timeout=10 * harness.SLOWNESS)
        steps.leave(steps.user)
    except JourneyFailure:
        pass
    steps.user.kill()
    if "restoreToken=" not in steps.user.settings():
        raise JourneyFailure("the settings keep no restore token: " + steps.user.settings())
    steps.start_client(steps.user)
    steps.journeys.step("user's client started again")
    ensure_call()
    answer = ask_to_share()
    if not answer.endswith("choice 0"):
        raise JourneyFailure("the share after the restart did not start: " + answer)
    steps.user.wait_for(label=SHARING)
    other_sees((VIOLET, MINT), timeout=30 * harness.SLOWNESS)
    steps.journeys.step("other sees the pattern after the restart")
    receiver_picture_rate()
    stop_sharing()


def refused_after_a_success():
    """The portal shared before, now its backend refuses: nothing is shared, and the refused
    restore token is dropped."""
    ensure_call()
    wayland.choose("screen")
    wayland.start_backend(shim=False)
    try:
        nothing_shared(ask_to_share(), "a refusal after a success", NO_SCREENCAST)
        wait_until(lambda: "restoreToken=" not in steps.user.settings(),
                   what="the refused restore token dropped from the settings")
    finally:
        wayland.start_backend()


def portal_without_pipewire():
    """The portal starts again where it cannot reach PipeWire (its remote names a socket nobody
    listens on): the backend starts the cast, but the portal has no way to its pictures to hand
    over, so nothing is shared and the notice names PipeWire."""
    ensure_call()
    wayland.choose("screen")
    wayland.start_portal(PIPEWIRE_REMOTE="zv-no-pipewire")
    try:
        nothing_shared(ask_to_share(), "a portal without PipeWire", NO_PIPEWIRE)
    finally:
        wayland.start_portal()


def no_screen_cast_portal():
    """The portal runs without its wlroots backend: it offers no screen casts. A portal that
    answered before is not asked again until a share fails, so the menu may still offer the
    desktop: that share finds no screen casts. Then, or where a look found it first, the menu
    says so."""
    ensure_call()
    wayland.stop("backend")
    wayland.start_portal(desktop="none")

    def told():
        shown = open_share_menu()
        if shown == "notice" and steps.user.shows(role="label", name=NO_SCREENCAST):
            return "notice"
        if shown == "row":
            return "row"
        close_share_menu()
        return None
    if wait_until(told, what="the share menu's row or its telling of no screen casts") == "row":
        close_share_menu()
        nothing_shared(ask_to_share(), "a portal without screen casts", NO_SCREENCAST)
    else:
        steps.journeys.step("the share menu says screen sharing is not available")
        if steps.user.shows(label=SHARING):
            raise JourneyFailure("a portal without screen casts shows a sharing bar")
        close_share_menu()
    in_call()


def main():
    global wayland
    missing = [p for p in ("sway", "Xwayland", "pipewire", "wireplumber", PORTAL, BACKEND)
               if shutil.which(p) is None and not os.path.exists(p)]
    pattern_program = os.environ.get("ZV_PATTERN_WINDOW_PROGRAM")
    preload = os.environ.get("ZV_SCREENCOPY_SHIM")
    if missing or not pattern_program or not preload:
        harness.log("skipped: missing %s" % ", ".join(missing or ["the journey's helpers"]))
        return SKIPPED
    journeys = harness.Journeys("wayland")
    steps.journeys = journeys
    journeys.start_server(accounts=("user", "other"))
    compositor = Compositor(journeys.folder)
    try:
        XWaylandDesktop.compositor = compositor
        steps.user = WaylandClient(journeys, "user", journeys.server)
        journeys.clients.append(steps.user)
        steps.other = journeys.client("other")
        wayland = WaylandDesktop(compositor, journeys.folder, steps.user.desktop.bus_address,
                                 pattern_program, preload)
        steps.user.wayland = wayland
        steps.JOURNEYS = JOURNEYS
        return journeys.run([(name, function, None) for name, function in JOURNEYS],
                            reset=reset)
    finally:
        if wayland is not None:
            wayland.close()
        compositor.close()


JOURNEYS = [
    ("both signed in, in a call", set_up),
    ("a backend that cannot copy the screen shares nothing", backend_without_the_shim),
    ("a cancelled chooser leaves the call as it was", cancelled_chooser),
    ("share a Wayland screen through the portal", share_through_the_portal),
    ("the next share keeps the choice", next_share_keeps_the_choice),
    ("the compositor ends the share", compositor_ends_the_share),
    ("a restart keeps the choice", restart_keeps_the_choice),
    ("a refusal after a success shares nothing", refused_after_a_success),
    ("a portal that cannot reach PipeWire shares nothing", portal_without_pipewire),
    ("no screen-cast portal shares nothing", no_screen_cast_portal),
]

if __name__ == "__main__":
    sys.exit(main())
