#!/usr/bin/python3
"""Judges a processing task file from outside: its bytes (CR LF line ends,
"[JOB]" first, an empty line before every later section header and nowhere
else, the last line ended too) and its content as Python's configparser
reads it (strict, "=" only, case kept, no interpolation), against a table
of the expected sections with their keys and values in order.

usage: task_judge.py TASK_FILE EXPECTED_JSON
EXPECTED_JSON: [["JOB", [["Name", "x"], ...]], ["FILE:1", [...]], ...]
Prints every difference and exits 1 when there is one.
"""
import configparser
import json
import sys


def check_bytes(data):
    problems = []
    if not data.startswith(b"[JOB]\r\n"):
        problems.append("the text does not start with [JOB] and CR LF")
    if not data.endswith(b"\r\n"):
        problems.append("the last line is not ended by CR LF")
    lines = data.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            problems.append("line %d has a bare CR or LF: %r" % (number, line))
        if line == b"" and (number == len(lines) or not lines[number].startswith(b"[")):
            problems.append("line %d is empty but no section header follows" % number)
        if line.startswith(b"[") and number > 1 and lines[number - 2] != b"":
            problems.append("section header on line %d has no empty line before it" % number)
    return problems


def check_content(text, expected):
    parser = configparser.ConfigParser(strict=True, delimiters=("=",), interpolation=None)
    parser.optionxform = str
    try:
        parser.read_string(text)
    except configparser.Error as error:
        return ["configparser refuses the text: %s" % error]
    problems = []
    sections = parser.sections()
    wanted = [name for name, _ in expected]
    if sections != wanted:
        problems.append("sections %s, expected %s" % (sections, wanted))
    for name, items in expected:
        if not parser.has_section(name):
            continue
        got = list(parser.items(name, raw=True))
        want = [(key, value) for key, value in items]
        if got != want:
            for index in range(max(len(got), len(want))):
                g = got[index] if index < len(got) else None
                w = want[index] if index < len(want) else None
                if g != w:
                    problems.append("[%s] item %d: got %r, expected %r" % (name, index + 1, g, w))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[1], "rb") as task:
        data = task.read()
    with open(sys.argv[2], encoding="utf-8") as table:
        expected = json.load(table)
    problems = check_bytes(data) + check_content(data.decode("latin-1"), expected)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("task agrees with its table: %d sections" % len(expected))
    return 0


if __name__ == "__main__":
    sys.exit(main())
