"""GPS broadcast orbits in numpy, as the position store computes them: the
Kepler elements of a RINEX 2 record in semicircles (RINEX radians divided by
3.1415926535898), the record's single-precision fields rounded to float,
the eccentric anomaly by exactly two Newton steps, no clock or light-time
term. RTKLIB judges the store where it reaches (two hours of toe); this
reference reaches every slot, however far from toe.
"""
import numpy as np

PI = 3.1415926535898
MU = 3.986005e14
OMEGA_E = 7.2921151467e-5
WEEK = 604800


def real(text):
    text = text.strip().replace("D", "E").replace("d", "E")
    return float(text) if text else 0.0


def records(path):
    """{record line (1-based): (PRN, elements)} of every record, in file order."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    body = next(i for i, line in enumerate(lines) if line[60:73] == "END OF HEADER") + 1
    f32 = lambda x: float(np.float32(x))  # noqa: E731  (the record's float fields)
    found = {}
    i = body
    while i + 5 < len(lines):
        if not lines[i].strip():
            i += 1
            continue
        v = [[real(lines[i + k][3 + 19 * j: 22 + 19 * j]) for j in range(4)] for k in range(1, 6)]
        found[i + 1] = (int(lines[i][0:2]), dict(
            crs=f32(v[0][1]), dn=f32(v[0][2] / PI), m0=v[0][3] / PI, cuc=f32(v[1][0]), e=v[1][1], cus=f32(v[1][2]),
            sqrt_a=v[1][3], toe=int(v[2][0]), cic=f32(v[2][1]), omega0=v[2][2] / PI, cis=f32(v[2][3]), i0=v[3][0] / PI,
            crc=f32(v[3][1]), omega=v[3][2] / PI, omega_dot=f32(v[3][3] / PI), idot=f32(v[4][0] / PI)))
        i += 8
    return found


def positions(r, time_of_week):
    """Earth-fixed positions (n x 3, metres) at the seconds of the GPS week."""
    tk = np.asarray(time_of_week, dtype=np.float64) - r["toe"]
    tk = np.where(tk >= 302400, tk - WEEK, np.where(tk < -302400, tk + WEEK, tk))
    n = np.sqrt(MU) / r["sqrt_a"] ** 3 + r["dn"] * PI
    m = r["m0"] * PI + n * tk
    e = r["e"]
    big_e = m
    for _ in range(2):
        big_e = big_e + (m - big_e + e * np.sin(big_e)) / (1 - e * np.cos(big_e))
    nu = np.arctan2(np.sqrt(1 - e * e) * np.sin(big_e), np.cos(big_e) - e)
    phi = nu + r["omega"] * PI
    c2, s2 = np.cos(2 * phi), np.sin(2 * phi)
    u = phi + r["cuc"] * c2 + r["cus"] * s2
    radius = r["sqrt_a"] ** 2 * (1 - e * np.cos(big_e)) + r["crc"] * c2 + r["crs"] * s2
    i = (r["idot"] * tk + r["i0"]) * PI + r["cic"] * c2 + r["cis"] * s2
    node = (r["omega_dot"] * tk + r["omega0"]) * PI - (tk + r["toe"]) * OMEGA_E
    cu, su, cn, sn, ci = np.cos(u), np.sin(u), np.cos(node), np.sin(node), np.cos(i)
    return np.column_stack([radius * (cu * cn - su * sn * ci), radius * (cu * sn + su * cn * ci),
                            radius * su * np.sin(i)])
