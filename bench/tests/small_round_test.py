#!/usr/bin/python3
"""The judge of the benchmarks' small rounds (bench/small_round.py) on
stand-in programs, one for each way a benchmark can go wrong: each stand-in
is a small script written here that answers the judge's command line as a
Google Benchmark program does (--benchmark_out=FILE in JSON) and then does
one thing wrong. The judge must fail the entry for every one of them and
pass the sound one; it must also leave nothing of its own in TMPDIR.

usage: small_round_test.py [--judge bench/small_round.py]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# What every stand-in shares: the results file from the command line, the
# environment the judge promised (a small round, a TMPDIR of its own that
# is empty at the start), and Google Benchmark's JSON layout.
PROLOGUE = r'''#!/usr/bin/python3
import json, os, signal, sys
out = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--benchmark_out="))
assert "--benchmark_out_format=json" in sys.argv[1:], sys.argv
if os.environ.get("KV_BENCH_ROUND") != "small":
    sys.exit("stand-in: not asked for a small round")
tmp = os.environ.get("TMPDIR", "")
if not os.path.isdir(tmp) or os.listdir(tmp):
    sys.exit("stand-in: TMPDIR is no empty folder of its own: %r" % tmp)
def run(name, **more):
    return dict(dict(name=name, run_name=name, run_type="iteration", repetitions=1, repetition_index=0,
                     threads=1, iterations=1, real_time=1.5e6, cpu_time=1.4e6, time_unit="ns"), **more)
def results(*runs):
    return json.dumps({"context": {"date": "2026-12-16T10:00:00+01:00", "executable": sys.argv[0],
                                   "num_cpus": 2, "library_build_type": "debug"},
                       "benchmarks": list(runs)}, indent=2)
def write(text):
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
'''

# (what the stand-in does, its body after the prologue, whether the judge
# passes it, what the judge's standard error must say)
CASES = [
    ("runs its benchmarks soundly",
     'write(results(run("BM_Load/1000"), run("BM_Save/1000")))', True, ""),
    ("reports a check that failed as error_occurred (Google Benchmark's SkipWithError)",
     'write(results(run("BM_Load/1000"), run("BM_Save/1000", error_occurred=True,\n'
     '    error_message="the saved job holds 999 of 1000 points")))', False,
     "BM_Save/1000: the saved job holds 999 of 1000 points"),
    ("reports an error in words a user writes (German, Greek, Chinese)",
     'write(results(run("BM_Import", error_occurred=True,\n'
     '    error_message="Punkt Grüße-1, σημείο Ωμέγα, 测量点 fehlt")))', False,
     "BM_Import: Punkt Grüße-1, σημείο Ωμέγα, 测量点 fehlt"),
    ("exits non-zero after sound results",
     'write(results(run("BM_Load/1000")))\nsys.exit(1)', False, "exited 1"),
    ("is ended by a signal, as a sanitizer's abort ends it",
     'write(results(run("BM_Load/1000")))\nsys.stdout.flush()\nos.kill(os.getpid(), signal.SIGABRT)', False,
     "exited -6"),
    ("writes no results file", 'pass', False, "wrote no results"),
    ("writes its results cut short",
     'text = results(run("BM_Load/1000"), run("BM_Save/1000"))\nwrite(text[:len(text) // 2])', False,
     "wrote no results"),
    ("writes results that are no object of results", 'write("[]")', False, "wrote no results"),
    ("runs no benchmark (a filter that matched none)", 'write(results())', False, "ran no benchmark"),
    ("leaves a file in its temporary folder",
     'os.mkdir(os.path.join(tmp, "kvbench-run1"))\n'
     'open(os.path.join(tmp, "kvbench-run1", "job.kvp"), "w").close()\n'
     'write(results(run("BM_Load/1000")))', False, "left kvbench-run1 in its temporary folder"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--judge", default=os.path.join(os.path.dirname(HERE), "small_round.py"))
    args = parser.parse_args()
    faults = []
    with tempfile.TemporaryDirectory(prefix="kvsmallroundtest-") as work:
        judges_tmp = os.path.join(work, "tmp")
        os.mkdir(judges_tmp)
        for number, (what, body, passes, says) in enumerate(CASES):
            program = os.path.join(work, "bench_standin%d" % number)
            with open(program, "w", encoding="utf-8") as f:
                f.write(PROLOGUE + body + "\n")
            os.chmod(program, 0o755)
            judged = subprocess.run(["/usr/bin/python3", args.judge, program], capture_output=True, text=True,
                                    env=dict(os.environ, TMPDIR=judges_tmp), stdin=subprocess.DEVNULL,
                                    timeout=60, check=False)
            verdict = "passed" if judged.returncode == 0 else "failed (exit %d)" % judged.returncode
            if (judged.returncode == 0) != passes:
                faults.append("a program that %s: the judge %s, where it should have %s\n  stdout: %r\n  stderr: %r"
                              % (what, verdict, "passed" if passes else "failed", judged.stdout, judged.stderr))
            elif says not in judged.stderr:
                faults.append("a program that %s: the judge %s without saying %r\n  stderr: %r"
                              % (what, verdict, says, judged.stderr))
            # A failure is said on lines of the judge's own.
            elif not passes and not judged.stderr.startswith("small_round: "):
                faults.append("a program that %s: the judge's failure is not its own line: %r" % (what, judged.stderr))
            else:
                print("ok: a program that %s: %s" % (what, verdict))
        left = os.listdir(judges_tmp)
        if left:
            faults.append("the judge left %s in TMPDIR" % ", ".join(sorted(left)))
    for fault in faults:
        print("FAULT: " + fault)
    print("%d stand-ins judged, %d faults" % (len(CASES), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
