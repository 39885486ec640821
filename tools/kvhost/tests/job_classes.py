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


def records(path, name):
    ole = olefile.OleFileIO(path)
    _, classes = directory(ole)
    found = find(classes, name)
    data = ole.openstream("Class %d" % found["index"]).read()
    magic, version, _ = struct.unpack_from("<IHH", data, 0)
    count, = struct.unpack_from("<I", data, 24)
    if magic != 0x434F564B or version != 2 or count != found["count"]:
        raise SystemExit("not a compact class stream of %d objects" % found["count"])
    print("class %s %d" % (uuid.UUID(bytes_le=found["clsid"]), count))
    at, handle, columns = 28, 0, []
    for _ in range(count):
        step, at = svarint(data, at)
        handle += step
        head, at = varint(data, at)
        if head & 1:
            length, at = varint(data, at)
            print("%d by-name %s" % (handle, data[at:at + length].decode(errors="replace")))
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
                columns.append({"id": pid, "kind": kind, "shape": shape, "last": 0, "value": None})
                number = len(columns)
            column = columns[number - 1]
            kind = column["kind"]
            if key & 1:
                value = column["value"]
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
            elif kind in (3, 4):
                n, at = varint(data, at)
                handles = []
                for _ in range(n):
                    step, at = svarint(data, at)
                    column["last"] += step
                    handles.append(str(column["last"]))
                value = ("set:" if kind == 3 else "owned:") + ",".join(handles)
            else:
                length, at = varint(data, at)
                value = "kind%d:%s" % (kind, data[at:at + length].hex())
                at += length
            column["value"] = value
            shown.append("%d=%s" % (column["id"], value))
        print("%d %s" % (handle, " ".join(shown)))
    if at != len(data):
        raise SystemExit("bytes after the last object")


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "flip":
        flip(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == "records":
        records(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
