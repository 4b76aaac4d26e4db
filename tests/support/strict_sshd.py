"""A strict SSH server for the tests: asyncssh ends a connection at the first protocol fault
(a message for a channel that is closed, a cancel for a forward it does not hold, ...).

Usage: /usr/bin/python3 strict_sshd.py ROOT USER PASSWORD
Serves on 127.0.0.1: password login for USER (and for "held", whose logins are answered only
once the file "held.release" is in ROOT's parent folder), an echo shell (remote commands print
nothing, but "flood" writes 32 KiB to stdout and a byte to stderr again and again until the
channel closes, then adds a line to ROOT/flood.ended), SFTP inside ROOT (a file whose name ends
in ".long" answers every read with one byte more than asked), and direct-tcpip connections to
127.0.0.1. Prints its port, then "closed: <why>" for every connection that ends.
"""
import asyncio
import os
import sys

import asyncssh

ROOT, USER, PASSWORD = sys.argv[1:4]
HELD_USER = "held"
RELEASE = os.path.join(os.path.dirname(ROOT), "held.release")


class Server(asyncssh.SSHServer):
    def connection_lost(self, exc):
        print(f"closed: {exc}", flush=True)

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    async def validate_password(self, username, password):
        if username == HELD_USER:
            while not os.path.exists(RELEASE):
                await asyncio.sleep(0.05)
            return password == PASSWORD
        return username == USER and password == PASSWORD

    def connection_requested(self, dest_host, dest_port, orig_host, orig_port):
        return dest_host == "127.0.0.1"


class Sftp(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=ROOT)

    def read(self, file_obj, offset, size):
        data = super().read(file_obj, offset, size)
        return data + b"!" if os.fsdecode(file_obj.name).endswith(".long") else data


async def flood(process):
    try:
        while True:
            process.stdout.write(b"o" * 32768)
            process.stderr.write(b"e")
            await process.stdout.drain()
    except OSError:
        pass  # the client closed the channel
    with open(os.path.join(ROOT, "flood.ended"), "a") as f:
        f.write("ended\n")


async def shell(process):
    if process.command is None:
        while data := await process.stdin.read(4096):
            process.stdout.write(data)
    elif process.command == "flood":
        await flood(process)
        return
    process.exit(0)


async def main():
    server = await asyncssh.create_server(
        Server, "127.0.0.1", 0, server_host_keys=[asyncssh.generate_private_key("ssh-ed25519")],
        process_factory=shell, sftp_factory=Sftp, encoding=None, line_editor=False)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
