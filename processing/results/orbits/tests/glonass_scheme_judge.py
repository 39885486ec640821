#!/usr/bin/python3
"""Judges GLONASS positions against numpy integrations of the broadcast state.

glonass_scheme_judge.py NAVIGATION POSITIONS

POSITIONS as for orbit_judge.py ("R <record line> <slot> <GPS seconds> <x>
<y> <z>"). The reference reads each record from the navigation file itself
and follows the GLONASS ICD's equations of motion (central term and J2 of
PZ-90, lunisolar accelerations held constant) in the inertial axes that
coincide with the Earth-fixed ones at tb, then turns the result back by the
Earth's rotation over the interval:
- with the same steps (n = trunc(|dt| / 225 + 0.5), classical Runge-Kutta):
  within 1 mm;
- with 1 s steps (the equations' own solution): within 0.25 m.
tb is the middle of the record's half hour, on the GPS scale by the file's
LEAP SECONDS.
"""
import collections
import datetime
import sys

import numpy as np

MU = 3.9860044e14
AE = 6378136.0
J2 = 1.0826257e-3  # -C20
OMEGA = 7.292115e-5
GPS_EPOCH = datetime.datetime(1980, 1, 6)


def fail(message):
    print("GLONASS scheme judge: " + message)
    sys.exit(1)


def real(text):
    text = text.strip().replace("D", "E").replace("d", "E")
    return float(text) if text else 0.0


def read_records(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    leap = None
    body = 0
    for i, line in enumerate(lines):
        if line[60:72] == "LEAP SECONDS":
            leap = int(line[:6])
        if line[60:73] == "END OF HEADER":
            body = i + 1
            break
    if leap is None:
        fail(path + " gives no LEAP SECONDS")
    records = {}
    for i in range(body, len(lines)):
        line = lines[i]
        if len(line) < 22 or line[20] != ".":
            continue
        year = int(line[3:5])
        year += 2000 if year < 80 else 1900
        when = datetime.datetime(year, int(line[6:8]), int(line[9:11]), int(line[12:14]), int(line[15:17]),
                                 int(float(line[17:22])))
        utc = int((when - GPS_EPOCH).total_seconds())
        orbit = [[real(lines[i + k][3 + 19 * j : 22 + 19 * j]) for j in range(4)] for k in (1, 2, 3)]
        position = np.array([orbit[k][0] for k in range(3)]) * 1000.0
        velocity = np.array([np.float32(orbit[k][1]) for k in range(3)], dtype=np.float64) * 1000.0
        lunisolar = np.array([np.float32(orbit[k][2]) * np.float32(1000.0) for k in range(3)], dtype=np.float64)
        tb = utc // 1800 * 1800 + 900 + leap
        records[i + 1] = (tb, position, velocity, lunisolar)
    return records


def derivative(r, v, a):
    rho2 = np.sum(r * r, axis=1, keepdims=True)
    rho = np.sqrt(rho2)
    z2 = (r[:, 2:3] ** 2) / rho2
    central = -MU / rho ** 3 * r
    j2 = -1.5 * J2 * MU * AE ** 2 / rho ** 5 * r * np.hstack([1 - 5 * z2, 1 - 5 * z2, 3 - 5 * z2])
    return v, central + j2 + a


def rk4_step(r, v, a, h):
    k1r, k1v = derivative(r, v, a)
    k2r, k2v = derivative(r + h / 2 * k1r, v + h / 2 * k1v, a)
    k3r, k3v = derivative(r + h / 2 * k2r, v + h / 2 * k2v, a)
    k4r, k4v = derivative(r + h * k3r, v + h * k3v, a)
    return r + h / 6 * (k1r + 2 * k2r + 2 * k3r + k4r), v + h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v)


def rk4(r, v, a, h, steps):
    for _ in range(steps):
        r, v = rk4_step(r, v, a, h)
    return r


def earth_fixed(r, dt):
    theta = OMEGA * dt
    c, s = np.cos(theta), np.sin(theta)
    return np.column_stack([r[:, 0] * c + r[:, 1] * s, r[:, 1] * c - r[:, 0] * s, r[:, 2]])


def inertial_start(position, velocity):
    v = velocity.astype(np.float64).copy()
    v[:, 0] -= OMEGA * position[:, 1]
    v[:, 1] += OMEGA * position[:, 0]
    return position, v


def main():
    if len(sys.argv) != 3:
        fail("usage: glonass_scheme_judge.py NAVIGATION POSITIONS")
    records = read_records(sys.argv[1])
    rows = collections.defaultdict(list)
    for row in open(sys.argv[2]):
        kind, record, _, slot, x, y, z = row.split()
        if kind == "R":
            rows[int(record)].append((int(slot), float(x), float(y), float(z)))
    if not rows:
        fail("no positions to judge")
    # Every position as one row: its record's state, dt, ours.
    lines = sorted(rows)
    place = {rec: k for k, rec in enumerate(lines)}
    items = [(place[rec], slot, np.array(xyz)) for rec, rs in rows.items() for slot, *xyz in rs]
    of_record = np.array([k for k, _, _ in items])
    tb = np.array([records[rec][0] for rec in lines], dtype=np.float64)
    dt = np.array([slot for _, slot, _ in items], dtype=np.float64) - tb[of_record]
    r_start, v_start = inertial_start(np.array([records[rec][1] for rec in lines]),
                                      np.array([records[rec][2] for rec in lines]))
    a_all = np.array([records[rec][3] for rec in lines])
    r0, v0, lunisolar = r_start[of_record], v_start[of_record], a_all[of_record]
    ours = np.array([xyz for _, _, xyz in items])

    # The same steps: group by step count, all steps of a group at once.
    steps = np.maximum(1, np.trunc(np.abs(dt) / 225.0 + 0.5)).astype(int)
    same = np.empty_like(ours)
    for n in np.unique(steps):
        pick = steps == n
        h = (dt[pick] / n)[:, None]
        same[pick] = earth_fixed(rk4(r0[pick], v0[pick], lunisolar[pick], h, n), dt[pick])
    worst_same = np.max(np.abs(same - ours))

    # One-second steps: every record forward and backward from tb, each
    # position taken when its own dt is reached.
    fine = np.empty_like(ours)
    zero = dt == 0
    fine[zero] = earth_fixed(r0[zero], dt[zero])
    for sign in (1.0, -1.0):
        wanted = collections.defaultdict(list)
        for i in np.where(np.sign(dt) == sign)[0]:
            wanted[int(abs(dt[i]))].append(i)
        r, v = r_start, v_start
        for k in range(1, max(wanted, default=0) + 1):
            r, v = rk4_step(r, v, a_all, sign)
            if k in wanted:
                pick = np.array(wanted[k])
                fine[pick] = earth_fixed(r[of_record[pick]], dt[pick])
    worst_fine = np.max(np.abs(fine - ours))
    print("%s: %d positions; same steps %.6f mm, 1 s steps %.3f m"
          % (sys.argv[1].split("/")[-1], len(items), worst_same * 1000, worst_fine))
    if worst_same > 1e-3:
        fail("%.6f m from the reference with the same steps (1 mm allowed)" % worst_same)
    if worst_fine > 0.25:
        fail("%.3f m from the 1 s integration (0.25 m allowed)" % worst_fine)


if __name__ == "__main__":
    main()
