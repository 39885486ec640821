#!/usr/bin/python3
"""Honest logins to a remote server (a `kvhost session` process on loopback)
while others guess, judged from outside by how soon each login is answered
and by how many guesses the server answered:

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

The attacking peers run at the lowest priority, as other machines would:
the server's time is not theirs to take.

Usage: remote_lockout_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import hashlib
import os
import select
import socket
import subprocess
import sys
import threading
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Failure, Station, check, file_port_login, path_arguments, remote_jobs,  # noqa: E402
                             reuse_freed_blocks_at_once, run_scenario)

USUAL_SECONDS = 1.0
NEW_ADDRESS_SECONDS = 5.0
# The bound of one user's refused logins from all addresses: 10 at once,
# then one each 200 ms.
USER_BURST = 10
USER_PER_SECOND = 5
# The bound of all names from one address lets this many through at once.
ADDRESS_BURST = 30


def lead(rate, burst):
    """How long guesses at `rate` a second go on before the honest logins
    begin: long enough that a bound letting `burst` through at once is full
    and more checks wait behind it than it has room for."""
    return max(1.5, 1.0 + 2.0 * burst / rate)


def addresses(first, count):
    """`count` addresses from 127.`first`.0.1 on, 250 to a network (/24)."""
    return ["127.%d.%d.%d" % (first + i // 62500, i // 250 % 250, i % 250 + 1) for i in range(count)]


def neighbours(count):
    """`count` addresses of the clients' own network, 127.0.0.2 on."""
    return ["127.0.0.%d" % (i + 2) for i in range(count)]


class Peer:
    """The Python peer of tools/sip-peer running its steps in the background.
    One that attacks runs at the lowest priority: on a network its work
    would be another machine's, not taken from the server's."""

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


def guessed(report):
    """(started, checked) of a guessing peer's report line."""
    words = report.split()
    return int(words[words.index("started") + 1]), int(words[words.index("checked") + 1])


