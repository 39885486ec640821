#!/usr/bin/python3
"""A crew behind a path that carries less than a long message: a remote
server and two remote clients as `kvhost session` processes on loopback,
the office (jana) on a clean link and the crew (zsofia) behind the lossy
relay of this folder (lossy_relay.py) with a path MTU of 1,400 bytes, as a
VPN or a mobile link whose IP fragments are filtered: a longer datagram is
dropped (phase drop), or cut to 1,400 bytes (phase cut). Nothing else is
lost.

In each phase jana writes zsofia a 600-character Hungarian message (UTF-16
on the wire: 1,200 bytes of text alone), then three short ones, and
zsofia writes jana the same: the relay counts no datagram above 1,200
bytes either way, all four arrive whole and in order at each side (as
consecutive messages, each piece cut between letters, never between a
letter and its marks), each is marked sent where it was written, and no
side says a dialog ended before a marker message each writes after them
arrives.

Usage: remote_small_path_test.py --kvhost KVHOST --modules LIBDIR [--phases drop,cut]
"""
import argparse
import os
import sys
import unicodedata

# The shared stations and the relay, imported without leaving a compiled
# copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lossy_relay import RelayProcess  # noqa: E402
from remote_stations import (Failure, check, lines_since, printed, remote_jobs, run_scenario,  # noqa: E402
                             session_history, station_starter)

PASSWORDS = {"jana": "secret-j", "zsofia": "secret-z"}
# What the trial's path carried, and what no datagram of ours may pass.
PATH_MTU = 1400
LARGEST = 1200
CONNECTED = r"Remote Client: Remote Client connected successfull$"
# Any end of a dialog either side says.
CLIENT_ENDED = r"Remote Client.*(ended the connection|stopped answering|dialog ended|did not complete)"
SERVER_ENDED = r"Remote Server: .*(dialog ended|disconnected from server|did not complete)"
HUNGARIAN = ("Jó reggelt, Zsófia! A hűvösvölgyi alappont mérése kész, az őrjárat jegyzőkönyvét küldöm: "
             "ellenőrizd a magasságokat, és írj, ha a műszer újra hibát jelez. ")


