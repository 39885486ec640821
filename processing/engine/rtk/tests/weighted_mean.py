#!/usr/bin/python3
"""The weighted mean of the epoch solutions in an rnx2rtkp output file
(out-solformat=xyz, out-timeform=tow), relative to its "% ref pos": each
solved epoch (Q 1 to 4) weighs with the inverse of the covariance made of
the signed squares of its sd columns. Plain Python, so that it judges the
RTK session's averaging from outside.

usage: weighted_mean.py POS_FILE   ->  "dx dy dz fixed epochs" on stdout
"""
import sys


def signed_square(v):
    return v * abs(v)


def inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    adj = [[e * i - f * h, c * h - b * i, b * f - c * e],
           [f * g - d * i, a * i - c * g, c * d - a * f],
           [d * h - e * g, b * g - a * h, a * e - b * d]]
    return [[adj[r][k] / det for k in range(3)] for r in range(3)]


def main():
    reference = None
    epochs = []
    with open(sys.argv[1]) as f:
        for line in f:
            if line.startswith("% ref pos"):
                reference = [float(v) for v in line.split(":", 1)[1].split()]
                continue
            if line.startswith("%") or not line.strip():
                continue
            cols = line.split()
            q = int(cols[5])
            if q == 5:
                continue
            xyz = [float(v) for v in cols[2:5]]
            sdx, sdy, sdz, sdxy, sdyz, sdzx = (float(v) for v in cols[7:13])
            cov = [[signed_square(sdx), signed_square(sdxy), signed_square(sdzx)],
                   [signed_square(sdxy), signed_square(sdy), signed_square(sdyz)],
                   [signed_square(sdzx), signed_square(sdyz), signed_square(sdz)]]
            epochs.append((xyz, cov, q))
    first = epochs[0][0]
    weight_sum = [[0.0] * 3 for _ in range(3)]
    weighted = [0.0] * 3
    for xyz, cov, _ in epochs:
        w = inverse(cov)
        dx = [xyz[k] - first[k] for k in range(3)]
        for r in range(3):
            weighted[r] += sum(w[r][k] * dx[k] for k in range(3))
            for k in range(3):
                weight_sum[r][k] += w[r][k]
    q = inverse(weight_sum)
    mean = [sum(q[r][k] * weighted[k] for k in range(3)) + first[r] - reference[r] for r in range(3)]
    fixed = sum(1 for _, _, quality in epochs if quality == 1)
    print(f"{mean[0]!r} {mean[1]!r} {mean[2]!r} {fixed} {len(epochs)}")


if __name__ == "__main__":
    main()
