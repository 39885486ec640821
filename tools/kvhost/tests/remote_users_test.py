#!/usr/bin/python3
"""Remote users that change while a server runs: `kvhost session` processes
on loopback, and the users store read back by collaboration/tests/
users_reader.py (written from the storage format, not from this code).

Phases (--phases; a test entry runs each, in a folder of its own):

- granted: a server runs; bohdan is added and granted in its session, and a
  kvhost client logs in as him at once, without `server off` and `on`. A
  name the server does not know (Müller, which the code page holds) and a
  wrong password are refused in the client's words, never as a timeout.
  His password changed while he is online: his dialog stays, the old one is
  refused, the new one logs in anew. `user remove` while he is online: his
  client hears the server end its connection, and his next login is
  refused as unknown. Each `user` line leaves the store holding what it
  did.

Usage: remote_users_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --users-reader USERS_READER [--phases PHASE,...]
"""
import os
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Station, check, phase_arguments, remote_jobs, run_scenario,  # noqa: E402
                             server_on)

PHASES = ("granted",)
REFUSED = "Remote Client not connected: the login was refused: "


def stored_users(args, user_dir):
    """{name: password} of the users store in `user_dir`, as the reader
    written from the storage format reads it."""
    path = os.path.join(user_dir, "Remote_users.yff")
    if not os.path.exists(path):
        return {}
    read = subprocess.run(["/usr/bin/python3", args.users_reader, path], capture_output=True, text=True)
    check(read.returncode == 0, "the users store reads back: " + read.stderr)
    return {fields[1]: fields[2] for fields in (line.split("\t") for line in read.stdout.splitlines())
            if fields[0] == "user"}


def printed_since(station, since, pattern):
    """The first line of standard output from line `since` on matching
    `pattern`; the lines printed meanwhile must hold no timeout."""
    match = station.wait_out(pattern, since=since)
    with station.lock:
        timeouts = [line for line in station.out[since:] if "(timeout)" in line]
    check(not timeouts, "%s was told of a timeout: %r" % (station.name, timeouts))
    return match


def connect(station, port, user, password):
    """Runs `connect` on a client station; the index of its first line of
    output from then on."""
    with station.lock:
        since = len(station.out)
    station.send("connect 127.0.0.1:%d North %s %s" % (port, user, password))
    return since


def phase_granted(args, root, stations):
    os.makedirs(root)
    registry, jobs = remote_jobs(args, root, ("server", "field", "crew"))

    def start(name):
        station = Station(name, root, registry, args.kvhost, jobs[name], [])
        stations.append(station)
        return station

    server = start("server")
    server.run("user add alice secret-a", "grant alice")
    port = server_on(server)
    # Made and granted while the server runs.
    field = start("field")
    crew = start("crew")
    field.run()
    server.run("user add bohdan secret-b", "grant bohdan")
    granted = time.monotonic()
    since = connect(field, port, "bohdan", "secret-b")
    printed_since(field, since, r"Remote Client connected successfull")
    took = time.monotonic() - granted
    server.run("expect-online bohdan")
    check(stored_users(args, server.user_dir) == {"alice": "secret-a", "bohdan": "secret-b"},
          "the store holds bohdan once he is added: %r" % stored_users(args, server.user_dir))

    # Refusals, in words: a name the server does not know, a wrong password.
    since = connect(crew, port, "Müller", "pw")
    printed_since(crew, since, REFUSED + r"the server does not know the user 'Müller' \(404\)$")
    since = connect(crew, port, "bohdan", "wrong")
    printed_since(crew, since, REFUSED + r"wrong password for the user 'bohdan' \(403\)$")

    # A new password while he is online: the dialog he has stays; a login
    # anew takes the new password only.
    server.run("user password bohdan neu-b", "expect-online bohdan")
    check(stored_users(args, server.user_dir)["bohdan"] == "neu-b", "the store holds bohdan's new password")
    since = connect(crew, port, "bohdan", "secret-b")
    printed_since(crew, since, REFUSED + r"wrong password for the user 'bohdan' \(403\)$")
    field.run("disconnect")
    server.run("expect-offline bohdan")
    since = connect(field, port, "bohdan", "neu-b")
    printed_since(field, since, r"Remote Client connected successfull")
    server.run("expect-online bohdan")

    # Removed while he is online: his dialog ends, his next login is refused.
    with field.lock:
        before = len(field.out)
    server.run("user remove bohdan", "expect-offline bohdan")
    printed_since(field, before, r"The server North ended the connection")
    check(stored_users(args, server.user_dir) == {"alice": "secret-a"},
          "the store no longer holds bohdan: %r" % stored_users(args, server.user_dir))
    field.run("disconnect")
    since = connect(field, port, "bohdan", "neu-b")
    printed_since(field, since, REFUSED + r"the server does not know the user 'bohdan' \(404\)$")
    server.quit()
    return ("granted: bohdan logged in %.1f s after his grant while the server ran; refusals said; his removal "
            "ended his dialog" % took)


def scenario(args, root, stations):
    return [globals()["phase_" + name](args, os.path.join(root, name), stations) for name in args.phases]


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "users-reader"), PHASES)
    return run_scenario(scenario, args, "kvusers-", lambda held: "remote users: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
