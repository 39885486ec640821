#!/usr/bin/python3
"""Judges the satellite position slots resultsprobe prints ("slots").

slots_judge.py PROBE_OUTPUT NAVIGATION... [--summary FILE]

From the navigation files themselves (each occupation's files, named in the
probe's "# occupation" line, given here by path) the judge works out which
slots the store must hold and which record fills each: a GPS satellite's
first record serves every slot of the occupation's span (its start rounded
down to the 128 s grid to its end rounded up); a GLONASS record serves the
slots of its window (its half hour S of the record time as the file gives
it, from S - 1800 rounded down to S + 3600 rounded up); a slot keeps the
first record that reaches it. Then:
- the probe's slots are exactly those, and each stored whole metre is its
  position plus 0.5 truncated toward zero;
- numpy (gps_orbit_reference.py) computes every GPS slot from its record,
  within 1 mm however far from toe;
- RTKLIB (rnx2rtkp at trace level 4, orbit_judge.py of the orbit tests)
  computes the same record at the same slots: GPS within 1 mm within two
  hours of toe, GLONASS within 1 m within half an hour of tb;
- every GLONASS slot also against numpy integrating the same equations
  (glonass_scheme_judge.py: 1 mm with the same steps, 0.25 m with 1 s steps).
Positions printed to the millimetre are compared as millimetres: RTKLIB's
and ours may differ by one step of the last digit. Exits 1 on a difference.
"""
import collections
import datetime
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    print("slots judge: python3-numpy is missing (scripts/install-deps.sh)")
    sys.exit(2)

HERE = os.path.dirname(os.path.abspath(__file__))
ORBIT_TESTS = os.path.join(HERE, "..", "..", "..", "processing", "results", "orbits", "tests")
sys.path.insert(0, ORBIT_TESTS)
import orbit_judge  # noqa: E402  (RTKLIB's positions of chosen records at chosen slots)
sys.path.insert(0, HERE)
import gps_orbit_reference  # noqa: E402

GPS_EPOCH = datetime.datetime(1980, 1, 6)
WEEK = 604800
SLOT = 128


def fail(message):
    print("slots judge: " + message)
    sys.exit(1)


def floor_slot(t):
    return t // SLOT * SLOT


def ceil_slot(t):
    return (t + SLOT - 1) // SLOT * SLOT


def seconds_of(year, month, day, hour, minute, second):
    year += 2000 if year < 80 else 1900
    return int((datetime.datetime(year, month, day, hour, minute, int(second)) - GPS_EPOCH).total_seconds())


