#!/usr/bin/python3
"""What a client marks sent arrives, and what cannot go is said in words: a
remote server and two remote clients (alice and bob) as `kvhost session`
processes on loopback, and the Python peer of tools/sip-peer as carol, an
outside judge of what the server relays:

- no datagram goes above 1,200 bytes, which every path carries (the lossy
  relay of this folder between the clients and the server counts them): a
  chat message longer than one datagram carries goes in pieces, consecutive
  messages, each cut between letters as a reader sees them, never between
  a letter and its marks nor inside a surrogate pair. In each script
  (ASCII, German, Hungarian, Greek, Chinese, Arabic and Hebrew with their
  marks, Thai, Vietnamese typed with combining marks, Devanagari, letters
  beyond the basic plane) the largest text that goes in one piece arrives
  as one message, and one letter more as two, the first of them that text;
  a long one arrives whole as its pieces. What the server writes itself goes
  in pieces too;
- carol's From, which the server's relay writes as its To, is long (700
  bytes): the server relays alice's message to her in pieces of its own,
  each within 1,200 bytes, each named by the message's relay id and its
  number; they arrive whole, and alice's message is marked sent;
- `server off` ends both clients' dialogs with BYE: each logs at once that
  the server ended the connection and shows its users offline, and a
  message typed then is marked not sent at once; so do the ends of the
  server's session (`quit`, a script line that fails, SIGTERM);
- after a login anew, the conversations each client held before have their
  party ticked again: what alice and bob write there arrives, in German,
  Greek and Chinese;
- a server killed with SIGKILL is noticed by each client's keep-alive within
  35 s; the messages alice typed meanwhile, queued on her dialog, are marked
  not sent with the reason when it ends (in her log and her history view),
  but the one that went and was never answered is said to be one that may
  have arrived; one typed afterwards is marked not sent at once; a message
  whose answer alice still waits for when she disconnects is said to be
  one that may have arrived.

Usage: remote_sent_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER [--phases PHASE,...]
(phases: long, relay, disconnect, off, stops, killed; the first three by default)
"""
import argparse
import glob
import os
import re
import signal
import subprocess
import sys
import time
import unicodedata

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lossy_relay import RelayProcess  # noqa: E402
from remote_stations import Failure, check, lines_since, printed, remote_jobs, run_scenario, session_history, \
    station_starter  # noqa: E402

# The longest a client notices a server gone: a PING every 15 s, its
# retransmissions for 15 s more, and a little for a busy machine.
NOTICED_WITHIN = 35
# A client told of a stop by the server's BYE logs that the server ended the
# connection; one whose server only stops answering is told by its
# keep-alive, 30 s or more later, and says "stopped answering". So the words
# tell the BYE, not the time: a stop saves the history first, and on a busy
# machine (one core beside a busy loop, the disk shared with builds) that
# took up to a minute before the BYEs went (0.1 to 3 s on an idle one). The
# line is waited for that long.
TOLD_WITHIN = 120
# What goes to the server's relay to carol in her From before her address.
CAROL_FROM_PAD = 700

# A text of each script, repeated and cut to the letters wanted: letters
# with their marks (Arabic harakat, Hebrew niqqud, Thai tone marks,
# Vietnamese typed decomposed, a Devanagari conjunct), and letters beyond
# the basic plane, which take four bytes in UTF-16. Words are joined by
# "-": a piece may begin or end anywhere, and a line of `say` keeps no
# blank at its ends.
SCRIPTS = {
    "ASCII": "Survey-done-",
    "German": "Grüße-aus-München-",
    "Hungarian": "Jó-reggelt,-hűvösvölgyi-őrház-",
    "Greek": "Καλημέρα-Πήλιο-",
    "Chinese": "测量完成北京站",
    "Arabic": "مَرْحَبًا-بِكُمْ-فِي-الْمَيْدَانِ-",
    "Hebrew": "שָׁלוֹם-עֲלֵיכֶם-מִן-הַשָּׂדֶה-",
    "Thai": "สวัสดีครับ-ภาษาไทย-",
    "Vietnamese": unicodedata.normalize("NFD", "Tiếng-Việt-đo-đạc-xong-rồi-"),
    "Devanagari": "क्षेत्र-सर्वेक्षण-",
    "Beyond the basic plane": "𠀀🙂",
}
# No datagram of ours is longer.
LARGEST = 1200


