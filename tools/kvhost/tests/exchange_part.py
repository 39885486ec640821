#!/usr/bin/python3
"""Whether exchange files written of parts of a job hold what their elements
refer to, as another reader (python3-lxml) sees them, independent of the C++
reader and of kvhost's own check.

exchange_part.py WHOLE < PARTS
    WHOLE is the exchange file of the whole job; standard input names one
    part a line: its path and the names it was exported with, separated by
    tabs. For each part:
    - every id that an attribute naming another element (Point, Station,
      Base, Run, Camera, DesignPtId) gives is the id of an element of the
      part;
    - every layer and code the part's elements name by name ("Layer",
      a point code's "Code") that WHOLE defines is defined in the part;
    - every element the part gives an id is, with all it holds, the
      element of that id in WHOLE;
    - every name it was exported with that names an element of WHOLE
      names an element of the part.
    Prints each problem, else "PART: N elements, every reference held";
    exit 1 when any part has one.
"""
import sys

from lxml import etree

REFERENCES = ("Point", "Station", "Base", "Run", "Camera", "DesignPtId")


def read(path):
    return etree.parse(path, etree.XMLParser(resolve_entities=False, no_network=True)).getroot()


def same(a, b):
    """The two elements with their attributes and all they hold, alike."""
    if a.tag != b.tag or dict(a.attrib) != dict(b.attrib):
        return False
    children_a = [c for c in a if isinstance(c.tag, str)]
    children_b = [c for c in b if isinstance(c.tag, str)]
    return len(children_a) == len(children_b) and all(same(x, y) for x, y in zip(children_a, children_b))


def shown(element):
    name = element.get("Name")
    return "%s%s (id %s)" % (element.tag, " '%s'" % name if name else "", element.get("id"))


def layers_and_codes(root):
    """The names of the layers a file defines and the codes of its code list."""
    layers = {e.get("Name") for e in root if e.tag == "Layer"}
    codes = {e.get("Code") for e in root if e.tag == "Code"}
    return layers, codes


def judge(whole, path, names):
    part = read(path)
    problems = []
    by_id = {}
    for element in part.iter():
        if isinstance(element.tag, str) and element is not part and element.get("id") is not None:
            by_id.setdefault(element.get("id"), element)
    whole_by_id = {}
    for element in whole.iter():
        if isinstance(element.tag, str) and element is not whole and element.get("id") is not None:
            whole_by_id.setdefault(element.get("id"), element)
    whole_layers, whole_codes = layers_and_codes(whole)
    part_layers, part_codes = layers_and_codes(part)
    for element in part.iter():
        if not isinstance(element.tag, str) or element is part:
            continue
        for attribute in REFERENCES:
            value = element.get(attribute)
            if value is not None and value != "" and value not in by_id:
                problems.append("%s: %s %s='%s' names no element of the file"
                                % (path, shown(element), attribute, value))
        layer = element.get("Layer")
        if layer in whole_layers and layer not in part_layers:
            problems.append("%s: %s is on the layer '%s', which the file does not define"
                            % (path, shown(element), layer))
        if element.tag == "Code" and element.get("id") is None:
            code = element.get("Code")
            if code in whole_codes and code not in part_codes:
                problems.append("%s: a code of %s names '%s', which the file's code list lacks"
                                % (path, shown(element.getparent()), code))
    for key, element in by_id.items():
        other = whole_by_id.get(key)
        if other is None or not same(element, other):
            problems.append("%s: %s is not the whole file's element of that id" % (path, shown(element)))
    whole_names = {e.get("Name") for e in whole.iter() if isinstance(e.tag, str) and e.get("id") is not None}
    part_names = {e.get("Name") for e in part.iter() if isinstance(e.tag, str) and e.get("id") is not None}
    for name in names:
        if name in whole_names and name not in part_names:
            problems.append("%s: no element is named '%s'" % (path, name))
    return problems, len(by_id)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    whole = read(sys.argv[1])
    failed = False
    for line in sys.stdin.read().splitlines():
        if not line:
            continue
        fields = line.split("\t")
        problems, count = judge(whole, fields[0], fields[1:])
        for problem in problems:
            print(problem)
        if problems:
            failed = True
        else:
            print("%s: %d elements, every reference held" % (fields[0], count))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
