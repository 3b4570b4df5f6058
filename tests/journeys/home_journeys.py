"""The home-screen journeys: the real client, signed up as the run command signs it up, driven as
a person drives it against the test conferencing server. Two accounts, user and other, each on a
desktop of its own; the clients run from journey to journey (restarted only where a journey
restarts them) to keep the program short.

Each journey prints its steps; a failing journey leaves screenshots of every step and the
accessibility trees it last read in journeys/home/screenshots of the build folder. A journey
listed in EXPECTED_FAILURES is run and its outcome reported in the summary, but does not fail
the program.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import JourneyFailure, wait_until  # noqa: E402

PASSWORD = "pw"
ROOM = "Demo meetroom"
# Buttons; checkable ones (tabs, the settings button) show as check boxes.
BUTTON = re.compile(r"^(push button|toggle button|check box|menu item)$")
OTHER_NAME = re.compile(r"^(Other User|other)$")

# Journeys known to fail, with the fault still open; reported in the summary, never hidden.
EXPECTED_FAILURES = {
}

journeys = harness.Journeys("home")


# Helpers: what a person does on each screen.

def sign_in_window(client):
    return client.wait_for(role="push button", name="Sign in")


def sign_in(client, password=PASSWORD, expect_home=True):
    """Types the password on the sign-in window and presses Sign in."""
    sign_in_window(client)
    journeys.step(client.account + " types the password")
    client.fill(password, role="password text")
    client.click(role="push button", name="Sign in")
    if expect_home:
        wait_home(client)


def wait_home(client):
    client.wait_for(role=BUTTON, name="Meetrooms", timeout=harness.START_WAIT)
    client.wait_for(role=BUTTON, name="Contacts")
    journeys.step(client.account + " is home")


def open_tab(client, name):
    client.click(role=BUTTON, name=name)


def open_user_menu(client):
    client.click(role=BUTTON, name="Settings")
    sign_out_button = client.wait_for(role="push button", name="Sign out")
    # The window grows for the panel; grown where it stood, the panel (and later the call's
    # toolbar) once passed the screen's right edge.
    width = int(client.desktop.x("xdotool", "getdisplaygeometry").stdout.split()[0])
    window = client.find(role="frame", name=re.compile("^Orvik"))
    if window is not None and window.x + window.width > width:
        raise JourneyFailure("the window passes the screen's right edge: %r" % window)
    return sign_out_button


def sign_out(client):
    open_user_menu(client)
    journeys.step(client.account + " signs out")
    client.click(role="push button", name="Sign out")
    sign_in_window(client)
    # The password field takes input again (it once stayed locked after a call).
    field = client.wait_for(role="password text", states=("enabled", "editable"))
    return field


def start_client(client):
    client.start()
    if not client.shows(role=BUTTON, name="Meetrooms"):
        sign_in(client)
    else:
        wait_home(client)


def restart(client):
    """Ends the program as the desktop session does (a termination request), and starts it again
    with the same settings."""
    status = client.kill()
    if status != 0:
        raise JourneyFailure("the client ended with status %s on a termination request; "
                             "its log ends: %s" % (status, client.log()[-3000:]))
    start_client(client)


def room_row(client):
    open_tab(client, "Meetrooms")
    return client.wait_for(role=BUTTON, name=ROOM)


def contact_row(client, name=OTHER_NAME):
    open_tab(client, "Contacts")
    return client.wait_for(role=BUTTON, name=name)


def in_call(client, title=ROOM):
    """The call view shows at once (connecting, with its Cancel button), then the call: its name
    in the window's title and the Leave button."""
    client.wait_for(role=BUTTON, name=re.compile("^(Cancel|Leave)$"))
    if isinstance(title, str):
        title = re.compile("^Orvik - " + re.escape(title) + "$")
    else:
        title = re.compile("^Orvik - (" + title.pattern + ")")
    client.wait_for_window(title=title, timeout=harness.START_WAIT)
    client.wait_for(role=BUTTON, name="Leave", timeout=harness.START_WAIT)
    journeys.step(client.account + " is in the call")


def leave_call(client):
    button = client.click(role=BUTTON, name="Leave")
    # Leaving may ask how (leave, or end the call for everybody): the plain leave is chosen.
    def home_or_choice():
        tree = client.read()
        if tree.find(role=BUTTON, name="Meetrooms"):
            return "home"
        for choice in tree.find_all(role=BUTTON, name="Leave", states=("enabled",)):
            if (choice.x, choice.y) != (button.x, button.y):
                client.click(choice)
                break
        return None
    wait_until(home_or_choice, what="the home screen after leaving")
    client.wait_for_window(title="Orvik")


