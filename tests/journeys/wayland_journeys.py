"""The Wayland journeys: user shares a screen of a Wayland desktop in a call with other.

User's client runs in a Wayland session (XDG_SESSION_TYPE and WAYLAND_DISPLAY set) whose
compositor is a headless sway on the software renderer, with the desktop portal and its wlroots
backend and PipeWire on user's session bus, started once for the whole program. The client's own
window stays on its desktop's X server, as it does through XWayland. A native Wayland window
(QT_QPA_PLATFORM=wayland) fills the compositor's screen with a pattern of two colours that the
journeys change; other's window is read for those colours.

The portal backend's chooser is a script of this program, which answers as the journey wants:
a cancel first, then the screen once, then a cancel again (a share that still starts was
chosen by the restore token of the one before). A backend started without the shim that lets it copy this compositor's screen answers
its Start with a refusal; without the backend the portal offers no screen casts. Both times the
client shares its X server's screen instead.

sway refuses to run as root: it runs as a user of its own (made here when missing; CI runs as
root). Skipped (status 77) where sway or the portal is not installed.
"""
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_journeys as steps  # noqa: E402
import harness  # noqa: E402
from harness import JourneyFailure, wait_until  # noqa: E402

SKIPPED = 77
COMPOSITOR_USER = "zv-wayland"
OUTPUT = "HEADLESS-1"
PORTAL = "/usr/libexec/xdg-desktop-portal"
BACKEND = "/usr/libexec/xdg-desktop-portal-wlr"
# The patterns: colours that neither the camera's test pattern nor the program shows.
PINK, LEMON = (250, 150, 200), (255, 240, 40)
VIOLET, MINT = (90, 40, 130), (150, 255, 200)
SHARING = re.compile("^SHARING: Desktop$")


def hex_colour(colour):
    return "%02x%02x%02x" % colour


