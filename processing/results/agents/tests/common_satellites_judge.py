#!/usr/bin/python3
"""Judges the satellites two GPS occupations have in common from their RINEX
2 observation files: numpy intersects the satellite numbers each file's
epoch records list, per system, and compares the counts with what the
program found.

Usage: common_satellites_judge.py A.o B.o GPS_COUNT GLONASS_COUNT
A blank system letter is the file's own system (GPS in a GPS file).
"""
import math
import sys

import numpy as np


def satellites(path):
    """The satellite numbers of the epoch records (flags 0 and 1) by
    system letter."""
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    types = 0
    file_system = "G"
    i = 0
    while i < len(lines):
        label = lines[i][60:].strip()
        if label == "RINEX VERSION / TYPE" and lines[i][40:41].strip():
            file_system = lines[i][40:41] if lines[i][40:41] in "GRS" else "G"
        elif label == "# / TYPES OF OBSERV" and lines[i][:6].strip():
            types = int(lines[i][:6])
        i += 1
        if label == "END OF HEADER":
            break
    per_sat = math.ceil(types / 5)
    seen = {"G": set(), "R": set()}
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
        names = ""
        for k in range(math.ceil(count / 12)):
            names += lines[i + k][32:68]
        for s in range(count):
            code = names[3 * s:3 * s + 3]
            system = code[0] if code[0] != " " else file_system
            if system in seen:
                seen[system].add(int(code[1:]))
        i += math.ceil(count / 12) + count * per_sat
    return seen


def main():
    a, b = satellites(sys.argv[1]), satellites(sys.argv[2])
    found = {"G": int(sys.argv[3]), "R": int(sys.argv[4])}
    failures = []
    for system in ("G", "R"):
        common = np.intersect1d(np.array(sorted(a[system]), dtype=np.int64),
                                np.array(sorted(b[system]), dtype=np.int64))
        print(f"{system}: {len(common)} in common {common.tolist()}, the program found {found[system]}")
        if len(common) != found[system]:
            failures.append(system)
    if failures:
        print("common satellites differ for " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
