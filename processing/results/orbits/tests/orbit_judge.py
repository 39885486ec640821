#!/usr/bin/python3
"""Judges satellite positions against RTKLIB's own orbits.

orbit_judge.py gps|glonass NAVIGATION POSITIONS [TOLERANCE]

POSITIONS has one line per computed position: "G <record line> <PRN> <GPS
seconds> <x> <y> <z>" (GLONASS: "R", the slot number); the seconds are a
grid slot or any epoch to the millisecond. For every record, RTKLIB
(rnx2rtkp at trace level 4) computes the positions of a navigation file
holding that record alone for its satellite, clock terms zeroed, from an
observation file whose epochs are those times, each listing the satellites
that have a position to judge then (C1 = 0.001 m, so the transmission time
is the epoch less 3 ps); its trace prints each satellite's position. The
elevation mask of 90 degrees keeps every satellite out of the receiver's
solution, which comes after the positions and which nobody reads: without
it, ten least-squares iterations an epoch were most of the trace. Every
coordinate must agree within the tolerance (in metres; 1 mm for GPS and
1 m for GLONASS unless given); positions RTKLIB leaves at 0 (record out of
its reach) are not compared.
"""
import collections
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

GPS_EPOCH = datetime.datetime(1980, 1, 6)
TRACE = re.compile(r"^\d+ (\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)(\.\d+) sat=\s*(\d+) "
                   r"rs=\s*(\S+)\s+(\S+)\s+(\S+)")


def fail(message):
    print("orbit judge: " + message)
    sys.exit(1)


