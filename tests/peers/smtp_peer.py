#!/usr/bin/python3
"""SMTP server for the tests (aiosmtpd), on 127.0.0.1 and a free port.

Prints "READY <port>" once it listens, "CONNECT" for every connection, "REFUSED <address>"
for every refused recipient and "MESSAGE <n>" for every accepted mail, whose envelope
sender, recipients (one a line) and content are written to <dir>/<n>.from, <n>.rcpt and
<n>.data first.

Options change how the server answers, for the failure cases of a client:
  --refuse ADDRESS      answer RCPT for ADDRESS with 550 (repeatable)
  --address-senders     answer MAIL with 553 for a sender that is not an address
  --greeting TEXT       greet with TEXT instead of 220
  --data-reply TEXT     answer the end of the data with TEXT (nothing is recorded)
  --quit-reply TEXT     answer QUIT with TEXT
  --multiline           greet with several lines and send every reply in two pieces
"""
import argparse
import asyncio
import os

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, options):
        self.options = options
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.options.address_senders and "@" not in address:
            print("REFUSED SENDER " + address, flush=True)
            return "553 5.1.8 The sender is not an address"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.options.refuse:
            print("REFUSED " + address, flush=True)
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.options.data_reply:
            return self.options.data_reply
        self.count += 1
        base = os.path.join(self.options.dir, str(self.count))
        with open(base + ".from", "w") as f:
            f.write(envelope.mail_from)
        with open(base + ".rcpt", "w") as f:
            f.write("".join(r + "\n" for r in envelope.rcpt_tos))
        with open(base + ".data", "wb") as f:
            f.write(envelope.original_content)
        print("MESSAGE %d" % self.count, flush=True)
        return "250 Message accepted for delivery"

    async def handle_QUIT(self, server, session, envelope):
        return self.options.quit_reply or "221 Bye"


class TestSMTP(SMTP):
    def __init__(self, handler, options):
        super().__init__(handler, hostname="peer.test")
        self.options = options
        self.greeted = False

    async def push(self, status):
        if not self.greeted:
            self.greeted = True
            print("CONNECT", flush=True)
            if self.options.greeting:
                status = self.options.greeting
            elif self.options.multiline:
                status = "220-peer.test welcomes you\r\n220-second line\r\n" + status
        if not self.options.multiline:
            return await super().push(status)
        data = status.encode() + b"\r\n"
        half = len(data) // 2
        self._writer.write(data[:half])
        await self._writer.drain()
        # A pause, so that the two pieces arrive as two reads.
        await asyncio.sleep(0.05)
        self._writer.write(data[half:])
        await self._writer.drain()


async def main(options):
    handler = Handler(options)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: TestSMTP(handler, options), "127.0.0.1", 0)
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


parser = argparse.ArgumentParser()
parser.add_argument("--dir", required=True)
parser.add_argument("--refuse", action="append", default=[])
parser.add_argument("--address-senders", action="store_true")
parser.add_argument("--greeting")
parser.add_argument("--data-reply")
parser.add_argument("--quit-reply")
parser.add_argument("--multiline", action="store_true")
asyncio.run(main(parser.parse_args()))
