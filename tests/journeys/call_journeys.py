"""The call journeys: two real clients, user and other, each on a desktop of its own, calling each
other through the test conferencing server as two people do, and each side checked for what its
person sees and hears.

Each desktop's sound server has two null sinks: the microphone is the monitor of zv_a, fed here
with a tone of its own (370 Hz for user, 1100 Hz for other); the speakers are zv_b, whose monitor
the journeys record to hear the other side's tone. Each client has the test-pattern camera. The
clients log the set-up time of every call (answer to the first media packet at a decoder); the
summary prints them.

The meetroom journey meets in the call of the meetroom every account is a member of: one leaves
and joins the still running call again.

The in-call journeys (chat, mute, screen share, camera, a third client, leaving, the server's
XMPP service restarting, a client that stops answering, a client killed in the call) share the call the journey before left running, and start one only when
there is none, to keep the program short; the third client starts only for its journey.

A failing journey leaves screenshots of its steps and the accessibility trees last read in
journeys/calls/screenshots of the build folder; journeys listed in EXPECTED_FAILURES are run and
reported but do not fail the program.
"""
import math
import os
import re
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import x_pixels  # noqa: E402
from harness import JourneyFailure, wait_until  # noqa: E402

PASSWORD = "pw"
OTHER_NAME = re.compile(r"^(Other User|other)$")
# Buttons; checkable ones (tabs, the call view's panel buttons) show as check boxes.
BUTTON = re.compile(r"^(push button|toggle button|check box|menu item)$")
# Away from the client's own sounds (the ring and ring-back are 440 and 480 Hz, and the ring-back
# plays until the callee's media arrives).
TONES = {"user": 370.0, "other": 1100.0, "third": 1500.0}
THIRD_NAME = re.compile(r"^(Third User|third)$")
# The sign-out time-out of the sign-in window: a sign-out that takes longer hangs.
SIGN_OUT_SECONDS = 30

# Journeys known to fail, with the fault still open; reported in the summary, never hidden.
EXPECTED_FAILURES = {}

# The program's journeys and clients: set when it runs; another journey program that borrows
# these steps (shaped_call_journey.py) sets its own.
journeys = None
user = other = third = None


# Sound: each desktop's microphone carries its account's tone; its speakers are recorded.

def pulse(client, *args, **kwargs):
    return subprocess.run(list(args), env=client.desktop.env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, **kwargs)


TONE_RATE = 48000


