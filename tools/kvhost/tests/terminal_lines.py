#!/usr/bin/python3
"""Judges what a program wrote to a terminal (a typescript of `script`): the
bytes must be UTF-8, and no line may be wider than COLUMNS columns, a line
being what lies between two carriage returns or line feeds, without the
terminal's control sequences. Wide letters (East Asian Wide and Fullwidth)
take two columns, combining marks and format characters none.

Prints "lines N widest W bars B" (B: the lines that hold a progress bar, as
"[##   ] 12% 3s") and exits 0, or says what is wrong and exits 1.

usage: terminal_lines.py TYPESCRIPT COLUMNS
"""
import re
import sys
import unicodedata

CONTROL_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
BAR = re.compile(r"\[[# ]*\] \d+% \d+s")


def columns_of(text):
    width = 0
    for letter in text:
        if unicodedata.combining(letter) or unicodedata.category(letter) in ("Mn", "Me", "Cf"):
            continue
        width += 2 if unicodedata.east_asian_width(letter) in ("W", "F") else 1
    return width


def main():
    path, columns = sys.argv[1], int(sys.argv[2])
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        print("not UTF-8 at byte %d: %r" % (error.start, data[max(0, error.start - 20):error.start + 4]))
        return 1
    lines = [CONTROL_SEQUENCE.sub("", line) for line in re.split(r"[\r\n]", text)]
    widest = max((columns_of(line) for line in lines), default=0)
    for line in lines:
        if columns_of(line) > columns:
            print("a line of %d columns on a terminal of %d: %r" % (columns_of(line), columns, line))
            return 1
    print("lines %d widest %d bars %d" % (len(lines), widest, sum(1 for line in lines if BAR.search(line))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
