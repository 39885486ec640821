#!/usr/bin/python3
"""Remote collaboration over a poor field link: a remote server and its
clients as `kvhost session` processes on loopback, the field crew's clients
(amal, dina, emil, farid, gila, hana) each behind a lossy relay of this folder
(lossy_relay.py), which drops, delays and reorders the datagrams between
it and the server by rule; the office (bob) on a clean link. Messages are
written in Arabic and Hebrew with their marks.

Phases (--phases):
- ack: one datagram lost at the login leaves nobody shut out. The relay
  drops gila's first ACK; then her first ACK and the server's next two
  200s (her INVITE's transaction is gone by then: she answers the 200 with
  her ACK all the same); then her first ACK while she writes to the job at
  once, before the ACK can get through: each time the server admits her
  ("Client gila connected to server") within the 200's resends, and the
  chat arrives once. Then every ACK of hers is lost: the server gives up
  after its resends, says so and ends the dialog, and her client says
  that the login did not complete; the server never admits her.
- ended: gila's and hana's logins complete (the first ACK lost, the
  second taken), and none of the server's requests reaches them (the
  relay drops every NOTIFY to them); then the server ends gila's dialog,
  its user list unanswered, and an outage ends hana's (the relay holds
  her link once the server admitted her). Each client says that the
  connection ended, and why ("The server North ended the connection",
  "... stopped answering: the connection ended"), never that the login
  did not complete.
- logins: 20 logins (dina, emil and farid, all at once) through a link
  that loses a fifth of the datagrams in spells, counted in datagrams (3
  on average in a bad spell) so that a slow build's logins meet as many
  losses as a fast one's: each completes (the client connected and the
  server admitting it) or is said to have failed; none is left hanging,
  and the relay lost some.
- requests: one lost request gets nobody thrown out. Messages from carol
  (the Python peer of tools/sip-peer, which stays logged in) wait for
  dina, at each of her three logins through a relay that drops the
  server's first MESSAGE to her, at the next its first NOTIFY, at the last
  a burst of four datagrams: every message arrives once, in order, the
  server's relay of each is marked sent, and her dialog never ends.
- loss: the seeded loss plan, the link lost 5-20 % of the time in spells
  of 0.5 s on average both ways, as a fading radio loses it (a spell takes
  one send of a request, seldom two: they go 1.5 s apart), each datagram
  delayed (--delay, 30 to 80 ms here; a field link's 0.3 to 0.8 s by
  hand), with --count (50) messages each way written at once, amal's to
  bob and to the job in turn, bob's to amal: every message arrives exactly
  once, in order per sender, is marked sent, no dialog ends, and the relay
  lost some (the messages flow all the while, however slow the build).
- outage (by hand only): amal writes three messages to bob into a cut of
  the link of --cut seconds; what each side says, and when.
The seeded plan goes beside the rest: gila's lost ACKs and then the
server's end of her completed login, hana's outage, and the logins then
the lost requests.

Usage: remote_field_link_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER [--phases PHASE,...]
       [--count N] [--delay MIN-MAX] [--loss MIN-MAX] [--seed N]
(by hand: the field link's plan, --phases loss --count 200 --delay 0.3-0.8; an outage of a link
that loses nothing else, --phases outage --cut SECONDS --delay 0.3-0.8)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
import time

# The shared stations and the relay, imported without leaving a compiled
# copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lossy_relay import RelayProcess  # noqa: E402
from remote_stations import (Failure, check, lines_since, one_line_at_a_time, printed, remote_jobs,  # noqa: E402
                             run_scenario, session_history, station_starter)

PASSWORDS = {"amal": "secret-a", "bob": "secret-b", "carol": "secret-c", "dina": "secret-d", "emil": "secret-e",
             "farid": "secret-f", "gila": "secret-g", "hana": "secret-h"}
# The field clients besides amal: gila loses her ACKs, hana's link goes
# out after her login completed, the others log in
# again and again through loss, LOGINS of them all told.
FIELD = ("dina", "emil", "farid", "gila", "hana")
LOGINS = 20
CONNECTED = r"Remote Client: Remote Client connected successfull$"
NOT_CONNECTED = r"Remote Client: Remote Client not connected"
# A login the server never took: the client's words, and the server's.
LOGIN_NOT_DONE = r"Remote Client/Connection: .*The login did not complete"
SERVER_GAVE_UP = r"Remote Server: Login of user '%s' did not complete: no ACK came"
ENDED = r"Remote Client: The server North (ended the connection|stopped answering)"
# The longest the seeded plan may go without a message arriving or being
# marked sent: a lost datagram is sent again after 1.5 s, ten times.
QUIET = 60


def arabic(number):
    return "رسالةٌ رقم %d مِنَ الميدانِ" % number


def hebrew(number):
    return "הוֹדָעָה מִסְפָּר %d מֵהַמִּשְׂרָד" % number


def wait_since(station, start, pattern, seconds):
    """The first line of standard output from line `start` on that matches
    `pattern`."""
    return station.wait_out(pattern, seconds, since=start).string


def admitted(name):
    return r"Remote Server: Client %s connected to server$" % name


def connect_line(client, port):
    return "connect 127.0.0.1:%d North %s %s" % (port, client.name, PASSWORDS[client.name])


def logged_in(server, client, port, seconds):
    """The client logs in on `port`: its client says it is connected and
    the server admits it within `seconds`."""
    server_start, client_start = printed(server), printed(client)
    client.run(connect_line(client, port))
    wait_since(client, client_start, CONNECTED, seconds)
    wait_since(server, server_start, admitted(client.name), seconds)


def disconnected(server, client):
    start = printed(server)
    client.run("disconnect")
    wait_since(server, start, r"Remote Server: Client %s disconnected from server$" % client.name, 10)


def lost_acks(server, client, relay):
    """The ACK lost at the login, alone and with the 200s after it; with a
    chat written before the ACK gets through."""
    for what, rules, seconds in (("her first ACK", ["up:ACK:1"], 6),
                                 ("her first ACK and the next two 200s", ["up:ACK:1", "down:200/INVITE:2-3"], 9)):
        for rule in rules:
            relay.give("drop " + rule)
        began = time.monotonic()
        logged_in(server, client, relay.udp_port, seconds)
        print("lost %s: admitted after %.1f s" % (what, time.monotonic() - began))
        disconnected(server, client)
    # A chat to the job as soon as she is connected: it goes before her
    # ACK can (the first is lost, the next answers the 200 sent again
    # 1.5 s later), and the server takes it as it takes her login.
    relay.give("drop up:ACK:1")
    text = arabic(0)
    server_start, start = printed(server), printed(client)
    client.run(connect_line(client, relay.udp_port), "expect-online North 10", "say North " + text)
    server.run('expect-message %s "%s" 10' % (client.name, text))
    client.run('expect-sent North "%s" 10' % text)
    wait_since(server, server_start, admitted(client.name), 6)
    check(len(lines_since(client, start, CONNECTED)) == 1, "%s connected more than once" % client.name)
    disconnected(server, client)
    check_arrived(server, client.name, [text], "a chat before the ACK")


def acks_all_lost(server, client, relay):
    """Every ACK of the client's lost: the server resends its 200 ten times,
    then gives up with a BYE; both say that the login did not complete, and
    the server never admits the client."""
    relay.give("drop up:ACK:1-100000")
    server_start, start = printed(server), printed(client)
    began = time.monotonic()
    client.run(connect_line(client, relay.udp_port))
    wait_since(client, start, CONNECTED, 5)
    wait_since(server, server_start, SERVER_GAVE_UP % client.name, 25)
    gave_up = time.monotonic() - began
    wait_since(client, start, LOGIN_NOT_DONE, 10)
    check(not lines_since(server, server_start, admitted(client.name)),
          "the server admitted %s without her ACK" % client.name)
    check(gave_up > 14, "the server gave up after %.1f s, before its ten resends" % gave_up)
    print("every ACK lost: the server gave up after %.1f s, and both said so" % gave_up)
    client.run("disconnect")


def ended_after_login(server, client, relay, how):
    """A login that completed (her first ACK lost, the second taken: the
    server admits her) whose dialog ends later, with none of the server's
    requests having reached her (the relay drops every NOTIFY to her, as a
    path too narrow for her user list drops it), ended by `how`: "the
    server", which ends it after its user list went unanswered, or "an
    outage" (the relay holds the link once the server admitted her). Her
    client says that the connection ended and why, never that the login
    did not complete."""
    ended = {"the server": r"Remote Client: The server North ended the connection",
             "an outage": r"Remote Client: The server North stopped answering: the connection ended"}[how]
    for rule in ("up:ACK:1", "down:NOTIFY:1-100000"):
        relay.give("drop " + rule)
    server_start, start = printed(server), printed(client)
    client.run(connect_line(client, relay.udp_port))
    wait_since(client, start, CONNECTED, None)
    wait_since(server, server_start, admitted(client.name), None)
    if how == "an outage":
        relay.give("hold")
    said = wait_since(client, start, ENDED, None)
    if how == "an outage":
        relay.give("release")
    check(re.search(ended, said), "ended by %s, %s said: %s" % (how, client.name, said))
    not_done = lines_since(client, start, LOGIN_NOT_DONE)
    check(not not_done, "ended by %s after her login completed, %s said: %r" % (how, client.name, not_done))
    print("a completed login ended by %s: %s" % (how, said))


def logins_through_loss(server, clients, relay):
    """LOGINS logins of the clients through loss in bursts, the clients at
    once: each completes or is said to have failed."""
    outcomes = {}
    failures = []
    said = []

    def logins(client):
        try:
            for number in range(LOGINS // len(clients) + (clients.index(client) < LOGINS % len(clients))):
                server_start, start = printed(server), printed(client)
                client.send(connect_line(client, relay.udp_port))
                deadline = time.monotonic() + 75
                outcome = None
                while outcome is None:
                    if lines_since(client, start, CONNECTED) and lines_since(server, server_start, admitted(client.name)):
                        outcome = "completed"
                    elif lines_since(client, start, NOT_CONNECTED + "|" + LOGIN_NOT_DONE + "|" + ENDED):
                        # A login the server never took whose last 200s and
                        # BYE were lost is said as a connection that ended.
                        outcome = "said failed"
                        said.extend(lines_since(client, start, NOT_CONNECTED + "|" + LOGIN_NOT_DONE + "|" + ENDED))
                    elif time.monotonic() > deadline:
                        raise Failure("login %d of %s hangs: connected %s, admitted %s" % (
                            number + 1, client.name, bool(lines_since(client, start, CONNECTED)),
                            bool(lines_since(server, server_start, admitted(client.name)))))
                    else:
                        time.sleep(0.1)
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                # A client whose login failed before it connected has nothing
                # to disconnect.
                if lines_since(client, start, CONNECTED):
                    client.run("disconnect")
        except Failure as failure:
            failures.append(failure)

    threads = [threading.Thread(target=logins, args=(client,)) for client in clients]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    check(sum(outcomes.values()) == LOGINS, "not every login ended: %r" % outcomes)
    stats = relay.stats()
    check(stats[1] + stats[3] > 0, "the relay lost nothing: %r" % (stats,))
    print("%d logins through loss: %s; the relay passed %d and lost %d datagrams" % (
        LOGINS, ", ".join("%d %s" % (count, what) for what, count in sorted(outcomes.items())),
        stats[0] + stats[2], stats[1] + stats[3]))
    for line in said:
        print("  " + line)


def history_texts(station, user, sender):
    """The texts of `history USER` that `sender` wrote, in its order, and
    their Sended cells."""
    rows = [cells for cells in session_history(station, user, 20) if len(cells) == 5 and cells[1] == sender]
    return [cells[3] for cells in rows], [cells[4] for cells in rows]


def check_arrived(receiver, sender, texts, what):
    """`receiver` holds the `texts` of the user `sender`, each once, in
    order."""
    arrived, _ = history_texts(receiver, sender, sender)
    if arrived != texts:
        doubled = sorted({text for text in arrived if arrived.count(text) > 1})
        missing = [text for text in texts if text not in arrived]
        raise Failure("%s: %s holds %d messages of %s, not the %d written, in order (doubled %r, missing %r)"
                      % (what, receiver.name, len(arrived), sender, len(texts), doubled, missing))


def check_marked_sent(sender, receiver, texts, what):
    """`sender`'s history holds the `texts` to `receiver`, each marked sent."""
    written, sended = history_texts(sender, receiver, sender.name)
    check(written == texts, "%s: %s's history holds other messages to %s" % (what, sender.name, receiver))
    check(all(cell == "Yes" for cell in sended),
          "%s: %s's messages are not all marked sent: %r" % (what, sender.name, sorted(set(sended))))