# The journeys.

def sign_in_out_in():
    start_client(user)
    sign_out(user)
    journeys.step("user signs in again")
    sign_in(user)


def wrong_password_then_right():
    sign_out(user)
    sign_in(user, password="not the password", expect_home=False)
    journeys.step("the failure shows")
    user.wait_for(role="label", name="Incorrect username or password.")
    # The refused password's field has the focus, so that the right one is typed straight in.
    user.wait_for(role="password text", states=("focused",))
    field = user.wait_for(role="push button", name="Sign in")
    if not field.enabled:
        raise JourneyFailure("Sign in is disabled after a wrong password")
    sign_in(user)


def meetroom_call():
    row = room_row(user)
    user.click(row)
    journeys.step("user opens the meetroom")
    user.wait_for(role="label", name=ROOM)
    user.click(role=BUTTON, name="Join the call")
    journeys.step("user joins the meetroom's call")
    in_call(user)
    leave_call(user)
    journeys.step("user is home again")


def meetroom_board():
    text = "Hello board %d" % int(time.time())
    user.click(room_row(user))
    journeys.step("user opens the meetroom's board")
    user.click(role="text", name="Type a message")
    user.type(text)
    user.key("Return")
    journeys.step("user posted")
    user.wait_for(label=re.compile(re.escape(text)))
    other.click(room_row(other))
    journeys.step("other opens the meetroom's board")
    other.wait_for(label=re.compile(re.escape(text)))


def contact_presence():
    contact = contact_row(user)
    journeys.step("user looks at other's presence")
    user.wait_for(role=BUTTON, name=contact.name,
                  description=re.compile("is online"))
    sign_out(other)
    journeys.step("other signed out")
    user.wait_for(role=BUTTON, name=contact.name,
                  description=re.compile("is offline"))
    sign_in(other)


def add_contact_and_restart():
    address = "third@localhost"
    open_tab(user, "Contacts")
    user.click(role=BUTTON, name=re.compile("^(Add contact|New contact)$"))
    journeys.step("user adds a contact")
    user.fill(address, role="text", name="Video address")
    user.click(role="push button", name="Save")
    user.wait_for(role=BUTTON, name=re.compile("^third"))
    journeys.step("the contact is listed")
    restart(user)
    contact_row(user, name=re.compile("^third"))


def calls_tab():
    # A finished call: user calls other, other answers, user hangs up; user's row for other
    # says how long the call took.
    call_from_new_call_page(user, other)
    other.click(role="push button", name="Answer")
    journeys.step("other answers")
    for client in (user, other):
        client.wait_for(role=BUTTON, name="Leave", timeout=harness.START_WAIT)
    journeys.step("both are in the call")
    leave_call(user)
    wait_home(other)
    open_tab(user, "Calls")
    journeys.step("user looks at the Calls tab")
    user.wait_for(role=BUTTON, name=OTHER_NAME,
                  description=re.compile(r"^(\d+:\d\d|\d+ h \d+ min|Call ended)"))
    # A missed call: user calls other and gives up before other answers.
    call_from_new_call_page(user, other)
    journeys.step("other's alert rings")
    # The leave button says "Cancel" until a call is established; after an earlier call it may
    # still say "Leave" (its text changes only when a call is established).
    user.click(role=BUTTON, name=re.compile("^(Cancel|Leave)$"))
    other.wait_gone(role="push button", name="Answer")
    wait_home(user)
    open_tab(other, "Calls")
    journeys.step("other looks at the Calls tab")
    other.wait_for(role=BUTTON, name=re.compile("^(Test User|user)"),
                   description=re.compile("Missed call"))


def call_from_new_call_page(caller, callee):
    """The caller types the callee's address on the new-call page, takes it with Return and
    calls; the callee's alert rings."""
    caller.click(role=BUTTON, name="New call")
    caller.click(role="text", name=re.compile("^(Name, address or number|Meeting address)"))
    caller.type(callee.account + "@localhost")
    caller.key("Return")
    caller.wait_for(role="label", name=re.compile("^(Other User|other|Test User|user)"))
    caller.click(role="push button", name="Join the call")
    journeys.step(caller.account + " calls " + callee.account)
    callee.wait_for(role="push button", name="Answer", timeout=harness.START_WAIT)


