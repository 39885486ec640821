#!/usr/bin/python3
"""The file port's figures under attack, measured by hand (docs/security.md
gives them): a `kvhost session` server on loopback, the honest users'
transfers and logins timed beside each attack and, as its control, without
it on the same server. Not a test of the suite: it takes some minutes, and
what it prints are figures, each attack's line beside its control's.

The users: alice (the Python peer of tools/sip-peer from 127.0.0.21), bob
(the Python peer from 127.0.0.22, and a `kvhost session` client from
127.0.0.1, where the kvhost clients log in; when one of a user's two
dialogs ends the server takes him for gone and sends his kvhost client
nothing more, so bob's Python peer stays out of the attacks where his
kvhost client is sent a file), mallory (the Python peer from
127.0.0.31, an account holder; 127.0.0.32 to .34 are usual addresses of his
too). Each first logged in from her own address. A transfer is an offer in
the dialog and its data connection (Login, Password, Bind, 4 KB), timed
from the offer to its end and judged whole by sha256sum of what the server
holds; bob's kvhost client is sent the server's file.

The attacks (attackers in processes of their own, file_port_attackers.py):
  login-alice     150 connections `Login alice` from alice's address, no
                  password, each opened again as soon as the server closes it
                  (login-alice-300: 300 of them)
  login-shared    the same from alice's address and `Login bob` from bob's,
                  150 each: mallory's transfers
  login-kvhost    150 `Login bob` from 127.0.0.1
  holder-N        mallory's `Login mallory` from N of his addresses, 150 each:
                  alice's transfers
  logged-in-N     mallory's right password from N of his addresses, then
                  nothing, 150 each, measured once his logins hold 16 served
                  places of each address: alice's transfers
  slow-link       400 addresses each hold a silent connection, then 400 one
                  that sends `Login alice`: alice's Login 1.5 s after she
                  connects, each of her lines a 300 ms round trip late
  neighbour       5 wrong passwords for alice a second from her address (each
                  held until answered, or given up after 4 s): her logins from
                  there, by SIP and on the file port (a login no transfer
                  awaits), and her transfers from there
  new-address     wrong passwords for alice from a new address each, 50 a
                  second, each held until answered, 250 addresses to a network
                  (new-network: each guess from a network of its own, the
                  attack the turns by network invite): her logins from new
                  addresses (SIP, and bare ones on the file port, which no
                  transfer awaits: no client makes one), and her transfers
                  whose data connections come from an address other than her
                  SIP dialog's (each a login a transfer awaits)
  spread-nobody   500 connections a second for 70 s, each from a network
                  (/24) of its own, each sending `Login z000001`, `Login
                  z000002`, ... (names nobody holds) and then nothing: alice's
                  transfers one after another, 38 of them, then bob's kvhost
                  client's file
  spread-users    the same with `Login alice` and `Login bob` in turn
  sip-spread-S    wrong SIP passwords for alice, 500 a second for S seconds
                  (sip-spread-50, sip-spread-100), each from a network of its
                  own, each dropped 2 s after its challenge: alice's 8 SIP
                  logins from new addresses (networks no guess came from) in
                  the last 25 s, and the server's resident memory

Usage: file_port_figures.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER [--only NAME ...]
       [--runs N]
"""
import argparse
import hashlib
import os
import socket
import statistics
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_port_attackers import Attack  # noqa: E402
from remote_file_places_test import Served, spread, whole_files  # noqa: E402
from remote_stations import check, file_port_login, resident_kb, run_scenario  # noqa: E402
from remote_turns_test import sip_login_from  # noqa: E402

ALICE, BOB, MALLORY = "127.0.0.21", "127.0.0.22", "127.0.0.31"
MALLORYS = ["127.0.0.%d" % i for i in range(31, 35)]
KVHOST_CLIENTS = "127.0.0.1"
PASSWORDS = {"alice": "secret-a", "bob": "secret-b", "mallory": "secret-m"}
SERVED_PER_ADDRESS = 16
SMALL_FILE = 4096
TRANSFERS = 10
TRANSFER_TARGET_S = 4.0


SPREAD_RATE = 500
SPREAD_SECONDS = 70
SPREAD_TRANSFERS = 38
KVHOST_FILE_TARGET_S = 10.0
SIP_SPREAD_TARGET_S = 4.0


