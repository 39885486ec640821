#!/usr/bin/python3
"""What a remote server keeps of the chat it answered for, across what ends it
or starves it: a `kvhost session` server on loopback, the Python peer of
tools/sip-peer as its users (alice writes, bob receives, mallory floods), the
history reader as the judge of `history.yff`. Each phase has a job, a user
folder and ports of its own; the phases run side by side.

- killed: alice writes 500 messages to bob, who is away; once every one is
  answered 200 the server is killed (SIGKILL). Started again on the job, it
  relays all 500 to bob, each once; killed again once bob acknowledged the
  last, and started again, it sends him none of them a second time; its
  history then holds the 500 once each, marked sent.
- cut: a save of the history cut right after the new `history.yff` took its
  name, before the journal went (the store's own test seam ends the process
  there): the next start takes nothing in twice.
- full: once alice's first 40 messages were answered, the server's files
  may grow only a little (`prlimit --pid --fsize`; kvhost takes SIGXFSZ, so
  a write past it fails with EFBIG), then nothing at the stop: of her next
  40 the few the journal has room for are answered 200, the rest 503, the
  log says why once; the stop cannot write the history, and says it is in
  its journal; the next start (no limit) relays to bob exactly the messages
  answered 200, each once, and its history holds exactly them.
- bound: mallory floods the job with 3,500-byte messages: the server takes
  them up to what one user may add to the history in a day (2 MB of text),
  then answers 503 and keeps nothing, and says so once, while alice's
  messages to bob go through; the server's resident memory is measured
  before the flood, when the bound is reached and once alice's messages
  went through, the flood still going on (the test ends it then).
- offon: 30 messages wait for bob when the server is switched off and on
  again in one process (`server off`, `server on`): each reaches him once.
- users: `user add carol` in a server's session, a message of alice's
  waiting for her, then SIGTERM: started again, the server lets carol log in
  and relays her message. A store that cannot be saved at the end of a
  session (every file limited to 0 bytes) is named in a warning, with why.
- fulldisk: 30 messages wait for bob in the journal of a killed server; a
  server started where no file may grow (`prlimit --fsize=0`) relays what
  its own user writes to bob but holds the 30 back (their delivery marks
  could go nowhere), and its `quit` says they are kept; the next start
  relays each once. Started so again, once its files may grow the journal
  is written and the 30 go, each once across a kill.
- stored: 30 messages wait for bob in history.yff; a server relays them and
  takes 20 more, which bob gets too; killed and started again, it relays
  none of the 50 again, and its history holds each once.
- withdrawn: a message on disk in the journal whose answer waits (the
  store's seam holds it) when `server off` closes the server's intake, let
  go while the stop waits at its seam, and the history cannot be saved: the
  message is withdrawn, and after a kill the next start does not hold it.
- synced: the server's system calls traced (strace): each 200 to a
  MESSAGE goes out after an fdatasync of the journal that holds the message.
  A MESSAGE sent again is answered again (alice's peer takes three of the
  200s as lost, so some always are): each request's 200 is counted once,
  by its Call-ID and CSeq, and a repeat must be the first one again.
- warn: a history whose text is just short of 80 % of what the history
  keeps: alice's next message passes it, and the log warns once; started
  again just short of 95 %, the start warns of the 80 % and her next
  message of the 95 %.

By hand, in the release build, for the figures of docs/security.md:
- daybound: mallory floods the job with short messages until the 2,000 of
  his day are taken, and 100 s in all; the server's memory before, at the
  bound and after;
- total: a history at the whole's bound (KV_HISTORY_MESSAGES messages of
  KV_HISTORY_TEXT bytes, 500,000 of 100 by default) in a journal written
  here: how long the server takes to start, what it holds, a message past
  the bound, how long its stop takes.

Usage: remote_history_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER [--phases PHASE,...]
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, Peer, Station, answers, check, end_with, history_rows, \
    open_fifo_writer, phase_arguments, remote_jobs, reuse_freed_blocks_at_once, run_phases, run_scenario, server_on, \
    settled_resident_kb, stop_killed  # noqa: E402

PHASES = ("killed", "cut", "full", "bound", "offon", "users", "fulldisk", "stored", "withdrawn", "synced", "warn")
# Run by hand, in the release build, for the figures of docs/security.md.
HAND_PHASES = ("daybound", "total")
PASSWORDS = {"alice": "secret-a", "bob": "secret-b", "carol": "secret-c", "mallory": "secret-m"}
# What alice writes in each phase: a word of one script, numbered.
PREFIXES = {
    "killed": "Grüße-aus-Süd",
    "cut": "Καλημέρα-Πήλιο",
    "full": "测量结果已确认",
    "offon": "שָׁלוֹם-לְכֻלָּם",
    "users": "مَرْحَبًا-بِكُمْ",
    "bound": "Punkt-fertig",
    "fulldisk": "Στάση-πλήρης",
    "stored": "Grüße-gespeichert",
    "withdrawn": "Withdrawn-at-the-stop",
    "synced": "同步之后",
    "warn": "Near-the-bound",
}
# alice's messages before the disk is full and after, and the room left
# then for a few of them.
FULL_MESSAGES = 40
FULL_BYTES = 200
FULL_ROOM = 1200
# One user's share of the history in a day, and the flood that passes it.
SENDER_BYTES_PER_DAY = 2 << 20
FLOOD_BYTES = 3500
# What the server's resident memory may grow while a flood past the bound
# goes on.
FLAT_MB = 4
# The 200s to alice's MESSAGEs that the synced phase takes as lost.
LOST_ANSWERS = 3
# What the whole history keeps of text, and the warnings before it.
HISTORY_BYTES = 128 << 20
WARNED_AT = (80, 95)



def arrivals(lines, sender, prefix):
    """How often each message "PREFIX N" from `sender` arrived: {N: count}."""
    counted = {}
    for line in lines:
        match = re.match(r"^message %s \S+ %s (\d+)\.*$" % (sender, re.escape(prefix)), line)
        if match:
            counted[int(match.group(1))] = counted.get(int(match.group(1)), 0) + 1
    return counted


def numbered_rows(rows, prefix):
    """{N: [row, ...]} of the history's messages "PREFIX N"."""
    found = {}
    for row in rows:
        match = re.match(r"^%s (\d+)\.*$" % re.escape(prefix), row[6])
        if match:
            found.setdefault(int(match.group(1)), []).append(row)
    return found


