#!/usr/bin/python3
"""The satellite positions of the store's fill computed in numpy, timed, for
bench_ephemeris: the same slots by the same rule (a GPS satellite's first
record over every slot of [START, END] rounded out to the 128 s grid; each
GLONASS record over its window, the first record to reach a slot keeping
it), each satellite's slots as one array.

ephemeris_reference.py gps|glonass NAVIGATION START END

GPS follows the broadcast algorithm of the store (two Newton steps, the
record's single-precision fields); GLONASS is the orbit tests' numpy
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

SLOT = 128
WEEK = 604800
PI = 3.1415926535898
MU = 3.986005e14
OMEGA_E = 7.2921151467e-5


def real(text):
    text = text.strip().replace("D", "E").replace("d", "E")
    return float(text) if text else 0.0


def gps_records(path):
    """The first record of each PRN: its Kepler elements."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    body = next(i for i, line in enumerate(lines) if line[60:73] == "END OF HEADER") + 1
    first = {}
    for i in range(body, len(lines) - 7, 8):
        prn = int(lines[i][0:2])
        if prn in first:
            continue
        v = [[real(lines[i + k][3 + 19 * j: 22 + 19 * j]) for j in range(4)] for k in range(1, 6)]
        f32 = lambda x: float(np.float32(x))  # noqa: E731  (the record's float fields)
        first[prn] = dict(crs=f32(v[0][1]), dn=f32(v[0][2] / PI), m0=v[0][3] / PI, cuc=f32(v[1][0]), e=v[1][1],
                          cus=f32(v[1][2]), sqrt_a=v[1][3], toe=int(v[2][0]), cic=f32(v[2][1]), omega0=v[2][2] / PI,
                          cis=f32(v[2][3]), i0=v[3][0] / PI, crc=f32(v[3][1]), omega=v[3][2] / PI,
                          omega_dot=f32(v[3][3] / PI), idot=f32(v[4][0] / PI))
    return first


def gps_positions(r, t):
    tk = t - r["toe"]
    tk = np.where(tk >= 302400, tk - WEEK, np.where(tk < -302400, tk + WEEK, tk))
    n = np.sqrt(MU) / r["sqrt_a"] ** 3 + r["dn"] * PI
    m = r["m0"] * PI + n * tk
    e = r["e"]
    big_e = m
    for _ in range(2):
        big_e = big_e + (m - big_e + e * np.sin(big_e)) / (1 - e * np.cos(big_e))
    nu = np.arctan2(np.sqrt(1 - e * e) * np.sin(big_e), np.cos(big_e) - e)
    phi = nu + r["omega"] * PI
    c2, s2 = np.cos(2 * phi), np.sin(2 * phi)
    u = phi + r["cuc"] * c2 + r["cus"] * s2
    radius = r["sqrt_a"] ** 2 * (1 - e * np.cos(big_e)) + r["crc"] * c2 + r["crs"] * s2
    i = (r["idot"] * tk + r["i0"]) * PI + r["cic"] * c2 + r["cis"] * s2
    node = (r["omega_dot"] * tk + r["omega0"]) * PI - (tk + r["toe"]) * OMEGA_E
    cu, su, cn, sn, ci = np.cos(u), np.sin(u), np.cos(node), np.sin(node), np.cos(i)
    return np.column_stack([radius * (cu * cn - su * sn * ci), radius * (cu * sn + su * cn * ci), radius * su * np.sin(i)])


def run_gps(path, start, end):
    records = gps_records(path)
    slots = np.arange(start // SLOT * SLOT, (end + SLOT - 1) // SLOT * SLOT + 1, SLOT)
    week_start = slots[0] // WEEK * WEEK
    t = (slots - week_start).astype(np.float64)
    began = time.perf_counter()
    count = sum(len(gps_positions(r, t)) for r in records.values())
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
