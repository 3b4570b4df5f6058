"""One call through the network conditions people have, measured as a person meets them: the two
clients (user, the caller, and other) each run in a network namespace of their own, joined to
the test conferencing server's namespace by a veth pair with a token bucket (tbf) on each end.
The caller's link passes through the conditions one after another: a call that starts on a thin
uplink, then (in the same call where it holds, else a new one) a clean link, random loss both
ways (nftables), a cut. Per condition the program measures, from the sound both sides'
microphones took and their speakers played, the audio presence (the share of the sent tone
bursts heard) and each direction's mouth-to-ear delay, from the pictures each side's screen shows
of the other's camera the frames seen per second, the longest freeze and the freezes over a
second (after the cut: how long the picture took to come back, and the freezes after it), and
from the link's counters the rate the caller offered its link, what passed, and what the queue
dropped; it prints them as a table at the end. A condition is measured in windows of 30 s; where
it has two, the first and the last, so that the table shows the call's trend.

Beside it, from the start, two more clients (quiet and still) hold a quiet call: neither has a
camera or a sound server, so neither sends media; the call must still be up after two minutes,
and no media may have reached their decoders (it would be another call's).

It asserts only what load does not change: the quiet call is up after two minutes; each side
hears the other's tone in every condition where the call holds; a call that breaks on the thin
uplink breaks on both sides, each home within the consent time (30 s) with nothing of the call
left (no "Return to call"); on a thin uplink that a call can fit, in its last window, the caller
sends below the link's rate and the queue drops nothing. A failing window is never measured
again. Pictures keep coming through the loss, chat works both ways, and the hang-up brings both
home. The figures are printed, never judged against a time.

  shaped_call_journey.py          the conditions CI runs: a call started on a 150 kbit/s
                                  uplink, clean, 10 % loss, and the quiet call
  shaped_call_journey.py --full   the whole table: also a call started on a 300 kbit/s uplink,
                                  the uplink falling to 200 kbit/s in the call, 10 % loss
                                  of the signalling's TCP too, 5 % loss with 100 ms delay
                                  each way (a wire filter), and a 5 s cut
  shaped_call_journey.py [--full] WORD...
                                  only the conditions whose names hold one of the words

A condition is a function (CONDITIONS below): it sets the caller's link (set_link), waits and
measures a window (measure), checks what it can and adds a row to the table.

No privilege is needed: the program starts itself again inside a user namespace of its own
(unshare --user --map-root-user --net --mount), which gives it the network administration of the
namespaces it makes. The desktops (X server, session bus, sound server) and the server run in
that middle namespace and are reached through files (abstract sockets are per namespace); only
the clients run in theirs (the quiet pair in the middle one). Where user namespaces are not
allowed the program says so and ends as skipped (status 77).
"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_journeys as steps  # noqa: E402
import call_measures as measures  # noqa: E402
import harness  # noqa: E402
from harness import JourneyFailure, wait_until  # noqa: E402

INSIDE = "ZV_JOURNEY_IN_NAMESPACES"
SKIPPED = 77
FULL = "--full" in sys.argv[1:]
# The server's namespace holds a bridge with an address of its own (the server's); each client's
# link is a veth pair with one end on the bridge. (The media peers' sockets stay on the interface
# of the address they are bound to: an address on the loopback interface would keep their
# packets in this namespace.)
BRIDGE = "zvbr"
SERVER_ADDRESS = "10.98.0.1"
# A link's token bucket: a rate (kbit/s) with a queue of 200 ms, as a home uplink has. The clean
# link is one of 100 Mbit/s, whose counters still tell what passed.
CLEAN_KBIT = 100000


def shape(kbit):
    burst = max(4000, kbit * 1000 // 8 // 50)  # 20 ms of the rate, at least a few packets
    return ["tbf", "rate", "%dkbit" % kbit, "burst", str(burst), "latency", "200ms"]


UNSHARE = ["unshare", "--user", "--map-root-user", "--net", "--mount", "--"]
# A bar of the other's test pattern that falls in the received picture's band (see
# received_video_area): user sees other's reversed bars (magenta), other sees user's (yellow).
MAGENTA = (191, 0, 191)
SEEN_COLOUR = {"user": MAGENTA, "other": None}
# The thinnest uplink a call can fit: the audio is Opus at a fixed 64 kbit/s (some 92 kbit/s with
# its packets' headers) and the video does not go below 48 kbit/s.
FITS_KBIT = 170
# How long a condition's window is measured.
WINDOW_SECONDS = 30
# The quiet call: its two clients, and how long it must stay up.
QUIET, STILL = "quiet", "still"
QUIET_SECONDS = 120
# How long the service keeps a participant whose client went silent: ICE's consent time.
CONSENT_SECONDS = 30
# What the side whose media failed is told.
MEDIA_FAILED = re.compile("^The media connection of the call failed")
# The home screen's way back into a call that is still on.
RETURN_TO_CALL = {"name": re.compile("^Return to call")}


def enter_namespaces():
    """Runs this program again inside its own user and network namespaces (once)."""
    if os.environ.get(INSIDE) == "1":
        return
    probe = subprocess.run(UNSHARE + ["sh", "-ec", "ip link add zvp0 type veth peer name zvp1; "
                                      "tc qdisc add dev zvp0 root " + " ".join(shape(1000)) +
                                      "; nft add table inet zvprobe"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        harness.log("SKIPPED: no user and network namespaces with a shaped veth and nftables "
                    "here: " + probe.stdout.strip())
        sys.exit(SKIPPED)
    os.execvpe(UNSHARE[0], UNSHARE + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
               dict(os.environ, **{INSIDE: "1"}))


def run(*command):
    out = subprocess.run(list(command), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    if out.returncode != 0:
        raise JourneyFailure("%s: %s" % (" ".join(command), out.stdout.strip()))
    return out.stdout


def own_namespace(pid):
    return os.readlink("/proc/%d/ns/net" % pid)


class Link:
    """A client's link to the server: the veth pair, a token bucket on each end (the uplink on
    the client's end, the downlink on the server's) and, in the client's namespace, an nftables
    table that counts what the client sends and drops what the condition loses."""

    def __init__(self, index, folder):
        holder = harness.Process("namespace %d" % index,
                                 ["unshare", "--net", "--", "sleep", "infinity"],
                                 os.path.join(folder, "namespace-%d.log" % index))
        journeys.holders.append(holder)
        mine = own_namespace(os.getpid())
        wait_until(lambda: own_namespace(holder.pid) != mine,
                   what="the client's network namespace")
        self.enter = ["nsenter", "--net=/proc/%d/ns/net" % holder.pid, "--"]
        self.outer, self.inner = "zvm%d" % index, "zvc%d" % index
        run("ip", "link", "add", self.outer, "type", "veth", "peer", "name", self.inner)
        run("ip", "link", "set", self.inner, "netns", str(holder.pid))
        run("ip", "link", "set", self.outer, "master", BRIDGE)
        run("ip", "link", "set", self.outer, "up")
        self.inside("ip", "link", "set", "lo", "up")
        self.inside("ip", "addr", "add", "10.98.0.%d/24" % (index + 1), "dev", self.inner)
        self.inside("ip", "link", "set", self.inner, "up")
        self.inside("ip", "route", "add", "default", "via", SERVER_ADDRESS)
        run(*(["tc", "qdisc", "add", "dev", self.outer, "root"] + shape(CLEAN_KBIT)))
        self.inside(*(["tc", "qdisc", "add", "dev", self.inner, "root"] + shape(CLEAN_KBIT)))
        self.inside("nft", "-f", "-", stdin="""
            table inet zvlink {
                counter sent {}
                chain out { type filter hook output priority 0; }
                chain in { type filter hook input priority 0; }
            }""")
        self.uplink_kbit = CLEAN_KBIT
        self.set()
        self.bridge, self.tap_client, self.tap_server = ("zvd%d" % index, "zvta%d" % index,
                                                         "zvtb%d" % index)
        self.delayed = []

    def inside(self, *command, stdin=None):
        out = subprocess.run(self.enter + list(command), input=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        if out.returncode != 0:
            raise JourneyFailure("%s: %s" % (" ".join(command), out.stdout.strip()))
        return out.stdout

    def set(self, uplink_kbit=CLEAN_KBIT, loss_percent=0, cut=False, tcp_loss=False):
        """The link's condition: the uplink's rate, random loss of datagrams both ways (with
        tcp_loss, of the signalling's TCP segments too), or nothing passing at all."""
        if uplink_kbit != self.uplink_kbit:
            self.inside(*(["tc", "qdisc", "change", "dev", self.inner, "root"] +
                          shape(uplink_kbit)))
            self.uplink_kbit = uplink_kbit
        rules = ["flush chain inet zvlink out", "flush chain inet zvlink in",
                 "add rule inet zvlink out counter name sent"]
        for chain in ("out", "in"):
            if cut:
                rules.append("add rule inet zvlink %s drop" % chain)
            elif loss_percent:
                rules.append("add rule inet zvlink %s %snumgen random mod 100 < %d drop" % (
                    chain, "" if tcp_loss else "meta l4proto udp ", loss_percent))
        self.inside("nft", "-f", "-", stdin="\n".join(rules) + "\n")

    def delay(self, ms):
        """Delays both ways of the link by ms (0: no delay). The kernel has no netem, so the
        delay is a wire filter between two taps: the client's veth leaves the server's bridge
        for a bridge of its own with the first tap, a hub switch reads that tap, the filter
        holds what passes between the switch and the second tap, which is on the server's
        bridge."""
        if self.delayed:
            run("ip", "link", "set", self.outer, "master", BRIDGE)
            for process in self.delayed:
                process.stop()
            for device in (self.bridge, self.tap_client, self.tap_server):
                run("ip", "link", "del", device)
            self.delayed = []
        if not ms:
            return
        folder = os.path.join(journeys.folder, "%s-delay" % self.outer)
        os.makedirs(folder, exist_ok=True)
        switch = os.path.join(folder, "switch")
        for tap in (self.tap_client, self.tap_server):
            run("ip", "tuntap", "add", "dev", tap, "mode", "tap")
        run("ip", "link", "add", self.bridge, "type", "bridge")
        run("ip", "link", "set", self.tap_client, "master", self.bridge)
        run("ip", "link", "set", self.tap_server, "master", BRIDGE)
        for device in (self.bridge, self.tap_client, self.tap_server):
            run("ip", "link", "set", device, "up")
        # Both read their standard input as a console: it stays open until they are stopped.
        self.delayed.append(harness.Process(
            "hub of " + self.outer, ["vde_switch", "--hub", "--tap", self.tap_client,
                                     "--sock", switch],
            os.path.join(folder, "switch.log"), stdin=subprocess.PIPE))
        wait_until(lambda: os.path.exists(os.path.join(switch, "ctl")),
                   what="the delay's hub switch")
        wire = harness.Process(
            "delay of " + self.outer, ["wirefilter", "-v", "%s:tap://%s" % (
                switch, self.tap_server), "-d", str(ms)],
            os.path.join(folder, "wirefilter.log"), stdin=subprocess.PIPE)
        self.delayed.append(wire)
        wait_until(lambda: "starting" in wire.log(), what="the delay's wire filter")
        run("ip", "link", "set", self.outer, "master", self.bridge)

    def counters(self):
        """(bytes the client sent, bytes the uplink passed, packets its queue dropped), now."""
        sent = json.loads(self.inside("nft", "-j", "list", "counter", "inet", "zvlink", "sent"))
        offered = [e["counter"]["bytes"] for e in sent["nftables"] if "counter" in e][0]
        queue = self.inside("tc", "-s", "qdisc", "show", "dev", self.inner)
        passed, dropped = re.search(r"Sent (\d+) bytes \d+ pkt \(dropped (\d+)", queue).groups()
        return time.monotonic(), offered, int(passed), int(dropped)


def quiet_env(client):
    """The client starts with no sound server to reach (and, with no camera configured, none)."""
    desktop_env = client.env

    def env():
        return dict(desktop_env(), PULSE_SERVER="unix:" + os.path.join(client.folder, "no-sound"))
    client.env = env


def set_up():
    folder = journeys.folder
    for index, client in enumerate((steps.user, steps.other), 1):
        client.link = Link(index, folder)
        client.prefix = client.link.enter
    steps.set_up(bursts=measures.BURSTS)
    for client in quiet_pair:
        quiet_env(client)
        steps.start_client(client)


def place_call(caller, callee):
    """The caller calls the callee's address; the callee answers; both show the call."""
    caller.click(role=steps.BUTTON, name="New call")
    caller.click(role="text", name=re.compile("^(Name, address or number|Meeting address)"))
    caller.type(callee.account + "@localhost")
    caller.key("Return")
    # The demo directory names user and other "Test User" and "Other User".
    caller.wait_for(role="label", name=re.compile("^(%s|%s User)" % (
        callee.account, "Test" if callee.account == "user" else callee.account.capitalize())))
    caller.click(role="push button", name="Join the call")
    callee.wait_for(role="push button", name="Answer", timeout=harness.START_WAIT)
    callee.click(role="push button", name="Answer")
    for client in (caller, callee):
        steps.in_call(client)
    journeys.step("%s called %s, who answered" % (caller.account, callee.account))


QUIET_STARTED = []


def quiet_call():
    """The quiet pair's call starts; it is looked at again at the end (quiet_call_still_up)."""
    place_call(*quiet_pair)
    QUIET_STARTED.append(time.monotonic())


def quiet_call_still_up():
    """Two minutes on, the quiet call is still up on both sides; then it ends by a leave."""
    if not QUIET_STARTED:
        raise JourneyFailure("the quiet call never started")
    remaining = QUIET_STARTED[0] + QUIET_SECONDS - time.monotonic()
    if remaining > 0:
        time.sleep(remaining)
    for client in quiet_pair:
        if not client.shows(**steps.LEAVE):
            raise JourneyFailure("%s is no longer in the quiet call after %.0f s" % (
                client.account, time.monotonic() - QUIET_STARTED[0]))
    harness.log("  the quiet call is up after %.0f s" % (time.monotonic() - QUIET_STARTED[0]))
    # Neither sends media, so a packet at a decoder of theirs is another call's: the hall
    # relays a call's media to its own participants alone.
    for client in quiet_pair:
        if "first media packet to a decoder" in client.log():
            raise JourneyFailure("%s's decoders got media in a call where nobody sends any" %
                                 client.account)
    journeys.step("the quiet call is up after two minutes")
    steps.leave(quiet_pair[0])
    for client in quiet_pair:
        wait_left(client, harness.DEFAULT_WAIT)


def in_call_now(client):
    return client.shows(**steps.LEAVE)


def left_wholly(client):
    """Home with nothing of the call left: no call view, no way back into it."""
    tree = client.read()
    return (tree.find(role=steps.BUTTON, name="Meetrooms") is not None and
            tree.find(**steps.LEAVE) is None and tree.find(**RETURN_TO_CALL) is None)


def wait_left(client, timeout):
    wait_until(lambda: left_wholly(client), timeout=timeout,
               what=client.account + " home with nothing of the call left")


def call_and_answer():
    place_call(steps.user, steps.other)
    for listener, speaker in ((steps.user, "other"), (steps.other, "user")):
        steps.wait_hears(listener, speaker, steps.MEDIA_SET_UP_WAIT)
    journeys.step("both hear each other")


# The table: one row per condition measured.
ROWS = []
COLUMNS = ("condition", "audio present user>other / other>user",
           "mouth-to-ear user>other / other>user", "drop-outs/min",
           "video frames/s at user / other", "longest freeze", "freezes over 1 s",
           "video back after", "caller offers", "passed", "queue drops")


def watch():
    """Starts sampling the pictures both sides receive."""
    clients = (steps.user, steps.other)
    return measures.Watching(clients, [steps.window_area(c) for c in clients])


def both(figures, key, form):
    values = [figures[c.account][key] for c in (steps.user, steps.other)]
    return " / ".join("-" if v is None else form % v for v in values)


def delay_text(delays):
    return "%s ms (max %s)" % (measures.median(delays), max(delays)) if delays else "-"


def measure(condition, seconds=WINDOW_SECONDS, cap_kbit=None, watching=None, returned=None,
            held=None):
    """Listens to the call, watches its pictures and reads the caller's link for the next
    seconds; adds a row to the table and returns its figures. With returned (the time the link
    came back after a cut) the pictures are measured from then, with watching already
    started. With held (a list), the window also looks at both sides every few seconds and
    ends early once one of them is out of the call, appending the time it saw that."""
    link = steps.user.link
    watching = watching or watch()
    before = link.counters()
    listening = measures.Listening(steps.user, steps.other, steps.TONES)
    stages = ReceiveStages()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(min(3.0, max(0.0, end - time.monotonic())))
        if held is not None and not all(in_call_now(c) for c in (steps.user, steps.other)):
            held.append(time.monotonic())
            break
    after = link.counters()
    seen = watching.done(returned or before[0], after[0], returned=returned is not None)
    heard = listening.done()
    elapsed = after[0] - before[0]
    figures = {
        "heard": heard,
        "seen": seen,
        "offered_kbit": (after[1] - before[1]) * 8 / elapsed / 1000,
        "passed_kbit": (after[2] - before[2]) * 8 / elapsed / 1000,
        "queue_drops": after[3] - before[3],
    }
    forth, back = heard["user>other"], heard["other>user"]
    minutes = max(forth["seconds"] + back["seconds"], 1) / 60
    row = ("%s (%.0f s)" % (condition, elapsed),
           "%.1f %% / %.1f %%" % (100 * forth["presence"], 100 * back["presence"]),
           delay_text(forth["delays"]) + " / " + delay_text(back["delays"]),
           "%.0f" % ((forth["drop_outs"] + back["drop_outs"]) / minutes),
           both(seen, "fps", "%.1f"), both(seen, "longest_freeze", "%.1f s"),
           both(seen, "freezes", "%d"),
           both(seen, "back", "%.1f s") if returned is not None else "-",
           "%.0f kbit/s" % figures["offered_kbit"] +
           (" (cap %d)" % cap_kbit if cap_kbit else ""),
           "%.0f kbit/s" % figures["passed_kbit"], "%d" % figures["queue_drops"])
    ROWS.append(row)
    harness.log("  " + " | ".join(row))
    stages.done(row[0])
    harness.log("  delays user>other %s, other>user %s" % (forth["delays"], back["delays"]))
    harness.log("  pictures sampled every %s ms (user / other)" % both(seen, "sample_ms", "%.0f"))
    return figures


# What each client's receive path held before its speaker, as its log tells every few seconds:
# the playback FIFO's delay target and the 10 % and 90 % centiles of its fill (H), its lowest,
# average and highest fill (m/a/m), the stretches and shrinks it made (up, dn) and the sound
# device's total delay.
PLAYOUT = re.compile(r"^audio_io playout RFifo .*? H (-?\d+)->(-?\d+)->(-?\d+) "
                     r"m/a/m (-?\d+)->(-?\d+)->(-?\d+) .*? up (\d+)/\d+ dn (\d+)/\d+ .*?"
                     r"total delay (-?\d+) ms$", re.M)
STAGES = []


class ReceiveStages:
    """The playout lines both clients log during a window."""

    def __init__(self):
        self.start = {c.account: len(c.log()) for c in (steps.user, steps.other)}

    def done(self, condition):
        row = [condition]
        # other plays what user sent, and user what other sent.
        for client in (steps.other, steps.user):
            found = PLAYOUT.findall(client.log()[self.start[client.account]:])
            if not found:
                row.append("-")
                continue
            values = [[int(v) for v in line] for line in found]
            column = list(zip(*values))
            row.append("%d / %d..%d / %d (%d..%d) / %d+ %d- / %d" % (
                measures.median(column[0]), measures.median(column[1]),
                measures.median(column[2]), measures.median(column[4]), min(column[3]),
                max(column[5]), sum(column[6]), sum(column[7]), measures.median(column[8])))
        STAGES.append(row)
        harness.log("  playout at other / at user (ms): %s | %s" % (row[1], row[2]))


def check_heard(figures, condition):
    """The tone reached both sides in the window: load may make it patchy, never absent."""
    for way, seen in figures["heard"].items():
        if seen["presence"] < 0.2:
            raise JourneyFailure("%s: too little of the tone went %s: %.1f %%" % (
                condition, way, 100 * seen["presence"]))


def check_fitted(figures, condition, kbit):
    if figures["offered_kbit"] > kbit:
        raise JourneyFailure("%s: the caller offers %.0f kbit/s to a %d kbit/s link" % (
            condition, figures["offered_kbit"], kbit))
    if figures["queue_drops"]:
        raise JourneyFailure("%s: the queue dropped %d packets once the call had fitted" % (
            condition, figures["queue_drops"]))


def clean():
    steps.user.link.set()
    check_heard(measure("clean"), "clean")


def both_left_together(condition, broke):
    """A call that broke on one side ends on both: each is home, with nothing of the call
    left, within the consent time of the break being seen."""
    harness.log("  %s: the call broke after %.0f s (%s out first)" % (
        condition, broke["after"], broke["first"]))
    for client in (steps.user, steps.other):
        remaining = broke["at"] + CONSENT_SECONDS * harness.SLOWNESS - time.monotonic()
        wait_left(client, max(remaining, 1))
        harness.log("  %s home %.1f s after the break was seen" % (
            client.account, time.monotonic() - broke["at"]))
    journeys.step(condition + ": both sides home after the break")
    # The side whose media failed says so in a dialog of its own, which is closed to go on.
    for client in (steps.user, steps.other):
        told = client.find(label=MEDIA_FAILED)
        if told is not None:
            harness.log("  %s was told: %s" % (client.account, told.name))
            client.click(role="push button", name="Close")
            client.wait_gone(label=MEDIA_FAILED)


def thin_start(kbit):
    """The caller's uplink is thin before the call starts. Two windows, the first and the
    last; where the call holds, each side hears the other in both and the last fits the link;
    where it breaks, it breaks on both sides together. The link is clean again after, and a
    call that broke is placed again for the conditions that follow."""
    condition = "start on %d kbit/s" % kbit
    if in_call_now(steps.user):
        steps.leave(steps.user)
        for client in (steps.user, steps.other):
            wait_left(client, harness.DEFAULT_WAIT)
    steps.user.link.set(uplink_kbit=kbit)
    started = time.monotonic()
    place_call(steps.user, steps.other)
    held = []
    first = measure(condition + ", first window", cap_kbit=kbit, held=held)
    last = None if held else measure(condition + ", last window", cap_kbit=kbit, held=held)
    if held:
        out = [c.account for c in (steps.user, steps.other) if not in_call_now(c)]
        both_left_together(condition, {"at": held[0], "after": held[0] - started,
                                       "first": ", ".join(out) or "-"})
        steps.user.link.set()
        call_and_answer()
        return
    harness.log("  %s: the call held through both windows (%.0f s)" % (
        condition, time.monotonic() - started))
    steps.user.link.set()
    for figures in (first, last):
        check_heard(figures, condition)
    if kbit >= FITS_KBIT:
        check_fitted(last, condition + ", last window", kbit)


def start_150():
    thin_start(150)


def start_300():
    thin_start(300)


def uplink_falls_to_200():
    """The caller's uplink falls to 200 kbit/s in the call: the first window while the call
    fits it, the last once it has had time to (no second try of a failing one)."""
    kbit = 200
    condition = "uplink falls to %d kbit/s" % kbit
    steps.user.link.set(uplink_kbit=kbit)
    first = measure(condition + ", first window", cap_kbit=kbit)
    last = measure(condition + ", last window", cap_kbit=kbit)
    steps.user.link.set()
    for figures in (first, last):
        check_heard(figures, condition)
    check_fitted(last, condition + ", last window", kbit)


def loss_10():
    steps.user.link.set(loss_percent=10)
    first = measure("10 % loss both ways, first window")
    check_heard(first, "10 % loss")
    if FULL:
        # A call of 90 s: the trend shows between its first and last windows.
        check_heard(measure("10 % loss both ways, middle window"), "10 % loss")
        check_heard(measure("10 % loss both ways, last window"), "10 % loss")
    pictures_keep_coming()
    steps.user.link.set()


def loss_5_delay_100():
    """5 % of the datagrams lost and 100 ms added each way, as on a far mobile link: two
    windows, the first and the last."""
    condition = "5 % loss + 100 ms each way"
    steps.user.link.set(loss_percent=5)
    steps.user.link.delay(100)
    try:
        first = measure(condition + ", first window")
        last = measure(condition + ", last window")
    finally:
        steps.user.link.delay(0)
        steps.user.link.set()
    for figures in (first, last):
        check_heard(figures, condition)


def loss_10_tcp_too():
    """The loss takes the signalling's TCP segments as well: the call's requests still get
    through (TCP sends them again), so the call holds."""
    steps.user.link.set(loss_percent=10, tcp_loss=True)
    check_heard(measure("10 % loss both ways, TCP too"), "10 % loss, TCP too")
    steps.user.link.set()


def pictures_keep_coming(looks=10):
    """Both keep showing the other's pattern while packets are lost: each display hides a picture
    that stops coming (after 2 s without a new one), so a pattern seen again and again is one
    that new pictures keep renewing. A look that misses it (a picture lost until the sender
    refreshed it) waits for it to come back."""
    views = [(c, steps.received_video_area(c), SEEN_COLOUR[c.account] or steps.PATTERN_YELLOW)
             for c in (steps.user, steps.other)]
    stalls = 0
    for _ in range(looks):
        for client, area, colour in views:
            if steps.colour_share(client, colour, area) <= 0.02:
                stalls += 1
                steps.wait_share(client, colour, area, above=0.02, timeout=30 * harness.SLOWNESS,
                                 what="the other's pattern back at %s" % client.account)
    harness.log("  pictures kept coming over %d looks (%d missed it, then saw it again)" % (
        looks, stalls))
    journeys.step("both still see the other's pattern through the loss")


def outage_5s():
    """The caller's link cut for 5 s: the pictures are watched from before the cut, so that the
    first new one after the link is back is seen as it comes."""
    watching = watch()
    steps.user.link.set(cut=True)
    time.sleep(5)
    steps.user.link.set()
    returned = time.monotonic()
    check_heard(measure("after a 5 s cut", watching=watching, returned=returned), "after the cut")


def back_to_clean():
    steps.user.link.set()
    for listener, speaker in ((steps.user, "other"), (steps.other, "user")):
        steps.wait_hears(listener, speaker, timeout=20 * harness.SLOWNESS)


def chat_both_ways():
    steps.chat_both_ways()


def hang_up():
    steps.hang_up()


def report():
    steps.set_up_times()
    for client in (steps.user, steps.other):
        probes = len(re.findall(r"^Estimated bandwidth as tx", client.log(), re.M))
        # A decoder that cannot repair its picture from the references it holds waits for a
        # key frame, freezing the picture meanwhile.
        repairs = client.log().count("h264 dec repair failed")
        harness.log("  %s: %d bandwidth estimates, %d failed picture repairs" % (
            client.account, probes, repairs))
    widths = [max(len(str(r[i])) for r in ROWS + [COLUMNS]) for i in range(len(COLUMNS))]
    harness.log("conditions of the caller's link:")
    for row in [COLUMNS] + ROWS:
        harness.log("  | " + " | ".join(str(v).ljust(w) for v, w in zip(row, widths)) + " |")
    columns = ("condition", "playout user>other (ms): target / fill's 10..90 % centiles / "
               "average fill (lowest..highest) / stretches+ shrinks- / device delay",
               "playout other>user")
    widths = [max(len(str(r[i])) for r in STAGES + [columns]) for i in range(len(columns))]
    harness.log("what each receiver held before its speaker:")
    for row in [columns] + STAGES:
        harness.log("  | " + " | ".join(str(v).ljust(w) for v, w in zip(row, widths)) + " |")


# The conditions, in the order the call passes through them: (name, function, None or why it is
# known to fail).
CONDITIONS = [("a call started on a 150 kbit/s uplink", start_150, None)]
if FULL:
    CONDITIONS.append(("a call started on a 300 kbit/s uplink", start_300, None))
CONDITIONS.append(("clean link", clean, None))
if FULL:
    CONDITIONS.append(("uplink falls to 200 kbit/s", uplink_falls_to_200, None))
CONDITIONS.append(("10 % loss both ways", loss_10, None))
if FULL:
    CONDITIONS.append(("10 % loss both ways, TCP too", loss_10_tcp_too, None))
    CONDITIONS.append(("5 % loss and 100 ms delay each way", loss_5_delay_100, None))
    CONDITIONS.append(("5 s cut", outage_5s, None))
CHOSEN = [word for word in sys.argv[1:] if not word.startswith("--")]
if CHOSEN:
    CONDITIONS = [c for c in CONDITIONS if any(word in c[0] for word in CHOSEN)]
    if CONDITIONS and CONDITIONS[0][1] not in (start_150, start_300):
        CONDITIONS.insert(0, ("user calls other", call_and_answer, None))

enter_namespaces()
harness.Desktop.numbered_displays = True
journeys = harness.Journeys("shaped")
journeys.holders = []
steps.journeys = journeys
# The server's namespace: loopback, and the bridge the clients reach it at.
run("ip", "link", "set", "lo", "up")
run("ip", "link", "add", BRIDGE, "type", "bridge")
run("ip", "addr", "add", SERVER_ADDRESS + "/24", "dev", BRIDGE)
run("ip", "link", "set", BRIDGE, "up")
journeys.start_server(accounts=("user", "other", QUIET, STILL),
                      options=("--address=" + SERVER_ADDRESS,))
steps.user = journeys.client("user")
steps.other = journeys.client("other")
quiet_pair = (journeys.client(QUIET), journeys.client(STILL))
status = journeys.run(
    [("all signed in", set_up, None), ("the quiet call starts", quiet_call, None)] +
    CONDITIONS +
    [("back on a clean link, both hear", back_to_clean, None),
     ("in-call chat both ways", chat_both_ways, None),
     ("hang up", hang_up, None),
     ("the quiet call is still up after two minutes", quiet_call_still_up, None),
     ("set-up times and the table", report, None)])
for holder in journeys.holders:
    holder.stop()
sys.exit(status)