def prepare(args, root, stations):
    """A folder to copy for each phase: a registry, the job North and a user
    folder whose users store knows alice, bob and mallory, each with a right
    on the job."""
    folder = os.path.join(root, "prepared")
    os.makedirs(folder)
    registry, jobs = remote_jobs(args, folder, ("server",))
    prep = Station("server", folder, registry, args.kvhost, jobs["server"], [])
    stations.append(prep)
    prep.run(*["user add %s %s" % (user, PASSWORDS[user]) for user in ("alice", "bob", "mallory")],
             *["grant " + user for user in ("alice", "bob", "mallory")], "save")
    prep.quit()
    return folder


class Phase:
    """A phase's copy of the prepared folder, and the stations it started."""

    def __init__(self, args, prepared, folder, name, stations):
        self.args, self.name, self.stations = args, name, stations
        self.folder = folder
        # The sockets the prepared session left are no files to copy.
        shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
        self.registry = os.path.join(folder, "registry.reg")
        self.job = os.path.join(folder, "server", "North.kvp")
        self.user_dir = os.path.join(folder, "server", "user")

    def start(self, env=None, wrapper=()):
        station = Station("server", self.folder, self.registry, self.args.kvhost, self.job, [], env=env,
                          wrapper=wrapper)
        self.stations.append(station)
        return station

    def peer(self, port, user, *steps):
        peer = Peer(self.args, self.folder, port, user, PASSWORDS[user], *steps)
        self.stations.append(peer)
        return peer

    def say(self, server, port, text):
        """alice writes `text` to bob, the server relays it; once it is
        marked sent, nothing queued before it is left to come."""
        server.send('expect-sent bob "%s"' % text)
        lines = self.peer(port, "alice", "login", "unicode-message bob - " + text).lines()
        check(not any(line.startswith("failed") for line in lines), "alice's %r: %r" % (text, lines))
        server.run()

    def bob_until_said(self, server, port, mark, text):
        """bob logged in to `server` until alice's `text`, written after
        whatever waits for him, reached him: the lines of what he got."""
        done = os.path.join(self.folder, mark)
        bob = self.peer(port, "bob", "login", "wait-file %s 120" % done)
        server.run("expect-online bob")
        self.say(server, port, text)
        open(done, "w").close()
        return bob.lines()


def printed(station, stream, pattern):
    """The lines of `stream` ("out" or "err") of a station that ended, once
    its reader took them all: at the latest when a line matches `pattern`,
    which the station prints last."""
    expression = re.compile(pattern)
    deadline = time.time() + TIMEOUT
    with station.lock:
        lines = getattr(station, stream)
        while not any(expression.search(line) for line in lines) and time.time() < deadline:
            station.lock.wait(0.5)
        return list(lines)


def phase_killed(phase):
    prefix = PREFIXES["killed"]
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 500 " + prefix).lines(120), prefix)
    check(sorted(sent.items()) == [(n, "200") for n in range(1, 501)],
          "all 500 answered 200: %r; %r" % ({code: list(sent.values()).count(code) for code in set(sent.values())},
                                            [line for line in server.out if "refused" in line]))
    stop_killed(server)

    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 180" % done)
    server.run('expect-sent bob "%s 500" 120' % prefix, seconds=150)
    open(done, "w").close()
    got = arrivals(bob.lines(), "alice", prefix)
    check(got == {n: 1 for n in range(1, 501)},
          "after the kill bob got the 500 once each: %d arrived, %d more than once, missing %r"
          % (len(got), sum(1 for c in got.values() if c > 1), [n for n in range(1, 501) if n not in got][:10]))
    # Killed once bob acknowledged the last: the marks are kept as well.
    stop_killed(server)
    server = phase.start()
    port = server_on(server)
    again = phase.bob_until_said(server, port, "bob-again", "Nach dem zweiten Halt")
    check(not arrivals(again, "alice", prefix), "after the second kill bob got %d of them again"
          % len(arrivals(again, "alice", prefix)))
    end_with(server, 0)
    rows = numbered_rows(history_rows(phase.args.history_reader, phase.user_dir), prefix)
    check(sorted(rows) == list(range(1, 501)) and all(len(r) == 1 and r[0][2] == "1" for r in rows.values()),
          "the history holds the 500 once each, marked sent: %d held, %d doubled, %d not marked"
          % (len(rows), sum(1 for r in rows.values() if len(r) > 1),
             sum(1 for r in rows.values() if any(row[2] != "1" for row in r))))
    check(not os.path.exists(os.path.join(phase.user_dir, "history.journal")), "the stop removed the journal")
    return "killed: 500 answered, relayed once after the kill, none again after the second"


