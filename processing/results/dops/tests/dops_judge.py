#!/usr/bin/python3
"""Judges mean and per-epoch HDOP and VDOP of GPS observations with numpy.

Usage: dops_judge.py CASES.json

Each case is one observation as the program computed it:
  {"name", "mask": whole degrees, "nav": [navigation files in the order the
   position store is filled (the base occupations' files)],
   "pairs": [{"a": base RINEX file, "b": rover RINEX file,
              "ray": [start_ms, end_ms] or null, "stations": [[X, Y, Z], [X, Y, Z]],
              "epochs": [[ms, weight, hdop_a, vdop_a, hdop_b, vdop_b], ...] or null
              when only the means are known}],
   "valid": whether any epoch carried weight, "hdop", "vdop",
   "orbit": "grid" (the default) or "epoch", "relative": the tolerance
   (1e-6 unless given)}

The judge reads the epoch lines of the RINEX files itself (times and
satellites, the first 24 in code order as a raw epoch record holds them)
and finds the common epochs with common_epochs_judge. Satellite positions
come from its own orbits: GPS from the IS-GPS-200 equations with a
converged Kepler equation, GLONASS from the ICD's equations of motion as
glonass_scheme_judge integrates them; both on the 128 s grid as the
position store fills it (a GPS satellite's first record in file order for
every slot, a GLONASS record for the slots of its validity window from 30
minutes before its half hour to 60 minutes after, the first such record in
file order winning), rounded to whole metres (+0.5, truncated) and
interpolated between slots (the chord from the slot of the epoch's whole
second to the next). With "orbit": "epoch" the positions are instead the
orbits evaluated at each epoch's own time, off the grid and unrounded: the
positions the grid stands for. Per station and epoch: unit vectors of the
satellites both stations see above the mask, rows (e, 1), numpy.linalg.inv
of AᵀA, its position block turned into north, east and up at the
station's geodetic position (WGS84). Values must agree within 1e-6
relative; an epoch at which a satellite's elevation lies within 1e-6
degrees of the mask is not compared (either side of the mask is right).
"""
import collections
import datetime
import json
import math
import os
import re
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "orbits", "tests"))
import common_epochs_judge  # noqa: E402
import glonass_scheme_judge  # noqa: E402

GPS_EPOCH = datetime.datetime(1980, 1, 6)
RELATIVE = 1e-6
MASK_DOUBT = math.radians(1e-6)
RADIANS_PER_DEGREE = 0.017453292519943295
WGS84_A = 6378137.0
WGS84_F = 1 / 298.257223563
GPS_MU = 3.986005e14
GPS_OMEGA_E = 7.2921151467e-5
MAX_SATELLITES = 24


def fail(message):
    print("DOP judge: " + message)
    sys.exit(1)


def real(text):
    """A navigation field: D or E exponents, or a Fortran exponent with no
    letter ("0.499063314480-269")."""
    text = text.strip().replace("D", "E").replace("d", "E")
    if not text:
        return 0.0
    if "E" not in text:
        text = re.sub(r"(?<=\d)([+-]\d+)$", r"E\1", text)
    return float(text)


