"""What a person on a call meets, measured from outside the clients: the sound each side's
microphone took and each side's speakers played (recorded together, on one clock), and what a
link's counters say (nftables counts what a client offers its link, the token bucket what
passed it and what its queue dropped).

Sound: each microphone carries its tone in bursts (BURSTS, a pattern that does not repeat within
two seconds, so that a delay below that is read without ambiguity). A window of a call records
both microphones and both speakers at once; each direction's speaker envelope is matched against
the sending microphone's to find the mouth-to-ear delay (per few seconds), and the share of the
sent bursts heard at that delay is the audio presence. A drop-out is a gap of 60 ms or more in
a burst that was sent.
"""
import math
import os
import struct
import subprocess
import threading
import time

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
