#!/usr/bin/python3
"""The file port of a remote server (a `kvhost session` process on loopback)
under attack while the honest users move files through it, and the rules
that choose which connection gives its place to another, judged from
outside: by what the honest clients get, by sha256sum of what the server
received and, for the rules, by which raw connection the server closes.

The rules, on a quiet port (256 places before a right password, 128 of one
address; 64 served places from a right password to its Bind, 16 of one
address; a grace of GRACE_S seconds), raw connections from addresses no
other step uses:
- every connection's Login is answered its nonce at once: 200 of them from
  addresses of their own, though the port serves 64 right passwords;
- an address holding all its 128 places, each connection sending a Login of
  carol's from her address as she would: its newcomer takes the place of its
  oldest in its grace, and logs in;
- every place filled, an address, a network and a user (named by the
  Logins) holding more than their share: a newcomer takes the place of the
  oldest of theirs in its grace;
- every place filled by one connection of a network of its own: a newcomer
  2 s later, its Login sent with it, is closed, none gives way in its grace;
  past it the oldest gives way, and its address is idle: its next
  connection gives way to a newcomer of another address in its grace;
- 16 right passwords of carol's from one address: a 17th waits unanswered
  until one of them ends; 64 from four addresses: bob's right password
  takes the place of her oldest at once; 64 from addresses of networks of
  their own: a right password of hers waits until the oldest's grace ends,
  and takes its place.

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
The attackers run in processes of their own (file_port_attackers.py), as
other machines would; one that attacks at a rate must keep to it.

Usage: remote_file_places_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import argparse
import hashlib
import os
import resource
import select
import socket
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
from file_port_attackers import Attack  # noqa: E402

# The file port's places and grace, as docs/security.md gives them.
SERVED_PLACES = 64
SERVED_PER_ADDRESS = 16
WAITING_PLACES = 256
PER_ADDRESS = 128
GRACE_S = 3.0
# A connection is closed this long after its accept unless its password
# was right, and this long after that unless it bound a transfer: what the
# rules do must be seen before then.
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


def spread(first, count):
    """`count` addresses 127.`first`.x.y, 250 to a network."""
    return ["127.%d.%d.%d" % (first, i // 250, i % 250 + 1) for i in range(count)]


# -- alice ---------------------------------------------------------------

def import_sip_peer(path):
    sys.path.insert(0, os.path.dirname(path))
    import sip_peer
    return sip_peer


class Alice:
    """A user's client, alice's unless told: her SIP dialog (the Python
    peer, from `address`) offers a file, and her data connection from
    `address` logs in and sends it."""

    def __init__(self, sip_peer, sip_port, file_port, folder, user="alice", password="secret-a",
                 address="127.0.0.1"):
        args = argparse.Namespace(port=sip_port, job="North", user=user, password=password, text="",
                                  drop=[], from_pad=0, step=["in this script"], transcript=None, report=None)
        self.peer = sip_peer.Peer(args, bind=address)
        self.user, self.password, self.address = user, password, address
        self.file_port = file_port
        self.folder = folder
        self.sent = 0
        try:
            self.peer.login()
        except SystemExit as failure:
            raise Failure("%s could not log in over SIP: %s" % (user, failure))

    def wait(self, seconds):
        """Answers the server's requests meanwhile (its PINGs)."""
        self.peer.serve(seconds)

    def send_files(self, count, login_after, round_trip, at_once=1, size=None, data_address=None, within=None):
        """Offers `count` files one after another and sends each, `at_once`
        data connections at a time, as a client sending several files does:
        of FILE_BYTES or `size`, from her address or `data_address`; with
        `within`, each data connection is given up that many seconds after
        its offer (a file judged by that bound has failed by then).
        Answers the guid, path, what the data connection saw of each, and
        the seconds from its offer to its end."""
        results = []
        streams = threading.Semaphore(at_once)
        senders = []

        def send(guid, path, began):
            try:
                seen = send_data(self.file_port, guid, path, login_after, round_trip, source=data_address or self.address,
                                 user=self.user, password=self.password, until=began + within if within else None)
                results.append((guid, path, seen, time.monotonic() - began))
            finally:
                streams.release()

        for _ in range(count):
            self.sent += 1
            path = os.path.join(self.folder, "%s-%d.bin" % (self.user, self.sent))
            make_file(path, "%s %d " % (self.user, self.sent), size)
            guid = "{%s}" % str(uuid.uuid4()).upper()
            streams.acquire()
            began = time.monotonic()
            try:
                answer = self.peer.offer_file(guid, path)
            except SystemExit as failure:
                answer = "offer failed: %s" % failure
            if " accepted at " not in answer:
                results.append((guid, path, answer, time.monotonic() - began))
                streams.release()
                continue
            senders.append(threading.Thread(target=send, args=(guid, path, began)))
            senders[-1].start()
        for sender in senders:
            sender.join()
        return results

    def bye(self):
        try:
            self.peer.transact(self.peer.request("BYE"), ("200",))
        except SystemExit:
            pass