def hungarian(count, start=0):
    """`count` characters of the Hungarian text, from its `start`-th on."""
    text = HUNGARIAN * (count // len(HUNGARIAN) + 2)
    return text[start:start + count]


def texts_of(writer):
    return [hungarian(600, len(writer)),
            "Köszönöm, %s: megjött a mérés." % writer,
            "A tűzőgép a hátsó dobozban van.",
            "Holnap 7-kor indulunk, %s." % writer]


def history_texts(station, user, sender):
    """The texts of `history USER` that `sender` wrote, in order, and their
    Sended cells."""
    rows = [cells for cells in session_history(station, user, 20) if len(cells) == 5 and cells[1] == sender]
    return [cells[3] for cells in rows], [cells[4] for cells in rows]


def marked_sent(writer, reader, texts, what):
    """`writer`'s history ends with `texts` to `reader`, each marked sent."""
    written, sended = history_texts(writer, reader, writer.name)
    written, sended = written[-len(texts):], sended[-len(texts):]
    check(written == texts, "%s: %s's history holds %r, not the messages written" % (what, writer.name, written))
    check(all(cell == "Yes" for cell in sended), "%s: %s's messages are marked %r" % (what, writer.name, sended))


def phase(server, jana, zsofia, port, name, rules):
    relay = RelayProcess(port, rules=rules)
    try:
        starts = {station.name: printed(station) for station in (server, jana, zsofia)}
        zsofia.run("connect 127.0.0.1:%d North zsofia %s" % (relay.udp_port, PASSWORDS["zsofia"]),
                   "expect-online North 60", "expect-online jana 60")
        jana.run("expect-online zsofia 60")
        written = {writer.name: ["%s: %s" % (name, text) for text in texts_of(writer.name)]
                   for writer in (jana, zsofia)}
        for writer, reader in ((jana, zsofia), (zsofia, jana)):
            writer.run(*("say %s %s" % (reader.name, text) for text in written[writer.name]))
        # A marker each way after them: once it is there, whatever was to end
        # a dialog on its way has ended it.
        for writer, reader in ((jana, zsofia), (zsofia, jana)):
            writer.run("say %s %s: marker of %s" % (reader.name, name, writer.name))
        for writer, reader in ((jana, zsofia), (zsofia, jana)):
            reader.run('expect-message %s "%s: marker of %s" 120' % (writer.name, name, writer.name))
            writer.run('expect-sent %s "%s: marker of %s" 120' % (reader.name, name, writer.name))
        ended = lines_since(jana, starts["jana"], CLIENT_ENDED) + lines_since(zsofia, starts["zsofia"], CLIENT_ENDED) \
            + lines_since(server, starts["server"], SERVER_ENDED)
        check(not ended, "%s: a dialog ended before the markers arrived:\n%s" % (name, "\n".join(ended)))
        pieces = {}
        for writer, reader in ((jana, zsofia), (zsofia, jana)):
            texts = written[writer.name] + ["%s: marker of %s" % (name, writer.name)]
            marked_sent(writer, reader.name, texts, name)
            # The phase's rows begin with its first message's first piece.
            rows, _ = history_texts(reader, writer.name, writer.name)
            first = next((at for at, row in enumerate(rows) if row.startswith(name + ": ")), len(rows))
            pieces[writer.name] = arrived_whole(rows[first:], texts, "%s, %s to %s" % (name, writer.name,
                                                                                      reader.name))
        above = relay.sizes(LARGEST)
        check(above[0] == 0 and above[2] == 0,
              "%s: the relay saw %d datagrams above %d bytes up (the longest %d) and %d down (the longest %d)"
              % (name, above[0], LARGEST, above[1], above[2], above[3]))
        stats = relay.stats()
        print("%s: the 600 characters went in %d pieces each way; no datagram above %d bytes (the longest %d up, "
              "%d down); the relay passed %d and dropped %d" % (name, pieces["jana"][0], LARGEST, above[1], above[3],
                                                                stats[0] + stats[2], stats[1] + stats[3]))
        check(pieces["jana"][0] > 1 and pieces["zsofia"][0] > 1, "%s: the long messages went whole: %r"
              % (name, pieces))
        zsofia.run("disconnect")
    finally:
        relay.stop()


def arrived_whole(rows, texts, what):
    """`rows` (texts as a receiver holds them, in order) are `texts`, each
    whole as the consecutive pieces it came in, nothing more; no piece
    begins with a mark torn from the letter before it. How many pieces
    each came in."""
    pieces = []
    at = 0
    for text in texts:
        joined, count = "", 0
        while at < len(rows) and len(joined) < len(text):
            joined += rows[at]
            count += 1
            at += 1
        check(joined == text, "%s: %r arrived where %r was written" % (what, joined, text))
        pieces.append(count)
    check(at == len(rows), "%s: more arrived than was written: %r" % (what, rows[at:]))
    for row in rows:
        check(row and not unicodedata.category(row[0]).startswith("M"),
              "%s: a piece begins with a mark torn from its letter: %r" % (what, row[:10]))
    return pieces


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "jana", "zsofia"))
    start = station_starter(args, root, registry, jobs, stations)
    server = start("server")
    server.run(*["user add %s %s" % item for item in sorted(PASSWORDS.items())],
               *["grant " + name for name in sorted(PASSWORDS)], "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    jana = start("jana")
    zsofia = start("zsofia")
    jana.run("connect 127.0.0.1:%d North jana %s" % (port, PASSWORDS["jana"]), "expect-online North 60")
    for name in args.phases:
        rules = ["--mtu", str(PATH_MTU)] + (["--mtu-cut"] if name == "cut" else [])
        phase(server, jana, zsofia, port, name, rules)
    for station in (zsofia, jana, server):
        station.quit()


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvhost", "modules"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--phases", default="drop,cut")
    args = parser.parse_args()
    for name in ("kvhost", "modules"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.phases = args.phases.split(",")
    return run_scenario(scenario, args, "kv-small-path-", "held: " + ", ".join(args.phases), lines_shown=80)


if __name__ == "__main__":
    sys.exit(main())
