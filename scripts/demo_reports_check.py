#!/usr/bin/python3
"""Judges the demo's reports from outside and appends what was checked to a
summary file. Two commands:

  demo_reports_check.py band SCREEN.png SNAPSHOT.png
      exit 0 when the top band of the viewer's own page snapshot is found in
      the X screenshot (slid down its left edge); prints the row.
  demo_reports_check.py reports --reports-file reports.yff --title NAME
      --html report.html --word report-word.htm --docx report-word.docx
      --screen report.png --snapshot page.png --points NAME... --summary FILE
      both reports read by pandoc (the title, a heading for each item of the
      report NAME that is no picture, one picture for each that is, every
      point name, every --cells text as a whole table cell), the word processor's .docx read back by pandoc (the same
      table cells) with every picture in word/media, the screenshot (not
      blank, with the report's title band), and with --pdf the viewer's print
      of the HTML report read by pdftotext: every word of every table heading
      is on the printed pages (a column cut off at the page's edge is not).
      Exit 1 naming each failure.

Pictures are read through ImageMagick's `convert` as PPM (no Python imaging
library needed); pandoc's JSON gives headings, table cells and images.
"""
import argparse
import collections
import html as html_lib
import json
import re
import subprocess
import sys
import unicodedata
import zipfile

import numpy

# The engines whose items are pictures (logo, map, CAD and occupation views);
# every other item shows a heading.
PICTURE_ENGINES = {"{4B6EABC0-4D7C-486D-8A9E-4DA7D336FE24}", "{042A6788-A7B9-421B-BFCA-8DB1BBC4B197}",
                   "{79D5543E-A178-407C-BF1B-624CB60A3BE4}", "{45B50507-8F50-4BE8-B879-36343D19CDFF}"}
BAND_ROWS = 60            # the report's title band, from the top of the page
PIXEL_TOLERANCE = 0.05    # a channel differing by more than 5 % differs
BAND_TOLERANCE = 0.005    # at most half a percent of the band's pixels differ


