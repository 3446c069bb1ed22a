#!/usr/bin/python3
"""A mail server for tests: aiosmtpd on 127.0.0.1 that demands AUTH (PLAIN or LOGIN) with one
user name and password and stores every accepted message in a directory.

Each message becomes N.eml (the bytes received after DATA) and N.json (envelope sender,
recipients, the login used and whether the connection was encrypted), written in that order,
each atomically. The first line on standard output is "READY <port>" once the server listens.
With --cert and --key the server offers STARTTLS and takes AUTH only over TLS.
"""

import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, path)


class Sink:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.directory, str(self.count))
        login = session.auth_data.login.decode("utf-8", "replace") if session.auth_data else ""
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "login": login,
            "tls": session.ssl is not None,
        }
        write_atomically(base + ".eml", envelope.original_content)
        write_atomically(base + ".json", json.dumps(meta).encode("utf-8"))
        return "250 OK stored"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    def authenticate(server, session, envelope, mechanism, auth_data):
        good = (isinstance(auth_data, LoginPassword)
                and auth_data.login == args.user.encode("utf-8")
                and auth_data.password == args.password.encode("utf-8"))
        return AuthResult(success=good, handled=False, auth_data=auth_data if good else None)

    tls_context = None
    if args.cert:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.cert, args.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    sink = Sink(args.dir)

    def protocol():
        return SMTP(sink, hostname="localhost", loop=loop, tls_context=tls_context,
                    auth_required=True, auth_require_tls=tls_context is not None,
                    authenticator=authenticate)

    server = loop.run_until_complete(loop.create_server(protocol, "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("READY %d\n" % port)
    sys.stdout.flush()
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