def letters(script, count):
    """`count` characters of the script's text."""
    text = SCRIPTS[script] * (count // len(SCRIPTS[script]) + 1)
    return text[:count]


def wait_since(station, start, pattern, seconds):
    """The first line of standard output from line `start` on that matches
    `pattern`, and the time it was seen."""
    match = station.wait_out(pattern, seconds, since=start)
    return match, time.monotonic()


def check_history_row(station, user, text, sent):
    """`history USER` on the station shows the message with that text, and
    its last cell says `sent` (a pattern)."""
    rows = session_history(station, user)
    for cells in rows:
        if len(cells) == 5 and cells[3] == text:
            check(re.search(sent, cells[4]), "the history shows %r as %r, not as %r" % (text, cells[4], sent))
            return
    shown = "\n".join("\t".join(cells) for cells in rows)
    raise Failure("the history of %s shows no row of %r:\n%s" % (user, text, shown))


def rows_between(station, user, sender, addressee):
    """The texts of `history USER` from `sender` to `addressee`, in order."""
    return [cells[3] for cells in session_history(station, user, 20)
            if len(cells) == 5 and cells[1] == sender and cells[2] == addressee]


def a_reader_letter_starts(piece):
    """Whether the piece begins where a reader's letter begins: not with a
    mark or a joiner that belongs to the letter before it, nor with half a
    surrogate pair (which a receiver shows as U+FFFD)."""
    first = piece[:1]
    return first != "" and not unicodedata.category(first).startswith("M") and first not in "\u200d\ufffd"


def first_letter(text):
    """The text's first letter as a reader sees it: a character and the
    marks and joiners after it, and the consonant after a virama (a
    Devanagari conjunct such as क्ष is one letter)."""
    end = 1
    while end < len(text) and (unicodedata.category(text[end]).startswith("M") or text[end] == "\u200d" or
                               text[end - 1] in "\u094d\u200d"):
        end += 1
    return text[:end]


def pieces_of(alice, server, text, before):
    """alice writes `text` to bob and waits until it is marked sent: the
    pieces the server took from her (its history's rows after `before`),
    which must be the text whole."""
    alice.run("say bob " + text, 'expect-sent bob "%s" 60' % text)
    pieces = rows_between(server, "alice", "alice", "bob")[before:]
    check("".join(pieces) == text, "the server holds %r of alice's %r" % (pieces, text))
    for piece in pieces:
        check(a_reader_letter_starts(piece), "a piece begins inside a letter: %r" % piece[:12])
    return pieces


def long_messages(alice, bob, server, relay):
    """In each script: a long text arrives whole, as the consecutive pieces
    it went in; its first piece, the largest that goes in one, goes as one
    message, and that with the next letter (with its marks) as two. No
    datagram of any of it passes 1,200 bytes; bob gets each text whole."""
    limits = {}
    written = []
    for script in SCRIPTS:
        before = len(rows_between(server, "alice", "alice", "bob"))
        probe = letters(script, 2000)
        pieces = pieces_of(alice, server, probe, before)
        check(len(pieces) > 1, "%s: 2,000 characters went in one piece" % script)
        largest = pieces[0]
        nxt = first_letter(pieces[1])
        edge = pieces_of(alice, server, largest, before + len(pieces))
        check(edge == [largest], "%s: the largest piece (%d characters) went as %d" % (script, len(largest), len(edge)))
        beyond = pieces_of(alice, server, largest + nxt, before + len(pieces) + 1)
        check(beyond == [largest, nxt], "%s: %d characters and one letter more went as %r pieces"
              % (script, len(largest), [len(piece) for piece in beyond]))
        limits[script] = len(largest)
        written += [probe, largest, largest + nxt]
    # bob holds each whole, as the pieces it came in.
    got = "".join(rows_between(bob, "alice", "alice", "bob"))
    check(got.endswith("".join(written)), "bob does not hold alice's texts whole, in order")
    # What the server writes itself goes in pieces as well.
    own = "z" * 2000 + " Grüße vom Büro"
    server.run("say bob " + own, 'expect-sent bob "%s" 30' % own)
    from_north = rows_between(bob, "North", "North", "bob")
    check("".join(from_north).endswith(own) and len(from_north) > 1,
          "bob holds %d pieces of the server's own long message, not it whole" % len(from_north))
    above = relay.sizes(LARGEST)
    check(above[0] == 0 and above[2] == 0, "the relay saw %d datagrams above %d bytes up (the longest %d), %d down "
          "(the longest %d)" % (above[0], LARGEST, above[1], above[2], above[3]))
    print("no datagram above %d bytes: the longest %d up, %d down" % (LARGEST, above[1], above[3]))
    return limits


def relay_in_pieces(args, alice, sip_port):
    """carol's From is long, so the server's relay to her is: it goes in
    pieces of its own, each within 1,200 bytes, each named by the message's
    relay id and its number; alice's message is marked sent."""
    report = os.path.join(alice.folder, "carol.txt")
    go_on = os.path.join(alice.folder, "carol-go-on")
    carol = subprocess.Popen(["/usr/bin/python3", args.sip_peer, "--port", str(sip_port), "--job", "North",
                              "--user", "carol", "--password", "secret-c", "--from-pad", str(CAROL_FROM_PAD),
                              "--report", report, "--step", "show-wire", "--step", "login",
                              "--step", "wait-file %s 60" % go_on, "--step", "idle 2", "--step", "bye"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # Within alice's own datagram: only the relay to carol is cut.
    text = letters("Greek", 300)
    try:
        alice.run("expect-online carol 20")
        alice.run("say carol " + text, 'expect-sent carol "%s" 30' % text)
        alice.run("say carol kurz und gut", 'expect-sent carol "kurz und gut" 20')
        open(go_on, "w").close()
        output, _ = carol.communicate(timeout=60)
        check(carol.returncode == 0, "the peer carol failed: " + output)
    finally:
        if carol.poll() is None:
            carol.kill()
            carol.wait()
    with open(report, encoding="utf-8") as lines:
        got = [line.rstrip("\n") for line in lines]
    pieces = [line[len("message alice carol "):] for line in got if line.startswith("message alice carol ")]
    check(len(pieces) > 2 and "".join(pieces[:-1]) == text and pieces[-1] == "kurz und gut",
          "carol got %r" % pieces)
    sizes = [int(line.split()[2]) for line in got if line.startswith("datagram MESSAGE ")]
    check(sizes and max(sizes) <= LARGEST, "carol got MESSAGEs of %r bytes" % sizes)
    ids = [line[len("relay-id "):] for line in got if line.startswith("relay-id ")]
    check(len(ids) == len(pieces) and len(set(ids)) == len(ids) and
          all(re.match(r"^[0-9a-f]{32}\.\d+-%d-%d$" % (number, len(pieces) - 1), relay_id)
              for number, relay_id in enumerate(ids[:-1], 1)),
          "the pieces' relay ids: %r" % ids)
    print("carol's long From: alice's %d characters went to her in %d pieces, the longest datagram %d bytes"
          % (len(text), len(pieces) - 1, max(sizes)))


def disconnect_queued(alice, server):
    """alice disconnects while a message of hers waits for the server's
    answer (the server's process stopped): it went, so it is not said to
    be unsent, but one that may have arrived."""
    start = printed(alice)
    server.process.send_signal(signal.SIGSTOP)
    try:
        alice.run("say bob vor dem Trennen", "sleep 300", "disconnect")
    finally:
        server.process.send_signal(signal.SIGCONT)
    wait_since(alice, start, r"^log 4 Remote Client: Message to bob may have arrived: it went to the server, but the "
                             r"connection to the server North was closed here before its answer came", 5)
    check(not lines_since(alice, start, r"Message to bob not sent"), "alice said the message that went was not sent")


def server_off(server, clients):
    """`server off`: each client logs at once that the server ended the
    connection and shows its users offline; a message typed then is not
    sent, at once."""
    starts = {client.name: printed(client) for client in clients}
    began = time.monotonic()
    server.run("server off")
    for client in clients:
        _, seen = wait_since(client, starts[client.name],
                             r"^log 2 Remote Client: The server North ended the connection", TOLD_WITHIN)
        client.run("expect-offline North 5", "expect-offline %s 5" % ("bob" if client.name == "alice" else "alice"))
        print("server off: %s logged it after %.1f s, its users offline after %.1f s"
              % (client.name, seen - began, time.monotonic() - began))
    alice = clients[0]
    start = printed(alice)
    alice.run("say bob Hallo nach dem Ende")
    wait_since(alice, start, r"^log 4 Remote Client: Message to bob not sent: the connection to the server North "
                             r"has ended", 3)
    check_history_row(alice, "bob", "Hallo nach dem Ende", r"^No: .*connection to the server North has ended")


def conversations_of_before(clients, server, texts):
    """alice and bob logged in anew; each writes to the other in the
    conversation open since before: the other party is ticked again, so
    "Send" sends, and each message arrives. No second conversation opens."""
    alice, bob = clients
    for writer, reader in ((alice, bob), (bob, alice)):
        for text in texts:
            writer.run("say %s %s" % (reader.name, text), 'expect-sent %s "%s" 20' % (reader.name, text))
            reader.run('expect-message %s "%s" 10' % (writer.name, text))
            server.run('expect-message %s "%s" 10' % (writer.name, text))
        writer.run("expect-tabs " + reader.name)


def server_killed(server, clients):
    """SIGKILL: each client notices within NOTICED_WITHIN seconds; of what
    alice wrote to bob meanwhile, the first went and was never answered: it
    may have arrived; the second, queued behind it, is marked not sent when
    the dialog ends, what she writes afterwards at once."""
    alice = clients[0]
    starts = {client.name: printed(client) for client in clients}
    server.process.send_signal(signal.SIGKILL)
    server.process.wait()
    began = time.monotonic()
    # bob's conversation, open since three logins ago.
    alice.run("say bob eins", "say bob zwei")
    for client in clients:
        _, seen = wait_since(client, starts[client.name],
                             r"^log 2 Remote Client: The server North stopped answering", NOTICED_WITHIN + 5)
        client.run("expect-offline North 5")
        print("SIGKILL: %s logged it after %.1f s" % (client.name, seen - began))
        check(seen - began <= NOTICED_WITHIN, "%s noticed the server gone after %.1f s" % (client.name, seen - began))
    # Both were queued on her dialog when it ended: each is said, the one
    # that went as one that may have arrived.
    ended = r"^log 4 Remote Client: Message to bob not sent: the connection to the server North has ended"
    unanswered = (r"^log 4 Remote Client: Message to bob may have arrived: it went to the server, but the connection "
                  r"to the server North ended \(the server stopped answering\) before its answer came")
    wait_since(alice, starts["alice"], ended, 5)
    wait_since(alice, starts["alice"], unanswered, 5)
    alice.run("sleep 200")
    said = lines_since(alice, starts["alice"], ended + "|" + unanswered)
    check(len(said) == 2, "alice said of %d messages that they did not go:\n%s" % (len(said), "\n".join(said)))
    start = printed(alice)
    alice.run("say bob drei")
    wait_since(alice, start, ended, 3)
    check_history_row(alice, "bob", "eins", r"^No: it went to the server, but the connection to the server North ended")
    for text in ("zwei", "drei"):
        check_history_row(alice, "bob", text, r"^No: .*connection to the server North has ended")


def other_stops(start, server, clients):
    """`quit`, a script line that fails and SIGTERM each end the server's
    session; each ends both clients' dialogs with BYE on its way, as
    `server off` does. Answers the server started again after them."""
    for how in ("quit", "a failing line", "SIGTERM"):
        starts = {client.name: printed(client) for client in clients}
        began = time.monotonic()
        if how == "quit":
            server.quit()
        elif how == "a failing line":
            server.send("expect-point Nowhere 0.1")
            check(server.process.wait(30) == 2, "the server's session did not end with 2 at its failing line")
        else:
            server.process.send_signal(signal.SIGTERM)
            server.process.wait(30)
        for client in clients:
            _, seen = wait_since(client, starts[client.name],
                                 r"^log 2 Remote Client: The server North ended the connection", TOLD_WITHIN)
            client.run("expect-offline North 5")
            print("%s: %s logged it after %.1f s" % (how, client.name, seen - began))
        # The next session of the server's job: the marks of the last one,
        # which counted its lines, go first.
        for mark in glob.glob(os.path.join(server.folder, "mark-*")):
            os.remove(mark)
        server = start("server")
        server.run("server on")
        for client in clients:
            client.run("disconnect")
        connect(clients, server)
    return server


def last_sip_port(server):
    with server.lock:
        ports = [line for line in server.out if line.startswith("server ports: ")]
    return int(re.match(r"^server ports: sip (\d+)", ports[-1]).group(1))


def connect(clients, server, port=None):
    """Each client logs in to the server's latest port (or `port`, a relay
    in front of it); all are online."""
    server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    port = port or last_sip_port(server)
    for client in clients:
        client.run("connect 127.0.0.1:%d North %s secret-%s" % (port, client.name, client.name[0]),
                   "expect-online North")
    for client in clients:
        for other in clients:
            if other is not client:
                client.run("expect-online " + other.name)


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "alice", "bob"))
    start = station_starter(args, root, registry, jobs, stations)
    server = start("server")
    server.run("user add alice secret-a", "user add bob secret-b", "user add carol secret-c",
               "grant alice", "grant bob", "grant carol", "save", "server on")
    alice = start("alice")
    bob = start("bob")
    clients = [alice, bob]
    # The relay counts the datagrams of the clients' dialogs, both ways.
    server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    relay = RelayProcess(last_sip_port(server)) if "long" in args.phases else None
    try:
        connect(clients, server, relay.udp_port if relay else None)
        limits = {}
        if "long" in args.phases:
            limits = long_messages(alice, bob, server, relay)
        if "relay" in args.phases:
            relay_in_pieces(args, alice, last_sip_port(server))
        if "disconnect" in args.phases:
            # Last of its entry: alice is left disconnected.
            disconnect_queued(alice, server)
    finally:
        if relay:
            relay.stop()
    if "off" in args.phases:
        # bob's conversation with alice is open before the server goes too.
        bob.run("say alice Bis gleich", 'expect-sent alice "Bis gleich" 20')
        server_off(server, clients)
        # The server on again; the clients log in anew.
        for client in clients:
            client.run("disconnect")
        server.run("server on")
        connect(clients, server)
        conversations_of_before(clients, server, ("Wieder da", "Πάλι εδώ", "又连上了"))
    if "stops" in args.phases:
        server = other_stops(start, server, clients)
        conversations_of_before(clients, server, ("Noch einmal",))
    if "killed" in args.phases:
        server_killed(server, clients)
    for client in clients:
        client.quit()
    return limits


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvhost", "modules", "sip-peer"):
        parser.add_argument("--" + name, required=True)
    # The phases run, in this order: two test entries share the script,
    # "long,relay,disconnect" and "off,stops,killed".
    parser.add_argument("--phases", default="long,relay,disconnect")
    args = parser.parse_args()
    for name in ("kvhost", "modules", "sip_peer"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.phases = args.phases.split(",")
    return run_scenario(scenario, args, "kv-remote-sent-",
                        lambda limits: "held: " + ", ".join(args.phases) + (
                            "; characters that go in one piece: " + ", ".join("%s %d" % item for item in sorted(limits.items()))
                            if limits else ""), lines_shown=60)


if __name__ == "__main__":
    sys.exit(main())
