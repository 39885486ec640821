#!/usr/bin/python3
"""The file port of a remote server (a `kvhost session` process on loopback)
shared with those who stand where its users stand: a neighbour behind a
user's own address, an account holder, judged from outside by what the
honest users get (each first logged in from her own address):

- 150 connections from alice's address each send `Login alice`, as she
  does, and then nothing, each opened again a second after the server
  closes it: alice's files from there (the Python peer of tools/sip-peer,
  her data connections this script's) arrive whole, each within 15 s of its
  offer;
- 150 connections from 127.0.0.1, where the kvhost clients log in, each
  send `Login bob`, opened again so: bob's kvhost client receives the
  server's file whole;
- mallory, who holds an account, logs in with his right password from four
  addresses of his own, 150 connections each, and then sends nothing:
  alice's files arrive whole, each within 15 s, and bob's kvhost client
  receives the server's file;
- a neighbour behind alice's address guesses her password there on the
  file port, 5 wrong passwords a second, each connection held until it is
  answered: her SIP logins from there (the Python peer) get in within 10 s
  (with the peer's start) and her files from there arrive whole within 10 s,
  though the bound of her name from her address checks one password a
  second;
- her password is guessed on the file port from a new address each, 50 a
  second, each held until answered: her SIP logins from new addresses get
  in within 12 s, her file-port logins from new addresses within 15 s, and
  her files whose data connection comes from an address other than her SIP
  login's arrive whole within 15 s.

The attackers run in processes of their own (file_port_attackers.py), as
other machines would. Nothing a connection
sends before its password tells a neighbour behind a user's address from
her: the address's oldest connection gives way to its newcomer, and a
neighbour who opens the address's 128 places' worth of connections within
her round trip pushes hers out (docs/security.md). Reopened a second after
each is closed, the neighbour's 150 connections bring about 22 newcomers a
second, so hers is the address's oldest only after some 5 s, whatever the
machine's load makes of her round trip.

Usage: remote_file_shares_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_port_attackers import Attack  # noqa: E402
from remote_file_places_test import Served, whole_files  # noqa: E402
from remote_stations import check, file_port_login, run_flood_script  # noqa: E402
from remote_turns_test import shown, sip_login_from  # noqa: E402

ALICE, KVHOST_CLIENTS = "127.0.0.21", "127.0.0.1"
MALLORYS = ["127.0.0.%d" % i for i in range(31, 35)]
PASSWORDS = {"alice": "secret-a", "bob": "secret-b", "mallory": "secret-m"}
FILE_BYTES = 4096
FILES = 3
# Long enough for an ASAN server on a loaded machine; where a rule fails,
# the file never arrives, or the login waits behind every guess (15 s).
FILE_SECONDS = 15.0
PER_ADDRESS = 150
SERVED_PLACES = 64
# A neighbour reopens each connection the server closes after this pause.
NEIGHBOUR_REOPEN_S = 1.0
NEIGHBOUR_SECONDS = 10.0
NEW_SIP_SECONDS = 12.0
NEW_FILE_PORT_SECONDS = 15.0


def scenario(args, root, stations):
    served = Served(args, root, stations, PASSWORDS)
    server, bob_kvhost, file_port = served.server, served.bob, served.file_port
    for user, address in (("alice", ALICE),) + tuple(("mallory", a) for a in MALLORYS):
        check(file_port_login(file_port, address, user, PASSWORDS[user]) is not None,
              "%s could not log in from %s" % (user, address))
    failures = []

    def attacked(name, attack_words, hold, user, address, kvhost_file, logged_in=0):
        began = time.monotonic()
        attack = Attack(*attack_words)
        try:
            attack.hold(hold, logged_in)
            results = []
            if user:
                client = served.client(user, PASSWORDS[user], address)
                for _ in range(FILES):
                    results += client.send_files(1, 0.0, 0.0, size=FILE_BYTES)
                client.bye()
            received = bob_kvhost.receives(served.files, "%s.bin" % name.split()[0]) if kvhost_file else None
        finally:
            did = attack.end()
        in_time = whole_files(server, results, FILE_SECONDS)
        print("%s (%s): %s's files whole within %.0f s: %d of %d (%s s)%s; %.0f s" % (
            name, did, user, FILE_SECONDS, in_time, len(results), ", ".join("%.2f" % r[3] for r in results),
            "" if received is None else "; bob's kvhost client received the server's file: %s" % received,
            time.monotonic() - began))
        if in_time < len(results) or len(results) < (FILES if user else 0):
            failures.append("%s: %d of %s's %d files arrived whole within %.0f s: %s" % (
                name, in_time, user, FILES, FILE_SECONDS, "; ".join("%s after %.2f s" % (r[2], r[3]) for r in results)))
        if received is False:
            failures.append("%s: bob's kvhost client did not receive the server's file" % name)

    def silent(sources, user, password="", reopen=0):
        words = ["silent", "--port", file_port, "--sources", ",".join(sources), "--count", PER_ADDRESS,
                 "--line", "Login %s" % user, "--reopen", reopen]
        return words + (["--password", password] if password else [])

    attacked("neighbours sending `Login alice` from her address", silent([ALICE], "alice", reopen=NEIGHBOUR_REOPEN_S),
             120, "alice", ALICE, False)
    attacked("neighbours sending `Login bob` from the kvhost clients' address",
             silent([KVHOST_CLIENTS], "bob", reopen=NEIGHBOUR_REOPEN_S), 120, None, None, True)
    attacked("mallory logged in and silent from four addresses", silent(MALLORYS, "mallory", PASSWORDS["mallory"]),
             240, "alice", ALICE, True, SERVED_PLACES)

    def guessed(name, attack_words, hold, lead, sip_sources, sip_seconds, file_sources, file_seconds, data_address,
                data_seconds):
        """alice's SIP logins from `sip_sources`, her file-port logins from
        `file_sources` and her files with data from `data_address` under
        the guesses, each within the seconds given."""
        began = time.monotonic()
        attack = Attack(*attack_words)
        try:
            attack.hold(hold)
            time.sleep(lead)
            sip = [sip_login_from(args, served.sip_port, source, 15.0) for source in sip_sources]
            file_logins = [file_port_login(file_port, source, "alice", PASSWORDS["alice"]) for source in file_sources]
            client = served.client("alice", PASSWORDS["alice"], ALICE)
            results = []
            for _ in range(FILES):
                results += client.send_files(1, 0.0, 0.0, size=FILE_BYTES, data_address=data_address)
            client.bye()
        finally:
            did = attack.end()
        in_time = whole_files(server, results, data_seconds)
        print("%s (%s): alice's SIP logins %s s, file-port logins %s s, files whole within %.0f s: %d of %d (%s s); "
              "%.0f s" % (name, did, shown(sip), shown(file_logins), data_seconds, in_time, len(results),
                          shown([r[3] for r in results]), time.monotonic() - began))
        for kind, times, seconds in (("SIP", sip, sip_seconds), ("file-port", file_logins, file_seconds)):
            late = [t for t in times if t is None or t > seconds]
            if late:
                failures.append("%s: %d of alice's %d %s logins took longer than %.0f s (%s)" % (
                    name, len(late), len(times), kind, seconds, shown(times)))
        if in_time < FILES:
            failures.append("%s: %d of alice's %d files arrived whole within %.0f s: %s" % (
                name, in_time, FILES, data_seconds, "; ".join("%s after %.2f s" % (r[2], r[3]) for r in results)))

    guessed("a neighbour's wrong passwords from alice's address",
            ["guesses", "--port", file_port, "--user", "alice", "--rate", 5, "--source", ALICE], 3, 6.0,
            [ALICE] * 2, NEIGHBOUR_SECONDS, [], 0, None, NEIGHBOUR_SECONDS)
    guessed("wrong passwords for alice from new addresses",
            ["guesses", "--port", file_port, "--user", "alice", "--rate", 50, "--first", 90], 240, 0.0,
            ["127.70.%d.7" % i for i in range(2)], NEW_SIP_SECONDS, ["127.71.%d.7" % i for i in range(2)],
            NEW_FILE_PORT_SECONDS, "127.72.0.7", NEW_FILE_PORT_SECONDS)

    served.stop()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    sys.exit(run_flood_script(scenario, "kvshares-",
                              "remote file shares: the users' files arrived beside their neighbours and an account "
                              "holder"))
