#!/usr/bin/python3
"""A relay's name tells a message apart only among the relays of one server
and job: a client that gets a message relayed by one server and then one
with the same name (Relay-Id) from another server, or from another job
served at the same address and port, shows both.

Two servers name a message alike when their histories hold it alike: a job
and its user folder copied (one office's server moved to a second machine,
a second job served from the same account). alice (the Python peer) writes
to bob while he is away; the server stops, and its user folder is copied
before anything is relayed. bob's client (a `kvhost session` on standard
input) then logs in to the first server and gets the message, logs out, and
logs in to the second, which relays its copy under the same name:

- server: the second is the same job name on another port;
- job: the second serves another job ("South") on the first one's port,
  once the first has quit.

bob's history view, read as a user reads it (alice online at the second),
holds the message twice, once from each.

Usage: remote_relay_names_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER [--phases server,job]
"""
import os
import shutil
import sys

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Peer, Station, check, phase_arguments, printed, remote_jobs, run_kvhost, \
    run_phases, run_scenario, session_history  # noqa: E402

PHASES = ("server", "job")
PASSWORDS = {"alice": "secret-a", "bob": "secret-b"}
CONNECTED = r"Remote Client: Remote Client connected successfull$"
TEXTS = {"server": "Kontrol noktası İSTANBUL_1 tamam, Işık_5 yarın",
         "job": "Mốc_đo_đạc đã xong — หมุดหลักฐาน ที่ดิน_2"}


def logged_in(bob, server, port, job):
    start, server_start = printed(bob), printed(server)
    bob.run("connect 127.0.0.1:%d %s bob %s" % (port, job, PASSWORDS["bob"]))
    bob.wait_out(CONNECTED, since=start)
    server.wait_out(r"Remote Server: Client bob connected to server$", since=server_start)


def logged_out(bob, server):
    start = printed(server)
    bob.run("disconnect")
    server.wait_out(r"Remote Server: Client bob disconnected from server$", since=start)


def history_texts(station, user, text):
    """How many rows of `history USER` hold `text` from USER."""
    return sum(1 for row in session_history(station, user) if len(row) == 5 and row[1] == user and row[3] == text)


def start_server(args, folder, registry, job, lines, port=0):
    server = Station("server", folder, registry, args.kvhost, job, [], server_port=port)
    server.run(*lines, "server on")
    return server, int(server.wait_out(r"^server ports: sip (\d+) ").group(1))


def two_names(args, root, registry, jobs, phase, stations):
    text = TEXTS[phase]
    first = os.path.join(root, phase, "first")
    second = os.path.join(root, phase, "second")
    for folder in (first, second):
        os.makedirs(os.path.join(folder, "server"))
    first_job = os.path.join(first, "server", "North.kvp")
    shutil.copy(jobs["server"], first_job)
    users = ["user add %s %s" % item for item in sorted(PASSWORDS.items())]
    grants = ["grant " + name for name in sorted(PASSWORDS)]

    # alice writes while bob is away; the history keeps it, unsent. The
    # grants are saved with the job, which is copied.
    server, port = start_server(args, first, registry, first_job, users + grants + ["save"])
    stations.append(server)
    server.send('expect-message alice "%s"' % text)
    said = Peer(args, first, port, "alice", PASSWORDS["alice"], "login", "unicode-message bob - " + text).lines()
    check(not any(line.startswith("failed") for line in said), "alice's message was answered 200: %r" % said)
    server.run()
    server.quit()

    # The second server's history is a copy of the first's.
    shutil.copytree(os.path.join(first, "server", "user"), os.path.join(second, "server", "user"))
    if phase == "server":
        second_name, second_job = "North", os.path.join(second, "server", "North.kvp")
        shutil.copy(first_job, second_job)
    else:
        second_name, second_job = "South", os.path.join(second, "server", "South.kvp")
        run_kvhost(args, registry, "project", "new", second_job, "--point", "P1")

    bob_folder = os.path.join(root, phase)
    bob_job = os.path.join(bob_folder, "bob", "Field.kvp")
    os.makedirs(os.path.dirname(bob_job))
    shutil.copy(jobs["bob"], bob_job)
    bob = Station("bob", bob_folder, registry, args.kvhost, bob_job, [])
    stations.append(bob)

    server, port = start_server(args, first, registry, first_job, [])
    stations.append(server)
    logged_in(bob, server, port, "North")
    bob.run('expect-message alice "%s"' % text)
    server.run('expect-sent bob "%s"' % text)
    logged_out(bob, server)
    if phase == "job":
        # The other job takes the first one's port once it is free.
        server.quit()
    else:
        port = 0
    other, port = start_server(args, second, registry, second_job, grants if phase == "job" else [], port)
    stations.append(other)
    logged_in(bob, other, port, second_name)
    other.run('expect-sent bob "%s"' % text)
    # alice online at the second, so that bob's users list offers her.
    hold = os.path.join(second, "alice-holds")
    alice = Peer(args, second, port, "alice", PASSWORDS["alice"], "login", "wait-file %s 120" % hold,
                 job=second_name)
    stations.append(alice)
    bob.run("expect-online alice")
    shown = history_texts(bob, "alice", text)
    open(hold, "w").close()
    alice.lines()
    check(shown == 2, "bob's history shows alice's message %d times, not once from each server" % shown)
    bob.quit()
    other.quit()
    if phase == "server":
        server.quit()
    return "%s: shown once from each" % phase


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "bob"))
    return run_phases(args.phases, lambda phase, ours: two_names(args, root, registry, jobs, phase, ours))


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer"), PHASES)
    return run_scenario(scenario, args, "kv-relay-names-", lambda held: "relay names: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
