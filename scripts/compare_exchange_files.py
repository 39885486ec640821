#!/usr/bin/env python3
"""Compares two exchange files (UTF-16 XML) by content.

Element ids and the references between elements are new handles in every
job, and the root's Name is the job's file, so these are set aside; the
rest of every element must be in both files. Prints the elements that only
one file holds; exits with 1 when the first file holds any the second lacks.

  compare_exchange_files.py WRITTEN.xml READ_BACK.xml
"""
import collections
import re
import sys
import xml.etree.ElementTree as ET

REFERENCES = {"id", "Base", "Point", "Station", "Run", "DesignPtId"}


def elements(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    # ElementTree takes text without its encoding declaration.
    root = ET.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", text.lstrip("\ufeff")))
    found = collections.Counter()

    def walk(element, parent):
        attributes = sorted((k, v) for k, v in element.attrib.items() if k not in REFERENCES)
        signature = parent + "/" + element.tag + " " + " ".join(f"{k}='{v}'" for k, v in attributes)
        found[signature] += 1
        for child in element:
            walk(child, parent + "/" + element.tag)

    for child in root:
        walk(child, "")
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    written, read_back = elements(sys.argv[1]), elements(sys.argv[2])
    missing = written - read_back
    added = read_back - written
    for signature, n in sorted(missing.items()):
        print(f"  only in {sys.argv[1]}: {signature}" + (f" (x{n})" if n > 1 else ""))
    for signature, n in sorted(added.items()):
        print(f"  only in {sys.argv[2]}: {signature}" + (f" (x{n})" if n > 1 else ""))
    print(f"{sum(written.values())} elements written, {sum(read_back.values())} read back, "
          f"{sum(missing.values())} missing, {sum(added.values())} added")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
