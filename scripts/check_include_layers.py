#!/usr/bin/python3
"""Lists every #include that breaks the layers or reaches into another
folder's inner headers, and fails when there is one.

usage: check_include_layers.py [ROOT] [--rules FILE]

The layers, bottom first: platform, framework, the subsystems, the module
shells (modules/<Module>), the programs (tools/<program>), the benchmarks
(bench). A file never includes from a layer above its own. Platform and
framework headers are public to every layer above them. A subsystem's, a
module's or a program's headers are inner to it: another folder includes only
the ones the rules file names public. A folder's own tests are inside it; a
module shell is inside the subsystems it wraps; the benchmarks, which measure
inner code as tests do, are inside everything.

The rules file (default: include_layers.txt beside this script) says:
  subsystem FOLDER                 a subsystem (its files and tests)
  shell MODULE_FOLDER SUBSYSTEM..  the module shell that wraps these subsystems
  public HEADER  why               a header other folders may include
  test-public HEADER  why          a test helper the tests of other folders may include
  allow FILE_OR_FOLDER HEADER  why an exception to the rules above, with its reason
Every named file must exist, so that the list cannot outlive what it names.
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED_TOP = {"build", ".git", "cmake", "docs", "samples", "testdata", "scripts", ".ci"}
RANKS = {"platform": 0, "framework": 1, "subsystem": 2, "module": 3, "tool": 4, "bench": 5}


class Rules:
    def __init__(self, root, path):
        self.subsystems = set()
        self.shells = {}
        self.public = set()
        self.test_public = set()
        self.allowed = []
        self.problems = []
        for number, raw in enumerate(path.read_text().splitlines(), 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            kind, args = words[0], words[1:]
            where = f"{path.name}:{number}"
            if kind == "subsystem" and len(args) == 1:
                self.subsystems.add(args[0].rstrip("/"))
                self._must_exist(root, args[0], where)
            elif kind == "shell" and len(args) >= 2:
                self.shells[args[0].rstrip("/")] = {a.rstrip("/") for a in args[1:]}
                for name in args:
                    self._must_exist(root, name, where)
            elif kind in ("public", "test-public") and len(args) >= 2:
                (self.public if kind == "public" else self.test_public).add(args[0])
                self._must_exist(root, args[0], where)
            elif kind == "allow" and len(args) >= 3:
                self.allowed.append((args[0].rstrip("/"), args[1].rstrip("/")))
                self._must_exist(root, args[0], where)
                self._must_exist(root, args[1], where)
            else:
                self.problems.append(f"{where}: not a rule (or no reason given): {raw.strip()}")

    def _must_exist(self, root, name, where):
        if not (root / name).exists():
            self.problems.append(f"{where}: {name} does not exist")


def folder_of(path, rules):
    """(layer, owning folder) of a path relative to the root, or None."""
    parts = path.split("/")
    top = parts[0]
    if top == "platform":
        return "platform", "/".join(parts[:2])
    if top == "framework":
        return "framework", "framework"
    if top == "modules" and len(parts) > 2:
        return "module", "/".join(parts[:2])
    if top == "tools" and len(parts) > 2:
        return "tool", "/".join(parts[:2])
    if top == "bench":
        return "bench", "bench"
    for depth in (2, 1):
        candidate = "/".join(parts[:depth])
        if len(parts) > depth and candidate in rules.subsystems:
            return "subsystem", candidate
    return None


def in_tests(path):
    return "tests" in path.split("/")[:-1]


def under(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def check(root, rules):
    """Every breaking include as a text, and the sources no rule places."""
    broken, unplaced = [], []
    # The build folder is large: never walked into.
    sources = (s for top in sorted(root.iterdir()) if top.is_dir() and top.name not in SKIPPED_TOP
               for s in sorted(top.rglob("*")))
    for source in sources:
        rel = source.relative_to(root).as_posix()
        if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
            continue
        placed = folder_of(rel, rules)
        if placed is None:
            unplaced.append(rel)
            continue
        layer, owner = placed
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue
            header = m.group(1)
            target = folder_of(header, rules)
            if target is None or target[1] == owner:
                continue
            if any(under(rel, a) and under(header, h) for a, h in rules.allowed):
                continue
            why = breaks(rel, layer, owner, header, *target, rules)
            if why:
                broken.append(f"{rel}:{number}: {header}: {why}")
    return broken, unplaced


def breaks(rel, layer, owner, header, target_layer, target_owner, rules):
    if RANKS[target_layer] > RANKS[layer]:
        return f"includes upward ({layer} -> {target_layer})"
    if target_layer in ("platform", "framework") or layer == "bench":
        return None
    if layer == "module" and target_owner in rules.shells.get(owner, ()):
        return None
    if header in rules.public or (header in rules.test_public and in_tests(rel)):
        return None
    return f"an inner header of {target_owner}"


def main(argv):
    args = [a for a in argv if not a.startswith("--rules")]
    root = pathlib.Path(args[0] if args else ".").resolve()
    rules_path = pathlib.Path(__file__).with_name("include_layers.txt")
    for a in argv:
        if a.startswith("--rules="):
            rules_path = pathlib.Path(a.split("=", 1)[1])
    rules = Rules(root, rules_path)
    broken, unplaced = check(root, rules)
    for p in rules.problems:
        print("rules:", p)
    for u in unplaced:
        print(f"{u}: in no layer (name its subsystem in {rules_path.name})")
    for b in broken:
        print(b)
    failed = rules.problems or unplaced or broken
    print(f"{len(broken)} includes break the layers" + (", the rules or the placing fail" if rules.problems or unplaced else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
