#!/usr/bin/python3
"""The lossy relay the remote tests put between a client and a server
(lossy_relay.py), as they use it: a rule given is in force when `give`
returns, even when the relay takes its lines late (as a busy machine
does); a line it cannot take is refused in words; a loss plan counted in
datagrams loses the same datagrams whether they come at once or spread
over seconds; the file port's connections keep to --tcp-rate, and an
outage that holds them ("hold" until "release") loses nothing of them;
the server's time of each request ("answers") holds what the server took
and neither the client's pace nor a copy sent again; a path MTU drops a
datagram one byte longer than it carries either way, or cuts it to that
(--mtu-cut), and the relay counts the datagrams above a length ("sizes")
whatever became of them. UDP and TCP sockets
of this script stand for the client and the server; the relay's trace
says what became of each datagram.

Usage: lossy_relay_test.py
"""
import os
import re
import socket
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lossy_relay import RelayProcess, receive_stamped, stamp_arrivals  # noqa: E402

# How late the relay takes each line in the rule cases: far longer than a
# datagram takes through it, so that a rule not waited for meets the
# datagram after it too late.
LATE = 0.5


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def request(method, cseq, call="relay-test@127.0.0.1"):
    return ("%s sip:north@127.0.0.1 SIP/2.0\r\nCall-ID: %s\r\nCSeq: %d %s\r\nContent-Length: 0\r\n\r\n"
            % (method, call, cseq, method)).encode()


def response(code, method, cseq, call="relay-test@127.0.0.1"):
    return ("SIP/2.0 %d Whatever\r\nCall-ID: %s\r\nCSeq: %d %s\r\nContent-Length: 0\r\n\r\n"
            % (code, call, cseq, method)).encode()


def cseq_of(datagram):
    match = re.search(rb"^CSeq: (\d+) ", datagram, re.MULTILINE)
    return int(match.group(1)) if match else None


class Link:
    """A server socket, a relay in front of it, a client socket."""

    def __init__(self, folder, name, *rules):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.settimeout(10)
        self.trace = os.path.join(folder, name + ".trace")
        self.relay = RelayProcess(self.server.getsockname()[1], rules=rules, trace=self.trace)
        self.client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.client.bind(("127.0.0.1", 0))

    def send(self, datagram):
        self.client.sendto(datagram, ("127.0.0.1", self.relay.udp_port))

    def received(self):
        """The CSeq of the next datagram the server gets (10 s at most)."""
        try:
            datagram, _ = self.server.recvfrom(65535)
        except socket.timeout:
            raise Failure("the server got nothing in 10 s")
        return cseq_of(datagram)

    def fates(self, count, seconds=20):
        """What became of the first `count` datagrams up, by CSeq, once
        the trace names each: "passed", "lost", "cut" or "dropped"."""
        deadline = time.monotonic() + seconds
        while True:
            fates = {}
            if os.path.exists(self.trace):
                with open(self.trace) as trace:
                    for line in trace:
                        match = re.match(r"^[\d.]+ up \d+ \S+ \((\d+) \S+\) (passed|lost|cut|dropped)", line)
                        if match:
                            fates[int(match.group(1))] = match.group(2)
            if len(fates) >= count:
                return fates
            if time.monotonic() > deadline:
                raise Failure("the relay's trace names %d of %d datagrams after %d s" % (len(fates), count, seconds))
            time.sleep(0.02)

    def close(self):
        self.relay.stop()
        self.server.close()
        self.client.close()


def rules_in_force(folder):
    """The relay takes each line half a second late: the rule is in force
    for the very next datagram all the same, the cut too, and a line it
    cannot take is refused."""
    link = Link(folder, "rules", "--take-lines-after", str(LATE))
    try:
        link.relay.give("drop up:MESSAGE:1")
        link.send(request("MESSAGE", 1))
        link.send(request("MESSAGE", 2))
        got = link.received()
        check(got == 2, "the server got the MESSAGE of CSeq %s first: the drop rule was not yet in force" % got)
        link.relay.give("drop up:MESSAGE:1-2")
        link.send(request("MESSAGE", 3))
        link.send(request("MESSAGE", 4))
        link.send(request("NOTIFY", 5))
        got = link.received()
        check(got == 5, "the server got CSeq %s first: the second rule was not yet in force" % got)
        link.relay.give("cut 60")
        link.send(request("PING", 6))
        fate = link.fates(6)[6]
        check(fate == "cut", "a datagram sent after the cut was given %s" % fate)
        for line in ("drop sideways:ACK:1", "drop up:ACK", "cut soon", "sing"):
            try:
                link.relay.give(line)
            except ValueError as refused:
                check("relay refused: " + line in str(refused), "the relay refused %r as %r" % (line, str(refused)))
            else:
                raise Failure("the relay took %r" % line)
        check(link.relay.stats() == (2, 4, 0, 0), "the relay counted %r" % (link.relay.stats(),))
    finally:
        link.close()
    print("rules: in force when given, though the relay took each line %.1f s late" % LATE)


