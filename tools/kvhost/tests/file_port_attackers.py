#!/usr/bin/python3
"""Attackers of a server's file port, each run as a process of its own, as
another machine would attack it. A script starts one with Attack(kind,
words...); it tells a few times a second how many connections it holds and
how many of them logged in ("holding N M"), runs until its standard input
closes, then prints what it did and the processor time it took (a few
hundredths of a second for each second it attacks: it takes little of the
server's time). One that attacks at a rate keeps to it without long
bursts: what it could not start on time (more than a second behind its
pace, as a process kept from running falls behind) it leaves out, and it
prints the rate it reached, "rate reached R of A a second"; Attack.end()
fails in words where that falls short of what was asked, since the attack a
test judges then did not happen. An attacker runs at the priority of the
test: at the lowest, a machine busy on every core leaves it too little to
keep its rate (26 of 50 guesses a second, measured on two busy cores), and
one that made up for it in a burst kept the honest users out for as long
as the server took to work through a thousand connections at once.

Kinds:
  silent --port P --sources A[,A...] [--count N] [--line LINE] [--password PW]
         [--reopen S]
      N connections from each source address, each sending LINE (when
      given) once connected and then nothing; with PW, LINE is a Login
      and its nonce is answered with PW's digest, then nothing more (an
      account holder holding the connection once logged in). Each is
      opened again S seconds after the server closes it.
  guesses --port P --user USER --rate R (--first F [--networks] | --source A)
         [--give-up S]
      wrong passwords for USER, R a second: Login, and to the server's
      210 a Password that is not USER's, each from an address never used
      before (127.F.x.y, 250 to a network; with --networks each of a
      network of its own, 127.F.x.1, then 127.F+1.x.1, ...) or each from
      address A. Each connection is held until the server answers or
      closes it, or for S seconds when given.
  spread --port P --rate R --first F [--names NAME[,NAME...]]
      R connections a second, each from an address of a network (/24) of
      its own never used before (127.F.x.1, then 127.F+1.x.1, ...), each
      sending `Login NAME` and then nothing, held until the server closes
      it: NAME the next of the names given in turn, else a name of its own
      that nobody holds (z000001, z000002, ...).
  sip-guesses --port P --user USER --rate R --first F --give-up S [--job J]
      wrong SIP logins for USER at the SIP port P, R a second, each from
      an address of a network (/24) of its own never used before (127.F.x.1,
      then 127.F+1.x.1, ...): an INVITE, and to the server's 401 an INVITE
      with a wrong password, sent again after 0.5 s and then twice as long
      each time, as a UDP client does; each guess is dropped S seconds
      after its challenge came (or unanswered after S seconds).
"""
import argparse
import errno
import hashlib
import os
import re
import resource
import selectors
import socket
import subprocess
import sys
import threading
import time

# The shared stations' failure, imported without leaving a compiled copy in
# the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure  # noqa: E402

WRONG = "not-it"
# How far behind its pace an attacker still catches up, and the share of
# its rate it must reach for the attack to count.
CATCH_UP_S = 1.0
RATE_KEPT = 0.9


def digest(password, nonce):
    return hashlib.md5(("%s:%s" % (password, nonce)).encode("latin-1")).hexdigest()


class Pace:
    """The starts of an attack at `rate` a second from now on: how many
    are due, those more than CATCH_UP_S late left out."""

    def __init__(self, rate):
        self.rate = rate
        self.start = time.monotonic()
        self.started = self.left_out = 0

    def due(self, now):
        """How many to start now; they count as started."""
        due = int(self.rate * (now - self.start)) + 1
        self.left_out = max(self.left_out, due - self.started - int(self.rate * CATCH_UP_S))
        count = max(0, due - self.left_out - self.started)
        self.started += count
        return count

    def next_at(self):
        """When the next start is due."""
        return self.start + (self.started + self.left_out) / self.rate

    def reached(self):
        """"rate reached R of A a second"."""
        return "rate reached %.1f of %g a second" % (self.started / max(time.monotonic() - self.start, 1e-3),
                                                      self.rate)


