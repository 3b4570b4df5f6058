"""One call under a shaped, lossy link: the two clients (user and other) each run in a network
namespace of their own, joined to the test conferencing server's namespace by a veth pair shaped
by a token bucket in both directions (1 Mbit/s, 80 ms queue), and the server's relay drops 3 % of
each side's media on its way to the other. Checked from both sides: each keeps hearing the other's
tone, new pictures keep arriving while packets are lost (a received picture that stops is
replaced by the display's "who is here" overlay within seconds), chat works both ways, and the
hang-up brings both home.

No privilege is needed: the program starts itself again inside a user namespace of its own
(unshare --user --map-root-user --net --mount), which gives it the network administration of the
namespaces it makes. The desktops (X server, session bus, sound server) and the server run in
that middle namespace and are reached through files (abstract sockets are per namespace); only
the clients run in theirs. Where user namespaces are not allowed the program says so and ends
as skipped (status 77).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call_journeys as steps  # noqa: E402
import harness  # noqa: E402
from harness import JourneyFailure, wait_until  # noqa: E402

INSIDE = "ZV_JOURNEY_IN_NAMESPACES"
SKIPPED = 77
# The server's namespace holds a bridge with an address of its own (the server's); each client's
# link is a veth pair with one end on the bridge. (The media peers' sockets stay on the interface
# of the address they are bound to: an address on the loopback interface would keep their
# packets in this namespace.)
BRIDGE = "zvbr"
SERVER_ADDRESS = "10.98.0.1"
SHAPE = ["tbf", "rate", "1mbit", "burst", "10kb", "latency", "80ms"]
LOSS_PERCENT = 3
# A bar of the other's test pattern that falls in the received picture's band (see
# received_video_area): user sees other's reversed bars (magenta), other sees user's (yellow).
MAGENTA = (191, 0, 191)
SEEN_COLOUR = {"user": MAGENTA, "other": None}
UNSHARE = ["unshare", "--user", "--map-root-user", "--net", "--mount", "--"]


def enter_namespaces():
    """Runs this program again inside its own user and network namespaces (once)."""
    if os.environ.get(INSIDE) == "1":
        return
    probe = subprocess.run(UNSHARE + ["sh", "-ec", "ip link add zvp0 type veth peer name zvp1; "
                                      "tc qdisc add dev zvp0 root " + " ".join(SHAPE)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        harness.log("SKIPPED: no user and network namespaces with a shaped veth here: " +
                    probe.stdout.strip())
        sys.exit(SKIPPED)
    os.execvpe(UNSHARE[0], UNSHARE + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
               dict(os.environ, **{INSIDE: "1"}))


def run(*command):
    out = subprocess.run(list(command), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    if out.returncode != 0:
        raise JourneyFailure("%s: %s" % (" ".join(command), out.stdout.strip()))


def own_namespace(pid):
    return os.readlink("/proc/%d/ns/net" % pid)


def client_namespace(index, folder):
    """A network namespace for a client, joined to the server's bridge by a shaped veth pair;
    returns the command prefix that runs a program in it. A sleeping process holds the
    namespace."""
    holder = harness.Process("namespace %d" % index, ["unshare", "--net", "--", "sleep", "infinity"],
                             os.path.join(folder, "namespace-%d.log" % index))
    journeys.holders.append(holder)
    mine = own_namespace(os.getpid())
    wait_until(lambda: own_namespace(holder.pid) != mine, what="the client's network namespace")
    enter = ["nsenter", "--net=/proc/%d/ns/net" % holder.pid, "--"]
    outer, inner = "zvm%d" % index, "zvc%d" % index
    run("ip", "link", "add", outer, "type", "veth", "peer", "name", inner)
    run("ip", "link", "set", inner, "netns", str(holder.pid))
    run("ip", "link", "set", outer, "master", BRIDGE)
    run("ip", "link", "set", outer, "up")
    run(*(enter + ["ip", "link", "set", "lo", "up"]))
    run(*(enter + ["ip", "addr", "add", "10.98.0.%d/24" % (index + 1), "dev", inner]))
    run(*(enter + ["ip", "link", "set", inner, "up"]))
    run(*(enter + ["ip", "route", "add", "default", "via", SERVER_ADDRESS]))
    # Both directions: the client's uplink leaves by its end, its downlink by the server's.
    run(*(["tc", "qdisc", "add", "dev", outer, "root"] + SHAPE))
    run(*(enter + ["tc", "qdisc", "add", "dev", inner, "root"] + SHAPE))
    return enter


def relay_losses():
    """Per leg of the server's relay (call id): the last counts it logged, as (dropped, sent,
    picture requests)."""
    counts = {}
    for leg, dropped, sent, requests in re.findall(
            r"leg (\S+): (\d+) of (\d+) media packets dropped, (\d+) picture requests",
            journeys.server.log()):
        counts[leg] = (int(dropped), int(sent), int(requests))
    return counts


def set_up():
    folder = journeys.folder
    for index, client in enumerate((steps.user, steps.other), 1):
        client.prefix = client_namespace(index, folder)
    steps.set_up()


def call_and_answer():
    steps.call(steps.user, steps.other)
    steps.answer(steps.user, steps.other)


def audio_keeps_flowing():
    """Over several seconds of the lossy call each side keeps hearing the other's tone."""
    for _ in range(4):
        for listener, speaker in ((steps.user, "other"), (steps.other, "user")):
            heard = steps.wait_hears(listener, speaker, timeout=20 * harness.SLOWNESS)
            harness.log("  %s hears %s: %.3f" % (listener.account, speaker, heard))


