#!/usr/bin/python3
"""A remote server as a `kvhost session` process on loopback under the floods
a peer without a password can send, judged from outside by the server
process's resident memory (VmRSS in /proc) and by the log lines it printed:

- INVITEs whose From user is 1,180 times `%01` (a name that holds a control
  character once decoded), 1,000 a second for two seconds from one address;
- the same from 1,000 addresses 127.1.x.y, as a forged source would send them;
- four file-port connections from 127.0.0.7 that log in as a user nobody
  knows and then send `Password` lines without end, opening a new
  connection whenever the server closes one.

Each flood may raise the server's resident memory by less than 16 MB, and
the log must hold the first refusal of each with its source address.

Under AddressSanitizer a freed block waits in a quarantine (256 MB) before
it is reused, which would show as resident memory that the server no longer
holds: the server runs with a small quarantine instead.

Usage: remote_floods_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import os
import select
import socket
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Failure, Station, check, path_arguments, remote_jobs, resident_kb,  # noqa: E402
                             reuse_freed_blocks_at_once, run_scenario)

MEMORY_BOUND_MB = 16
# Long enough that a server keeping what each refusal costs grows past the
# bound (about 20 MB a second for the INVITEs, 3 to 5 MB a second for the
# file port's lines under the sanitizer).
SIP_FLOOD_SECONDS = 2
FILE_PORT_FLOOD_SECONDS = 6
REFUSAL_WAIT_SECONDS = 20


def settled_resident_kb(station):
    """The resident size once the server has worked off what was sent: read
    until two readings half a second apart differ by less than 1 MB."""
    last = resident_kb(station.process.pid)
    for _ in range(20):
        station.run("sleep 500")
        now = resident_kb(station.process.pid)
        if abs(now - last) < 1024:
            return now
        last = now
    return last


def sip_flood(args, port, count, addresses):
    user = "%01" * 1180
    result = subprocess.run(["/usr/bin/python3", args.sip_peer, "--port", str(port), "--report", "/dev/stdout",
                             "--step", " ".join(["flood-refused", str(count), str(SIP_FLOOD_SECONDS), user] + addresses)],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure("the flooding peer failed: %s%s" % (result.stdout, result.stderr))
    return result.stdout.strip()


def file_port_flood(port, source, connections, seconds):
    """`connections` connections from `source` log in as "nobody" and send
    Password lines as fast as the server takes them; a closed one is opened
    again. Answers how many connections were opened in all."""
    opened = 0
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
                    sock.send(line)
                except BlockingIOError:
                    pass
                except OSError:
                    closed = True
            if closed:
                sock.close()
                socks[socks.index(sock)] = connect()
    for sock in socks:
        sock.close()
    return opened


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
    registry, jobs = remote_jobs(args, root, ("server",))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("user add alice secret-a", "grant alice", "server on")
    ports = server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    sip_port, file_port = int(ports.group(1)), int(ports.group(2))

    # One server for the three, within a minute: its log takes the first
    # five refusals of an address and twenty of all in a minute, so each
    # flood that follows another comes from addresses of its own, and the
    # one from a thousand addresses comes last.
    forged = ["127.1.%d.%d" % (i // 250, i % 250 + 1) for i in range(1000)]
    floods = [
        ("file-port Password lines from 127.0.0.7",
         lambda: "%d connections" % file_port_flood(file_port, "127.0.0.7", 4, FILE_PORT_FLOOD_SECONDS),
         "nobody", "(from 127.0.0.7)"),
        ("2,000 INVITEs from 127.0.0.1", lambda: sip_flood(args, sip_port, 2000, ["127.0.0.1"]),
         "holds control characters", "(from 127.0.0.1)"),
        ("2,000 INVITEs from 1,000 addresses", lambda: sip_flood(args, sip_port, 2000, forged),
         "holds control characters", "(from 127.1."),
    ]
    failures = []
    for name, flood, refusal, source in floods:
        before = settled_resident_kb(server)
        with server.lock:
            start = len(server.out)
        what = flood()
        # The server has worked on the flood once its first refusal is
        # printed; its memory is read when it has settled after that.
        refusals = logged_refusals(server, start, refusal)
        after = settled_resident_kb(server)
        grown = (after - before) / 1024.0
        print("%s (%s): resident %.1f MB before, %.1f MB after, %+.1f MB"
              % (name, what, before / 1024.0, after / 1024.0, grown))
        # Each flood is judged on its own, so that one run shows them all.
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


def main():
    args = path_arguments("kvhost", "modules", "sip-peer")
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, "kvfloods-",
                        "remote floods: every flood held the server's memory and was logged with its source",
                        lines_shown=40)

if __name__ == "__main__":
    sys.exit(main())