def phase_cut(phase):
    prefix = PREFIXES["cut"]
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 50 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 50, "all 50 answered 200: %r" % sent)
    stop_killed(server)
    # The size of the store the stop will write, from a copy of the folder:
    # the seam ends the save once the file of that size took its name.
    copy = Phase(phase.args, phase.folder, phase.folder + "-copy", "cut-copy", phase.stations)
    dry = copy.start()
    server_on(dry)
    dry.run("server off")
    end_with(dry, 0)
    size = os.path.getsize(os.path.join(copy.folder, "server", "user", "history.yff"))

    server = phase.start(env={"KV_TEST_SAVE_EXIT_AFTER": "history.yff:%d" % (size + 1)})
    server_on(server)
    server.send("server off")
    try:
        code = server.process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("the cut save did not end the server")
    check(code == 86, "the seam ended the save after the rename (exit %d): %s" % (code, "\n".join(server.err)))
    check(os.path.exists(os.path.join(phase.user_dir, "history.journal")) and
          len(history_rows(phase.args.history_reader, phase.user_dir)) == 50,
          "the cut left the new store and the journal beside it")

    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    server.run("expect-online bob")
    phase.say(server, port, "Μετά την αποκοπή")
    open(done, "w").close()
    got = arrivals(bob.lines(), "alice", prefix)
    check(got == {n: 1 for n in range(1, 51)}, "after the cut bob got the 50 once each: %r" % got)
    end_with(server, 0)
    rows = numbered_rows(history_rows(phase.args.history_reader, phase.user_dir), prefix)
    check(sorted(rows) == list(range(1, 51)) and all(len(r) == 1 for r in rows.values()),
          "after the cut the history holds the 50 once each: %r" % {n: len(r) for n, r in rows.items()})
    return "cut: a save cut after its rename took nothing in twice"


def limit_files(server, size):
    """Lets the server's files grow to `size` bytes from now on (kvhost takes
    SIGXFSZ, so a write past it fails with EFBIG)."""
    subprocess.run(["prlimit", "--pid", str(server.process.pid), "--fsize=%d" % size], check=True)


def phase_full(phase):
    prefix = PREFIXES["full"]
    server = phase.start()
    port = server_on(server)
    first = answers(phase.peer(port, "alice", "login", "send-many bob %d %s %d" % (
        FULL_MESSAGES, prefix, FULL_BYTES)).lines(), prefix)
    check(list(first.values()) == ["200"] * FULL_MESSAGES, "the first answered 200: %r" % first)
    # The disk is full from here: the journal has room for a few records
    # more. Every answer came, so nothing is being written.
    journal = os.path.join(phase.user_dir, "history.journal")
    limit_files(server, os.path.getsize(journal) + FULL_ROOM)
    with server.lock:
        seen = len(server.out)
    more = answers(phase.peer(port, "alice", "login", "send-many bob %d %s-b %d" % (
        FULL_MESSAGES, prefix, FULL_BYTES)).lines(), prefix + "-b")
    taken = sorted(n for n, code in more.items() if code == "200")
    refused = sorted(n for n, code in more.items() if code == "503")
    check(taken == list(range(1, len(taken) + 1)) and 0 < len(taken) < FULL_MESSAGES and
          refused == list(range(len(taken) + 1, FULL_MESSAGES + 1)),
          "answered 200 while the journal had room, then 503: %r" % more)
    server.run("sleep 100")
    with server.lock:
        said = [line for line in server.out[seen:] if "The chat history's journal" in line]
    check(len(said) == 1 and "File too large" in said[0], "the log said why once: %r" % said)
    # Nothing can be written at the stop: the history stays in its journal.
    limit_files(server, 0)
    server.send("quit")
    server.process.wait(TIMEOUT)
    stop_lines = [line for line in printed(server, "out", r"could not be saved") if "could not be saved" in line]
    check(stop_lines and "kept in its journal" in stop_lines[0], "the stop said where the history is: %r"
          % stop_lines)

    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    server.run("expect-online bob")
    phase.say(server, port, "全部收到")
    open(done, "w").close()
    lines = bob.lines()
    got, got_more = arrivals(lines, "alice", prefix), arrivals(lines, "alice", prefix + "-b")
    check(got == {n: 1 for n in range(1, FULL_MESSAGES + 1)} and got_more == {n: 1 for n in taken},
          "bob got exactly the %d answered 200, once each: %d and %d arrived, %d of them refused ones"
          % (FULL_MESSAGES + len(taken), len(got), len(got_more), len(set(got_more) - set(taken))))
    end_with(server, 0)
    rows = history_rows(phase.args.history_reader, phase.user_dir)
    held, held_more = numbered_rows(rows, prefix), numbered_rows(rows, prefix + "-b")
    check(sorted(held) == list(range(1, FULL_MESSAGES + 1)) and sorted(held_more) == taken and
          all(len(r) == 1 for r in list(held.values()) + list(held_more.values())),
          "the history holds exactly the messages answered 200: %d and %d" % (len(held), len(held_more)))
    return "full: %d answered 200 kept, then %d more while the journal had room, %d answered 503; " \
           "nothing lost at a stop that could write nothing" % (FULL_MESSAGES, len(taken), len(refused))


