#!/usr/bin/python3
"""A remote server and two remote clients as `kvhost session` processes on
loopback, each with its own user folder, run folder, FileTmp and free ports,
driven line by line through standard input as a user would work them:

- logins: a wrong password is refused (403, in the client's words), the right one
  admitted; presence and the user lists (expect-online, expect-offline);
- chat: client to client relayed by the server, both ways, client to server
  and server to client, with the sent flags, each client writing under the
  user it logged in as with only its partners' conversations open, a
  client's message history opened from its message centre ("Read history")
  and its rows read, a row answered with Reply or Forward from the
  history's menu and the conversation the session dialog brings up read
  (on the server, a relayed row answers with nothing), and the server's
  history read back by the history reader written from the storage format;
- a file from the server to a client, compared with sha256sum; a client's
  own send-file refused at once in words (the send-files dialog offers a
  client no receiver), with nothing heard at the server;
- a change file written by the exchange-XML exporter in change mode (the
  demo's `make_sample_job --change-adding-point`) under a name the server
  does not take, placed into the server job's incoming folder: imported
  once, no undo step, `kvhost project dump` of the saved job lists the
  point, xmllint reads the file the save moved to the history;
- under umask 022, what holds passwords, messages or received files is its
  owner's alone: the users and history stores 0600, FileTmp 0700 (made by
  the session itself) with its files 0600.

Usage: remote_sessions_test.py --kvhost KVHOST --modules LIBDIR
       --sample-job MAKE_SAMPLE_JOB --history-reader HISTORY_READER
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

import olefile

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (TIMEOUT, Failure, check, remote_jobs, run_kvhost, run_scenario, sha256,  # noqa: E402
                             station_starter)

def check_mode(path, mode):
    found = os.stat(path).st_mode & 0o777
    check(found == mode, "%s has mode %o, not %o" % (path, found, mode))


def check_history(station, users, expected):
    """The history the station printed last for `users` lists exactly the
    (sender, receiver, text) rows expected, in order, each with its time."""
    header = "history of %s: " % users
    station.wait_out("^" + re.escape(header))
    deadline = time.time() + TIMEOUT
    with station.lock:
        while True:
            start = max(i for i, line in enumerate(station.out) if line.startswith(header))
            count = int(re.match(r"(\d+) messages?$", station.out[start][len(header):]).group(1))
            rows = station.out[start + 1:start + 1 + count]
            if len(rows) == count or time.time() > deadline:
                break
            station.lock.wait(0.5)
    rows = [line[len("history: "):].split("\t") if line.startswith("history: ") else [line] for line in rows]
    check(len(rows) == count and all(len(row) == 5 and row[0] for row in rows),
          "%d history rows, each with a time and four cells: %r" % (count, rows))
    found = [tuple(row[1:4]) for row in rows]
    check(found == expected, "the history of %s lists %r, not %r" % (users, found, expected))


def answer(station, line, expected):
    """Runs a `reply` or `forward` line and checks what it printed of the
    session dialog: `expected` is shown(...) or ["VERB: nothing opened"]."""
    verb = line.split()[0]
    with station.lock:
        before = len(station.out)
    station.run(line)
    deadline = time.time() + TIMEOUT
    with station.lock:
        while True:
            printed = [text for text in station.out[before:] if text.startswith((verb + ":", verb + " "))]
            if len(printed) >= len(expected) or time.time() > deadline:
                break
            station.lock.wait(0.5)
    check(printed == expected, "%s showed %r, not %r" % (line, printed, expected))


def shown(verb, caption, receivers, text):
    """The lines of a conversation the session dialog brought up: its
    caption, its ticked receivers and its input."""
    return ["%s: %s" % (verb, caption), "%s receivers: %s" % (verb, ", ".join(receivers) or "none"),
            "%s text: %s" % (verb, text)]


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice", "bob"))

    start = station_starter(args, root, registry, jobs, stations)

    # The server: its users, their grants, then switched on.
    server = start("server")
    server.run('user add alice secret-a "Alice Adams"', "user add bob secret-b", "grant alice", "grant bob",
               "server on")
    ports = server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    sip_port = int(ports.group(1))
    check(sip_port != 0 and int(ports.group(2)) != 0, "the server listens on ports of its own")
    address = "127.0.0.1:%d" % sip_port

    alice = start("alice")
    bob = start("bob")
    # A wrong password is refused with 403; the client is idle again and
    # logs in with the right one.
    bob.send("connect %s North bob not-his" % address)
    bob.wait_out(r"Remote Client not connected: the login was refused: wrong password for the user 'bob' \(403\)")
    alice.run("connect %s North alice secret-a" % address, "expect-online North")
    bob.run("connect %s North bob secret-b" % address, "expect-online North")
    # Presence: the server sees both, each client sees the other through
    # the server's user lists.
    server.run("expect-online alice", "expect-online bob")
    alice.run("expect-online bob")
    bob.run("expect-online alice")

    # Chat both ways between the clients, relayed by the server; client to
    # server and server to client.
    alice.run("say bob Good morning, bob")
    bob.run('expect-message alice "Good morning, bob"')
    server.run('expect-message alice "Good morning, bob"', 'expect-sent bob "Good morning, bob"')
    alice.run('expect-sent bob "Good morning, bob"')
    bob.run("say alice Morning, alice")
    alice.run('expect-message bob "Morning, alice"')
    bob.run('expect-sent alice "Morning, alice"')
    # Each client chats under the user it logged in as (not the option's
    # default), and only the conversation of the two parties is open.
    alice.run('expect-written alice bob "Good morning, bob" 5')
    bob.run('expect-written bob alice "Morning, alice" 5')
    alice.run("expect-tabs bob")
    bob.run("expect-tabs alice")
    # The exchange read back as alice reads it: bob chosen in her message
    # centre, "Read history" from its menu, the view's rows printed.
    alice.run("history bob")
    check_history(alice, "bob", [("alice", "bob", "Good morning, bob"), ("bob", "alice", "Morning, alice")])
    alice.run("say North A word for the office")
    server.run('expect-message alice "A word for the office"')
    alice.run('expect-sent North "A word for the office"')
    # Answering from the history as alice does: North and bob chosen, "Read
    # history", a row selected and Reply or Forward chosen from the list's
    # menu. Reply opens the conversation with the row's other party, ticked
    # as its receiver, its input empty; Forward a conversation of no party
    # with nobody ticked and the row's text in its input.
    alice.run("history North bob")
    check_history(alice, "North, bob", [("alice", "bob", "Good morning, bob"), ("bob", "alice", "Morning, alice"),
                                        ("alice", "North", "A word for the office")])
    answer(alice, "reply 3", shown("reply", "North", ["North"], ""))
    answer(alice, "reply 2", shown("reply", "bob", ["bob"], ""))
    answer(alice, "forward 1", shown("forward", "Forward session", [], "Good morning, bob"))
    # On the server the clients' exchange was relayed: a reply to it opens
    # nothing; a reply to what alice wrote to the office opens her.
    server.run("history alice bob")
    check_history(server, "alice, bob", [("alice", "bob", "Good morning, bob"), ("bob", "alice", "Morning, alice"),
                                         ("alice", "North", "A word for the office")])
    answer(server, "reply 2", ["reply: nothing opened"])
    answer(server, "reply 3", shown("reply", "alice", ["alice"], ""))
    server.run("say bob From the office")
    bob.run('expect-message North "From the office"')
    server.run('expect-sent bob "From the office"')

    # A file from the server to bob, judged by sha256sum.
    sent = os.path.join(root, "survey data.bin")
    with open(sent, "wb") as out:
        out.write(hashlib.sha256(b"seed").digest() * 40000)
    digest = sha256(sent)
    server.run('send-file bob "%s" the survey of today' % sent)
    bob.run('expect-file "survey data.bin" %s 120' % digest, seconds=150)
    received = bob.wait_out(r"^file: survey data\.bin\t(.*)$").group(1)
    check(received.startswith(bob.file_tmp + "/"), "the received file stays in bob's FileTmp: " + received)
    check(sha256(received) == digest, "the received file has the sent file's SHA-256")
    check_mode(bob.file_tmp, 0o700)
    check_mode(received, 0o600)

    # Presence when a client logs out.
    bob.run("disconnect")
    server.run("expect-offline bob")
    alice.run("expect-offline bob")

    # A change file adding DEMO-1, written under a name the server does not
    # take and handed over into the incoming folder under its own name.
    change = os.path.join(root, "change-1.part")
    subprocess.run([args.sample_job, "--change-adding-point", "DEMO-1", change], check=True, timeout=TIMEOUT)
    server.run("place-in %s change-1.xml" % change, "expect-point DEMO-1 30", "undo", "save")
    server.wait_out(r"^undo: nothing to undo$", seconds=5)  # the import left no undo step

    # A client sends no files: they go out from the server's job alone. The
    # send-files dialog offers alice no receiver and says why, so her line
    # fails at once with those words; the server hears of nothing.
    refused = os.path.join(root, "Änderung Süd.xml")
    with open(refused, "w", encoding="utf-8") as out:
        out.write("<Änderung/>")
    with server.lock:
        server_lines = len(server.out)
    alice.send('send-file North "%s" für das Büro' % refused)
    try:
        code = alice.process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("alice's send-file of a client neither sent nor refused anything")
    check(code == 2, "alice's session ended %d, not 2, at her send-file:\n%s" % (code, "\n".join(alice.err)))
    with alice.lock:
        said = [line for line in alice.err if "send-file North" in line]
    check(len(said) == 1 and said[0].endswith(
        ": the send-files dialog offers no receiver: No receivers: files are sent only from a job that the remote "
        "server serves here, and this job is not served."), "alice's refusal in words: %r" % alice.err)
    server.run("expect-offline alice")  # her session ended with its line
    with server.lock:
        heard = [line for line in server.out[server_lines:] if "Änderung" in line or "File '" in line]
    check(not heard, "the server heard of a file alice never sent: %r" % heard)

    server.run("server off")
    for station in (bob, server):
        station.quit()

    # The saved server job, read once the server let it go; its grants name
    # remote users of the server's user folder, which a load elsewhere could
    # not bind (a warning, exit 3).
    dump = run_kvhost(args, registry, "project", "dump", jobs["server"], user_dir=server.user_dir)
    check(len(re.findall(r"^Point\tDEMO-1\b", dump, re.M)) == 1, "the saved job holds DEMO-1 once:\n" + dump)
    history_copy = jobs["server"] + ".data/in.history/change-1.xml"
    check(os.path.isfile(history_copy), "the save moved the imported file into the history folder")
    subprocess.run(["xmllint", "--noout", history_copy], check=True)

    # The users added in the session went to the users store at exit.
    users_store = os.path.join(server.user_dir, "Remote_users.yff")
    check(os.path.isfile(users_store) and olefile.isOleFile(users_store),
          "the users store was written as a compound file at exit")
    check_mode(users_store, 0o600)

    # The server's history: every message with its direction and sent flag.
    history = os.path.join(server.user_dir, "history.yff")
    check_mode(history, 0o600)
    read = subprocess.run(["/usr/bin/python3", args.history_reader, history], capture_output=True, text=True)
    check(read.returncode == 0, "the history reads back: " + read.stderr)
    rows = [line.split("\t") for line in read.stdout.splitlines()]
    kept = {(row[4], row[5], row[6]): (row[0], row[2]) for row in rows}
    expected = {
        ("alice", "bob", "Good morning, bob"): ("2", "1"),   # transit, relayed and acknowledged
        ("bob", "alice", "Morning, alice"): ("2", "1"),
        ("alice", "North", "A word for the office"): ("0", "0"),  # incoming
        ("North", "bob", "From the office"): ("1", "1"),     # the server's own, sent
    }
    for key, value in expected.items():
        check(kept.get(key) == value, "history holds %r as (direction, sended) %r, not %r\n%s"
              % (key, value, kept.get(key), read.stdout))
    passwords = [line for station in (server, alice, bob) for line in station.out if "secret-" in line]
    check(not passwords, "no password is logged: %r" % passwords)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvhost", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--sample-job", required=True)
    parser.add_argument("--history-reader", required=True)
    args = parser.parse_args()
    for name in ("kvhost", "modules", "sample_job", "history_reader"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for tool in ("sha256sum", "xmllint"):
        if shutil.which(tool) is None:
            print("%s is needed to judge the run" % tool, file=sys.stderr)
            return 1
    # The usual umask, under which files are readable by all unless made
    # otherwise.
    os.umask(0o022)
    return run_scenario(scenario, args, "kvremote-",
                        "remote sessions: login, refusal, presence, chat, file and change file held")

if __name__ == "__main__":
    sys.exit(main())
