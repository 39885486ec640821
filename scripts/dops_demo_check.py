#!/usr/bin/python3
"""Sets the DOPs a processing run wrote into the demo job beside numpy's.

dops_demo_check.py --dump DUMP --rinex-dir DIR --mask DEG --tsv OUT --check CHECK

DUMP is `kvhost project dump` of the processed job: each StaticVector line
gives its points ("from", "to") and the HDOP and VDOP stored in the
observation (properties 68 and 69, 32-bit floats); each Point line its
position as stored. For every vector the judge of the processing results
(processing/results/dops/tests/dops_judge.py) recomputes the mean DOPs
from the RINEX files NAME*.??o of both points in DIR, the base's
navigation file beside its observation file, the stations where the job
holds its points and the run's elevation mask. Writes OUT (observation,
common epochs, weight, HDOP, VDOP as stored) and appends what was checked
to CHECK; a difference above 1e-6 relative, or a vector without DOPs, fails.
"""
import argparse
import glob
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "processing", "results", "dops", "tests"))
import dops_judge  # noqa: E402

# A point's position as the dump shows it: Earth-centred or geodetic.
CARTESIAN = re.compile(r"WGS84 X (\S+) Y (\S+) Z (\S+) m\b")
GEODETIC = re.compile(r"WGS84 lat (\S+) lon (\S+) rad .*ellipsoidal height (\S+) m")


def fail(message):
    print("DOP demo check: " + message, file=sys.stderr)
    sys.exit(1)


def cartesian(lat, lon, h):
    a, f = dops_judge.WGS84_A, dops_judge.WGS84_F
    e2 = f * (2 - f)
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return [(n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1 - e2) + h) * math.sin(lat)]


def read_dump(path):
    points, vectors = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "Point":
                if m := CARTESIAN.search(line):
                    points[fields[1]] = [float(m.group(k)) for k in (1, 2, 3)]
                elif m := GEODETIC.search(line):
                    points[fields[1]] = cartesian(float(m.group(1)), float(m.group(2)), float(m.group(3)))
            elif fields[0] == "StaticVector":
                values = dict(field.split(" ", 1) for field in fields[2:] if " " in field)
                vectors.append(values)
    return points, vectors


def observation_file(folder, point):
    found = sorted(glob.glob(os.path.join(folder, point + "*.[0-9][0-9][oO]")))
    if len(found) != 1:
        fail("%d observation files of %s in %s" % (len(found), point, folder))
    return found[0]


def main():
    parser = argparse.ArgumentParser()
    for name in ("--dump", "--rinex-dir", "--mask", "--tsv", "--check"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    points, vectors = read_dump(args.dump)
    if not vectors:
        fail("the job holds no static vector")
    cases = []
    for v in vectors:
        base, rover = v.get("from"), v.get("to")
        if "HDOP" not in v or "VDOP" not in v:
            fail("the vector %s -> %s holds no DOPs (is Compute DOPs on?)" % (base, rover))
        if base not in points or rover not in points:
            fail("the job holds no position of %s or %s" % (base, rover))
        base_file, rover_file = observation_file(args.rinex_dir, base), observation_file(args.rinex_dir, rover)
        cases.append({"name": "%s-%s" % (base, rover), "mask": int(args.mask), "nav": [base_file[:-1] + "n"],
                      "pairs": [{"a": base_file, "b": rover_file, "ray": None,
                                 "stations": [points[base], points[rover]], "epochs": None}],
                      "valid": True, "hdop": float(v["HDOP"]), "vdop": float(v["VDOP"])})
    rows, problems = dops_judge.judge(cases)
    with open(args.tsv, "w", encoding="utf-8") as out:
        out.write("observation\tcommon epochs\tweight s\tHDOP\tVDOP\n")
        for case, row in zip(cases, rows):
            epochs = row[1] if row else 0
            weight = row[2] / epochs if row and epochs else 0.0
            out.write("%s\t%d\t%.3f\t%.9g\t%.9g\n" % (case["name"], epochs, weight, case["hdop"], case["vdop"]))
    with open(args.check, "a", encoding="utf-8") as out:
        out.write("DOPs (%s): %d static vector(s), HDOP and VDOP as stored in 68/69 against numpy's recomputation "
                  "from the RINEX epochs and its own broadcast orbits, mask %s deg: %s\n"
                  % (os.path.basename(args.tsv), len(cases), args.mask,
                     "agree within 1e-6 relative (largest difference %.2g)" % dops_judge.WORST[0]
                     if not problems else "DIFFER"))
    if problems:
        fail("\n".join(problems))


if __name__ == "__main__":
    main()
