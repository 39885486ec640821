#!/usr/bin/python3
"""The satellite positions of the store's fill computed in numpy, timed, for
bench_ephemeris: the same slots by the same rule (a GPS satellite's first
record over every slot of [START, END] rounded out to the 128 s grid; each
GLONASS record over its window, the first record to reach a slot keeping
it), each satellite's slots as one array.

ephemeris_reference.py gps|glonass NAVIGATION START END

GPS is the probe judges' numpy reference (gps_orbit_reference.py: two Newton
steps, the record's single-precision fields); GLONASS is the orbit tests' numpy
reference (glonass_scheme_judge.py: the same equations and steps). Prints
{"positions": N, "seconds": S}: S is the computation alone, not the
reading of the file or the start of Python.
"""
import json
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "processing", "results", "orbits",
                                "tests"))
import glonass_scheme_judge as glonass  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "resultsprobe", "judges"))
import gps_orbit_reference as gps  # noqa: E402

SLOT = 128
WEEK = 604800


def first_records(path):
    """The first record of each PRN: its Kepler elements."""
    first = {}
    for prn, elements in gps.records(path).values():
        first.setdefault(prn, elements)
    return first


def run_gps(path, start, end):
    records = first_records(path)
    slots = np.arange(start // SLOT * SLOT, (end + SLOT - 1) // SLOT * SLOT + 1, SLOT)
    week_start = slots[0] // WEEK * WEEK
    t = (slots - week_start).astype(np.float64)
    began = time.perf_counter()
    count = sum(len(gps.positions(r, t)) for r in records.values())
    return count, time.perf_counter() - began


def run_glonass(path):
    records = glonass.read_records(path)  # record line -> (tb on the GPS scale, r, v, lunisolar)
    with open(path, encoding="latin-1") as f:
        leap = next(int(line[:6]) for line in f if line[60:72] == "LEAP SECONDS")
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    # Each slot from the first record (file order) whose window reaches it.
    taken = {}
    for line in sorted(records):
        tb = records[line][0]
        half_hour = tb - 900 - leap
        code = int(lines[line - 1][0:2])
        for slot in range((half_hour - 1800) // SLOT * SLOT, (half_hour + 3600 + SLOT - 1) // SLOT * SLOT + 1, SLOT):
            taken.setdefault((code, slot), line)
    order = sorted(records)
    place = {line: k for k, line in enumerate(order)}
    of_record = np.array([place[line] for line in taken.values()])
    slots = np.array([slot for _, slot in taken], dtype=np.float64)
    tb = np.array([records[line][0] for line in order], dtype=np.float64)
    r_all, v_all = glonass.inertial_start(np.array([records[line][1] for line in order]),
                                          np.array([records[line][2] for line in order]))
    a_all = np.array([records[line][3] for line in order])
    began = time.perf_counter()
    dt = slots - tb[of_record]
    steps = np.maximum(1, np.trunc(np.abs(dt) / 225.0 + 0.5)).astype(int)
    out = np.empty((len(dt), 3))
    for n in np.unique(steps):
        pick = steps == n
        k = of_record[pick]
        out[pick] = glonass.earth_fixed(glonass.rk4(r_all[k], v_all[k], a_all[k], (dt[pick] / n)[:, None], n), dt[pick])
    return len(dt), time.perf_counter() - began


def main(argv):
    if len(argv) == 5 and argv[1] == "gps":
        count, seconds = run_gps(argv[2], int(argv[3]), int(argv[4]))
    elif len(argv) >= 3 and argv[1] == "glonass":
        count, seconds = run_glonass(argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(json.dumps({"positions": count, "seconds": seconds}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
