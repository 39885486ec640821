#!/usr/bin/python3
"""The file port of a remote server (a `kvhost session` process on loopback)
under attack while the honest users move files through it, and the rules
that choose which connection gives its place to another, judged from
outside: by what the honest clients get, by sha256sum of what the server
received and, for the rules, by which raw connection the server closes.

The rules, on a quiet port (64 logins served at once, 16 from one address;
256 connections waiting; a grace of GRACE_S seconds), raw connections from
addresses of their own:
- with every served place held by a login, a waiting connection keeps its
  place for its grace, though it is the oldest of the address holding the
  most waiting: a newcomer beyond every place is closed instead; but not a
  newcomer whose Login, a moment after it connected, names a user who
  logged in from its address: the oldest gives way to it, and such a
  connection never gives way itself. Past its grace, the oldest of that
  address gives way to a newcomer, before a younger one, and the address is
  idle: its next connection gives way to a newcomer of another address, in
  its grace or not. When one of the logins ends, one waiting connection is
  served in its place (one whose Login named its user first), and no other;
- with every served place held by a connection past its grace without a
  login, the one served first gives way to a newcomer.

The attacks come from many addresses. Meanwhile alice (her SIP dialog the
Python peer of tools/sip-peer, imported; her data connections this script's,
from 127.0.0.1, where she logged in, several at a time) sends files, each of
which must arrive whole (nine of ten where she sends ten), judged by
sha256sum of what the server holds in FileTmp, and bob (a `kvhost session`
client) receives the server's files:
- 400 addresses each hold one connection that sends `Login x` and then
  nothing, opened again when the server closes it; alice's Login goes 100 ms
  after she connects, as a client one round trip away sends it;
- 400 addresses each hold a connection that sends nothing, then 400 one that
  sends `Login alice` and then nothing: alice is a field client on a slow
  link, her Login 1.5 s after she connects and each of her later lines a
  round trip of 300 ms after the answer before it;
- wrong passwords for alice and for a name nobody holds, 50 and 100 a second,
  each from an address never used before, each connection held until the
  server answers or closes it: besides her files, alice logs in on the file
  port ten times, nine of them answered 200 within 2 s, and bob receives the
  server's file.
The attackers run in processes of their own at the lowest priority (this
script with --attack), as other machines would: the server's time is not
theirs to take.

Usage: remote_file_places_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import argparse
import errno
import hashlib
import os
import resource
import select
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
from remote_stations import (Failure, Station, check, file_port_login, path_arguments, remote_jobs,  # noqa: E402
                             run_scenario, sha256)

# The file port's places and grace, as docs/security.md gives them.
SERVED_PLACES = 64
SERVED_PER_ADDRESS = 16
WAITING_PLACES = 256
GRACE_S = 3.0
# A served login is closed this long after it was served unless it bound a
# transfer: what the rules do must be seen before then.
LOGIN_DEADLINE_S = 10.0

ATTACKERS = 400
FILE_BYTES = 64 * 1024
# How long the silent connections run before the honest users begin: the
# port has turned its places over, and meets alice in the flood's steady
# state (the slow link's after two graces).
ATTACK_HEAD_START_S = 6
SLOW_LINK_HEAD_START_S = 2 * GRACE_S + 2
# A closed attacking connection is opened again after this pause, as a
# machine a round trip away would.
REOPEN_PAUSE_S = 0.02
# How long guesses go on before alice begins once they hold as many
# connections as the port has places (a guess waits up to 10 s for its check;
# checks of one user run 5 a second).
GUESS_LEAD_S = 1
HONEST_LOGIN_S = 2.0


# -- the attackers, each in a process of its own -------------------------

class SilentConnections:
    """One connection from each of `count` addresses 127.`first`.x.y to the
    file port; each sends `first_line` (when given) once connected and then
    nothing, and is opened again when the server closes it."""

    def __init__(self, port, count, first, first_line):
        self.port = port
        self.first_line = (first_line + "\n").encode() if first_line else b""
        self.addresses = ["127.%d.%d.%d" % (first, i // 250, i % 250 + 1) for i in range(count)]
        self.selector = selectors.DefaultSelector()
        self.opened = 0
        self.reopen = []  # (when, address)
        for address in self.addresses:
            self._open(address)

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

    def run(self, stop):
        progress = Progress(self.selector)
        while not stop.is_set():
            progress.tell()
            for key, _ in self.selector.select(0.01):
                sock, (address, connected) = key.fileobj, key.data
                if not connected:
                    try:
                        if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            raise OSError("not connected")
                        if self.first_line:
                            sock.send(self.first_line)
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
        return "opened %d" % self.opened


class Guesses:
    """Wrong passwords for `user` on the file port, `rate` a second, each
    from an address never used before (127.`first`.x.y): Login, and to the
    server's 210 a Password that is not the user's. The connection is held
    until the server answers it or closes it, as a guesser keeps his place
    while his check waits."""

    def __init__(self, port, user, rate, first):
        self.port, self.user, self.rate, self.first = port, user, rate, first
        self.selector = selectors.DefaultSelector()
        self.started = self.checked = self.closed = 0

    def _open(self):
        i = self.started
        self.started += 1
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.bind(("127.%d.%d.%d" % (self.first, i // 250 % 250, i % 250 + 1), 0))
        if sock.connect_ex(("127.0.0.1", self.port)) not in (0, errno.EINPROGRESS):
            sock.close()
            self.closed += 1
            return
        self.selector.register(sock, selectors.EVENT_WRITE, {"connected": False, "read": b"", "challenged": False})

    def _end(self, sock, checked):
        self.selector.unregister(sock)
        sock.close()
        if checked:
            self.checked += 1
        else:
            self.closed += 1

    def run(self, stop):
        start = time.monotonic()
        progress = Progress(self.selector)
        while not stop.is_set():
            progress.tell()
            while self.started < self.rate * (time.monotonic() - start) + 1:
                self._open()
            for key, _ in self.selector.select(0.005):
                sock, guess = key.fileobj, key.data
                try:
                    if not guess["connected"]:
                        if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            raise OSError("not connected")
                        sock.send(("Login %s\n" % self.user).encode())
                        guess["connected"] = True
                        self.selector.modify(sock, selectors.EVENT_READ, guess)
                        continue
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self._end(sock, False)
                    continue
                guess["read"] += data
                line, newline, rest = guess["read"].partition(b"\n")
                if not newline:
                    continue
                if line.startswith(b"210 ") and not guess["challenged"]:
                    nonce = line[4:].decode("latin-1").strip()
                    wrong = hashlib.md5(("not-it:%s" % nonce).encode()).hexdigest()
                    guess["challenged"] = True
                    guess["read"] = rest
                    try:
                        sock.send(("Password %s\n" % wrong).encode())
                    except OSError:
                        self._end(sock, False)
                else:
                    self._end(sock, line[:3] in (b"403", b"404"))
        return "started %d checked %d closed %d" % (self.started, self.checked, self.closed)


class Progress:
    """An attacker tells how many connections it holds open, a few times a
    second, on its standard output: "holding N"."""

    def __init__(self, selector):
        self.selector = selector
        self.told = 0.0

    def tell(self):
        now = time.monotonic()
        if now - self.told >= 0.2:
            self.told = now
            print("holding %d" % len(self.selector.get_map()), flush=True)


def attack_main(words):
    """`--attack silent --port P --first F [--count N] [--line LINE]`, or
    `--attack guesses --port P --first F --user USER --rate R`: runs until
    its standard input closes, then prints what it did."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--attack", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--first", type=int, required=True)
    parser.add_argument("--count", type=int, default=ATTACKERS)
    parser.add_argument("--line", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--rate", type=float, default=0)
    args = parser.parse_args(words)
    os.nice(19)
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
    if args.attack == "guesses":
        attack = Guesses(args.port, args.user, args.rate, args.first)
    else:
        attack = SilentConnections(args.port, args.count, args.first, args.line)
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    print(attack.run(stop), flush=True)
    return 0


class Attack:
    """This script run as an attacker: --attack and its words."""

    def __init__(self, *words):
        command = [sys.executable, os.path.abspath(__file__), "--attack"] + [str(word) for word in words]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.holding = 0
        self.most = 0
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                if line.startswith("holding "):
                    self.holding = int(line.split()[1])
                    self.most = max(self.most, self.holding)
                else:
                    self.lines.append(line.strip())
                self.changed.notify_all()

    def hold(self, count, patience=60):
        """Waits until the attacker holds `count` connections open at once:
        as many as the port has places, every one of them taken."""
        deadline = time.monotonic() + patience
        with self.changed:
            while self.holding < count:
                left = deadline - time.monotonic()
                check(left > 0 and self.process.poll() is None,
                      "the attacker never held %d connections at once (at most %d)" % (count, self.most))
                self.changed.wait(min(left, 0.5))

    def end(self):
        """What the attacker did; it must not have ended by itself."""
        ran = self.process.poll() is None
        self.process.stdin.close()
        code = self.process.wait(60)
        self.reader.join(60)
        err = self.process.stderr.read()
        check(ran and code == 0, "the attacker ended early (exit %s): %s%s" % (code, " ".join(self.lines), err))
        return "%s, at most %d connections at once" % (" ".join(self.lines), self.most)


# -- alice ---------------------------------------------------------------

def import_sip_peer(path):
    sys.path.insert(0, os.path.dirname(path))
    import sip_peer
    return sip_peer


class Alice:
    """alice's client: her SIP dialog (the Python peer) offers a file, and
    her data connection from 127.0.0.1 logs in and sends it."""

    def __init__(self, sip_peer, sip_port, file_port, folder):
        args = argparse.Namespace(port=sip_port, job="North", user="alice", password="secret-a", text="",
                                  drop=[], from_pad=0, step=["in this script"], transcript=None, report=None)
        self.peer = sip_peer.Peer(args)
        self.file_port = file_port
        self.folder = folder
        self.sent = 0
        try:
            self.peer.login()
        except SystemExit as failure:
            raise Failure("alice could not log in over SIP: %s" % failure)

    def wait(self, seconds):
        """Answers the server's requests meanwhile (its PINGs)."""
        self.peer.serve(seconds)

    def send_files(self, count, login_after, round_trip, at_once=1):
        """Offers `count` files one after another and sends each, `at_once`
        data connections at a time, as a client sending several files does.
        Answers the guid, path and what the data connection saw of each."""
        results = []
        streams = threading.Semaphore(at_once)
        senders = []

        def send(guid, path):
            try:
                results.append((guid, path, send_data(self.file_port, guid, path, login_after, round_trip)))
            finally:
                streams.release()

        for _ in range(count):
            self.sent += 1
            path = os.path.join(self.folder, "alice-%d.bin" % self.sent)
            make_file(path, "alice %d " % self.sent)
            guid = "{%s}" % str(uuid.uuid4()).upper()
            streams.acquire()
            try:
                answer = self.peer.offer_file(guid, path)
            except SystemExit as failure:
                answer = "offer failed: %s" % failure
            if " accepted at " not in answer:
                results.append((guid, path, answer))
                streams.release()
                continue
            senders.append(threading.Thread(target=send, args=(guid, path)))
            senders[-1].start()
        for sender in senders:
            sender.join()
        return results

    def bye(self):
        try:
            self.peer.transact(self.peer.request("BYE"), ("200",))
        except SystemExit:
            pass


def send_data(port, guid, path, login_after, round_trip, patience=15):
    """alice's data connection as a client sends it over a link of
    `round_trip` seconds: her Login `login_after` seconds after connecting,
    each later line a round trip after the answer before it, then the file
    from its first byte. What happened: "bind CODE sent N"."""
    code, sent = "none", 0
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=patience,
                                      source_address=("127.0.0.1", 0)) as sock:
            reader = sock.makefile("rb")

            def say(line):
                sock.sendall(line.encode("latin-1") + b"\n")
                answer = reader.readline().decode("latin-1").strip() or "none"
                time.sleep(round_trip)
                return answer

            time.sleep(login_after)
            challenge = say("Login alice")
            code = challenge.split(" ")[0]
            if challenge.startswith("210 "):
                nonce = challenge[4:].strip()
                code = say("Password %s" % hashlib.md5(("secret-a:%s" % nonce).encode()).hexdigest()).split(" ")[0]
                if code == "200":
                    code = say("Bind %s" % guid).split(" ")[0]
            if code == "200":
                with open(path, "rb") as source:
                    while True:
                        block = source.read(65536)
                        if not block:
                            break
                        sock.sendall(block)
                        sent += len(block)
                # The receiver closes once it holds the whole file.
                while sock.recv(4096):
                    pass
    except OSError as error:
        code += " (%s)" % error.__class__.__name__
    return "bind %s sent %d" % (code, sent)


