#!/usr/bin/env python3
"""Runs CI with a time stamp on each line of its output, then says where the time went.

    ci_time_report.py run LOG -- COMMAND...   run COMMAND, its output stamped into LOG
    ci_time_report.py report LOG CLONE        the table: phases, slowest compiles,
                                              links, test binaries and tests

The phases are told apart by the commands `make` echoes (see the Makefile's
test and demo targets); each build's compiles and links come from ninja's own
log (.ninja_log) and each test's time from ctest's output.
"""
import glob
import os
import re
import resource
import subprocess
import sys
import time


def run(log_path, command):
    start = time.monotonic()
    with open(log_path, "w", encoding="utf-8") as log:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
        phase = None
        for raw in child.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            now = time.monotonic() - start
            log.write(f"{now:.3f} {line}\n")
            marker = phase_of(line)
            if marker and marker != phase:
                phase = marker
                print(f"{now:7.0f} s  {phase}", flush=True)
        code = child.wait()
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        log.write(f"{time.monotonic() - start:.3f} @@ exit {code} user {usage.ru_utime:.1f}"
                  f" sys {usage.ru_stime:.1f}\n")
    return code


# Lines `make` echoes as each phase begins (see the Makefile's test and demo
# targets); the demo follows the failure summary that ends `make test`.
PHASE_MARKERS = [
    (re.compile(r"^cmake -S \. -B build/release"), "configure, deliverables (GCC)"),
    (re.compile(r"^cmake --build build/release"), "build, deliverables"),
    (re.compile(r"^cmake -S \. -B build/asan"), "configure, sanitizer build (clang)"),
    (re.compile(r"^cmake --build build/asan"), "build, sanitizer build"),
    (re.compile(r"^cmake -S \. -B build/tsan"), "configure, ThreadSanitizer build"),
    (re.compile(r"^cmake --build build/tsan"), "build, ThreadSanitizer build"),
    (re.compile(r"^cd build/asan && "), "tests (ctest)"),
    (re.compile(r"^cd build/tsan && "), "ThreadSanitizer tests (ctest, one core)"),
    (re.compile(r"^==== build/tsan: "), "demo (scripts/demo.sh)"),
]


def phase_of(line):
    for pattern, name in PHASE_MARKERS:
        if pattern.search(line):
            return name
    return None


def read_log(log_path):
    lines = []
    with open(log_path, encoding="utf-8") as log:
        for entry in log:
            stamp, _, text = entry.rstrip("\n").partition(" ")
            lines.append((float(stamp), text))
    return lines


def phases(lines):
    """[(name, start, end)] from the stamped lines, in the order they ran."""
    end = lines[-1][0]
    starts = [("packages (scripts/install-deps.sh)", 0.0)]
    seen = set()
    for stamp, text in lines:
        name = phase_of(text)
        if name and name not in seen:
            seen.add(name)
            starts.append((name, stamp))
    result = []
    for i, (name, start) in enumerate(starts):
        stop = starts[i + 1][1] if i + 1 < len(starts) else end
        result.append((name, start, stop))
    return result


def ninja_steps(build_dir):
    """[(seconds, output)] of the last build's steps in BUILD_DIR/.ninja_log."""
    path = os.path.join(build_dir, ".ninja_log")
    if not os.path.exists(path):
        return []
    steps = {}
    with open(path, encoding="utf-8") as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4:
                steps[fields[3]] = (int(fields[1]) - int(fields[0])) / 1000.0
    return [(seconds, output) for output, seconds in steps.items()]


def is_compile(output):
    return output.endswith((".o", ".pch", ".gch"))


def is_link(output):
    return not is_compile(output) and (output.startswith("bin/") or output.startswith("lib/")
                                       or output.endswith((".a", ".so")))


CTEST_LINE = re.compile(r"Test +#\d+: (\S+) \.+\**\s*(\S.*?)\s+([\d.]+) sec$")


def ctest_times(lines, phase_list, phase):
    """The entries' times of one ctest run: the lines of its phase."""
    spans = [(start, stop) for name, start, stop in phase_list if name == phase]
    if not spans:
        return []
    start, stop = spans[0]
    return [(float(m.group(3)), m.group(1), m.group(2))
            for stamp, text in lines if start <= stamp <= stop for m in [CTEST_LINE.search(text)] if m]


