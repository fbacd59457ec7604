#!/usr/bin/python3
"""A small SMTP server for the mail tests: offers the chosen AUTH mechanisms on a plain
connection, requires a login when a user is given, and appends one JSON line per login attempt
and per message to the log file. Prints READY when it listens."""

import argparse
import asyncio
import hashlib
import hmac
import json
import os
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

ALL_MECHANISMS = {"PLAIN", "LOGIN", "CRAM-MD5"}


def self_signed_context(folder):
    import datetime
    import ssl
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "vantrelix.test")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=1)).sign(key, hashes.SHA256()))
    cert_file = os.path.join(folder, "cert.pem")
    key_file = os.path.join(folder, "key.pem")
    with open(cert_file, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_file, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert_file, key_file)
    return context


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--host", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--mechanisms", default="PLAIN,LOGIN,CRAM-MD5")
    p.add_argument("--log", required=True)
    p.add_argument("--starttls", action="store_true",
                   help="offer STARTTLS with a fresh self-signed certificate; AUTH only after it")
    a = p.parse_args()
    offered = {m.strip().upper() for m in a.mechanisms.split(",") if m.strip()}

    def record(entry):
        with open(a.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        ok = login == a.user and auth_data.password.decode("utf-8", "replace") == a.password
        record({"event": "auth", "mechanism": mechanism, "user": login, "ok": ok})
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    class Handler:
        async def auth_CRAM__MD5(self, server, args):
            challenge = f"<{os.getpid()}.{time.time_ns()}@vantrelix.test>".encode()
            answer = await server.challenge_auth(challenge)
            if answer is MISSING:
                return AuthResult(success=False, handled=True)
            user, _, digest = answer.decode("utf-8", "replace").rpartition(" ")
            expected = hmac.new(a.password.encode(), challenge, hashlib.md5).hexdigest()
            ok = user == a.user and hmac.compare_digest(digest, expected)
            record({"event": "auth", "mechanism": "CRAM-MD5", "user": user, "ok": ok})
            return AuthResult(success=ok, handled=False, auth_data=LoginPassword(user.encode(), b""))

        async def handle_DATA(self, server, session, envelope):
            record({"event": "message", "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                    "authenticated": bool(session.authenticated),
                    "tls": session.ssl is not None,
                    "data": envelope.original_content.decode("utf-8", "replace")})
            return "250 Message accepted"

    class RecordingSMTP(SMTP):
        async def smtp_STARTTLS(self, arg):
            record({"event": "starttls"})
            return await super().smtp_STARTTLS(arg)

    tls_context = self_signed_context(os.path.dirname(a.log)) if a.starttls else None

    def factory():
        return RecordingSMTP(Handler(), hostname="vantrelix.test", authenticator=authenticator,
                             auth_required=bool(a.user), auth_require_tls=bool(tls_context),
                             tls_context=tls_context,
                             auth_exclude_mechanism=sorted(ALL_MECHANISMS - offered))

    async def serve():
        server = await asyncio.get_running_loop().create_server(factory, a.host, a.port)
        print("READY", flush=True)
        async with server:
            await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
