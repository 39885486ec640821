#!/usr/bin/python3
"""Reads a finished report (HTML, or the Word form of it) with lxml, an XML
reader of its own, and judges its user texts.

    report_letters_judge.py [--word] REPORT EXPECTED.json

EXPECTED holds "cells" (texts each of which must be the whole text of a
table cell), "inline" (texts each of which must be the whole text of one
<bdi> inside a paragraph: a value set into a line of other text),
"pairs" ([[a, b], ...]: a cell that names the two texts, each in a <bdi>
of its own, "a-b(...") and "titles" (texts each of which must be the whole
text of a heading whose direction is its text's, dir="auto").

Beside those, every text of the document that holds a directional
character (a right-to-left letter, a directional mark, embedding, override
or isolate) must stand inside an isolating element: a <bdi>, or an element
with a dir attribute (a table cell's dir="auto"), so that nothing in it
reorders the text around it.

With --word the report is the word processor's form: a word processor
knows no <bdi>, so each <bdi>'s text must stand between U+2068 FIRST
STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, the isolation it
honours; texts are compared without them. Prints one line per fault;
exits 1 on any.
"""

import json
import sys
import unicodedata

from lxml import etree

# Bidirectional classes of letters and controls that set or change a
# direction (UAX #9); digits, punctuation and spaces take theirs from around.
DIRECTIONAL = {"R", "AL", "LRE", "RLE", "LRO", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"}
MARKS = {"\u200e", "\u200f", "\u061c"}


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


FSI, PDI = "\u2068", "\u2069"


def text_of(element):
    """The element's text, without the isolate characters of the Word form."""
    return "".join(element.itertext()).replace(FSI, "").replace(PDI, "")


def is_isolating(element):
    return local(element.tag) == "bdi" or element.get("dir") is not None


def isolated(element):
    """Whether the element or one of its ancestors isolates its text."""
    while element is not None:
        if is_isolating(element):
            return True
        element = element.getparent()
    return False


def directional(text):
    return any(c in MARKS or unicodedata.bidirectional(c) in DIRECTIONAL for c in text)


def main():
    args = sys.argv[1:]
    word = args[0] == "--word"
    report, expected_file = args[1:3] if word else args[0:2]
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    faults = []
    try:
        # No recovery: the report must be well-formed XML as it stands.
        tree = etree.parse(report, etree.XMLParser(recover=False, resolve_entities=False, no_network=True))
    except etree.XMLSyntaxError as error:
        print(f"{report}: not well-formed: {error}")
        return 1
    root = tree.getroot()
    body = [e for e in root.iter() if local(e.tag) == "body"]
    if len(body) != 1:
        print(f"{report}: {len(body)} body elements")
        return 1
    elements = list(body[0].iter())
    cells = [e for e in elements if local(e.tag) in ("td", "th")]
    bdis = [e for e in elements if local(e.tag) == "bdi"]

    for bdi in bdis:
        raw = "".join(bdi.itertext())
        bracketed = raw.startswith(FSI) and raw.endswith(PDI) and len(raw) >= 2
        if word and not bracketed:
            faults.append(f"the <bdi> {raw!r} is not between isolate characters")
        if not word and (FSI in raw or PDI in raw):
            faults.append(f"the <bdi> {raw!r} holds isolate characters")

    for text in expected.get("cells", []):
        found = [c for c in cells if text_of(c) == text]
        if not found:
            faults.append(f"no table cell holds {text!r} as it is")
        elif not all(c.get("dir") == "auto" for c in found):
            faults.append(f"the cell of {text!r} is not dir=\"auto\"")

    for text in expected.get("inline", []):
        found = [b for b in bdis if text_of(b) == text]
        if not found:
            faults.append(f"{text!r} stands in no <bdi> of its own")
        elif not any(local(b.getparent().tag) == "p" for b in found):
            faults.append(f"the <bdi> of {text!r} is not in a line of text")

    for first, second in expected.get("pairs", []):
        matches = [c for c in cells if text_of(c).startswith(f"{first}-{second}(")]
        if not matches:
            faults.append(f"no cell names the pair {first!r}-{second!r}")
        for cell in matches:
            names = [text_of(b) for b in cell.iter() if local(b.tag) == "bdi"]
            if names != [first, second]:
                faults.append(f"the pair {first!r}-{second!r} is isolated as {names!r}")

    headings = [e for e in elements if local(e.tag) in ("h1", "h2")]
    for text in expected.get("titles", []):
        found = [h for h in headings if text_of(h) == text]
        if not found or not all(h.get("dir") == "auto" for h in found):
            faults.append(f"the heading {text!r} does not take its direction from its text (dir=\"auto\")")

    # Whatever the expectations name: every directional text is isolated.
    for element in elements:
        for text, holder in ((element.text, element), (element.tail, element.getparent())):
            if not text or not directional(text):
                continue
            if not isolated(holder):
                faults.append(f"{text!r} stands in <{local(holder.tag)}> without isolation")

    for fault in faults:
        print(f"{report}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