def phase_bound(phase):
    prefix = PREFIXES["bound"]
    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 180" % done)
    server.run("expect-online bob")
    before = settled_resident_kb(server)
    with server.lock:
        seen = len(server.out)
    # The bound is reached about 5 s into the flood (500 messages at once,
    # then 20 a second); the flood goes on past it until alice's messages
    # went through and the memory was measured, however long a busy machine
    # makes that.
    flood = phase.peer(port, "mallory", "login", "chat-flood North - %d" % FLOOD_BYTES)
    server.wait_out(r"Chat messages of 'mallory' are refused \(503\) and not kept: 'mallory' added 2 MB of text "
                    r"to the history today", seconds=60)
    at_bound = settled_resident_kb(server)
    # alice's chat goes on meanwhile.
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 20 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 20, "alice's 20 answered 200 during the flood: %r" % sent)
    server.run('expect-sent bob "%s 20"' % prefix)
    after = settled_resident_kb(server)
    check(flood.process.poll() is None, "mallory's flood ended before alice's messages went through")
    flood.process.send_signal(signal.SIGTERM)
    flood_lines = flood.lines(120)
    open(done, "w").close()
    got = arrivals(bob.lines(), "alice", prefix)
    check(got == {n: 1 for n in range(1, 21)}, "bob got alice's 20 once each: %r" % got)
    with server.lock:
        said = [line for line in server.out[seen:] if "Chat messages of 'mallory' are refused" in line]
    report = [re.match(r"chat-flood sent \d+ in ([0-9.]+) s(.*)$", line) for line in flood_lines]
    report = [match for match in report if match]
    check(report, "mallory's flood reported: %r" % flood_lines[-3:])
    flooded_seconds = float(report[0].group(1))
    codes = dict((code, int(count)) for code, count in re.findall(r"(\S+):(\d+)", report[0].group(2)))
    end_with(server, 0)
    rows = history_rows(phase.args.history_reader, phase.user_dir)
    flooded = [row for row in rows if row[4] == "mallory"]
    kept_bytes = sum(len(row[6].encode("utf-8")) for row in flooded)
    check(SENDER_BYTES_PER_DAY - FLOOD_BYTES < kept_bytes <= SENDER_BYTES_PER_DAY,
          "mallory's messages kept stop at the bound: %d bytes in %d messages" % (kept_bytes, len(flooded)))
    check(codes.get("200", 0) - codes.get("lost", 0) <= len(flooded) <= codes.get("200", 0) + codes.get("lost", 0),
          "the history holds what was answered 200: %d held, answers %r" % (len(flooded), codes))
    check(len(said) == 1, "the refusal was said once in the minute: %r" % said)
    grown = (after - at_bound) / 1024.0
    check(grown < FLAT_MB, "the server's memory grew %.1f MB while the flood past the bound went on" % grown)
    return ("bound: mallory's flood %s, %d messages (%.2f MB) kept; server resident %.1f MB before, %.1f MB at the "
            "bound, %.1f MB once alice's messages went through, of %.0f s of flooding"
            % (" ".join("%s:%d" % item for item in sorted(codes.items())), len(flooded), kept_bytes / 1048576.0,
               before / 1024.0, at_bound / 1024.0, after / 1024.0, flooded_seconds))


def phase_offon(phase):
    prefix = PREFIXES["offon"]
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 30 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 30, "all 30 answered 200: %r" % sent)
    server.run("server off")
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    server.run('expect-sent bob "%s 30"' % prefix)
    phase.say(server, port, "אחרי ההפעלה מחדש")
    open(done, "w").close()
    got = arrivals(bob.lines(), "alice", prefix)
    check(got == {n: 1 for n in range(1, 31)}, "after off and on bob got the 30 once each: %r" % got)
    end_with(server, 0)
    return "offon: 30 queued, each once after off and on"


