#!/usr/bin/python3
"""A remote server as a `kvhost session` process on loopback while a user
who holds an account floods it with chat: mallory, logged in through the
Python peer of tools/sip-peer, sends chat messages to the server job as
fast as it answers them, for 20 s and until alice's chat below is done (the
test then stops the flood, however long a busy machine made that).
Meanwhile alice, bob and mallory chat as users do, through `kvhost session`
clients.

- mallory is refused: her peer gets answers other than 200 (503), and her
  kvhost client prints its message as a failed chat line;
- alice's messages to bob arrive while the flood still runs (a server that
  served mallory's flood before them would hold them until it ended, and
  it ends only after they arrived); how long each took is printed, a
  figure rather than a bound, since a loaded machine decides it;
- the server's resident memory (VmRSS in /proc) stays within 32 MB of what
  it was before, when the flood ends and 35 s after, when the transactions
  of its last requests are over too;
- the server logs the burst in a bounded number of lines;
- the server's history (read back by the history reader) holds the
  messages of mallory's it answered 200 and no other, and alice's.

Under AddressSanitizer a freed block waits in a quarantine (256 MB) before
it is reused, which would show as resident memory that the server no longer
holds: the server runs with a small quarantine instead.

Usage: remote_chat_flood_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER
"""
import os
import re
import signal
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, check, path_arguments, remote_jobs, reuse_freed_blocks_at_once, run_scenario, \
    settled_resident_kb, station_starter  # noqa: E402

# The flood's length at least (its size: what the server's memory is judged
# after), and how long it may take to use up mallory's share, so that the
# server refuses her.
FLOOD_SECONDS = 20
REFUSAL_SECONDS = 25
MEMORY_BOUND_MB = 32
# A request's transaction is kept 32 s after its answer, for the peer's
# retransmissions: memory is judged once the flood's are over.
SETTLE_SECONDS = 35
# Lines the server may print while the flood runs: the honest chat's, the
# burst's refusal, and what a server logs anyway; never one per message.
LOG_LINES_BOUND = 200
# Messages mallory's client writes during the flood until one is refused.
MALLORY_ATTEMPTS = 4


