#!/usr/bin/python3
"""A remote server as a `kvhost session` process on loopback under the floods
a peer without a password can send, judged from outside by the server
process's resident memory (VmRSS in /proc) and by the log lines it printed:

- INVITEs whose From user is 1,180 times `%01` (a name that holds a control
  character once decoded), 1,000 a second in floods of 2,000 from one
  address until the server answered 2,000 of them (however long a busy
  machine takes over them);
- the same from 1,000 addresses 127.1.x.y, as a forged source would send them;
- four file-port connections from 127.0.0.7 that log in as a user nobody
  knows and then send `Password` lines without end, opening a new
  connection whenever the server closes one.

Each attack reports the rate it reached; the INVITE floods fail in words
where theirs fell short.

Each flood may raise the server's resident memory by less than 16 MB, and
the log must hold the first refusal of each with its source address.

Under AddressSanitizer a freed block waits in a quarantine (256 MB) before
it is reused, which would show as resident memory that the server no longer
holds: the server runs with a small quarantine instead.

Usage: remote_floods_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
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
# Big enough that a server keeping what each refusal costs grows past the
# bound (about 20 MB for 2,000 INVITEs, 3 to 5 MB a second for the file
# port's lines under the sanitizer). The INVITEs are counted, not timed: a
# slow machine makes no smaller attack of them.
SIP_FLOOD_TAKEN = 2000
SIP_FLOOD_RATE = 1000
FILE_PORT_FLOOD_SECONDS = 6
# The least rate the INVITE floods must be sent at: a flood much slower
# than a fast peer's is not the attack the bound was set for.
SIP_RATE_FLOOR = 500
REFUSAL_WAIT_SECONDS = 20


def sip_flood(args, port, taken, addresses):
    """Floods of INVITEs until the server answered `taken`; the peer's
    report, and the rate its floods were sent at."""
    user = "%01" * 1180
    step = ["refused-taken", str(taken), str(taken), "%g" % (taken / SIP_FLOOD_RATE), user] + addresses
    try:
        result = subprocess.run(["/usr/bin/python3", args.sip_peer, "--port", str(port), "--report", "/dev/stdout",
                                 "--step", " ".join(step)], capture_output=True, text=True, timeout=seconds_left())
    except subprocess.TimeoutExpired as expired:
        raise Failure("the flooding peer from %s was not done before the entry's end: %s"
                      % (addresses[0], (expired.stdout or b"").decode("latin-1")[-500:]))
    if result.returncode != 0:
        raise Failure("the flooding peer failed: %s%s" % (result.stdout, result.stderr))
    report = result.stdout.strip()
    reached = re.search(r"refused-taken sent (\d+) answered (\d+) .*: (\d+) a second", report)
    if reached is None:
        raise Failure("the flooding peer reported %r" % report)
    return report, int(reached.group(3)), SIP_RATE_FLOOR


def file_port_flood(port, source, connections, seconds):
    """`connections` connections from `source` log in as "nobody" and send
    Password lines as fast as the server takes them; a closed one is opened
    again. Answers what it did, and its rate (MB a second) with no least
    one."""
    opened = taken = 0
    start = time.monotonic()
    line = b"Password 0123456789abcdef0123456789abcdef\n" * 64

    def connect():
        nonlocal opened
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((source, 0))
        sock.connect(("127.0.0.1", port))
        sock.sendall(b"Login nobody\n")
        sock.setblocking(False)
        opened += 1
        return sock

    socks = [connect() for _ in range(connections)]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        _, writable, _ = select.select(socks, socks, [], 0.05)
        for sock in list(socks):
            closed = False
            try:
                while sock.recv(65536):
                    pass
                closed = True
            except BlockingIOError:
                pass
            except OSError:
                closed = True
            if not closed and sock in writable:
                try:
                    taken += sock.send(line)
                except BlockingIOError:
                    pass
                except OSError:
                    closed = True
            if closed:
                sock.close()
                socks[socks.index(sock)] = connect()
    for sock in socks:
        sock.close()
    seconds = time.monotonic() - start
    rate = taken / 1048576.0 / max(seconds, 0.001)
    return ("%.0f MB over %d connections in %.1f s, %.1f MB a second" % (taken / 1048576.0, opened, seconds, rate),
            rate, 0)


def printed_lines(station, start):
    with station.lock:
        return station.out[start:]


def logged_refusals(station, start, refusal):
    """The refusal lines printed since `start`. On a busy machine the server
    may work off a flood's datagrams well after they were sent: its session
    prints what reached it while it works off its script, so it is given
    some moments more."""
    deadline = time.monotonic() + REFUSAL_WAIT_SECONDS
    while True:
        refusals = [line for line in printed_lines(station, start)
                    if line.startswith("log 4 Remote Server: ") and refusal in line]
        if refusals or time.monotonic() > deadline:
            return refusals
        station.run("sleep 500")


def scenario(args, root, stations):
    server, sip_port, file_port = server_station(args, root, stations, "user add alice secret-a", "grant alice")

    # One server for the three, within a minute: its log takes the first
    # five refusals of an address and twenty of all in a minute, so each
    # flood that follows another comes from addresses of its own, and the
    # one from a thousand addresses comes last.
    forged = ["127.1.%d.%d" % (i // 250, i % 250 + 1) for i in range(1000)]
    floods = [
        ("file-port Password lines from 127.0.0.7",
         lambda: file_port_flood(file_port, "127.0.0.7", 4, FILE_PORT_FLOOD_SECONDS),
         "nobody", "(from 127.0.0.7)"),
        ("2,000 INVITEs from 127.0.0.1", lambda: sip_flood(args, sip_port, SIP_FLOOD_TAKEN, ["127.0.0.1"]),
         "holds control characters", "(from 127.0.0.1)"),
        ("2,000 INVITEs from 1,000 addresses", lambda: sip_flood(args, sip_port, SIP_FLOOD_TAKEN, forged),
         "holds control characters", "(from 127.1."),
    ]
    failures = []
    for name, flood, refusal, source in floods:
        before = settled_resident_kb(server)
        with server.lock:
            start = len(server.out)
        what, rate, floor = flood()
        # The server has worked on the flood once its first refusal is
        # printed; its memory is read when it has settled after that.
        refusals = logged_refusals(server, start, refusal)
        after = settled_resident_kb(server)
        grown = (after - before) / 1024.0
        print("%s (%s): resident %.1f MB before, %.1f MB after, %+.1f MB"
              % (name, what, before / 1024.0, after / 1024.0, grown))
        # Each flood is judged on its own, so that one run shows them all.
        if rate < floor:
            failures.append("%s reached %g a second, short of the %g the bound is judged at" % (name, rate, floor))
        if not refusals or source not in refusals[0]:
            failures.append("%s: no refusal naming %s was logged; the last lines printed: %r"
                            % (name, source, [line[:200] for line in printed_lines(server, start)[-3:]]))
        elif len(refusals[0]) > 400:
            failures.append("%s: the refusal's line holds %d characters" % (name, len(refusals[0])))
        if grown >= MEMORY_BOUND_MB:
            failures.append("%s raised the server's resident memory by %.1f MB" % (name, grown))
    server.run("server off")
    server.quit()
    check(not failures, "\n".join(failures))


if __name__ == "__main__":
    sys.exit(run_flood_script(scenario, "kvfloods-",
                              "remote floods: every flood held the server's memory and was logged with its source"))
