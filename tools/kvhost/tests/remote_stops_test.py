#!/usr/bin/python3
"""Chat in flight as a remote server stops, and the server started again on
the same job: a `kvhost session` server whose script comes through a FIFO,
with the session's test seam that holds its user-interface thread still, by
construction, while it waits for its next line (the test sees it blocked in
read() on the FIFO); its transport goes on answering meanwhile. alice, bob and carol are the
Python peer of tools/sip-peer, the wire's judge.

For each stop (`server off`, `quit`, a failing script line, SIGTERM):
- bob holds his answer to "X1", relayed to him, until the server's window
  stands still; then he acknowledges it;
- alice sends "X2" while the window stands still: the server answers it;
- the stop comes: the server's history (read back by the history reader)
  holds both, X1 marked sent;
- after `server off`, carol's "X3" is not answered 200 (the server keeps
  nothing now);
- the server started again (the same process after `server off`, a new one
  otherwise), bob logs in anew and a last message of alice's, sent after
  both, is acknowledged by him: X1 arrived at bob exactly once (his
  acknowledgement came before the stop), X2 at least once, X3 never.

Usage: remote_stops_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER
"""
import os
import shutil
import signal
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, Peer, ScriptedStation, Station, check, history_rows, path_arguments, \
    remote_jobs, run_phases, run_scenario, server_on  # noqa: E402

PASSWORDS = {"alice": "secret-a", "bob": "secret-b", "carol": "secret-c"}
STOPS = ("server off", "quit", "failing line", "SIGTERM")
# What alice writes, in the scripts each stop tries.
TEXTS = {
    "server off": ("测量结果已确认", "Καλημέρα, τα σημεία είναι έτοιμα", "Nach dem Halt: Grüße aus Süd"),
    "quit": ("Grüße vor dem Ende, Müller", "点位已经测完", "Nach dem Ende"),
    "failing line": ("Σημεία: Ωμέγα", "Straße Nr. 5 ist fertig", "After the line"),
    "SIGTERM": ("Station 7 is done", "站点七号完成了", "After the signal"),
}


def alice_says(args, root, port, text):
    """alice writes `text` to bob as her client sends it; the server must
    answer it 200."""
    lines = Peer(args, root, port, "alice", PASSWORDS["alice"], "login", "unicode-message bob - " + text).lines()
    check(not any(line.startswith("failed") for line in lines), "alice's %r was not answered 200: %r" % (text, lines))


def wait_for(path, what):
    deadline = time.time() + TIMEOUT
    while not os.path.exists(path):
        if time.time() > deadline:
            raise Failure("no %s within %d s" % (what, TIMEOUT))
        time.sleep(0.01)


def shed_signal(pid, number):
    """Waits until the process has taken the signal (its thread that waits for
    signals took it: it is no longer pending)."""
    deadline = time.time() + TIMEOUT
    bit = 1 << (number - 1)
    while time.time() < deadline:
        with open("/proc/%d/status" % pid) as status:
            pending = [int(line.split()[1], 16) for line in status if line.startswith(("ShdPnd:", "SigPnd:"))]
        if not any(mask & bit for mask in pending):
            return
        time.sleep(0.01)
    raise Failure("the server never took SIGTERM")


def arrivals(lines, text):
    return sum(1 for line in lines if line == "message alice bob " + text)


