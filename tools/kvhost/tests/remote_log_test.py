#!/usr/bin/python3
"""What a remote server (a `kvhost session` process on loopback) logs, and
what it keeps of its log, under the attacks of peers with and without an
account. Judged from outside: by the lines the session printed as they were
written, by what the host's log keeps of the "Remote Server" section (the
session's `kept-log` line, as the office application's log window shows
it), and by the server process's resident memory (VmRSS in /proc).

One server and one minute of its refusal log, in this order:
- a refusal from 127.0.0.88 (a user name with a control character);
- 225 refusals from forged sources (200 from 127.70.9.9, 25 from others),
  then 12 wrong passwords for bob from 127.0.0.77, each checked and
  answered 403: the log names 127.0.0.77 with all 12, in lines of their own
  or with its count in the minute's summary;
- 12 real addresses (127.0.1.1 to 127.0.1.12) each ask for 12 users nobody
  knows on the file port (each password checked), then 6 wrong passwords
  for bob come from 127.0.0.79: the minute's summary names 127.0.0.79 with
  its 6 and 127.0.0.77 with its count, both before any address whose
  refusals were unknown names;
- mallory, who holds an account, logs in with a From of 3,000 bytes and
  offers 5,000 files under a malformed guid, each refused (the Cancel that
  would tell her, her From as its To, is longer than any datagram the
  server writes, and never goes; one line says so): what the log
  keeps grows by less than 1 MB, and the server's resident memory never
  rises more than 32 MB above what it was before (its peak, VmHWM, reset
  at the start);
- file-port logins of users nobody knows, each connection from an address
  of its own, up to 1,500 lookups a second until the server answered 60,000
  (however long a busy machine takes over them; at 500 a second at least,
  or the test fails in words): the server's resident memory grows by less
  than 16 MB, the lookups' own lines ("User: 'x' trying connect to
  server") stay within their bound of a minute for each minute the flood
  touched, and the refusal from 127.0.0.88 is still kept when the flood is
  over.

Usage: remote_log_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import math
import os
import re
import select
import socket
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, check, run_flood_script, seconds_left, server_station, \
    settled_resident_kb  # noqa: E402

MEMORY_BOUND_MB = 16
KEPT_GROWTH_BOUND_BYTES = 1024 * 1024
# The lookups the flood goes on until: a count, not a time, so that a slow
# machine makes no smaller attack; and the least rate it must reach.
LOOKUP_FLOOD_COUNT = 60000
LOOKUPS_PER_SECOND = 1500
LOOKUP_RATE_FLOOR = 500
# Connections of the lookup flood open at once; each makes three lookups
# before the server closes it.
LOOKUP_CONNECTIONS = 16
# The lookups whose lines a minute holds. The flood and its settling touch
# the minutes it spans and the one going on when it began.
LOOKUPS_LOGGED_A_MINUTE = 20
WRONG_PASSWORDS = 12
# Real addresses that each ask for this many users nobody knows, and the
# wrong passwords that come after them from one more.
NAME_FISHERS = 12
NAMES_EACH = 12
LATE_WRONG_PASSWORDS = 6
OFFERS_PEAK_BOUND_MB = 32
OFFERS = 5000
FROM_BYTES = 3000
WAIT_SECONDS = 30


def sip_peer(args, port, steps, user="alice", password="secret", options=()):
    """One run of the Python peer; what it reported."""
    command = ["/usr/bin/python3", args.sip_peer, "--port", str(port), "--report", "/dev/stdout",
               "--user", user, "--password", password] + list(options)
    for step in steps:
        command += ["--step", step]
    result = subprocess.run(command, capture_output=True, text=True, timeout=seconds_left())
    if result.returncode != 0:
        raise Failure("the peer (%s) failed: %s%s" % (" / ".join(steps), result.stdout, result.stderr))
    return result.stdout


def reset_peak(pid):
    """Starts the process's peak resident size (VmHWM) afresh from what it
    holds now."""
    with open("/proc/%d/clear_refs" % pid, "w") as refs:
        refs.write("5")


def peak_kb(pid):
    """The process's peak resident size (VmHWM) since its start or the last
    reset_peak, in kB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise Failure("no VmHWM for process %d" % pid)


def printed_since(station, start):
    with station.lock:
        return station.out[start:]


