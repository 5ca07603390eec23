#!/usr/bin/python3
"""An SMTP peer for the alert tests, on aiosmtpd.

Usage: smtp_peer.py PORT_FILE RECORD_DIR [--silent] [--refuse ADDRESS]...

Listens on 127.0.0.1, on a port the system picks, and writes that port to
PORT_FILE once it accepts connections. Each message it takes gives three
files in RECORD_DIR, numbered from 1:
  N.envelope  "helo NAME", "from ADDRESS" and one "rcpt ADDRESS" a line
  N.data      the message as it arrived (after the transport's dot-unstuffing)
  N.decoded   "Subject: <decoded subject>", an empty line and the decoded body
RCPT TO for an address given with --refuse is answered 550. With --silent the
peer accepts connections and never says a word.
"""

import asyncio
import email
import email.policy
import os
import sys

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, directory, refused):
        self.directory = directory
        self.refused = set(refused)
        self.count = 0

    def write(self, name, data):
        with open(os.path.join(self.directory, name), "wb") as out:
            out.write(data)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        lines = ["helo " + (session.host_name or ""), "from " + envelope.mail_from]
        lines += ["rcpt " + r for r in envelope.rcpt_tos]
        self.write("%d.envelope" % self.count, ("\n".join(lines) + "\n").encode())
        self.write("%d.data" % self.count, envelope.original_content)
        parsed = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        decoded = "Subject: %s\n\n%s" % (parsed["subject"], parsed.get_content())
        self.write("%d.decoded" % self.count, decoded.encode("utf-8"))
        return "250 Message accepted"


async def main():
    port_file, directory = sys.argv[1], sys.argv[2]
    silent = "--silent" in sys.argv[3:]
    refused = [sys.argv[i + 1] for i in range(3, len(sys.argv) - 1) if sys.argv[i] == "--refuse"]
    loop = asyncio.get_running_loop()
    if silent:
        server = await loop.create_server(asyncio.Protocol, "127.0.0.1", 0)
    else:
        recorder = Recorder(directory, refused)
        server = await loop.create_server(lambda: SMTP(recorder, hostname="peer.test"), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as out:
        out.write("%d\n" % port)
    os.rename(port_file + ".tmp", port_file)
    await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
