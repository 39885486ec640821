#!/usr/bin/python3
"""The classes of a job file as another reader sees them (python3-olefile
and the object storage's layout as platform/framework/objstore/FORMAT.md
gives it), independent of the C++ reader.

job_classes.py flip SOURCE TARGET TYPENAME
    copies SOURCE to TARGET with the class id of the class TYPENAME changed
    (its first byte inverted) in the directory and in its stream's head, so
    that no build knows the class; prints the new id. Flipping the copy
    again gives the class back.
job_classes.py records FILE TYPENAME
    the objects of the class TYPENAME: a line "class ID COUNT", then one
    line per object, its handle and its records in stored order (property
    id, kind, the value's bytes or the handles it links to).
job_classes.py reown SOURCE TARGET NAME OWNER
    copies SOURCE, a job file of the fixed-width layout (version 1), to
    TARGET with the owner (property 50) of the object named NAME changed to
    the object named OWNER, in place: a job whose object is held by another
    of its objects, not by the job. Prints the two handles.
job_classes.py carried SOURCE < COPIES
    whether each copy of a part of the job SOURCE holds its named objects
    as SOURCE does, with all they refer to: standard input names one copy
    a line, its path and the names of its objects separated by tabs. From
    each named object, every record of the job's object must be the copy's,
    and every object a reference or set leads to is compared in turn, all
    the way down (the job itself is not; a set of the objects that refer to
    its owner may list fewer). Prints each problem, else "COPY: N objects
    carried"; exit 1 when any copy has one.
"""
import shutil
import struct
import sys
import uuid

import olefile


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def svarint(data, at):
    value, at = varint(data, at)
    return (value >> 1) ^ -(value & 1), at


def directory(ole):
    data = ole.openstream("Object Classes").read()
    magic, version, _, count = struct.unpack_from("<IHHI", data, 0)
    if magic != 0x444F564B:
        raise SystemExit("not an object directory")
    at, classes = 12, []
    for index in range(count):
        clsid_at = at
        objects, name_length = struct.unpack_from("<II", data, at + 16)
        name = data[at + 24:at + 24 + name_length].decode()
        classes.append({"index": index + 1, "clsid_at": clsid_at, "clsid": bytes(data[at:at + 16]),
                        "count": objects, "name": name})
        at += 24 + name_length
    return data, classes


def find(classes, name):
    for c in classes:
        if c["name"] == name:
            return c
    raise SystemExit("no class " + name)


def flip(source, target, name):
    shutil.copyfile(source, target)
    ole = olefile.OleFileIO(target, write_mode=True)
    data, classes = directory(ole)
    found = find(classes, name)
    old = found["clsid"]
    new = bytes([old[0] ^ 0xFF]) + old[1:]
    data = bytearray(data)
    data[found["clsid_at"]:found["clsid_at"] + 16] = new
    stream = bytearray(ole.openstream("Class %d" % found["index"]).read())
    if bytes(stream[8:24]) != old:
        raise SystemExit("the class stream names another class")
    stream[8:24] = new
    ole.write_stream("Class %d" % found["index"], bytes(stream))
    ole.write_stream("Object Classes", bytes(data))
    ole.close()
    print(uuid.UUID(bytes_le=new))


def fixed_width_objects(data):
    """The objects of a class stream of the fixed-width layout: a list of
    (handle, name or None, {property id: (kind, payload offset, length)})."""
    magic, version, _ = struct.unpack_from("<IHH", data, 0)
    count, = struct.unpack_from("<I", data, 24)
    if magic != 0x434F564B or version != 1:
        raise SystemExit("not a fixed-width class stream")
    objects, at = [], 28
    for _ in range(count):
        handle, form = struct.unpack_from("<IB", data, at)
        at += 5
        if form == 1:
            length, = struct.unpack_from("<I", data, at)
            objects.append((handle, data[at + 4:at + 4 + length].decode(errors="replace"), {}))
            at += 4 + length
            continue
        records, = struct.unpack_from("<I", data, at)
        at += 4
        found, name = {}, None
        for _ in range(records):
            pid, kind, length = struct.unpack_from("<iBI", data, at)
            at += 9
            found[pid] = (kind, at, length)
            if pid == 1 and kind == 1:
                elements, type_code = struct.unpack_from("<II", data, at)
                if elements == 1 and type_code == 5:
                    text_length, = struct.unpack_from("<I", data, at + 16)
                    name = data[at + 20:at + 20 + text_length].decode(errors="replace")
            at += length
        objects.append((handle, name, found))
    return objects


