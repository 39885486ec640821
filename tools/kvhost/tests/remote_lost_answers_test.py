#!/usr/bin/python3
"""Chat whose answers are lost on a poor field link: a remote server and
its clients as `kvhost session` processes on loopback, amal and anna each
behind a lossy relay of this folder (lossy_relay.py), bob on a clean link.
Messages are written in Arabic and Hebrew with their marks, German and
Greek.

- unanswered: every 200 the server sends to amal's MESSAGE is lost. The
  server took the message (bob gets it), so amal's client does not say it
  was not sent: when her dialog ends for want of the answer, it says the
  message may have arrived, and does not mark it sent.
- repeat: the server's relay to anna gets through only at its last send,
  and her 200 to it is lost: the server ends her dialog, and at her next
  login sends the message again, in the new dialog. anna holds it once, and
  her 200 this time marks it sent at the server; a message alike, written
  again in the same words, is a message of its own and shows too.

The two run beside each other, each through a relay of its own.

Usage: remote_lost_answers_test.py --kvhost KVHOST --modules LIBDIR [--phases unanswered,repeat]
"""
import argparse
import os
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lossy_relay import RelayProcess  # noqa: E402
from remote_stations import (Failure, check, lines_since, one_line_at_a_time, printed, remote_jobs,  # noqa: E402
                             run_scenario, session_history, station_starter)

PASSWORDS = {"amal": "secret-a", "anna": "secret-n", "bob": "secret-b"}
CONNECTED = r"Remote Client: Remote Client connected successfull$"
# A MESSAGE is sent 11 times, 1.5 s apart, before its sender gives up.
GIVES_UP_WITHIN = 40


def logged_in(server, client, port):
    server_start, client_start = printed(server), printed(client)
    client.run("connect 127.0.0.1:%d North %s %s" % (port, client.name, PASSWORDS[client.name]))
    client.wait_out(CONNECTED, 30, since=client_start)
    server.wait_out(r"Remote Server: Client %s connected to server$" % client.name, 30, since=server_start)


def unanswered(server, amal, bob, relay):
    text = "رسالةٌ بلا جوابٍ مِنَ الميدانِ"
    logged_in(server, amal, relay.udp_port)
    amal.run("expect-online bob 30")
    relay.give("drop down:200/MESSAGE:1-100")
    start = printed(amal)
    amal.run("say bob " + text)
    bob.run('expect-message amal "%s" 30' % text)
    said = amal.wait_out(r"^log 4 Remote Client: Message to bob may have arrived: (.*)$", GIVES_UP_WITHIN,
                         since=start).group(1)
    check("not sent" not in said, "amal's words: %s" % said)
    check(not lines_since(amal, start, r"Message to bob not sent"),
          "amal's client said the message the server took was not sent:\n" +
          "\n".join(lines_since(amal, start, r"not sent")))
    cells = [row[4] for row in session_history(amal, "bob") if len(row) == 5 and row[3] == text]
    check(len(cells) == 1 and cells[0].startswith("No: it went to the server") and "may have arrived" in cells[0],
          "amal's history shows the message as %r" % cells)
    print("unanswered: amal said: %s" % said)


def repeat(server, anna, bob, relay):
    texts = ["הוֹדָעָה שֶׁנִּשְׁלְחָה שׁוּב", "Grüße aus Åsgård", "Grüße aus Åsgård"]
    logged_in(server, anna, relay.udp_port)
    bob.run("expect-online anna 30")
    # The first ten sends of the relay lost, and anna's answer to the
    # eleventh: the server gives up and ends her dialog.
    relay.give("drop down:MESSAGE:1-10")
    relay.give("drop up:200/MESSAGE:1")
    start, server_start = printed(anna), printed(server)
    bob.run("say anna " + texts[0], 'expect-sent anna "%s" 10' % texts[0])
    anna.run('expect-message bob "%s" %d' % (texts[0], GIVES_UP_WITHIN))
    anna.wait_out(r"Remote Client: The server North (ended the connection|stopped answering)", GIVES_UP_WITHIN,
                  since=start)
    server.wait_out(r"Remote Server: Client anna disconnected from server$", 10, since=server_start)
    # Two messages alike while she is away: each is a message of its own.
    bob.run(*("say anna " + text for text in texts[1:]))
    anna.run("disconnect")
    logged_in(server, anna, relay.udp_port)
    for text in texts:
        server.run('expect-sent anna "%s" 30' % text)
    anna.run('expect-message bob "%s" 10' % texts[-1])
    held = [row[3] for row in session_history(anna, "bob") if len(row) == 5 and row[1] == "bob"]
    check(held == texts, "anna holds %r of bob's, not %r once each" % (held, texts))
    print("repeat: anna holds each of %d messages once, the first sent again in a new dialog" % len(texts))


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "amal", "anna", "bob"))
    start = station_starter(args, root, registry, jobs, stations)
    server = start("server")
    server.run(*["user add %s %s" % item for item in sorted(PASSWORDS.items())],
               *["grant " + name for name in sorted(PASSWORDS)], "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    amal, anna, bob = start("amal"), start("anna"), start("bob")
    for station in stations:
        one_line_at_a_time(station)
    logged_in(server, bob, port)
    relays = []
    failures = []

    def part(function, client):
        try:
            relay = RelayProcess(port, trace=os.path.join(root, client.name + ".trace"))
            relays.append(relay)
            function(server, client, bob, relay)
        except (Failure, RuntimeError, ValueError) as failure:
            failures.append(Failure("%s: %s" % (function.__name__, failure)))

    threads = [threading.Thread(target=part, args=(function, client))
               for function, client in ((unanswered, amal), (repeat, anna)) if function.__name__ in args.phases]
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]
        for station in stations[1:] + stations[:1]:
            station.quit()
    finally:
        for relay in relays:
            relay.stop()


def main():
    parser = argparse.ArgumentParser()
    for name in ("kvhost", "modules"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--phases", default="unanswered,repeat")
    args = parser.parse_args()
    for name in ("kvhost", "modules"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.phases = args.phases.split(",")
    return run_scenario(scenario, args, "kv-lost-answers-", "held: " + ", ".join(args.phases), lines_shown=60)


if __name__ == "__main__":
    sys.exit(main())