def demo_conference():
    """The server's configured conference is in no list until it runs: New call finds it by its
    address, shows it by its name and joins it, the self view saying that the camera is off; while
    it runs it is a current entry of the Calls tab, which a search for its name finds (and a search
    that finds nothing says so); once left it stays there as a recent call, under its name."""
    user.click(role=BUTTON, name="New call")
    user.click(role="text", name=re.compile("^(Name, address or number|Meeting address)"))
    user.type(CONFERENCE_ADDRESS)
    user.key("Return")
    journeys.step("user looks the conference up by its address")
    user.wait_for(role="label", name=CONFERENCE)
    user.click(role="push button", name="Join the call")
    journeys.step("user joins the conference")
    user.wait_for_window(title=re.compile("^Orvik - " + CONFERENCE + "$"),
                         timeout=harness.START_WAIT)
    # This desktop has no camera: the self view, drawn once its camera button is, says so rather
    # than staying a dark corner (its note ends the display's description, after the texts that
    # stand in for the call's video).
    user.wait_for(role=BUTTON, name="Mute camera")
    user.wait_for(role="canvas", description=re.compile("(^|; )Camera off$"))
    journeys.step("user is in the conference, the self view saying the camera is off")
    user.click(role=BUTTON, name="Back")
    open_tab(user, "Calls")
    # A call's entry is found by its whole name (letter case aside).
    user.fill(CONFERENCE.lower(), role="text", name=CALLS_SEARCH)
    journeys.step("user searches the Calls tab for the conference")
    user.wait_for(role=BUTTON, name=CONFERENCE)
    user.fill("no such conversation", role="text", name=CALLS_SEARCH)
    journeys.step("a search that finds nothing says so")
    user.wait_for(role="label", name=re.compile("^NO RESULTS$", re.I))
    user.wait_gone(role=BUTTON, name=CONFERENCE)
    user.fill("", role="text", name=CALLS_SEARCH)
    user.wait_gone(role="label", name=re.compile("^NO RESULTS$", re.I))
    user.click(role=BUTTON, name=re.compile("^Return to (the )?call"))
    # Alone in the conference, nobody invited from here: the call is established, so the leave
    # button says Leave.
    user.click(role=BUTTON, name="Leave")
    wait_home(user)
    open_tab(user, "Calls")
    journeys.step("user looks at the Calls tab after leaving the conference")
    user.wait_for(role=BUTTON, name=CONFERENCE)


def call_unreachable(address, name):
    """user calls the address from the New call page; the call says at once that it could not
    connect, instead of connecting for ever, and Cancel (or Leave) ends it."""
    user.click(role=BUTTON, name="New call")
    user.click(role="text", name=re.compile("^(Name, address or number|Meeting address)"))
    user.type(address)
    user.key("Return")
    user.wait_for(role="label", name=name)
    user.click(role="push button", name="Join the call")
    journeys.step("user calls " + address)
    user.wait_for(role="label", name=UNREACHABLE_CALL_TEXT, timeout=harness.START_WAIT)
    journeys.step("the call says why it ended")
    user.click(role=BUTTON, name=re.compile("^(Cancel|Leave)$"))
    wait_home(user)


def call_offline_contact():
    """A call to a contact who is signed in nowhere, and one to an address that names nobody,
    each end at once."""
    sign_out(other)
    contact_row(user)
    user.wait_for(role=BUTTON, name=OTHER_NAME, description=re.compile("is offline"))
    call_unreachable(other.account + "@localhost", OTHER_NAME)
    call_unreachable("nobody@localhost", "nobody@localhost")
    sign_in(other)


def directory_search():
    """The directory finds the server's third account, which is nobody's contact (a contact
    found by the search shows among the contacts instead)."""
    open_tab(user, "Contacts")
    user.fill(DIRECTORY_ACCOUNT, role="text", name="Search contacts")
    journeys.step("user searches the directory")
    header = user.wait_for(role="label", name=re.compile("^DIRECTORY$", re.I))
    row = user.wait_for(role=BUTTON, name=re.compile("^" + DIRECTORY_ACCOUNT))
    if row.y <= header.y:
        raise JourneyFailure("%s shows above the directory's header" % DIRECTORY_ACCOUNT)
    user.click(role="push button", name="Clear the search")
    user.wait_gone(role="label", name=re.compile("^DIRECTORY$", re.I))


def meeting_link():
    status = user.second_start("orvik://join?url=demo")
    journeys.step("the link was opened")
    if status != 0:
        raise JourneyFailure("the second start ended with status %d" % status)
    in_call(user)
    leave_call(user)