def reown(source, target, name, owner):
    shutil.copyfile(source, target)
    ole = olefile.OleFileIO(target, write_mode=True)
    _, classes = directory(ole)
    streams = {c["index"]: bytearray(ole.openstream("Class %d" % c["index"]).read()) for c in classes}
    found = {}
    for index, data in streams.items():
        for handle, object_name, records in fixed_width_objects(bytes(data)):
            if object_name in (name, owner) and object_name not in found:
                found[object_name] = (index, handle, records)
    if name not in found or owner not in found:
        raise SystemExit("no object named %r or %r" % (name, owner))
    index, handle, records = found[name]
    kind, at, length = records.get(50, (None, 0, 0))
    if kind != 2 or length != 4:
        raise SystemExit("%r has no owner to change" % name)
    struct.pack_into("<I", streams[index], at, found[owner][1])
    ole.write_stream("Class %d" % index, bytes(streams[index]))
    ole.close()
    print(handle, found[owner][1])


def element(data, at, type_code, size):
    if type_code == 0:
        return "none", at
    if type_code == 5:
        length, at = varint(data, at)
        return "text:" + data[at:at + length].decode(errors="replace"), at + length
    if type_code in (2, 3) and size in (1, 2, 4, 8):
        value, at = (svarint if type_code == 2 else varint)(data, at)
        return "%s%d:%d" % ("s" if type_code == 2 else "u", size, value), at
    return "bytes:" + data[at:at + size].hex(), at + size


def decode(data, count):
    """The objects of one class stream: a list of (handle, by_name_key or
    None, [(property id, kind, shown value, linked handles)])."""
    magic, version, _ = struct.unpack_from("<IHH", data, 0)
    stored, = struct.unpack_from("<I", data, 24)
    if magic != 0x434F564B or version != 2 or stored != count:
        raise SystemExit("not a compact class stream of %d objects" % count)
    objects = []
    at, handle, columns = 28, 0, []
    for _ in range(stored):
        step, at = svarint(data, at)
        handle += step
        head, at = varint(data, at)
        if head & 1:
            length, at = varint(data, at)
            objects.append((handle, data[at:at + length].decode(errors="replace"), []))
            at += length
            continue
        shown = []
        for _ in range(head >> 1):
            key, at = varint(data, at)
            number = key >> 1
            if number == 0:
                pid, at = svarint(data, at)
                kind = data[at]
                at += 1
                shape = None
                if kind in (1, 5):
                    type_code = data[at]
                    size, at = varint(data, at + 1)
                    count_field, at = varint(data, at)
                    shape = (type_code, size)
                columns.append({"id": pid, "kind": kind, "shape": shape, "last": 0, "value": None, "links": []})
                number = len(columns)
            column = columns[number - 1]
            kind = column["kind"]
            links = []
            if key & 1:
                value, links = column["value"], column["links"]
            elif kind == 1:
                value, at = element(data, at, *column["shape"])
            elif kind == 5:
                n, at = varint(data, at)
                values = []
                for _ in range(n):
                    v, at = element(data, at, *column["shape"])
                    values.append(v)
                value = "[" + ",".join(values) + "]"
            elif kind == 6:
                n, at = varint(data, at)
                values = []
                for _ in range(n):
                    type_code = data[at]
                    size, at = varint(data, at + 1)
                    _, at = varint(data, at)
                    v, at = element(data, at, type_code, size)
                    values.append(v)
                value = "[" + ",".join(values) + "]"
            elif kind == 2:
                step, at = svarint(data, at)
                column["last"] += step
                value = "ref:%d" % column["last"]
                links = [column["last"]]
            elif kind in (3, 4):
                n, at = varint(data, at)
                for _ in range(n):
                    step, at = svarint(data, at)
                    column["last"] += step
                    links.append(column["last"])
                value = ("set:" if kind == 3 else "owned:") + ",".join(str(h) for h in links)
            else:
                length, at = varint(data, at)
                value = "kind%d:%s" % (kind, data[at:at + length].hex())
                at += length
            column["value"], column["links"] = value, links
            shown.append((column["id"], kind, value, links))
        objects.append((handle, None, shown))
    if at != len(data):
        raise SystemExit("bytes after the last object")
    return objects


