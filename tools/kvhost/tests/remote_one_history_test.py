#!/usr/bin/python3
"""Two remote servers on one user folder: the jobs North and Field served
under one account share its chat history ("history.yff" and its journal).
The server started first holds the history; the one started second says in
its log that another server holds it, answers chat 503, and its start and
its stop leave the history's files alone.

For each way of ending them (both by `quit`, both by SIGKILL, both by
SIGTERM; the holder first or last), alice (the Python peer of
tools/sip-peer) writes to bob, who is away, through both servers. A server
of North started afterwards on its own, and stopped, holds in its
history.yff (read by the history reader) every message answered 200 exactly
once, and none answered otherwise.

`server off` in the holder's session, its process still up, lets the history
go: a second server started then takes chat (200), and the holder's `server
on` says another server holds the history and answers 503; every message
answered 200 through either is kept once.

Usage: remote_one_history_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import threading

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, Peer, Station, answers, check, history_rows, path_arguments, \
    remote_jobs, run_scenario, server_on  # noqa: E402

PASSWORDS = {"alice": "secret-a", "bob": "secret-b"}
# Each way: how both servers end, and which ends first.
WAYS = (("quit", "holder first"), ("SIGKILL", "second first"), ("SIGTERM", "holder first"))
# What alice writes through each server: a word of one script, numbered.
PREFIXES = {"server": "Grüße-aus-Nord", "field": "Καλημέρα-από-το-πεδίο"}
JOBS = {"server": "North", "field": "Field"}
MESSAGES = 20


def numbered_rows(rows, prefix):
    """{N: count} of the history's messages "PREFIX N"."""
    found = {}
    for row in rows:
        match = re.match(r"^%s (\d+)\.*$" % re.escape(prefix), row[6])
        if match:
            found[int(match.group(1))] = found.get(int(match.group(1)), 0) + 1
    return found


def prepare(args, root, stations):
    """A registry, the jobs North and Field, and one user folder whose users
    store knows alice and bob, each granted both jobs."""
    folder = os.path.join(root, "prepared")
    os.makedirs(folder)
    registry, jobs = remote_jobs(args, folder, ("server", "field"))
    user_dir = os.path.join(folder, "user")
    for name in ("server", "field"):
        station = Station(name, folder, registry, args.kvhost, jobs[name], [], user_dir=user_dir)
        stations.append(station)
        lines = ["user add %s %s" % (user, PASSWORDS[user]) for user in PASSWORDS] if name == "server" else []
        station.run(*lines, *["grant " + user for user in PASSWORDS], "save")
        station.quit()
    return folder


def end(server, how):
    if how == "SIGKILL":
        server.process.kill()
        server.process.wait()
        return
    if how == "quit":
        server.send("quit")
        expected = 0
    else:
        server.process.send_signal(signal.SIGTERM)
        expected = 130
    try:
        code = server.process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end at %s" % (server.name, how))
    check(code == expected, "%s ended by %s with %d, not %d: %s" % (server.name, how, code, expected,
                                                                     "\n".join(server.err)))


def way(args, prepared, folder, how, order, stations):
    shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
    registry = os.path.join(folder, "registry.reg")
    user_dir = os.path.join(folder, "user")
    journal = os.path.join(user_dir, "history.journal")

    def start(name):
        station = Station(name, folder, registry, args.kvhost, os.path.join(folder, name, JOBS[name] + ".kvp"), [],
                          user_dir=user_dir)
        stations.append(station)
        return station

    holder = start("server")
    holder_port = server_on(holder)
    held = os.stat(journal)
    second = start("field")
    with second.lock:
        seen = len(second.out)
    second_port = server_on(second)
    said = second.wait_out(r"^log 4 Remote Server: The chat history .* is held by another server",
                           since=seen).group(0)
    check(os.stat(journal).st_ino == held.st_ino, "the second server's start left the holder's journal alone")

    sent = {}
    for name, port in (("server", holder_port), ("field", second_port)):
        peer = Peer(args, folder, port, "alice", PASSWORDS["alice"], "login",
                    "send-many bob %d %s" % (MESSAGES, PREFIXES[name]), job=JOBS[name])
        stations.append(peer)
        sent[name] = answers(peer.lines(), PREFIXES[name])
    check(sent["server"] == {n: "200" for n in range(1, MESSAGES + 1)},
          "the holder answered alice's %d 200: %r" % (MESSAGES, sent["server"]))
    check(sent["field"] == {n: "503" for n in range(1, MESSAGES + 1)},
          "the second server answered alice's %d 503: %r" % (MESSAGES, sent["field"]))

    first, last = (holder, second) if order == "holder first" else (second, holder)
    end(first, how)
    if first is second:
        check(os.path.exists(journal) and os.stat(journal).st_ino == held.st_ino,
              "the second server's stop left the holder's journal alone")
    end(last, how)

    checker = start("server")
    server_on(checker)
    end(checker, "quit")
    rows = history_rows(args.history_reader, user_dir)
    kept = {name: numbered_rows(rows, PREFIXES[name]) for name in PREFIXES}
    for name in PREFIXES:
        answered = sorted(n for n, code in sent[name].items() if code == "200")
        check(kept[name] == {n: 1 for n in answered},
              "%s: every message %s answered 200 kept once, no other: %d answered 200, %d kept, %d of them more "
              "than once, %d answered otherwise" % (how, JOBS[name], len(answered), len(kept[name]),
                                                     sum(1 for c in kept[name].values() if c > 1),
                                                     len(set(kept[name]) - set(answered))))
    return "%s (%s): %d answered 200 by the holder kept once, %d answered 503 by the second; its log: %s" % (
        how, order, MESSAGES, MESSAGES, said)


