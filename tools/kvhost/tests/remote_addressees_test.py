#!/usr/bin/python3
"""Whom a remote server takes chat for: the job itself and the users of the
job, no one else. A `kvhost session` server on loopback with alice, bob and
mallory granted; mallory is the Python peer of tools/sip-peer (the wire's
judge), alice a `kvhost session` client.

- mallory's messages to "../../etc/x", "b%1B[31mob", a name holding a
  directional control (U+202E, its UTF-8 bytes as a peer writes them) and a
  name of 2,000 bytes are answered 404; her messages to the job and to bob
  (offline) are answered 200;
- alice, logged in to the job as "north" (the server's name is "North",
  compared exactly), is told in her log that her message to "north" was not
  sent (404); logged in as "North", her message to the job arrives there;
- mallory, trudy and oscar, one after the other, flood the server with
  messages of 3,500 bytes, each to a name of its own that nobody holds,
  until the server refused 560 of each (however long a busy machine takes
  over them): each is answered 404 (or 503 beyond the sender's pace), the
  server's resident memory stays flat through the second and third flood
  (the first one's answers were in memory for a few seconds, and the
  allocator keeps some of their room for the next) and its history (read
  back by the history reader) holds none of them.

Under AddressSanitizer freed blocks are reused at once and free pages go
back to the system every 100 ms, so that resident memory shows what the
server holds.

Usage: remote_addressees_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER
"""
import os
import re
import subprocess
import sys

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, check, path_arguments, remote_jobs, reuse_freed_blocks_at_once, run_scenario, \
    seconds_left, settled_resident_kb, station_starter  # noqa: E402

# Each flood goes on until the server refused this many of its messages: a
# count, not a time, so that a slow machine makes no smaller attack.
FLOOD_REFUSED = 560
FLOOD_BYTES = 3500
FLOODERS = ("mallory", "trudy", "oscar")
# What the second and third flood may add to the server's resident memory:
# none of their messages (the 560 refused of each, kept, would hold about
# 3 MB).
MEMORY_BOUND_MB = 2.5
ODD_NAMES = ("../../etc/x", "b%1B[31mob", "b\u202eob".encode("utf-8").decode("latin-1"), "n" * 2000)


def peer(args, port, *steps, user="mallory"):
    """The Python peer as mallory (or another user whose password is
    "secret-" and the name's first letter): its report's lines."""
    command = ["/usr/bin/python3", args.sip_peer, "--port", str(port), "--job", "North", "--user", user,
               "--password", "secret-" + user[0], "--report", "/dev/stdout"]
    for step in steps:
        command += ["--step", step]
    done = subprocess.run(command, capture_output=True, text=True, timeout=seconds_left())
    lines = done.stdout.splitlines()
    check(done.returncode == 0, "mallory's peer failed: %r %s" % (lines, done.stderr))
    return lines


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice"))
    start = station_starter(args, root, registry, jobs, stations)
    server = start("server")
    server.run("user add alice secret-a", "user add bob secret-b", "user add mallory secret-m",
               "user add trudy secret-t", "user add oscar secret-o", "grant alice", "grant bob", "grant mallory",
               "grant trudy", "grant oscar", "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))

    # Names nobody holds are refused; the job and a user of it are not.
    lines = peer(args, port, "login", *["try-message %s Hallo" % name for name in ODD_NAMES],
                 "unicode-message North - Γειά σου, γραφείο", "unicode-message bob - 给鲍勃的消息")
    answers = [line for line in lines if line.startswith("message answered") or line == "message unanswered"]
    check(answers == ["message answered 404"] * len(ODD_NAMES),
          "the messages to names nobody holds were answered %r" % answers)
    server.run('expect-message mallory "Γειά σου, γραφείο"', 'expect-message mallory "给鲍勃的消息"')

    # alice as a client names the job: "north" is not the job's name.
    alice = start("alice")
    alice.run("connect 127.0.0.1:%d north alice secret-a" % port, "expect-online north", "say north Grüß Gott")
    alice.wait_out(r"^log 4 .*Message to north not sent: the server refused it \(404 Not found\)$")
    alice.run("disconnect", "connect 127.0.0.1:%d North alice secret-a" % port, "expect-online North",
              "say North Grüß Gott, Büro")
    server.run('expect-message alice "Grüß Gott, Büro"')
    alice.run('expect-sent North "Grüß Gott, Büro"')
    # The refusal and the disconnect after it say "not sent" once between them.
    said = [line for line in alice.out if "Message to north not sent" in line]
    check(len(said) == 1, "alice's client said the refused message was not sent %d times: %r" % (len(said), said))

    # The floods to names of their own.
    readings = [settled_resident_kb(server, readings=40)]
    for user in FLOODERS:
        flood = peer(args, port, "login", "chat-flood %s-nobody* 404:%d %d" % (user, FLOOD_REFUSED, FLOOD_BYTES),
                     user=user)
        match = re.match(r"chat-flood sent (\d+) in ([0-9.]+) s(.*)$",
                         [line for line in flood if line.startswith("chat-flood ")][0])
        sent, seconds = int(match.group(1)), float(match.group(2))
        codes = dict((code, int(count)) for code, count in re.findall(r"(\S+):(\d+)", match.group(3)))
        readings.append(settled_resident_kb(server, readings=40))
        print("%s's flood to unknown names: %d sent in %.1f s (%.0f a second) of %d bytes each, answered %s; "
              "server resident %.1f MB before, %.1f MB after (%+.1f MB)"
              % (user, sent, seconds, sent / max(seconds, 0.001), FLOOD_BYTES,
                 " ".join("%s:%d" % item for item in sorted(codes.items())), readings[-2] / 1024.0,
                 readings[-1] / 1024.0, (readings[-1] - readings[-2]) / 1024.0))
        check(set(codes) <= {"404", "503", "lost"}, "%s's flood to unknown names was answered %r" % (user, codes))
        check(codes.get("404", 0) >= FLOOD_REFUSED,
              "%s's flood ended with %d of its messages refused, short of the %d the memory bound is for"
              % (user, codes.get("404", 0), FLOOD_REFUSED))
    grown = (readings[3] - readings[1]) / 1024.0
    check(grown < MEMORY_BOUND_MB, "the second and third flood raised the server's resident memory by %.1f MB" % grown)

    alice.run("disconnect")
    server.run("server off")
    for station in (alice, server):
        station.quit()
    history = os.path.join(server.user_dir, "history.yff")
    read = subprocess.run(["/usr/bin/python3", args.history_reader, history], capture_output=True, text=True)
    check(read.returncode == 0, "the history reads back: " + read.stderr)
    rows = [line.split("\t") for line in read.stdout.splitlines()]
    kept = sorted((row[0], row[4], row[5], row[6]) for row in rows)
    expected = sorted([("0", "mallory", "North", "Γειά σου, γραφείο"), ("2", "mallory", "bob", "给鲍勃的消息"),
                       ("0", "alice", "North", "Grüß Gott, Büro")])
    check(kept == expected, "the history holds %r, not %r" % (kept[:10], expected))


def main():
    args = path_arguments("kvhost", "modules", "sip-peer", "history-reader")
    reuse_freed_blocks_at_once()
    os.environ["ASAN_OPTIONS"] += ":allocator_release_to_os_interval_ms=100"
    return run_scenario(scenario, args, "kvaddressees-", "remote addressees: names nobody holds refused, the job "
                        "and its users served, the server flat under a flood to unknown names", lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