def start_tone(client, bursts=None):
    """Plays the client's tone into its microphone for as long as its desktop runs. The tones are
    whole numbers of hertz, so whole seconds of samples repeat without a seam; they are written
    to the player again and again (the player's pace holds the writer back), where a file for
    the whole run would be hundreds of megabytes to write first. bursts: the tone comes and goes
    in a pattern that repeats, (on ms, off ms) pairs adding up to whole seconds; the edges are
    ramped over 5 ms, so that no click spreads over the other side's frequency."""
    frequency = TONES[client.account]
    gain = [] if bursts else [1.0] * TONE_RATE
    for on, off in bursts or ():
        ramp = TONE_RATE // 200
        length = on * TONE_RATE // 1000
        gain += [min(1.0, i / ramp, (length - i) / ramp) for i in range(length)]
        gain += [0.0] * (off * TONE_RATE // 1000)
    assert len(gain) % TONE_RATE == 0, "a burst pattern of whole seconds"
    second = struct.pack("<%dh" % len(gain), *(
        int(16383 * g * math.sin(2 * math.pi * frequency * i / TONE_RATE))
        for i, g in enumerate(gain)))
    client.tone = harness.Process("tone", ["pacat", "--playback", "--device=zv_a",
                                           "--format=s16le", "--rate=%d" % TONE_RATE,
                                           "--channels=1"],
                                  os.path.join(client.folder, "pacat.log"),
                                  env=client.desktop.env(), stdin=subprocess.PIPE)
    client.desktop.processes.append(client.tone)
    player = client.tone.popen.stdin

    def feed():
        try:
            while True:
                player.write(second)
                player.flush()
        except (OSError, ValueError):
            pass  # the player ended with its desktop
    threading.Thread(target=feed, name="tone", daemon=True).start()


def level(samples, rate, frequency):
    """The amplitude (0..1) of one frequency in 16-bit samples (Goertzel)."""
    if not samples:
        return 0.0
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x / 32768.0 + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(samples)


def record(client, seconds=1.0, rate=8000):
    """What the client's speakers played during the next seconds."""
    out = pulse(client, "timeout", str(seconds), "parec", "--device=zv_b.monitor",
                "--format=s16le", "--rate=%d" % rate, "--channels=1", "--raw")
    data = out.stdout[:len(out.stdout) // 2 * 2]
    return list(struct.unpack("<%dh" % (len(data) // 2), data)), rate


def hears(client, frequency, seconds=1.0):
    samples, rate = record(client, seconds)
    return level(samples, rate, frequency)


# A call's first sound waits as long as a start (connectivity checks, keys, decoders, the sound
# devices): on a loaded machine (three clients of the test build on two busy cores, their media
# threads unscheduled for 11 s at a time) a caller heard nothing for over 60 s after the answer.
MEDIA_SET_UP_WAIT = harness.START_WAIT


def wait_hears(client, other_account, timeout=None):
    """Waits until a second of what the client plays holds the other side's tone, and not its own
    beside it; returns the other's level. Both are judged in the same second: as a call's sound
    starts on a loaded machine a second can be patchy, and its clicks spread over every frequency,
    the own one included. Only an own tone that stays until the deadline fails (an echo)."""
    frequency = TONES[other_account]
    own_frequency = TONES[client.account]

    def check():
        samples, rate = record(client)
        heard = level(samples, rate, frequency)
        if heard <= 0.01:
            return None
        own = level(samples, rate, own_frequency)
        if own > heard / 4:
            raise JourneyFailure("%s hears its own tone (%.3f) beside the other's (%.3f)" % (
                client.account, own, heard))
        return heard
    return wait_until(check, timeout, what="%s to hear %s's tone" % (client.account,
                                                                     other_account))


def wait_silent(client, other_account, timeout=None):
    frequency = TONES[other_account]
    wait_until(lambda: hears(client, frequency) < 0.003, timeout,
               what="%s to stop hearing %s's tone" % (client.account, other_account))


def sounds_playing(client):
    """The program's notification sounds (ring, ringback, join, leave) playing now."""
    out = pulse(client, "pactl", "list", "sink-inputs", text=True).stdout
    return out.count('application.name = "orvik-client sounds"')


def wait_no_ringing(client):
    """Every loop of the notification sounds ended (a one-shot sound may still end)."""
    wait_until(lambda: sounds_playing(client) == 0, what="%s's ringing to stop" % client.account)


# Screens.

def wait_home(client, timeout=None):
    client.wait_for(role=BUTTON, name="Meetrooms",
                    timeout=timeout or harness.START_WAIT)
    journeys.step(client.account + " is home")


def sign_in(client):
    client.wait_for(role="push button", name="Sign in")
    client.fill(PASSWORD, role="password text")
    client.click(role="push button", name="Sign in")
    wait_home(client)


def start_client(client):
    client.start()
    if not client.shows(role=BUTTON, name="Meetrooms"):
        sign_in(client)
    else:
        wait_home(client)


def call(caller, callee):
    """The caller calls the callee's address from the new-call page; the callee's alert rings."""
    caller.click(role=BUTTON, name="New call")
    caller.click(role="text", name=re.compile("^(Name, address or number|Meeting address)"))
    caller.type(callee.account + "@localhost")
    # Return takes the address as a participant; the call button calls them.
    caller.key("Return")
    caller.wait_for(role="label", name=re.compile("^(Other User|other|Test User|user)"))
    caller.click(role="push button", name="Join the call")
    journeys.step(caller.account + " calls " + callee.account)
    callee.wait_for(role="push button", name="Answer", timeout=harness.START_WAIT)
    wait_until(lambda: sounds_playing(callee) > 0, what=callee.account + "'s ringtone")
    journeys.step(callee.account + " is rung")


# The call view's leave button: named by the text it shows, its tool tip says what it does.
LEAVE = {"role": BUTTON, "name": "Leave", "description": re.compile("^Leave (the call|and end)")}


def in_call(client):
    client.wait_for(timeout=harness.START_WAIT, **LEAVE)


def answer(caller, callee):
    callee.click(role="push button", name="Answer")
    journeys.step(callee.account + " answers")
    for c in (caller, callee):
        in_call(c)
    wait_no_ringing(callee)
    wait_hears(caller, callee.account, MEDIA_SET_UP_WAIT)
    wait_hears(callee, caller.account, MEDIA_SET_UP_WAIT)
    journeys.step("both hear each other")


def leave(client):
    button = client.click(**LEAVE)

    # Leaving may ask how (leave, or end the call for everybody): the plain leave is chosen.
    def home_or_choice():
        tree = client.read()
        if tree.find(role=BUTTON, name="Meetrooms"):
            return True
        for choice in tree.find_all(role=BUTTON, name="Leave", states=("enabled",)):
            if (choice.x, choice.y) != (button.x, button.y):
                client.click(choice)
                break
        return None
    wait_until(home_or_choice, what=client.account + " home after leaving")


MUTED = "Has muted their microphone"


def open_participants(client):
    button = client.wait_for(role=BUTTON, name="Participants")
    if not button.checked:
        client.click(button)


def open_chat(client):
    button = client.wait_for(role=BUTTON, name="Chat")
    if not button.checked:
        client.click(button)
    return client.wait_for(role="text", name="Type a message")


def post(client, text):
    field = open_chat(client)
    client.click(field)
    client.type(text)
    client.key("Return")


# The journeys.

def set_up(bursts=None):
    for client in (user, other):
        with open(os.path.join(client.folder, "cache/com.orvik.client/orvikconfig.txt"),
                  "w") as f:
            f.write("test_pattern_camera = %s\n" % (
                "bars" if client.account == "user" else "bars_reversed"))
        start_tone(client, bursts)
        start_client(client)


def call_answer_hang_up():
    call(user, other)
    answer(user, other)
    leave(user)
    wait_home(other, timeout=harness.DEFAULT_WAIT)
    for client in (user, other):
        wait_no_ringing(client)


def decline():
    call(user, other)
    other.click(role="push button", name="Decline")
    journeys.step("other declines")
    other.wait_gone(role="push button", name="Answer")
    wait_no_ringing(other)
    journeys.step("other's alert and ringtone are gone")
    caller_told(user, re.compile("^Rejected$"))
    wait_no_ringing(user)
    journeys.step("user is told")
    back_home(user)
    # For other the declined call is an incoming call not taken: its row reads as a missed one.
    other.click(role=BUTTON, name="Calls")
    journeys.step("other looks at the Calls tab")
    other.wait_for(role=BUTTON, name=re.compile("^(Test User|user)"),
                   description=re.compile("Missed call"))


def caller_told(client, why):
    """The caller reads why the call did not connect: on the starting-call page, or in the call
    view's participant list (opened for it)."""
    def check():
        tree = client.read()
        if tree.find(label=why):
            return True
        button = tree.find(role=BUTTON, name="Participants", states=("enabled",))
        if button is not None and not button.checked:
            client.click(button)
        return None
    wait_until(check, what="%s to read %s" % (client.account, why.pattern))


BACK = re.compile("^(Back|Cancel)$")


def back_home(client):
    """Home from a call (left), a page (its Back or Cancel) or home itself, whichever shows
    first: a page just opened can be read before its buttons are laid out."""
    def where():
        tree = client.read()
        if tree.find(**LEAVE):
            return "call"
        if tree.find(role=BUTTON, name="Meetrooms"):
            return "home"
        if tree.find(role=BUTTON, name=BACK, states=("enabled",)):
            return "page"
        return None
    place = wait_until(where, what=client.account + " in a call, on a page or home")
    if place == "call":
        leave(client)
    elif place == "page":
        client.click(role=BUTTON, name=BACK)
    wait_home(client, timeout=harness.DEFAULT_WAIT)


def cancel_before_answer():
    call(user, other)
    back_home(user)
    journeys.step("user gave up before the answer")
    other.wait_gone(role="push button", name="Answer")
    wait_no_ringing(other)
    wait_no_ringing(user)


def no_answer():
    # Once other has seen the alert, the server's ring time passes at once: what follows is what
    # its time-out does, without waiting it out.
    call(user, other)
    if journeys.server.time_out_ringing() != 1:
        raise JourneyFailure("the server did not have one ringing call to time out")
    journeys.step("nobody answers")
    other.wait_gone(role="push button", name="Answer")
    wait_no_ringing(other)
    caller_told(user, re.compile("^(No answer|No reply)$"))
    wait_no_ringing(user)
    back_home(user)
    other.click(role=BUTTON, name="Calls")
    journeys.step("other looks at the Calls tab")
    # The call's row says so (its description holds the row's sub-title).
    other.wait_for(role=BUTTON, name=re.compile("^(Test User|user)"),
                   description=re.compile("Missed call"))


def ensure_call():
    """Both in a call with each other: the call the journey before left running, or a new one.
    (A wait, not one look: a reading of a busy client's tree can miss the button for a moment.)"""
    try:
        for client in (user, other):
            client.wait_for(timeout=10 * harness.SLOWNESS, **LEAVE)
        return
    except JourneyFailure:
        pass
    for client in (user, other):
        back_home(client)
    call(user, other)
    answer(user, other)


def call_from_contact_page():
    user.click(role=BUTTON, name="Contacts")
    user.click(role=BUTTON, name=OTHER_NAME)
    journeys.step("user opens other's contact page")
    call_from_page(user, other)


def call_from_page(caller, callee):
    """The caller presses the call button of the page it shows; the callee is rung, answers."""
    caller.click(role=BUTTON, name="Join the call")
    callee.wait_for(role="push button", name="Answer", timeout=harness.START_WAIT)
    journeys.step("%s is rung by %s" % (callee.account, caller.account))
    answer(caller, callee)


def chat_both_ways():
    ensure_call()
    stamp = int(time.time())
    for writer, reader in ((user, other), (other, user)):
        text = "Hello from %s %d" % (writer.account, stamp)
        post(writer, text)
        journeys.step(writer.account + " posted")
        writer.wait_for(label=re.compile(re.escape(text)))
        open_chat(reader)
        reader.wait_for(label=re.compile(re.escape(text)))
        journeys.step(reader.account + " reads it")


def mute_and_unmute():
    ensure_call()
    user.click(role=BUTTON, name="Mute microphone")
    journeys.step("user mutes")
    user.wait_for(role=BUTTON, name="Unmute microphone")
    wait_silent(other, "user")
    open_participants(other)
    other.wait_for(name=MUTED)
    journeys.step("other sees user muted")
    user.click(role=BUTTON, name="Unmute microphone")
    journeys.step("user unmutes")
    wait_hears(other, "user")
    other.wait_gone(name=MUTED)


# The sharer's desktop background: a colour that neither test pattern nor the program shows.
SHARED_COLOUR = (0xff, 0x80, 0x00)


def set_background(client, colour):
    """Paints the client's X root window in one colour (the X server runs no desktop)."""
    import ctypes
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(client.desktop.display.encode())
    if not display:
        raise JourneyFailure("cannot open the display " + client.desktop.display)
    try:
        root = xlib.XDefaultRootWindow(display)
        xlib.XSetWindowBackground(display, root, (colour[0] << 16) | (colour[1] << 8) | colour[2])
        xlib.XClearWindow(display, root)
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def window_area(client):
    window = client.wait_for_window(title=re.compile("^Orvik"))
    return (window.x, window.y, window.width, window.height)


def grab(client, x, y, width, height):
    """The RGB bytes of an area of the client's screen."""
    pixels = x_pixels.screen_rgb(client.desktop.display, (x, y, width, height))
    return pixels[2] if pixels else b""


def colour_share(client, colour, area):
    """The share of the pixels in an area (x, y, width, height) of the client's screen that are
    near a colour."""
    out = grab(client, *area)
    near = total = 0
    for i in range(0, len(out) - 2, 3 * 7):  # every seventh pixel
        total += 1
        if all(abs(out[i + k] - colour[k]) < 48 for k in range(3)):
            near += 1
    return near / total if total else 0.0


def wait_share(client, colour, area, above=None, below=None, what="", timeout=None):
    """Waits until the share of a colour in the area passes the bound; logs what it saw."""
    seen = []

    def check():
        share = colour_share(client, colour, area)
        seen.append(share)
        return share > above if above is not None else share < below
    try:
        wait_until(check, timeout, what=what)
    finally:
        harness.log("  %s: %s" % (what, " ".join("%.3f" % v for v in seen[-5:])))


def screen_share():
    ensure_call()
    set_background(user, SHARED_COLOUR)
    area = window_area(other)
    wait_share(other, SHARED_COLOUR, area, below=0.01, what="no orange at other before the share")
    user.click(role="push button", name="Share")
    # The share menu's row of this desktop, named by its label.
    user.click(label="Desktop", role="label")
    journeys.step("user shares the desktop")
    # While sharing, the main window gives way to a bar at the screen's top.
    bar = user.wait_for(label=re.compile("^SHARING: Desktop$"))
    try:
        # Pictures of a moving source arrive within seconds once relayed.
        wait_share(other, SHARED_COLOUR, area, above=0.05, what="user's desktop at other",
                   timeout=30 * harness.SLOWNESS)
        journeys.step("other sees user's desktop")
    finally:
        # The bar shows its buttons under the pointer.
        user.desktop.move(*bar.centre)
        user.click(role=BUTTON, name="Stop sharing")
        journeys.step("user stops sharing")
        in_call(user)
    wait_share(other, SHARED_COLOUR, area, below=0.01, what="user's desktop gone at other")



def share_ended_by_hang_up():
    """The other side hangs up while user shares: the call ends and the sharing bar goes with it,
    so user is home with nothing left to stop."""
    ensure_call()
    user.click(role="push button", name="Share")
    user.click(label="Desktop", role="label")
    user.wait_for(label=re.compile("^SHARING: Desktop$"))
    journeys.step("user shares the desktop")
    leave(other)
    journeys.step("other hangs up")
    wait_home(user, timeout=harness.DEFAULT_WAIT)
    wait_until(lambda: not user.shows(label=re.compile("^SHARING: ")),
               what="user's sharing bar gone")
    journeys.step("user's sharing bar is gone")


# The yellow bar of the test pattern (75 % bars).
PATTERN_YELLOW = (191, 191, 0)


def received_video_area(client):
    """A band of the window's left half where the received picture shows, below the self view
    in the display's top left corner (with or without a side panel open)."""
    x, y, width, height = window_area(client)
    return (x + width // 50, y + height * 2 // 5, width * 12 // 25, height * 8 // 25)


# The call's quality bar ("The network is losing packets", with a button to send diagnostics)
# shows above the call's picture while the media report loss and goes when they stop, moving
# everything in the picture (the self view and its buttons) by its height. On a loaded machine a
# window takes seconds to read: a control read under the bar and clicked after the bar went is
# clicked beside (twice in loaded runs, the self view's camera button). The harness asks the
# control's place again just before it clicks; a click in the picture also waits for the bar to
# go first, so that the bar cannot go in that last moment either; a bar that stays (loss that
# goes on) keeps the layout still.
QUALITY_BAR = re.compile(r"^The network is losing packets")


def click_in_picture(client, **query):
    try:
        client.wait_gone(label=QUALITY_BAR)
    except JourneyFailure:
        harness.log("  %s's quality bar stayed; clicking under it" % client.account)
    client.click(**query)


def camera_off_and_on():
    ensure_call()
    area = received_video_area(other)
    wait_share(other, PATTERN_YELLOW, area, above=0.02, what="user's pattern at other")
    # The camera button is drawn in the self view; its accessible name says what it does.
    click_in_picture(user, role=BUTTON, name="Mute camera")
    journeys.step("user turns the camera off")
    user.wait_for(role=BUTTON, name="Unmute camera")
    wait_share(other, PATTERN_YELLOW, area, below=0.005, what="user's pattern gone at other")
    journeys.step("other no longer sees user's pattern")
    click_in_picture(user, role=BUTTON, name="Unmute camera")
    journeys.step("user turns the camera on")
    user.wait_for(role=BUTTON, name="Mute camera")
    wait_share(other, PATTERN_YELLOW, area, above=0.02, what="user's pattern back at other")
    journeys.step("other sees user's pattern again")


def third_client_added():
    """User adds a third client to the running call from the Participants panel; once it
    answers, each of the three lists the other two. The third client starts only here."""
    ensure_call()
    start_third()
    open_participants(user)
    user.click(role="push button", name="Call")
    # The panel for adding participants (a menu's widget): its search box takes the address.
    field = user.wait_for(role="text", name=re.compile("^(Name or address|Search)"))
    user.click(field)
    user.type("third@localhost")
    user.key("Return")
    journeys.step("user adds third to the call")
    third.wait_for(role="push button", name="Answer", timeout=harness.START_WAIT)
    third.click(role="push button", name="Answer")
    journeys.step("third answers")
    in_call(third)
    names = {"user": re.compile(r"^(Test User|user)$"), "other": OTHER_NAME, "third": THIRD_NAME}
    for client in (user, other, third):
        open_participants(client)
        for account, name in names.items():
            if account != client.account:
                client.wait_for(label=name)
        journeys.step(client.account + " lists the other two")
    leave(third)
    journeys.step("third left")
    for client in (user, other):
        client.wait_gone(label=THIRD_NAME)
    in_call(user)


def start_third():
    global third
    if third is None:
        third = journeys.client("third")
        start_tone(third)
        start_client(third)
    elif not third.shows(role=BUTTON, name="Meetrooms"):
        back_home(third)


def call_while_in_call():
    """Third calls user while user is in a call with other: user's alert shows over the running
    call and rings; a decline keeps the call (third is told), an answer leaves it for the new
    one (other, left alone, is sent home)."""
    ensure_call()
    start_third()
    call(third, user)
    in_call(user)
    journeys.step("user is rung during the call with other")
    user.click(role="push button", name="Decline")
    user.wait_gone(role="push button", name="Answer")
    wait_no_ringing(user)
    journeys.step("user declined")
    caller_told(third, re.compile("^Rejected$"))
    wait_no_ringing(third)
    back_home(third)
    in_call(user)
    in_call(other)
    wait_hears(user, "other")
    wait_hears(other, "user")
    journeys.step("the call of user and other goes on")
    call(third, user)
    answer(third, user)
    wait_home(other, timeout=harness.DEFAULT_WAIT)
    wait_no_ringing(other)
    journeys.step("user took third's call; other, left alone, is home")
    leave(third)
    wait_home(user, timeout=harness.DEFAULT_WAIT)


def leave_and_call_back():
    ensure_call()
    leave(other)
    journeys.step("other left")
    wait_home(user, timeout=harness.DEFAULT_WAIT)
    other.click(role=BUTTON, name="Calls")
    other.click(role=BUTTON, name=re.compile("^(Test User|user)"))
    journeys.step("other opens the call with user on the Calls tab")
    call_from_page(other, user)


# The meetroom every account is a member of; its row on the Meetrooms tab describes the call
# that runs in it (its tool tip counts the people in the call).
ROOM = "Demo meetroom"
IN_THE_ROOM = re.compile(r"\(\d+ in the meetroom")


def room_row(client, **query):
    client.click(role=BUTTON, name="Meetrooms")
    return client.wait_for(role=BUTTON, name=ROOM, **query)


def join_meetroom_call(client):
    client.click(room_row(client))
    client.wait_for(role="label", name=ROOM)
    client.click(role=BUTTON, name="Join the call")
    journeys.step(client.account + " joins the meetroom's call")
    in_call(client)


def meetroom_leave_and_rejoin():
    """User starts the meetroom's call; other's Meetrooms tab lists it running, with one person
    in it, and other joins it. Other leaves: user stays in the call, and other's tab still lists
    it; other joins it again and both hear each other again. Once both left, the call is over
    and no longer listed."""
    for client in (user, other):
        back_home(client)
    join_meetroom_call(user)
    room_row(other, description=re.compile(r"\(1 in the meetroom"))
    journeys.step("other's Meetrooms tab lists the call user started")
    join_meetroom_call(other)
    wait_hears(user, "other", MEDIA_SET_UP_WAIT)
    wait_hears(other, "user", MEDIA_SET_UP_WAIT)
    journeys.step("both hear each other in the meetroom's call")
    leave(other)
    journeys.step("other left the meetroom's call")
    in_call(user)
    open_participants(user)
    user.wait_gone(label=OTHER_NAME)
    wait_silent(user, "other")
    journeys.step("user is still in the call, without other")
    room_row(other, description=re.compile(r"\(1 in the meetroom"))
    journeys.step("other's Meetrooms tab lists the running call with one in it")
    join_meetroom_call(other)
    user.wait_for(label=OTHER_NAME)
    wait_hears(user, "other", MEDIA_SET_UP_WAIT)
    wait_hears(other, "user", MEDIA_SET_UP_WAIT)
    journeys.step("other is back and both hear each other again")
    # Other's program is killed in the call: the server ends its participation once its session
    # is gone, and user, still in the meetroom's call, no longer lists or hears it.
    killed = kill_program(other)
    user.wait_gone(label=OTHER_NAME, timeout=CONSENT_SECONDS)
    harness.log("  other gone from user's list %.1f s after its program ended" % (
        time.monotonic() - killed))
    in_call(user)
    wait_silent(user, "other")
    journeys.step("other's program is killed: user is still in the call, without other")
    start_client(other)
    leave(user)
    for client in (user, other):
        room_row(client)
        client.wait_gone(role=BUTTON, name=ROOM, description=IN_THE_ROOM)
    journeys.step("the call is over and listed no more")


LOST = "The connection to the server is lost"


def no_trace_of_the_call(client):
    """Home after leaving a call: no way back into it, no count of people in the meetroom's
    call, and the window titled as at home."""
    wait_home(client, timeout=harness.DEFAULT_WAIT)
    room_row(client)
    client.wait_gone(role=BUTTON, name=ROOM, description=IN_THE_ROOM)
    client.wait_gone(label=re.compile("^Return to call"))
    titles = [w.name for w in client.read().windows() if w.showing]
    if titles != ["Orvik"]:
        raise JourneyFailure("%s's windows after leaving: %s" % (client.account, titles))
    journeys.step(client.account + " is home with no trace of the call")


def server_lost_in_a_meetroom_call():
    """The server is killed while user and other are in the meetroom's call: both are told
    that the connection is lost and stay in the call, which waits for the server to come back;
    each can leave it, and once left nothing of it stays on the home screen. Last of the
    program: no server follows."""
    for client in (user, other):
        if client.shows(role="push button", name="Sign in"):
            sign_in(client)
        back_home(client)
    join_meetroom_call(user)
    join_meetroom_call(other)
    wait_hears(user, "other", MEDIA_SET_UP_WAIT)
    journeys.step("both are in the meetroom's call")
    journeys.server.process.popen.kill()
    journeys.server.process.popen.wait()
    for client in (user, other):
        client.wait_for(label=LOST, timeout=harness.DEFAULT_WAIT)
        in_call(client)
    journeys.step("the server is killed: both are told, in the call")
    leave(user)
    no_trace_of_the_call(user)
    # Other, still in the call the window shows, leaves it as well.
    in_call(other)
    leave(other)
    no_trace_of_the_call(other)
    for client in (user, other):
        client.wait_for(label=LOST)
    journeys.step("both home screens still say the connection is lost")


def xmpp_restart_under_a_call():
    """The server's XMPP service restarts under a call of two: both clients lose their sessions
    and are told, sign in again by themselves and stay in the call, whose legs the server kept;
    once they are back each hears the other again."""
    ensure_call()
    wait_hears(user, "other")
    wait_hears(other, "user")
    signed_in = re.compile(r"^Handshake complete: logged on as ", re.M)
    before = {c.account: len(signed_in.findall(c.log())) for c in (user, other)}
    journeys.server.restart_xmpp()
    restarted = time.monotonic()
    journeys.step("the server's XMPP service restarted")
    for client in (user, other):
        wait_until(lambda: len(signed_in.findall(client.log())) > before[client.account],
                   harness.START_WAIT, what=client.account + " to sign in again")
        client.wait_gone(label=LOST, timeout=harness.START_WAIT)
        in_call(client)
    harness.log("  both reconnected %.1f s after the restart" % (time.monotonic() - restarted))
    journeys.step("both are connected again, in the call")
    wait_hears(user, "other", MEDIA_SET_UP_WAIT)
    wait_hears(other, "user", MEDIA_SET_UP_WAIT)
    harness.log("  both hear each other %.1f s after the restart" % (
        time.monotonic() - restarted))
    journeys.step("both hear each other again")


# How long the service keeps a participant whose client went silent: ICE's consent time.
CONSENT_SECONDS = 30


def kill_program(client):
    """Ends the client's program at once, as a crash or a pulled plug does; returns when."""
    client.process.popen.kill()
    client.process.popen.wait()
    client.process.stop()
    return time.monotonic()


def frozen_peer_leaves():
    """Other's program stops answering in the call (hung, or its link gone: its connection
    stays open and says nothing): the server, hearing nothing from it, ends its participation
    after the consent time, and user, left alone in a call of two, goes home. Other, woken
    again, finds its call over."""
    ensure_call()
    os.kill(other.process.pid, signal.SIGSTOP)
    frozen = time.monotonic()
    journeys.step("other's program stops answering")
    try:
        # The consent time is the server's to keep (its log says when the leg ended); the wait
        # for user's screen allows for a loaded machine beyond it.
        wait_home(user, timeout=CONSENT_SECONDS + harness.DEFAULT_WAIT)
        harness.log("  user home %.1f s after other stopped answering" % (
            time.monotonic() - frozen))
    finally:
        os.kill(other.process.pid, signal.SIGCONT)
    ended = re.compile(r"Mix hall: leg \S+ heard nothing from other@localhost/\S+ for 30000 ms "
                       r"and it answers no ping: it ends")
    if not ended.search(journeys.server.log()):
        raise JourneyFailure("the server's log does not say that other's leg ended unanswered")
    journeys.step("user is home: the server ended other's leg after the consent time")
    back_home(other)


def killed_peer_leaves():
    """Other's program is killed in the call (as a crash ends it, with no leave): the server
    ends its participation once its session is gone, so user, left alone in a call of two, is
    home within the consent time, and user's log names the one who went. Other starts again for
    the journeys after it."""
    ensure_call()
    killed = kill_program(other)
    journeys.step("other's program is killed")
    wait_home(user, timeout=CONSENT_SECONDS)
    harness.log("  user home %.1f s after other's program ended" % (time.monotonic() - killed))
    gone = re.compile(r"Participant (Other User|other) \(.*\) is gone from the call")
    wait_until(lambda: gone.search(user.log()), what="user's log to tell that other is gone")
    journeys.step("user is home and its log says other is gone")
    # The call is over for user as after a hang-up: its row on the Calls tab says so.
    user.click(role=BUTTON, name="Calls")
    user.wait_for(role=BUTTON, name=OTHER_NAME,
                  description=re.compile(r"^(\d+:\d\d|\d+ h \d+ min|Call ended)"))
    journeys.step("user's Calls tab lists the call with other as ended")
    start_client(other)


def hang_up():
    ensure_call()
    leave(user)
    wait_home(other, timeout=harness.DEFAULT_WAIT)
    for client in (user, other):
        wait_no_ringing(client)


def sign_out_after_calls():
    for client in (user, other):
        client.click(role=BUTTON, name="Settings")
        client.click(role="push button", name="Sign out")
        started = time.monotonic()
        client.wait_for(role="push button", name="Sign in", timeout=SIGN_OUT_SECONDS)
        harness.log("  %s signed out in %.1f s" % (client.account, time.monotonic() - started))


def set_up_times():
    for client in (user, other):
        times = re.findall(r"Media set-up: first media packet to a decoder ([0-9.]+)",
                           client.log())
        harness.log("  set-up times of %s (answer to first media packet at a decoder): %s" % (
            client.account, ", ".join("%s ms" % t for t in times) or "none"))


def reset():
    if journeys.current == JOURNEYS[-1][0]:
        return  # nothing follows the last journey
    for client in (user, other, third):
        if client is None:
            continue
        try:
            if client.running():
                if client.shows(**LEAVE):
                    leave(client)
                if client.shows(role="push button", name="Decline"):
                    client.click(role="push button", name="Decline")
                back_home(client)
                continue
        except Exception:
            pass
        if client.running():
            client.kill()
        start_client(client)


if __name__ == "__main__":
    journeys = harness.Journeys("calls")
    journeys.start_server(accounts=("user", "other", "third"))
    user = journeys.client("user")
    other = journeys.client("other")
    third = None

    JOURNEYS = [
        ("both signed in", set_up),
        ("call by address, answer, hang up", call_answer_hang_up),
        ("decline", decline),
        ("cancel before the answer", cancel_before_answer),
        ("no answer, then a missed call", no_answer),
        ("call from the contact page", call_from_contact_page),
        ("in-call chat both ways", chat_both_ways),
        ("mute and unmute", mute_and_unmute),
        ("screen share", screen_share),
        ("the other side hangs up during a share", share_ended_by_hang_up),
        ("camera off and on", camera_off_and_on),
        ("a third client added to the call", third_client_added),
        ("a call arriving while in another call", call_while_in_call),
        ("leave, then call back from the Calls tab", leave_and_call_back),
        ("the XMPP service restarts under a call", xmpp_restart_under_a_call),
        ("a client that stops answering leaves the call", frozen_peer_leaves),
        ("a killed client leaves the call", killed_peer_leaves),
        ("hang up", hang_up),
        ("leave a meetroom's call and join it again", meetroom_leave_and_rejoin),
        ("set-up times", set_up_times),
        ("sign out after the calls", sign_out_after_calls),
        ("the server lost in a meetroom's call", server_lost_in_a_meetroom_call),
    ]

    # Journeys named on the command line (any part of their names) run alone, after the set-up.
    chosen = [j for j in JOURNEYS if j is JOURNEYS[0] or not sys.argv[1:] or
              any(part in j[0] for part in sys.argv[1:])]
    sys.exit(journeys.run([(name, function, EXPECTED_FAILURES.get(name))
                           for name, function in chosen], reset=reset,
                          reports_expected=EXPECTED_FAILURES.get(harness.EXIT_REPORTS_ROW)))