def off_way(args, prepared, folder, stations):
    """`server off` in the holder's session, its process still up: the
    second server takes the history, and the holder's `server on` finds it
    held."""
    shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
    registry = os.path.join(folder, "registry.reg")
    user_dir = os.path.join(folder, "user")
    held_line = r"^log 4 Remote Server: The chat history .* is held by another server"

    def start(name):
        station = Station(name, folder, registry, args.kvhost, os.path.join(folder, name, JOBS[name] + ".kvp"), [],
                          user_dir=user_dir)
        stations.append(station)
        return station

    def send(port, name, prefix, count=MESSAGES):
        peer = Peer(args, folder, port, "alice", PASSWORDS["alice"], "login",
                    "send-many bob %d %s" % (count, prefix), job=JOBS[name])
        stations.append(peer)
        return answers(peer.lines(), prefix)

    holder = start("server")
    holder_port = server_on(holder)
    sent = {"server": send(holder_port, "server", PREFIXES["server"])}
    holder.run("server off")
    second = start("field")
    second_port = server_on(second)
    sent["field"] = send(second_port, "field", PREFIXES["field"])
    with second.lock:
        refused = [line for line in second.out if re.search(held_line, line)]
    check(not refused, "the second server took the history the holder let go at `server off`: %r" % refused)
    for name in PREFIXES:
        check(sent[name] == {n: "200" for n in range(1, MESSAGES + 1)},
              "%s answered alice's %d 200: %r" % (JOBS[name], MESSAGES, sent[name]))
    with holder.lock:
        seen = len(holder.out)
    holder_port = server_on(holder)
    said = holder.wait_out(held_line, since=seen).group(0)
    late = send(holder_port, "server", "Zu-spät", 1)
    check(late == {1: "503"}, "the first server, on again, refused chat: %r" % late)
    end(second, "quit")
    end(holder, "quit")

    checker = start("server")
    server_on(checker)
    end(checker, "quit")
    rows = history_rows(args.history_reader, user_dir)
    for name in PREFIXES:
        kept = numbered_rows(rows, PREFIXES[name])
        check(kept == {n: 1 for n in range(1, MESSAGES + 1)},
              "server off: each of the %d %s answered kept once: %d kept, %d more than once"
              % (MESSAGES, JOBS[name], len(kept), sum(1 for c in kept.values() if c > 1)))
    check(not numbered_rows(rows, "Zu-spät"), "the message refused 503 is kept nowhere")
    return "server off, its process up: %d answered 200 by each kept once; on again: %s" % (MESSAGES, said)


def scenario(args, root, stations):
    prepared = prepare(args, root, stations)
    held, failed = {}, {}

    def run(how, order):
        ours = []
        try:
            held[how] = way(args, prepared, os.path.join(root, how), how, order, ours)
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            servers = [station for station in ours if isinstance(station, Station)]
            failed[how] = "%s: %s\n%s" % (how, failure, "\n".join(
                "---- %s stdout\n%s\n---- stderr\n%s" % (station.name, "\n".join(station.out[-25:]),
                                                        "\n".join(station.err[-10:])) for station in servers))
        finally:
            for station in ours:
                station.kill()

    def run_off():
        ours = []
        try:
            held["server off"] = off_way(args, prepared, os.path.join(root, "off"), ours)
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            servers = [station for station in ours if isinstance(station, Station)]
            failed["server off"] = "server off: %s\n%s" % (failure, "\n".join(
                "---- %s stdout\n%s\n---- stderr\n%s" % (station.name, "\n".join(station.out[-25:]),
                                                        "\n".join(station.err[-10:])) for station in servers))
        finally:
            for station in ours:
                station.kill()

    threads = [threading.Thread(target=run, args=(how, order)) for how, order in WAYS]
    threads.append(threading.Thread(target=run_off))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    ways = [how for how, _ in WAYS] + ["server off"]
    check(not failed, "\n".join(failed[how] for how in ways if how in failed))
    return [held[how] for how in ways]


def main():
    args = path_arguments("kvhost", "modules", "sip-peer", "history-reader")
    return run_scenario(scenario, args, "kvonehistory-", lambda held: "one history: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
