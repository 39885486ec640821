#!/usr/bin/python3
"""The baseline between two points as an exported job states it, beside
rnx2rtkp's own solution of the same pair: north, east and up components,
length and fix status, and their differences in millimetres.

  gnss_baseline.py --xml JOB.xml --pos TOOL.pos --base NAME --rover NAME
                   [--solution-type N] [--out baseline.txt] [--tolerance-mm 1]

JOB.xml is an exchange file (check it with xmllint first); the vector is the
"GPS" element whose DX, DY, DZ run from the base point to the rover point.
The exchange export leaves out the vectors a processing run works on (their
flags byte marks them for processing, which the exporter reads as "never
exported"); for such a job give --solution-type, the vector's solution type
as the job holds it (`kvhost project dump`: 12 fixed, 4 float, 96 code): the
vector is then the rover point less the base point of the file, where the
run wrote the rover's processed position (base + vector).
TOOL.pos is rnx2rtkp's static solution with x/y/z output and its header
(out-solformat=xyz, out-outhead=on); its last line is the solution and its
"% ref pos" line the base position. Both vectors are turned into north,
east and up at their own base position in the same way. Exits 1 when a
component or the length differs by more than the tolerance or the fix
statuses differ, 2 when a file cannot be read as expected.
"""

import argparse
import math
import sys
import xml.etree.ElementTree as ET

# WGS84
A = 6378137.0
F = 1 / 298.257223563
E2 = F * (2 - F)

# rnx2rtkp's quality flag Q and the exchange file's SolutionType words, in
# the words both sides share.
TOOL_STATUS = {1: "fixed", 2: "float", 4: "code"}
# A GPS observation's solution type (property 60) in the same words.
JOB_STATUS = {12: "fixed", 4: "float", 96: "code"}


class InputError(Exception):
    pass


def geodetic_to_xyz(lat_deg, lon_deg, height):
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
    return ((n + height) * math.cos(lat) * math.cos(lon),
            (n + height) * math.cos(lat) * math.sin(lon),
            (n * (1 - E2) + height) * math.sin(lat))


def latitude_longitude(xyz):
    x, y, z = xyz
    lon = math.atan2(y, x)
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1 - E2))
    for _ in range(10):
        n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
        height = p / math.cos(lat) - n
        lat = math.atan2(z, p * (1 - E2 * n / (n + height)))
    return lat, lon


def north_east_up(base_xyz, vector):
    lat, lon = latitude_longitude(base_xyz)
    dx, dy, dz = vector
    sl, cl, sp, cp = math.sin(lon), math.cos(lon), math.sin(lat), math.cos(lat)
    east = -sl * dx + cl * dy
    north = -sp * cl * dx - sp * sl * dy + cp * dz
    up = cp * cl * dx + cp * sl * dy + sp * dz
    return north, east, up


def number(element, name):
    text = element.get(name)
    if text is None or text == "":
        return None
    try:
        return float(text)
    except ValueError:
        raise InputError(f"{element.tag} id {element.get('id')}: {name}={text!r} is no number")


def point_position(point):
    """The point's WGS84 X, Y, Z as the file holds it (cartesian or
    geodetic); None when it holds none."""
    system = point.get("System")
    if system not in (None, "WGS84"):
        raise InputError(f"point {point.get('Name')}: coordinates in {system}, not WGS84")
    xyz = [number(point, k) for k in ("X", "Y", "Z")]
    if None not in xyz:
        return tuple(xyz)
    llh = [number(point, k) for k in ("Lat", "Lon", "EllHt")]
    if None not in llh:
        return geodetic_to_xyz(*llh)
    return None


def read_exported_vector(path, base_name, rover_name):
    """(base position, vector, status, note) of the base->rover vector."""
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as error:
        raise InputError(f"{path}: {error}")
    points = {p.get("id"): p for p in root.iter("Point")}
    by_name = {p.get("Name"): p for p in points.values()}
    for name in (base_name, rover_name):
        if name not in by_name:
            raise InputError(f"{path}: no point {name}")
    base_id, rover_id = by_name[base_name].get("id"), by_name[rover_name].get("id")
    gps = {g.get("id"): g for g in root.iter("GPS")}

    notes = set()
    found = []
    for element in gps.values():
        if element.get("DX") is None:
            continue
        # The element is written at one end of the vector (Point) and names
        # the other end's occupation (Base), whose element carries its point;
        # CorrectBase says whether Point is the vector's start.
        other = gps.get(element.get("Base"))
        other_point = other.get("Point") if other is not None else None
        if element.get("CorrectBase") == "true":
            start, end = element.get("Point"), other_point
        else:
            start, end = other_point, element.get("Point")
        if start is None and end == rover_id or end is None and start == base_id:
            notes.add(f"the base occupation (Base='{element.get('Base')}') is no element of the file, "
                      f"so the vector's other end is taken to be {base_name if start is None else rover_name}")
        elif (start, end) != (base_id, rover_id):
            continue
        found.append(element)
    if len(found) != 1:
        raise InputError(f"{path}: {len(found)} GPS vectors from {base_name} to {rover_name}, not one")
    element = found[0]
    vector = tuple(number(element, k) for k in ("DX", "DY", "DZ"))
    if None in vector:
        raise InputError(f"{path}: GPS element {element.get('id')} has no DX, DY, DZ values")
    base_xyz = point_position(by_name[base_name])
    if base_xyz is None:
        raise InputError(f"{path}: point {base_name} has no coordinates")
    words = (element.get("SolutionType") or "").split(",")
    status = next((w for w in ("fixed", "float", "code") if w in words), "not solved")
    return base_xyz, vector, status, sorted(notes), element.get("id")


