#!/usr/bin/python3
"""Runs resultsprobe on real data and has its output judged from outside.

probe_judge.py RESULTSPROBE SOURCE_ROOT

- slots: an observation file of 2012-10-31 00:00-02:00 (written here, the
  day of samples/gnss/brdc3050.12n and .12g) imported with both navigation
  files; judges/slots_judge.py checks which slots the store holds, their
  rounding, and the positions against RTKLIB and numpy. The sample station
  0759 with its own navigation file too. An occupation of five days, which
  no broadcast orbit serves, shows no slot.
- epochs: the sample pair 0759/3040, and two written files on 1 s and 1.5 s
  with a gap, by the common-epoch judge of the DOP tests (numpy).
- dops: the sample pair 0759/3040 both ways and at two masks, every epoch
  and the means by the DOP judge of the DOP tests (numpy); a mask out of
  range is refused.
- numeric: random symmetric positive definite matrices, a singular one,
  products, transposes, polynomial values and derivatives, by the numeric
  judge of the event tests (numpy).
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"


def fail(message):
    print("probe judge: " + message)
    sys.exit(1)


def run(arguments, stdin=None):
    done = subprocess.run(arguments, input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        fail("%s exited %d: %s%s" % (" ".join(arguments), done.returncode, done.stdout[-2000:], done.stderr[-2000:]))
    return done.stdout


def rinex_observation(day, epochs_s, interval_s):
    """A RINEX 2.11 observation text of one GPS satellite at the given
    seconds after 00:00 GPS time of `day` (year, month, day); seconds past
    the day fall on the days after."""
    def line(content, label):
        return content.ljust(60) + label + "\n"

    text = line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE")
    text += line("PROB", "MARKER NAME") + line("     1    C1", "# / TYPES OF OBSERV")
    text += line("%10.3f" % interval_s, "INTERVAL") + line("", "END OF HEADER")
    for t in epochs_s:
        at = datetime.datetime(*day) + datetime.timedelta(seconds=int(t // 1))
        text += " %02d %2d %2d %2d %2d%11.7f  0  1G03\n" % (at.year % 100, at.month, at.day, at.hour, at.minute,
                                                           at.second + t % 1)
        text += "  24767686.375\n"
    return text


def judge_slots(probe, root, folder):
    gnss = os.path.join(root, "samples", "gnss")
    observation = os.path.join(folder, "prob3050.12o")
    with open(observation, "w") as f:
        f.write(rinex_observation((2012, 10, 31), range(0, 7201, 600), 600))
    nav = [os.path.join(gnss, "brdc3050.12n"), os.path.join(gnss, "brdc3050.12g")]
    cases = [(["--base", observation, "--nav", nav[0], "--nav", nav[1]], nav),
             (["--base", os.path.join(gnss, "07590920.05o")], [os.path.join(gnss, "07590920.05n")])]
    for k, (arguments, files) in enumerate(cases):
        output = os.path.join(folder, "slots-%d.tsv" % k)
        with open(output, "w") as f:
            f.write(run([probe, "slots"] + arguments))
        verdict = subprocess.run([PYTHON, os.path.join(root, "tools", "resultsprobe", "judges", "slots_judge.py"),
                                  output] + files, capture_output=True, text=True)
        print(verdict.stdout, end="")
        if verdict.returncode != 0:
            fail("the slots of %s: %s" % (" ".join(arguments), verdict.stderr[-2000:]))
    # An occupation whose data span five days is no span a broadcast orbit
    # serves: the store fills no slot for it, and the probe shows none.
    long_span = os.path.join(folder, "long3050.12o")
    with open(long_span, "w") as f:
        f.write(rinex_observation((2012, 10, 31), [0, 5 * 86400], 30))
    shown = run([probe, "slots", "--base", long_span, "--nav", nav[0]])
    slots = [l for l in shown.splitlines() if l and not l.startswith("#") and not l.startswith("code\t")]
    if "# occupation" not in shown or slots:
        fail("an occupation of five days: %d slots shown\n%s" % (len(slots), shown[-2000:]))


def probe_epochs(probe, base, rover):
    times, weight = [], None
    for line in run([probe, "epochs", "--base", base, "--rover", rover]).splitlines():
        fields = line.split("\t")
        if line.startswith("#") or fields[0] == "time_ms":
            continue
        times.append(int(fields[0]))
        weight = float(fields[1])
    return times, weight


def judge_epochs(probe, root, folder):
    gnss = os.path.join(root, "samples", "gnss")
    pairs = [("sample pair 0759/3040", os.path.join(gnss, "07590920.05o"), os.path.join(gnss, "30400920.05o"))]
    # 1 s against 1.5 s (common interval 3 s), the second with a gap.
    every_second = os.path.join(folder, "sec10920.05o")
    with open(every_second, "w") as f:
        f.write(rinex_observation((2005, 4, 2), [600 + k for k in range(120)], 1))
    gapped = os.path.join(folder, "gap10920.05o")
    with open(gapped, "w") as f:
        f.write(rinex_observation((2005, 4, 2), [600 + 1.5 * k for k in range(80) if not 20 <= k < 40], 1.5))
    pairs.append(("1 s against 1.5 s with a gap", every_second, gapped))
    cases = []
    for name, a, b in pairs:
        times, weight = probe_epochs(probe, a, b)
        cases.append({"name": name, "a": a, "b": b, "times": times, "weight": weight or 0.0, "ray": None})
    if not cases[0]["times"]:
        fail("the probe found no common epoch of the sample pair")
    path = os.path.join(folder, "epochs.json")
    with open(path, "w") as f:
        json.dump(cases, f)
    judge = os.path.join(root, "processing", "results", "dops", "tests", "common_epochs_judge.py")
    verdict = subprocess.run([PYTHON, judge, path], capture_output=True, text=True)
    print(verdict.stdout, end="")
    if verdict.returncode != 0:
        fail("common epochs: " + verdict.stderr[-2000:])


def probe_dops(probe, arguments):
    """The probe's DOPs of its one session: the case as dops_judge reads it,
    without the files and navigation the caller knows."""
    pairs, mean = [], None
    for line in run([probe, "dops"] + arguments).splitlines():
        fields = line.split("\t")
        if fields[0] == "# pair":
            pairs.append({"names": fields[1:3], "ray": None, "epochs": []})
        elif fields[0] == "# stations":
            if "none" in fields[1:3]:
                fail("the probe found no station for %s" % " ".join(arguments))
            pairs[-1]["stations"] = [[float(v) for v in field.split()] for field in fields[1:3]]
        elif fields[0] == "# mean":
            mean = fields[2:]
        elif not line.startswith("#") and fields[0] != "time_ms":
            pairs[-1]["epochs"].append([int(fields[0])] + [float(v) for v in fields[1:]])
    if len(pairs) != 1 or mean is None:
        fail("the probe printed %d pairs and %s mean for %s" % (len(pairs), "a" if mean else "no", " ".join(arguments)))
    valid = mean[0].startswith("hdop ")
    return {"pairs": pairs, "valid": valid, "hdop": float(mean[0].split()[1]) if valid else 0.0,
            "vdop": float(mean[1].split()[1]) if valid else 0.0}


def judge_dops(probe, root):
    sys.path.insert(0, os.path.join(root, "processing", "results", "dops", "tests"))
    import dops_judge

    gnss = os.path.join(root, "samples", "gnss")
    stations = {"0759": "07590920.05", "3040": "30400920.05"}
    cases = []
    for base, rover, mask in (("0759", "3040", None), ("0759", "3040", 25), ("3040", "0759", 15)):
        a, b = (os.path.join(gnss, stations[name] + "o") for name in (base, rover))
        arguments = ["--base", a, "--rover", b] + ([] if mask is None else ["--mask", str(mask)])
        case = probe_dops(probe, arguments)
        case.update(name="probe %s-%s, mask %s" % (base, rover, mask or "15 (default)"), mask=mask or 15,
                    nav=[os.path.join(gnss, stations[base] + "n")])
        pair = case["pairs"][0]
        if pair.pop("names") != [base, rover]:
            fail("the probe's pair of %s is not %s-%s" % (" ".join(arguments), base, rover))
        pair.update(a=a, b=b)
        cases.append(case)
    if len(cases[0]["pairs"][0]["epochs"]) != 12 or not cases[0]["valid"]:
        fail("the sample pair has 12 common epochs that carry weight, the probe printed %d"
             % len(cases[0]["pairs"][0]["epochs"]))
    _, problems = dops_judge.judge(cases)
    if problems:
        fail("DOPs:\n" + "\n".join(problems[:40]))
    refused = subprocess.run([probe, "dops", "--mask", "91", "--base", os.path.join(gnss, "07590920.05o")],
                             capture_output=True, text=True)
    if refused.returncode != 2:
        fail("a mask of 91 degrees gave exit code %d, not 2 (a wrong command line)" % refused.returncode)


def judge_numeric(probe, root, folder):
    rng = np.random.default_rng(20121031)
    lines, cases = [], {"inverse": [], "refused": [], "product": [], "transpose": [], "polyval": [], "polyder": []}
    spd = []
    for n in (1, 2, 3, 4, 4, 6):
        a = rng.normal(size=(n, n)) * 10.0 ** rng.integers(-3, 4)
        spd.append(a @ a.T + n * np.eye(n) * abs(a).max() ** 2 * 1e-3)
    singular = np.array([[1.0, 2.0, 3.0], [2.0, 4.0, 6.0], [3.0, 6.0, 10.0]])
    for m in spd + [singular]:
        lines.append("inverse %d %s" % (len(m), " ".join(repr(float(v)) for v in m.ravel())))
    products = [(rng.normal(size=(r, k)), rng.normal(size=(k, c))) for r, k, c in ((2, 3, 4), (4, 4, 1), (1, 5, 1))]
    for a, b in products:
        lines.append("product %d %d %s %d %d %s" % (a.shape + (" ".join(map(repr, a.ravel().tolist())),) + b.shape +
                                                    (" ".join(map(repr, b.ravel().tolist())),)))
    transposed = [rng.normal(size=(2, 5)), rng.normal(size=(3, 3))]
    for m in transposed:
        lines.append("transpose %d %d %s" % (m.shape + (" ".join(map(repr, m.ravel().tolist())),)))
    polynomials = [rng.normal(size=k) * 10.0 ** rng.integers(-2, 3) for k in (1, 2, 3, 5)] + [np.array([0.0, 0.0, 2.5])]
    xs = [0.0, -1.25, 3.5e2, 7.0, -0.03]
    for c, x in zip(polynomials, xs):
        lines.append("polyval %d %s %r" % (len(c), " ".join(map(repr, c.tolist())), x))
        lines.append("polyder %d %s" % (len(c), " ".join(map(repr, c.tolist()))))
    answers = run([probe, "numeric"], "\n".join(lines) + "\n").splitlines()
    if len(answers) != len(lines):
        fail("the probe answered %d of %d numeric cases" % (len(answers), len(lines)))
    matrices = iter(spd + [singular])
    product_pairs, transposes = iter(products), iter(transposed)
    pending = iter(zip(polynomials, xs))
    current = None
    for asked, answer in zip(lines, answers):
        kind, *values = answer.split()
        if kind != asked.split()[0]:
            fail("the answer %r does not follow the case %r" % (answer[:40], asked[:40]))
        if kind == "inverse":
            m = next(matrices)
            n = int(values[1])
            if values[0] == "ok":
                cases["inverse"].append({"m": m.tolist(), "got": np.array(values[2:], float).reshape(n, n).tolist()})
            else:
                cases["refused"].append({"m": m.tolist()})
        elif kind == "product":
            a, b = next(product_pairs)
            r, c = int(values[0]), int(values[1])
            cases["product"].append({"a": a.tolist(), "b": b.tolist(),
                                     "got": np.array(values[2:], float).reshape(r, c).tolist()})
        elif kind == "transpose":
            m = next(transposes)
            r, c = int(values[0]), int(values[1])
            cases["transpose"].append({"m": m.tolist(), "got": np.array(values[2:], float).reshape(r, c).tolist()})
        elif kind == "polyval":
            current = next(pending)
            cases["polyval"].append({"c": current[0].tolist(), "x": current[1], "got": float(values[0])})
        elif kind == "polyder":
            cases["polyder"].append({"c": current[0].tolist(), "got": [float(v) for v in values[1:]]})
    if len(cases["inverse"]) != len(spd) or len(cases["refused"]) != 1:
        fail("the probe inverted %d of %d positive definite matrices and refused %d singular ones of 1"
             % (len(cases["inverse"]), len(spd), len(cases["refused"])))
    path = os.path.join(folder, "numeric.json")
    with open(path, "w") as f:
        json.dump(cases, f)
    judge = os.path.join(root, "processing", "results", "events", "tests", "numeric_judge.py")
    verdict = subprocess.run([PYTHON, judge, path], capture_output=True, text=True)
    print(verdict.stdout, end="")
    if verdict.returncode != 0:
        fail("matrix and polynomial results: " + verdict.stderr[-2000:])


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    probe, root = sys.argv[1], sys.argv[2]
    if not os.access(probe, os.X_OK):
        fail(probe + " is not an executable program")
    with tempfile.TemporaryDirectory(prefix="probe-judge-") as folder:
        judge_slots(probe, root, folder)
        judge_epochs(probe, root, folder)
        judge_dops(probe, root)
        judge_numeric(probe, root, folder)
    print("resultsprobe agrees with its judges")
    return 0


try:
    import numpy as np
except ImportError:
    fail("python3-numpy is missing: the judges need it (scripts/install-deps.sh)")

if __name__ == "__main__":
    sys.exit(main())
