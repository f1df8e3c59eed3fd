"""SMTP peer with implicit TLS for the notification mail tests.

Listens with TLS from the first byte on 127.0.0.1 at a free port, prints "PORT <n>" once it
listens, and requires a login with --user and --password. Every accepted mail is stored in
--out as message-<n>.eml (the data as received) with message-<n>.envelope (sender and
recipients, one per line); a QUIT adds a line to --out/quit.log. With --stall-at MAIL the
server stops answering when the client names the sender; with --stall-at DATA it takes the
whole message and then never confirms it, nor answers anything after.
"""
import argparse
import asyncio
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, out, stall_at):
        self.out = out
        self.stall_at = stall_at
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.stall_at == "MAIL":
            await asyncio.sleep(3600)
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.stall_at == "DATA":
            await asyncio.sleep(3600)
        self.count += 1
        base = os.path.join(self.out, f"message-{self.count}")
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".envelope", "w") as f:
            f.write("\n".join([envelope.mail_from] + list(envelope.rcpt_tos)) + "\n")
        return "250 Message accepted for delivery"

    async def handle_QUIT(self, server, session, envelope):
        with open(os.path.join(self.out, "quit.log"), "a") as f:
            f.write("QUIT\n")
        return "221 Bye"


def exit_with_parent():
    """Ends this peer when the test that started it goes, however it goes: it holds our stdin."""
    def watch():
        sys.stdin.buffer.read()
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--stall-at", default="")
    args = parser.parse_args()
    exit_with_parent()
    # AUTH without STARTTLS is what implicit TLS means; aiosmtpd cannot tell and warns.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok)

    store = Store(args.out, args.stall_at)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    def factory():
        # The connection is TLS from the first byte, which aiosmtpd cannot see for itself.
        return SMTP(store, hostname="slikwijzer-test", authenticator=authenticate,
                    auth_required=True, auth_require_tls=False)

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, host="127.0.0.1", port=0, ssl=context)
        print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