def suite_binaries(build_dir):
    """Which test binary runs each CTest entry, from the suite lists ctest wrote."""
    binaries = {}
    for path in glob.glob(os.path.join(build_dir, "**", "*_suites.cmake"), recursive=True):
        with open(path, encoding="utf-8") as listing:
            for m in re.finditer(r"add_test\(\[==\[(.+?)\]==\] \[==\[(.+?)\]==\]", listing.read()):
                binaries[m.group(1)] = os.path.basename(m.group(2))
    return binaries


def slowest(title, rows, count):
    print(f"\n{title}")
    for seconds, name in sorted(rows, reverse=True)[:count]:
        print(f"  {seconds:8.1f}  {name}")


def build_summary(name, steps):
    compiles = [s for s in steps if is_compile(s[1])]
    links = [s for s in steps if is_link(s[1])]
    print(f"  {name}: {len(compiles)} compiles, {sum(s for s, _ in compiles):.0f} s summed;"
          f" {len(links)} links, {sum(s for s, _ in links):.0f} s summed")
    return compiles, links


def report(log_path, clone):
    lines = read_log(log_path)
    print(f"{'phase':<45} {'seconds':>8}")
    phase_list = phases(lines)
    for name, start, stop in phase_list:
        print(f"{name:<45} {stop - start:8.0f}")
    exit_line = lines[-1][1]
    print(f"{'whole CI (.ci/run)':<45} {lines[-1][0]:8.0f}")
    m = re.search(r"exit (\d+) user ([\d.]+) sys ([\d.]+)", exit_line)
    if m:
        print(f"CPU time of the whole CI: {float(m.group(2)) + float(m.group(3)):.0f} s"
              f" (user {m.group(2)}, system {m.group(3)}); exit status {m.group(1)}")

    print("\nSteps summed (with two jobs, wall time is about half of the sums):")
    asan = ninja_steps(os.path.join(clone, "build/asan"))
    release = ninja_steps(os.path.join(clone, "build/release"))
    tsan = ninja_steps(os.path.join(clone, "build/tsan"))
    asan_compiles, asan_links = build_summary("sanitizer build", asan)
    release_compiles, release_links = build_summary("deliverables' build", release)
    build_summary("ThreadSanitizer build", tsan)
    tests = ctest_times(lines, phase_list, "tests (ctest)")
    tsan_tests = ctest_times(lines, phase_list, "ThreadSanitizer tests (ctest, one core)")
    print(f"  tests: {len(tests)} CTest entries, {sum(t[0] for t in tests):.0f} s summed")
    print(f"  ThreadSanitizer tests: {len(tsan_tests)} CTest entries,"
          f" {sum(t[0] for t in tsan_tests):.0f} s summed")

    slowest("Slowest compiles, sanitizer build (s):", asan_compiles, 10)
    slowest("Slowest links, sanitizer build (s):", asan_links, 10)
    slowest("Slowest compiles, deliverables' build (s):", release_compiles, 5)
    slowest("Slowest links, deliverables' build (s):", release_links, 5)

    binaries = suite_binaries(os.path.join(clone, "build/asan"))
    per_binary = {}
    for seconds, name, _ in tests:
        binary = binaries.get(name, name)
        per_binary[binary] = per_binary.get(binary, 0.0) + seconds
    slowest("Test binaries, their CTest entries summed (s):",
            [(s, b) for b, s in per_binary.items()], 10)
    slowest("Slowest CTest entries (s):", [(s, f"{n} ({binaries.get(n, 'script')})")
                                         for s, n, _ in tests], 15)
    slowest("Slowest ThreadSanitizer entries (s):", [(s, f"{n} ({binaries.get(n, 'script')})")
                                                   for s, n, _ in tsan_tests], 5)
    failed = [(n, status) for _, n, status in tests + tsan_tests if status not in ("Passed",)
              and not status.startswith("Skipped")]
    if failed:
        print("\nNot passed: " + ", ".join(f"{n} ({s})" for n, s in failed))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "run" and sys.argv[3] == "--":
        sys.exit(run(sys.argv[2], sys.argv[4:]))
    if len(sys.argv) == 4 and sys.argv[1] == "report":
        report(sys.argv[2], sys.argv[3])
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
