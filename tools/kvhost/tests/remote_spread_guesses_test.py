#!/usr/bin/python3
"""SIP guesses spread over many networks against a remote server (a `kvhost
session` process on loopback): wrong passwords for alice, RATE a second,
each from an address of a network (/24) of its own that never guessed
before, each answering its challenge and dropped DROP_S seconds after it
came, as a guesser who answers live challenges does. So many INVITEs push
every early dialog out of the server's table within a second or two, the
dialogs whose checks wait for their turn among them.

Judged from outside, beside its control on the same server: alice's SIP
logins (the Python peer of tools/sip-peer, an honest digest client that
sends its INVITE again until it is answered) from new addresses, each of a
network of its own, LOGINS of them started a second apart: each gets in
within SECONDS, with the peer's start, under the guesses as without them.
The guesser runs in a process of its own (file_port_attackers.py), as
another machine would, and must keep to its rate.

Usage: remote_spread_guesses_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_port_attackers import Attack  # noqa: E402
from remote_stations import Station, check, remote_jobs, run_flood_script  # noqa: E402
from remote_turns_test import shown, sip_login_from, staggered  # noqa: E402

RATE = 300
DROP_S = 2.0
LOGINS = 4
SECONDS = 12.0
# How long the guesses run before alice begins: the early dialogs are full,
# and guesses wait for their turn behind every one that came before.
LEAD_S = 4.0


def networks(first, count):
    return ["127.%d.%d.7" % (first, i) for i in range(count)]


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server",))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("user add alice secret-a", "grant alice", "server on")
    sip_port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    failures = []

    def logins(name, first):
        times = staggered([lambda source=source: sip_login_from(args, sip_port, source, 15.0)
                           for source in networks(first, LOGINS)], 1.0)
        late = [t for t in times if t is None or t > SECONDS]
        print("%s: alice's SIP logins from new addresses %s s" % (name, shown(times)), flush=True)
        if late:
            failures.append("%s: %d of alice's %d SIP logins from new addresses took longer than %.0f s (%s)"
                            % (name, len(late), LOGINS, SECONDS, shown(times)))

    # She logs in from home first: her name is one the server knows.
    check(sip_login_from(args, sip_port, "127.0.0.1", 15.0) is not None, "alice could not log in from home")
    logins("control", 250)
    began = time.monotonic()
    attack = Attack("sip-guesses", "--port", sip_port, "--user", "alice", "--rate", RATE, "--first", 20,
                    "--give-up", DROP_S)
    try:
        time.sleep(LEAD_S)
        logins("%d spread guesses a second, each dropped %.0f s after its challenge" % (RATE, DROP_S), 251)
    finally:
        did = attack.end()
    print("  (%s; %.0f s)" % (did, time.monotonic() - began), flush=True)
    server.run("server off")
    server.quit()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    sys.exit(run_flood_script(scenario, "kvguesses-",
                              "remote spread guesses: alice got in from new addresses beside guesses from many "
                              "networks"))