def read_navigation(path):
    """("G"|"R", records) with each record (line, number, seconds, toe or
    None) in file order: the line of its first row (1-based), PRN or slot,
    its epoch in seconds (GPS: toc on the GPS scale; GLONASS: UTC as given)."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    kind, body = None, None
    for i, line in enumerate(lines):
        label = line[60:].strip()
        if label == "RINEX VERSION / TYPE":
            kind = "R" if line[20] == "G" else "G"  # "G: GLONASS NAV DATA", "N: GPS NAV DATA"
        if label == "END OF HEADER":
            body = i + 1
            break
    if body is None:
        fail(path + " has no END OF HEADER")
    rows = 8 if kind == "G" else 4
    records = []
    i = body
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        when = seconds_of(int(line[3:5]), int(line[6:8]), int(line[9:11]), int(line[12:14]), int(line[15:17]),
                          float(line[17:22]))
        toe = None
        if kind == "G":
            toe_of_week = real(lines[i + 3][3:22])
            week = when // WEEK * WEEK
            toe = week + int(round(toe_of_week))
            if toe - when > WEEK // 2:
                toe -= WEEK
            if toe - when < -WEEK // 2:
                toe += WEEK
        records.append((i + 1, int(line[0:2]), when, toe))
        i += rows
    return kind, records


def real(text):
    text = text.strip().replace("D", "E").replace("d", "E")
    return float(text) if text else 0.0


def read_probe(path):
    """Sessions: [(name, occupations, rows)], occupations [(name, start, end,
    gps_utc, navigation names)], rows {(code, slot): (stored, position)}."""
    sessions = []
    decimals = None
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "# session":
                sessions.append((fields[1], [], {}))
            elif fields[0] == "# occupation":
                values = dict(field.split(" ", 1) for field in fields[2:])
                names = [] if values["navigation"] == "-" else values["navigation"].split(",")
                sessions[-1][1].append((fields[1], int(values["start"]), int(values["end"]), int(values["gps-utc"]),
                                        names))
            elif fields[0] == "code" or fields[0].startswith("#"):
                continue
            else:
                code, slot = int(fields[0]), int(fields[1])
                stored = tuple(int(v) for v in fields[2:5])
                position = tuple(float(v) for v in fields[5:8])
                places = len(fields[5].split(".")[1]) if "." in fields[5] else 0
                decimals = places if decimals is None else min(decimals, places)
                sessions[-1][2][(code, slot)] = (stored, position)
    if not sessions:
        fail(path + " holds no session")
    return sessions, decimals


def expected_slots(occupations, files):
    """{(code, slot): (kind, navigation path, record line, number, reference,
    week)} by the store's fill rule; reference = toe (GPS) or tb on the GPS
    scale; week = the start of the GPS week of the fill's first slot."""
    slots = {}
    for _, start, end, gps_utc, names in occupations:
        for name in names:
            if name not in files:
                fail("the occupation's navigation file %s was not given" % name)
            kind, records = read_navigation(files[name])
            for line, number, when, toe in records:
                if kind == "G":
                    code, first, last, reference = number & 0x3F, floor_slot(start), ceil_slot(end), toe
                else:
                    half_hour = when // 1800 * 1800
                    code = 0x80 | (number & 0x3F)
                    first, last = floor_slot(half_hour - 1800), ceil_slot(half_hour + 3600)
                    reference = half_hour + 900 + gps_utc
                for slot in range(first, last + 1, SLOT):
                    slots.setdefault((code, slot), (kind, files[name], line, number, reference, first // WEEK * WEEK))
    return slots


def judge_session(name, occupations, rows, decimals, files, folder, report):
    want = expected_slots(occupations, files)
    missing = sorted(set(want) - set(rows))
    extra = sorted(set(rows) - set(want))
    if missing or extra:
        fail("session %s: %d slots missing (first %s), %d not expected (first %s)"
             % (name, len(missing), missing[:3], len(extra), extra[:3]))
    half_step = 0.5 * 10.0 ** -decimals if decimals is not None and decimals < 6 else 0.0
    for key, (stored, position) in rows.items():
        for s, p in zip(stored, position):
            allowed = {int(p - half_step + 0.5), int(p + half_step + 0.5)}  # int() truncates toward zero
            if s not in allowed:
                fail("session %s, code %d at %d: stored %d for %.6f (rounding is +0.5, then toward zero)"
                     % (name, key[0], key[1], s, p))
    report.append("session %s: %d slots, each where the fill rule puts it, stored metres = position + 0.5 "
                  "truncated toward zero" % (name, len(rows)))
    # Every GPS slot against numpy's orbit of its record, however far from toe.
    gps_slots = [(key, value) for key, value in want.items() if value[0] == "G"]
    if gps_slots:
        worst = 0.0
        by_record = collections.defaultdict(list)
        for (code, slot), (_, path, line, _, _, week_start) in gps_slots:
            by_record[(path, line, week_start)].append((code, slot))
        parsed = {}
        for (path, line, week_start), keys in by_record.items():
            if path not in parsed:
                parsed[path] = gps_orbit_reference.records(path)
            reference = gps_orbit_reference.positions(parsed[path][line][1], [slot - week_start for _, slot in keys])
            ours = np.array([rows[key][1] for key in keys])
            worst = max(worst, float(np.max(np.abs(ours - reference))))
        if worst > 1e-3 + half_step:
            fail("session %s: a GPS slot is %.4f mm from numpy's orbit of its record" % (name, worst * 1000))
        report.append("numpy, the same GPS orbits at every GPS slot (%d): largest difference %.3f mm (1 mm allowed%s)"
                      % (len(gps_slots), worst * 1000, ", and the printed millimetre" if half_step else ""))
    # Positions for the orbit judges: "G|R <record line> <number> <slot> x y z" per navigation file.
    by_file = collections.defaultdict(list)
    glonass_all = collections.defaultdict(list)
    beyond = collections.Counter()
    for key, (kind, path, line, number, reference, _) in want.items():
        text = "%s %d %d %d %.6f %.6f %.6f\n" % ((kind, line, number, key[1]) + rows[key][1])
        if kind == "R":
            glonass_all[path].append(text)
        if abs(key[1] - reference) <= (7200 if kind == "G" else 1800):
            by_file[(kind, path)].append(text)
        else:
            beyond[kind] += 1
    for kind, count in sorted(beyond.items()):
        report.append("%d %s slots lie beyond %s of their record's reference time, where RTKLIB computes no orbit: "
                      "not compared with RTKLIB" % (count, "GPS" if kind == "G" else "GLONASS",
                                                    "2 h" if kind == "G" else "30 min"))
    tolerance_slack = 1e-6 if decimals is not None and decimals <= 3 else 0.0
    for (kind, path), lines in sorted(by_file.items()):
        positions = os.path.join(folder, "%s-%s.positions" % (name, os.path.basename(path)))
        with open(positions, "w") as f:
            f.writelines(lines)
        out = tempfile.TemporaryFile(mode="w+")
        stdout = sys.stdout
        sys.stdout = out
        try:
            orbit_judge.judge_rtklib(kind, path, positions, (1e-3 if kind == "G" else 1.0) + tolerance_slack)
            verdict = 0
        except SystemExit as stop:
            verdict = stop.code
        finally:
            sys.stdout = stdout
        out.seek(0)
        said = out.read().strip()
        if verdict:
            fail(said)
        report.append("RTKLIB (rnx2rtkp -x 4, one record per satellite, clock terms zeroed, epochs at the slots), "
                      "%s within %s: %s" % ("GPS" if kind == "G" else "GLONASS",
                                            "1 mm, 2 h of toe" if kind == "G" else "1 m, 30 min of tb", said))
    # Every GLONASS slot, whatever its distance from tb, against numpy's
    # integration of the same equations.
    for path, lines in sorted(glonass_all.items()):
        positions = os.path.join(folder, "%s-%s.all" % (name, os.path.basename(path)))
        with open(positions, "w") as f:
            f.writelines(lines)
        run = subprocess.run(["/usr/bin/python3", os.path.join(ORBIT_TESTS, "glonass_scheme_judge.py"), path,
                              positions], capture_output=True, text=True)
        if run.returncode != 0:
            fail(run.stdout.strip() + run.stderr[-2000:])
        report.append("numpy, the same GLONASS equations at every GLONASS slot: " + run.stdout.strip())


def main(argv):
    summary = None
    if "--summary" in argv:
        k = argv.index("--summary")
        summary = argv[k + 1]
        argv = argv[:k] + argv[k + 2:]
    if len(argv) < 2:
        print(__doc__)
        return 2
    sessions, decimals = read_probe(argv[0])
    files = {os.path.basename(path): path for path in argv[1:]}
    report = []
    with tempfile.TemporaryDirectory(prefix="slots-judge-") as folder:
        for name, occupations, rows in sessions:
            judge_session(name, occupations, rows, decimals, files, folder, report)
    for line in report:
        print(line)
    if summary:
        with open(summary, "a") as f:
            f.write("".join(line + "\n" for line in report))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