def spells_in_datagrams(folder):
    """One seed, two runs of 300 datagrams: as fast as the relay takes them, and
    spread over about three seconds. Counted in datagrams, the plan loses the same
    ones in both, and loses some."""
    plan = ["--loss", "0.2-0.3", "--burst", "4", "--loss-period", "40", "--spells", "datagrams", "--seed", "69"]
    count = 300
    runs = []
    for name, gap in (("at-once", 0.0), ("spread", 0.01)):
        link = Link(folder, name, *plan)
        try:
            for cseq in range(1, count + 1):
                link.send(request("MESSAGE", cseq))
                if gap:
                    time.sleep(gap)  # paced as a slow client sends, not to wait for anything
                elif cseq % 50 == 0:
                    link.fates(cseq)  # no more at once than the relay's socket holds
            fates = link.fates(count)
            lost = sorted(cseq for cseq, fate in fates.items() if fate == "lost")
            stats = link.relay.stats()
            check(stats[1] == len(lost), "the relay counted %d lost, its trace %d" % (stats[1], len(lost)))
            runs.append(lost)
        finally:
            link.close()
    at_once, spread = runs
    check(0 < len(at_once) < count, "the plan lost %d of %d datagrams" % (len(at_once), count))
    check(at_once == spread, "one seed lost other datagrams when they came spread out: %d against %d, first apart %r"
          % (len(at_once), len(spread), sorted(set(at_once) ^ set(spread))[:5]))
    print("spells: the seed lost the same %d of %d datagrams at once and spread out" % (len(at_once), count))


def read_exactly(connection, count):
    data = b""
    while len(data) < count:
        piece = connection.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


def thin_link_and_hold(folder):
    """A connection through the relay at 64 kB/s: 96 kB take no less than
    about 1.5 s (a floor; a busy machine only takes longer), though the
    sender's writes return at once. Bytes sent during an outage that holds
    the connection, and a connection opened during it, arrive once it is
    released, whole and in order."""
    rate = 65536
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    files = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    files.bind(("127.0.0.1", 0))
    files.listen(4)
    files.settimeout(10)
    relay = RelayProcess(server.getsockname()[1], file_port=files.getsockname()[1],
                         rules=("--tcp-rate", str(rate)), trace=os.path.join(folder, "thin.trace"))
    try:
        first = socket.create_connection(("127.0.0.1", relay.tcp_port), timeout=10)
        served, _ = files.accept()
        served.settimeout(10)
        payload = bytes(range(256)) * 384
        start = time.monotonic()
        first.sendall(payload)
        got = read_exactly(served, len(payload))
        took = time.monotonic() - start
        check(got == payload, "the relay carried %d of %d bytes, or changed them" % (len(got), len(payload)))
        check(took >= 0.75 * len(payload) / rate, "96 kB at 64 kB/s took only %.2f s" % took)
        relay.give("hold")
        first.sendall(payload[:20000])
        second = socket.create_connection(("127.0.0.1", relay.tcp_port), timeout=10)
        second.sendall(b"opened in the outage")
        relay.give("release")
        check(read_exactly(served, 20000) == payload[:20000], "what was sent in the outage arrived whole")
        late, _ = files.accept()
        late.settimeout(10)
        check(read_exactly(late, 20) == b"opened in the outage", "the connection opened in the outage went on")
        for sock in (first, second, served, late):
            sock.close()
    finally:
        relay.stop()
        server.close()
        files.close()
    print("thin link: 96 kB in %.2f s at 64 kB/s; an outage held a connection and a new one, losing nothing" % took)


