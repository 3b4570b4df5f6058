#!/usr/bin/env python3
"""A small XMPP server for the stream-compression tests (XEP-0138), built on python3's zlib.

Usage: xmpp_compression_peer.py PORT USER PASSWORD

Listens on 127.0.0.1:PORT and serves connections one after another. Each client is offered
zlib compression and PLAIN before authentication; after <compressed/> both directions are
deflated with a sync flush after every element. PLAIN must carry USER and PASSWORD. Binding
gives the resource "zv". Every other IQ get or set is answered with a result that echoes its
payload, so large stanzas travel through the compressed stream in both directions. The
stream close is answered and the connection closed.

An IQ carrying <stream-error xmlns='urn:zvtest:script' condition='NAME'/> is answered with the
stream error NAME and the end of the stream, as a server going down does; the peer then waits
up to two seconds for the client's closing tag, prints "client closed its stream" or "client
did not close its stream", and closes the connection.
"""
import base64
import re
import socket
import sys
import zlib

STREAM_HEADER = re.compile(r"\s*(<\?xml[^>]*\?>)?\s*<stream:stream[^>]*>", re.S)
ELEMENTS = [
    ("compress", re.compile(r"\s*<compress [^>]*>.*?</compress>", re.S)),
    ("auth", re.compile(r"\s*<auth [^>]*>(.*?)</auth>", re.S)),
    ("iq", re.compile(r"\s*<iq ([^>]*?)(/>|>(.*?)</iq>)", re.S)),
    ("close", re.compile(r"\s*</stream:stream>", re.S)),
]


def attribute(attributes, name):
    match = re.search(r'\b%s="([^"]*)"' % name, attributes)
    return match.group(1) if match else ""


class Connection:
    def __init__(self, sock, user, password):
        self.sock = sock
        self.user = user
        self.password = password
        self.inflater = None
        self.deflater = None
        self.buffer = ""
        self.authenticated = False
        self.compressed = False

    def send(self, text):
        data = text.encode()
        if self.deflater:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_SYNC_FLUSH)
        self.sock.sendall(data)

    def receive(self):
        data = self.sock.recv(65536)
        if not data:
            return False
        if self.inflater:
            data = self.inflater.decompress(data)
        self.buffer += data.decode("utf-8", "replace")
        return True

    def features(self):
        inside = ""
        if not self.compressed:
            inside += ("<compression xmlns='http://jabber.org/features/compress'>"
                       "<method>zlib</method></compression>")
        if not self.authenticated:
            inside += ("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                       "<mechanism>PLAIN</mechanism></mechanisms>")
        else:
            inside += "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
        return "<stream:features>" + inside + "</stream:features>"

    def serve(self):
        in_stream = False
        while True:
            progressed = True
            while progressed:
                progressed = False
                if not in_stream:
                    match = STREAM_HEADER.match(self.buffer)
                    if match:
                        self.buffer = self.buffer[match.end():]
                        self.send("<?xml version='1.0'?><stream:stream "
                                  "xmlns:stream='http://etherx.jabber.org/streams' "
                                  "xmlns='jabber:client' from='localhost' id='c1' "
                                  "version='1.0'>" + self.features())
                        in_stream = True
                        progressed = True
                    continue
                for kind, pattern in ELEMENTS:
                    match = pattern.match(self.buffer)
                    if not match:
                        continue
                    self.buffer = self.buffer[match.end():]
                    progressed = True
                    if kind == "compress":
                        self.send("<compressed xmlns='http://jabber.org/protocol/compress'/>")
                        self.inflater = zlib.decompressobj()
                        self.deflater = zlib.compressobj()
                        self.compressed = True
                        in_stream = False
                        # Anything already read after <compress/> is compressed data.
                        rest, self.buffer = self.buffer.encode(), ""
                        if rest:
                            self.buffer = self.inflater.decompress(rest).decode()
                    elif kind == "auth":
                        plain = base64.b64decode(match.group(1))
                        if plain == b"\0" + self.user.encode() + b"\0" + self.password.encode():
                            self.authenticated = True
                            in_stream = False
                            self.send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
                        else:
                            self.send("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                      "<not-authorized/></failure>")
                    elif kind == "iq":
                        attributes, payload = match.group(1), match.group(3) or ""
                        iq_id = attribute(attributes, "id")
                        scripted = re.search(r"urn:zvtest:script[\"'] condition=[\"']([^\"']*)",
                                             payload)
                        if scripted:
                            self.end_with_stream_error(scripted.group(1))
                            return
                        if "urn:ietf:params:xml:ns:xmpp-bind" in payload:
                            payload = ("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
                                       self.user + "@localhost/zv</jid></bind>")
                        elif "urn:xmpp:ping" in payload:
                            payload = ""
                        self.send("<iq type='result' id='" + iq_id + "' from='localhost'>" +
                                  payload + "</iq>")
                    elif kind == "close":
                        self.send("</stream:stream>")
                        return
                    break
            if not self.receive():
                return


    def end_with_stream_error(self, condition):
        self.send("<stream:error><" + condition +
                  " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>")
        self.sock.settimeout(2)
        closed = False
        try:
            while not closed:
                closed = "</stream:stream>" in self.buffer
                if not closed and not self.receive():
                    break
        except OSError:
            pass
        print("client closed its stream" if closed else "client did not close its stream",
              flush=True)


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    while True:
        sock, _ = listener.accept()
        try:
            Connection(sock, user, password).serve()
        except (OSError, zlib.error, UnicodeDecodeError):
            pass
        finally:
            sock.close()


if __name__ == "__main__":
    main()
