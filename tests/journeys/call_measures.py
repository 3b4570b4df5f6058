"""What a person on a call meets, measured from outside the clients: the sound each side's
microphone took and each side's speakers played (recorded together, on one clock), the pictures
each side's screen showed of the other's camera, and what a link's counters say (nftables
counts what a client offers its link, the token bucket what passed it and what its queue
dropped).

Sound: each microphone carries its tone in bursts (BURSTS, a pattern that does not repeat within
two seconds, so that a delay below that is read without ambiguity). A window of a call records
both microphones and both speakers at once; each direction's speaker envelope is matched against
the sending microphone's to find the mouth-to-ear delay (per few seconds), and the share of the
sent bursts heard at that delay is the audio presence. A drop-out is a gap of 60 ms or more in
a burst that was sent.
"""
import ctypes
import math
import os
import struct
import subprocess
import threading
import time

import x_pixels

# The tone's bursts (on ms, off ms): two seconds, no two bursts alike.
BURSTS = [(400, 200), (200, 200), (600, 400)]
RATE = 8000
BLOCK = 80  # samples: 10 ms
BLOCK_MS = 1000 * BLOCK // RATE
# Blocks of a burst's edges left out of the presence count (the ramps, the codec's onset).
EDGE_BLOCKS = 3
DROP_OUT_BLOCKS = 6  # 60 ms
SEGMENT_MS = 4000  # the delay is read per segment of the window
MAX_DELAY_MS = 1500


