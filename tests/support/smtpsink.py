#!/usr/bin/python3
"""A mail server for tests, on loopback only: each message it takes is saved
whole to FOLDER as NNN.eml, with its envelope in NNN.json.

usage: smtpsink.py FOLDER PORTFILE [--refuse ADDRESS]... [--drop ADDRESS]...
                   [--tls CERT KEY] [--login USER PASSWORD]
                   [--fail-after N] [--stall-after N]
  PORTFILE  the port it listens on is written there once it listens
  --refuse  RCPT TO that address is answered 550
  --drop    the DATA of a message to that address is cut off: the connection
            is closed half-way, without an answer
  --tls     STARTTLS offered with that certificate, and required
  --login   AUTH required (over TLS only), with that user and password
  --fail-after  after N messages taken the server goes down: it stops
            listening, and each message after is answered 421 at RCPT TO
  --stall-after after N messages taken the next one's DATA is never
            answered; FOLDER/stalled is made when it starts waiting
"""

import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, folder, refuse, drop, fail_after, stall_after):
        self.folder = folder
        self.refuse = set(refuse)
        self.drop = set(drop)
        self.fail_after = fail_after
        self.stall_after = stall_after
        self.listener = None
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.fail_after is not None and self.count >= self.fail_after:
            return "421 4.3.2 service shutting down"
        if address in self.refuse:
            return "550 5.1.1 no such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.drop.intersection(envelope.rcpt_tos):
            server.transport.abort()
            return "421 closing"
        if self.stall_after is not None and self.count >= self.stall_after:
            open(os.path.join(self.folder, "stalled"), "w").close()
            await asyncio.sleep(3600)
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(base + ".eml.part", base + ".eml")
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos}, f)
        if self.fail_after is not None and self.count >= self.fail_after:
            self.listener.close()
        return "250 OK saved"


async def main():
    args = sys.argv[1:]
    folder, portfile = args[0], args[1]
    refuse, drop, tls, login, fail_after, stall_after = [], [], None, None, None, None
    i = 2
    while i < len(args):
        if args[i] == "--refuse":
            refuse.append(args[i + 1])
            i += 2
        elif args[i] == "--drop":
            drop.append(args[i + 1])
            i += 2
        elif args[i] == "--tls":
            tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            tls.load_cert_chain(args[i + 1], args[i + 2])
            i += 3
        elif args[i] == "--fail-after":
            fail_after = int(args[i + 1])
            i += 2
        elif args[i] == "--stall-after":
            stall_after = int(args[i + 1])
            i += 2
        elif args[i] == "--login":
            login = (args[i + 1].encode(), args[i + 2].encode())
            i += 3
        else:
            sys.exit("unknown option " + args[i])

    def authenticate(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and (data.login, data.password) == login
        return AuthResult(success=ok)

    options = {"hostname": "localhost"}
    if tls:
        options.update(tls_context=tls, require_starttls=True)
    if login:
        options.update(authenticator=authenticate, auth_required=True)
    sink = Sink(folder, refuse, drop, fail_after, stall_after)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(sink, **options), host="127.0.0.1", port=0)
    sink.listener = server
    port = server.sockets[0].getsockname()[1]
    with open(portfile + ".part", "w") as f:
        f.write(str(port))
    os.rename(portfile + ".part", portfile)
    # Ends with its parent: stdin closes when the test goes.
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    await reader.read()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