def phase_users(phase):
    prefix = PREFIXES["users"]
    server = phase.start()
    server.run("user add carol secret-c", "grant carol", "save")
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many carol 1 " + prefix).lines(), prefix)
    check(sent == {1: "200"}, "alice's message to carol answered 200: %r" % sent)
    server.run()
    server.process.send_signal(signal.SIGTERM)
    code = server.process.wait(TIMEOUT)
    check(code == 130, "SIGTERM ended the server with 130, not %d: %s" % (code, "\n".join(server.err)))
    err = printed(server, "err", r"^kvhost: stopped by SIGTERM")
    check(not any("could not save" in line for line in err), "nothing unsaved: %r" % err)

    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "carol-done")
    carol = phase.peer(port, "carol", "login", "wait-file %s 120" % done)
    server.run('expect-sent carol "%s 1"' % prefix)
    open(done, "w").close()
    got = arrivals(carol.lines(), "alice", prefix)
    check(got == {1: 1}, "carol logged in and got her message once: %r" % got)
    server.run("user add dave secret-d")
    end_with(server, 0)

    # A store that cannot be saved when the signal comes: every file the
    # process writes is limited to nothing from then on.
    server = phase.start()
    server.run("user add erin secret-e", 'kept-log "Remote Server"')
    server.wait_out(r"^kept-log Remote Server: ")
    subprocess.run(["prlimit", "--pid", str(server.process.pid), "--fsize=0"], check=True)
    server.process.send_signal(signal.SIGTERM)
    server.process.wait(TIMEOUT)
    err = printed(server, "err", r"^kvhost: stopped by SIGTERM")
    said = [line for line in err if "Remote_users.yff" in line]
    check(said and "File too large" in said[0], "the unsaved users store was named with why: %r" % err)
    return "users: carol, added before SIGTERM, logged in and got her message; an unsaved store said so"


def total_arrivals(*reports, sender="alice", prefix):
    counted = {}
    for lines in reports:
        for number, count in arrivals(lines, sender, prefix).items():
            counted[number] = counted.get(number, 0) + count
    return counted


def run_unwritable(station, *lines):
    """Sends the lines to a station that can write no file (so no `dump`
    mark) and waits until all of them held: a line that prints follows."""
    with station.lock:
        seen = len(station.out)
    station.send(*lines, 'kept-log "Remote Server"')
    station.wait_out(r"^kept-log Remote Server: ", since=seen, seconds=90)


def unwritable_server_on(server):
    with server.lock:
        seen = len(server.out)
    server.send("server on")
    return int(server.wait_out(r"^server ports: sip (\d+) ", since=seen).group(1))


def phase_fulldisk(phase):
    prefix = PREFIXES["fulldisk"]
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 30 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 30, "all 30 answered 200: %r" % sent)
    stop_killed(server)

    # No file may grow: the journal cannot be written anew. What the
    # server's own user writes goes to bob; a queue holds messages in order,
    # so had the 30 been queued they would have gone before it.
    server = phase.start(wrapper=("prlimit", "--fsize=0", "--"))
    port = unwritable_server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    run_unwritable(server, "expect-online bob", "say bob Vom Büro, während die Platte voll ist",
                   'expect-sent bob "Vom Büro, während die Platte voll ist" 30')
    open(done, "w").close()
    held = bob.lines()
    server.send("quit")
    server.process.wait(TIMEOUT)
    stop_lines = [line for line in printed(server, "out", r"could not be saved") if "could not be saved" in line]
    # Of the 31, only the server's own was never on disk.
    check(len(stop_lines) == 1 and re.search(r"; of its 31 messages, 1 written while its journal could not be "
                                             r"written is lost; the other 30 are kept as the start read them",
                                             stop_lines[0]),
          "the stop said truly where the history is: %r" % stop_lines)

    server = phase.start()
    port = server_on(server)
    bob = phase.peer(port, "bob", "login", "wait-file %s.again 120" % done)
    server.run('expect-sent bob "%s 30" 60' % prefix)
    open(done + ".again", "w").close()
    relayed = bob.lines()
    got = total_arrivals(held, relayed, prefix=prefix)
    check(got == {n: 1 for n in range(1, 31)},
          "bob got the 30 once each, none while the journal could not be written: %d arrived then, %d after; "
          "%d more than once" % (len(arrivals(held, "alice", prefix)), len(arrivals(relayed, "alice", prefix)),
                                 sum(1 for c in got.values() if c > 1)))

    # Again, and the files may grow while the server runs: the journal is
    # written within its next try, and the messages held back go.
    more = answers(phase.peer(port, "alice", "login", "send-many bob 20 %s-b" % prefix).lines(), prefix + "-b")
    check(list(more.values()) == ["200"] * 20, "all 20 answered 200: %r" % more)
    stop_killed(server)
    # A limit the process may lift itself, as room made on the disk does.
    server = phase.start(wrapper=("prlimit", "--fsize=0:unlimited", "--"))
    port = unwritable_server_on(server)
    with server.lock:
        seen = len(server.out)
    bob = phase.peer(port, "bob", "login", "wait-file %s.freed 120" % done)
    run_unwritable(server, "expect-online bob")
    subprocess.run(["prlimit", "--pid", str(server.process.pid), "--fsize=unlimited:unlimited"], check=True)
    server.wait_out(r"The chat history's journal .* is written again", since=seen, seconds=30)
    server.run('expect-sent bob "%s-b 20" 60' % prefix)
    open(done + ".freed", "w").close()
    freed = bob.lines()
    stop_killed(server)
    server = phase.start()
    port = server_on(server)
    last = phase.bob_until_said(server, port, "bob-last", "Πάλι εδώ")
    got = total_arrivals(freed, last, prefix=prefix + "-b")
    check(got == {n: 1 for n in range(1, 21)}, "bob got the 20 once each once the journal was written: %r" % got)
    end_with(server, 0)
    return "fulldisk: 30 held back while the journal could not be written, relayed once after; the stop said " \
           "they are kept; 20 relayed once when the files could grow again"


