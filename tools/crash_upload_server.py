#!/usr/bin/env python3
"""A crash server for tests: an HTTPS server on 127.0.0.1 that stores every POST it receives
and answers with a chosen status.

Each request is stored in the output folder as request-<n>.head (the request line and the
header lines as received) and request-<n>.body (the body, Content-Length bytes).

    crash_upload_server.py --port P --cert server.pem --key server.key --out DIR
                           [--status 200] [--reason OK]
"""
import argparse
import http.server
import os
import ssl
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--reason", default=None)
    args = parser.parse_args()

    lock = threading.Lock()
    count = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            with lock:
                count[0] += 1
                n = count[0]
            base = os.path.join(args.out, "request-%d" % n)
            with open(base + ".body", "wb") as f:
                f.write(body)
            # Written last: its presence says the request is complete.
            with open(base + ".head.tmp", "w") as f:
                f.write(self.raw_requestline.decode("latin-1"))
                f.write(str(self.headers))
            os.rename(base + ".head.tmp", base + ".head")
            self.send_response(args.status, args.reason)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, fmt, *values):
            print(fmt % values, flush=True)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
