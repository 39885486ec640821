#!/usr/bin/python3
"""Judges precise-orbit slots against numpy's cubic through four samples.

precise_cubic_judge.py POSITIONS

POSITIONS holds the samples ("S <code> <GPS seconds> <x> <y> <z>", whole
metres) and the interpolated slots ("P <code> <GPS seconds> <x> <y> <z>").
For each slot the four samples are the consecutive ones of its satellite
whose third is the first at or after the slot (the first or last four at
the ends); numpy.polyfit of degree 3 through them, in seconds since the
first, must give the slot's position within 1e-6 m. A satellite with fewer
than four samples must have no slots.
"""
import collections
import sys

import numpy as np


def fail(message):
    print("precise cubic judge: " + message)
    sys.exit(1)


def main():
    samples = collections.defaultdict(list)
    slots = collections.defaultdict(list)
    for row in open(sys.argv[1]):
        kind, code, t, x, y, z = row.split()
        (samples if kind == "S" else slots)[int(code)].append((int(t), float(x), float(y), float(z)))
    worst = 0.0
    count = 0
    for code, rows in slots.items():
        table = np.array(sorted(samples[code]), dtype=np.float64)
        if len(table) < 4:
            fail("satellite %d has %d samples and yet slots" % (code, len(table)))
        times = table[:, 0]
        for t, *xyz in rows:
            w = int(np.clip(np.searchsorted(times, t) - 2, 0, len(times) - 4))
            window = table[w : w + 4]
            dt = window[:, 0] - window[0, 0]
            for axis in range(3):
                value = np.polyval(np.polyfit(dt, window[:, 1 + axis], 3), t - window[0, 0])
                worst = max(worst, abs(value - xyz[axis]))
            count += 1
    print("%d precise slots, largest difference %.3g m" % (count, worst))
    if count == 0:
        fail("no slots to judge")
    if worst > 1e-6:
        fail("difference %.3g m above 1e-6 m" % worst)


if __name__ == "__main__":
    main()
