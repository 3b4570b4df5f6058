#!/usr/bin/env python3
"""A peer of the media framework's remote link for the link's tests: a well-behaved slave or one
of several hostile ones. For each case of the comma-separated list it prints "CASE VERDICT":
"closed" when the master closed the connection, "open" when it kept it, or the case's own result.
TOKEN_HEX "-" stands for a token of its own (a wrong one).

    mf_remote_peer.py PORT TOKEN_HEX CASE[,CASE...] [HOST]
"""
import hashlib
import hmac
import os
import socket
import struct
import sys
import time

PORT = int(sys.argv[1])
TOKEN = bytes.fromhex(sys.argv[2]) if sys.argv[2] != "-" else os.urandom(32)
CASES = sys.argv[3].split(",")
HOST = int(sys.argv[4]) if len(sys.argv) > 4 else 9
LOCAL = 0xBEEF0000  # the hybrid's own instance


def recv_exact(s, n):
    data = b""
    while len(data) < n:
        piece = s.recv(n - len(data))
        if not piece:
            raise ConnectionError("closed")
        data += piece
    return data


def connect(token=TOKEN):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
    master_nonce = recv_exact(s, 32)
    slave_nonce = os.urandom(32)
    s.sendall(slave_nonce)
    s.sendall(hmac.new(token, b"S" + master_nonce + slave_nonce, hashlib.sha256).digest())
    proof = recv_exact(s, 32)
    expected = hmac.new(token, b"M" + master_nonce + slave_nonce, hashlib.sha256).digest()
    return s, hmac.compare_digest(proof, expected)


def frame(payload, host=HOST, length=None):
    n = len(payload) + 1 if length is None else length
    return struct.pack("<HB", n & 0xFFFF, host) + payload


def head(kind, instance, obj):
    return struct.pack("<IQQ", kind, instance, obj)


def control(instance, obj, text, payload=b"", t=None, b=None):
    t = len(text) if t is None else t
    b = len(payload) if b is None else b
    return head(3, instance, obj) + struct.pack("<II", t, b) + text + b"\0" + payload


def status(instance, text):
    return head(0, instance, 0) + struct.pack("<I", 2) + text + b"\0"


def verdict(s, wait=10.0):
    """Reads whatever the master still sends until it closes ("closed") or goes quiet ("open")."""
    s.settimeout(wait)
    try:
        while s.recv(256):
            pass
        return "closed"
    except socket.timeout:
        return "open"
    except (ConnectionResetError, BrokenPipeError):
        return "closed"


def run(CASE):
    mine = (0xBEEF << 16) | (HOST << 8)
    if CASE == "no_token":
        s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        recv_exact(s, 32)
        s.sendall(frame(control(LOCAL, 0, b"create pipe_sink\nhandle 77")) + b"\0" * 40)
        return (verdict(s))
    if CASE == "wrong_token":
        try:
            s, _ = connect(os.urandom(32))
            return (verdict(s))
        except ConnectionError:
            return ("closed")
    if CASE == "many":
        sockets, closed = [], 0
        for _ in range(65):
            try:
                s, ok = connect()
                sockets.append(s)
            except (ConnectionError, OSError):
                closed += 1
        # The master closes what it cannot take, however long a loaded machine makes it take:
        # look until one is closed (for a minute at most), then once more at the others.
        shut = set()
        deadline = time.monotonic() + 60
        while closed + len(shut) == 0 and time.monotonic() < deadline:
            shut |= {i for i, s in enumerate(sockets) if verdict(s, 0.01) == "closed"}
        shut |= {i for i, s in enumerate(sockets)
                 if i not in shut and verdict(s, 0.01) == "closed"}
        return ("closed %d of 65" % (closed + len(shut)))
    s, ok = connect()
    if not ok:
        return ("master failed the token check")
    cases = {
        "len0": frame(b"", length=0),
        "len5": frame(b"\0" * 4, length=5),
        "t_overrun": frame(control(LOCAL, 5, b"hello", t=400)),
        "b_overrun": frame(control(LOCAL, 5, b"hello", b=400)),
        "type9": frame(head(9, LOCAL, 0) + b"\0" * 8),
        "host255": frame(status(mine, b"hi"), host=255),
        "bad_mark": frame(control(0x12345678, 5, b"hello")),
        "bad_slot": frame(control(LOCAL | 5, 5, b"hello")),
        "other_host": frame(control(LOCAL | 0x300, 5, b"hello")),
    }
    if CASE in cases:
        s.sendall(cases[CASE])
        return (verdict(s))
    elif CASE == "close_early":
        s.close()
        return ("closed")
    elif CASE == "good":
        s.sendall(frame(status(mine, b"hello from the peer")))
        time.sleep(0.3)
        s.close()
        return ("sent")
    elif CASE == "change_host":
        s.sendall(frame(status(mine, b"first")))
        s.sendall(frame(status(mine, b"second"), host=HOST + 1))
        return (verdict(s))
    return "unknown case"


for case in CASES:
    print(case, run(case), flush=True)