def send_data(port, guid, path, login_after, round_trip, patience=15, source="127.0.0.1", user="alice",
              password="secret-a", until=None):
    """A user's data connection (alice's unless told) from `source` as a
    client sends it over a link of `round_trip` seconds: her Login
    `login_after` seconds after connecting, each later line a round trip
    after the answer before it, then the file from its first byte. Each
    answer is waited for `patience` seconds; with `until` (a time of
    time.monotonic()), the connection is given up then. What happened:
    "bind CODE sent N"."""
    code, sent = "none", 0

    def wait():
        """How long the next step may wait."""
        if until is None:
            return patience
        left = until - time.monotonic()
        if left <= 0:
            raise socket.timeout("given up at its bound")
        return min(patience, left)

    try:
        with socket.create_connection(("127.0.0.1", port), timeout=wait(),
                                      source_address=(source, 0)) as sock:
            reader = sock.makefile("rb")

            def say(line):
                sock.settimeout(wait())
                sock.sendall(line.encode("latin-1") + b"\n")
                answer = reader.readline().decode("latin-1").strip() or "none"
                time.sleep(round_trip)
                return answer

            time.sleep(login_after)
            challenge = say("Login %s" % user)
            code = challenge.split(" ")[0]
            if challenge.startswith("210 "):
                nonce = challenge[4:].strip()
                code = say("Password %s" % hashlib.md5(("%s:%s" % (password, nonce)).encode()).hexdigest()).split(" ")[0]
                if code == "200":
                    code = say("Bind %s" % guid).split(" ")[0]
            if code == "200":
                with open(path, "rb") as source:
                    while True:
                        block = source.read(65536)
                        if not block:
                            break
                        sock.settimeout(wait())
                        sock.sendall(block)
                        sent += len(block)
                # The receiver closes once it holds the whole file.
                sock.settimeout(wait())
                while sock.recv(4096):
                    sock.settimeout(wait())
    except OSError as error:
        code += " (%s)" % error.__class__.__name__
    return "bind %s sent %d" % (code, sent)


def whole_files(server, results, within=None):
    """How many of alice's files (send_files' results) the server holds
    whole; with `within`, only those that took no longer."""
    whole = 0
    for guid, path, seen, took in results:
        held = os.path.join(server.file_tmp, guid)
        if (seen == "bind 200 sent %d" % os.path.getsize(path) and os.path.isfile(held)
                and sha256(held) == sha256(path) and (within is None or took <= within)):
            whole += 1
    return whole


