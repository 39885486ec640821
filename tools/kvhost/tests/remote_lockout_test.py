#!/usr/bin/python3
"""Honest logins to a remote server (a `kvhost session` process on loopback)
while others guess, judged from outside by how long the server took to
answer each login and by how many guesses the server answered:

- alice's password guessed over SIP from 10 new addresses a second of her
  own network (127.0.0.2 on), then from 100 of three others (127.2.0.1 on,
  250 to a network), each guess from an address of its own, answering its
  challenge with a wrong password and sending it again as a UDP client
  does, given up after 4 s: alice from the address she logged in from before
  (her kvhost client, and a login on the file port from there) gets in
  within 1 s, 4 times of 4; alice from addresses the server has not seen
  her at (an honest digest client, the Python peer of tools/sip-peer)
  within 5 s, 3 times of 4; the guesses answered stay within the bound of
  one user's refused logins (10 at once, then 5 a second);
- her password guessed on the file port from 10 new addresses a second of
  her network: the same for her logins from her own address;
- 20 user names nobody knows tried a second from alice's and bob's own
  address: both get in within 1 s, 4 times of 4, by SIP and on the file
  port.

A login's time is the server's: the kvhost clients log in through the
lossy relay of this folder (no rules: the link is loopback's), which times
each INVITE from its sending on to its answer's arrival; the file port's
logins and the Python peer time theirs alike, the kernel noting when each
answer arrived. A busy machine may be slow to start a client, to run its
answer to a challenge or this script's reading of it: that is not the
server's time, while an answer the server lost or was late with is.

Each attack begins before the logins it is judged by and goes on until
they are done, the script then stopping it; it runs at this script's
priority, as the honest clients do (at the lowest, a busy machine left the
guessing peer a fifth of its guesses), keeps to its rate without making up
in a burst for what it could not send on time, and says the rate it
reached: one that fell short of it fails the test in words, since the
attack the logins are judged by did not happen.

Usage: remote_lockout_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import errno
import hashlib
import os
import re
import selectors
import signal
import socket
import subprocess
import sys
import threading
import time

# The shared stations, the relay and the attackers' rule, imported without
# leaving a compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_port_attackers import RATE_KEPT  # noqa: E402
from lossy_relay import RelayProcess, receive_stamped, stamp_arrivals  # noqa: E402
# file_port_login: the turns script takes it from here.
from remote_stations import (Failure, Station, check, file_port_login, path_arguments, remote_jobs,  # noqa: E402,F401
                             reuse_freed_blocks_at_once, run_scenario)

USUAL_SECONDS = 1.0
NEW_ADDRESS_SECONDS = 5.0
# The bound of one user's refused logins from all addresses: 10 at once,
# then one each 200 ms.
USER_BURST = 10
USER_PER_SECOND = 5
# The bound of all names from one address lets this many through at once.
ADDRESS_BURST = 30
# How far behind its pace the file port's guesses still catch up.
CATCH_UP_S = 1.0
# A guard against a process that hangs, far beyond what any step takes.
PATIENCE_S = 60


def lead(rate, burst):
    """How long guesses at `rate` a second go on, from the first, before the
    honest logins begin: long enough that a bound letting `burst` through
    at once is full and more checks wait behind it than it has room for."""
    return max(1.5, 1.0 + 2.0 * burst / rate)


def addresses(first, count):
    """`count` addresses from 127.`first`.0.1 on, 250 to a network (/24)."""
    return ["127.%d.%d.%d" % (first + i // 62500, i // 250 % 250, i % 250 + 1) for i in range(count)]


def neighbours(count):
    """`count` addresses of the clients' own network, 127.0.0.2 on."""
    return ["127.0.0.%d" % (i + 2) for i in range(count)]


class Peer:
    """The Python peer of tools/sip-peer running its steps in the background.
    With `attacker` it runs at the lowest priority (as the turns script's
    guessing peers do); this script's run at its own."""

    def __init__(self, args, sip_port, user, password, steps, attacker=False):
        command = (["nice", "-n", "19"] if attacker else []) + [
            "/usr/bin/python3", args.sip_peer, "--port", str(sip_port), "--job", "North",
            "--user", user, "--password", password, "--report", "/dev/stdout"]
        for step in steps:
            command += ["--step", step]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish(self, seconds):
        """(exit code, report, seconds it ran)."""
        try:
            out, err = self.process.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise Failure("the peer did not end within %d s: %s%s" % (seconds, out, err))
        return self.process.returncode, (out + err).strip(), time.monotonic() - self.started


