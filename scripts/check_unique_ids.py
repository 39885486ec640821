#!/usr/bin/env python3
"""Fails when two interfaces, classes or categories share one GUID.

QueryInterface and the class lookups trust these ids; two names with one id
make an object answer for an interface it does not have. Scans every
KV_DEFINE_IID(...) and MakeGuid("...") in the sources."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
pattern = re.compile(
    r'(?:KV_DEFINE_IID\(\s*([\w:]+)\s*,\s*|(\w+)\s*=\s*MakeGuid\(\s*)"([0-9A-Fa-f-]{36})"')
seen = {}
clashes = []
for path in sorted(root.rglob("*")):
    # Tests make ids of their own, each inside its own binary.
    if path.suffix not in (".h", ".cpp") or {"build", ".git", "tests"} & set(path.parts):
        continue
    text = path.read_text(errors="replace")
    for m in pattern.finditer(text):
        name = m.group(1) or m.group(2)
        guid = m.group(3).lower()
        where = f"{path.relative_to(root)}:{text.count(chr(10), 0, m.start()) + 1}"
        if guid in seen and seen[guid][0] != name:
            clashes.append(f"{guid}: {seen[guid][0]} ({seen[guid][1]}) and {name} ({where})")
        seen.setdefault(guid, (name, where))
for c in clashes:
    print("shared id", c)
print(f"{len(seen)} ids checked, {len(clashes)} shared")
sys.exit(1 if clashes else 0)
