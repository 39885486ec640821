#!/usr/bin/python3
"""The lines `history` prints, judged from outside: a remote server and a
client as `kvhost session` processes on loopback, the client writing to the
server, the server printing the client's history.

- A message longer than any buffer a cell might be read into (1,700 Greek
  letters, 3,400 bytes; Chinese, German and ASCII ones past a kilobyte),
  written by the server itself (its history keeps it whole; it goes to the
  client in pieces), is printed whole, and every line printed is UTF-8;
- what would make a terminal show a message otherwise than it was written
  is escaped: each bidirectional control (a right-to-left override turns
  "pay 0001 to bob" into "pay 1000 to bob" on the screen) and the byte order
  mark; a backslash written shows as two, so no two messages print alike;
- the server's user folder has a name that is no UTF-8 ("Büro" and the
  byte 0xFC): its chat history is saved under exactly that name's bytes,
  and a new session of the server reads it back from there.

Usage: remote_history_lines_test.py --kvhost KVHOST --modules LIBDIR
"""
import glob
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Failure, Station, check, path_arguments, remote_jobs, run_scenario,  # noqa: E402
                             station_starter)

# The server's user folder: a name whose last byte (0xFC, a Latin-1 "ü") is
# no UTF-8, as a folder of an older system may be named.
USER_FOLDER = os.fsdecode(b"B\xc3\xbcro\xfc")

GREEK = "".join(chr(0x03B1 + i % 24) for i in range(1700))
LONG = [
    GREEK,
    ("测量完成，北京站已关闭。" * 100)[:1100],
    ("Grüße aus München — Messung fertig. " * 40).strip(),
    ("The survey of the north boundary is done. " * 40).strip(),
]
# What ann writes, and how a history line shows it.
CONTROLS = [
    ("pay \u202E0001\u202C to bob", "pay \\u202E0001\\u202C to bob"),
    ("Grenze \u200Elinks\u200F rechts", "Grenze \\u200Elinks\\u200F rechts"),
    ("\u0627\u061C\u0628 Όριο", "\u0627\\u061C\u0628 Όριο"),
    ("\u202Aα\u202Bβ\u202Dγ", "\\u202Aα\\u202Bβ\\u202Dγ"),
    ("测量\u2066点\u2067一\u2068二\u2069", "测量\\u2066点\\u2067一\\u2068二\\u2069"),
    ("Grenz\uFEFFstein", "Grenz\\uFEFFstein"),
    ("pay \\u202E0001 to bob", "pay \\\\u202E0001 to bob"),
]


def server_station(args, root, registry, job, stations):
    """The server's session, its user folder (where the chat history goes)
    the folder USER_FOLDER of its own folder."""
    # Marks of an earlier session of the folder are no marks of this one.
    for mark in glob.glob(os.path.join(root, "server", "mark-*")):
        os.unlink(mark)
    station = Station("server", root, registry, args.kvhost, job, [],
                      user_dir=os.path.join(root, "server", USER_FOLDER))
    stations.append(station)
    return station


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "ann"))
    start = station_starter(args, root, registry, jobs, stations)
    server = server_station(args, root, registry, jobs["server"], stations)
    # Saved with ann's grant, so that the server started again serves her.
    server.run("user add ann secret-a", "grant ann", "save", "server on")
    sip_port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    ann = start("ann")
    ann.run("connect 127.0.0.1:%d North ann secret-a" % sip_port, "expect-online North")
    server.run("expect-online ann")

    written = LONG + [text for text, _ in CONTROLS]
    server.run(*["say ann " + text for text in LONG])
    server.run(*['expect-sent ann "%s"' % text for text in LONG])
    controls = [text for text, _ in CONTROLS]
    ann.run(*["say North " + text for text in controls])
    ann.run(*['expect-sent North "%s"' % text.replace("\\", "\\\\") for text in controls])
    server.run("history ann")
    server.wait_out(r"^history of ann: %d messages$" % len(written))
    server.run("sleep 100")
    with server.lock:
        out = list(server.out)
    for line in out:
        try:
            line.encode("utf-8")
        except UnicodeEncodeError:
            raise Failure("the server printed a line that is no UTF-8: %r" % line[-80:])
    shown = [line for line in out if line.startswith("history: ")]

    def printed(text, sender="ann", addressee="North"):
        return any(re.search("\t%s\t%s\t%s(\t|$)" % (sender, addressee, re.escape(text)), line) for line in shown)

    for text in LONG:
        check(printed(text, "North", "ann"), "the history does not show the message of %d letters (%d bytes) whole; it shows:\n%s"
              % (len(text), len(text.encode("utf-8")), "\n".join(line[:160] + "..." for line in shown)))
    for text, escaped in CONTROLS:
        check(printed(escaped), "the history does not show %r as %r:\n%s" % (text, escaped, "\n".join(shown)))
    for line in shown:
        for raw in "\u202A\u202B\u202C\u202D\u202E\u061C\u200E\u200F\u2066\u2067\u2068\u2069\uFEFF":
            check(raw not in line, "the history shows U+%04X raw: %r" % (ord(raw), line))
    ann.run("disconnect")
    server.run("server off")
    for station in (ann, server):
        station.quit()

    # The history went to the user folder whose name is no UTF-8, under
    # exactly its bytes, and nowhere else; a new session of the server
    # reads it back from there.
    history = os.path.join(os.fsencode(server.user_dir), b"history.yff")
    check(os.path.isfile(history), "no history at %r" % history)
    named = sorted(name for name in os.listdir(os.path.join(os.fsencode(root), b"server"))
                   if name.startswith(b"B\xc3\xbcro"))
    check(named == [os.fsencode(USER_FOLDER)], "the server's user folder under other names: %r" % named)
    again = server_station(args, root, registry, jobs["server"], stations)
    again.run("server on", "history ann")
    again.wait_out(r"^history of ann: %d messages$" % len(written))
    again.run("server off")
    again.quit()


def main():
    args = path_arguments("kvhost", "modules")
    return run_scenario(scenario, args, "kvhistorylines-",
                        "history lines: long messages whole, directional controls escaped")


if __name__ == "__main__":
    sys.exit(main())
