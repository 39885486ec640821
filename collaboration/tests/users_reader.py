#!/usr/bin/python3
"""Reads a users store ("Remote_users.yff") without the system's own code:
the compound file through python3-olefile, the object storage as
platform/framework/objstore/FORMAT.md describes it (the message history
reader's read_classes). Prints the users, then the groups, in stored order:

    user<TAB>name<TAB>password<TAB>full name<TAB>description<TAB>groups
    group<TAB>name<TAB>description<TAB>users

(members comma-separated by name in stored order, texts escaped as the
history reader does) and exits 0; exits 1 with the reason on stderr when
the file is not a whole object storage or a membership names an object the
file does not hold.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "messages", "tests"))
from history_reader import Damaged, Members, escape, read_classes  # noqa: E402

USER_CLASS = "7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7101"
GROUP_CLASS = "7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7102"

NAME, PASSWORD, FULL_NAME, DESCRIPTION, MEMBERSHIP = 1, 3, 4, 16, 20


def read_users(path):
    """The store's users and groups as lines (see above)."""
    classes = read_classes(path)
    names = {}
    for _, objects in classes:
        for o in objects:
            names[o.handle] = o.key if o.key is not None else o.values.get(NAME)

    def members(o):
        stored = o.values.get(MEMBERSHIP, Members())
        if not isinstance(stored, Members):
            raise Damaged("membership is not a set")
        if any(h not in names for h in stored):
            raise Damaged("a member the store does not hold")
        return ",".join(escape(names[h]) for h in stored)

    users, groups = [], []
    for clsid, objects in classes:
        for o in objects:
            v = o.values
            if clsid == USER_CLASS:
                users.append("\t".join(["user", escape(names[o.handle]), escape(v.get(PASSWORD)),
                                        escape(v.get(FULL_NAME)), escape(v.get(DESCRIPTION)), members(o)]))
            elif clsid == GROUP_CLASS:
                groups.append("\t".join(["group", escape(names[o.handle]), escape(v.get(DESCRIPTION)), members(o)]))
    return users + groups


def main():
    try:
        lines = read_users(sys.argv[1])
    except (Damaged, OSError, UnicodeDecodeError) as e:
        print("unreadable: %s" % e, file=sys.stderr)
        return 1
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