def bare_file_port_login(port, source, user="alice", password="secret-a"):
    """A file-port login that no transfer awaits: ("in", seconds) when its
    password was answered 200, else what ended it and when ("closed",
    "refused CODE", "unanswered")."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=15, source_address=(source, 0)) as sock:
            reader = sock.makefile("rb")
            sock.sendall(("Login %s\n" % user).encode())
            challenge = reader.readline().decode("latin-1")
            if not challenge.startswith("210 "):
                return ("closed" if not challenge else "refused " + challenge[:3], time.monotonic() - start)
            answer = hashlib.md5(("%s:%s" % (password, challenge[4:].strip())).encode("latin-1")).hexdigest()
            sock.sendall(("Password %s\n" % answer).encode())
            line = reader.readline().decode("latin-1")
    except socket.timeout:
        return ("unanswered", time.monotonic() - start)
    except OSError:
        return ("closed", time.monotonic() - start)
    if line.startswith("200"):
        return ("in", time.monotonic() - start)
    return ("closed" if not line else "refused " + line[:3], time.monotonic() - start)


def outcomes(results):
    """"3 of 8 in, 0.40 to 0.90 s; 5 closed after 5.08 to 5.12 s"."""
    by_kind = {}
    for kind, took in results:
        by_kind.setdefault(kind, []).append(took)
    parts = []
    for kind in sorted(by_kind, key=lambda k: (k != "in", k)):
        times = by_kind[kind]
        parts.append("%d of %d %s, %.2f to %.2f s" % (len(times), len(results), kind if kind == "in" else
                                                      kind + " after", min(times), max(times)))
    return "; ".join(parts)


def timed(times):
    return ", ".join("-" if t is None else "%.2f" % t for t in times)


def spread_of(times):
    got = [t for t in times if t is not None]
    if not got:
        return "none in"
    return "%d of %d in, %.2f to %.2f s (median %.2f)" % (len(got), len(times), min(got), max(got),
                                                         statistics.median(got))


class Figures(Served):
    def __init__(self, args, root, stations):
        super().__init__(args, root, stations, PASSWORDS)
        self.args = args
        self.bob_kvhost = self.bob
        # Each user's own addresses are usual ones of hers.
        for user, address in (("alice", ALICE), ("bob", BOB)) + tuple(("mallory", a) for a in MALLORYS):
            check(file_port_login(self.file_port, address, user, PASSWORDS[user]) is not None,
                  "%s could not log in from %s" % (user, address))
        self.received = 0
        self.new_addresses = 0

    def transfers(self, user, address, count=TRANSFERS, data_address=None, login_after=0.0, round_trip=0.0,
                  size=SMALL_FILE):
        """`count` transfers of `user`'s, one after another: (whole within
        the target, whole, seconds each)."""
        client = self.client(user, PASSWORDS[user], address)
        try:
            results = []
            for _ in range(count):
                results += client.send_files(1, login_after, round_trip, size=size, data_address=data_address)
        finally:
            client.bye()
        times = [result[3] if whole_files(self.server, [result]) else None for result in results]
        return whole_files(self.server, results, TRANSFER_TARGET_S), whole_files(self.server, results), times

    def kvhost_file(self):
        """Seconds until bob's kvhost client received the server's file
        whole, or None."""
        self.received += 1
        began = time.monotonic()
        got = self.bob_kvhost.receives(self.files, "server-%d.bin" % self.received)
        return time.monotonic() - began if got else None

    def victims(self, name, user, address, kvhost_file=True):
        in_time, whole, times = self.transfers(user, address)
        line = "%s: %s's transfers %d of %d within %.0f s (%d whole; %s)" % (
            name, user, in_time, len(times), TRANSFER_TARGET_S, whole, spread_of(times))
        if kvhost_file:
            took = self.kvhost_file()
            line += "; bob's kvhost client got the server's file %s" % (
                "in %.2f s" % took if took is not None else "NOT")
        print(line, flush=True)

    def beside(self, name, attacks, hold, measure, lead=1.0, logged_in=0):
        """`measure(label)` without the attacks (lists of an attacker's
        words), then under them once each holds `hold` connections, of them
        `logged_in` logged in, and `lead` seconds more have passed."""
        measure("%s, control" % name)
        started = [Attack(*words) for words in attacks]
        try:
            for attack in started:
                attack.hold(hold, logged_in)
            time.sleep(lead)
            measure("%s, attacked" % name)
        finally:
            for attack in started:
                print("  (%s)" % attack.end(), flush=True)

    # -- the attacks -------------------------------------------------------

    def silent(self, sources, line, count=150, password="", reopen=0.0):
        words = ["silent", "--port", self.file_port, "--sources", ",".join(sources), "--count", count,
                 "--reopen", reopen]
        if line:
            words += ["--line", line]
        if password:
            words += ["--password", password]
        return words

    def login_alice(self, count=150):
        self.beside("%d `Login alice` from alice's address" % count, [self.silent([ALICE], "Login alice", count)], 120,
                    lambda name: self.victims(name, "alice", ALICE))

    def login_shared(self):
        self.beside("150 `Login alice` and `Login bob` from their addresses",
                    [self.silent([ALICE], "Login alice"), self.silent([BOB], "Login bob")], 120,
                    lambda name: self.victims(name, "mallory", MALLORY))

    def login_kvhost(self):
        self.beside("150 `Login bob` from 127.0.0.1", [self.silent([KVHOST_CLIENTS], "Login bob")], 120,
                    lambda name: print("%s: bob's kvhost client got the server's file %s" % (
                        name, " , ".join(timed([self.kvhost_file()]) for _ in range(3))), flush=True))

    def holder(self, addresses):
        self.beside("mallory's `Login mallory` from %d of his addresses" % addresses,
                    [self.silent(MALLORYS[:addresses], "Login mallory")], min(240, 120 * addresses),
                    lambda name: self.victims(name, "alice", ALICE))

    def logged_in(self, addresses):
        self.beside("mallory logged in and silent from %d of his addresses" % addresses,
                    [self.silent(MALLORYS[:addresses], "Login mallory", password=PASSWORDS["mallory"])],
                    min(240, 100 * addresses), lambda name: self.victims(name, "alice", ALICE),
                    logged_in=SERVED_PER_ADDRESS * addresses)

    def slow_link(self):
        for line, first in (("", 3), ("Login alice", 4)):
            name = "400 addresses' silent connections%s, alice on a slow link" % (
                " sending `Login alice`" if line else "")
            def measure(label):
                in_time, whole, times = self.transfers("alice", ALICE, login_after=1.5, round_trip=0.3)
                print("%s: alice's files whole %d of %d (%s)" % (label, whole, len(times), spread_of(times)),
                      flush=True)
            measure("%s, control" % name)
            attack = Attack(*self.silent(spread(first, 400), line, count=1, reopen=0.02))
            try:
                attack.hold(380)
                time.sleep(2 * 3.0 + 2)
                measure("%s, attacked" % name)
            finally:
                print("  (%s)" % attack.end(), flush=True)

    def logins(self, name, sip_sources, file_sources, patience):
        """alice's SIP logins from `sip_sources` and her file-port logins
        from `file_sources`, started in turn a second apart."""
        results = {}

        def sip(i, source):
            results[("sip", i)] = sip_login_from(self.args, self.sip_port, source, patience)

        def file_port(i, source):
            results[("file", i)] = bare_file_port_login(self.file_port, source)

        threads = []
        for i in range(max(len(sip_sources), len(file_sources))):
            for kind, sources, run in (("sip", sip_sources, sip), ("file", file_sources, file_port)):
                if i < len(sources):
                    threads.append(threading.Thread(target=run, args=(i, sources[i]), daemon=True))
                    threads[-1].start()
                    time.sleep(0.5)
        for thread in threads:
            thread.join()
        sip_times = [results[("sip", i)] for i in range(len(sip_sources))]
        file_results = [results[("file", i)] for i in range(len(file_sources))]
        print("%s: alice's SIP logins %s (%s s); bare file-port logins (no transfer awaits them) %s" % (
            name, spread_of(sip_times), timed(sip_times), outcomes(file_results) if file_results else "none"),
            flush=True)

    def neighbour(self):
        for give_up in (0, 4):
            name = "a neighbour's 5 wrong passwords a second from alice's address%s" % (
                ", each given up after 4 s" if give_up else ", each held until answered")

            def measure(label):
                self.logins(label, [ALICE] * 8, [ALICE] * 8, 15.0)
                in_time, whole, times = self.transfers("alice", ALICE, count=8)
                print("%s: alice's transfers from there %d of %d within %.0f s (%d whole; %s: %s s)" % (
                    label, in_time, len(times), TRANSFER_TARGET_S, whole, spread_of(times), timed(times)), flush=True)
            self.beside(name, [["guesses", "--port", self.file_port, "--user", "alice", "--rate", 5,
                                "--source", ALICE, "--give-up", give_up]], 0, measure, lead=6.0)

    def new_network(self):
        self.new_address(networks=True)

    def new_address(self, networks=False):
        name = "wrong passwords for alice from new addresses, 50 a second%s" % (
            ", each of a network of its own" if networks else ", 250 to a network")
        def measure(label):
            self.new_addresses += 1
            sources = ["127.%d.%d.7" % (70 + self.new_addresses, i) for i in range(17)]
            self.logins(label, sources[:8], sources[8:16], 15.0)
            in_time, whole, times = self.transfers("alice", ALICE, data_address=sources[16])
            print("%s: alice's transfers with data from another address %d of %d within %.0f s (%d whole; %s)" % (
                label, in_time, len(times), TRANSFER_TARGET_S, whole, spread_of(times)), flush=True)
        guesses = ["guesses", "--port", self.file_port, "--user", "alice", "--rate", 50]
        guesses += ["--first", 160, "--networks"] if networks else ["--first", 90]
        self.beside(name, [guesses], 240, measure)


    def spread_attack(self, names):
        words = ["spread", "--port", self.file_port, "--rate", SPREAD_RATE, "--first", 100]
        return words + (["--names", names] if names else [])

    def spread_victims(self, label, count):
        in_time, whole, times = self.transfers("alice", ALICE, count=count)
        took = self.kvhost_file()
        print("%s: alice's transfers %d of %d within %.0f s (%d whole; %s); bob's kvhost client got the server's "
              "file %s" % (label, in_time, len(times), TRANSFER_TARGET_S, whole, spread_of(times),
                           "in %.2f s" % took if took is not None else "NOT"), flush=True)

    def spread_logins(self, name, names):
        self.spread_victims("%s, control" % name, TRANSFERS)
        began = time.monotonic()
        attack = Attack(*self.spread_attack(names))
        try:
            attack.hold(200)
            time.sleep(2.0)
            self.spread_victims("%s, attacked" % name, SPREAD_TRANSFERS)
            # The attack runs its length, whatever the transfers took.
            time.sleep(max(0.0, began + SPREAD_SECONDS - time.monotonic()))
        finally:
            print("  (%s; %.0f s)" % (attack.end(), time.monotonic() - began), flush=True)
        refused = [line for line in self.server.out if "no place before a password is free" in line]
        minutes = [line for line in self.server.out if "more refusals within 60 s not logged" in line]
        print("  the server's log: %d lines of connections closed for want of a place; the last minute's count: %s"
              % (len(refused), minutes[-1] if minutes else "none yet"), flush=True)

    def spread_nobody(self):
        self.spread_logins("%d spread Logins a second of names nobody holds" % SPREAD_RATE, "")

    def spread_users(self):
        self.spread_logins("%d spread Logins a second of alice and bob" % SPREAD_RATE, "alice,bob")

    def sip_spread(self, seconds):
        name = "%d SIP guesses a second for %d s, each from a network of its own, dropped 2 s after its challenge" % (
            SPREAD_RATE, seconds)
        self.sip_spreads = getattr(self, "sip_spreads", 0) + 1

        def measure(label):
            sources = ["127.%d.%d.7" % (249 + self.sip_spreads, i) for i in range(8)]
            sources = sources if label.endswith("control") else ["127.%d.%d.7" % (249 + self.sip_spreads, 100 + i)
                                                                 for i in range(8)]
            self.logins(label, sources, [], 15.0)

        measure("%s, control" % name)
        before = resident_kb(self.server.process.pid)
        began = time.monotonic()
        attack = Attack("sip-guesses", "--port", self.sip_port, "--user", "alice", "--rate", SPREAD_RATE,
                        "--first", 20, "--give-up", 2)
        try:
            time.sleep(max(2.0, seconds - 25))
            measure("%s, attacked" % name)
            time.sleep(max(0.0, began + seconds - time.monotonic()))
            during = resident_kb(self.server.process.pid)
        finally:
            did = attack.end()
        print("  (%s; %.0f s; the server's resident memory %d kB before, %d kB at the end)" % (
            did, time.monotonic() - began, before, during), flush=True)


ALL = ("login-alice", "login-alice-300", "login-shared", "login-kvhost", "holder-2", "holder-4", "logged-in-2", "logged-in-4",
       "slow-link", "neighbour", "new-address", "new-network", "spread-nobody", "spread-users", "sip-spread-50", "sip-spread-100")


def scenario(args, root, stations):
    figures = Figures(args, root, stations)
    for run in range(args.runs):
        for name in args.only or ALL:
            print("== %s (run %d)" % (name, run + 1), flush=True)
            kind, _, count = name.rpartition("-") if name[-1].isdigit() else (name, "", "")
            method = getattr(figures, kind.replace("-", "_"))
            method(int(count)) if count else method()
    figures.stop()


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvhost", "modules", "sip-peer"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--only", nargs="*", choices=ALL)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    for name in ("kvhost", "modules", "sip_peer"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return run_scenario(scenario, args, "kvfigures-", "file port figures: done", lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
