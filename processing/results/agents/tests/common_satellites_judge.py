#!/usr/bin/python3
"""Judges the satellites two GPS occupations have in common from their RINEX
2 observation files: numpy intersects the satellite numbers each file's
epoch records list, per system, and compares the counts with what the
program found.

Usage: common_satellites_judge.py A.o B.o GPS_COUNT GLONASS_COUNT
A blank system letter is the file's own system (GPS in a GPS file).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dops", "tests"))
import common_epochs_judge  # noqa: E402


def satellites(path):
    """The satellite numbers of the epoch records (flags 0 and 1) by
    system letter."""
    _, per_epoch, _ = common_epochs_judge.read_rinex2_epochs(path)
    seen = {"G": set(), "R": set()}
    for names in per_epoch:
        for name in names:
            if name[0] in seen:
                seen[name[0]].add(int(name[1:]))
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