def try_stop(args, root, registry, prepared, stop, stations):
    x1, x2, x3 = TEXTS[stop]
    folder = os.path.join(root, stop.replace(" ", "-"))
    os.makedirs(os.path.join(folder, "server"))
    shutil.copytree(prepared["user"], os.path.join(folder, "server", "user"))
    job = os.path.join(folder, "server", "North.kvp")
    shutil.copy(prepared["job"], job)
    hold = os.path.join(folder, "bob-holds")

    server = ScriptedStation("server", folder, args, registry, job, stands_still=True)
    stations.append(server)
    port = server_on(server)
    bob = Peer(args, folder, port, "bob", PASSWORDS["bob"], "login", "hold-message %s 60" % hold,
               "wait-file %s.done 120" % hold)
    stations.append(bob)
    server.run("expect-online bob")
    if stop == "server off":
        # carol logs in now: once the server is off, no login is taken.
        carol = Peer(args, folder, port, "carol", PASSWORDS["carol"], "login", "wait-file %s.carol 120" % hold,
                     "try-message bob " + x3)
        stations.append(carol)
        server.run("expect-online carol")
    # X1 is taken and relayed while the window runs; bob holds his answer.
    server.send('expect-message alice "%s"' % x1)
    alice_says(args, folder, port, x1)
    server.run()
    wait_for(hold + ".held", "relay of X1 to bob")
    # The window stands still: bob's acknowledgement, then X2, reach the
    # transport in that order (one socket, one loop) and wait for it.
    server.wait_standing_still()
    open(hold, "w").close()
    wait_for(hold + ".answered", "acknowledgement of bob's")
    alice_says(args, folder, port, x2)

    if stop == "server off":
        server.run("server off")
        open(hold + ".carol", "w").close()
        carol_lines = carol.lines()
        check("message answered 200" not in carol_lines,
              "carol's message after the server stopped was answered 200: %r" % carol_lines)
    elif stop == "quit":
        server.send("quit")
        server.end(0)
    elif stop == "failing line":
        # A line that fails at once, without running the loop: the file exists.
        server.send("dump " + hold + ".held")
        server.end(2)
    else:
        server.process.send_signal(signal.SIGTERM)
        shed_signal(server.process.pid, signal.SIGTERM)
        server.end(130)
    open(hold + ".done", "w").close()
    before = bob.lines()

    rows = {(row[4], row[5], row[6]): row for row in history_rows(args.history_reader, server.user_dir)}
    check(("alice", "bob", x1) in rows and rows[("alice", "bob", x1)][2] == "1",
          "after %s the history holds X1 marked sent: %r" % (stop, rows.get(("alice", "bob", x1))))
    check(("alice", "bob", x2) in rows, "after %s the history holds X2, which the server answered: %r"
          % (stop, sorted(rows)))

    # Started again on the same job: what it owes bob goes to him, ahead of
    # a last message of alice's.
    if stop != "server off":
        server = ScriptedStation("server", folder, args, registry, job, stands_still=True)
        stations.append(server)
        marker = "restarted"
    else:
        marker = "on again"
    port = server_on(server)
    bob = Peer(args, folder, port, "bob", PASSWORDS["bob"], "login", "wait-file %s.again 120" % hold)
    stations.append(bob)
    server.run("expect-online bob")
    server.send('expect-sent bob "%s"' % marker)
    alice_says(args, folder, port, marker)
    server.run()
    open(hold + ".again", "w").close()
    after = bob.lines()
    got = before + after
    check(arrivals(got, x1) == 1, "after %s X1 arrived at bob %d times, not once: %r" % (stop, arrivals(got, x1), got))
    check(arrivals(got, x2) >= 1, "after %s X2 never arrived at bob: %r" % (stop, got))
    check(arrivals(got, x3) == 0, "after %s X3 arrived at bob: %r" % (stop, got))
    server.send("server off", "quit")
    server.end(0)
    return "%s: X1 %d, X2 %d" % (stop, arrivals(got, x1), arrivals(got, x2))


def scenario(args, root, stations):
    # The job and its users, made once: a session that saves the grants and
    # quits writes the users store.
    registry, jobs = remote_jobs(args, root, ("server",))
    prep = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(prep)
    prep.run(*["user add %s %s" % item for item in PASSWORDS.items()], *["grant " + name for name in PASSWORDS],
             "save")
    prep.quit()
    prepared = {"user": prep.user_dir, "job": jobs["server"]}
    # The stops run side by side, each with a server, a folder and ports of
    # its own: most of their time is waiting.
    return run_phases(STOPS, lambda stop, ours: try_stop(args, root, registry, prepared, stop, ours))


def main():
    args = path_arguments("kvhost", "modules", "sip-peer", "history-reader")
    return run_scenario(scenario, args, "kvstops-", lambda held: "remote stops: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
