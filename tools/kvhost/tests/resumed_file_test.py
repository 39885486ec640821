#!/usr/bin/python3
"""A file the server sends to a client resumes after the client was killed:
a remote server and a remote client as `kvhost session` processes on
loopback (own ports, user folder and FileTmp). The server sends a 50 MB file
of random bytes at a throttled rate (the test seam KV_TEST_FILE_SEND_RATE);
while 10-90 % of it has arrived (the size of the part file in the client's
FileTmp) the client is killed with SIGKILL. A new client process with the
same user folder and FileTmp logs in again, the server sends the same file
again, and the client's copy has the SHA-256 `sha256sum` gives the original.
The acceptances both sides traced (KV_TEST_FILE_TRACE) show that the second
transfer began at the part the killed client had left, not at 0.

Usage: resumed_file_test.py --kvhost KVHOST --modules LIBDIR
"""
import argparse
import contextlib
import glob
import os
import re
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, Station, check, remote_jobs, run_scenario, sha256  # noqa: E402

SIZE = 50 * 1024 * 1024
RATE = 16 * 1024 * 1024  # bytes a second the server sends at: about 3 s for the file


@contextlib.contextmanager
def environment(**values):
    """Variables a station started inside the block inherits."""
    saved = {name: os.environ.get(name) for name in values}
    os.environ.update(values)
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def acceptances(trace, direction):
    """(guid, position) of each "AcceptFile sent|read GUID POSITION" line."""
    found = []
    if os.path.exists(trace):
        with open(trace) as lines:
            for line in lines:
                words = line.split()
                if len(words) == 4 and words[0] == "AcceptFile" and words[1] == direction:
                    found.append((words[2], int(words[3])))
    return found


def part_files(file_tmp):
    return [path for path in glob.glob(os.path.join(file_tmp, "*")) if os.path.isfile(path)]


def wait_for_count(station, pattern, count, seconds=TIMEOUT):
    """Waits until `count` lines of standard output match `pattern`."""
    expression = re.compile(pattern)
    deadline = time.time() + seconds
    with station.lock:
        while sum(1 for line in station.out if expression.search(line)) < count:
            left = deadline - time.time()
            if left <= 0 or station.process.poll() is not None:
                raise Failure("%s printed fewer than %d lines like %r:\n%s"
                              % (station.name, count, pattern, "\n".join(station.out)))
            station.lock.wait(min(left, 0.5))


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice"))
    traces = {name: os.path.join(root, name + "-acceptances.txt") for name in ("server", "alice-1", "alice-2")}

    def start(name, trace, **more):
        with environment(KV_TEST_FILE_TRACE=traces[trace], **more):
            station = Station(name, root, registry, args.kvhost, jobs[name], [])
        stations.append(station)
        return station

    server = start("server", "server", KV_TEST_FILE_SEND_RATE=str(RATE))
    server.run("user add alice secret-a", "grant alice", "server on")
    address = "127.0.0.1:%s" % server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1)

    original = os.path.join(root, "survey-archive.bin")
    with open(original, "wb") as out:
        for _ in range(SIZE // (1024 * 1024)):
            out.write(os.urandom(1024 * 1024))
    digest = sha256(original)

    alice = start("alice", "alice-1")
    alice.run("connect %s North alice secret-a" % address, "expect-online North")
    server.run("expect-online alice")
    wait_for_count(server, r"Client alice connected to server", 1)
    server.run("send-file alice %s the archive" % original)

    # Killed while 10-90 % of the file is in its FileTmp.
    deadline = time.time() + TIMEOUT
    while True:
        parts = part_files(alice.file_tmp)
        held = os.path.getsize(parts[0]) if len(parts) == 1 else 0
        if held >= SIZE // 4:
            break
        check(time.time() < deadline, "the file did not start to arrive: %r" % parts)
        time.sleep(0.01)
    alice.kill()
    part = parts[0]
    held = os.path.getsize(part)
    check(SIZE // 10 <= held <= SIZE * 9 // 10, "killed with %d of %d bytes in FileTmp" % (held, SIZE))
    guid = os.path.basename(part)
    check(acceptances(traces["alice-1"], "sent") == [(guid, 0)],
          "the first acceptance began at 0: %r" % acceptances(traces["alice-1"], "sent"))

    # The same user folder and FileTmp in a new process: the server sends
    # the file again once the new login is its user's dialog.
    killed = alice
    alice = start("alice", "alice-2")
    alice.marks = killed.marks  # its folder holds the marks the killed one left
    alice.run("connect %s North alice secret-a" % address, "expect-online North")
    wait_for_count(server, r"Client alice connected to server", 2)
    server.run("send-file alice %s the archive" % original)
    alice.run("expect-file survey-archive.bin %s 120" % digest)
    received = alice.wait_out(r"^file: survey-archive\.bin\t(.*)$").group(1)
    check(sha256(received) == digest, "the received copy has the SHA-256 of the original")
    check(os.path.basename(received) == guid, "the file was completed under the guid of its part: %s" % received)

    resumed = acceptances(traces["alice-2"], "sent")
    check(resumed == [(guid, held)], "the client accepted at the %d bytes it held: %r" % (held, resumed))
    check(acceptances(traces["server"], "read") == [(guid, 0), (guid, held)],
          "the server read both acceptances: %r" % acceptances(traces["server"], "read"))
    server.quit()
    alice.quit()
    return held


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvhost", required=True)
    parser.add_argument("--modules", required=True)
    args = parser.parse_args()
    started = time.time()
    return run_scenario(scenario, args, "kv-resumed-file-",
                        lambda held: "resumed at %d of %d bytes; %.1f s in all" % (held, SIZE, time.time() - started))

if __name__ == "__main__":
    sys.exit(main())
