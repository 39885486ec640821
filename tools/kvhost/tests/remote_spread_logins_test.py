#!/usr/bin/python3
"""Logins spread over many networks on the file port of a remote server (a
`kvhost session` process on loopback): each connection from an address of
a network (/24) of its own that never came before, sending `Login NAME` and
then nothing, RATE a second, so that they hold every place before a
password. Judged from outside, each attack beside its control on the same
server, by what the honest users get:

- alice (the Python peer of tools/sip-peer, logged in over SIP from her own
  address; her data connections this script's, from there) sends FILES
  files of 4 KB one after another: each arrives whole within 15 s of its
  offer (sha256sum of what the server holds);
- bob's kvhost client (from 127.0.0.1, where it logged in) receives the
  server's file whole.

The attacks: names nobody holds (`Login z000001`, `Login z000002`, ...),
then the names of the server's users, `Login alice` and `Login bob` in
turn. The server's log names the connections it closed for want of a
place. The attackers run in processes of their own (file_port_attackers.py),
as other machines would, and must keep to their rate.

Usage: remote_spread_logins_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_port_attackers import Attack  # noqa: E402
from remote_file_places_test import Served, shown, whole_files  # noqa: E402
from remote_stations import check, run_flood_script  # noqa: E402

ALICE = "127.0.0.21"
PASSWORDS = {"alice": "secret-a", "bob": "secret-b"}
RATE = 150
FILES = 5
FILE_BYTES = 4096
# Long enough for an ASAN server on a loaded machine: where the places fail
# her, her data connection is closed before its login and the file never
# arrives. A data connection is given up then: its file has failed.
FILE_SECONDS = 15.0
# The places before a password, held once the attack has run a grace.
WAITING_PLACES = 256
LEAD_S = 1.0


def scenario(args, root, stations):
    served = Served(args, root, stations, PASSWORDS)
    server = served.server
    failures = []

    def transfers(name):
        alice = served.client("alice", PASSWORDS["alice"], ALICE)
        results = []
        for _ in range(FILES):
            results += alice.send_files(1, 0.0, 0.0, size=FILE_BYTES, within=FILE_SECONDS)
        alice.bye()
        received = served.bob.receives(served.files, "%s.bin" % name.replace(" ", "-"))
        in_time = whole_files(server, results, FILE_SECONDS)
        print("%s: alice's files whole within %.0f s: %d of %d (%s s); bob's kvhost client received the server's "
              "file: %s" % (name, FILE_SECONDS, in_time, len(results), shown([r[3] for r in results]),
                            "yes" if received else "no"), flush=True)
        if in_time < FILES:
            failures.append("%s: %d of alice's %d files arrived whole within %.0f s: %s" % (
                name, in_time, FILES, FILE_SECONDS, "; ".join("%s after %.2f s" % (r[2], r[3]) for r in results)))
        if not received:
            failures.append("%s: bob's kvhost client did not receive the server's file" % name)

    # A measurement that failed ends the test at once, in words, rather than
    # letting the next attack's waits run on into the entry's timeout.
    transfers("control")
    check(not failures, "\n".join(failures))
    for first, (name, names) in enumerate((("names nobody holds", ""), ("alice's and bob's names", "alice,bob")),
                                          start=1):
        began = time.monotonic()
        words = ["spread", "--port", served.file_port, "--rate", RATE, "--first", 100 + 40 * first]
        attack = Attack(*(words + (["--names", names] if names else [])))
        try:
            attack.hold(WAITING_PLACES * 3 // 4)
            time.sleep(LEAD_S)
            transfers("%d spread Logins a second, %s" % (RATE, name))
        finally:
            did = attack.end()
        print("  (%s; %.0f s)" % (did, time.monotonic() - began), flush=True)
        check(not failures, "\n".join(failures))

    refused = [line for line in server.out if "no place before a password is free" in line]
    print("the server's log: %d lines of connections closed for want of a place, the first: %s"
          % (len(refused), refused[0] if refused else "none"))
    if not refused:
        failures.append("the server's log named no connection closed for want of a place")
    served.stop()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    sys.exit(run_flood_script(scenario, "kvspread-",
                              "remote spread logins: the users' files arrived beside logins from many networks"))