def records(path, name):
    ole = olefile.OleFileIO(path)
    _, classes = directory(ole)
    found = find(classes, name)
    data = ole.openstream("Class %d" % found["index"]).read()
    objects = decode(data, found["count"])
    print("class %s %d" % (uuid.UUID(bytes_le=found["clsid"]), len(objects)))
    for handle, by_name, shown in objects:
        if by_name is not None:
            print("%d by-name %s" % (handle, by_name))
        else:
            print("%d %s" % (handle, " ".join("%d=%s" % (pid, value) for pid, _, value, _ in shown)))


class Job:
    """Every object of a job file by its handle, and the job itself: the
    object whose members (property 50) are the others and that is no
    member of another."""

    def __init__(self, path):
        ole = olefile.OleFileIO(path)
        _, classes = directory(ole)
        self.objects = {}
        for c in classes:
            data = ole.openstream("Class %d" % c["index"]).read()
            for handle, by_name, shown in decode(data, c["count"]):
                self.objects[handle] = {"class": c["name"], "by_name": by_name,
                                        "records": {pid: (kind, value, links) for pid, kind, value, links in shown}}
        ole.close()
        member_lists = {h: o["records"][50][2] for h, o in self.objects.items()
                        if 50 in o["records"] and o["records"][50][0] in (3, 4)}
        members = {m for listed in member_lists.values() for m in listed}
        roots = [h for h in member_lists if h not in members and
                 not (self.objects[h]["records"][50][0] == 2)]
        if len(roots) != 1:
            raise SystemExit("%s: no single job object (%d candidates)" % (path, len(roots)))
        self.job = roots[0]
        self.members = member_lists[self.job]

    def name(self, handle):
        record = self.objects[handle]["records"].get(1)
        return record[1][5:] if record and record[1].startswith("text:") else None

    def named(self, name):
        return [h for h in self.members if h in self.objects and self.name(h) == name]

    def shown(self, handle):
        o = self.objects.get(handle)
        if o is None:
            return "handle %d (no object)" % handle
        name = o["by_name"] if o["by_name"] is not None else self.name(handle)
        return "%s%s (handle %d)" % (o["class"], " '%s'" % name if name is not None else "", handle)

    def values(self, handle):
        """What an object holds besides its links: its class and values."""
        o = self.objects[handle]
        return (o["class"], o["by_name"],
                tuple(sorted((pid, value) for pid, (kind, value, _) in o["records"].items() if kind in (1, 5, 6))))

    def is_view(self, handle, pid):
        """Whether the set lists the objects that refer to its owner through
        the property of its own number (a layer's points, a point's codes):
        it follows from them, and a part of the job may hold fewer."""
        kind, _, links = self.objects[handle]["records"][pid]
        return kind == 3 and bool(links) and all(
            self.objects.get(m, {}).get("records", {}).get(pid, (None, None, []))[:1] == (2,) and
            self.objects[m]["records"][pid][2] == [handle] for m in links)


