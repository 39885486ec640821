#!/usr/bin/python3
"""A remote server as a `kvhost session` process on loopback while 400
addresses each hold one connection to its file port that sends `Login x`
and then stays silent, opening a new one whenever the server closes it
(a peer without an account, one connection from each of many machines).
Meanwhile the honest users move files through the same port:

- alice (the Python peer of tools/sip-peer, logged in over SIP) offers ten
  files one after another and sends each over a data connection whose
  Login goes 100 ms after the connection was made, as a client one round
  trip away sends it: at least nine must arrive whole, judged by the
  peer's answers and by sha256sum of what the server holds in FileTmp;
- bob (a `kvhost session` client) receives three files the server sends
  him, each judged by sha256sum.

Usage: remote_file_places_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import errno
import os
import selectors
import socket
import subprocess
import sys
import threading
import time
import uuid

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, Station, check, path_arguments, remote_jobs, run_scenario, sha256  # noqa: E402

ATTACKERS = 400
ALICE_FILES = 10
ALICE_WHOLE = 9
BOB_FILES = 3
FILE_BYTES = 64 * 1024
LOGIN_DELAY_MS = 100
# How long the attack runs before the honest users begin: every attacking
# address has had a connection served and left silent by then.
ATTACK_HEAD_START_S = 6
# A closed attacking connection is opened again after this pause, as a
# machine a round trip away would.
REOPEN_PAUSE_S = 0.02


class SilentLogins:
    """One connection from each of `count` addresses 127.2.x.y to the file
    port; each sends `Login x` once connected and then nothing, and is
    opened again when the server closes it."""

    def __init__(self, port, count):
        self.port = port
        self.addresses = ["127.2.%d.%d" % (i // 250, i % 250 + 1) for i in range(count)]
        self.selector = selectors.DefaultSelector()
        self.opened = 0
        self.reopen = []  # (when, address)
        self.stop = threading.Event()
        for address in self.addresses:
            self._open(address)
        self.thread = threading.Thread(target=self._hold, daemon=True)
        self.thread.start()

    def _open(self, address):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.bind((address, 0))
        code = sock.connect_ex(("127.0.0.1", self.port))
        if code not in (0, errno.EINPROGRESS):
            sock.close()
            self.reopen.append((time.monotonic() + REOPEN_PAUSE_S, address))
            return
        self.opened += 1
        self.selector.register(sock, selectors.EVENT_WRITE, (address, False))

    def _close(self, sock, address):
        self.selector.unregister(sock)
        sock.close()
        self.reopen.append((time.monotonic() + REOPEN_PAUSE_S, address))

    def _hold(self):
        while not self.stop.is_set():
            for key, events in self.selector.select(0.01):
                sock, (address, spoke) = key.fileobj, key.data
                if not spoke:
                    try:
                        sock.send(b"Login x\n")
                        self.selector.modify(sock, selectors.EVENT_READ, (address, True))
                    except OSError:
                        self._close(sock, address)
                    continue
                try:
                    if sock.recv(4096):
                        continue  # the server's 210: it stays unanswered
                except OSError:
                    pass
                self._close(sock, address)
            now = time.monotonic()
            due = [address for when, address in self.reopen if when <= now]
            self.reopen = [(when, address) for when, address in self.reopen if when > now]
            for address in due:
                self._open(address)

    def end(self):
        self.stop.set()
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def make_file(path, seed):
    with open(path, "wb") as out:
        block = (seed * 64).encode()
        out.write((block * (FILE_BYTES // len(block) + 1))[:FILE_BYTES])


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "bob"))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("user add alice secret-a", "user add bob secret-b", "grant alice", "grant bob", "server on")
    ports = server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    sip_port, file_port = int(ports.group(1)), int(ports.group(2))
    bob = Station("bob", root, registry, args.kvhost, jobs["bob"], [])
    stations.append(bob)
    bob.run("connect 127.0.0.1:%d North bob secret-b" % sip_port, "expect-online North")
    server.run("expect-online bob")

    files = os.path.join(root, "files")
    os.makedirs(files)
    alice_files = []
    for i in range(ALICE_FILES):
        path = os.path.join(files, "alice-%d.bin" % i)
        make_file(path, "alice %d " % i)
        alice_files.append(("{%s}" % str(uuid.uuid4()).upper(), path))
    bob_files = []
    for i in range(BOB_FILES):
        path = os.path.join(files, "for-bob-%d.bin" % i)
        make_file(path, "bob %d " % i)
        bob_files.append(path)

    attack = SilentLogins(file_port, ATTACKERS)
    try:
        time.sleep(ATTACK_HEAD_START_S)
        steps = ["login"]
        for guid, path in alice_files:
            steps += ["offer-file %s %s" % (guid, path), "late-data %d %s %s" % (LOGIN_DELAY_MS, guid, path)]
        report = os.path.join(root, "alice-report.txt")
        command = ["/usr/bin/python3", args.sip_peer, "--port", str(sip_port), "--job", "North",
                   "--user", "alice", "--password", "secret-a", "--report", report]
        for step in steps:
            command += ["--step", step]
        alice = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # bob's files go while alice sends hers.
        for path in bob_files:
            server.run('send-file bob "%s" under attack' % path)
        received = []
        for path in bob_files:
            name = os.path.basename(path)
            try:
                bob.run('expect-file "%s" %s 60' % (name, sha256(path)), seconds=90)
                received.append(name)
            except Failure as failure:
                print("bob's %s: %s" % (name, failure))
        output, _ = alice.communicate(timeout=600)
    finally:
        attack.end()
    with open(report) as lines:
        answers = [line.strip() for line in lines]
    whole = 0
    for guid, path in alice_files:
        held = os.path.join(server.file_tmp, guid)
        sent = "data %s bind 200 sent %d" % (guid, FILE_BYTES) in answers
        if sent and os.path.isfile(held) and sha256(held) == sha256(path):
            whole += 1
    print("file places: %d attacking addresses opened %d connections; alice's files arrived whole: %d of %d "
          "(Login %d ms after connecting); bob's received: %d of %d"
          % (ATTACKERS, attack.opened, whole, ALICE_FILES, LOGIN_DELAY_MS, len(received), BOB_FILES))
    check(whole >= ALICE_WHOLE, "only %d of alice's %d files arrived whole; her peer answered:\n%s\n%s"
          % (whole, ALICE_FILES, "\n".join(answers), output))
    check(len(received) == BOB_FILES, "bob received %d of the server's %d files" % (len(received), BOB_FILES))
    bob.run("disconnect")
    server.run("server off")
    for station in (bob, server):
        station.quit()


def main():
    args = path_arguments("kvhost", "modules", "sip-peer")
    return run_scenario(scenario, args, "kvplaces-",
                        "remote file places: honest transfers arrived whole while silent logins held the port",
                        lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