def header_and_body(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line[60:73] == "END OF HEADER":
            return lines[: i + 1], lines
    fail(path + " has no END OF HEADER")


ZERO = " 0.000000000000D+00"


def zeroed_record(kind, lines, first):
    """The record starting at line `first` with its clock terms zeroed:
    GPS a0, a1, a2; GLONASS -tau_n and gamma_n (its frame time stays)."""
    if kind == "G":
        record = list(lines[first - 1 : first + 7])
        record[0] = record[0][:22] + ZERO * 3
    else:
        record = list(lines[first - 1 : first + 3])
        record[0] = record[0][:22] + ZERO * 2 + record[0][60:79]
    return record


def calendar(milliseconds):
    return GPS_EPOCH + datetime.timedelta(milliseconds=milliseconds)


def observation_text(satellites_at):
    """satellites_at: milliseconds -> the satellites observed then ("G05")."""
    def line(content, label):
        return content.ljust(60) + label + "\n"

    epochs = sorted(satellites_at)
    first = calendar(epochs[0])
    text = line("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE")
    text += line("JUDG", "MARKER NAME")
    text += line("  3800000.0000  1000000.0000  5000000.0000", "APPROX POSITION XYZ")
    text += line("     1    C1", "# / TYPES OF OBSERV")
    text += line("%6d%6d%6d%6d%6d%13.7f     GPS" % (first.year, first.month, first.day, first.hour, first.minute,
                                                first.second + first.microsecond * 1e-6), "TIME OF FIRST OBS")
    text += line("", "END OF HEADER")
    for t in epochs:
        satellites = satellites_at[t]
        c = calendar(t)
        second = c.second + c.microsecond * 1e-6
        head = " %02d %2d %2d %2d %2d %10.7f  0%3d" % (c.year % 100, c.month, c.day, c.hour, c.minute, second,
                                                      len(satellites))
        for k in range(0, len(satellites), 12):
            part = "".join(satellites[k : k + 12])
            text += (head if k == 0 else " " * 32) + part + "\n"
        for _ in satellites:
            text += "%14.3f\n" % 0.001
    return text


def rtklib_positions(folder, navigation_text, satellites_at, tag, kind):
    nav = os.path.join(folder, tag + (".nav" if kind == "G" else ".gnav"))
    obs = os.path.join(folder, tag + ".obs")
    out = os.path.join(folder, tag + ".pos")
    with open(nav, "w", encoding="latin-1") as f:
        f.write(navigation_text)
    with open(obs, "w", encoding="latin-1") as f:
        f.write(observation_text(satellites_at))
    run = subprocess.run(["rnx2rtkp", "-p", "0", "-m", "90", "-sys", "G,R", "-x", "4", "-o", out, obs, nav],
                         cwd=folder, capture_output=True, text=True)
    if not os.path.exists(out + ".trace"):
        fail("rnx2rtkp wrote no trace (exit %d): %s" % (run.returncode, run.stderr[-2000:]))
    positions = {}
    with open(out + ".trace", encoding="latin-1") as f:
        for line in f:
            # Most of the trace is other words: a plain search passes over
            # them faster than the pattern.
            if " rs=" not in line:
                continue
            m = TRACE.match(line)
            if not m:
                continue
            when = datetime.datetime(*(int(m.group(k)) for k in range(1, 7)))
            fraction = float("0" + m.group(7))
            milliseconds = round(((when - GPS_EPOCH).total_seconds() + fraction) * 1000)
            positions[(int(m.group(8)), milliseconds)] = tuple(float(m.group(k)) for k in (9, 10, 11))
    return positions


def judge_rtklib(kind, navigation, positions_file, tolerance):
    if shutil.which("rnx2rtkp") is None:
        fail("rnx2rtkp is missing: install Debian's rtklib (scripts/install-deps.sh)")
    header, lines = header_and_body(navigation)
    ours = collections.defaultdict(dict)  # record line -> {milliseconds: (prn, xyz)}
    with open(positions_file) as f:
        for row in f:
            _, record, prn, seconds, x, y, z = row.split()
            if row.split()[0] == kind:
                ours[int(record)][round(float(seconds) * 1000)] = (int(prn), (float(x), float(y), float(z)))
    if not ours:
        fail("no positions to judge")
    by_satellite = collections.defaultdict(list)
    for record, times in ours.items():
        by_satellite[next(iter(times.values()))[0]].append(record)
    batches = max(len(r) for r in by_satellite.values())
    compared = skipped = 0
    worst = (0.0, None)
    with tempfile.TemporaryDirectory(prefix="orbit-judge-") as folder:
        for b in range(batches):
            records = [sorted(r)[b] for r in by_satellite.values() if len(r) > b]
            text = "\n".join(header) + "\n"
            for record in sorted(records):
                text += "\n".join(zeroed_record(kind, lines, record)) + "\n"
            satellites_at = collections.defaultdict(set)
            for record in records:
                for ms, (prn, _) in ours[record].items():
                    satellites_at[ms].add("%s%02d" % (kind, prn))
            satellites_at = {ms: sorted(names) for ms, names in satellites_at.items()}
            theirs = rtklib_positions(folder, text, satellites_at, "batch%d" % b, kind)
            number = (lambda n: n) if kind == "G" else (lambda n: 32 + n)
            for record in records:
                for ms, (prn, xyz) in ours[record].items():
                    rs = theirs.get((number(prn), ms))
                    if rs is None:
                        fail("RTKLIB printed no position of %s%02d at %.3f" % (kind, prn, ms / 1000))
                    if rs == (0.0, 0.0, 0.0):
                        skipped += 1
                        continue
                    compared += 1
                    d = max(abs(a - b) for a, b in zip(xyz, rs))
                    if d > worst[0]:
                        worst = (d, (record, prn, ms, xyz, rs))
    print("%s: %d positions compared, %d out of RTKLIB's reach, largest difference %.3f mm"
          % (os.path.basename(navigation), compared, skipped, worst[0] * 1000))
    if compared == 0 or skipped > compared // 10:
        fail("too few positions compared")
    if worst[0] > tolerance:
        record, prn, ms, xyz, rs = worst[1]
        fail("difference %.4f m above %.4f m at record line %d, %s%02d, %.3f: ours %s, RTKLIB %s"
             % (worst[0], tolerance, record, kind, prn, ms / 1000, xyz, rs))


def main():
    kinds = {"gps": ("G", 1e-3), "glonass": ("R", 1.0)}
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in kinds:
        fail("usage: orbit_judge.py gps|glonass NAVIGATION POSITIONS [TOLERANCE]")
    kind, tolerance = kinds[sys.argv[1]]
    judge_rtklib(kind, sys.argv[2], sys.argv[3], float(sys.argv[4]) if len(sys.argv) == 5 else tolerance)


if __name__ == "__main__":
    main()