def make_file(path, seed, size=None):
    size = size or FILE_BYTES
    with open(path, "wb") as out:
        block = (seed * 64).encode()
        out.write((block * (size // len(block) + 1))[:size])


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

class Raw:
    """A raw connection to the file port from `source`, sending `first_line`
    when given; what the server sends is kept as it comes."""

    def __init__(self, port, source, first_line=None, name=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
        self.sock.setblocking(False)
        self.source, self.name = source, name or source
        self.read = b""
        self.ended = False
        if first_line:
            self.send(first_line)

    def send(self, line):
        try:
            self.sock.sendall((line + "\n").encode("latin-1"))
        except OSError:
            self.ended = True

    def _take(self):
        while not self.ended:
            try:
                data = self.sock.recv(4096)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            if not data:
                self.ended = True
            self.read += data

    def closed(self):
        """Whether the server closed it (read without waiting)."""
        self._take()
        return self.ended

    def line(self, patience):
        """The next line the server sends within `patience` seconds, or None."""
        deadline = time.monotonic() + patience
        while b"\n" not in self.read and not self.ended:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.sock], [], [], left)
            self._take()
        if b"\n" not in self.read:
            return None
        line, _, self.read = self.read.partition(b"\n")
        return line.decode("latin-1")

    def log_in(self, user, password, patience=2.0):
        """Login and Password: the answer to the password within
        `patience` seconds, or None."""
        self.send("Login %s" % user)
        challenge = self.line(patience)
        if challenge is None or not challenge.startswith("210 "):
            return challenge
        self.send("Password %s" % hashlib.md5(("%s:%s" % (password, challenge[4:])).encode("latin-1")).hexdigest())
        return self.line(patience)

    def close(self):
        self.sock.close()


def first_closed(held, patience=5.0):
    """The first of `held` the server closes; None when none is closed
    within `patience`."""
    deadline = time.monotonic() + patience
    while True:
        for raw in held:
            if raw.closed():
                return raw
        if time.monotonic() > deadline:
            return None
        select.select([raw.sock for raw in held if not raw.ended], [], [], 0.05)


def networks(second, count, third=0):
    """`count` addresses, each of a network (/24) of its own: 127.`second`.`third`.1, ...
    on into the next second number after 250."""
    return ["127.%d.%d.1" % (second + (third + i) // 250, (third + i) % 250) for i in range(count)]


class Rules:
    """The rules of the port's places, each a step on a port left empty by
    the one before, from addresses no step used before; `failures` collects
    what did not hold."""

    def __init__(self, port, failures):
        self.port, self.failures = port, failures
        self.held = []

    def open(self, sources, first_line=None, name=None):
        raws = [Raw(self.port, source, first_line, name) for source in sources]
        self.held += raws
        return raws

    def done(self):
        for raw in self.held:
            raw.close()
        self.held = []
        time.sleep(0.3)  # the server reads their ends

    def expect_closed(self, step, candidates, wanted, patience=3.0):
        closed = first_closed(candidates, patience)
        print("%s: %s was closed" % (step, closed.name if closed else "none"))
        if closed is not wanted:
            self.failures.append("%s: %s was closed, not %s" % (step, closed.name if closed else "none",
                                                               wanted.name if wanted else "none"))

    def nonce_at_once(self):
        """200 connections, each sending `Login x`, from addresses of their
        own: every one is answered its nonce at once, though the port has
        64 served places (no place is held for a Login)."""
        raws = self.open(networks(30, 200), "Login x")
        began = time.monotonic()
        answered = sum(1 for raw in raws if (raw.line(max(0.1, began + 2.0 - time.monotonic())) or "")
                       .startswith("210 "))
        print("every Login answered at once: %d of %d within 2 s" % (answered, len(raws)))
        if answered < len(raws):
            self.failures.append("%d of %d connections sending `Login x` got their nonce within 2 s"
                                 % (answered, len(raws)))
        self.done()

    def own_address(self):
        """carol's address holds 128 connections (its places before a
        password), each sending `Login carol` there as she would: a newcomer
        of the address takes the place of its oldest, in its grace though it
        is hers by its Login, and logs in."""
        carol = "127.32.0.1"
        check(file_port_login(self.port, carol, "carol", "secret-c") is not None, "carol could not log in")
        raws = self.open([carol] * PER_ADDRESS, "Login carol", "one of carol's address")
        for raw in raws:
            raw.line(2.0)
        raws[0].name = "the oldest of carol's address"
        newcomer = Raw(self.port, carol, name="the newcomer")
        self.held.append(newcomer)
        self.expect_closed("a newcomer of an address holding all its places", raws + [newcomer], raws[0])
        answer = newcomer.log_in("carol", "secret-c")
        if answer != "200 OK":
            self.failures.append("the newcomer of carol's address got %r for her password" % answer)
        self.done()

    def over_share(self, step, groups, newcomer_source):
        """The places before a password filled by `groups` (lists of
        connections opened in turn); a newcomer from `newcomer_source` takes
        the place of the oldest of the first group, in its grace."""
        opened = []
        for sources, line in groups:
            opened.append(self.open(sources, line))
        opened[0][0].name = "the oldest of the group holding the most"
        everyone = [raw for group in opened for raw in group]
        time.sleep(0.2)
        newcomer = Raw(self.port, newcomer_source, name="the newcomer")
        self.held.append(newcomer)
        self.expect_closed(step, everyone + [newcomer], opened[0][0])
        self.done()

    def grace(self):
        """Every place before a password held by one connection of a network
        of its own: a newcomer 2 s after they came is closed, none of them
        gives way in its grace; past it, the oldest gives way to a newcomer,
        and its address is idle: its next connection, let in when a place
        frees, gives way to a newcomer of another address in its grace."""
        raws = self.open(networks(40, WAITING_PLACES))
        began = time.monotonic()
        raws[0].name = "the oldest"
        time.sleep(max(0.0, began + GRACE_S - 1.0 - time.monotonic()))
        # Its Login comes with it: one that sent nothing would wait at the
        # door for its grace.
        newcomer = Raw(self.port, "127.44.0.1", "Login x", name="the newcomer")
        self.held.append(newcomer)
        self.expect_closed("%.1f s after the places filled, within their grace" % (time.monotonic() - began),
                           raws + [newcomer], newcomer)
        time.sleep(max(0.0, began + GRACE_S + 0.3 - time.monotonic()))
        newcomer = Raw(self.port, "127.44.0.2", name="the newcomer")
        self.held.append(newcomer)
        self.expect_closed("past their grace", raws + [newcomer], raws[0])
        # A place freed; the idle address takes it; then another newcomer.
        raws[1].close()
        time.sleep(0.3)
        again = Raw(self.port, raws[0].source, name="the idle address's new one")
        self.held.append(again)
        time.sleep(0.2)
        newcomer = Raw(self.port, "127.44.0.3", name="the newcomer")
        self.held.append(newcomer)
        self.expect_closed("a newcomer, an idle address holding a place in its grace",
                           [again] + raws[2:] + [newcomer], again)
        self.done()

    def served(self):
        """Right passwords hold the served places until their Bind: 16 of
        one address, then a 17th of the address waits for one of them to
        end; 64 in all, carol's from four addresses, where bob's right
        password takes the place of her oldest at once. When every served
        place is held alike (carol's from 64 addresses of networks of their
        own), a right password waits for the oldest's grace to end, and
        takes its place."""
        addresses = ["127.48.0.%d" % i for i in range(1, 5)]
        began = time.monotonic()
        carols = []

        def serve(address):
            for _ in range(SERVED_PER_ADDRESS):
                raw = self.open([address], name="carol's served at %s" % address)[0]
                carols.append((raw, raw.log_in("carol", "secret-c")))
            refused = [raw.name for raw, answer in carols if answer != "200 OK"]
            check(not refused, "carol's logins were not answered 200: %s" % refused)

        serve(addresses[0])
        more = self.open([addresses[0]], name="carol's 17th at %s" % addresses[0])[0]
        early = more.log_in("carol", "secret-c", 0.5)
        carols[1][0].close()
        late = more.line(1.0) if early is None else None
        print("served: a 17th of an address answered %r at once, %r once one of its 16 ended" % (early, late))
        if early is not None or late != "200 OK":
            self.failures.append("a right password beyond its address's 16 served places got %r at once and %r "
                                 "once one of them ended" % (early, late))
        for address in addresses[1:]:
            serve(address)
        bob = self.open(["127.49.0.1"], name="bob's")[0]
        answer = bob.log_in("bob", "secret-b", 1.0)
        closed = [raw.name for raw, _ in carols[:1] + carols[2:] if raw.closed()]
        print("served: bob's right password among carol's 64 answered %r; closed: %s" % (answer, closed))
        if answer != "200 OK" or closed != [carols[0][0].name]:
            self.failures.append("bob's right password among carol's 64 served got %r; closed: %s" % (answer, closed))
        if time.monotonic() - began > LOGIN_DEADLINE_S - 1:
            self.failures.append("the served places' step took too long to be judged")
        self.done()

        raws = []
        for source in networks(50, SERVED_PLACES):
            raw = self.open([source], name="carol's served at %s" % source)[0]
            raws.append(raw)
            check(raw.log_in("carol", "secret-c") == "200 OK", "carol could not log in from %s" % source)
        began = time.monotonic()
        raws[0].name = "the first served"
        newcomer = self.open(["127.52.0.1"], name="carol's newcomer")[0]
        answer = newcomer.log_in("carol", "secret-c", GRACE_S + 1.0)
        took = time.monotonic() - began
        closed = [raw.name for raw in raws if raw.closed()]
        print("served alike: a right password answered %r after %.2f s; closed: %s" % (answer, took, closed))
        if answer != "200 OK" or took < GRACE_S - 1.0 or closed != ["the first served"]:
            self.failures.append("a right password with every served place held alike got %r after %.2f s (the "
                                 "grace %.0f s); closed: %s" % (answer, took, GRACE_S, closed))
        self.done()

    def run(self):
        self.nonce_at_once()
        self.own_address()
        self.over_share("an address over its share", [(["127.34.0.1"] * PER_ADDRESS, None),
                                                      (["127.34.0.2"] * (PER_ADDRESS - 1), None),
                                                      (["127.34.0.3"], None)], "127.34.0.4")
        self.over_share("a network over its share", [(["127.35.0.%d" % i for i in range(1, 251)], None),
                                                    (["127.35.1.%d" % i for i in range(1, 7)], None)], "127.35.2.1")
        # Users of the server (a name nobody holds is nobody's, one holder
        # with the connections that named nobody yet).
        self.over_share("a user over his share", [(networks(36, 250), "Login carol"),
                                                 (networks(36, 6, 250), "Login bob")], "127.38.0.1")
        self.grace()
        self.served()


# -- the scenario ----------------------------------------------------------

class Served:
    """A server (a `kvhost session` station) with a job of its own, the
    users of `passwords` granted on it, its ports, bob's kvhost client
    (a `kvhost session` station logged in as bob), the Python peer, and a
    folder for the users' files. The script holds as many connections open
    as the port has places."""

    def __init__(self, args, root, stations, passwords):
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        self.sip_peer = import_sip_peer(args.sip_peer)
        registry, jobs = remote_jobs(args, root, ("server", "bob"))
        self.server = Station("server", root, registry, args.kvhost, jobs["server"], [])
        stations.append(self.server)
        self.server.run(*["user add %s %s" % item for item in passwords.items()],
                        *["grant %s" % user for user in passwords], "server on")
        ports = self.server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
        self.sip_port, self.file_port = int(ports.group(1)), int(ports.group(2))
        self.bob = Bob(args, root, registry, jobs["bob"], self.server, self.sip_port, stations)
        self.bob.session()
        self.files = os.path.join(root, "files")
        os.makedirs(self.files)

    def client(self, user, password, address):
        """`user`'s client from `address` (see Alice), logged in."""
        return Alice(self.sip_peer, self.sip_port, self.file_port, self.files, user, password, address)

    def stop(self):
        self.bob.quit()
        self.server.run("server off")
        self.server.quit()


def scenario(args, root, stations):
    served = Served(args, root, stations, {"alice": "secret-a", "bob": "secret-b", "carol": "secret-c"})
    server, bob, files = served.server, served.bob, served.files
    sip_peer, sip_port, file_port = served.sip_peer, served.sip_port, served.file_port
    failures = []

    # A step that failed ends the test at once, in words, rather than letting
    # the next attack's waits run on into the entry's timeout.
    Rules(file_port, failures).run()
    check(not failures, "\n".join(failures))

    def flood_phase(name, line, first, head_start, login_after, round_trip, count, bob_files, at_once=1):
        began = time.monotonic()
        attack = Attack("silent", "--port", file_port, "--sources", ",".join(spread(first, ATTACKERS)), "--line", line,
                        "--reopen", REOPEN_PAUSE_S)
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
                            % (name, whole, count, "; ".join(result[2] for result in results)))
        if sum(received) < bob_files:
            failures.append("%s: bob received %d of the server's %d files" % (name, sum(received), bob_files))
        check(not failures, "\n".join(failures))

    flood_phase("400 addresses' silent Logins of nobody", "Login x", 2, ATTACK_HEAD_START_S, 0.1, 0.0, 10, 3, 2)
    flood_phase("400 silent addresses, alice on a slow link", "", 3, SLOW_LINK_HEAD_START_S, 1.5, 0.3, 10, 0, 5)
    flood_phase("400 addresses' silent Logins of alice, alice on a slow link", "Login alice", 4,
                SLOW_LINK_HEAD_START_S, 1.5, 0.3, 10, 0, 5)

    for first, (user, rate) in enumerate((("alice", 50), ("zz", 50), ("alice", 100), ("zz", 100)), start=20):
        name = "%d guesses a second for %s on the file port" % (rate, user)
        began = time.monotonic()
        attack = Attack("guesses", "--port", file_port, "--first", first, "--user", user, "--rate", rate)
        try:
            attack.hold(WAITING_PLACES)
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
                            % (name, whole, len(results), "; ".join(result[2] for result in results)))
        if not received:
            failures.append("%s: bob did not receive the server's file" % name)
        check(not failures, "\n".join(failures))

    served.stop()


def main():
    args = path_arguments("kvhost", "modules", "sip-peer")
    return run_scenario(scenario, args, "kvplaces-",
                        "remote file places: honest transfers arrived whole while others held the port",
                        lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
