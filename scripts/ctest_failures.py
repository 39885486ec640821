#!/usr/bin/python3
"""Names, at the end of a long test log, each CTest entry that failed and the
last lines of its output.

    ctest_failures.py BUILD_DIR...

Each BUILD_DIR holds what a ctest run there left (the Makefile's test and tsan
targets write them): ctest-junit.xml, ctest's --output-junit report, which
keeps every entry's output, and ctest-status, ctest's exit status. For every
failed entry the script prints its name, how it ended and its output's last
TAIL lines (env CTEST_TAIL_LINES, 60 by default), then one line listing all
of them, so the end of the log says what failed without scrolling back
through thousands of lines of other entries. Exits 1 when any run failed,
including a ctest that failed without a failing entry to name (a test list
that could not be read, a report that was never written).
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

JUNIT = "ctest-junit.xml"
STATUS = "ctest-status"
# A line longer than this is cut: a tail is for reading.
LINE_WIDTH = 400


def tail_lines():
    try:
        return max(1, int(os.environ.get("CTEST_TAIL_LINES", "60")))
    except ValueError:
        return 60


def read_status(build_dir):
    """ctest's exit status, or None when ctest did not get to write it."""
    try:
        with open(os.path.join(build_dir, STATUS), encoding="utf-8") as status:
            return int(status.read().strip())
    except (OSError, ValueError):
        return None


def read_entries(build_dir):
    """[(name, status, how, output)] of each entry the report lists, or None
    when there is no readable report. ctest's report gives no reason for a
    failure (a timeout looks like any other): its time says whether it ran
    into the timeout."""
    try:
        root = ElementTree.parse(os.path.join(build_dir, JUNIT)).getroot()
    except (OSError, ElementTree.ParseError):
        return None
    entries = []
    for case in root.iter("testcase"):
        failure = case.find("failure")
        message = failure.get("message", "") if failure is not None else ""
        how = f"{message or 'failed'} after {float(case.get('time', '0')):.1f} s"
        output = case.findtext("system-out") or ""
        entries.append((case.get("name", "?"), case.get("status", ""), how, output))
    return entries


def print_tail(name, how, output, count):
    lines = output.rstrip("\n").split("\n") if output.strip() else []
    shown = lines[-count:]
    print(f"---- {name} ({how}): last {len(shown)} of {len(lines)} lines of its output ----")
    for line in shown:
        print(line if len(line) <= LINE_WIDTH else line[:LINE_WIDTH] + " [...]")


def summarise(build_dir, count):
    """Prints the failures of one run; returns (failed?, [failed entry names])."""
    status = read_status(build_dir)
    entries = read_entries(build_dir)
    if status is None and entries is None:
        print(f"==== {build_dir}: ctest did not run (no {STATUS}, no {JUNIT}) ====")
        return True, []
    failed = [(name, message, output) for name, state, message, output in entries or []
              if state == "fail"]
    if not failed:
        if status == 0 and entries is not None:
            print(f"==== {build_dir}: all {len(entries)} entries passed or were skipped ====")
            return False, []
        why = f"exited {status}" if status is not None else "wrote no exit status"
        report = "its report names no failed entry" if entries is not None else f"wrote no {JUNIT}"
        print(f"==== {build_dir}: ctest {why} and {report}: see its own output above ====")
        return True, []
    print(f"==== {build_dir}: {len(failed)} of {len(entries)} entries failed ====")
    for name, message, output in failed:
        print_tail(name, message, output, count)
    return True, [name for name, _, _ in failed]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    count = tail_lines()
    any_failed = False
    named = []
    for build_dir in sys.argv[1:]:
        failed, names = summarise(build_dir, count)
        any_failed |= failed
        named += [f"{build_dir}: {name}" for name in names]
    if named:
        print("Failed entries: " + "; ".join(named))
    elif any_failed:
        print("Tests failed: see above")
    sys.exit(1 if any_failed else 0)


if __name__ == "__main__":
    main()
