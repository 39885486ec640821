#!/usr/bin/python3
"""Reads a message history store ("history.yff") without the system's own
code: the compound file through python3-olefile, the object storage as
platform/framework/objstore/FORMAT.md describes it. Prints one line per
message, in stored order:

    direction<TAB>readed<TAB>sended<TAB>time<TAB>from<TAB>to<TAB>text

(the time as GPS seconds, texts with backslash, tab and line ends escaped)
and exits 0; exits 1 with the reason on stderr when the file is not a whole
object storage.

As a module, read_classes() reads any object storage (the users store's
reader builds on it).
"""
import struct
import sys

import olefile

MESSAGE_CLASS = "7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7142"


class Damaged(Exception):
    pass


class StoredObject:
    """One object: its handle, its values by property id, and its key when
    it is stored by name (then it has no values)."""

    def __init__(self, handle, values, key=None):
        self.handle = handle
        self.values = values
        self.key = key


class Link:
    """A stored reference: the referred object's handle, None for none."""

    def __init__(self, handle):
        self.handle = handle


class Members(list):
    """A stored set or the owned objects: the members' handles, in order."""


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise Damaged("stream ends early")
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def text(self):
        return self.take(self.u32()).decode("utf-8")

    def varint(self):
        value = 0
        for shift in range(0, 70, 7):
            b = self.u8()
            value |= (b & 0x7F) << shift
            if not b & 0x80:
                return value
        raise Damaged("varint too long")

    def svarint(self):
        v = self.varint()
        return (v >> 1) ^ -(v & 1)

    def short_text(self):
        return self.take(self.varint()).decode("utf-8")

    def guid(self):
        d1, d2, d3 = struct.unpack("<IHH", self.take(8))
        d4 = self.take(8)
        return "%08x-%04x-%04x-%s-%s" % (d1, d2, d3, d4[:2].hex(), d4[2:].hex())

    def done(self):
        if self.at != len(self.data):
            raise Damaged("bytes after the end")


def element(r, type_code, size):
    if type_code == 0:
        return None
    if type_code == 5:
        return r.short_text()
    if type_code in (2, 3) and size in (1, 2, 4, 8):
        return r.svarint() if type_code == 2 else r.varint()
    raw = r.take(size)
    if type_code == 1 and size == 4:
        return struct.unpack("<I", raw)[0]
    return raw


def read_v2_objects(r, count):
    columns = []  # [property id, kind, type, size, last value, last handle]
    objects = []
    handle = 0
    for _ in range(count):
        handle += r.svarint()
        head = r.varint()
        if head & 1:
            objects.append(StoredObject(handle, {}, r.short_text()))
            continue
        values = {}
        for _ in range(head >> 1):
            key = r.varint()
            column, again = key >> 1, key & 1
            if column == 0:
                pid = r.svarint()
                kind = r.u8()
                shape = (None, None)
                if kind in (1, 5):
                    type_code = r.u8()
                    size = r.varint()
                    r.varint()  # count field
                    shape = (type_code, size)
                columns.append([pid, kind, shape[0], shape[1], None, 0])
                column = len(columns)
            if column > len(columns):
                raise Damaged("unknown column")
            col = columns[column - 1]
            pid, kind, type_code, size = col[0], col[1], col[2], col[3]
            if again:
                if kind not in (1, 5) or col[4] is None:
                    raise Damaged("repeat without a value")
                values[pid] = col[4]
                continue
            if kind == 1:
                value = element(r, type_code, size)
            elif kind == 5:
                value = [element(r, type_code, size) for _ in range(r.varint())]
            elif kind == 6:
                value = []
                for _ in range(r.varint()):
                    t = r.u8()
                    s = r.varint()
                    r.varint()
                    value.append(element(r, t, s))
            elif kind == 2:
                step = r.svarint()
                if step != 0:
                    col[5] += step
                values[pid] = Link(col[5] if step != 0 else None)
                continue
            elif kind in (3, 4):
                members = []
                for _ in range(r.varint()):
                    col[5] += r.svarint()
                    members.append(col[5])
                values[pid] = Members(members)
                continue
            else:
                r.take(r.varint())
                continue
            col[4] = value
            values[pid] = value
        objects.append(StoredObject(handle, values))
    return objects


def read_v1_objects(r, count):
    objects = []
    for _ in range(count):
        handle = r.u32()
        if handle == 0:
            raise Damaged("handle 0")
        if r.u8() == 1:
            objects.append(StoredObject(handle, {}, r.text()))
            continue
        values = {}
        for _ in range(r.u32()):
            pid = r.i32()
            kind = r.u8()
            payload = Reader(r.take(r.u32()))
            if kind == 2:
                referred = payload.u32()
                values[pid] = Link(referred or None)
                continue
            if kind in (3, 4):
                values[pid] = Members([payload.u32() for _ in range(payload.u32())])
                continue
            if kind != 1:
                continue
            items = []
            for _ in range(payload.u32()):
                type_code = payload.u32()
                size = payload.u32()
                payload.u32()
                raw = payload.take(payload.u32())
                if type_code == 5:
                    items.append(raw.decode("utf-8"))
                elif type_code in (1, 3) and size == 4:
                    items.append(struct.unpack("<I", raw)[0])
                elif type_code == 3 and size == 1:
                    items.append(raw[0])
                else:
                    items.append(raw)
            values[pid] = items[0] if len(items) == 1 else items
        objects.append(StoredObject(handle, values))
    return objects


def read_classes(path):
    """Every class of the storage as (class id, [StoredObject]), in the
    directory's order; references and set members stay handles."""
    if not olefile.isOleFile(path):
        raise Damaged("not a compound file")
    ole = olefile.OleFileIO(path)
    try:
        d = Reader(ole.openstream("Object Classes").read())
        if d.take(4) != b"KVOD":
            raise Damaged("directory magic")
        version = d.u16()
        d.u16()
        classes = []
        for _ in range(d.u32()):
            clsid = d.guid()
            count = d.u32()
            d.text()
            classes.append((clsid, count))
        d.done()
        out = []
        handles = set()
        for i, (clsid, count) in enumerate(classes, start=1):
            s = Reader(ole.openstream("Class %d" % i).read())
            if s.take(4) != b"KVOC":
                raise Damaged("class stream magic")
            stream_version = s.u16()
            s.u16()
            if s.guid() != clsid or s.u32() != count:
                raise Damaged("class stream head")
            if stream_version != version:
                raise Damaged("mixed versions")
            objects = read_v2_objects(s, count) if version == 2 else read_v1_objects(s, count)
            s.done()
            for o in objects:
                if not 1 <= o.handle <= 0xFFFFFFFF or o.handle in handles:
                    raise Damaged("handle %d out of range or repeated" % o.handle)
                handles.add(o.handle)
            out.append((clsid, objects))
        return out
    finally:
        ole.close()


def read_store(path):
    """The messages of a history store, each its values by property id."""
    messages = []
    for clsid, objects in read_classes(path):
        if clsid == MESSAGE_CLASS:
            messages.extend(o.values for o in objects)
    return messages


def escape(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def message_lines(path):
    """The store's messages as the lines printed below."""
    return ["\t".join([str(m.get(5, 0)), str(m.get(1, 0)), str(m.get(7, 0)), str(m.get(6, 0)),
                       escape(m.get(4)), escape(m.get(3)), escape(m.get(2))]) for m in read_store(path)]


def main():
    try:
        lines = message_lines(sys.argv[1])
    except (Damaged, OSError, UnicodeDecodeError) as e:
        print("unreadable: %s" % e, file=sys.stderr)
        return 1
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