def wait_printed(station, start, wanted, what):
    """The first line printed since `start` that `wanted` accepts; the server
    may work off what was sent well after it came, on a busy machine."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        for line in printed_since(station, start):
            if wanted(line):
                return line
        if time.monotonic() > deadline:
            raise Failure("the server printed no line of %s" % what)
        station.run("sleep 200")


def kept_log(station):
    """The texts of the lines the host's log keeps of "Remote Server"."""
    with station.lock:
        start = len(station.out)
    station.run('kept-log "Remote Server"')
    lines = printed_since(station, start)
    header = next((i for i, line in enumerate(lines) if line.startswith("kept-log Remote Server: ")), None)
    check(header is not None, "the session printed no kept log")
    count = int(re.match(r"kept-log Remote Server: (\d+) lines", lines[header]).group(1))
    # The log's own lines may be printed in between, by the threads that
    # write them.
    kept = [line.split("\t", 1)[1] for line in lines[header + 1:] if line.startswith("kept: ")][:count]
    check(len(kept) == count, "the kept log printed %d of its %d lines" % (len(kept), count))
    return kept


def fresh_address(i):
    return "127.%d.%d.%d" % (64 + i // 62500, (i // 250) % 250, i % 250 + 1)


def lookup_flood(port, count, per_second):
    """File-port logins of users nobody knows, each name new, each
    connection from an address of its own: Login, Password, and again after
    each "404 NotFound", until the server closes the connection (after the
    third), until `count` were answered 404. Connections open at a pace
    that makes `per_second` lookups. Answers (connections opened, lookups
    answered 404, the seconds it took)."""
    opened = answered = names = 0
    connections = {}  # socket -> what it read and not yet took

    def open_one():
        nonlocal opened, names
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((fresh_address(opened), 0))
        opened += 1
        sock.setblocking(False)
        try:
            sock.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        names += 1
        connections[sock] = [b"Login nobody-%d\n" % names, b""]

    def close(sock):
        sock.close()
        del connections[sock]

    start = time.monotonic()
    # Until a little before the entry's end at most, so that a server that
    # stops answering fails in words.
    while answered < count and seconds_left() > 0:
        due = int((time.monotonic() - start) * per_second / 3) + 1
        while opened < due and len(connections) < LOOKUP_CONNECTIONS:
            open_one()
        writing = [sock for sock, (out, _) in connections.items() if out]
        readable, writable, _ = select.select(list(connections), writing, [], 0.01)
        for sock in writable:
            try:
                sent = sock.send(connections[sock][0])
                connections[sock][0] = connections[sock][0][sent:]
            except BlockingIOError:
                pass
            except OSError:
                close(sock)
        for sock in readable:
            if sock not in connections:
                continue
            try:
                data = sock.recv(4096)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                close(sock)
                continue
            state = connections[sock]
            state[1] += data
            while b"\n" in state[1]:
                line, state[1] = state[1].split(b"\n", 1)
                if line.startswith(b"210 "):
                    state[0] += b"Password 0123456789abcdef0123456789abcdef\n"
                elif line.startswith(b"404"):
                    answered += 1
                    names += 1
                    state[0] += b"Login nobody-%d\n" % names
    for sock in list(connections):
        close(sock)
    return opened, answered, time.monotonic() - start


def unknown_names(port, source, count):
    """`count` file-port logins from `source` of users nobody knows, three
    to a connection (the server closes it after the third), each answered
    "404 NotFound" after its password was checked. Answers how many were."""
    answered = 0
    while answered < count:
        with socket.create_connection(("127.0.0.1", port), timeout=WAIT_SECONDS, source_address=(source, 0)) as sock:
            reader = sock.makefile("rb")
            for _ in range(min(3, count - answered)):
                sock.sendall(b"Login ghost-%s-%d\n" % (source.encode(), answered))
                if not reader.readline().startswith(b"210 "):
                    return answered
                sock.sendall(b"Password 0123456789abcdef0123456789abcdef\n")
                if not reader.readline().startswith(b"404"):
                    return answered
                answered += 1
    return answered


def minute_summaries(kept):
    return [text for text in kept if " more refusal" in text]


def refusals_from(kept, address):
    """How many refusals of `address` the kept log names: its own lines,
    and its counts in the summaries of the minutes."""
    own = sum(1 for text in kept if "refused" in text and text.endswith("(from %s)" % address))
    counted = 0
    for text in kept:
        if " more refusal" in text:
            counted += sum(int(n) for n in re.findall(r"\b(\d+) from %s\b" % re.escape(address), text))
    return own, counted


def scenario(args, root, stations):
    server, sip_port, file_port = server_station(args, root, stations, "user add bob secret-b",
                                                 "user add mallory secret-m", "grant bob", "grant mallory")
    failures = []

    # The refusal that must outlive the floods; it opens the refusal log's
    # minute.
    with server.lock:
        start = len(server.out)
    sip_peer(args, sip_port, ["flood-refused 1 0 %01x 127.0.0.88"])
    marker = wait_printed(server, start, lambda line: line.startswith("log 4 Remote Server: ") and
                          line.endswith("(from 127.0.0.88)"), "the refusal from 127.0.0.88")
    marker = marker[len("log 4 Remote Server: "):]

    # Forged refusals, then the real wrong passwords they would hide.
    decoys = " ".join("127.70.10.%d" % i for i in range(1, 26))
    sip_peer(args, sip_port, ["flood-refused 200 0 %01decoy 127.70.9.9", "flood-refused 25 0 %01decoy " + decoys])
    report = sip_peer(args, sip_port, ["wrong-logins %d 127.0.0.77" % WRONG_PASSWORDS], user="bob",
                      password="secret-b")
    checked = len(re.findall(r"^wrong-login \d+ 403 ", report, re.M))
    check(checked == WRONG_PASSWORDS, "bob's wrong passwords from 127.0.0.77 were answered: %s" % report)

    # Real addresses asking for names nobody knows, then a few more wrong
    # passwords from an address of their own.
    fishers = ["127.0.1.%d" % (i + 1) for i in range(NAME_FISHERS)]
    for source in fishers:
        check(unknown_names(file_port, source, NAMES_EACH) == NAMES_EACH,
              "the unknown names from %s were not all answered 404" % source)
    report = sip_peer(args, sip_port, ["wrong-logins %d 127.0.0.79" % LATE_WRONG_PASSWORDS], user="bob",
                      password="secret-b")
    late = len(re.findall(r"^wrong-login \d+ 403 ", report, re.M))
    check(late == LATE_WRONG_PASSWORDS, "bob's wrong passwords from 127.0.0.79 were answered: %s" % report)

    # A minute of lookups of users nobody knows.
    resident_before = settled_resident_kb(server)
    with server.lock:
        start = len(server.out)
    opened, lookups, seconds = lookup_flood(file_port, LOOKUP_FLOOD_COUNT, LOOKUPS_PER_SECOND)
    minutes_touched = math.ceil(seconds / 60.0) + 1
    check(lookups >= LOOKUP_FLOOD_COUNT, "the server answered %d lookups of the %d before the entry's end"
          % (lookups, LOOKUP_FLOOD_COUNT))
    # The minute under way when the flood ended says what it did not log
    # once it is over (at most a minute after the flood began).
    ends = time.monotonic() + seconds_left()
    while not any("password lookups" in line for line in printed_since(server, start)):
        check(time.monotonic() < ends, "no line counted the lookups that were not logged before the entry's end")
        server.run("sleep 500")
    resident_after = settled_resident_kb(server)
    grown_mb = (resident_after - resident_before) / 1024.0
    printed = printed_since(server, start)
    lookup_lines = sum(1 for line in printed if "trying connect to server" in line)
    print("%d lookups of unknown users from %d addresses in %.1f s (%.0f a second): resident %.1f MB before, "
          "%.1f MB after, %+.1f MB; %d lines printed, %d of them the lookups' own"
          % (lookups, opened, seconds, lookups / seconds, resident_before / 1024.0, resident_after / 1024.0,
             grown_mb, len(printed), lookup_lines))
    if lookups / seconds < LOOKUP_RATE_FLOOR:
        failures.append("the lookups came at %.0f a second, short of the %d the bounds are judged at"
                        % (lookups / seconds, LOOKUP_RATE_FLOOR))
    if grown_mb >= MEMORY_BOUND_MB:
        failures.append("the lookups raised the server's resident memory by %.1f MB" % grown_mb)
    if lookup_lines > LOOKUPS_LOGGED_A_MINUTE * minutes_touched:
        failures.append("%d lookups of a flood touching %d minutes printed %d lines of their own"
                        % (lookups, minutes_touched, lookup_lines))
    elif not any("password lookups" in line for line in printed):
        failures.append("no line counted the lookups that were not logged")

    kept = kept_log(server)
    if marker not in kept:
        failures.append("the refusal from 127.0.0.88 is no longer kept (%d lines are): %r"
                        % (len(kept), marker[:200]))
    own, counted = refusals_from(kept, "127.0.0.77")
    print("127.0.0.77: %d wrong passwords answered 403, %d logged in lines of their own, %d counted in summaries"
          % (checked, own, counted))
    if own + counted != checked:
        failures.append("the kept log names 127.0.0.77 with %d refusals in lines of their own and %d in "
                        "summaries, of the %d it was answered; the summaries: %r"
                        % (own, counted, checked, [text[:300] for text in minute_summaries(kept)]))
    own, counted = refusals_from(kept, "127.0.0.79")
    print("127.0.0.79, after %d unknown names from each of %d addresses: %d wrong passwords answered 403, %d logged "
          "in lines of their own, %d counted in summaries" % (NAMES_EACH, NAME_FISHERS, late, own, counted))
    if own + counted != late:
        failures.append("the kept log names 127.0.0.79 with %d refusals in lines of their own and %d in "
                        "summaries, of the %d it was answered; the summaries: %r"
                        % (own, counted, late, minute_summaries(kept)))
    for summary in minute_summaries(kept):
        named = re.findall(r"\b\d+ from (127\.\d+\.\d+\.\d+)", summary)
        wrong = [i for i, address in enumerate(named) if address in ("127.0.0.77", "127.0.0.79")]
        fishing = [i for i, address in enumerate(named) if address in fishers]
        if wrong and fishing and max(wrong) > min(fishing):
            failures.append("a summary names an address of unknown names before one of wrong passwords: %r" % summary)

    # The account holder's refused offers, each with her From of 3,000
    # bytes.
    server.run("sleep 500")
    before = sum(len(text) for text in kept_log(server))
    resident_before = settled_resident_kb(server)
    reset_peak(server.process.pid)
    report = sip_peer(args, sip_port, ["login", "flood-offers %d" % OFFERS, "bye"], user="mallory",
                      password="secret-m", options=["--from-pad", str(FROM_BYTES)])
    # A datagram of the flood may be lost on a busy machine, and an offer
    # sent again would be stale: nearly all must have been answered. Each
    # is refused, and the Cancel that would say so to her, her From as its
    # To, is longer than any datagram the server writes: none goes, and one
    # line of her dialog says so.
    refused = re.search(r"^offers %d answered (?:\S+ )*?200:(\d+)(?: \S+)* cancelled (\d+)$" % OFFERS, report, re.M)
    check(refused and int(refused.group(1)) >= OFFERS * 0.95 and int(refused.group(2)) == 0,
          "mallory's offers were not refused, or a Cancel longer than a datagram of ours went: %s" % report)
    server.wait_out(r"^log 4 Remote Server: A NOTIFY of [\d,]+ bytes to user 'mallory' was not sent: no datagram "
                    r"this side writes is longer than 1,200 bytes")
    peak_mb = (peak_kb(server.process.pid) - resident_before) / 1024.0
    server.run("sleep 500")
    grown = sum(len(text) for text in kept_log(server)) - before
    print("%s refused offers with a From of %d bytes (%s Cancels sent): the kept log grew by %.2f MB; resident "
          "%.1f MB before, its peak %+.1f MB" % (refused.group(1), FROM_BYTES, refused.group(2), grown / 1048576.0,
                                                 resident_before / 1024.0, peak_mb))
    if peak_mb >= OFFERS_PEAK_BOUND_MB:
        failures.append("%s refused offers raised the server's resident memory by %.1f MB at its peak"
                        % (refused.group(1), peak_mb))
    if grown >= KEPT_GROWTH_BOUND_BYTES:
        failures.append("%s refused offers grew the kept log by %.1f MB" % (refused.group(1), grown / 1048576.0))
    server.run("server off")
    server.quit()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    sys.exit(run_flood_script(scenario, "kvlog-",
                              "remote log: every refusal named and kept, every flood's lines and memory bounded"))