def video_recovers_after_loss():
    """Both keep showing the other's pattern while the relay drops packets of both legs: each
    display hides a picture that stops coming (after 2 s without a new one), so a pattern seen
    again and again across losses on both legs is one that new pictures keep renewing. A look
    that misses it (a picture lost until the sender refreshed it) waits for it to come back."""
    views = [(c, steps.received_video_area(c), SEEN_COLOUR[c.account] or steps.PATTERN_YELLOW)
             for c in (steps.user, steps.other)]
    for client, area, colour in views:
        steps.wait_share(client, colour, area, above=0.02,
                         what="the other's pattern at " + client.account)
    before = relay_losses()
    looks = stalls = 0
    while True:
        for client, area, colour in views:
            if steps.colour_share(client, colour, area) <= 0.02:
                stalls += 1
                steps.wait_share(client, colour, area, above=0.02, timeout=30 * harness.SLOWNESS,
                                 what="the other's pattern back at %s after losses %s" % (
                                     client.account, relay_losses()))
        looks += 1
        after = relay_losses()
        legs_with_new_losses = [leg for leg, (dropped, _, _) in after.items()
                                if dropped > before.get(leg, (0, 0, 0))[0]]
        if looks >= 10 and len(legs_with_new_losses) >= 2:
            break
        if looks > 120:
            raise JourneyFailure("the relay dropped too little to judge: %s" % after)
    harness.log("  pictures kept coming over %d looks (%d missed it, then saw it again); relay "
                "(dropped, sent, picture requests) by leg: %s" % (looks, stalls, after))
    journeys.step("both still see the other's pattern after losses")


def chat_both_ways():
    steps.chat_both_ways()


def hang_up():
    steps.hang_up()


def report():
    steps.set_up_times()
    harness.log("  relay (dropped, sent, picture requests) by leg: %s" % relay_losses())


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
journeys.start_server(accounts=("user", "other"),
                      options=("--address=" + SERVER_ADDRESS,
                               "--media-loss=%d" % LOSS_PERCENT))
steps.user = journeys.client("user")
steps.other = journeys.client("other")
status = journeys.run([
    ("both signed in over the shaped link", set_up, None),
    ("call, answer", call_and_answer, None),
    ("audio keeps flowing", audio_keeps_flowing, None),
    ("video recovers after loss", video_recovers_after_loss, None),
    ("in-call chat both ways", chat_both_ways, None),
    ("hang up", hang_up, None),
    ("set-up times and losses", report, None),
])
for holder in journeys.holders:
    holder.stop()
sys.exit(status)