def read_exported_points(path, base_name, rover_name):
    """(base position, vector) from the file's two points."""
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as error:
        raise InputError(f"{path}: {error}")
    by_name = {p.get("Name"): p for p in root.iter("Point")}
    positions = []
    for name in (base_name, rover_name):
        if name not in by_name:
            raise InputError(f"{path}: no point {name}")
        xyz = point_position(by_name[name])
        if xyz is None:
            raise InputError(f"{path}: point {name} has no coordinates")
        positions.append(xyz)
    base, rover = positions
    return base, tuple(r - b for r, b in zip(rover, base))


def read_tool_solution(path):
    """(base position, vector, status, fixed per cent, lines) of the last
    solution line of an x/y/z solution file."""
    reference, lines = None, []
    try:
        with open(path, encoding="ascii", errors="replace") as stream:
            for line in stream:
                if line.startswith("% ref pos"):
                    reference = tuple(float(v) for v in line.split(":", 1)[1].split())
                elif line.strip() and not line.startswith("%"):
                    fields = line.split()
                    lines.append((tuple(float(v) for v in fields[2:5]), int(fields[5])))
    except (OSError, ValueError, IndexError) as error:
        raise InputError(f"{path}: {error}")
    if reference is None or len(reference) != 3:
        raise InputError(f"{path}: no '% ref pos' line (out-outhead=on, a static mode)")
    if not lines:
        raise InputError(f"{path}: no solution line")
    xyz, quality = lines[-1]
    vector = tuple(s - r for s, r in zip(xyz, reference))
    fixed = 100.0 * sum(1 for _, q in lines if q == 1) / len(lines)
    return reference, vector, TOOL_STATUS.get(quality, "not solved"), fixed, len(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--xml", required=True)
    parser.add_argument("--pos", required=True)
    parser.add_argument("--base", required=True)
    parser.add_argument("--rover", required=True)
    parser.add_argument("--solution-type", type=int,
                        help="the vector's solution type in the job: take the vector from the points")
    parser.add_argument("--out")
    parser.add_argument("--tolerance-mm", type=float, default=1.0)
    args = parser.parse_args()

    try:
        if args.solution_type is None:
            xml_base, xml_vector, xml_status, notes, element_id = read_exported_vector(
                args.xml, args.base, args.rover)
            source = f"GPS element {element_id}"
        else:
            xml_base, xml_vector = read_exported_points(args.xml, args.base, args.rover)
            xml_status = JOB_STATUS.get(args.solution_type, "not solved")
            notes = []
            source = (f"point {args.rover} less point {args.base}; status from the job's solution type "
                      f"{args.solution_type}")
        tool_base, tool_vector, tool_status, fixed, count = read_tool_solution(args.pos)
    except InputError as error:
        print(f"gnss_baseline: {error}", file=sys.stderr)
        return 2

    def components(base, vector):
        return (*north_east_up(base, vector), math.sqrt(sum(v * v for v in vector)))

    ours = components(xml_base, xml_vector)
    tool = components(tool_base, tool_vector)
    differences = [1000 * (a - b) for a, b in zip(ours, tool)]
    names = ("dN", "dE", "dU", "length")

    lines = [
        f"Baseline {args.base} -> {args.rover} (metres; north, east, up at the base position)",
        f"  exported job: {args.xml}, {source}",
        f"  rnx2rtkp:     {args.pos}, the last of {count} solution lines ({fixed:.0f} per cent fixed)",
    ]
    lines += [f"  note: {note}" for note in notes]
    lines.append("")
    lines.append(f"{'':16}" + "".join(f"{n:>14}" for n in names) + f"{'status':>12}")
    lines.append(f"{'exported job':16}" + "".join(f"{v:14.4f}" for v in ours) + f"{xml_status:>12}")
    lines.append(f"{'rnx2rtkp':16}" + "".join(f"{v:14.4f}" for v in tool) + f"{tool_status:>12}")
    lines.append(f"{'difference (mm)':16}" + "".join(f"{round(d, 1) + 0.0:14.1f}" for d in differences)
                 + f"{'same' if xml_status == tool_status else 'DIFFERENT':>12}")

    failures = [f"{n} differs by {abs(d):.1f} mm" for n, d in zip(names, differences) if abs(d) > args.tolerance_mm]
    if xml_status != tool_status:
        failures.append(f"the job's vector is {xml_status}, rnx2rtkp's {tool_status}")
    lines.append("")
    if failures:
        lines.append(f"FAILED (tolerance {args.tolerance_mm:g} mm): " + "; ".join(failures))
    else:
        lines.append(f"agrees within {args.tolerance_mm:g} mm, same fix status")
    text = "\n".join(lines) + "\n"
    if args.out:
        with open(args.out, "w", encoding="utf-8") as stream:
            stream.write(text)
    sys.stdout.write(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
