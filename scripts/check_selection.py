#!/usr/bin/env python3
"""Checks the selection demo from outside: reads the sample exchange file
with the standard library, finds the points on the layer whose point codes
hold one of the codes, and compares them with the selection kvhost wrote
("# PROGID on JOB", then "CLASS TAB NAME" per selected object)."""
import argparse
import sys
import xml.etree.ElementTree as ET


def expected_points(exchange, layer, codes):
    root = ET.parse(exchange).getroot()
    wanted = set()
    for point in root.iter():
        if point.tag.lower() != "point" or point.get("Layer") != layer:
            continue
        point_codes = {code.get("Code") for code in point if code.tag.lower() == "code"}
        if point_codes & codes:
            wanted.add(point.get("Name"))
    return wanted


def read_selection(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    if not lines or not lines[0].startswith("# "):
        sys.exit(f"check_selection: {path} does not start with the '# PROGID on JOB' line")
    selected = []
    for line in lines[1:]:
        parts = line.split("\t")
        if len(parts) != 2:
            sys.exit(f"check_selection: {path}: not a 'CLASS TAB NAME' line: {line!r}")
        selected.append(tuple(parts))
    return lines[0], selected


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--exchange", required=True)
    parser.add_argument("--selection", required=True)
    parser.add_argument("--command", required=True)
    parser.add_argument("--job", required=True)
    parser.add_argument("--layer", required=True)
    parser.add_argument("--codes", required=True, help="comma-separated codes")
    args = parser.parse_args()

    header, selected = read_selection(args.selection)
    if header != f"# {args.command} on {args.job}":
        sys.exit(f"check_selection: header {header!r}, expected '# {args.command} on {args.job}'")
    others = [entry for entry in selected if entry[0] != "Point"]
    if others:
        sys.exit(f"check_selection: objects that are no points were selected: {others}")
    names = [name for _, name in selected]
    if len(names) != len(set(names)):
        sys.exit(f"check_selection: a point is listed twice: {names}")
    wanted = expected_points(args.exchange, args.layer, set(args.codes.split(",")))
    if set(names) != wanted:
        sys.exit(f"check_selection: selected {sorted(names)}, the exchange file gives {sorted(wanted)}")
    print(f"selection check: {len(wanted)} points on layer {args.layer} with codes {args.codes} "
          f"agree with the exchange file: {', '.join(sorted(wanted))}")


if __name__ == "__main__":
    main()
