#!/usr/bin/python3
"""Independent judge of the repeated-observations deviations.

Reads observations from standard input, one per line, and prints one line
per observation with its deviations from the mean of its pair:

  gps NAME0 NAME1 DX DY DZ LAT0 LON0 LAT1 LON1
      a GPS vector (metres, Earth-centred) between two points whose WGS84
      latitude and longitude (degrees) are given. Vectors of one pair are
      turned to run from the lower-named point and rotated into north, east,
      up at that point; printed: dN dE dU (metres).
  gpsv NAME0 NAME1 DX DY DZ LAT0 LON0
      a GPS vector among total-station shots: taken at its start point as
      an azimuth, a vertical angle and a slope distance; a vector running
      from the higher-named point is turned (azimuth + 180 degrees, vertical
      angle negated with the earth's curvature over the distance). Printed:
      dAz dVA (seconds of arc) dSD (metres).
  ts NAME0 NAME1 HA ZA SD IH TH
      a total-station shot: horizontal reading and zenith reading (radians,
      either face; the horizontal reading already oriented), slope distance,
      instrument and target heights (metres). Reduced to face one, a
      vertical angle between instrument and target and a slope distance;
      angles are averaged by their mean direction. Printed: dHA dVA
      (seconds of arc) dSD (metres).

A pair measured once prints "none".
"""
import math
import sys
from collections import defaultdict

RHO = 206264.80624709636


def rotation(lat, lon):
    p, l = math.radians(lat), math.radians(lon)
    return [(-math.sin(p) * math.cos(l), -math.sin(p) * math.sin(l), math.cos(p)),
            (-math.sin(l), math.cos(l), 0.0),
            (math.cos(p) * math.cos(l), math.cos(p) * math.sin(l), math.sin(p))]


def mean_direction(angles):
    return math.atan2(sum(math.sin(a) for a in angles), sum(math.cos(a) for a in angles))


def wrap(a):
    return (a + math.pi) % (2 * math.pi) - math.pi


def main():
    rows = [line.split() for line in sys.stdin if line.strip()]
    values, pairs = [], defaultdict(list)
    for i, r in enumerate(rows):
        if r[0] == "gps":
            n0, n1 = r[1], r[2]
            d = [float(x) for x in r[3:6]]
            lat0, lon0, lat1, lon1 = (float(x) for x in r[6:10])
            if n0 > n1:
                d = [-x for x in d]
                lat, lon = lat1, lon1
            else:
                lat, lon = lat0, lon0
            rot = rotation(lat, lon)
            values.append(("gps", [sum(rot[k][j] * d[j] for j in range(3)) for k in range(3)]))
            pairs[("gps",) + tuple(sorted((n0, n1)))].append(i)
        elif r[0] == "gpsv":
            n0, n1 = r[1], r[2]
            d = [float(x) for x in r[3:6]]
            rot = rotation(float(r[6]), float(r[7]))
            n, e, u = (sum(rot[k][j] * d[j] for j in range(3)) for k in range(3))
            sd = math.sqrt(sum(x * x for x in d))
            az, va = math.atan2(e, n), math.asin(u / sd)
            if n0 > n1:
                az, va = az + math.pi, -(va + sd * math.cos(va) / 6371000.0)
            values.append(("ts", [az, va, sd]))
            pairs[("gpsv",) + tuple(sorted((n0, n1)))].append(i)
        else:
            ha, za, sd, ih, th = (float(x) for x in r[3:8])
            za %= 2 * math.pi
            if za > math.pi:  # face two
                ha, za = (ha - math.pi) % (2 * math.pi), 2 * math.pi - za
            rise = math.cos(za) * sd + ih - th
            values.append(("ts", [ha, math.asin(rise / sd), sd]))
            pairs[("ts", r[1], r[2])].append(i)
    out = ["none"] * len(rows)
    for key, members in pairs.items():
        if len(members) < 2:
            continue
        if key[0] == "gps":
            mean = [sum(values[m][1][k] for m in members) / len(members) for k in range(3)]
            for m in members:
                out[m] = " ".join("%.9f" % (values[m][1][k] - mean[k]) for k in range(3))
        else:
            ha = mean_direction([values[m][1][0] for m in members])
            va = mean_direction([values[m][1][1] for m in members])
            sd = sum(values[m][1][2] for m in members) / len(members)
            for m in members:
                v = values[m][1]
                out[m] = "%.6f %.6f %.9f" % (wrap(v[0] - ha) * RHO, wrap(v[1] - va) * RHO, v[2] - sd)
    print("\n".join(out))


if __name__ == "__main__":
    main()
