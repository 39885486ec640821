"""Every command-line program of the suite answers --help and --version.

Each program given runs in an empty folder of its own with `--help`, `-h` and
`--version`: each must exit 0, print its usage (a line starting "usage: " and
naming the program) or "PROGRAM VERSION" on standard output, say nothing on
standard error and leave the folder empty (no file named "--help").

    program_help_test.py --version VERSION PROGRAM...
"""
import argparse
import os
import subprocess
import sys
import tempfile


def check(program, version):
    name = os.path.basename(program)
    faults = []
    for argument in ("--help", "-h", "--version"):
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run([program, argument], cwd=folder, capture_output=True, text=True, timeout=60,
                                 stdin=subprocess.DEVNULL)
            said = f"{name} {argument}"
            if run.returncode != 0:
                faults.append(f"{said}: exit code {run.returncode} (stderr: {run.stderr.strip()!r})")
            if run.stderr:
                faults.append(f"{said}: wrote to standard error: {run.stderr.strip()!r}")
            if argument == "--version":
                if run.stdout.strip() != f"{name} {version}":
                    faults.append(f"{said}: printed {run.stdout.strip()!r}, not '{name} {version}'")
            elif not any(line.startswith("usage: ") and name in line for line in run.stdout.splitlines()):
                faults.append(f"{said}: no usage line naming the program on standard output: {run.stdout!r}")
            left = os.listdir(folder)
            if left:
                faults.append(f"{said}: left files behind: {left}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    faults = []
    for program in args.programs:
        faults += check(program, args.version)
    for fault in faults:
        print(fault)
    print(f"{len(args.programs)} programs checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
