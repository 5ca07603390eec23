#!/usr/bin/python3
"""An HTTP peer that authenticates with NTLM through the gss-ntlmssp acceptor.

Usage: ntlm_peer.py MODE PORT LOG
  MODE  server: 401 and "WWW-Authenticate"
        proxy:  407 and "Proxy-Authenticate" (absolute URLs are served here)
        both:   the proxy account first, then the server account
  PORT  the loopback port to listen on
  LOG   a file that gets one line per request:
        connection|status|proxy message type|server message type|request line
        (connections are numbered from 1 in the order of their first requests)
        (a message type is 0 when the request carries no NTLM line)

The accounts come from the file that NTLM_USER_FILE names ("DOMAIN:user:password"
lines). Each TCP connection keeps its own security contexts. A request that is
authenticated gets 200 with the authenticated names in the body, one a line;
otherwise 401 or 407 with a "Content-Length" body.
"""

import base64
import binascii
import socket
import socketserver
import sys
import threading

import gssapi

NTLM = gssapi.OID.from_int_seq("1.3.6.1.4.1.311.2.2.10")
LONGEST_HEAD = 64 * 1024
LONGEST_BODY = 64 * 1024

KINDS = {
    "proxy": ("Proxy-Authorization", "Proxy-Authenticate", 407, "Proxy Authentication Required"),
    "server": ("Authorization", "WWW-Authenticate", 401, "Unauthorized"),
}

log_lock = threading.Lock()
connection_count = 0


def ntlm_token(headers, name):
    """The NTLM token of the named header, or None."""
    value = headers.get(name.lower())
    if value is None:
        return None
    parts = value.split(None, 1)
    if len(parts) != 2 or parts[0].lower() != "ntlm":
        return None
    try:
        return base64.b64decode(parts[1].strip(), validate=True)
    except (binascii.Error, ValueError):
        return b""


def message_type(token):
    if token is None:
        return 0
    if len(token) < 12 or token[:8] != b"NTLMSSP\0":
        return -1
    return int.from_bytes(token[8:12], "little")


class Account:
    """The state of one kind of authentication on one connection."""

    def __init__(self):
        self.context = None
        self.name = None

    def step(self, token):
        """None when authenticated, else the challenge header's value."""
        if self.name is not None:
            return None
        if not token:
            self.context = None
            return "NTLM"
        if message_type(token) == 1 or self.context is None:
            self.context = gssapi.SecurityContext(
                usage="accept", creds=gssapi.Credentials(usage="accept", mechs=[NTLM]))
        try:
            answer = self.context.step(token)
        except gssapi.exceptions.GSSError as error:
            sys.stderr.write("refused: %s\n" % error)
            sys.stderr.flush()
            self.context = None
            return "NTLM"
        if self.context.complete:
            self.name = str(self.context.initiator_name).rstrip("\0")
            self.context = None
            return None
        return "NTLM " + base64.b64encode(answer).decode("ascii")


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.number = None  # given with the first request: probes that send none get none
        self.pending = b""
        self.accounts = {"proxy": Account(), "server": Account()}

    def read_head(self):
        while b"\r\n\r\n" not in self.pending:
            if len(self.pending) > LONGEST_HEAD:
                return None
            piece = self.request.recv(16384)
            if not piece:
                return None
            self.pending += piece
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        return head.decode("latin-1")

    def read_body(self, length):
        while len(self.pending) < length:
            piece = self.request.recv(16384)
            if not piece:
                return False
            self.pending += piece
        self.pending = self.pending[length:]
        return True

    @staticmethod
    def reply(status, reason, headers, body):
        data = body.encode("utf-8")
        lines = ["HTTP/1.1 %d %s" % (status, reason)] + headers + ["Content-Length: %d" % len(data)]
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + data

    def handle(self):
        while True:
            head = self.read_head()
            if head is None:
                return
            lines = head.split("\r\n")
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(":")
                headers.setdefault(name.strip().lower(), value.strip())
            length = headers.get("content-length", "0")
            if not length.isdigit() or int(length) > LONGEST_BODY or not self.read_body(int(length)):
                return
            self.answer(lines[0], headers)

    def answer(self, request_line, headers):
        global connection_count
        if self.number is None:
            with log_lock:
                connection_count += 1
                self.number = connection_count
        kinds = ["proxy", "server"] if MODE == "both" else [MODE]
        tokens = {kind: ntlm_token(headers, KINDS[kind][0]) for kind in KINDS}
        status = 200
        for kind in kinds:
            challenge = self.accounts[kind].step(tokens[kind])
            if challenge is not None:
                header, challenge_header, status, reason = KINDS[kind]
                answer = self.reply(status, reason, ["%s: %s" % (challenge_header, challenge)],
                                    "authentication required\n")
                break
        else:
            names = "".join(self.accounts[kind].name + "\n" for kind in kinds)
            answer = self.reply(200, "OK", ["Content-Type: text/plain"], names)
        # Logged before the answer goes out, so that the log keeps the order
        # in which the client saw the answers, across connections too.
        with log_lock, open(LOG, "a", encoding="utf-8") as log:
            log.write("%d|%d|%d|%d|%s\n" % (self.number, status, message_type(tokens["proxy"]),
                                            message_type(tokens["server"]), request_line))
        self.request.sendall(answer)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("server", "proxy", "both"):
        sys.stderr.write(__doc__)
        sys.exit(2)
    MODE, PORT, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with Server(("127.0.0.1", PORT), Handler) as server:
        server.serve_forever()
