#!/usr/bin/python3
"""Files from an office in Kraków to its crews in Lithuania and Latvia over a
thin link: a remote server and its crews' clients as `kvhost session`
processes on loopback, each crew behind the lossy relay of the test tree
(lossy_relay.py) whose file connections carry 16 kB/s. The relay takes what
the office sends at once and hands it on at the link's pace, as a VPN or a
proxy does, so the office's sender has handed over its last byte long
before the crew holds the file. Each part runs beside the others with
stations of its own; each lasts as long as its transfer at that pace.

- thin (jonas): 576 kB take 36 s to drain from the relay, longer than the
  30 s a sender waits without a byte moving, and well within what the file
  takes at the floor pace (8 kB/s, 72 s): the office says
  `send-file jonas PATH: sent`, jonas's client that it received the file,
  once, and his FileTmp holds one copy, whole.
- gives-up (ieva): the office quits once the relay holds the whole file (its
  trace shows it read every byte), its last bytes still on their way: the
  office says `not sent: the session ended`; ieva's client hears that the
  server ended the connection and disconnects, as its user does, and the
  file that then arrives whole is said to have arrived.
- outage (karlis): once the relay holds the whole file and karlis has the
  first of it, the link goes silent (the relay's "hold": nothing passes,
  its connections are kept), and karlis's user disconnects; the link comes
  back, the rest of the file arrives and is said to, karlis connects again,
  and the office, which waited, says `sent`.

In each, every whole file the crew's FileTmp keeps is one its client said
it received.

Usage: remote_thin_link_test.py --kvhost KVHOST --modules LIBDIR [--phases thin,gives-up,outage]
"""
import os
import re
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lossy_relay import RelayProcess  # noqa: E402
from remote_stations import TIMEOUT, Failure, Station, check, lines_since, phase_arguments, printed, \
    remote_jobs, run_kvhost, run_phases, run_scenario, sha256  # noqa: E402

PHASES = ("thin", "gives-up", "outage")
RATE = 16 * 1024  # bytes a second the relay's file connections carry
CONNECTED = r"Remote Client: Remote Client connected successfull$"
CREWS = {"thin": ("jonas", "Matavimai_Šiauliai.bin", 576 * 1024),
         "gives-up": ("ieva", "Ataskaita_Kaunas.bin", 256 * 1024),
         "outage": ("karlis", "Pomiary_Kraków_Riga.bin", 256 * 1024)}


def said(office, to, path, outcome, since, seconds=TIMEOUT):
    """The office's line for the file: `outcome` is "sent" or "not sent: WHY";
    it must be the only one for that file. A session that ended has its
    last lines read a moment after its end."""
    line = "send-file %s %s: %s" % (to, path, outcome)
    pattern = "^send-file %s %s: " % (re.escape(to), re.escape(path))
    deadline = time.time() + seconds
    with office.lock:
        while not lines_since(office, since, pattern) and time.time() < deadline:
            if office.process.poll() is not None:
                deadline = min(deadline, time.time() + 5)
            office.lock.wait(0.2)
    lines = lines_since(office, since, pattern)
    check(lines == [line], "the office said once what became of %s: %r" % (path, lines))


def first_bytes_arrived(crew):
    """Waits until the crew's FileTmp holds a part of at least one byte."""
    deadline = time.time() + TIMEOUT
    while True:
        names = os.listdir(crew.file_tmp) if os.path.isdir(crew.file_tmp) else []
        if any(os.path.getsize(os.path.join(crew.file_tmp, name)) > 0 for name in names):
            return
        check(time.time() < deadline, "no byte of the file reached %s" % crew.name)
        time.sleep(0.05)


def relay_holds(trace, size):
    """Waits until the relay's trace shows it read the file from the office's
    side of a file connection (`size` bytes after the login's answers):
    every byte left the office."""
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        if os.path.exists(trace):
            with open(trace) as lines:
                read = [int(match.group(1))
                        for match in (re.search(r" tcp down read (\d+)$", line) for line in lines) if match]
            if read and read[-1] >= size:
                return
        time.sleep(0.05)
    raise Failure("the relay never held the whole file of %d bytes" % size)