def carried(source, copy, names):
    """Whether the copy holds the named objects as the job holds them, and
    everything they lead to, all the way down: from each named object of
    the job and its copy (paired by class, in order) every record is
    compared; a reference of the job's object must lead to the counterpart
    of its target in the copy, a set to the counterparts of its members (a
    set that only lists the objects referring to its owner may list fewer
    in the copy, never others), and each pair is compared in turn. A link
    the job holds as a name alone may lead in the copy to the object of that
    name. Answers the problems found and how many objects were paired."""
    problems = []
    pairs, paired_copies, queue = {}, {}, []

    def pair(s, c, why):
        if pairs.get(s, c) != c or paired_copies.get(c, s) != s:
            problems.append("%s: %s stands for both %s and %s" % (why, copy.shown(c), source.shown(s),
                                                                 source.shown(paired_copies.get(c, s))))
            return
        if s not in pairs:
            pairs[s], paired_copies[c] = c, s
            queue.append((s, c))

    for name in names:
        in_source, in_copy = source.named(name), copy.named(name)
        if not in_source:
            problems.append("the job holds no object named '%s'" % name)
        for cls in sorted({source.objects[h]["class"] for h in in_source} |
                          {copy.objects[h]["class"] for h in in_copy}):
            s_list = [h for h in in_source if source.objects[h]["class"] == cls]
            c_list = [h for h in in_copy if copy.objects[h]["class"] == cls]
            if len(s_list) != len(c_list):
                problems.append("'%s': the job holds %d %s of that name, the copy %d" % (name, len(s_list), cls,
                                                                                     len(c_list)))
            for s, c in zip(s_list, c_list):
                pair(s, c, "'%s'" % name)
    while queue:
        s, c = queue.pop(0)
        so, co = source.objects[s], copy.objects.get(c)
        if co is None:
            problems.append("%s stands for no object of the copy" % source.shown(s))
            continue
        if so["class"] != co["class"]:
            problems.append("%s is copied as %s" % (source.shown(s), copy.shown(c)))
            continue
        if s == source.job:
            if c != copy.job:
                problems.append("the job is copied as %s" % copy.shown(c))
            continue
        if so["by_name"] is not None or co["by_name"] is not None:
            if so["by_name"] != co["by_name"]:
                problems.append("%s is copied as %s" % (source.shown(s), copy.shown(c)))
            continue
        for pid in sorted(set(so["records"]) | set(co["records"])):
            s_kind, s_value, s_links = so["records"].get(pid, (None, None, []))
            c_kind, c_value, c_links = co["records"].get(pid, (None, None, []))
            where = "%s, property %d" % (source.shown(s), pid)
            dangling = [tc for tc in c_links if tc != 0 and tc not in copy.objects]
            if dangling:
                problems.append("%s: the copy's link to %s resolves to no object" % (where, dangling[0]))
                continue
            if s_kind == 3 and c_kind in (3, None) and source.is_view(s, pid):
                for tc in c_links:
                    if tc in paired_copies:
                        if paired_copies[tc] not in s_links:
                            problems.append("%s: the copy lists %s, the job does not" % (where, copy.shown(tc)))
                        continue
                    same = [ts for ts in s_links if ts not in pairs and source.values(ts) == copy.values(tc)]
                    if same:
                        pair(same[0], tc, where)
                    else:
                        problems.append("%s: the copy lists %s, the job does not" % (where, copy.shown(tc)))
            elif s_kind == 1 and c_kind == 2 and s_value.startswith("text:") and c_links[0] in copy.objects and \
                    s_value[5:] in (copy.objects[c_links[0]]["by_name"], copy.name(c_links[0])):
                # A link of the job that holds only a name nothing answered
                # when it was read; the copy's finds the object of that name.
                continue
            elif s_kind in (2, 3, 4) or c_kind in (2, 3, 4):
                if s_kind != c_kind or len(s_links) != len(c_links):
                    problems.append("%s: %s in the job, %s in the copy" % (where, s_value, c_value))
                    continue
                for ts, tc in zip(s_links, c_links):
                    if ts == 0 or tc == 0:
                        if ts != tc:
                            problems.append("%s: refers to %s in the job, to nothing in the copy" %
                                            (where, source.shown(ts)))
                        continue
                    pair(ts, tc, where)
            elif s_value != c_value:
                problems.append("%s: %s in the job, %s in the copy" % (where, s_value, c_value))
    return problems, len(pairs)


def carried_copies(source_path):
    """Judges each copy that standard input names, one per line: the copy's
    path, then the names it was exported with, separated by tabs."""
    source = Job(source_path)
    failed = False
    for line in sys.stdin.read().splitlines():
        if not line:
            continue
        fields = line.split("\t")
        problems, count = carried(source, Job(fields[0]), fields[1:])
        for problem in problems:
            print("%s: %s" % (fields[0], problem))
        if not problems:
            print("%s: %d objects carried" % (fields[0], count))
        failed = failed or bool(problems)
    return 1 if failed else 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "flip":
        flip(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "records":
        records(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 6 and sys.argv[1] == "reown":
        reown(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
    elif len(sys.argv) == 3 and sys.argv[1] == "carried":
        return carried_copies(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
