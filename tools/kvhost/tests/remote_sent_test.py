#!/usr/bin/python3
"""What a client marks sent arrives, and what cannot go is said in words: a
remote server and two remote clients (alice and bob) as `kvhost session`
processes on loopback, and the Python peer of tools/sip-peer as carol, an
outside judge of what the server relays:

- a chat message too long for one datagram as it would be sent is refused
  where it is written, before anything goes, and the log says by how many
  characters, for the script it is written in; the message after it
  arrives, nothing else is lost. The largest message that fits arrives and
  one character more is refused, in ASCII, German, Greek and Chinese; so
  with characters beyond the basic plane (an emoji, the rare Chinese 𠀀),
  which take the room of two: the refusal counts each as one character. A
  letter a reader sees may be several characters (the Devanagari क्षे is
  four): the refusal counts characters and says so, never "letters";
- a message that fits alice's datagram but whose relay to carol would not
  (carol's From, which the server's relay writes as its To, is long) is
  answered 513 by the server and not relayed; alice says so, and her next
  message to carol arrives;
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

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, check, lines_since, printed, remote_jobs, run_scenario, session_history, \
    station_starter  # noqa: E402

# A text of each script, repeated and cut to the number of letters wanted.
SCRIPTS = {
    "ASCII": "Survey done ",
    "German": "Grüße aus München ",
    "Greek": "Καλημέρα Πήλιο ",
    "Chinese": "测量完成北京站",
}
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

TOO_LONG = (r"^log 4 Remote Client: Message to (\S+) not sent: it is too long for one datagram by ([\d,]+) "
            r"characters?: a message (.*) holds at most ([\d,]+) characters, and this one holds ([\d,]+)$")
# The refusal of a message that holds letters beyond the basic plane.
TOO_LONG_WIDE = (r"^log 4 Remote Client: Message to (\S+) not sent: it is too long for one datagram by ([\d,]+) "
                 r"characters?: a message (.*) holds at most ([\d,]+) characters, each character beyond the basic "
                 r"plane \(such as an emoji\) taking the room of two: this one holds ([\d,]+), of which the first "
                 r"([\d,]+) fit$")
# Letters beyond the basic plane: the rare Chinese 𠀀 and an emoji.
WIDE = "𠀀🙂"


def letters(script, count):
    text = SCRIPTS[script] * (count // len(SCRIPTS[script]) + 1)
    return text[:count].rstrip() + SCRIPTS[script][0] * (count - len(text[:count].rstrip()))


def number(text):
    return int(text.replace(",", ""))


def wait_since(station, start, pattern, seconds):
    """The first line of standard output from line `start` on that matches
    `pattern`, and the time it was seen."""
    match = station.wait_out(pattern, seconds, since=start)
    return match, time.monotonic()


def refusal(station, start, to, text_letters):
    """The refusal of a message of `text_letters` letters to `to`: (how
    many too many, how many a message holds)."""
    match, _ = wait_since(station, start, TOO_LONG, 30)
    check(match.group(1) == to and number(match.group(5)) == text_letters,
          "%s refused another message: %s" % (station.name, match.group(0)))
    excess, most = number(match.group(2)), number(match.group(4))
    check(excess + most == text_letters, "the refusal's figures do not add up: " + match.group(0))
    return excess, most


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


def long_messages(alice, bob, server):
    """Two long messages and a short one: the short one arrives, each long
    one is refused in words; then each script at its edge."""
    start = printed(alice)
    alice.run("say bob " + "x" * 5000, "say bob " + letters("Greek", 1900), "say bob Ende")
    alice.run('expect-sent bob "Ende" 25')
    bob.run('expect-message alice "Ende" 10')
    matches = [m for m in (re.search(TOO_LONG, line) for line in alice.out[start:]) if m]
    check(len(matches) == 2, "alice refused %d messages, not the two long ones" % len(matches))
    limits = {}
    for match, script, count in ((matches[0], "ASCII", 5000), (matches[1], "Greek", 1900)):
        excess, most = number(match.group(2)), number(match.group(4))
        check(match.group(1) == "bob" and number(match.group(5)) == count and excess + most == count,
              "the refusal of %d letters in %s: %s" % (count, script, match.group(0)))
        limits[script] = most
    check(limits["Greek"] * 2 < limits["ASCII"] + 10,
          "a message in Greek holds about half as many letters as one in ASCII: %r" % limits)
    check("WINDOWS-1252" in matches[0].group(3) and "UTF-16" in matches[1].group(3),
          "the refusals name the code page and UTF-16: %s / %s" % (matches[0].group(0), matches[1].group(0)))
    limits["German"] = limits["ASCII"]
    limits["Chinese"] = limits["Greek"]
    # Each script at its edge: one letter more is refused by one letter, the
    # largest arrives whole.
    for script in SCRIPTS:
        most = limits[script]
        start = printed(alice)
        alice.run("say bob " + letters(script, most + 1))
        excess, said = refusal(alice, start, "bob", most + 1)
        check(excess == 1 and said == most, "%s: %d letters are refused by %d, at most %d"
              % (script, most + 1, excess, said))
        text = letters(script, most)
        alice.run("say bob " + text, 'expect-sent bob "%s" 20' % text)
        bob.run('expect-message alice "%s" 10' % text)
        server.run('expect-message alice "%s" 10' % text)
    beyond_the_basic_plane(alice, bob, server, limits["Chinese"])
    several_characters_to_a_letter(alice, limits["Chinese"])
    # Nothing was refused but what was said to be.
    refused = [line for line in alice.out if re.search(TOO_LONG, line) or re.search(TOO_LONG_WIDE, line)]
    check(len(refused) == 5 + len(SCRIPTS), "alice refused %d messages:\n%s" % (len(refused), "\n".join(refused)))
    # What the server writes itself is refused where it is written too.
    start = printed(server)
    server.run("say bob " + "z" * 5000, "say bob Grüße vom Büro", 'expect-sent bob "Grüße vom Büro" 20')
    wait_since(server, start, r"^log 4 Remote Server: Message to bob not sent: it is too long for one datagram by "
                              r"[\d,]+ characters: .* and this one holds 5,000$", 5)
    bob.run('expect-message North "Grüße vom Büro" 10')
    return limits


def several_characters_to_a_letter(alice, most):
    """"क्षेत्र" (kshetra) is two letters to a reader and seven characters: 320
    of them, 640 letters, are 2,240 characters, which is what the refusal
    counts, in those words, against the `most` a message in UTF-16 holds."""
    text = "क्षेत्र" * 320
    start = printed(alice)
    alice.run("say bob " + text)
    match, _ = wait_since(alice, start, r"^log 4 Remote Client: Message to bob not sent: .*", 30)
    refused = re.match(TOO_LONG, match.group(0))
    check(refused is not None and "letter" not in match.group(0),
          "a message of letters of several characters is refused as: " + match.group(0))
    check(number(refused.group(5)) == len(text) == 2240 and number(refused.group(4)) == most and
          number(refused.group(2)) == len(text) - most,
          "2,240 characters where %d fit are refused as: %s" % (most, match.group(0)))


def beyond_the_basic_plane(alice, bob, server, most):
    """Letters beyond the basic plane take the room of two in UTF-16, where
    a message holds at most `most` letters of the basic plane: the largest
    message of them that fits arrives, and one letter more is refused by one
    letter; so with one such letter after Chinese ones. The refusal counts
    the letters a user wrote, each once, and says how many fit."""
    wide = (WIDE * most)[:most // 2]
    mixed = letters("Chinese", most - 2) + WIDE[0]
    # One letter more: beyond the basic plane after the wide ones, a Chinese
    # one before the last of the mixed.
    for text, more, fitting in ((wide, wide + WIDE[1], most // 2),
                                (mixed, mixed[:-1] + SCRIPTS["Chinese"][0] + mixed[-1], most - 1)):
        start = printed(alice)
        alice.run("say bob " + more)
        said, _ = wait_since(alice, start, r"^log 4 Remote Client: Message to bob not sent: .*", 30)
        match = re.match(TOO_LONG_WIDE, said.group(0))
        check(match is not None, "a message with letters beyond the basic plane is refused as: " + said.group(0))
        check(number(match.group(2)) == 1 and number(match.group(4)) == most and
              number(match.group(5)) == len(more) and number(match.group(6)) == fitting,
              "%d letters, %d beyond the basic plane, where %d fit, are refused as: %s"
              % (len(more), sum(ord(c) > 0xFFFF for c in more), fitting, match.group(0)))
        check(len(text) == fitting, "the test's own text of %d letters is not the largest" % len(text))
        alice.run("say bob " + text, 'expect-sent bob "%s" 20' % text)
        bob.run('expect-message alice "%s" 10' % text)
        server.run('expect-message alice "%s" 10' % text)


def relay_too_large(args, alice, sip_port, ascii_most):
    """carol's From is long, so the server's relay to her is: a message that
    fits alice's datagram is answered 513 and not relayed; alice says so;
    the next one arrives."""
    report = os.path.join(alice.folder, "carol.txt")
    go_on = os.path.join(alice.folder, "carol-go-on")
    carol = subprocess.Popen(["/usr/bin/python3", args.sip_peer, "--port", str(sip_port), "--job", "North",
                              "--user", "carol", "--password", "secret-c", "--from-pad", str(CAROL_FROM_PAD),
                              "--report", report, "--step", "login", "--step", "wait-file %s 60" % go_on,
                              "--step", "idle 2", "--step", "bye"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        alice.run("expect-online carol 20")
        start = printed(alice)
        long_text = "y" * (ascii_most - CAROL_FROM_PAD // 2)
        alice.run("say carol " + long_text)
        match, _ = wait_since(alice, start, r"^log 4 Remote Client: Message to carol not sent: (.*)$", 20)
        check("513" in match.group(1) and "carol" in match.group(1) and "datagram" in match.group(1),
              "alice's words for the relay that did not fit: " + match.group(0))
        alice.run("say carol kurz und gut", 'expect-sent carol "kurz und gut" 20')
        open(go_on, "w").close()
        output, _ = carol.communicate(timeout=60)
        check(carol.returncode == 0, "the peer carol failed: " + output)
    finally:
        if carol.poll() is None:
            carol.kill()
            carol.wait()
    with open(report, encoding="utf-8") as lines:
        got = [line.rstrip("\n") for line in lines if line.startswith("message ")]
    check(got == ["message alice carol kurz und gut"], "carol got %r" % got)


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


def connect(clients, server):
    """Each client logs in to the server's latest port; all are online."""
    server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    port = last_sip_port(server)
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
    connect(clients, server)
    limits = {}
    if "long" in args.phases:
        limits = long_messages(alice, bob, server)
    if "relay" in args.phases:
        relay_too_large(args, alice, last_sip_port(server), limits.get("ASCII", 3700))
    if "disconnect" in args.phases:
        # Last of its entry: alice is left disconnected.
        disconnect_queued(alice, server)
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
                            "; letters a message holds: " + ", ".join("%s %d" % item for item in sorted(limits.items()))
                            if limits else ""), lines_shown=60)


if __name__ == "__main__":
    sys.exit(main())
