#!/usr/bin/python3
"""Judges an XML dump from outside: its line table (the LF and CR LF mix),
well-formedness (lxml), and, given an expectation file (JSON: "tabs" maps a
tab name to its view's raw text, "pages" maps a page title to its property
values), that each Tab holds its view's text with the reserved sections cut
and each Page its settings. Exit 0 when all holds; the reasons otherwise."""
import json
import re
import sys

try:
    from lxml import etree
except ImportError:
    sys.exit("python3-lxml is missing: run scripts/install-deps.sh")

OPEN, CLOSE = "<DumpOrder>", "</DumpOrder>"
ILLEGAL = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff\ud800-\udfff]")


def cut_sections(text):
    out, start = [], 0
    while start < len(text):
        begin = text.find(OPEN, start)
        if begin < 0:
            break
        end = text.find(CLOSE, begin + len(OPEN))
        if end < 0:
            break
        out.append(text[start:begin])
        start = min(len(text), end + len(CLOSE) + 2)
    out.append(text[start:])
    return "".join(out)


def as_parsed(text):
    """What an XML reader sees of a text: no illegal characters, line ends as LF."""
    return ILLEGAL.sub("", text).replace("\r\n", "\n").replace("\r", "\n")


def check_lines(raw, faults):
    head = b'<?xml version="1.0"?>\n<Dump>\n<TabularView>\n'
    if not raw.startswith(head):
        faults.append("the document does not open with the declaration, <Dump> and <TabularView> on LF lines")
    if not raw.endswith(b"  </JobConfiguration>\r\n</Dump>\n"):
        faults.append("the document does not end with </JobConfiguration> CR LF and </Dump> LF")
    if b"</TabularView>\n  <JobConfiguration>\r\n" not in raw:
        faults.append("</TabularView> LF then <JobConfiguration> CR LF is missing")
    config = raw[raw.find(b"  <JobConfiguration>"):]
    for line in config.split(b"\n")[:-2]:
        if not line.endswith(b"\r"):
            faults.append("a configuration line ends without CR LF: %r" % line[:60])
            break
        if not re.match(rb"^(  </?JobConfiguration>|    <Page Title=\"[^\"]*\">|    </Page>|"
                        rb"      <Property Title=\"[^\"]*\">[^<]*</Property>)\r$", line):
            faults.append("a configuration line is not of the table: %r" % line[:80])
            break
    for match in re.finditer(rb"\n?( *)<(/?)Tab\b[^\n]*(\n?)", raw[len(head) - 1:]):
        if match.group(1) != b"  " or match.group(3) != b"\n":
            faults.append("a Tab tag is not two blanks in and LF ended: %r" % match.group(0)[:60])
            break


def pages_of(element):
    for page in element.iterfind("Page"):
        yield page
        yield from pages_of(page)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: dump_judge.py DUMP [EXPECTATION.json]")
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    faults = []
    check_lines(raw, faults)
    try:
        root = etree.fromstring(raw)
    except etree.XMLSyntaxError as e:
        sys.exit("not well-formed: %s" % e)
    if root.tag != "Dump" or [c.tag for c in root] != ["TabularView", "JobConfiguration"]:
        faults.append("Dump holds %r, not TabularView and JobConfiguration" % [c.tag for c in root])
    tabs = {t.get("Name"): t for t in root.iterfind("TabularView/Tab")}
    if len(sys.argv) == 3:
        with open(sys.argv[2], encoding="utf-8", errors="surrogateescape") as f:
            expected = json.load(f)
        for name, view_text in expected["tabs"].items():
            if name not in tabs:
                faults.append("no Tab %r" % name)
                continue
            want = "\n" + as_parsed(cut_sections(view_text)) + "  "
            if (tabs[name].text or "") != want:
                faults.append("Tab %r holds %r, its view %r" % (name, tabs[name].text, want))
        for name in tabs:
            if name not in expected["tabs"]:
                faults.append("a Tab %r of no open view" % name)
        pages = {p.get("Title"): p for p in pages_of(root.find("JobConfiguration"))}
        for title, values in expected["pages"].items():
            page = pages.get(title)
            if page is None:
                faults.append("no Page %r" % title)
                continue
            shown = {p.get("Title"): p.text or "" for p in page.iterfind("Property")}
            for name, value in values.items():
                want = "" if name.lower() == "password" else as_parsed(value)
                if shown.get(name) != want:
                    faults.append("Page %r, %r: %r, the setting %r" % (title, name, shown.get(name), want))
            for name in shown:
                if name not in values:
                    faults.append("Page %r shows %r, no setting of it" % (title, name))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