def on_bus(bus_address, name):
    """Whether a name has its owner on the bus."""
    reply = subprocess.run(["dbus-send", "--bus=" + bus_address, "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "boolean true" in reply.stdout


class WaylandDesktop:
    """The compositor, PipeWire, the pattern window and the portal, on a desktop's bus."""

    def __init__(self, folder, bus_address, pattern_program, preload):
        self.folder = folder
        self.bus_address = bus_address
        self.pattern_program = pattern_program
        self.preload = preload
        self.processes = {}
        account = self._compositor_user()
        # What the compositor's user reads and writes lies in a folder of its own under /tmp:
        # the build folder may sit under a folder that only root can enter (a clone in a
        # private temporary folder, as CI's may be). Root's programs reach it all the same.
        self.private = tempfile.mkdtemp(prefix="zv-wayland-", dir="/tmp")
        os.chown(self.private, account.pw_uid, account.pw_gid)
        self.runtime = os.path.join(self.private, "run")
        # The home of the services that run as root (the portal keeps its permissions there).
        self.home = os.path.join(folder, "services-home")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.runtime, exist_ok=True)
        os.chown(self.runtime, account.pw_uid, account.pw_gid)
        os.chmod(self.runtime, 0o700)
        home = os.path.join(self.private, "home")
        os.makedirs(home, exist_ok=True)
        os.chown(home, account.pw_uid, account.pw_gid)
        config = os.path.join(self.private, "sway.conf")
        with open(config, "w") as f:
            f.write("output %s resolution 1280x720\n"
                    "default_border none\nxwayland disable\n" % OUTPUT)
        os.chmod(config, 0o644)
        self.start("sway", ["setpriv", "--reuid=%d" % account.pw_uid,
                            "--regid=%d" % account.pw_gid, "--clear-groups",
                            "--pdeathsig=TERM", "env", "-i", "HOME=" + home,
                            "XDG_RUNTIME_DIR=" + self.runtime, "WLR_BACKENDS=headless",
                            "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                            "sway", "-c", config])
        self.wayland_display = wait_until(self._socket, harness.START_WAIT,
                                          what="the compositor's socket")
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

    @staticmethod
    def _compositor_user():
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
        if not self.processes["sway"].running():
            raise JourneyFailure("sway ended: " + self.processes["sway"].log()[-2000:])
        return None

    def env(self, **more):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address, XDG_CURRENT_DESKTOP="sway",
                   XDG_SESSION_TYPE="wayland")
        if getattr(self, "wayland_display", None):
            env["WAYLAND_DISPLAY"] = self.wayland_display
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

    def start_portal(self, desktop="sway"):
        self.stop("portal")
        self.start("portal", [PORTAL, "-r"], XDG_CURRENT_DESKTOP=desktop)
        wait_until(lambda: on_bus(self.bus_address, "org.freedesktop.portal.Desktop"),
                   harness.START_WAIT, what="the desktop portal")

    def choose(self, how):
        """What the chooser answers from now on: "screen-once" (the screen, then a cancel) or
        "cancel"."""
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
        self.pattern.popen.stdin.write(("%s %s\n" % (hex_colour(left), hex_colour(right)))
                                       .encode())
        self.pattern.popen.stdin.flush()
        self.wait_painted(left, right)

    def wait_painted(self, left, right):
        line = "painted %s %s" % (hex_colour(left), hex_colour(right))
        wait_until(lambda: line in self.pattern.log(), harness.START_WAIT,
                   what="the pattern window painting " + line)

    def close(self):
        self.pattern.stop(timeout=10)
        for name in list(self.processes)[::-1]:
            self.stop(name)
        shutil.rmtree(self.private, ignore_errors=True)


class WaylandClient(harness.Client):
    """The client of an account whose desktop is a Wayland session."""
    wayland = None

    def env(self):
        env = super().env()
        if self.wayland is not None:
            env.update(WAYLAND_DISPLAY=self.wayland.wayland_display, XDG_SESSION_TYPE="wayland")
        return env


wayland = None


ANSWER = re.compile(r"screen share: the chooser answered \d+, choice \d+")


def ask_to_share():
    """User opens the share menu and chooses its one row; returns the chooser's answer (the
    client's log line)."""
    before = len(ANSWER.findall(steps.user.log()))
    steps.user.click(role="push button", name="Share")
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


def stop_sharing():
    bar = steps.user.wait_for(label=SHARING)
    steps.user.desktop.move(*bar.centre)
    steps.user.click(role=steps.BUTTON, name="Stop sharing")
    steps.journeys.step("user stops sharing")
    steps.in_call(steps.user)


def set_up():
    steps.set_up()
    steps.call(steps.user, steps.other)
    steps.answer(steps.user, steps.other)


def share_through_the_portal():
    steps.ensure_call()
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
    steps.ensure_call()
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
        steps.ensure_call()
        wayland.choose("screen")
        ask_to_share()
    steps.user.wait_for(label=SHARING)
    other_sees((VIOLET, MINT), timeout=30 * harness.SLOWNESS)
    wayland.stop("backend")
    steps.journeys.step("the compositor's screen cast ends")
    wait_until(lambda: not steps.user.shows(label=SHARING), what="user's sharing bar gone")
    steps.in_call(steps.user)
    other_sees_none((VIOLET, MINT))
    steps.journeys.step("the share has stopped, the call goes on")


def cancelled_chooser():
    steps.ensure_call()
    answer = ask_to_share()
    if not answer.endswith("choice 1"):
        raise JourneyFailure("the cancel was not seen as one: " + answer)
    if steps.user.shows(label=SHARING):
        raise JourneyFailure("a cancelled chooser shares")
    steps.in_call(steps.user)
    other_sees_none((PINK, LEMON))


def falls_back_to_x11(answer, how):
    if not answer.endswith("choice 2"):
        raise JourneyFailure("%s did not fall back to the X server: %s" % (how, answer))
    steps.user.wait_for(label=SHARING)
    other_sees((steps.SHARED_COLOUR,), timeout=30 * harness.SLOWNESS)
    steps.journeys.step("other sees user's X screen")
    stop_sharing()
    other_sees_none((steps.SHARED_COLOUR,))


def refused_by_the_portal():
    steps.ensure_call()
    steps.set_background(steps.user, steps.SHARED_COLOUR)
    wayland.choose("screen")
    wayland.start_backend(shim=False)  # it cannot copy the screen: it refuses the start
    falls_back_to_x11(ask_to_share(), "a refusal")


def no_screen_cast_portal():
    """The portal runs without its wlroots backend: it offers no screen casts."""
    steps.ensure_call()
    wayland.stop("backend")
    wayland.start_portal(desktop="none")
    steps.set_background(steps.user, steps.SHARED_COLOUR)
    falls_back_to_x11(ask_to_share(), "no screen-cast portal")


def main():
    global wayland
    missing = [p for p in ("sway", "pipewire", "wireplumber", PORTAL, BACKEND)
               if shutil.which(p) is None and not os.path.exists(p)]
    pattern_program = os.environ.get("ZV_PATTERN_WINDOW_PROGRAM")
    preload = os.environ.get("ZV_SCREENCOPY_SHIM")
    if missing or not pattern_program or not preload:
        harness.log("skipped: missing %s" % ", ".join(missing or ["the journey's helpers"]))
        return SKIPPED
    journeys = harness.Journeys("wayland")
    steps.journeys = journeys
    journeys.start_server(accounts=("user", "other"))
    steps.user = WaylandClient(journeys, "user", journeys.server)
    journeys.clients.append(steps.user)
    steps.other = journeys.client("other")
    try:
        wayland = WaylandDesktop(journeys.folder, steps.user.desktop.bus_address, pattern_program,
                                 preload)
        steps.user.wayland = wayland
        steps.JOURNEYS = JOURNEYS
        return journeys.run([(name, function, None) for name, function in JOURNEYS],
                            reset=steps.reset)
    finally:
        if wayland is not None:
            wayland.close()


JOURNEYS = [
    ("both signed in, in a call", set_up),
    ("a cancelled chooser leaves the call as it was", cancelled_chooser),
    ("share a Wayland screen through the portal", share_through_the_portal),
    ("the next share keeps the choice", next_share_keeps_the_choice),
    ("the compositor ends the share", compositor_ends_the_share),
    ("a refusing portal falls back to the X server", refused_by_the_portal),
    ("no screen-cast portal falls back to the X server", no_screen_cast_portal),
]

if __name__ == "__main__":
    sys.exit(main())