def phase_stored(phase):
    prefix = PREFIXES["stored"]
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 30 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 30, "all 30 answered 200: %r" % sent)
    end_with(server, 0)
    check(len(numbered_rows(history_rows(phase.args.history_reader, phase.user_dir), prefix)) == 30,
          "history.yff holds the 30")

    server = phase.start()
    port = server_on(server)
    more = answers(phase.peer(port, "alice", "login", "send-many bob 20 %s-b" % prefix).lines(), prefix + "-b")
    check(list(more.values()) == ["200"] * 20, "all 20 answered 200: %r" % more)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    server.run('expect-sent bob "%s 30" 60' % prefix, 'expect-sent bob "%s-b 20" 60' % prefix)
    open(done, "w").close()
    first = bob.lines()
    stop_killed(server)

    server = phase.start()
    port = server_on(server)
    again = phase.bob_until_said(server, port, "bob-again", "Nach dem Halt")
    stored, taken = total_arrivals(first, again, prefix=prefix), total_arrivals(first, again, prefix=prefix + "-b")
    check(stored == {n: 1 for n in range(1, 31)} and taken == {n: 1 for n in range(1, 21)},
          "bob got the 30 of history.yff and the 20 taken after once each: %d and %d arrived again after the kill"
          % (len(arrivals(again, "alice", prefix)), len(arrivals(again, "alice", prefix + "-b"))))
    end_with(server, 0)
    rows = history_rows(phase.args.history_reader, phase.user_dir)
    held = list(numbered_rows(rows, prefix).values()) + list(numbered_rows(rows, prefix + "-b").values())
    check(len(held) == 50 and all(len(r) == 1 and r[0][2] == "1" for r in held),
          "the history holds the 50 once each, marked sent: %d held, %d doubled" % (
              len(held), sum(1 for r in held if len(r) > 1)))
    return "stored: 30 of history.yff and 20 taken after relayed once across a kill, held once"


def phase_withdrawn(phase):
    text = PREFIXES["withdrawn"]
    fifo = os.path.join(phase.folder, "hold-taken-chat")
    os.mkfifo(fifo)
    # The stop cannot save the history: its journal stays, as a kill finds it.
    taken = os.path.join(phase.user_dir, "history.yff", "taken")
    os.makedirs(taken)
    fold = os.path.join(phase.folder, "hold-fold")
    os.mkfifo(fold)
    server = phase.start(env={"KV_TEST_HOLD_TAKEN_CHAT": fifo, "KV_TEST_HOLD_HISTORY_FOLD": fold})
    port = server_on(server)
    go = os.path.join(phase.folder, "alice-writes")
    alice = phase.peer(port, "alice", "login", "wait-file %s 60" % go, "try-message bob " + text)
    # Her login is handled whole by the server's window before the message
    # comes: while the transport holds the message its window could not
    # reach the transport.
    server.wait_out(r"Client alice connected to server")
    server.run("expect-online alice")
    open(go, "w").close()
    # Opened once the server holds the message on disk, unanswered.
    writer = open_fifo_writer(fifo, server, "held no message at the seam")
    with server.lock:
        seen = len(server.out)
    server.send("server off")
    # The stop closed the intake and waits at its seam: the message, let
    # go, finds the intake closed and is withdrawn before the stop saves.
    at_fold = open_fifo_writer(fold, server, "never came to fold its history")
    os.unlink(fold)
    os.close(writer)
    os.close(at_fold)
    server.wait_out(r"The chat history could not be saved .* kept and saved again at the next save", since=seen)
    server.wait_out(r"^log 2 Remote Server: Remote Server stopped", since=seen)
    answered = [line for line in alice.lines() if line.startswith("message ")]
    check(answered != ["message answered 200"], "the message held at the stop was not answered 200: %r" % answered)
    stop_killed(server)
    shutil.rmtree(os.path.dirname(taken))

    server = phase.start()
    server_on(server)
    end_with(server, 0)
    rows = [row for row in history_rows(phase.args.history_reader, phase.user_dir) if row[6] == text]
    check(not rows, "the next start does not hold the message withdrawn: %r" % rows)
    return "withdrawn: a message taken as the intake closed was answered %s and not held after a kill" % answered


