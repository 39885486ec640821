#!/usr/bin/python3
"""Every line a `kvhost session` prints is whole, though the script's lines
and the log lines of the modules' threads come at the same moments.

A remote server's session (a `kvhost session` process driven through
standard input, as the remote scripts drive it) switches its server on and
off 100 times, one busy process per core beside it; after each switch its
script prints a hundred lines ("undo: nothing to undo"), and a client logs
in to the last start. Each switch is a change of the job, for which the
delta test module's agent hands the host a session whose worker logs
("log 1 Session: Delta run started") while the script prints its ports
line and the lines after it: the moments at which a line written in pieces
meets another thread's line. Every line of both transcripts must be whole;
the ports line is the one scripts look for
(`^server ports: sip PORT file PORT$`), printed once for each start.

Usage: whole_lines_test.py --kvhost KVHOST --modules LIBDIR [--starts N] [--lines N]
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Station, check, remote_jobs, run_scenario  # noqa: E402

PORTS_LINE = re.compile(r"^server ports: sip (\d+) file \d+$")
PRINTED_LINE = "undo: nothing to undo"
# "log KIND SECTION: TEXT", whose text holds no start of another line.
LOG_LINE = re.compile(r"^log \d+ [A-Za-z][A-Za-z ]*: (.*)$")
ANOTHER_LINE = re.compile(r"log \d+ |server ports:|undo:")
# Standard output is read as it comes, a moment after it is written.
READ_SECONDS = 10


def cut_lines(station):
    """The lines of the station's transcript that are not whole."""
    cut = []
    for line in station.out:
        if PORTS_LINE.match(line) or line == PRINTED_LINE:
            continue
        log = LOG_LINE.match(line)
        if log is None or ANOTHER_LINE.search(log.group(1)):
            cut.append(line)
    return cut + ["(standard error) " + line for line in station.err]


def last_port(station, starts):
    """The SIP port of the station's ports line for start `starts`; None
    when fewer whole ports lines come."""
    deadline = time.monotonic() + READ_SECONDS
    with station.lock:
        while True:
            ports = [match for match in map(PORTS_LINE.match, station.out) if match]
            if len(ports) >= starts:
                return ports[starts - 1].group(1)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            station.lock.wait(left)


class BusyCores:
    """One busy process per core this test may use, at a lower priority."""

    def __init__(self):
        self.processes = [subprocess.Popen(["nice", "-n", "10", "/usr/bin/python3", "-c", "while True: pass"])
                          for _ in os.sched_getaffinity(0)]

    def stop(self):
        for process in self.processes:
            process.kill()
            process.wait()


def scenario(args, root, stations):
    # The delta test module hands the host a session of its own whenever a
    # change of the job closes, as engines do with follow-up work.
    registry, jobs = remote_jobs(args, root, ("server", "alice"), more_modules=("kvtest_delta",))

    busy = BusyCores()
    try:
        server = Station("server", root, registry, args.kvhost, jobs["server"], [])
        stations.append(server)
        alice = Station("alice", root, registry, args.kvhost, jobs["alice"], [])
        stations.append(alice)
        lines = ["user add alice secret-a", "grant alice"]
        for start in range(args.starts):
            if start:
                lines += ["server off"] + ["undo"] * args.lines
            lines += ["server on"] + ["undo"] * args.lines
        server.run(*lines)
        # A cut ports line of the last start leaves the client no port;
        # the transcripts say why below.
        port = last_port(server, args.starts)
        if port is not None:
            alice.run("connect 127.0.0.1:%s North alice secret-a" % port, "expect-online North")
            server.run("expect-online alice")
    finally:
        busy.stop()
    alice.quit()
    server.quit()
    cut = ["%s: %r" % (station.name, line) for station in (server, alice) for line in cut_lines(station)]
    starts = sum(1 for line in server.out if PORTS_LINE.match(line))
    check(not cut and starts == args.starts,
          "%d of %d starts printed a whole ports line; lines not whole:\n%s" % (starts, args.starts, "\n".join(cut)))
    return starts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvhost", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--starts", type=int, default=100)
    parser.add_argument("--lines", type=int, default=100)
    args = parser.parse_args()
    for name in ("kvhost", "modules"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    started = time.monotonic()
    code = run_scenario(scenario, args, "kvlines-",
                        lambda starts: "whole lines: the server's %d starts and the client printed whole lines only"
                        % starts, lines_shown=20)
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("%.1f s wall, %.1f s CPU of its processes and the busy ones"
          % (time.monotonic() - started, used.ru_utime + used.ru_stime))
    return code


if __name__ == "__main__":
    sys.exit(main())