def printed_since(station, start):
    with station.lock:
        return station.out[start:]


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice", "bob", "mallory"))

    start = station_starter(args, root, registry, jobs, stations)

    server = start("server")
    server.run("user add alice secret-a", "user add bob secret-b", "user add mallory secret-m",
               "grant alice", "grant bob", "grant mallory", "server on")
    sip_port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    clients = {name: start(name) for name in ("alice", "bob", "mallory")}
    for name, station in clients.items():
        station.run("connect 127.0.0.1:%d North %s secret-%s" % (sip_port, name, name[0]), "expect-online North")
    clients["alice"].run("expect-online bob")
    clients["alice"].run("say bob Before the flood")
    clients["bob"].run('expect-message alice "Before the flood"')

    before = settled_resident_kb(server, readings=40)
    with server.lock:
        start_line = len(server.out)
    report = os.path.join(root, "mallory-report.txt")
    flooding = time.monotonic()
    flood = subprocess.Popen(["/usr/bin/python3", args.sip_peer, "--port", str(sip_port), "--job", "North",
                              "--user", "mallory", "--password", "secret-m", "--report", report,
                              "--step", "login", "--step", "chat-flood North -"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failures = []
    try:
        # The flood has used up mallory's share of the server once her
        # messages are refused: her own client then sees its message refused.
        # Her share comes back at 20 a second and her peer takes each as it
        # comes, but a message of her client's may come first and be taken:
        # she writes again until one is refused.
        refused_text = None
        try:
            server.wait_out(r"Chat messages of user 'mallory' refused", seconds=REFUSAL_SECONDS)
            for attempt in range(1, MALLORY_ATTEMPTS + 1):
                text = "One more from mallory %d" % attempt
                clients["mallory"].run("say North " + text)
                try:
                    clients["mallory"].wait_out(
                        r"^log 4 .*Message to North not sent: the server refused it \(503 ", seconds=10)
                    refused_text = text
                    break
                except Failure:
                    if attempt == MALLORY_ATTEMPTS:
                        raise
        except Failure as failure:
            failures.append("mallory saw no refusal: %s" % str(failure)[-300:])
        # alice's chat goes on: each message is timed from the moment her
        # client sent it to its arrival at bob's.
        arrivals = []
        for i in range(2):
            text = "During the flood %d" % i
            clients["alice"].run("say bob " + text)
            sent = time.monotonic()
            clients["bob"].run('expect-message alice "%s" 30' % text)
            arrivals.append(time.monotonic() - sent)
            if flood.poll() is not None:
                failures.append("mallory's flood ended before alice's message %d reached bob" % i)
        time.sleep(max(0.0, flooding + FLOOD_SECONDS - time.monotonic()))
        flood.send_signal(signal.SIGTERM)
        output, _ = flood.communicate(timeout=120)
    finally:
        if flood.poll() is None:
            flood.kill()
            flood.wait()
    at_end = settled_resident_kb(server, readings=40)
    server.run("sleep %d" % (SETTLE_SECONDS * 1000), seconds=SETTLE_SECONDS + 60)
    after = settled_resident_kb(server, readings=40)
    with open(report) as lines:
        answered = [line.strip() for line in lines if line.startswith("chat-flood ")]
    check(answered, "mallory's peer ended without a report: %s" % output)
    match = re.match(r"chat-flood sent (\d+) in ([0-9.]+) s(.*)$", answered[0])
    codes = dict((code, int(count)) for code, count in re.findall(r"(\S+):(\d+)", match.group(3)))
    logged = printed_since(server, start_line)
    refusal_lines = [line for line in logged if "Chat messages of user 'mallory' refused" in line]
    grown = (after - before) / 1024.0
    grown_at_end = (at_end - before) / 1024.0
    print("chat flood: mallory sent %s in %.0f s, answered %s; alice to bob in %s s; server resident %.1f MB "
          "before, %.1f MB at the flood's end (%+.1f MB), %.1f MB %d s after (%+.1f MB); %d lines logged "
          "meanwhile, %d of them the burst's refusal"
          % (match.group(1), float(match.group(2)), " ".join("%s:%d" % item for item in sorted(codes.items())),
             ", ".join("%.2f" % seconds for seconds in arrivals), before / 1024.0, at_end / 1024.0, grown_at_end,
             after / 1024.0, SETTLE_SECONDS, grown, len(logged), len(refusal_lines)))
    if codes.get("503", 0) == 0:
        failures.append("mallory's flood was never refused")
    if max(grown, grown_at_end) >= MEMORY_BOUND_MB:
        failures.append("the flood raised the server's resident memory by %.1f MB at its end, %.1f MB %d s after"
                        % (grown_at_end, grown, SETTLE_SECONDS))
    if len(logged) > LOG_LINES_BOUND or not 1 <= len(refusal_lines) <= 3:
        failures.append("the server printed %d lines during the flood, %d of them the refusal"
                        % (len(logged), len(refusal_lines)))
    check(not failures, "\n".join(failures))

    for name in ("alice", "bob", "mallory"):
        clients[name].run("disconnect")
    server.run("server off")
    for station in list(clients.values()) + [server]:
        station.quit()
    # Every message the server answered 200 is in its history, and no other.
    history = os.path.join(server.user_dir, "history.yff")
    read = subprocess.run(["/usr/bin/python3", args.history_reader, history], capture_output=True, text=True)
    check(read.returncode == 0, "the history reads back: " + read.stderr)
    rows = [line.split("\t") for line in read.stdout.splitlines()]
    flooded = [row for row in rows if row[4] == "mallory" and row[6].startswith("chat flood ")]
    # An answer the peer never got (a datagram lost on a busy machine) may
    # have been either.
    taken, lost = codes.get("200", 0), codes.get("lost", 0)
    check(taken <= len(flooded) <= taken + lost, "the history holds %d of mallory's flood, the server answered "
          "%d with 200 (%d answers lost)" % (len(flooded), taken, lost))
    kept = set((row[4], row[5], row[6]) for row in rows)
    for i in range(2):
        check(("alice", "bob", "During the flood %d" % i) in kept, "alice's message %d is in the history" % i)
    check(not any(row[6] == refused_text for row in rows),
          "the message refused to mallory's client is not in the history")


def main():
    args = path_arguments("kvhost", "modules", "sip-peer", "history-reader")
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, "kvchat-",
                        "remote chat flood: mallory refused, alice's chat on time, the server's memory and log held",
                        lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