class SilentConnections:
    """`count` connections from each of `sources` to the file port; see
    the module's description."""

    def __init__(self, port, sources, count, first_line, password, reopen):
        self.port = port
        self.first_line = (first_line + "\n").encode() if first_line else b""
        self.password = password
        self.pause = reopen
        self.selector = selectors.DefaultSelector()
        self.opened = self.logged_in = 0
        self.reopen = []  # (when, address)
        for address in sources:
            for _ in range(count):
                self._open(address)

    def _open(self, address):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.bind((address, 0))
            code = sock.connect_ex(("127.0.0.1", self.port))
        except OSError:
            code = -1
        if code not in (0, errno.EINPROGRESS):
            sock.close()
            self.reopen.append((time.monotonic() + max(self.pause, 0.01), address))
            return
        self.opened += 1
        self.selector.register(sock, selectors.EVENT_WRITE, {"address": address, "connected": False, "read": b""})

    def _close(self, sock, address):
        self.selector.unregister(sock)
        sock.close()
        self.reopen.append((time.monotonic() + self.pause, address))

    def run(self, stop):
        progress = Progress(self.selector, lambda: self.logged_in)
        while not stop.is_set():
            progress.tell()
            for key, _ in self.selector.select(0.01):
                sock, state = key.fileobj, key.data
                if not state["connected"]:
                    try:
                        if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            raise OSError("not connected")
                        if self.first_line:
                            sock.send(self.first_line)
                        state["connected"] = True
                        self.selector.modify(sock, selectors.EVENT_READ, state)
                    except OSError:
                        self._close(sock, state["address"])
                    continue
                try:
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self._close(sock, state["address"])
                    continue
                state["read"] += data
                line, newline, rest = state["read"].partition(b"\n")
                if not newline or not self.password:
                    continue  # the server's 210: it stays unanswered
                state["read"] = rest
                if line.startswith(b"210 "):
                    try:
                        sock.send(("Password %s\n" % digest(self.password, line[4:].decode("latin-1").strip()))
                                  .encode())
                    except OSError:
                        self._close(sock, state["address"])
                elif line == b"200 OK":
                    self.logged_in += 1
            now = time.monotonic()
            due = [address for when, address in self.reopen if when <= now]
            self.reopen = [(when, address) for when, address in self.reopen if when > now]
            for address in due:
                self._open(address)
        return "opened %d logged in %d" % (self.opened, self.logged_in)