def read_picture(path):
    """The picture as an array of rows x columns x RGB."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        match = re.compile(rb"\s*(#[^\n]*\n\s*)*(\S+)").match(data, at)
        fields.append(match.group(2))
        at = match.end()
    width, height = int(fields[1]), int(fields[2])
    pixels = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height * 3, offset=at + 1)
    return pixels.reshape(height, width, 3).astype(numpy.int16)


def differs(a, b):
    return (numpy.abs(a - b) > PIXEL_TOLERANCE * 255).any(axis=-1)


def not_blank(picture):
    """More than a twentieth of the pixels differ from the first."""
    return differs(picture, picture[0, 0]).mean() > 0.05


def find_band(screen, snapshot):
    width = min(screen.shape[1], snapshot.shape[1])
    band = snapshot[:BAND_ROWS, :width]
    limit = BAND_TOLERANCE * width * BAND_ROWS
    for top in range(0, screen.shape[0] - BAND_ROWS + 1):
        if differs(screen[top:top + BAND_ROWS, :width], band).sum() <= limit:
            return top
    return None


def pandoc_json(path, source):
    out = subprocess.run(["pandoc", "-f", source, "-t", "json", path], check=True,
                         capture_output=True).stdout
    return json.loads(out)


def plain_text(path, source):
    return subprocess.run(["pandoc", "-f", source, "-t", "plain", "--wrap=none", path], check=True,
                          capture_output=True, text=True).stdout


def inline_text(inlines):
    parts = []
    for item in inlines:
        kind, content = item.get("t"), item.get("c")
        if kind == "Str":
            parts.append(content)
        elif kind in ("Space", "SoftBreak", "LineBreak"):
            parts.append(" ")
        elif kind in ("Emph", "Strong", "Underline", "SmallCaps", "Strikeout", "Superscript", "Subscript"):
            parts.append(inline_text(content))
        elif kind == "Span":
            parts.append(inline_text(content[1]))
        elif kind == "Link":
            parts.append(inline_text(content[1]))
        elif kind == "Quoted":
            parts.append(inline_text(content[1]))
        elif kind == "Code":
            parts.append(content[1])
    return "".join(parts)


def normal(text):
    # The Word report sets a name beside other text between Unicode's
    # isolate characters (U+2066-U+2069), which a reader does not see.
    text = "".join(c for c in text if not "\u2066" <= c <= "\u2069")
    return " ".join(unicodedata.normalize("NFC", text).split())


def walk(node, found):
    """Headings, table cells (in order) and image count of a pandoc tree."""
    if isinstance(node, dict):
        kind = node.get("t")
        if kind == "Header":
            found["headings"].append(normal(inline_text(node["c"][2])))
        elif kind == "Image":
            found["images"] += 1
        elif kind == "Table":
            found["tables"] += 1
            table_cells(node["c"][3:], found["cells"])
        for value in node.values():
            walk(value, found)
    elif isinstance(node, list):
        for value in node:
            walk(value, found)


def block_text(blocks):
    parts = []
    for block in blocks:
        if block.get("t") in ("Plain", "Para"):
            parts.append(inline_text(block["c"]))
        elif block.get("t") == "Div":
            parts.append(block_text(block["c"][1]))
    return " ".join(parts)


def table_cells(node, cells):
    """The texts of every cell of a pandoc (1.22 and later) table, row by row:
    a cell is [attr, alignment, rowspan, colspan, blocks]."""
    if isinstance(node, dict):
        for value in node.values():
            table_cells(value, cells)
    elif isinstance(node, list):
        if len(node) == 5 and isinstance(node[1], dict) and isinstance(node[2], int) \
                and isinstance(node[3], int) and isinstance(node[4], list):
            cells.append(normal(block_text(node[4])))
            return
        for value in node:
            table_cells(value, cells)


def summary_of(path, source):
    found = {"headings": [], "cells": [], "images": 0, "tables": 0}
    walk(pandoc_json(path, source), found)
    return found


def report_items(path, report):
    """(class id, name) of each item of the report in a reports.yff (the key
    file's text form: K lines name a key by its path, V lines its values)."""
    items, current = [], None
    with open(path, encoding="utf-8") as keys:
        for line in keys:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "K":
                current = None
                if len(fields) == 4 and fields[1:3] == ["Korvel Tools Reports", report]:
                    current = {"clsid": "", "name": ""}
                    items.append(current)
            elif fields[0] == "V" and current is not None and len(fields) == 4 and fields[2] == "S":
                if fields[1] == "CLSID":
                    current["clsid"] = fields[3].upper()
                elif fields[1] == "Name":
                    current["name"] = fields[3]
    return items


def band_command(args):
    screen, snapshot = read_picture(args.screen), read_picture(args.snapshot)
    top = find_band(screen, snapshot)
    if top is None or not not_blank(screen):
        return 1
    print(top)
    return 0


def reports_command(args):
    failures, lines = [], []

    def check(ok, text):
        lines.append(("checked: " if ok else "FAILED: ") + text)
        if not ok:
            failures.append(text)

    items = report_items(args.reports_file, args.title)
    headings = [item["name"] for item in items if item["clsid"] not in PICTURE_ENGINES]
    pictures = len(items) - len(headings)
    check(len(items) > 0, f"{args.reports_file}: the report \"{args.title}\" has {len(items)} items, "
          f"{pictures} of them pictures")
    html = summary_of(args.html, "html")
    word = summary_of(args.word, "html")
    check(html["headings"] and html["headings"][0] == args.title,
          f"{args.html}: pandoc reads the title heading \"{args.title}\" first")
    for name in headings:
        check(name in html["headings"], f"{args.html}: the item heading \"{name}\"")
        check(name in word["headings"], f"{args.word}: pandoc -f html reads the item heading \"{name}\"")
    for point in args.points:
        check(point in html["cells"], f"{args.html}: a table cell names the point {point}")
        check(point in word["cells"], f"{args.word}: pandoc -f html reads a table cell naming the point {point}")
    for cell in args.cells:
        check(cell in html["cells"] and cell in word["cells"],
              f"both reports have a table cell reading \"{cell}\"")
    check(html["images"] == pictures and word["images"] == pictures,
          f"both reports hold {pictures} pictures (HTML {html['images']}, Word {word['images']})")

    docx = summary_of(args.docx, "docx")
    check(docx["tables"] == word["tables"] and docx["tables"] > 0,
          f"{args.docx}: the word processor kept the {word['tables']} tables (pandoc -f docx reads "
          f"{docx['tables']})")
    check(docx["cells"] == word["cells"],
          f"{args.docx}: pandoc -f docx reads the same {len(word['cells'])} table cells, in order, "
          f"as pandoc -f html reads in {args.word}")
    if docx["cells"] != word["cells"]:
        for i, (a, b) in enumerate(zip(word["cells"], docx["cells"])):
            if a != b:
                lines.append(f"  first difference at cell {i}: {a!r} / {b!r}")
                break
    docx_text = plain_text(args.docx, "docx")
    for point in args.points:
        check(re.search(r"(?<![\w-])" + re.escape(point) + r"(?![\w-])", docx_text) is not None,
              f"{args.docx}: pandoc -f docx -t plain reads the point {point}")
    with zipfile.ZipFile(args.docx) as archive:
        media = [n for n in archive.namelist() if n.startswith("word/media/")]
    check(len(media) >= word["images"] and word["images"] > 0,
          f"{args.docx}: word/media holds {len(media)} pictures for the Word report's {word['images']}")

    screen, snapshot = read_picture(args.screen), read_picture(args.snapshot)
    check(not_blank(screen), f"{args.screen}: the X screenshot ({screen.shape[1]} x {screen.shape[0]}) is "
          "not blank")
    top = find_band(screen, snapshot)
    check(top is not None and top > 0,
          f"{args.screen}: the title band of the viewer's page snapshot is on screen "
          f"(at row {top}, below the menu and toolbar)")

    if args.pdf:
        printed = subprocess.run(["pdftotext", args.pdf, "-"], check=True, capture_output=True,
                                 text=True).stdout.split()
        size = re.search(r"Page size:\s*(.*)", subprocess.run(["pdfinfo", args.pdf], check=True,
                                                               capture_output=True, text=True).stdout)
        with open(args.html, encoding="utf-8") as source:
            headings = [html_lib.unescape(re.sub(r"<[^>]*>", " ", cell))
                        for cell in re.findall(r"<th[^>]*>(.*?)</th>", source.read(), re.S)]
        wanted = collections.Counter(word for heading in headings for word in heading.split())
        have = collections.Counter(printed)
        missing = sorted(word for word, count in wanted.items() if have[word] < count)
        check(headings and not missing,
              f"{args.pdf}: the viewer's print ({size.group(1) if size else 'no page size'}) shows every word "
              f"of the {len(headings)} table headings of {args.html}"
              + (f"; missing: {' '.join(missing)}" if missing else ""))

    with open(args.summary, "a", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    for failure in failures:
        print("demo: report check failed: " + failure, file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    band = commands.add_parser("band")
    band.add_argument("screen")
    band.add_argument("snapshot")
    reports = commands.add_parser("reports")
    for name in ("html", "word", "docx", "screen", "snapshot", "summary", "title", "reports-file"):
        reports.add_argument("--" + name, required=True)
    reports.add_argument("--points", nargs="+", required=True)
    reports.add_argument("--cells", nargs="*", default=[])
    reports.add_argument("--pdf")
    args = parser.parse_args()
    return band_command(args) if args.command == "band" else reports_command(args)


if __name__ == "__main__":
    sys.exit(main())