def timed_answers(folder):
    """The server's time of each request ("answers"): the client's INVITE
    is sent twice before the server answers it, the server first answering
    a request the client never sent, and the client answers the challenge
    only once the relay told its figure. Each figure is no shorter than the
    server held the request (from the first copy's arrival to its answer)
    and no longer than the client waited for the answer, so neither the
    copy sent again nor the client's pause between the two is in it. The
    bounds hold however slow the machine: each side's times are the
    kernel's arrivals and the moments just before a send."""
    link = Link(folder, "answers")
    stamp_arrivals(link.server)
    stamp_arrivals(link.client)
    link.client.settimeout(10)

    def server_gets(cseq):
        try:
            datagram, source, arrival = receive_stamped(link.server, 65535)
        except socket.timeout:
            raise Failure("the server got nothing in 10 s")
        check(cseq_of(datagram) == cseq, "the server got CSeq %s, not %d" % (cseq_of(datagram), cseq))
        return source, arrival

    def client_gets(code):
        try:
            datagram, _, arrival = receive_stamped(link.client, 65535)
        except socket.timeout:
            raise Failure("the client got nothing in 10 s")
        check(datagram.startswith(b"SIP/2.0 %d " % code), "the client got %r" % datagram[:20])
        return arrival

    def figure(method, cseq, code, server_held, client_waited):
        answers = link.relay.answers()
        check(len(answers) == 1 and answers[0][:3] == (method, cseq, code),
              "the relay told %r for the %s of CSeq %d" % (answers, method, cseq))
        seconds = answers[0][3]
        # The figures are written to the microsecond.
        check(server_held - 1e-5 <= seconds <= client_waited + 1e-5,
              "the %s of CSeq %d took the server %.6f s (the server held it %.6f s, the client waited %.6f s)"
              % (method, cseq, seconds, server_held, client_waited))
        return seconds

    try:
        sent = time.time()
        link.send(request("INVITE", 1))
        upstream, first_came = server_gets(1)
        check(link.relay.answers() == [], "the relay timed an answer the server never gave")
        link.send(request("INVITE", 1))
        server_gets(1)
        link.server.sendto(response(200, "MESSAGE", 9), upstream)
        answered = time.time()
        link.server.sendto(response(401, "INVITE", 1), upstream)
        client_gets(200)  # passed on like any other datagram
        first = figure("INVITE", 1, "401", answered - first_came, client_gets(401) - sent)
        paused = time.time()
        link.send(request("INVITE", 2))
        _, came = server_gets(2)
        answered = time.time()
        link.server.sendto(response(200, "INVITE", 2), upstream)
        second = figure("INVITE", 2, "200", answered - came, client_gets(200) - paused)
    finally:
        link.close()
    print("answers: the server's %.4f s and %.4f s, the client's pause between them not in them" % (first, second))


def padded(method, cseq, size):
    """A request of exactly `size` bytes."""
    head = request(method, cseq)
    return head + b"x" * (size - len(head))


def path_mtu(folder):
    """--mtu 1400: a datagram of 1,400 bytes passes either way, one of 1,401
    is dropped (or cut to 1,400 with --mtu-cut); "sizes" counts both as
    they came."""
    for cut in (False, True):
        link = Link(folder, "mtu-cut" if cut else "mtu", "--mtu", "1400", *(["--mtu-cut"] if cut else []))
        try:
            link.send(padded("MESSAGE", 1, 1401))
            link.send(padded("MESSAGE", 2, 1400))
            datagram, upstream = link.server.recvfrom(65535)
            if cut:
                check(cseq_of(datagram) == 1 and len(datagram) == 1400,
                      "the 1,401 bytes came as %d bytes of CSeq %s, not cut to 1,400" % (len(datagram), cseq_of(datagram)))
                datagram, upstream = link.server.recvfrom(65535)
            check(cseq_of(datagram) == 2 and len(datagram) == 1400,
                  "the server got %d bytes of CSeq %s, not the 1,400 of CSeq 2" % (len(datagram), cseq_of(datagram)))
            link.client.settimeout(10)
            link.server.sendto(response(200, "MESSAGE", 3) + b"y" * 1500, upstream)
            link.server.sendto(response(200, "MESSAGE", 4), upstream)
            got = [link.client.recvfrom(65535)[0] for _ in range(2 if cut else 1)]
            check([cseq_of(d) for d in got] == ([3, 4] if cut else [4]) and (not cut or len(got[0]) == 1400),
                  "down the path the client got %r" % [(cseq_of(d), len(d)) for d in got])
            above = link.relay.sizes(1400)
            check(above == (1, 1401, 1, len(response(200, "MESSAGE", 3)) + 1500),
                  "the relay counted %r above 1,400 bytes" % (above,))
            check(link.relay.sizes(1200) == (2, 1401, 1, above[3]), "the relay counted %r above 1,200 bytes"
                  % (link.relay.sizes(1200),))
        finally:
            link.close()
    print("path MTU: 1,401 bytes dropped or cut to 1,400 each way, 1,400 passed, each counted")


def main():
    folder = tempfile.mkdtemp(prefix="kv-lossy-relay-")
    try:
        rules_in_force(folder)
        spells_in_datagrams(folder)
        thin_link_and_hold(folder)
        timed_answers(folder)
        path_mtu(folder)
    except (Failure, RuntimeError) as failure:
        print("FAILED: %s (traces in %s)" % (failure, folder), file=sys.stderr)
        return 1
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    os.rmdir(folder)
    print("held: rules, spells, thin link, answers, path MTU")
    return 0


if __name__ == "__main__":
    sys.exit(main())