def phase_synced(phase):
    prefix = PREFIXES["synced"]
    trace = os.path.join(phase.folder, "calls.trace")
    # The leak checker of a sanitizer build cannot work under a tracer.
    options = os.environ.get("ASAN_OPTIONS", "")
    server = phase.start(env={"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"},
                         wrapper=("strace", "-f", "--seccomp-bpf", "-qq", "-y", "-xx", "-s", "2048",
                                  "-e", "trace=pwrite64,fdatasync,sendto", "-e", "signal=none", "-o", trace, "--"))
    port = server_on(server)
    # Three 200s taken as lost on the way: their requests go again, and the
    # server answers each again, as it must any MESSAGE it has answered.
    sent = answers(phase.peer(port, "alice", "login", *["drop 200 MESSAGE"] * LOST_ANSWERS,
                              "send-many bob 40 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 40, "all 40 answered 200: %r" % sent)
    end_with(server, 0)
    # Each call as it starts and as it ends, in the order strace saw them.
    call = re.compile(r"^(\d+) +(pwrite64|fdatasync|sendto)\((\d+)<([^>]*)>(.*)$")
    resumed = re.compile(r"^(\d+) +<\.\.\. (pwrite64|fdatasync|sendto) resumed>.*\) += (-?\d+)")
    started = {}
    written = durable = 0
    message_ends = []
    answered = {}  # (Call-ID, CSeq) -> the first 200 to that request
    repeats = 0
    unequal = []
    late = []
    with open(trace, encoding="latin-1") as lines:
        for line in lines:
            match = call.match(line)
            if match:
                pid, name, rest = match.group(1), match.group(2), match.group(5)
                # strace -xx writes the descriptor's path in hexadecimal escapes too.
                path = bytes.fromhex(match.group(4).replace("\\x", "")).decode("utf-8", "replace")
                ours = path.endswith("/history.journal")
                if name == "sendto":
                    data = bytes.fromhex(re.match(r', "((?:\\x[0-9a-f]{2})*)', rest).group(1).replace("\\x", ""))
                    if data.startswith(b"SIP/2.0 200") and re.search(rb"\r\nCSeq: *\d+ MESSAGE\r\n", data):
                        request = (re.search(rb"\r\nCall-ID: *([^\r]*)\r\n", data).group(1),
                                   re.search(rb"\r\nCSeq: *(\d+) MESSAGE\r\n", data).group(1))
                        if request in answered:
                            repeats += 1
                            if data != answered[request]:
                                unequal.append(request[1].decode())
                            continue
                        answered[request] = data
                        # The journal holds every message answered so far.
                        if sum(1 for end in message_ends if end <= durable) < len(answered):
                            late.append(len(answered))
                    continue
                state = {"ours": ours}
                if name == "pwrite64" and ours:
                    data = re.match(r', "((?:\\x[0-9a-f]{2})*)", (\d+), (\d+)', rest)
                    state["type"] = bytes.fromhex(data.group(1)[32:36].replace("\\x", "")) if len(data.group(1)) >= 36 \
                        else b""
                    state["offset"] = int(data.group(3))
                if name == "fdatasync" and ours:
                    state["covers"] = written
                if "<unfinished ...>" in rest:
                    started[(pid, name)] = state
                    continue
                ended = re.search(r"\) += (-?\d+)", rest)
                if not ended:
                    continue  # cut off as the process ended ("= ?")
                result = int(ended.group(1))
            else:
                match = resumed.match(line)
                if not match:
                    continue
                pid, name, result = match.group(1), match.group(2), int(match.group(3))
                if (pid, name) not in started:
                    continue
                state = started.pop((pid, name))
            if not state["ours"] or result < 0:
                continue
            if name == "pwrite64":
                written = max(written, state["offset"] + result)
                if state["type"] == b"M":
                    message_ends.append(state["offset"] + result)
            elif name == "fdatasync":
                durable = max(durable, state["covers"])
    check(len(answered) == 40 and len(message_ends) >= 40,
          "the trace shows the 40 answers and their records: %d requests answered, %d records"
          % (len(answered), len(message_ends)))
    check(repeats >= LOST_ANSWERS, "the requests whose 200 was lost were answered again: %d repeats" % repeats)
    check(not unequal, "a repeated 200 differs from the first to its request (CSeq %s)" % ", ".join(unequal))
    check(not late, "every 200 went after the fdatasync of its message's record; these did not: %r" % late)
    return ("synced: 40 answers 200, each after the fdatasync of the journal holding its message; %d answered again "
            "alike" % repeats)


def write_history_text(path, total, start_serial=1, append=False):
    """Messages of alice's to the job of days long past, relayed, of `total`
    bytes of text in all, written to the journal at `path` (a new one, or
    appended). Answers the serial after the last."""
    now = int(time.time()) - 315964800 + 18  # GPS seconds
    piece = 1000000
    texts = []
    while total > 0:
        texts.append("%08d " % len(texts) + "x" * (min(piece, total) - 9))
        total -= min(piece, total)
    with open(path, "ab" if append else "wb") as out:
        if not append:
            out.write(b"KVCHATJ1" + journal_record(b"B" + struct.pack("<QQ", 0, 0xcbf29ce484222325)))
        for serial, text in enumerate(texts, start_serial):
            fields = b"".join(struct.pack("<I", len(value)) + value for value in (b"alice", b"North", text.encode()))
            out.write(journal_record(b"M" + struct.pack("<QIBBI", serial, 0, 1, 1, now - 400 * 86400) + fields))
    return start_serial + len(texts)


def phase_warn(phase):
    prefix = PREFIXES["warn"]
    journal = os.path.join(phase.user_dir, "history.journal")
    warning = r"^log 5 Remote Server: The chat history holds .* of text, past (\d+) % of the .* it keeps"
    # Just short of 80 %: alice's message of 3,000 bytes passes it.
    below = HISTORY_BYTES * WARNED_AT[0] // 100 - 1500
    serial = write_history_text(journal, below)
    server = phase.start()
    port = server_on(server)
    with server.lock:
        started = [line for line in server.out if re.search(warning, line)]
    check(not started, "no warning below 80 %%: %r" % started)
    sent = answers(phase.peer(port, "alice", "login", "send-many North 1 %s 3000" % prefix).lines(), prefix)
    check(sent == {1: "200"}, "alice's message answered 200: %r" % sent)
    first = server.wait_out(warning)
    check(first.group(1) == "80", "the warning names 80 %%: %r" % first.group(0))
    server.run()
    with server.lock:
        warned = [line for line in server.out if re.search(warning, line)]
    check(len(warned) == 1, "warned once: %r" % warned)
    stop_killed(server)

    # Just short of 95 %: the start warns of the 80 %, her message of the 95 %.
    added = HISTORY_BYTES * WARNED_AT[1] // 100 - 1500 - (below + 3000)
    write_history_text(journal, added, serial + 1000, append=True)
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many North 1 %s-b 3000" % prefix).lines(),
                   prefix + "-b")
    check(sent == {1: "200"}, "alice's second message answered 200: %r" % sent)
    server.wait_out(r"^log 5 Remote Server: The chat history holds .* past 95 % of the")
    server.run()
    with server.lock:
        warned = [line for line in server.out if re.search(warning, line)]
    check([re.search(warning, line).group(1) for line in warned] == ["80", "95"],
          "the start warned of 80 %%, the message of 95 %%: %r" % warned)
    stop_killed(server)
    os.unlink(journal)
    return "warn: %s; then %s" % (first.group(0), warned[-1])


def journal_record(payload):
    check = 0x811c9dc5
    for byte in payload:
        check = ((check ^ byte) * 0x01000193) & 0xFFFFFFFF
    return struct.pack("<II", len(payload), check) + payload


def write_journal(path, messages):
    """A journal, as a server killed before its first save leaves it, of
    `messages` (sender, addressee, text, time): written from its layout
    (collaboration/messages/history_journal.h), for the measurements of a
    full history."""
    with open(path, "wb") as out:
        out.write(b"KVCHATJ1" + journal_record(b"B" + struct.pack("<QQ", 0, 0xcbf29ce484222325)))
        for serial, (sender, addressee, text, time_seconds) in enumerate(messages, 1):
            fields = b"".join(struct.pack("<I", len(value)) + value
                              for value in (sender.encode(), addressee.encode(), text.encode()))
            out.write(journal_record(b"M" + struct.pack("<QIBBI", serial, 2, 0, 0, time_seconds) + fields))


def phase_daybound(phase):
    """By hand: mallory's flood of short messages until the day's 2,000."""
    server = phase.start()
    port = server_on(server)
    before = settled_resident_kb(server)
    started = time.monotonic()
    flood = phase.peer(port, "mallory", "login", "chat-flood North 100")
    server.wait_out(r"'mallory' added 2000 messages to the history today", seconds=180)
    reached = time.monotonic() - started
    at_bound = settled_resident_kb(server)
    flood_lines = flood.lines(240)
    after = settled_resident_kb(server)
    end_with(server, 0)
    flooded = [row for row in history_rows(phase.args.history_reader, phase.user_dir) if row[4] == "mallory"]
    check(len(flooded) == 2000, "mallory's messages stop at 2000: %d" % len(flooded))
    return ("daybound: %s; 2000 taken after %.0f s; server resident %.1f MB before, %.1f MB at the bound, %.1f MB "
            "after 100 s of flooding" % ([l for l in flood_lines if l.startswith("chat-flood")], reached,
                                         before / 1024.0, at_bound / 1024.0, after / 1024.0))


def phase_total(phase):
    """By hand: a history at the total bound (a journal written here), its
    start, the server's memory, a message past the bound, its stop."""
    count = int(os.environ.get("KV_HISTORY_MESSAGES", "500000"))
    size = int(os.environ.get("KV_HISTORY_TEXT", "100"))
    now = int(time.time()) - 315964800 + 18  # GPS seconds of a day long past
    write_journal(os.path.join(phase.user_dir, "history.journal"),
                  (("alice", "bob", ("%08d " % n).ljust(size, "x"), now - 400 * 86400 + n % 86400)
                   for n in range(count)))
    server = phase.start()
    started = time.monotonic()
    port = server_on(server)
    loaded = time.monotonic() - started
    resident = settled_resident_kb(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 3 past").lines(), "past")
    started = time.monotonic()
    end_with(server, 0)
    stopped = time.monotonic() - started
    with server.lock:
        said = [line for line in server.out if line.startswith("log 4 ")]
    return ("total: %d messages of %d bytes: started in %.1f s, resident %.1f MB, answers past it %r, stopped in "
            "%.1f s, history.yff %.1f MB; %r" % (count, size, loaded, resident / 1024.0, sent, stopped,
                                                 os.path.getsize(os.path.join(phase.user_dir, "history.yff")) /
                                                 1048576.0, said))


def scenario(args, root, stations):
    prepared = prepare(args, root, stations)
    return run_phases(args.phases, lambda name, ours: globals()["phase_" + name](
        Phase(args, prepared, os.path.join(root, name), name, ours)))


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "history-reader"), PHASES, HAND_PHASES)
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, "kvhistory-", lambda held: "remote history: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