class Recorder:
    """One sound device of a desktop, recorded from now on; each sample's time is known on the
    monotonic clock (the reads' times bound it: a read comes after its samples were taken)."""

    def __init__(self, client, device):
        self.samples = bytearray()
        self.anchor = None
        self.process = subprocess.Popen(
            ["parec", "--device=" + device, "--format=s16le", "--rate=%d" % RATE,
             "--channels=1", "--raw", "--latency-msec=20"],
            env=client.desktop.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.process.stdout.fileno()
        while True:
            data = os.read(fd, 4096)
            if not data:
                return
            now = time.monotonic()
            self.samples += data
            start = now - (len(self.samples) // 2) / RATE
            self.anchor = start if self.anchor is None else min(self.anchor, start)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.thread.join()
        count = len(self.samples) // 2
        return Sound(list(struct.unpack("<%dh" % count, bytes(self.samples[:2 * count]))),
                     self.anchor)


def level(samples, frequency):
    """The amplitude (0..1) of one frequency in 16-bit samples at RATE (Goertzel)."""
    k = 2 * math.cos(2 * math.pi * frequency / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x / 32768.0 + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / max(len(samples), 1)


class Sound:
    def __init__(self, samples, anchor):
        self.samples = samples
        self.anchor = anchor  # the monotonic time of the first sample (None: nothing came)

    def envelope(self, frequency):
        """Per 10 ms block: whether the tone sounds in it."""
        levels = [level(self.samples[i:i + BLOCK], frequency)
                  for i in range(0, len(self.samples) - BLOCK + 1, BLOCK)]
        if not levels:
            return []
        loud = sorted(levels)[int(0.95 * (len(levels) - 1))]
        threshold = max(0.2 * loud, 0.01)
        return [v > threshold for v in levels]


def _sent_blocks(sent, start, end):
    """The burst blocks of the sent envelope in [start, end) away from the bursts' edges."""
    inner = []
    for i in range(max(start, EDGE_BLOCKS), min(end, len(sent) - EDGE_BLOCKS)):
        if all(sent[i - EDGE_BLOCKS:i + EDGE_BLOCKS + 1]):
            inner.append(i)
    return inner


def direction(mouth, ear, frequency):
    """The delay (ms per segment) and presence (share of sent burst blocks heard, drop-outs) of
    one direction, from the sending microphone's and the receiving speaker's sound."""
    sent = mouth.envelope(frequency)
    heard = ear.envelope(frequency)
    if mouth.anchor is None or ear.anchor is None or not sent:
        return {"delays": [], "presence": 0.0, "drop_outs": 0, "seconds": 0.0}
    # Block i of the microphone is at mouth.anchor + i * 10 ms; block j of the speaker at
    # ear.anchor + j * 10 ms.
    offset = (mouth.anchor - ear.anchor) * 1000 / BLOCK_MS

    def at(i, lag):
        j = int(round(i + offset + lag))
        return heard[j] if 0 <= j < len(heard) else None

    segment = SEGMENT_MS // BLOCK_MS
    delays, heard_blocks, counted, drop_outs = [], 0, 0, 0
    for start in range(0, len(sent) - segment // 2, segment):
        blocks = range(start, min(start + segment, len(sent)))
        best, best_lag = -1.0, None
        for lag in range(0, MAX_DELAY_MS // BLOCK_MS):
            pairs = [(sent[i], at(i, lag)) for i in blocks]
            pairs = [(s, h) for s, h in pairs if h is not None]
            if len(pairs) < len(blocks) // 2:
                continue
            score = sum(s == h for s, h in pairs) / len(pairs)
            if score > best:
                best, best_lag = score, lag
        if best_lag is None or best < 0.6:
            # Nothing like the bursts came: the whole segment counts as unheard.
            inner = _sent_blocks(sent, blocks.start, blocks.stop)
            counted += len(inner)
            drop_outs += 1 if inner else 0
            continue
        delays.append(best_lag * BLOCK_MS)
        run = 0
        for i in _sent_blocks(sent, blocks.start, blocks.stop):
            counted += 1
            if at(i, best_lag):
                heard_blocks += 1
                run = 0
            else:
                run += 1
                if run == DROP_OUT_BLOCKS:
                    drop_outs += 1
    return {"delays": delays, "presence": heard_blocks / counted if counted else 0.0,
            "drop_outs": drop_outs, "seconds": len(sent) * BLOCK_MS / 1000}


class Listening:
    """Both microphones and both speakers of a call, recorded from now until done()."""

    def __init__(self, caller, callee, tones):
        self.caller, self.callee, self.tones = caller, callee, tones
        self.recorders = [Recorder(c, d) for c in (caller, callee)
                          for d in ("zv_a.monitor", "zv_b.monitor")]

    def done(self):
        """Per direction ("user>other"): delays, presence, drop-outs."""
        caller_mouth, caller_ear, callee_mouth, callee_ear = [r.stop() for r in self.recorders]
        return {
            "%s>%s" % (self.caller.account, self.callee.account):
                direction(caller_mouth, callee_ear, self.tones[self.caller.account]),
            "%s>%s" % (self.callee.account, self.caller.account):
                direction(callee_mouth, caller_ear, self.tones[self.callee.account]),
        }


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else None


# Pictures: the test pattern's bottom quarter is black with a white block that moves along it
# with every camera frame, so a received picture is new when the block stands elsewhere. The
# watcher finds the block's row in the lower part of each window (where the received picture's
# bottom quarter shows, below the self view) and reads one row of pixels through it from the
# X server PICTURE_HZ times a second: a row that is dark but for one white run is the received
# picture (the lobby the display shows instead has no such row). The row is found again every
# second, and at once when it stops showing the block, since the quality bar moves the picture.
PICTURE_HZ = 60
LOCATE_SECONDS = 1.0
FREEZE_SECONDS = 1.0
_WHITE = bytes(1 if v > 215 else 0 for v in range(256))
_DARK = bytes(1 if v < 64 else 0 for v in range(256))


class _Screen:
    """One desktop's X server, read a rectangle at a time (32-bit pixels: blue, green, red)."""

    def __init__(self, xlib, client):
        self.xlib = xlib
        self.display = xlib.XOpenDisplay(client.desktop.display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display " + client.desktop.display)
        self.root = xlib.XDefaultRootWindow(self.display)

    def rows(self, x, y, width, height):
        """The rows of pixels of the area, or None when the server gave none."""
        image = self.xlib.XGetImage(self.display, self.root, x, y, width, height, ~0 & 0xffffffff,
                                    2)  # ZPixmap
        if not image:
            return None
        try:
            shape = image.contents
            if shape.bits_per_pixel != 32:
                return None
            data = ctypes.string_at(shape.data, shape.bytes_per_line * shape.height)
            return [data[r * shape.bytes_per_line:r * shape.bytes_per_line + 4 * shape.width]
                    for r in range(shape.height)]
        finally:
            self.xlib.XDestroyImage(image)

    def close(self):
        self.xlib.XCloseDisplay(self.display)


def _pixels_where(row, table):
    """Per pixel of a row, 1 where all three colours pass the table, as bytes."""
    n = len(row) // 4
    mask = -1
    for channel in range(3):
        mask &= int.from_bytes(row[channel::4][:n].translate(table), "big")
    return mask.to_bytes(n, "big")


def block_position(row):
    """Where the pattern's white block starts in a row of pixels, or None when the row is not
    the dark row with one white run that the block makes."""
    white = _pixels_where(row, _WHITE)
    count = white.count(1)
    if count < 3:
        return None
    first, last = white.find(1), white.rfind(1)
    if count < 0.7 * (last - first + 1) or last - first + 1 > len(white) // 4:
        return None
    if count + _pixels_where(row, _DARK).count(1) < 0.85 * len(white):
        return None
    return first


class _View:
    """The lower part of a client's window, where the received picture's block moves."""

    def __init__(self, client, window):
        x, y, width, height = window
        self.account = client.account
        self.left, self.width = x + width // 50, width * 24 // 25
        self.top, self.bottom = y + height * 11 // 20, y + height * 49 // 50
        self.row = None
        self.located = 0.0
        self.samples = []  # (monotonic time, block position or None)

    def locate(self, screen, now):
        self.located = now
        rows = screen.rows(self.left, self.top, self.width, self.bottom - self.top) or []
        hits = [r for r in range(0, len(rows), 2) if block_position(rows[r]) is not None]
        self.row = self.top + hits[len(hits) // 2] if hits else None

    def sample(self, screen):
        now = time.monotonic()
        if self.row is None or now - self.located > LOCATE_SECONDS:
            self.locate(screen, now)
        position = None
        if self.row is not None:
            rows = screen.rows(self.left, self.row, self.width, 1)
            position = block_position(rows[0]) if rows else None
            if position is None:
                self.located = 0.0  # look for the row again on the next sample
        self.samples.append((now, position))


def picture_figures(samples, start, end, returned=False):
    """The pictures seen in [start, end] from the samples: frames per second, the longest time
    without a new picture, and the freezes over FREEZE_SECONDS. With returned (the window starts
    as the link comes back), also how long the first new picture took (back), and the freezes
    are those after it."""
    new, last = [], None
    for at, position in samples:
        if position is None:
            last = None
            continue
        if at >= start and (last is None or abs(position - last) > 2) and at <= end:
            new.append(at)
        last = position
    seen = [at for at, position in samples if start <= at <= end]
    intervals = [b - a for a, b in zip(seen, seen[1:])]
    figures = {"fps": len(new) / max(end - start, 1e-3),
               "sample_ms": 1000 * median(intervals) if intervals else None, "back": None}
    edges = [start] + new + [end]
    if returned:
        figures["back"] = new[0] - start if new else None
        edges = new + [end]
    gaps = [b - a for a, b in zip(edges, edges[1:])] if len(edges) > 1 else []
    figures["longest_freeze"] = max(gaps) if gaps else None
    figures["freezes"] = sum(1 for g in gaps if g > FREEZE_SECONDS)
    return figures


class Watching:
    """The received pictures of both sides of a call, sampled from now until done()."""

    def __init__(self, clients, windows):
        self.clients = clients
        self.views = [_View(c, w) for c, w in zip(clients, windows)]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        xlib = x_pixels.xlib()
        screens = [_Screen(xlib, c) for c in self.clients]
        try:
            while not self.stopping.wait(1.0 / PICTURE_HZ):
                for view, screen in zip(self.views, screens):
                    view.sample(screen)
        finally:
            for screen in screens:
                screen.close()

    def done(self, start, end=None, returned=False):
        """Per client (by account): picture_figures of what it received in [start, end]."""
        end = time.monotonic() if end is None else end
        self.stopping.set()
        self.thread.join()
        return {v.account: picture_figures(v.samples, start, end, returned) for v in self.views}