def whole_files(server, results):
    """How many of alice's files the server holds whole."""
    whole = 0
    for guid, path, seen in results:
        held = os.path.join(server.file_tmp, guid)
        if seen == "bind 200 sent %d" % FILE_BYTES and os.path.isfile(held) and sha256(held) == sha256(path):
            whole += 1
    return whole


def make_file(path, seed):
    with open(path, "wb") as out:
        block = (seed * 64).encode()
        out.write((block * (FILE_BYTES // len(block) + 1))[:FILE_BYTES])


def shown(times):
    return ", ".join("-" if t is None else "%.2f" % t for t in times)


class Bob:
    """bob's `kvhost session` client, logged in to the server. A file that
    does not arrive ends his session (a failed expect line): the next file
    goes to a session started afresh."""

    def __init__(self, args, root, registry, job, server, sip_port, stations):
        self.args, self.root, self.registry, self.job = args, root, registry, job
        self.server, self.sip_port, self.stations = server, sip_port, stations
        self.sessions = 0
        self.station = None

    def session(self):
        if self.station is None or self.station.process.poll() is not None:
            self.sessions += 1
            name = "bob" if self.sessions == 1 else "bob-%d" % self.sessions
            self.station = Station(name, self.root, self.registry, self.args.kvhost, self.job, [])
            self.stations.append(self.station)
            self.station.run("connect 127.0.0.1:%d North bob secret-b" % self.sip_port, "expect-online North")
            self.server.run("expect-online bob")
        return self.station

    def receives(self, folder, name):
        """The server sends bob a file: whether it arrived whole."""
        station = self.session()
        path = os.path.join(folder, name)
        make_file(path, name + " ")
        self.server.run('send-file bob "%s" for bob' % path)
        try:
            station.run('expect-file "%s" %s 60' % (name, sha256(path)), seconds=90)
            return True
        except Failure as failure:
            print("bob's %s: %s" % (name, failure))
            return False

    def quit(self):
        station = self.session()
        station.run("disconnect")
        station.quit()


# -- the rules, with raw connections ---------------------------------------

def connection(port, source, first_line=None, patience=10):
    sock = socket.create_connection(("127.0.0.1", port), timeout=patience, source_address=(source, 0))
    if first_line:
        sock.sendall(first_line.encode())
    return sock


def first_closed(socks, patience=10):
    """The first of `socks` the server closes (nothing else is sent to them);
    None when none is closed within `patience`, a hang guard."""
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        readable, _, _ = select.select(socks, [], [], 0.05)
        for sock in socks:
            if sock in readable and is_closed(sock):
                return sock
    return None


def is_closed(sock):
    if not select.select([sock], [], [], 0)[0]:
        return False
    try:
        data = sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
    except BlockingIOError:
        return False
    except OSError:
        return True
    return data == b""


def waiting_rules(port, failures):
    """Every served place held by a login of carol's; five silent
    connections of 127.5.1.1 wait, then 251 of as many addresses that sent
    `Login x`: 256, every waiting place. Within their grace, a newcomer is
    closed, not the oldest waiting; but three of carol's, each Login a
    moment after she connected from an address she logged in from, take the
    places of the oldest three. Past the grace, the older of the two left of
    127.5.1.1 gives way to the next newcomer (not one of carol's, though her
    address now holds the most), and 127.5.1.1 is idle: its next connection
    gives way to a newcomer of another address at once. When one of carol's
    logins ends, one waiting connection is served in its place, her oldest:
    no other."""
    held = []
    first = time.monotonic()
    logins = [connection(port, "127.5.0.%d" % (1 + i // SERVED_PER_ADDRESS), "Login carol\n")
              for i in range(SERVED_PLACES)]
    try:
        readers = [sock.makefile("rb") for sock in logins]
        for sock, reader in zip(logins, readers):
            nonce = reader.readline().decode("latin-1")[4:].strip()
            sock.sendall(("Password %s\n" % hashlib.md5(("secret-c:%s" % nonce).encode()).hexdigest()).encode())
        for i, reader in enumerate(readers):
            check(reader.readline() == b"200 OK\n", "carol's login %d was not let in" % (i + 1))
        began = time.monotonic()
        same = [connection(port, "127.5.1.1") for _ in range(5)]
        held += same
        others = [connection(port, "127.5.%d.%d" % (2 + i // 250, i % 250 + 1), "Login x\n")
                  for i in range(WAITING_PLACES - len(same))]
        held += others
        names = {None: "none", others[0]: "the oldest of the others"}
        for i, sock in enumerate(same):
            names[sock] = "the %d. of 127.5.1.1" % (i + 1)

        newcomer = connection(port, "127.5.9.1")
        held.append(newcomer)
        names[newcomer] = "the newcomer"
        closed = first_closed(same + [newcomer])
        if too_late(first, failures):
            return
        within = time.monotonic() - began
        print("waiting grace: with every place taken, %s was closed (%.2f s after the first waited)"
              % (names[closed], within))
        if closed is not newcomer and within < GRACE_S:
            failures.append("a waiting connection within its grace: %s was closed, not the newcomer" % names[closed])

        carols = []
        for i in range(3):
            carol = connection(port, "127.5.0.1")
            held.append(carol)
            carols.append(carol)
            names[carol] = "carol's %d." % (i + 1)
            time.sleep(0.05)  # her Login a moment behind her connection
            candidates = [sock for sock in same if not is_closed(sock)] + [carol]
            carol.sendall(b"Login carol\n")
            closed = first_closed(candidates)
            if too_late(first, failures):
                return
            print("carol's Login from her address: %s was closed" % names[closed])
            if closed is not same[i]:
                failures.append("carol's %d. connection from her address, her Login a moment late: %s was closed, "
                                "not %s" % (i + 1, names[closed], names[same[i]]))

        time.sleep(max(0.0, began + GRACE_S + 0.5 - time.monotonic()))
        left = [sock for sock in same if not is_closed(sock)]
        candidates = left + [sock for sock in carols if not is_closed(sock)]
        newcomer = connection(port, "127.5.9.2")
        held.append(newcomer)
        names[newcomer] = "the newcomer"
        closed = first_closed(candidates + [newcomer])
        if too_late(first, failures):
            return
        print("waiting, past the grace: %s gave way (%d of its address left)" % (names[closed], len(left)))
        if not left or closed is not left[0]:
            failures.append("past their grace, %s gave way, not the oldest waiting of the address holding the most "
                            "of those that may" % names[closed])

        # Its address is idle now: a new connection of its own takes the
        # place of its last one, and gives way to one of another address
        # at once, in its grace, before any other waiting.
        again = connection(port, "127.5.1.1")
        held.append(again)
        names[again] = "the new one of 127.5.1.1"
        first_closed([again] + left[1:])
        candidates = [again, others[0]] + [sock for sock in left if not is_closed(sock)]
        newcomer = connection(port, "127.5.9.3")
        held.append(newcomer)
        names[newcomer] = "the newcomer"
        closed = first_closed(candidates + [newcomer])
        if too_late(first, failures):
            return
        print("an address that gave way past its grace: %s gave way to a newcomer of another" % names[closed])
        if closed is not again:
            failures.append("an address whose waiting connection gave way past its grace is not idle: %s gave way, "
                            "not its new one" % names[closed])

        # One of 127.5.0.1, where carol waits (its file object holds the
        # socket open too).
        readers.pop(0).close()
        logins.pop(0).close()
        reader = carols[0].makefile("rb")
        try:
            challenge = reader.readline().decode("latin-1")
            if challenge.startswith("210 "):
                # Her answer is read in a later pass than the one that served her.
                carols[0].sendall(("Password %s\n" % hashlib.md5(("secret-c:%s" % challenge[4:].strip()).encode())
                                   .hexdigest()).encode())
                reader.readline()
        except OSError as error:
            challenge = "nothing (%s)" % error.__class__.__name__
        served = [sock for sock in others + carols[1:] if select.select([sock], [], [], 0)[0]]
        if too_late(first, failures):
            return
        print("a login ended: carol's oldest waiting connection was %s, and %d others"
              % ("served" if challenge.startswith("210 ") else "answered %r" % challenge, len(served)))
        if not challenge.startswith("210 ") or served:
            failures.append("a login ended with every place taken: carol's oldest waiting connection got %r, and %d "
                            "other waiting ones were served" % (challenge, len(served)))
    finally:
        for sock in held + logins:
            sock.close()


def too_late(first, failures):
    """Whether the login deadline of the first connection served has passed:
    what the rules did after it cannot be judged (a machine too busy)."""
    took = time.monotonic() - first
    if took < LOGIN_DEADLINE_S:
        return False
    failures.append("the rules took %.1f s from the first login served, beyond its deadline of %.0f s: "
                    "what came after could not be judged" % (took, LOGIN_DEADLINE_S))
    return True


def served_rules(port, failures):
    """Every served place held by a connection of its own address that sent
    `Login x`, the first answered 210 before the others connect. Past their
    grace, a newcomer takes the place of the one served first."""
    first = time.monotonic()
    served = [connection(port, "127.6.0.1", "Login x\n")]
    try:
        check(served[0].makefile("rb").readline().startswith(b"210 "), "the first connection was not served")
        served += [connection(port, "127.6.0.%d" % (i + 1), "Login x\n") for i in range(1, SERVED_PLACES)]
        for i, sock in enumerate(served):
            check(i == 0 or sock.makefile("rb").readline().startswith(b"210 "), "connection %d was not served" % (i + 1))
        time.sleep(GRACE_S + 0.5)
        newcomer = connection(port, "127.6.1.1", "Login x\n")
        served.append(newcomer)
        got = newcomer.makefile("rb").readline()
        closed = [i for i, sock in enumerate(served[:-1]) if is_closed(sock)]
        if too_late(first, failures):
            return
        print("served, past the grace: the newcomer %s; closed: %s of %d served in turn"
              % ("was served" if got.startswith(b"210 ") else "got %r" % got,
                 ", ".join("the %d." % (i + 1) for i in closed) or "none", SERVED_PLACES))
        if not got.startswith(b"210 ") or closed != [0]:
            failures.append("past their grace, the served connections closed for a newcomer: %s, not the first"
                            % (", ".join("the %d." % (i + 1) for i in closed) or "none"))
    finally:
        for sock in served:
            sock.close()


# -- the scenario ----------------------------------------------------------

def scenario(args, root, stations):
    # The rules hold every place of the port open from this process.
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
    sip_peer = import_sip_peer(args.sip_peer)
    registry, jobs = remote_jobs(args, root, ("server", "bob"))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("user add alice secret-a", "user add bob secret-b", "user add carol secret-c",
               "grant alice", "grant bob", "grant carol", "server on")
    ports = server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    sip_port, file_port = int(ports.group(1)), int(ports.group(2))
    bob = Bob(args, root, registry, jobs["bob"], server, sip_port, stations)
    bob.session()
    files = os.path.join(root, "files")
    os.makedirs(files)
    failures = []

    waiting_rules(file_port, failures)
    served_rules(file_port, failures)

    def flood_phase(name, line, first, head_start, login_after, round_trip, count, bob_files, at_once=1):
        began = time.monotonic()
        attack = Attack("silent", "--port", file_port, "--first", first, "--line", line)
        alice = Alice(sip_peer, sip_port, file_port, files)
        results = []
        try:
            alice.wait(head_start)
            # bob's files go while alice sends hers.
            sending = threading.Thread(
                target=lambda: results.extend(alice.send_files(count, login_after, round_trip, at_once)))
            sending.start()
            received = [bob.receives(files, "%s-%d.bin" % (first, i)) for i in range(bob_files)]
            sending.join()
        finally:
            did = attack.end()
        alice.bye()
        whole = whole_files(server, results)
        print("%s (%s): alice's files arrived whole: %d of %d (%d at a time, Login %.1f s after connecting, round "
              "trip %.1f s); bob's received: %d of %d; %.0f s"
              % (name, did, whole, count, at_once, login_after, round_trip, sum(received), bob_files,
                 time.monotonic() - began))
        if whole < count * 9 // 10:
            failures.append("%s: only %d of alice's %d files arrived whole: %s"
                            % (name, whole, count, "; ".join(seen for _, _, seen in results)))
        if sum(received) < bob_files:
            failures.append("%s: bob received %d of the server's %d files" % (name, sum(received), bob_files))

    flood_phase("400 addresses' silent Logins of nobody", "Login x", 2, ATTACK_HEAD_START_S, 0.1, 0.0, 10, 3, 2)
    flood_phase("400 silent addresses, alice on a slow link", "", 3, SLOW_LINK_HEAD_START_S, 1.5, 0.3, 10, 0, 5)
    flood_phase("400 addresses' silent Logins of alice, alice on a slow link", "Login alice", 4,
                SLOW_LINK_HEAD_START_S, 1.5, 0.3, 10, 0, 5)

    for first, (user, rate) in enumerate((("alice", 50), ("zz", 50), ("alice", 100), ("zz", 100)), start=20):
        name = "%d guesses a second for %s on the file port" % (rate, user)
        began = time.monotonic()
        attack = Attack("guesses", "--port", file_port, "--first", first, "--user", user, "--rate", rate)
        try:
            attack.hold(SERVED_PLACES + WAITING_PLACES)
            time.sleep(GUESS_LEAD_S)
            # Her address is a usual one of hers: she logged in from it over
            # SIP and on the file port before.
            logins = [file_port_login(file_port, "127.0.0.1", "alice", "secret-a") for _ in range(10)]
            alice = Alice(sip_peer, sip_port, file_port, files)
            results = alice.send_files(2, 0.0, 0.0)
            received = bob.receives(files, "%s-%d.bin" % (user, rate))
        finally:
            did = attack.end()
        alice.bye()
        whole = whole_files(server, results)
        print("%s (%s): alice's logins from her address %s s; her files whole: %d of %d; bob received the "
              "server's file: %s; %.0f s" % (name, did, shown(logins), whole, len(results),
                                             "yes" if received else "no", time.monotonic() - began))
        in_time = [t for t in logins if t is not None and t <= HONEST_LOGIN_S]
        if len(in_time) < 9:
            failures.append("%s: %d of alice's 10 file-port logins got in within %.0f s (%s)"
                            % (name, len(in_time), HONEST_LOGIN_S, shown(logins)))
        if whole < len(results):
            failures.append("%s: %d of alice's %d files arrived whole: %s"
                            % (name, whole, len(results), "; ".join(seen for _, _, seen in results)))
        if not received:
            failures.append("%s: bob did not receive the server's file" % name)

    bob.quit()
    server.run("server off")
    server.quit()
    check(not failures, "\n".join(failures))


def main():
    if "--attack" in sys.argv[1:2]:
        return attack_main(sys.argv[1:])
    args = path_arguments("kvhost", "modules", "sip-peer")
    return run_scenario(scenario, args, "kvplaces-",
                        "remote file places: honest transfers arrived whole while others held the port",
                        lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
