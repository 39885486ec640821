#!/usr/bin/python3
"""Judges the common epochs of pairs of GPS occupations from the RINEX files
themselves: numpy intersects the epoch times (whole milliseconds on the GPS
time scale) of both files, keeps those on multiples of the least common
multiple of the files' recording intervals, and compares times and weight
with what the program found.

Usage: common_epochs_judge.py CASES.json
Each case: {"name", "a", "b", "times": [ms ...], "weight": seconds,
            "ray": [start_ms, end_ms] or null}.
A fan ray's walk starts at the ray's start when that is an epoch of the
rover (B): that epoch counts when the base has it too, on the interval or
not; later common epochs lie on the interval and before the ray's end. A
ray start that is no rover epoch gives none.
"""
import datetime
import decimal
import json
import math
import sys

import numpy as np

GPS_EPOCH = datetime.date(1980, 1, 6)


def read_rinex2_epochs(path):
    """Epoch times (ms) of the epoch records (flags 0 and 1), the satellite
    names of each ("G05", "R12"; a blank letter is the file's own system,
    GPS in a GPS or mixed file) and the INTERVAL in
    ms (0 when the header has none: then the most frequent spacing of the
    epochs, 0 for a single epoch)."""
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    interval = 0
    types = 0
    file_system = "G"
    i = 0
    while i < len(lines):
        label = lines[i][60:].strip()
        if label == "RINEX VERSION / TYPE" and lines[i][40:41] in ("R", "S"):
            file_system = lines[i][40:41]
        elif label == "INTERVAL":
            interval = int(decimal.Decimal(lines[i][:10].strip()) * 1000)
        elif label == "# / TYPES OF OBSERV" and lines[i][:6].strip():
            types = int(lines[i][:6])
        i += 1
        if label == "END OF HEADER":
            break
    per_sat = math.ceil(types / 5)
    times = []
    satellites = []
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        flag = int(line[28])
        count = int(line[29:32])
        if flag > 1:  # special records: count header lines follow
            i += 1 + count
            continue
        yy, mo, dd, hh, mi = (int(line[k:k + 3]) for k in range(0, 15, 3))
        sec = decimal.Decimal(line[15:26])
        day = datetime.date(2000 + yy if yy < 80 else 1900 + yy, mo, dd)
        ms_of_sec = int((sec * 1000).to_integral_value(rounding=decimal.ROUND_FLOOR))
        ms = ((day - GPS_EPOCH).days * 86400 + hh * 3600 + mi * 60) * 1000 + ms_of_sec
        times.append(ms)
        list_lines = math.ceil(count / 12)
        names = "".join(lines[i + k][32:68] for k in range(list_lines))
        satellites.append([file_system + names[3 * k + 1:3 * k + 3] if names[3 * k] == " " else
                           names[3 * k:3 * k + 3] for k in range(count)])
        i += list_lines + count * per_sat
    times = np.array(times, dtype=np.int64)
    if interval == 0 and len(times) > 1:
        spacings, counts = np.unique(np.diff(times), return_counts=True)
        interval = int(spacings[np.argmax(counts)])
    return times, satellites, interval


def read_rinex2(path):
    """Epoch times (ms) and the INTERVAL in ms, as read_rinex2_epochs."""
    times, _, interval = read_rinex2_epochs(path)
    return times, interval


def expected(case):
    a, ia = read_rinex2(case["a"])
    b, ib = read_rinex2(case["b"])
    lcm = int(np.lcm(np.int64(ia), np.int64(ib)))
    if lcm == 0:
        return [], 0.0
    common = np.intersect1d(a, b)
    on_grid = common[common % lcm == 0]
    ray = case.get("ray")
    if ray is None:
        return [int(t) for t in on_grid], lcm * 0.001
    start, end = ray
    if start not in b:
        return [], lcm * 0.001
    first = [start] if start in a and start >= a[0] and start < end else []
    later = on_grid[(on_grid > start) & (on_grid < end)]
    return first + [int(t) for t in later], lcm * 0.001


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    failures = []
    for case in cases:
        times, weight = expected(case)
        if list(case["times"]) != times:
            failures.append("%s: times differ\n  found    %s\n  expected %s" % (case["name"], case["times"], times))
        if times and abs(case["weight"] - weight) > 1e-12:
            failures.append("%s: weight %r, expected %r" % (case["name"], case["weight"], weight))
        print("%s: %d common epochs, weight %.3f s" % (case["name"], len(times), weight))
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