def navigation_lines(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line[60:73] == "END OF HEADER":
            return lines, i + 1
    fail(path + " has no END OF HEADER")


class GpsRecord:
    """An IS-GPS-200 ephemeris from a RINEX 2 navigation record."""

    def __init__(self, lines, first):
        orbit = [real(lines[first + 1 + k // 4][3 + 19 * (k % 4):22 + 19 * (k % 4)]) for k in range(16)]
        self.prn = int(lines[first][:2])
        (_, self.crs, self.delta_n, self.m0, self.cuc, self.e, self.cus, sqrt_a, self.toe, self.cic, self.omega0,
         self.cis, self.i0, self.crc, self.omega, self.omega_dot) = orbit
        self.a = sqrt_a ** 2
        self.idot = real(lines[first + 5][3:22])

    def position(self, t):
        """Earth-fixed position (m) at t seconds of the GPS week."""
        tk = t - self.toe
        if tk >= 302400:
            tk -= 604800
        elif tk < -302400:
            tk += 604800
        n = math.sqrt(GPS_MU / self.a ** 3) + self.delta_n
        m = self.m0 + n * tk
        e_anomaly = m
        for _ in range(50):
            step = (m - e_anomaly + self.e * math.sin(e_anomaly)) / (1 - self.e * math.cos(e_anomaly))
            e_anomaly += step
            if abs(step) < 1e-15:
                break
        nu = math.atan2(math.sqrt(1 - self.e ** 2) * math.sin(e_anomaly), math.cos(e_anomaly) - self.e)
        phi = nu + self.omega
        u = phi + self.cus * math.sin(2 * phi) + self.cuc * math.cos(2 * phi)
        r = self.a * (1 - self.e * math.cos(e_anomaly)) + self.crs * math.sin(2 * phi) + self.crc * math.cos(2 * phi)
        i = self.i0 + self.idot * tk + self.cis * math.sin(2 * phi) + self.cic * math.cos(2 * phi)
        node = self.omega0 + (self.omega_dot - GPS_OMEGA_E) * tk - GPS_OMEGA_E * self.toe
        x, y = r * math.cos(u), r * math.sin(u)
        return np.array([x * math.cos(node) - y * math.cos(i) * math.sin(node),
                         x * math.sin(node) + y * math.cos(i) * math.cos(node), y * math.sin(i)])


class GlonassRecord:
    """A GLONASS broadcast state integrated by the ICD's equations of motion
    in the inertial axes of tb, steps as the position store takes them."""

    def __init__(self, slot, tb, position, velocity, lunisolar, leap):
        self.slot = slot
        self.tb = tb
        self.r0, self.v0 = glonass_scheme_judge.inertial_start(position[None, :], velocity[None, :])
        self.a = lunisolar[None, :]
        half_hour = tb - 900 - leap  # the record's half hour, as the file gives it (UTC)
        self.first = (half_hour - 1800) // 128 * 128
        self.last = (half_hour + 3600 + 127) // 128 * 128

    def covers(self, slot):
        return self.first <= slot <= self.last

    def position(self, slot):
        dt = float(slot - self.tb)
        steps = max(1, int(abs(dt) / 225.0 + 0.5))
        r = glonass_scheme_judge.rk4(self.r0, self.v0, self.a, dt / steps, steps)
        return glonass_scheme_judge.earth_fixed(r, np.array([dt]))[0]


def read_gps(path):
    lines, body = navigation_lines(path)
    lines = [line for line in lines[body:] if line.strip()]
    return [GpsRecord(lines, i) for i in range(0, len(lines) - 7, 8)]


def read_glonass(path):
    states = glonass_scheme_judge.read_records(path)  # by line number of the record's first line
    lines, _ = navigation_lines(path)
    leap = None
    for line in lines:
        if line[60:72] == "LEAP SECONDS":
            leap = int(line[:6])
    records = []
    for number in sorted(states):
        tb, position, velocity, lunisolar = states[number]
        records.append(GlonassRecord(int(lines[number - 1][:2]), tb, position, velocity, lunisolar, leap))
    return records


def is_glonass_file(path):
    lines, _ = navigation_lines(path)
    return lines[0][20:21] == "G"


class Orbits:
    """Whole-metre positions on the 128 s grid, filled as the store fills;
    or, at_epoch, the orbits at the epoch's time."""

    def __init__(self, navigation, at_epoch=False):
        self.at_epoch = at_epoch
        self.gps = {}
        self.glonass = collections.defaultdict(list)
        for path in navigation:
            if is_glonass_file(path):
                for record in read_glonass(path):
                    self.glonass[record.slot].append(record)
            else:
                for record in read_gps(path):
                    self.gps.setdefault(record.prn, record)
        self.slots = {}

    def slot(self, code, slot):
        key = (code, slot)
        if key not in self.slots:
            self.slots[key] = self._compute(code, slot)
        return self.slots[key]

    def _record(self, code, slot):
        """The record the store fills the satellite's slot from; None when
        it has none."""
        if code & 0xC0 == 0x80:
            for record in self.glonass.get(code & 0x3F, []):
                if record.covers(slot):
                    return record
            return None
        if code & 0xC0 != 0:
            return None
        return self.gps.get(code & 0x3F)

    def _compute(self, code, slot):
        return self._orbit(code, slot, slot, rounded=True)

    def _orbit(self, code, slot, t, rounded=False):
        """The orbit of the record of the satellite's slot, at t."""
        record = self._record(code, slot)
        if record is None:
            return None
        if code & 0xC0 == 0:
            p = record.position(t - int(t) // 604800 * 604800)
        else:
            p = record.position(t)
        return np.trunc(p + 0.5) if rounded else p

    def at(self, code, t):
        """The position at epoch time t (s); None when the satellite has no
        orbit there."""
        slot = int(t) & ~127
        if self.at_epoch:
            return self._orbit(code, slot, t)
        # The chord from the slot of the epoch's whole second to the next;
        # None when either slot is missing.
        p = self.slot(code, slot)
        if p is None:
            return None
        delta = t - slot
        if delta == 0:
            return p
        following = self.slot(code, slot + 128)
        if following is None:
            return None
        f = delta / 128.0
        return (1 - f) * p + f * following


def satellite_code(name):
    system, number = name[0], int(name[1:])
    if system == "G":
        return number & 0x3F
    if system == "R":
        return 0x80 | (number & 0x3F)
    if system == "S":
        return 0x40 | ((number - 100) & 0x3F)
    return None


def record_codes(names):
    codes = sorted(c for c in (satellite_code(n) for n in names) if c is not None)
    return codes[:MAX_SATELLITES]


def geodetic(xyz):
    x, y, z = xyz
    e2 = WGS84_F * (2 - WGS84_F)
    lon = math.atan2(y, x)
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1 - e2))
    for _ in range(20):
        n = WGS84_A / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(z, p * (1 - e2 * n / (n + h)))
    return lat, lon


def local_axes(xyz):
    lat, lon = geodetic(xyz)
    sl, cl, sp, cp = math.sin(lon), math.cos(lon), math.sin(lat), math.cos(lat)
    return np.array([[-sp * cl, -sp * sl, cp], [-sl, cl, 0.0], [cp * cl, cp * sl, sp]])


class Station:
    def __init__(self, xyz, mask):
        self.xyz = np.array(xyz, dtype=np.float64)
        self.axes = local_axes(self.xyz)
        self.mask = mask

    def visible(self, positions):
        """The codes above the mask; whether one lies within 1e-6 degrees of it."""
        seen, doubtful = set(), False
        for code, p in positions.items():
            d = p - self.xyz
            s = self.axes[2] @ d
            if s < 0:
                continue
            sine = s / np.linalg.norm(d)
            if abs(math.asin(min(1.0, sine)) - self.mask) < MASK_DOUBT:
                doubtful = True
            if sine >= math.sin(self.mask):
                seen.add(code)
        return seen, doubtful

    def dops(self, positions, codes):
        rows = []
        for code in codes:
            d = positions[code] - self.xyz
            rows.append(np.append(d / np.linalg.norm(d), 1.0))
        if len(rows) < 4:
            return None
        a = np.array(rows)
        try:
            q = np.linalg.inv(a.T @ a)
        except np.linalg.LinAlgError:
            return None
        local = self.axes @ q[:3, :3] @ self.axes.T
        return math.sqrt(local[0, 0] + local[1, 1]), math.sqrt(local[2, 2])


WORST = [0.0]


TOLERANCE = [RELATIVE]


def close(ours, theirs):
    difference = abs(ours - theirs) / abs(theirs) if theirs else abs(ours)
    WORST[0] = max(WORST[0], difference)
    return difference <= TOLERANCE[0]


def judge_pair(pair, orbits, mask, problems, name):
    """The judge's epochs of the pair: {ms: (weight, h0, v0, h1, v1)} and
    the epochs it leaves to the program."""
    times_a, sats_a, _ = common_epochs_judge.read_rinex2_epochs(pair["a"])
    times_b, sats_b, _ = common_epochs_judge.read_rinex2_epochs(pair["b"])
    satellites = [dict(zip(times_a.tolist(), sats_a)), dict(zip(times_b.tolist(), sats_b))]
    common, weight = common_epochs_judge.expected({"a": pair["a"], "b": pair["b"], "ray": pair.get("ray")})
    stations = [Station(xyz, mask) for xyz in pair["stations"]]
    judged, doubtful = {}, set()
    for ms in common:
        t = ms / 1000.0
        positions = []
        for k in (0, 1):
            here = {}
            for code in record_codes(satellites[k][ms]):
                p = orbits.at(code, t)
                if p is not None:
                    here[code] = p
            positions.append(here)
        seen = [stations[k].visible(positions[k]) for k in (0, 1)]
        if seen[0][1] or seen[1][1]:
            doubtful.add(ms)
            continue
        both = seen[0][0] & seen[1][0]
        values = [stations[k].dops(positions[k], sorted(both)) for k in (0, 1)]
        if values[0] is None or values[1] is None:
            continue
        judged[ms] = (weight, values[0][0], values[0][1], values[1][0], values[1][1])
    return judged, doubtful


def judge_case(case, problems):
    orbit = case.get("orbit", "grid")
    if orbit not in ("grid", "epoch"):
        fail("%s: unknown orbit %r" % (case["name"], orbit))
    orbits = Orbits(case["nav"], at_epoch=orbit == "epoch")
    TOLERANCE[0] = case.get("relative", RELATIVE)
    mask = case["mask"] * RADIANS_PER_DEGREE
    total_w = total_h = total_v = 0.0
    epochs = 0
    for index, pair in enumerate(case["pairs"]):
        where = "%s, pair %d" % (case["name"], index + 1)
        judged, doubtful = judge_pair(pair, orbits, mask, problems, where)
        if pair["epochs"] is None:  # only the means are known: the judge's epochs stand
            if doubtful:
                problems.append("%s: a satellite lies on the mask at %d epochs" % (where, len(doubtful)))
            ours = judged
        else:
            ours = {int(e[0]): e[1:] for e in pair["epochs"]}
        for ms in sorted(set(judged) | set(ours)):
            if ms in doubtful:
                if ms in ours:  # a satellite on the mask: the program's word stands
                    w, h0, v0, h1, v1 = ours[ms]
                    total_w += w
                    total_h += w * (h0 + h1)
                    total_v += w * (v0 + v1)
                continue
            if ms not in ours:
                problems.append("%s: epoch %d carries weight for the judge only" % (where, ms))
                continue
            if ms not in judged:
                problems.append("%s: epoch %d carries weight for the program only" % (where, ms))
                continue
            mine, theirs = judged[ms], ours[ms]
            for k, label in enumerate(("weight", "HDOP A", "VDOP A", "HDOP B", "VDOP B")):
                if not close(theirs[k], mine[k]):
                    problems.append("%s: epoch %d: %s %.12g, numpy %.12g" % (where, ms, label, theirs[k], mine[k]))
            w, h0, v0, h1, v1 = mine
            total_w += w
            total_h += w * (h0 + h1)
            total_v += w * (v0 + v1)
            epochs += 1
    valid = total_w > 0
    if valid != case["valid"]:
        problems.append("%s: DOPs %s, numpy says %s" % (case["name"], case["valid"], valid))
        return None
    if not valid:
        print("%s: no epoch carries weight" % case["name"])
        return (case["name"], 0, 0.0, None, None)
    hdop, vdop = total_h / (2 * total_w), total_v / (2 * total_w)
    for label, ours, mine in (("HDOP", case["hdop"], hdop), ("VDOP", case["vdop"], vdop)):
        if not close(ours, mine):
            problems.append("%s: mean %s %.12g, numpy %.12g" % (case["name"], label, ours, mine))
    print("%s: %d epochs judged, weight %.3f s, HDOP %.6f, VDOP %.6f" % (case["name"], epochs, total_w, hdop, vdop))
    return (case["name"], epochs, total_w, hdop, vdop)


def judge(cases):
    """The judged rows (name, epochs, weight, HDOP, VDOP) and the problems."""
    problems = []
    rows = [judge_case(case, problems) for case in cases]
    print("largest relative difference from numpy: %.2g" % WORST[0])
    return rows, problems


def main():
    if len(sys.argv) != 2:
        fail("usage: dops_judge.py CASES.json")
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    _, problems = judge(cases)
    if problems:
        print("\n".join(problems[:40]))
        if len(problems) > 40:
            print("... and %d more" % (len(problems) - 40))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
