#!/usr/bin/python3
"""SMTP server for the mail tests, on 127.0.0.1 and a free port.

Prints the port on the first line of stdout once it listens. Each message
received is stored in --dir as N.json: the envelope, the session (TLS, login),
the raw message and its decoding by Python's own email package, so that the
tests check what a real mail reader sees. --refuse ADDRESS refuses that
address as sender or recipient. --transcript records every byte the
client sent in the clear or inside TLS, for checks that a secret never went out.
--slow SECONDS greets at once and then waits that long before each reply.
"""
import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = refuse
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, options):
        if address == self.refuse:
            return "550 5.7.1 <%s>: sender refused" % address
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address == self.refuse:
            return "550 5.1.1 <%s>: recipient unknown" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_body(preferencelist=("plain",))
        decoded = {
            "headers": [[k, str(v)] for k, v in msg.items()],
            "subject": str(msg["Subject"]) if msg["Subject"] is not None else None,
            "from": [[a.display_name, a.addr_spec] for a in msg["From"].addresses] if msg["From"] else [],
            "to": [[a.display_name, a.addr_spec] for a in msg["To"].addresses] if msg["To"] else [],
            "charset": body.get_content_charset() if body else None,
            "body": body.get_content() if body else None,
            "defects": [str(d) for d in msg.defects] + ([str(d) for d in body.defects] if body else []),
        }
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
            "raw": raw.decode("latin-1"),
            "decoded": decoded,
        }
        self.count += 1
        path = os.path.join(self.folder, "%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(path + ".part", path)
        return "250 Message accepted"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--refuse", help="an address refused as sender or recipient")
    p.add_argument("--auth", help="USER:PASSWORD that the server requires")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--transcript")
    p.add_argument("--slow", type=float, default=0.0,
                   help="seconds the server waits before each reply after its greeting")
    a = p.parse_args()

    tls = None
    if a.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and a.auth == "%s:%s" % (
            data.login.decode(), data.password.decode())
        return AuthResult(success=ok, handled=False, auth_data=data if ok else None)

    transcript = open(a.transcript, "ab", buffering=0) if a.transcript else None

    class RecordingSMTP(SMTP):
        greeted = False

        def data_received(self, data):
            if transcript:
                transcript.write(data)
            super().data_received(data)

        async def push(self, status):
            if self.greeted and a.slow:
                await asyncio.sleep(a.slow)
            self.greeted = True
            await super().push(status)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Recorder(a.dir, a.refuse)

    def factory():
        return RecordingSMTP(
            handler, hostname="test.invalid", loop=loop,
            tls_context=tls, require_starttls=tls is not None,
            auth_required=bool(a.auth),
            # Offer AUTH even without TLS, so that a client which would send a
            # password in the clear gets the chance to do so.
            auth_require_tls=tls is not None,
            authenticator=authenticator if a.auth else None)

    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