def expect_file(crew, name, source, drain):
    """The crew's client says the file arrived, the rest of its drain from
    the relay given."""
    patience = TIMEOUT + drain
    crew.run('expect-file "%s" %s %d' % (name, sha256(source), patience), seconds=patience + 30)


def whole_files_announced(crew, source):
    """Every file in the crew's FileTmp that is the source whole was said to
    be received, once; and there is one such copy."""
    wanted = sha256(source)
    copies = [os.path.join(crew.file_tmp, name) for name in sorted(os.listdir(crew.file_tmp))]
    whole = [path for path in copies
             if os.path.getsize(path) == os.path.getsize(source) and sha256(path) == wanted]
    check(len(whole) == 1 and len(copies) == 1,
          "the crew's FileTmp holds one copy of %s, whole: %r" % (os.path.basename(source), copies))
    announced = lines_since(crew, 0, r"^log 2 Remote Client: File '.*' \(\d+ bytes\) received from North: ")
    for path in whole:
        mine = [line for line in announced if line.endswith(": " + path)]
        check(len(mine) == 1, "the crew's client said once that %s arrived: %r" % (path, announced))


def phase(name, args, root, registry, stations):
    user, file_name, size = CREWS[name]
    folder = os.path.join(root, name)
    jobs = {}
    for station, job in (("server", "North.kvp"), (user, "Field.kvp")):
        os.makedirs(os.path.join(folder, station))
        jobs[station] = os.path.join(folder, station, job)
        run_kvhost(args, registry, "project", "new", jobs[station], "--point", "P1")
    office = Station("server", folder, registry, args.kvhost, jobs["server"], [])
    stations.append(office)
    office.run("user add %s %s-pw" % (user, user), "grant " + user, "server on")
    ports = office.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    trace = os.path.join(folder, "relay.trace")
    relay = RelayProcess(int(ports.group(1)), file_port=int(ports.group(2)), rules=("--tcp-rate", str(RATE)),
                         trace=trace)
    try:
        crew = Station(user, folder, registry, args.kvhost, jobs[user], [])
        stations.append(crew)
        start = printed(crew)
        crew.run("connect 127.0.0.1:%d North %s %s-pw" % (relay.udp_port, user, user))
        crew.wait_out(CONNECTED, since=start)
        office.run("expect-online %s 30" % user)

        source = os.path.join(folder, file_name)
        with open(source, "wb") as out:
            out.write(os.urandom(size))
        start = printed(office)
        office.run('send-file %s "%s" Pomiary z Krakowa' % (user, source))
        drain = size / RATE
        if name == "thin":
            said(office, user, source, "sent", start, TIMEOUT + drain)
            crew.run('expect-file "%s" %s 60' % (file_name, sha256(source)), seconds=90)
        elif name == "gives-up":
            relay_holds(trace, size)
            office.send("quit")
            said(office, user, source, "not sent: the session ended", start)
            check(office.process.wait(TIMEOUT) == 0, "the office's session ended in failure: %s" % office.err)
            crew.wait_out(r"Remote Client: The server North ended the connection$")
            crew.run("disconnect")
            expect_file(crew, file_name, source, drain)
        else:
            relay_holds(trace, size)
            first_bytes_arrived(crew)
            relay.give("hold")
            crew.run("disconnect")
            relay.give("release")
            expect_file(crew, file_name, source, drain)
            start_crew = printed(crew)
            crew.run("connect 127.0.0.1:%d North %s %s-pw" % (relay.udp_port, user, user))
            crew.wait_out(CONNECTED, since=start_crew)
            said(office, user, source, "sent", start, TIMEOUT + drain)
        whole_files_announced(crew, source)
        return "%s: %d kB at %d kB/s" % (name, size // 1024, RATE // 1024)
    finally:
        relay.stop()


def scenario(args, root, stations):
    # One registry of the modules for every part's stations.
    registry, _ = remote_jobs(args, root, ())

    def run_one(name, ours):
        try:
            return phase(name, args, root, registry, ours)
        finally:
            stations.extend(ours)

    return run_phases(args.phases, run_one)


def main():
    args = phase_arguments(("kvhost", "modules"), PHASES)
    return run_scenario(scenario, args, "kv-thin-link-", lambda held: "thin link: " + "; ".join(held),
                        lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
