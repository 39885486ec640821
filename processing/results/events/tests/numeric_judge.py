#!/usr/bin/python3
"""Judges the matrix and polynomial results of the C++ helpers from outside,
against numpy: inverses (numpy.linalg.inv), products and transposes,
polynomial values and derivatives (numpy.polyval, numpy.polyder) and weighted
least-squares fits (numpy.linalg.lstsq on rows scaled by the square roots of
the weights). Matrices the C++ refused to invert must be singular or not
positive definite by numpy's eigenvalues.

usage: numeric_judge.py CASES_JSON
CASES_JSON: {"inverse": [{"m": [[...]], "got": [[...]]}], "packed_inverse":
[{"n": 4, "packed": [...], "got": [...]}], "refused": [{"m": [[...]]}],
"product": [{"a", "b", "got"}], "transpose": [{"m", "got"}],
"polyval": [{"c": ascending, "x", "got"}], "polyder": [{"c", "got"}],
"fit": [{"t", "l", "s", "degree", "at", "got": ascending, "value", "rate"}]}
Agreement is relative to the size of the answer (a fitted rate: the
positions' size over the time they span): 1e-12, or for an ill-conditioned
matrix what double precision allows (8·cond·eps). Prints
the cases judged and every difference; exits 1 when there is one.
"""
import json
import sys

try:
    import numpy as np
except ImportError:
    print("python3-numpy is missing: the numeric judge needs it (scripts/install-deps.sh)")
    sys.exit(2)

RELATIVE = 1e-12
EPS = np.finfo(float).eps


def tolerance(matrix=None):
    if matrix is None:
        return RELATIVE
    return max(RELATIVE, 8 * np.linalg.cond(matrix) * EPS)


class Judge:
    def __init__(self):
        self.problems = []
        self.counts = {}
        self.worst = 0.0

    def compare(self, kind, index, got, want, scale, rel):
        got = np.asarray(got, dtype=float)
        want = np.asarray(want, dtype=float)
        self.counts[kind] = self.counts.get(kind, 0) + 1
        if got.shape != want.shape:
            self.problems.append("%s %d: shape %s, numpy %s" % (kind, index, got.shape, want.shape))
            return
        if not np.all(np.isfinite(got)):
            self.problems.append("%s %d: not finite: %s" % (kind, index, got))
            return
        scale = max(float(scale), np.finfo(float).tiny)
        error = float(np.max(np.abs(got - want))) / scale if got.size else 0.0
        self.worst = max(self.worst, error)
        if error > rel:
            self.problems.append("%s %d: off by %.3g relative (allowed %.3g)\n  got   %s\n  numpy %s"
                                 % (kind, index, error, rel, got.tolist(), want.tolist()))


def unpack(packed, n):
    m = np.zeros((n, n))
    i = 0
    for r in range(n):
        for c in range(r + 1):
            m[r, c] = m[c, r] = packed[i]
            i += 1
    return m


def main(path):
    with open(path) as f:
        cases = json.load(f)
    judge = Judge()
    for i, case in enumerate(cases.get("inverse", [])):
        m = np.array(case["m"], dtype=float)
        want = np.linalg.inv(m)
        judge.compare("inverse", i, case["got"], want, np.max(np.abs(want)), tolerance(m))
    for i, case in enumerate(cases.get("packed_inverse", [])):
        n = case["n"]
        m = unpack(case["packed"], n)
        want = np.linalg.inv(m)
        judge.compare("packed_inverse", i, unpack(case["got"], n), want, np.max(np.abs(want)), tolerance(m))
    for i, case in enumerate(cases.get("refused", [])):
        m = np.array(case["m"], dtype=float)
        judge.counts["refused"] = judge.counts.get("refused", 0) + 1
        if np.all(np.isfinite(m)):
            lower = np.tril(m)
            symmetric = lower + np.tril(m, -1).T
            eig = np.linalg.eigvalsh(symmetric)
            if eig.size and eig[0] > 1e-12 * max(abs(eig[-1]), 1e-300) and eig[0] > 1.2e-38:
                judge.problems.append("refused %d: numpy finds it positive definite (eigenvalues %s)"
                                      % (i, eig.tolist()))
    for i, case in enumerate(cases.get("product", [])):
        a = np.array(case["a"], dtype=float)
        b = np.array(case["b"], dtype=float)
        want = a @ b
        scale = np.max(np.abs(a)) * np.max(np.abs(b)) * a.shape[1] if a.size and b.size else 1.0
        judge.compare("product", i, case["got"], want, scale, RELATIVE)
    for i, case in enumerate(cases.get("transpose", [])):
        m = np.array(case["m"], dtype=float)
        judge.compare("transpose", i, case["got"], m.T, max(np.max(np.abs(m)), 1.0), 0.0)
    for i, case in enumerate(cases.get("polyval", [])):
        c = np.array(case["c"], dtype=float)
        x = float(case["x"])
        want = np.polyval(c[::-1], x) if c.size else 0.0
        scale = np.polyval(np.abs(c[::-1]), abs(x)) if c.size else 1.0
        judge.compare("polyval", i, case["got"], want, scale, RELATIVE)
    for i, case in enumerate(cases.get("polyder", [])):
        c = np.array(case["c"], dtype=float)
        # numpy's derivative of a constant is [0.]; the helper leaves no
        # coefficients there, which evaluates to the same 0.
        want = np.polyder(c[::-1])[::-1] if c.size else np.array([0.0])
        got = np.array(case["got"], dtype=float)
        if c.size == 1:
            want = np.array([])
        judge.compare("polyder", i, got, want, max(np.max(np.abs(want)) if want.size else 1.0, 1.0), RELATIVE)
    for i, case in enumerate(cases.get("fit", [])):
        t = np.array(case["t"], dtype=float)
        l = np.array(case["l"], dtype=float)
        s = np.array(case["s"], dtype=float)
        degree = case["degree"]
        dt = t - t[0]
        a = np.vander(dt, degree + 1)  # dt^d ... dt, 1
        root_w = 1.0 / s
        coefficients, *_ = np.linalg.lstsq(a * root_w[:, None], l * root_w, rcond=None)
        normal = a.T @ np.diag(root_w ** 2) @ a
        rel = tolerance(normal)
        ascending = coefficients[::-1]
        at = float(case["at"])
        scale_c = max(np.max(np.abs(ascending)), np.max(np.abs(l)), 1e-300)
        judge.compare("fit coefficients", i, case["got"], ascending, scale_c, rel)
        value_scale = np.polyval(np.abs(coefficients), abs(at))
        judge.compare("fit value", i, case["value"], np.polyval(coefficients, at), value_scale, rel)
        # The rate comes from differences of the positions: its natural size
        # is theirs over the time they span, not its own (kilometres of
        # baseline against metres per second of motion).
        rate = np.polyder(coefficients)
        span = max(np.max(np.abs(dt)), abs(at), 1e-300)
        judge.compare("fit rate", i, case["rate"], np.polyval(rate, at),
                      max(np.polyval(np.abs(rate), abs(at)), np.max(np.abs(l)) / span), rel)
    judged = ", ".join("%d %s" % (n, kind) for kind, n in sorted(judge.counts.items()))
    print("judged %s; largest difference %.3g relative" % (judged, judge.worst))
    for problem in judge.problems:
        print(problem)
    return 1 if judge.problems or not judge.counts else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
