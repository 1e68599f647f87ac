#!/usr/bin/env python3
"""Loopback servers for the update-check tests (standard library only).

Starts, all on 127.0.0.1 with ports the system picks:
  - an HTTP server and, with --cert/--key, an HTTPS server that answer every
    GET from the path: the segments before the last one are instructions,
        s<code>   answer with this status (default 200)
        b<hex>    the body, hex-encoded (default empty)
        r<n>      redirect to the same path with r<n-1>, n times (302)
        x<hex>    redirect to this absolute URL (hex-encoded)
        c         send the body chunked, without a length
        l<n>      declare a length of n bytes and close after the body
        w         stall after the head (a length of 5 is declared)
        W         stall before answering at all
  - proxies (--proxies N): proxy i answers an absolute-form GET itself with the
    body "9.<i>.0", and tunnels every CONNECT to the HTTPS server whatever the
    target named;
  - a closed port, on which nothing listens.
Prints one JSON line {"http","https","proxies","closed"} once all listen. Every
request is appended to --log as "<server> <method> <target>". Stops when its
standard input closes or after --lifetime seconds, whichever comes first.
"""
import argparse
import http.server
import json
import os
import select
import socket
import socketserver
import ssl
import sys
import threading
import time

LOG_LOCK = threading.Lock()
STALL_SECONDS = 30


def log(path, line):
    if not path:
        return
    with LOG_LOCK, open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Scripted(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_label = "http"
    log_path = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        log(self.log_path, f"{self.server_label} GET {self.path}")
        parts = self.path.split("?")[0].strip("/").split("/")
        steps, last = parts[:-1], parts[-1] if parts else ""
        status, body, chunked, length = 200, b"", False, None
        for i, step in enumerate(steps):
            op, arg = step[:1], step[1:]
            if op == "s":
                status = int(arg)
            elif op == "b":
                body = bytes.fromhex(arg)
            elif op == "r" and int(arg) > 0:
                rest = steps[:i] + [f"r{int(arg) - 1}"] + steps[i + 1:] + [last]
                return self.redirect("/" + "/".join(rest))
            elif op == "x":
                return self.redirect(bytes.fromhex(arg).decode())
            elif op == "c":
                chunked = True
            elif op == "l":
                length = int(arg)
            elif op == "w":
                self.send_response(200)
                self.send_header("Content-Length", "5")
                self.end_headers()
                self.wfile.flush()
                time.sleep(STALL_SECONDS)
                return
            elif op == "W":
                time.sleep(STALL_SECONDS)
                return
        self.send_response(status)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(body), 500):
                piece = body[start:start + 500]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(body) if length is None else length))
        if length is not None:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    index = 0
    tunnel_port = 0
    log_path = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        log(self.log_path, f"proxy{self.index} GET {self.path}")
        body = f"9.{self.index}.0".encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        log(self.log_path, f"proxy{self.index} CONNECT {self.path}")
        try:
            upstream = socket.create_connection(("127.0.0.1", self.tunnel_port), timeout=10)
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        pipe(self.connection, upstream)
        self.close_connection = True


def pipe(a, b):
    sockets = [a, b]
    try:
        while True:
            ready, _, _ = select.select(sockets, [], [], STALL_SECONDS)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return
    finally:
        b.close()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def handler(base, **fields):
    return type(base.__name__, (base,), fields)


def start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--proxies", type=int, default=0)
    ap.add_argument("--log", default="")
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()

    ports = {"http": start(Server(("127.0.0.1", 0), handler(Scripted, server_label="http", log_path=args.log)))}
    ports["https"] = 0
    if args.cert:
        tls = Server(("127.0.0.1", 0), handler(Scripted, server_label="https", log_path=args.log))
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
        ports["https"] = start(tls)
    ports["proxies"] = [
        start(Server(("127.0.0.1", 0), handler(Proxy, index=i, tunnel_port=ports["https"], log_path=args.log)))
        for i in range(args.proxies)
    ]
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    ports["closed"] = closed.getsockname()[1]
    closed.close()
    print(json.dumps(ports), flush=True)

    # Stop when the test goes away (its end of our standard input closes) or
    # when the lifetime is over.
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sys.stdin], [], [], max(0.0, deadline - time.monotonic()))
        if ready and not os.read(sys.stdin.fileno(), 4096):
            break
    os._exit(0)


if __name__ == "__main__":
    main()
