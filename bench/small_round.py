#!/usr/bin/env python3
"""One small round of a benchmark, as CI runs every benchmark: its set-up and
each of its benchmarks once on a small job (KV_BENCH_ROUND=small,
bench_round.h), with every check of its results; a benchmark that leaves its
time to the library runs for a hundredth of a second. No figure is judged.
The round fails when the program fails, when a benchmark reports an error
(a check that skipped it), when it ran no benchmark, or when it left
anything in its temporary folder (TMPDIR, a fresh one).

usage: small_round.py BENCHMARK_PROGRAM [ARGUMENT]..."""
import json
import os
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    name = os.path.basename(program)
    problems = []
    with tempfile.TemporaryDirectory(prefix="kvsmallround-") as work:
        results = os.path.join(work, "results.json")
        scratch = os.path.join(work, "tmp")
        os.mkdir(scratch)
        env = dict(os.environ, KV_BENCH_ROUND="small", TMPDIR=scratch)
        start = time.monotonic()
        done = subprocess.run([program, *sys.argv[2:], "--benchmark_min_time=0.01",
                               f"--benchmark_out={results}", "--benchmark_out_format=json"],
                              env=env, stdin=subprocess.DEVNULL, check=False)
        print(f"small_round: {name} ran {time.monotonic() - start:.1f} s", flush=True)
        if done.returncode != 0:
            problems.append(f"{name} exited {done.returncode}")
        try:
            with open(results, encoding="utf-8") as f:
                document = json.load(f)
            runs = document.get("benchmarks") if isinstance(document, dict) else None
            if not isinstance(runs, list) or not all(isinstance(run, dict) for run in runs):
                raise ValueError("the file holds no list of benchmark runs")
        except (OSError, ValueError) as e:
            runs = []
            problems.append(f"{name} wrote no results: {e}")
        if not runs and not problems:
            problems.append(f"{name} ran no benchmark")
        for run in runs:
            if run.get("error_occurred"):
                problems.append(f"{run.get('name')}: {run.get('error_message')}")
        left = sorted(os.listdir(scratch))
        if left:
            problems.append(f"{name} left {', '.join(left)} in its temporary folder")
    if problems:
        sys.exit("small_round: " + "\nsmall_round: ".join(problems))


if __name__ == "__main__":
    main()