def lost_requests(args, root, server, field, relay):
    """Messages of carol's wait for the field client; at each of its logins
    the relay drops the server's first MESSAGE to it, its first NOTIFY, a
    burst."""
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    written = []
    for number, rules in enumerate((["down:MESSAGE:1"], ["down:NOTIFY:1"], ["down:*:3-6"])):
        texts = [hebrew(10 * number + count) for count in range(1, 4)]
        written += texts
        # carol logs in anew each time and stays; her earlier dialog, killed
        # without a word, goes in its time.
        report = os.path.join(root, "carol-%d.txt" % number)
        command = ["/usr/bin/python3", args.sip_peer, "--port", str(port), "--job", "North", "--user", "carol",
                   "--password", PASSWORDS["carol"], "--report", report, "--step", "login"]
        for text in texts:
            command += ["--step", "unicode-message %s - %s" % (field.name, text)]
        carol = subprocess.Popen(command + ["--step", "idle 120"], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        try:
            for text in texts:
                server.run('expect-message carol "%s" 20' % text)
            for rule in rules:
                relay.give("drop " + rule)
            start = printed(field)
            dropped = relay.stats()[3]
            field.run(connect_line(field, relay.udp_port))
            field.run('expect-message carol "%s" 40' % texts[-1])
            server.run('expect-sent %s "%s" 20' % (field.name, texts[-1]))
            check_arrived(field, "carol", written, "the relay dropping " + " ".join(rules))
            check(relay.stats()[3] > dropped, "the relay's rule %s dropped nothing" % rules)
            # A dialog the server ends is ended with a BYE, which the client
            # says; one the client ends it says too.
            ended = lines_since(field, start, ENDED)
            check(not ended, "a dialog ended:\n" + "\n".join(ended))
            field.run("disconnect")
        finally:
            carol.kill()
            carol.wait()


def seeded_loss(server, amal, bob, relay, count):
    """`count` messages each way between amal (behind the lossy relay) and
    the office, written at once: amal's to bob and to the job in turn, so
    that two of her conversations share her dialog; bob's to her."""
    mine = [arabic(number) for number in range(1, count + 1)]
    to = ["bob" if number % 2 else "North" for number in range(1, count + 1)]
    theirs = [hebrew(number) for number in range(1, count + 1)]
    starts = {station.name: printed(station) for station in (server, amal, bob)}
    began = time.monotonic()
    amal.send(*("say %s %s" % pair for pair in zip(to, mine)))
    bob.send(*("say amal " + text for text in theirs))
    last = {name: [text for text, whom in zip(mine, to) if whom == name] for name in ("bob", "North")}

    def progress():
        """Messages arrived where they went, and marked sent where they
        were written."""
        arrived = len(history_texts(bob, "amal", "amal")[0]) + len(history_texts(server, "amal", "amal")[0]) + \
            len(history_texts(amal, "bob", "bob")[0])
        sent = [cell for name in last for cell in history_texts(amal, name, "amal")[1]] + \
            history_texts(bob, "amal", "bob")[1]
        return arrived + sum(cell == "Yes" for cell in sent)

    # However slow the build, it is waited for while messages move; it has
    # failed when nothing more arrived or was marked sent for QUIET seconds.
    goal = len(last["bob"]) + 4 * count
    done, moved = progress(), time.monotonic()
    while done < goal:
        time.sleep(2)
        now = progress()
        if now > done:
            done, moved = now, time.monotonic()
        elif time.monotonic() - moved > QUIET:
            raise Failure("seeded loss: nothing more arrived or was marked sent in %d s: %d of %d after %.0f s"
                          % (QUIET, done, goal, time.monotonic() - began))
    took = time.monotonic() - began
    check_arrived(bob, "amal", last["bob"], "seeded loss")
    check_arrived(server, "amal", mine, "seeded loss")
    check_arrived(amal, "bob", theirs, "seeded loss")
    for name, texts in last.items():
        check_marked_sent(amal, name, texts, "seeded loss")
    check_marked_sent(bob, "amal", theirs, "seeded loss")
    ended = lines_since(amal, starts["amal"], ENDED) + lines_since(bob, starts["bob"], ENDED)
    check(not ended, "a dialog ended:\n" + "\n".join(ended))
    stats = relay.stats()
    check(stats[1] + stats[3] > 0, "the relay lost nothing: %r" % (stats,))
    print("seeded loss: %d messages each way in %.1f s; the relay passed %d and lost %d datagrams up, "
          "passed %d and lost %d down" % ((count, took) + stats))


def outage(amal, bob, relay, seconds):
    """By hand: the link cut for `seconds` while amal writes to bob; what
    each side says, and when."""
    texts = [arabic(900 + number) for number in range(3)]
    start = printed(amal)
    relay.give("cut %s" % seconds)
    began = time.monotonic()
    amal.run(*("say bob " + text for text in texts))
    deadline = began + float(seconds) + 60
    arrived = []
    while time.monotonic() < deadline and not lines_since(amal, start, ENDED):
        arrived, _ = history_texts(bob, "amal", "amal")
        if texts[-1] in arrived:
            break
        time.sleep(1)
    took = time.monotonic() - began
    for line in lines_since(amal, start, ENDED + "|not sent"):
        print("outage of %s s: amal: %s" % (seconds, line))
    written, sended = history_texts(amal, "bob", "amal")
    print("outage of %s s, after %.1f s: bob holds %d of the 3; amal's history: %s" % (
        seconds, took, len([text for text in texts if text in arrived]),
        ", ".join(cell or "on its way" for text, cell in zip(written, sended) if text in texts)))


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "amal", "bob"))
    # The clients that only log in share the field job, each a copy.
    for name in FIELD:
        os.makedirs(os.path.join(root, name))
        jobs[name] = shutil.copy(jobs["amal"], os.path.join(root, name))
    start = station_starter(args, root, registry, jobs, stations)
    server = start("server")
    server.run(*["user add %s %s" % item for item in sorted(PASSWORDS.items())],
               *["grant " + name for name in sorted(PASSWORDS)], "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    amal = start("amal")
    bob = start("bob")
    dina, emil, farid, gila, hana = [start(name) for name in FIELD]
    for station in stations:
        one_line_at_a_time(station)
    relays = []
    relays_lock = threading.Lock()
    trace = os.path.join(root, "relay-%d.trace")

    def relay(*rules):
        with relays_lock:
            made = RelayProcess(port, rules=rules, trace=trace % len(relays))
            relays.append(made)
        return made

    try:
        # The seeded plan of amal's and bob's takes the longest: the rest goes
        # beside it, each client through a relay of its own.
        beside = [Beside(lost_acks_beside, args, server, gila, relay), Beside(outage_beside, args, server, hana, relay),
                  Beside(logins_and_requests, args, root, server, [dina, emil, farid], relay)]
        if "loss" in args.phases:
            bob.run(connect_line(bob, port), "expect-online North")
            link = relay("--loss", args.loss, "--delay", args.delay, "--seed", args.seed)
            logged_in(server, amal, link.udp_port, 60)
            amal.run("expect-online bob 30")
            bob.run("expect-online amal 30")
            seeded_loss(server, amal, bob, link, args.count)
        for part in beside:
            part.join()
        if "loss" in args.phases:
            server.run("expect-online amal 1", "expect-online bob 1")
        if "outage" in args.phases:
            if "loss" in args.phases:
                amal.run("disconnect")
            else:
                bob.run(connect_line(bob, port), "expect-online North")
            link = relay("--delay", args.delay)
            logged_in(server, amal, link.udp_port, 60)
            amal.run("expect-online bob 30")
            outage(amal, bob, link, args.cut)
        for station in stations[1:] + stations[:1]:
            station.quit()
    finally:
        for made in relays:
            made.stop()


def lost_acks_beside(args, server, client, relay):
    """The lost ACKs of one field client's logins; then every ACK of hers
    lost."""
    if "ack" in args.phases:
        lost_acks(server, client, relay())
        acks_all_lost(server, client, relay())
    if "ended" in args.phases:
        ended_after_login(server, client, relay(), "the server")


def outage_beside(args, server, client, relay):
    """A completed login of the client's ended by an outage."""
    if "ended" in args.phases:
        ended_after_login(server, client, relay(), "an outage")


def logins_and_requests(args, root, server, clients, relay):
    """The logins through loss of the clients; then the messages that wait
    for the first of them at her logins."""
    if "logins" in args.phases:
        # Counted in datagrams: a datagram-counted spell of a login's few
        # datagrams may take all of a login's resends, which then fails in
        # words, as it may.
        logins_through_loss(server, clients, relay("--loss", "0.2", "--spells", "datagrams", "--burst", "3",
                                                   "--loss-period", "40", "--delay", "0.02-0.06",
                                                   "--seed", args.seed))
    if "requests" in args.phases:
        lost_requests(args, root, server, clients[0], relay())


class Beside(threading.Thread):
    """A part of the scenario that runs beside the next ones; join raises
    the Failure it met."""

    def __init__(self, function, *arguments):
        threading.Thread.__init__(self)
        self.function, self.arguments, self.failure = function, arguments, None
        self.start()

    def run(self):
        try:
            self.function(*self.arguments)
        except Failure as failure:
            self.failure = failure

    def join(self, timeout=None):
        threading.Thread.join(self, timeout)
        if self.failure:
            raise self.failure


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvhost", "modules", "sip-peer"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--phases", default="ack,ended,logins,requests,loss")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--delay", default="0.03-0.08")
    parser.add_argument("--loss", default="0.05-0.2")
    parser.add_argument("--seed", default="65")
    parser.add_argument("--cut", default="30", help="the outage's seconds (phase outage, by hand)")
    args = parser.parse_args()
    for name in ("kvhost", "modules", "sip_peer"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.phases = args.phases.split(",")
    return run_scenario(scenario, args, "kv-field-link-", "held: " + ", ".join(args.phases), lines_shown=80)


if __name__ == "__main__":
    sys.exit(main())