def client_login(station, sip_port, user, password):
    """`connect` on a kvhost client: seconds until it printed that it is
    connected, then it disconnects; None when it gave up."""
    with station.lock:
        start_line = len(station.out)
    start = time.monotonic()
    station.send("connect 127.0.0.1:%d North %s %s" % (sip_port, user, password))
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
    station.run("disconnect")
    return took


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
    from a connection of its own from the next of `sources`; a guess waits
    up to 4 s for its answer. Counts the guesses and those answered 403."""

    def __init__(self, port, user, rate, seconds, sources):
        super().__init__(daemon=True)
        self.port, self.user, self.rate, self.seconds, self.sources = port, user, rate, seconds, sources
        self.started = self.checked = 0
        self.ran = 0.0

    def run(self):
        start = time.monotonic()
        try:
            self.guess(start)
        finally:
            self.ran = time.monotonic() - start

    def guess(self, start):
        guesses = {}  # socket -> {"opened": time, "read": bytes, "challenged": bool}
        while True:
            now = time.monotonic()
            if now - start >= self.seconds and not guesses:
                break
            while now - start < self.seconds and self.started < min(len(self.sources), self.rate * (now - start) + 1):
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sock.bind((self.sources[self.started], 0))
                sock.connect(("127.0.0.1", self.port))
                sock.sendall(("Login %s\n" % self.user).encode())
                sock.setblocking(False)
                guesses[sock] = {"opened": now, "read": b"", "challenged": False}
                self.started += 1
            readable, _, _ = select.select(list(guesses), [], [], 0.01)
            for sock in readable:
                guess = guesses[sock]
                try:
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                guess["read"] += data
                line, newline, rest = guess["read"].partition(b"\n")
                if not guess["challenged"] and line.startswith(b"210 ") and newline:
                    nonce = line[4:].decode("latin-1").strip()
                    sock.sendall(("Password %s\n" % hashlib.md5(("not-it:%s" % nonce).encode()).hexdigest()).encode())
                    guess["challenged"] = True
                    guess["read"] = rest
                elif guess["read"].startswith(b"403") or not data:
                    self.checked += guess["read"].startswith(b"403")
                    sock.close()
                    del guesses[sock]
            for sock, guess in list(guesses.items()):
                if time.monotonic() - guess["opened"] > 4:
                    sock.close()
                    del guesses[sock]


def honest_logins(args, alice, sip_port, file_port, new_sources, report):
    """alice's logins from her own address (kvhost client, file port) and
    from `new_sources` (one each, half a second apart, meanwhile), written
    to `report` as lists of seconds (None: not in)."""
    new_logins = {}

    def new_login(source):
        # The peer fails unless it got in within the time allowed, timed
        # from its first INVITE; the time shown counts its start too.
        code, _, took = Peer(args, sip_port, "alice", "secret-a",
                             ["login-from %s %s" % (source, NEW_ADDRESS_SECONDS)]).finish(60)
        new_logins[source] = took if code == 0 else None

    def start_new_logins():
        threads = []
        for source in new_sources:
            threads.append(threading.Thread(target=new_login, args=(source,), daemon=True))
            threads[-1].start()
            time.sleep(0.5)
        for thread in threads:
            thread.join()

    starter = threading.Thread(target=start_new_logins, daemon=True)
    starter.start()
    report["sip"] = tries(lambda: client_login(alice, sip_port, "alice", "secret-a"), 4)
    report["file port"] = tries(lambda: file_port_login(file_port, "127.0.0.1", "alice", "secret-a"), 4)
    starter.join()
    if new_sources:
        report["new"] = [new_logins.get(source) for source in new_sources]


def judge(name, report, failures):
    def shown(times):
        return ", ".join("-" if t is None else "%.2f" % t for t in times)

    print("%s: alice from her own address, SIP %s s, file port %s s%s"
          % (name, shown(report["sip"]), shown(report["file port"]),
             "; from new addresses %s s (with the peer's start)" % shown(report["new"]) if "new" in report else ""))
    for kind in ("sip", "file port"):
        late = [t for t in report[kind] if t is None or t > USUAL_SECONDS]
        if late:
            failures.append("%s: %d of alice's 4 %s logins from her own address took longer than %.0f s (%s)"
                            % (name, len(late), kind, USUAL_SECONDS, shown(report[kind])))
    if "new" in report:
        in_time = [t for t in report["new"] if t is not None]
        if len(in_time) < 3:
            failures.append("%s: alice got in from %d of 4 new addresses within %.0f s (%s)"
                            % (name, len(in_time), NEW_ADDRESS_SECONDS, shown(report["new"])))


def judge_guesses(name, planned, started, checked, seconds, failures):
    """`checked` of `started` guesses were answered while the guessing ran,
    `seconds` from its start to its end (a busy machine may stretch it
    beyond the time asked for)."""
    bound = USER_BURST + int(USER_PER_SECOND * seconds)
    print("%s: %d guesses, %d answered in %.1f s (the bound: %d)" % (name, started, checked, seconds, bound))
    if checked > bound:
        failures.append("%s: %d guesses were answered in %.1f s, more than %d" % (name, checked, seconds, bound))
    check_attack(name, planned, started, failures)


def check_attack(name, planned, started, failures):
    """A peer that could send no more than half its guesses (a machine too
    busy to run it) made no attack to judge the logins by."""
    if started < planned / 2:
        failures.append("%s: the peer sent %d of its %d guesses: no attack was made" % (name, started, planned))


def sip_guessing(args, alice, sip_port, file_port, rate, seconds, sources, new_sources, failures):
    name = "%d new addresses a second (SIP, %s...)" % (rate, sources[0])
    guesser = Peer(args, sip_port, "alice", "secret-a",
                   ["guess-logins alice %s %s %s" % (seconds, rate, " ".join(sources[:int(rate * seconds)]))],
                   attacker=True)
    time.sleep(lead(rate, USER_BURST))
    report = {}
    honest_logins(args, alice, sip_port, file_port, new_sources, report)
    if guesser.process.poll() is not None:
        failures.append("%s: the guesses ended before alice's logins did" % name)
    code, result, ran = guesser.finish(seconds + 60)
    check(code == 0, "the guessing peer failed: %s" % result)
    judge(name, report, failures)
    started, checked = guessed(result)
    judge_guesses(name, int(rate * seconds), started, checked, ran, failures)


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice", "bob"))
    for name in ("server", "alice", "bob"):
        stations.append(Station(name, root, registry, args.kvhost, jobs[name], []))
    server, alice, bob = stations
    server.run("user add alice secret-a", "user add bob secret-b", "grant alice", "grant bob", "server on")
    sip_port, file_port = (int(port) for port in server.wait_out(r"^server ports: sip (\d+) file (\d+)$").groups())
    # Both have logged in from their address (127.0.0.1) before.
    for station, user, password in ((alice, "alice", "secret-a"), (bob, "bob", "secret-b")):
        check(client_login(station, sip_port, user, password) is not None, "%s could not log in" % user)

    failures = []
    # Guesses from alice's own network, then from three others.
    sip_guessing(args, alice, sip_port, file_port, 10, 10, neighbours(100), ["127.0.%d.1" % i for i in range(9, 13)],
                 failures)
    sip_guessing(args, alice, sip_port, file_port, 100, 7, addresses(2, 700), ["127.0.%d.1" % i for i in range(13, 17)],
                 failures)

    # Guesses on the file port.
    name = "10 new addresses a second (file port, 127.0.0.112...)"
    seconds = 7
    guesser = FilePortGuesses(file_port, "alice", 10, seconds, neighbours(180)[110:])
    guesser.start()
    time.sleep(lead(10, USER_BURST))
    report = {}
    honest_logins(args, alice, sip_port, file_port, [], report)
    if not guesser.is_alive():
        failures.append("%s: the guesses ended before alice's logins did" % name)
    guesser.join(seconds + 30)
    judge(name, report, failures)
    judge_guesses(name, 10 * seconds, guesser.started, guesser.checked, guesser.ran, failures)

    # Names nobody knows tried from alice's and bob's own address.
    name = "20 unknown names a second from 127.0.0.1"
    seconds = 12
    fisher = Peer(args, sip_port, "nobody", "none", ["guess-names nobody%s %s 20 127.0.0.1"
                                                     % (os.urandom(3).hex(), seconds)], attacker=True)
    time.sleep(lead(20, ADDRESS_BURST))
    logins = {}
    for station, user, password in ((alice, "alice", "secret-a"), (bob, "bob", "secret-b")):
        logins[user + " sip"] = tries(lambda: client_login(station, sip_port, user, password), 4)
        logins[user + " file port"] = tries(lambda: file_port_login(file_port, "127.0.0.1", user, password), 4)
    if fisher.process.poll() is not None:
        failures.append("%s: the names ended before the logins did" % name)
    code, result, _ = fisher.finish(seconds + 60)
    check(code == 0, "the peer trying names failed: %s" % result)
    started, checked = guessed(result)
    print("%s: %d names tried, %d answered; %s" % (name, started, checked, "; ".join(
        "%s %s s" % (kind, ", ".join("-" if t is None else "%.2f" % t for t in times))
        for kind, times in logins.items())))
    check_attack(name, 20 * seconds, started, failures)
    for kind, times in logins.items():
        late = [t for t in times if t is None or t > USUAL_SECONDS]
        if late:
            failures.append("%s: %d of 4 %s logins took longer than %.0f s" % (name, len(late), kind, USUAL_SECONDS))

    server.run("server off")
    for station in (server, alice, bob):
        station.quit()
    check(not failures, "\n".join(failures))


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