def video_system():
    """User registers a video system on the sidebar's connect-device page and connects it; the
    server's room system answers and the page shows it connected. User disconnects it, finds it
    among the registered devices, and deletes it."""
    address = "room@localhost"
    user.click(role=BUTTON, name="Audio and video")
    user.click(role=BUTTON, name="Use a video system")
    user.fill(address, role="text", name="Type a video address")
    user.click(role="push button", name="Connect")
    journeys.step("user connects a video system")
    user.wait_for(role="push button", name="Disconnect", timeout=harness.START_WAIT)
    user.wait_for(role="label", name=address)
    journeys.step("the video system is connected")
    user.click(role="push button", name="Disconnect")
    user.wait_for(role=BUTTON, name=address)
    user.wait_for(role="push button", name="Connect")
    journeys.step("user disconnected it; it is listed")
    user.click(role="push button", name="Delete this device")
    user.wait_gone(role=BUTTON, name=address)
    journeys.step("user deleted it")
    user.click(role=BUTTON, name="Audio and video")
    user.wait_gone(role="push button", name="Connect")


def settings_survive_restart():
    open_user_menu(user)
    user.click(role="push button", name="More settings")
    box = user.wait_for(role="check box", name="Other sounds")
    before = box.checked
    user.click(box)
    wait_until(lambda: user.find(role="check box", name="Other sounds").checked != before,
               what="Other sounds to change")
    journeys.step("user changed a setting")
    user.key("Escape")
    user.wait_gone(role="check box", name="Other sounds")
    restart(user)
    open_user_menu(user)
    user.click(role="push button", name="More settings")
    box = user.wait_for(role="check box", name="Other sounds")
    if box.checked == before:
        raise JourneyFailure("Other sounds went back after a restart")
    user.click(box)
    user.key("Escape")


def quitting():
    """Closing the main window quits where the desktop shows no tray (as here): the program ends
    by itself, with status 0 (no sanitizer report)."""
    for client in (user, other):
        journeys.step(client.account + " closes the main window")
        client.close_main_window()
    for client in (user, other):
        status = client.wait_exit()
        if status != 0:
            raise JourneyFailure("%s ended with status %s: %s" % (
                client.account, status, client.log()[-3000:]))


def reset():
    """After a failed journey: both clients signed in on their home screens, restarting a client
    that is stuck."""
    for client in (user, other):
        try:
            if client.running():
                client.key("Escape")
                if client.shows(role=BUTTON, name=re.compile("^(Leave|Cancel)$")):
                    leave_call(client)
                client.wait_for(role=BUTTON, name="Meetrooms")
                continue
        except Exception:
            pass
        if client.running():
            client.kill()
        start_client(client)


# The demo conference and its address (the run command's demo has it too).
CONFERENCE = "Demo conference"
CONFERENCE_ADDRESS = "conference"
CALLS_SEARCH = re.compile("^Search")
# What a call to a contact who is not signed in anywhere ends with.
UNREACHABLE_CALL_TEXT = "Unable to connect"

# The server's accounts: the two clients', and one only the directory finds.
DIRECTORY_ACCOUNT = "ann"
journeys.start_server(accounts=("user", "other", DIRECTORY_ACCOUNT))
user = journeys.client("user")
other = journeys.client("other")


def both_signed_in():
    start_client(other)
    sign_in_out_in()


JOURNEYS = [
    ("sign in, sign out, sign in again", both_signed_in),
    ("a wrong password, then the right one", wrong_password_then_right),
    ("the demo meetroom's call", meetroom_call),
    ("the meetroom's board", meetroom_board),
    ("a contact online, then offline", contact_presence),
    ("a contact added, found after a restart", add_contact_and_restart),
    ("directory search", directory_search),
    ("a video system connected, disconnected and deleted", video_system),
    ("a meeting link opened as a second start", meeting_link),
    ("the demo conference found by its address and joined", demo_conference),
    # Before the Calls tab's calls: the offline call's record, the first on user's recent-calls
    # node, once kept the records after it off that node.
    ("a call to an offline contact or to nobody ends", call_offline_contact),
    ("the Calls tab: a finished and a missed call", calls_tab),
    ("settings survive a restart", settings_survive_restart),
    ("quitting", quitting),
]

sys.exit(journeys.run([(name, function, EXPECTED_FAILURES.get(name))
                       for name, function in JOURNEYS], reset=reset))