class GuessingPeer(Peer):
    """A peer whose one step guesses until it is stopped: its standard output
    is read as it comes, so that the script knows when the guessing began."""

    def __init__(self, args, sip_port, user, password, step):
        super().__init__(args, sip_port, user, password, [step])
        self.out, self.err = [], []
        self.read = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(stream, lines), daemon=True)
                        for stream, lines in ((self.process.stdout, self.out), (self.process.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            with self.read:
                lines.append(line.rstrip("\n"))
                self.read.notify_all()

    def wait_guessing(self):
        """Waits until the peer says it began guessing."""
        deadline = time.monotonic() + PATIENCE_S
        with self.read:
            while "guessing" not in self.out:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise Failure("the guessing peer never began: %s" % "\n".join(self.out + self.err))
                self.read.wait(0.2)

    def stop(self):
        """Stops the guessing: (exit code, report). A peer that ended before
        is a failure of its own."""
        check(self.process.poll() is None, "the guessing peer ended before it was stopped: %s"
              % "\n".join(self.out + self.err))
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(PATIENCE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("the guessing peer did not end when stopped: %s" % "\n".join(self.out + self.err))
        for reader in self.readers:
            reader.join()
        report = [line for line in self.out if line != "guessing"]
        return self.process.returncode, "\n".join(report + self.err).strip()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def guessed(report):
    """(started, checked) of a guessing peer's report line."""
    words = report.split()
    return int(words[words.index("started") + 1]), int(words[words.index("checked") + 1])


def guessed_until_stopped(report):
    """(started, checked, seconds, rate reached) of the report line of a
    guessing peer that ran until it was stopped."""
    match = re.search(r"started (\d+) checked (\d+) in ([0-9.]+) s: rate reached ([0-9.]+) of", report)
    check(match is not None, "the guessing peer reported no rate: %s" % report)
    return int(match.group(1)), int(match.group(2)), float(match.group(3)), float(match.group(4))


def client_login(station, sip_port, user, password, relay=None):
    """`connect` on a kvhost client, then it disconnects: the seconds the
    login took, None when the client gave up. Through `relay` (the lossy
    relay before the server's SIP port) they are the server's: for each
    INVITE from the relay's sending it on to its answer's arrival, summed,
    so that the client's start, its answer to the challenge and this
    script's reading of its lines are not in them; without, they run from
    the line to the client's saying it is connected."""
    with station.lock:
        start_line = len(station.out)
    if relay:
        relay.answers()  # those of earlier dialogs
    start = time.monotonic()
    station.send("connect 127.0.0.1:%d North %s %s" % (relay.udp_port if relay else sip_port, user, password))
    deadline = start + 30
    with station.lock:
        while True:
            lines = station.out[start_line:]
            if any("Remote Client connected" in line for line in lines):
                took = time.monotonic() - start
                break
            if any("Remote Client not connected" in line for line in lines):
                return None
            if time.monotonic() > deadline:
                raise Failure("%s's client neither connected nor gave up in 30 s" % user)
            station.lock.wait(0.05)
    if relay:
        # The client says so once it had the 200: the relay timed it before
        # passing it on.
        invites = [answer for answer in relay.answers() if answer[0] == "INVITE"]
        check(invites and invites[-1][2] == "200", "%s's client connected, but the relay timed no 200 to its INVITE "
              "(%r)" % (user, invites))
        took = sum(answer[3] for answer in invites)
    station.run("disconnect")
    return took


def read_line(sock):
    """A line from a stream of stamp_arrivals, and when its end arrived."""
    data = b""
    while b"\n" not in data:
        piece, _, arrival = receive_stamped(sock, 4096)
        if not piece:
            raise OSError(errno.ECONNRESET, "closed")
        data += piece
    return data.split(b"\n", 1)[0], arrival


def file_port_server_time(port, source, user, password):
    """An honest login on the file port from `source`, as a client speaks
    it: the server's seconds until its password was answered "200 OK" (from
    connecting to the challenge's arrival, and from sending the password to
    the answer's, the kernel noting the arrivals, so that this script's own
    pace between them is not counted), or None (another answer, or none in
    10 s)."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
            sock.settimeout(10)
            stamp_arrivals(sock)
            sock.bind((source, 0))
            connecting = time.time()
            sock.connect(("127.0.0.1", port))
            sock.sendall(("Login %s\n" % user).encode())
            challenge, challenged = read_line(sock)
            if not challenge.startswith(b"210 "):
                return None
            nonce = challenge[4:].decode("latin-1").strip()
            answer = hashlib.md5(("%s:%s" % (password, nonce)).encode("latin-1")).hexdigest()
            sending = time.time()
            sock.sendall(("Password %s\n" % answer).encode())
            line, answered = read_line(sock)
            if line != b"200 OK":
                return None
    except OSError:
        return None
    return (challenged - connecting) + (answered - sending)


def tries(login, count):
    """`count` logins one after another: the seconds each took. After one
    that failed the rest count as failed untried (a client that gives up
    takes 15 s)."""
    times = []
    for _ in range(count):
        times.append(login() if not times or times[-1] is not None else None)
    return times


class FilePortGuesses(threading.Thread):
    """Wrong passwords for `user` on the file port, `rate` a second, each
    from a connection of its own from the next of `sources` (from the first
    again once all were used), for `seconds` (None: until stop()); a guess
    waits up to 4 s for its answer. Counts the guesses and those answered
    403, and the seconds it ran (`ran`, the guesses in flight at the end
    waited for) and guessed (`guessed`). Guesses that run until stopped
    keep to their rate without bursts: those it could not start within a
    second of their time (a busy machine kept it from running) it leaves
    out, and they count against the rate it reached (reached())."""

    def __init__(self, port, user, rate, seconds, sources):
        super().__init__(daemon=True)
        self.port, self.user, self.rate, self.seconds, self.sources = port, user, rate, seconds, sources
        self.started = self.checked = 0
        self.ran = self.guessed = 0.0
        self.stopping = threading.Event()

    def stop(self):
        """Ends guesses that run until stopped, once those in flight are
        answered or given up."""
        check(self.is_alive(), "the file port's guesses ended before they were stopped")
        self.stopping.set()
        self.join(PATIENCE_S)
        check(not self.is_alive(), "the file port's guesses did not end")

    def reached(self):
        return self.started / max(self.guessed, 1e-3)

    def run(self):
        start = time.monotonic()
        try:
            self.guess(start)
        finally:
            self.ran = time.monotonic() - start

    def going(self, start, now):
        return not self.stopping.is_set() if self.seconds is None else now - start < self.seconds

    def open(self, selector, now):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.bind((self.sources[self.started % len(self.sources)], 0))
        self.started += 1
        if sock.connect_ex(("127.0.0.1", self.port)) not in (0, errno.EINPROGRESS):
            sock.close()
            return
        selector.register(sock, selectors.EVENT_WRITE, {"opened": now, "read": b"", "challenged": False})

    def guess(self, start):
        selector = selectors.DefaultSelector()
        left_out = 0
        while True:
            now = time.monotonic()
            going = self.going(start, now)
            if going:
                self.guessed = now - start
            elif not selector.get_map():
                break
            due = self.rate * (now - start) + 1
            if self.seconds is None:
                left_out = max(left_out, int(due - self.started - self.rate * CATCH_UP_S))
            while going and self.started + left_out < due and \
                    (self.seconds is None or self.started < len(self.sources)):
                self.open(selector, now)
            for key, _ in selector.select(0.01):
                sock, guess = key.fileobj, key.data
                try:
                    if key.events & selectors.EVENT_WRITE:
                        if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR):
                            raise OSError("not connected")
                        sock.sendall(("Login %s\n" % self.user).encode())
                        selector.modify(sock, selectors.EVENT_READ, guess)
                        continue
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                guess["read"] += data
                line, newline, rest = guess["read"].partition(b"\n")
                if not guess["challenged"] and line.startswith(b"210 ") and newline:
                    nonce = line[4:].decode("latin-1").strip()
                    try:
                        sock.sendall(("Password %s\n" % hashlib.md5(("not-it:%s" % nonce).encode()).hexdigest())
                                     .encode())
                    except OSError:
                        data = b""
                    guess["challenged"] = True
                    guess["read"] = rest
                if guess["read"].startswith(b"403") or not data:
                    self.checked += guess["read"].startswith(b"403")
                    selector.unregister(sock)
                    sock.close()
            for key in list(selector.get_map().values()):
                if time.monotonic() - key.data["opened"] > 4:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
        selector.close()


def honest_logins(args, alice, relay, sip_port, file_port, new_sources, report):
    """alice's logins from her own address (kvhost client, file port) and
    from `new_sources` (one each, half a second apart, meanwhile), written
    to `report` as lists of seconds (None: not in)."""
    new_logins = {}

    def new_login(source):
        # The peer fails unless the server let it in within the time
        # allowed; the time shown counts the peer's start too.
        code, _, took = Peer(args, sip_port, "alice", "secret-a",
                             ["login-from %s %s" % (source, NEW_ADDRESS_SECONDS)]).finish(PATIENCE_S)
        new_logins[source] = took if code == 0 else None

    def start_new_logins():
        threads = []
        for source in new_sources:
            threads.append(threading.Thread(target=new_login, args=(source,), daemon=True))
            threads[-1].start()
            time.sleep(0.5)  # their pace, as users come one after another
        for thread in threads:
            thread.join()

    starter = threading.Thread(target=start_new_logins, daemon=True)
    starter.start()
    report["sip"] = tries(lambda: client_login(alice, sip_port, "alice", "secret-a", relay), 4)
    report["file port"] = tries(lambda: file_port_server_time(file_port, "127.0.0.1", "alice", "secret-a"), 4)
    starter.join()
    if new_sources:
        report["new"] = [new_logins.get(source) for source in new_sources]


def shown(times):
    return ", ".join("-" if t is None else "%.2f" % t for t in times)


def judge(name, report, failures):
    print("%s: alice from her own address, the server's time: SIP %s s, file port %s s%s"
          % (name, shown(report["sip"]), shown(report["file port"]),
             "; from new addresses %s s (with the peer's start)" % shown(report["new"]) if "new" in report else ""))
    for kind in ("sip", "file port"):
        late = [t for t in report[kind] if t is None or t > USUAL_SECONDS]
        if late:
            failures.append("%s: %d of alice's 4 %s logins from her own address took the server longer than %.0f s "
                            "(%s)" % (name, len(late), kind, USUAL_SECONDS, shown(report[kind])))
    if "new" in report:
        in_time = [t for t in report["new"] if t is not None]
        if len(in_time) < 3:
            failures.append("%s: alice got in from %d of 4 new addresses within %.0f s of the server's time (%s)"
                            % (name, len(in_time), NEW_ADDRESS_SECONDS, shown(report["new"])))


def judge_guesses(name, rate, started, checked, seconds, reached, failures):
    """`checked` of `started` guesses were answered while the guessing ran
    (`seconds`, at `reached` of the `rate` a second asked)."""
    bound = USER_BURST + int(USER_PER_SECOND * seconds)
    print("%s: %d guesses in %.1f s (%.1f a second), %d answered (the bound: %d)"
          % (name, started, seconds, reached, checked, bound))
    if checked > bound:
        failures.append("%s: %d guesses were answered in %.1f s, more than %d" % (name, checked, seconds, bound))
    check_rate(name, rate, reached, failures)


def check_rate(name, rate, reached, failures):
    """An attack that fell short of its rate (a machine too busy to run it)
    is not the attack the logins beside it are judged by."""
    if reached < RATE_KEPT * rate:
        failures.append("%s: the guesses reached %.1f of the %g a second asked: too few for what they judge"
                        % (name, reached, rate))


def sip_guessing(args, alice, relay, sip_port, file_port, rate, sources, new_sources, failures):
    name = "%d new addresses a second (SIP, %s...)" % (rate, sources[0])
    guesser = GuessingPeer(args, sip_port, "alice", "secret-a",
                           "guess-logins alice - %s %s" % (rate, " ".join(sources)))
    try:
        guesser.wait_guessing()
        time.sleep(lead(rate, USER_BURST))  # the attack under way, as long as its rate needs
        report = {}
        honest_logins(args, alice, relay, sip_port, file_port, new_sources, report)
        code, result = guesser.stop()
    finally:
        guesser.kill()
    check(code == 0, "the guessing peer failed: %s" % result)
    judge(name, report, failures)
    judge_guesses(name, rate, *guessed_until_stopped(result), failures)


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice", "bob"))
    for name in ("server", "alice", "bob"):
        stations.append(Station(name, root, registry, args.kvhost, jobs[name], []))
    server, alice, bob = stations
    server.run("user add alice secret-a", "user add bob secret-b", "grant alice", "grant bob", "server on")
    sip_port, file_port = (int(port) for port in server.wait_out(r"^server ports: sip (\d+) file (\d+)$").groups())
    relay = RelayProcess(sip_port)
    try:
        failures = phases(args, relay, server, alice, bob, sip_port, file_port)
    finally:
        relay.stop()
    server.run("server off")
    for station in (server, alice, bob):
        station.quit()
    check(not failures, "\n".join(failures))


def phases(args, relay, server, alice, bob, sip_port, file_port):
    # Both have logged in from their address (127.0.0.1) before.
    for station, user, password in ((alice, "alice", "secret-a"), (bob, "bob", "secret-b")):
        check(client_login(station, sip_port, user, password, relay) is not None, "%s could not log in" % user)

    failures = []
    # Guesses from alice's own network, then from three others.
    sip_guessing(args, alice, relay, sip_port, file_port, 10, neighbours(100),
                 ["127.0.%d.1" % i for i in range(9, 13)], failures)
    sip_guessing(args, alice, relay, sip_port, file_port, 100, addresses(2, 750),
                 ["127.0.%d.1" % i for i in range(13, 17)], failures)

    # Guesses on the file port.
    name = "10 new addresses a second (file port, 127.0.0.112...)"
    guesser = FilePortGuesses(file_port, "alice", 10, None, neighbours(249)[110:])
    guesser.start()
    time.sleep(lead(10, USER_BURST))  # the attack under way, as long as its rate needs
    report = {}
    honest_logins(args, alice, relay, sip_port, file_port, [], report)
    guesser.stop()
    judge(name, report, failures)
    judge_guesses(name, 10, guesser.started, guesser.checked, guesser.ran, guesser.reached(), failures)

    # Names nobody knows tried from alice's and bob's own address.
    name = "20 unknown names a second from 127.0.0.1"
    fisher = GuessingPeer(args, sip_port, "nobody", "none", "guess-names nobody%s - 20 127.0.0.1" % os.urandom(3).hex())
    try:
        fisher.wait_guessing()
        time.sleep(lead(20, ADDRESS_BURST))  # the attack under way, as long as its rate needs
        logins = {}
        for station, user, password in ((alice, "alice", "secret-a"), (bob, "bob", "secret-b")):
            logins[user + " sip"] = tries(lambda: client_login(station, sip_port, user, password, relay), 4)
            logins[user + " file port"] = tries(lambda: file_port_server_time(file_port, "127.0.0.1", user, password),
                                                4)
        code, result = fisher.stop()
    finally:
        fisher.kill()
    check(code == 0, "the peer trying names failed: %s" % result)
    started, checked, seconds, reached = guessed_until_stopped(result)
    print("%s: %d names tried in %.1f s (%.1f a second), %d answered; the server's time: %s" % (
        name, started, seconds, reached, checked,
        "; ".join("%s %s s" % (kind, shown(times)) for kind, times in logins.items())))
    check_rate(name, 20, reached, failures)
    for kind, times in logins.items():
        late = [t for t in times if t is None or t > USUAL_SECONDS]
        if late:
            failures.append("%s: %d of 4 %s logins took the server longer than %.0f s (%s)"
                            % (name, len(late), kind, USUAL_SECONDS, shown(times)))
    return failures


def main():
    args = path_arguments("kvhost", "modules", "sip-peer")
    # A server answering a hundred guesses a second would otherwise spend
    # more time taking fresh pages than a release build spends on all of it.
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, "kvlockout-",
                        "remote lock-out: honest logins got in while others guessed, and guesses stayed bounded",
                        lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
