#!/usr/bin/env python3
"""Turns a module's res/ folder into one C++ source with its resource table.

HTML pages (html.<id>.htm) are kept as their bytes (resource type HTML).
Menus (menu.<id>.txt, or menu.<id>.<langid-hex>.txt) are kept as their text;
LoadRCMenu (platform/dialogs/popup_menu.h) reads them.

Usage: kv_resources.py RES_DIR OUT.cpp
The output depends only on the input files (sorted by name), so builds are
reproducible. A malformed string table stops the build with file and line.
"""
import os
import re
import sys


def fail(msg):
    sys.stderr.write("kv_resources: %s\n" % msg)
    sys.exit(1)


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text):
                fail("%s: backslash at end of text" % where)
            n = text[i + 1]
            if n == "t":
                out.append("\t")
            elif n == "n":
                out.append("\n")
            elif n == "\\":
                out.append("\\")
            else:
                fail("%s: unknown escape \\%s" % (where, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_strings(path, lang):
    entries = []
    seen = set()
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail("%s: not UTF-8 (%s)" % (path, e))
    for no, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if not line or line.startswith("#"):
            continue
        where = "%s:%d" % (path, no)
        if "\t" not in line:
            fail("%s: expected id<TAB>text" % where)
        sid, value = line.split("\t", 1)
        if not re.fullmatch(r"[0-9]+", sid) or int(sid) > 0xFFFFFFFF:
            fail("%s: bad string id %r" % (where, sid))
        if int(sid) in seen:
            fail("%s: string id %s given twice" % (where, sid))
        seen.add(int(sid))
        entries.append(("STRING", int(sid), lang, unescape(value, where).encode("utf-8")))
    return entries


def collect(res_dir):
    entries = []
    for name in sorted(os.listdir(res_dir)):
        path = os.path.join(res_dir, name)
        m = re.fullmatch(r"strings\.(neutral|[0-9a-fA-F]{1,4})\.tsv", name)
        if m:
            lang = 0 if m.group(1) == "neutral" else int(m.group(1), 16)
            entries += read_strings(path, lang)
            continue
        m = re.fullmatch(r"([0-9]+)\.rgs", name)
        if m:
            entries.append(("REGISTRY", int(m.group(1)), 0, open(path, "rb").read()))
            continue
        m = re.fullmatch(r"html\.([0-9]+)\.html?", name)
        if m:
            entries.append(("HTML", int(m.group(1)), 0, open(path, "rb").read()))
            continue
        m = re.fullmatch(r"bitmap\.([0-9]+)\.bmp", name)
        if m:
            entries.append(("BITMAP", int(m.group(1)), 0, open(path, "rb").read()))
            continue
        m = re.fullmatch(r"menu\.([0-9]+)(?:\.([0-9a-fA-F]{1,4}))?\.txt", name)
        if m:
            lang = int(m.group(2), 16) if m.group(2) else 0
            entries.append(("MENU", int(m.group(1)), lang, open(path, "rb").read()))
            continue
        if name == "typelib.txt":
            entries.append(("TYPELIB", 1, 0, open(path, "rb").read()))
    return entries


def main():
    if len(sys.argv) != 3:
        fail("usage: kv_resources.py RES_DIR OUT.cpp")
    res_dir, out_path = sys.argv[1], sys.argv[2]
    entries = collect(res_dir)
    lines = [
        "// Generated from the module's res/ folder; do not edit.",
        '#include "framework/module/module_resources.h"',
        "",
        "namespace {",
    ]
    for i, (_, _, _, data) in enumerate(entries):
        body = ",".join(str(b) for b in data) or "0"
        lines.append("const unsigned char kData%d[] = {%s};" % (i, body))
    lines.append("const ResourceEntry kEntries[] = {")
    for i, (rtype, rid, lang, data) in enumerate(entries):
        lines.append('  {"%s", %du, 0x%04X, kData%d, %d},' % (rtype, rid, lang, i, len(data)))
    if not entries:
        lines.append('  {"", 0u, 0, nullptr, 0},')
    lines.append("};")
    lines.append("const ResourceTable kTable{kEntries, %d};" % len(entries))
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const ResourceTable* KvModuleResources() { return &kTable; }")
    text = "\n".join(lines) + "\n"
    with open(out_path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