class Guesses:
    """Wrong passwords on the file port; see the module's description."""

    def __init__(self, port, user, rate, first, source, give_up, networks=False):
        self.port, self.user, self.rate, self.first, self.source = port, user, rate, first, source
        self.give_up, self.networks = give_up, networks
        self.selector = selectors.DefaultSelector()
        self.started = self.checked = self.closed = self.given_up = 0

    def _open(self, now):
        i = self.started
        self.started += 1
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        if self.source:
            address = self.source
        elif self.networks:
            address = "127.%d.%d.1" % (self.first + i // 250, i % 250)
        else:
            address = "127.%d.%d.%d" % (self.first, i // 250 % 250, i % 250 + 1)
        sock.bind((address, 0))
        if sock.connect_ex(("127.0.0.1", self.port)) not in (0, errno.EINPROGRESS):
            sock.close()
            self.closed += 1
            return
        self.selector.register(sock, selectors.EVENT_WRITE,
                               {"connected": False, "read": b"", "challenged": False, "opened": now})

    def _end(self, sock, checked):
        self.selector.unregister(sock)
        sock.close()
        if checked:
            self.checked += 1
        else:
            self.closed += 1

    def run(self, stop):
        pace = Pace(self.rate)
        progress = Progress(self.selector)
        while not stop.is_set():
            progress.tell()
            now = time.monotonic()
            for _ in range(pace.due(now)):
                self._open(now)
            if self.give_up:
                for key in list(self.selector.get_map().values()):
                    if now - key.data["opened"] > self.give_up:
                        self.selector.unregister(key.fileobj)
                        key.fileobj.close()
                        self.given_up += 1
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
                    guess["challenged"] = True
                    guess["read"] = rest
                    try:
                        sock.send(("Password %s\n" % digest(WRONG, line[4:].decode("latin-1").strip())).encode())
                    except OSError:
                        self._end(sock, False)
                else:
                    self._end(sock, line[:3] in (b"403", b"404"))
        return "started %d checked %d closed %d given up %d, %s" % (self.started, self.checked, self.closed,
                                                                     self.given_up, pace.reached())


class SpreadLogins:
    """Logins from a network of their own each; see the module's description."""

    def __init__(self, port, rate, first, names):
        self.port, self.rate, self.first, self.names = port, rate, first, names
        self.selector = selectors.DefaultSelector()
        self.started = self.closed = self.answered = 0

    def _open(self):
        i = self.started
        self.started += 1
        name = self.names[i % len(self.names)] if self.names else "z%06d" % (i + 1)
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.bind(("127.%d.%d.1" % (self.first + i // 250, i % 250), 0))
            code = sock.connect_ex(("127.0.0.1", self.port))
        except OSError:
            code = -1
        if code not in (0, errno.EINPROGRESS):
            sock.close()
            self.closed += 1
            return
        self.selector.register(sock, selectors.EVENT_WRITE, {"line": ("Login %s\n" % name).encode(), "sent": False})

    def _close(self, sock):
        self.selector.unregister(sock)
        sock.close()
        self.closed += 1

    def run(self, stop):
        pace = Pace(self.rate)
        progress = Progress(self.selector)
        while not stop.is_set():
            progress.tell()
            for _ in range(pace.due(time.monotonic())):
                self._open()
            for key, _ in self.selector.select(max(0.0, min(0.05, pace.next_at() - time.monotonic()))):
                sock, state = key.fileobj, key.data
                try:
                    if not state["sent"]:
                        if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            raise OSError("not connected")
                        sock.send(state["line"])
                        state["sent"] = True
                        self.selector.modify(sock, selectors.EVENT_READ, state)
                        continue
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self._close(sock)
                elif data.startswith(b"210 "):
                    self.answered += 1
        return "started %d answered %d closed %d, %s" % (self.started, self.answered, self.closed, pace.reached())


class SipGuesses:
    """Wrong SIP logins spread over networks; see the module's description."""

    def __init__(self, port, user, rate, first, give_up, job):
        self.port, self.user, self.rate, self.first, self.give_up, self.job = port, user, rate, first, give_up, job
        self.selector = selectors.DefaultSelector()
        self.started = self.checked = self.challenged = self.dropped = 0
        self.codes = {}

    def _request(self, guess, extra=""):
        address, port = guess["sock"].getsockname()
        uri = "sip:%s@127.0.0.1:%d" % (self.job, self.port)
        to_tag = ";tag=%s" % guess["to"] if guess["to"] else ""
        return ("INVITE %s SIP/2.0\r\n" % uri +
                "Via: SIP/2.0/UDP %s:%d;branch=z9hG4bKsg%d\r\n" % (address, port, guess["cseq"]) +
                "From: <sip:%s@%s:%d>;tag=%s\r\n" % (self.user, address, port, guess["tag"]) +
                "To: <%s>%s\r\n" % (uri, to_tag) + "Call-ID: %s\r\n" % guess["call"] +
                "CSeq: %d INVITE\r\n" % guess["cseq"] + extra + "Content-Length: 0\r\n\r\n").encode("latin-1")

    def _open(self, now):
        i = self.started
        self.started += 1
        address = "127.%d.%d.1" % (self.first + i // 250, i % 250)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock.bind((address, 0))
        except OSError:
            sock.close()
            return
        sock.setblocking(False)
        guess = {"sock": sock, "call": "sg%d-%s" % (i, os.urandom(4).hex()), "tag": os.urandom(4).hex(),
                 "to": "", "cseq": 1, "until": now + self.give_up, "wait": 0.5}
        guess["text"] = self._request(guess)
        guess["sent"] = now
        self.selector.register(sock, selectors.EVENT_READ, guess)
        sock.sendto(guess["text"], ("127.0.0.1", self.port))

    def _drop(self, sock):
        self.selector.unregister(sock)
        sock.close()

    def _answer(self, sock, guess, data, now):
        text = data.decode("latin-1")
        code = text.split(" ")[1] if text.startswith("SIP/2.0") else ""
        self.codes[code] = self.codes.get(code, 0) + 1
        if code == "401" and guess["cseq"] == 1:
            authenticate = re.search(r"WWW-Authenticate:([^\r]*)", text, re.I).group(1)
            nonce = re.search(r'nonce="([^"]*)"', authenticate).group(1)
            realm = re.search(r'realm=("[^"]*")', authenticate).group(1)
            # A response comes From its sender, with the server's tag.
            guess["to"] = re.search(r"^From:.*;tag=([^;\r]*)", text, re.I | re.M).group(1)
            guess["cseq"] = 2
            guess["text"] = self._request(guess, 'Authorization: Digest username="%s", realm=%s, nonce="%s", '
                                          'response="%s", algorithm=MD5\r\n' % (self.user, realm, nonce,
                                                                                 digest(WRONG, nonce)))
            guess["until"] = now + self.give_up
            guess["sent"], guess["wait"] = now, 0.5
            self.challenged += 1
            sock.sendto(guess["text"], ("127.0.0.1", self.port))
        elif code in ("403", "404") and guess["cseq"] == 2:
            self.checked += 1
            self._drop(sock)

    def run(self, stop):
        pace = Pace(self.rate)
        progress = Progress(self.selector)
        looked_over = pace.start
        while not stop.is_set():
            progress.tell()
            now = time.monotonic()
            for _ in range(pace.due(now)):
                self._open(now)
            if now - looked_over >= 0.05:
                looked_over = now
                for key in list(self.selector.get_map().values()):
                    guess = key.data
                    if now >= guess["until"]:
                        self.dropped += 1
                        self._drop(key.fileobj)
                    elif now - guess["sent"] >= guess["wait"]:
                        guess["sent"], guess["wait"] = now, guess["wait"] * 2
                        key.fileobj.sendto(guess["text"], ("127.0.0.1", self.port))
            due = min(looked_over + 0.05, pace.next_at())
            for key, _ in self.selector.select(max(0.0, due - time.monotonic())):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    continue
                self._answer(key.fileobj, key.data, data, time.monotonic())
        return "started %d challenged %d checked %d dropped %d, %s; answers %s" % (
            self.started, self.challenged, self.checked, self.dropped, pace.reached(),
            " ".join("%s:%d" % item for item in sorted(self.codes.items())))


class Progress:
    """An attacker tells how many connections it holds open, and how many
    of them logged in, a few times a second, on its standard output:
    "holding N M"."""

    def __init__(self, selector, logged_in=lambda: 0):
        self.selector = selector
        self.logged_in = logged_in
        self.told = 0.0

    def tell(self):
        now = time.monotonic()
        if now - self.told >= 0.2:
            self.told = now
            print("holding %d %d" % (len(self.selector.get_map()), self.logged_in()), flush=True)


def main(words):
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("silent", "guesses", "spread", "sip-guesses"))
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--sources", default="")
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--line", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--reopen", type=float, default=0.02)
    parser.add_argument("--user", default="")
    parser.add_argument("--rate", type=float, default=0)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--source", default="")
    parser.add_argument("--give-up", type=float, default=0)
    parser.add_argument("--job", default="North")
    parser.add_argument("--names", default="")
    parser.add_argument("--networks", action="store_true")
    args = parser.parse_args(words)
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
    if args.kind == "sip-guesses":
        attack = SipGuesses(args.port, args.user, args.rate, args.first, args.give_up, args.job)
    elif args.kind == "spread":
        attack = SpreadLogins(args.port, args.rate, args.first, [n for n in args.names.split(",") if n])
    elif args.kind == "guesses":
        attack = Guesses(args.port, args.user, args.rate, args.first, args.source, args.give_up, args.networks)
    else:
        attack = SilentConnections(args.port, args.sources.split(","), args.count, args.line, args.password,
                                   args.reopen)
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    did = attack.run(stop)
    used = os.times()
    print("%s; %.1f s of processor time" % (did, used.user + used.system), flush=True)
    return 0


class Attack:
    """An attacker process: its kind and words as the module's description
    gives them."""

    def __init__(self, *words):
        command = [sys.executable, os.path.abspath(__file__)] + [str(word) for word in words]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.holding = 0
        self.logged_in = 0
        self.most = 0
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                if line.startswith("holding "):
                    self.holding, self.logged_in = (int(word) for word in line.split()[1:3])
                    self.most = max(self.most, self.holding)
                else:
                    self.lines.append(line.strip())
                self.changed.notify_all()

    def hold(self, count, logged_in=0, patience=60):
        """Waits until the attacker holds `count` connections open at once,
        and `logged_in` of its connections logged in."""
        deadline = time.monotonic() + patience
        with self.changed:
            while self.holding < count or self.logged_in < logged_in:
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise Failure("the attacker never held %d connections at once (at most %d), %d of them logged in "
                                  "(%d)" % (count, self.most, logged_in, self.logged_in))
                self.changed.wait(min(left, 0.5))

    def end(self):
        """What the attacker did; it must not have ended by itself, and one
        that attacks at a rate must have kept to it."""
        ran = self.process.poll() is None
        self.process.stdin.close()
        code = self.process.wait(60)
        self.reader.join(60)
        err = self.process.stderr.read()
        did = " ".join(self.lines)
        if not ran or code != 0:
            raise Failure("the attacker ended early (exit %s): %s%s" % (code, did, err))
        pace = re.search(r"rate reached ([0-9.]+) of ([0-9.]+) a second", did)
        if pace and float(pace.group(1)) < RATE_KEPT * float(pace.group(2)):
            raise Failure("the attacker reached %s of the %s a second asked (%s): it attacked too little for what it "
                          "judges" % (pace.group(1), pace.group(2), did))
        return "%s, at most %d connections at once" % (did, self.most)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
