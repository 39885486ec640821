#!/usr/bin/python3
"""A poor field link between remote clients and a server, for tests: relays
the SIP datagrams (UDP) and the file port's connections (TCP) between the
clients and a server on loopback, and on its way drops, delays, reorders
and cuts them as its rules say. The kernel's netem is not to be had on the
machines the tests run on; this stands in for it, and its rules can name
one datagram of the protocol ("the first ACK"), which netem cannot.

A client invites the relay's UDP port as if it were the server; each client
address gets a socket of its own towards the server, so the server sees
one peer per client, as it would over a real link. The file port the
server names in its SendFile and AcceptFile bodies is rewritten to the
relay's TCP port (Content-Length put right), so files take the link too.

Rules (all of them may be combined):
  --delay MIN-MAX     each datagram waits a time drawn between MIN and MAX
                      seconds, one way; datagrams that leave close together
                      can arrive in another order, as on a real link
  --loss MIN-MAX      datagrams are lost in bursts: the link is bad (all
                      lost) for spells of --burst seconds on average (0.5)
                      and good in between, bad for a share of the time
                      drawn between MIN and MAX (0.05-0.2) for each period
                      of --loss-period seconds (10), as a fading radio link
                      loses them
  --spells UNIT       what the spells and periods of --loss are counted in:
                      seconds (the default), or datagrams of their
                      direction, so that a seed loses the same datagrams
                      of the same sequence however fast or slow they come
                      (a busy machine's logins take longer, and would
                      otherwise fall between the spells)
  --drop DIR:KIND:WHICH
                      drops given datagrams: DIR is up (client to server)
                      or down (server to client); KIND a request's method
                      (ACK, INVITE, MESSAGE, NOTIFY, PING, BYE), a response
                      as CODE/METHOD (200/INVITE: a 200 to an INVITE), or *
                      for any datagram; WHICH the numbers of the datagrams
                      of that kind in that direction, counted from 1 since
                      the rule was given, retransmissions included: "1",
                      "2,3", "4-9"
  --mtu BYTES         the path carries no datagram longer than BYTES, either
                      way, as a VPN or a mobile link whose IP fragments are
                      filtered: a longer one is dropped (--mtu-cut: cut to
                      BYTES, as a link that truncates it does)
  --seed N            the draws of the delays and losses (1): the same seed
                      gives the same draws to the same sequence of datagrams
  --tcp-rate BYTES    the file port's connections carry at most BYTES a
                      second each way, as a thin link does: what the relay
                      read from one side waits in it and leaves for the
                      other at that pace, as at a VPN or a proxy, so the
                      sender's own buffers empty long before the receiver
                      has every byte (0, the default: as fast as the other
                      side takes it)

Lines on standard input while it runs:
  drop DIR:KIND:WHICH a rule as --drop gives, counting from now
  cut SECONDS         an outage: nothing passes either way for that long,
                      and the file port's connections are closed
  hold                an outage until "release": no datagram passes either
                      way, and the file port's connections are neither
                      read nor written nor accepted; they are kept, and go
                      on after it with what they held, as TCP rides out an
                      outage (their pace resumes where it stopped)
  release             ends the outage "hold" began
  stats               prints "relay stats: up P passed D dropped, down P
                      passed D dropped"
  sizes BYTES         prints "relay sizes: up A above BYTES largest L, down B
                      above BYTES largest L": of the datagrams that came to
                      the relay from either side so far (whatever became of
                      them), how many were longer than BYTES, and the
                      longest
  answers             prints "relay answers:" and, for each request of a
                      client whose first answer came from the server since
                      the last such line, " METHOD CSEQ CODE SECONDS" (a
                      comma between two): SECONDS from the relay's sending
                      the request on (its first copy) to the arrival of
                      the answer at the relay, as the kernel timed it. So a
                      test times what the server took, and neither the
                      client's own pace nor the relay's: the wait for a
                      copy that was lost or left unanswered is in it
Once a drop, cut, hold or release is in force it prints "relay took: LINE" (a line it
cannot take, "relay refused: LINE: why"), so that whoever gives it waits
for it before the step that needs it.
Its first line on standard output is "relay ports: udp PORT tcp PORT" (tcp
0 without --file-server). With --trace FILE it writes a line for each
datagram: seconds since its start, the direction, the client's port, what
the datagram is (method or code, CSeq) and what became of it (passed after
how long, dropped by which rule, lost, cut); and for the file port's
connections each one opened, cut or refused, and after each read from one
side "tcp up|down read N", the bytes read from that side so far.

A test script imports this file for RelayProcess, which starts the relay
and gives it lines.

usage: lossy_relay.py --server HOST:PORT [--file-server HOST:PORT]
       [--address ADDR] [--delay MIN-MAX] [--loss MIN-MAX] [--burst N]
       [--loss-period SECONDS] [--spells seconds|datagrams] [--drop RULE]... [--mtu BYTES [--mtu-cut]] [--seed N]
       [--tcp-rate BYTES] [--trace FILE] [--take-lines-after SECONDS]
(--take-lines-after: each line on standard input is taken that long after
it came, as a busy machine may take it; for the relay's own tests)
"""
import argparse
import heapq
import os
import random
import re
import selectors
import socket
import struct
import subprocess
import sys
import threading
import time

FIRST_LINE = re.compile(rb"^(?:SIP/2\.0 (\d{3})|([A-Za-z]+) )")
CSEQ = re.compile(rb"^CSeq:[ \t]*(\d+)[ \t]+([A-Za-z]+)", re.IGNORECASE | re.MULTILINE)
CALL_ID = re.compile(rb"^(?:Call-ID|i)[ \t]*:[ \t]*(\S+)", re.IGNORECASE | re.MULTILINE)
CONTENT_LENGTH = re.compile(rb"^(Content-Length:[ \t]*)(\d+)", re.IGNORECASE | re.MULTILINE)
HEADER_END = b"\r\n\r\n"
# How long a request the server never answered is waited for.
AWAITED_S = 64
# The kernel notes when each datagram, or piece of a stream, reached the
# socket (Python names the option on no platform).
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def stamp_arrivals(sock):
    """Has the kernel note the time each datagram (or piece of a stream)
    reaches `sock`, for receive_stamped."""
    sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)


def receive_stamped(sock, size):
    """(data, source, arrival) read from a socket of stamp_arrivals:
    `arrival` is when the kernel took the data in, on the clock of
    time.time(), however late this process reads it (now, when the kernel
    noted nothing)."""
    data, ancillary, _, source = sock.recvmsg(size, socket.CMSG_SPACE(16))
    for level, kind, value in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(value) >= 16:
            seconds, nanoseconds = struct.unpack("@qq", value[:16])
            return data, source, seconds + nanoseconds / 1e9
    return data, source, time.time()


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def span(text, kind=float):
    low, _, high = text.partition("-")
    return kind(low), kind(high or low)


def kind_of(datagram):
    """What a datagram is, as rules name it: ("ACK", "3 ACK") for a
    request, ("200/INVITE", "2 INVITE") for a response, (None, "") for
    anything else."""
    first = FIRST_LINE.match(datagram)
    cseq = CSEQ.search(datagram)
    cseq_text = (cseq.group(1) + b" " + cseq.group(2)).decode("latin-1") if cseq else ""
    if first is None:
        return None, cseq_text
    if first.group(1) is not None:
        method = cseq.group(2).decode("latin-1").upper() if cseq else ""
        return first.group(1).decode() + "/" + method, cseq_text
    return first.group(2).decode("latin-1").upper(), cseq_text


class DropRule:
    """Drops the datagrams of a kind in a direction by their numbers."""

    def __init__(self, text):
        parts = text.split(":")
        if len(parts) != 3 or parts[0] not in ("up", "down"):
            raise ValueError("a drop rule is DIR:KIND:WHICH, DIR up or down: %r" % text)
        self.text = text
        self.direction = parts[0]
        self.kind = parts[1].upper()
        self.numbers = set()
        for piece in parts[2].split(","):
            low, high = span(piece, int)
            self.numbers.update(range(low, high + 1))
        self.seen = 0

    def drops(self, direction, kind):
        if direction != self.direction or (self.kind != "*" and kind != self.kind):
            return False
        self.seen += 1
        return self.seen in self.numbers


class BurstyLoss:
    """Losses in bursts of time, as a fading radio link loses them: the link
    is bad (every datagram lost) for spells of --burst seconds on average
    and good in between, for so long that `rate` of the time is bad; the
    rate is redrawn for each period. Spells and rates are drawn from the
    seed alone, so a seed cuts the link at the same moments whatever goes
    through it. One per direction, with draws of its own. `now` is the
    time, or the number of the datagram in its direction when the spells
    are counted in datagrams."""

    def __init__(self, rng, share, burst, period):
        self.rng = rng
        self.share = share
        self.burst = max(burst, 0.001)
        self.period = period
        self.period_ends = 0.0
        self.rate = 0.0
        self.bad = True  # the first spell, good, turns it
        self.spell_ends = 0.0

    def lost(self, now):
        if self.share[1] <= 0:
            return False
        while self.spell_ends <= now:
            if self.spell_ends >= self.period_ends:
                self.period_ends = self.spell_ends + self.period
                self.rate = self.rng.uniform(*self.share)
            self.bad = not self.bad
            mean = self.burst if self.bad else self.burst * (1.0 - self.rate) / max(self.rate, 1e-9)
            self.spell_ends += self.rng.expovariate(1.0 / mean)
        return self.bad


class Relay:
    def __init__(self, args):
        self.args = args
        self.server = address(args.server)
        self.file_server = address(args.file_server) if args.file_server else None
        self.selector = selectors.DefaultSelector()
        self.start = time.monotonic()
        self.queue = []  # (due, order, action)
        # What the file port's connections carry, apart: an outage that
        # holds them postpones it whole.
        self.stream_queue = []  # (due, order, action)
        self.order = 0
        self.tcp_rate = args.tcp_rate
        # An outage until "release": wanted by the line, in force once the
        # loop has stopped reading the connections (`applied` then set).
        self.hold_wanted = False
        self.holding = False
        self.held_since = 0.0
        self.hold_applied = threading.Event()
        self.rules = [DropRule(text) for text in args.drop]
        self.cut_until = 0.0
        self.counts = {"up": [0, 0], "down": [0, 0]}
        self.lock = threading.Lock()  # rules and commands come from the reader thread
        self.delay = span(args.delay) if args.delay else (0.0, 0.0)
        loss = span(args.loss) if args.loss else (0.0, 0.0)
        self.delay_rng = {d: random.Random("%s/delay/%s" % (args.seed, d)) for d in ("up", "down")}
        self.loss = {d: BurstyLoss(random.Random("%s/loss/%s" % (args.seed, d)), loss, args.burst, args.loss_period)
                     for d in ("up", "down")}
        self.spells_in_datagrams = args.spells == "datagrams"
        self.seen = {"up": 0, "down": 0}
        # The length of every datagram that came from each side, counted by
        # length ("sizes").
        self.sizes = {"up": {}, "down": {}}
        # The requests sent on to the server, by client, Call-ID and CSeq:
        # when the first copy went, and whether an answer came; and the
        # answers that came since the last "answers" line.
        self.awaited = {}
        self.answered = []
        self.trace = open(args.trace, "a", buffering=1) if args.trace else None

        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind((args.address, 0))
        self.front.setblocking(False)
        self.selector.register(self.front, selectors.EVENT_READ, ("front", None))
        self.upstream = {}  # client address -> its socket towards the server
        self.listener = None
        self.tcp_port = 0
        self.streams = []  # open TCP pairs
        if self.file_server:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.listener.bind((args.address, 0))
            self.listener.listen(64)
            self.listener.setblocking(False)
            self.tcp_port = self.listener.getsockname()[1]
            self.selector.register(self.listener, selectors.EVENT_READ, ("listen", None))
        self.wake_read, self.wake_write = socket.socketpair()
        self.wake_read.setblocking(False)
        self.selector.register(self.wake_read, selectors.EVENT_READ, ("wake", None))

    def udp_port(self):
        return self.front.getsockname()[1]

    def now(self):
        return time.monotonic() - self.start

    def note(self, text):
        if self.trace:
            self.trace.write("%.3f %s\n" % (self.now(), text))

    def later(self, delay, action):
        self.order += 1
        heapq.heappush(self.queue, (time.monotonic() + delay, self.order, action))

    def later_on_stream(self, due, action):
        self.order += 1
        heapq.heappush(self.stream_queue, (due, self.order, action))

    # ---- datagrams --------------------------------------------------------

    def decide(self, direction, datagram, client):
        """The delay a datagram passes after and the datagram as it passes
        (cut by the path MTU), or None when it goes no further."""
        kind, cseq = kind_of(datagram)
        what = "%s %d %s (%s)" % (direction, client[1], kind or "?", cseq)
        with self.lock:
            sizes = self.sizes[direction]
            sizes[len(datagram)] = sizes.get(len(datagram), 0) + 1
            if self.args.mtu and len(datagram) > self.args.mtu and not self.args.mtu_cut:
                self.counts[direction][1] += 1
                self.note(what + " dropped by the path MTU: %d bytes, above %d" % (len(datagram), self.args.mtu))
                return None
            if self.args.mtu and len(datagram) > self.args.mtu:
                what += " truncated by the path MTU from %d to %d bytes," % (len(datagram), self.args.mtu)
                datagram = datagram[:self.args.mtu]
            if time.monotonic() < self.cut_until or self.hold_wanted:
                self.counts[direction][1] += 1
                self.note(what + " cut")
                return None
            for rule in self.rules:
                if rule.drops(direction, kind):
                    self.counts[direction][1] += 1
                    self.note(what + " dropped by " + rule.text)
                    return None
        self.seen[direction] += 1
        if self.loss[direction].lost(self.seen[direction] if self.spells_in_datagrams else self.now()):
            self.counts[direction][1] += 1
            self.note(what + " lost")
            return None
        delay = self.delay_rng[direction].uniform(*self.delay)
        self.counts[direction][0] += 1
        self.note(what + " passed after %.3f" % delay)
        return delay, datagram

    def from_client(self, datagram, client):
        upstream = self.upstream.get(client)
        if upstream is None:
            upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            upstream.bind((self.args.address, 0))
            upstream.setblocking(False)
            stamp_arrivals(upstream)
            self.upstream[client] = upstream
            self.selector.register(upstream, selectors.EVENT_READ, ("upstream", client))
        decided = self.decide("up", datagram, client)
        if decided is not None:
            delay, datagram = decided
            self.later(delay, lambda: self.send_up(upstream, datagram, client))

    def send_up(self, upstream, datagram, client):
        first = FIRST_LINE.match(datagram)
        if first is not None and first.group(2) is not None and first.group(2).upper() != b"ACK":
            key = self.request_of(datagram, client)
            if key is not None and key not in self.awaited:
                self.forget_old_requests()
                self.awaited[key] = [time.time(), False]
        self.send(upstream, datagram, self.server)

    def forget_old_requests(self):
        """Forgets the requests sent on longer ago than an answer is waited
        for (the oldest come first)."""
        until = time.time() - AWAITED_S
        while self.awaited:
            key = next(iter(self.awaited))
            if self.awaited[key][0] >= until:
                break
            del self.awaited[key]

    @staticmethod
    def request_of(datagram, client):
        """(client, Call-ID, CSeq, method) of a request or of the answer to
        it."""
        call, cseq = CALL_ID.search(datagram), CSEQ.search(datagram)
        if call is None or cseq is None:
            return None
        return client, call.group(1), int(cseq.group(1)), cseq.group(2).upper()

    def answer_came(self, datagram, client, arrival):
        first = FIRST_LINE.match(datagram)
        if first is None or first.group(1) is None:
            return
        key = self.request_of(datagram, client)
        request = self.awaited.get(key)
        if request is None or request[1]:
            return  # no request of the client's, or answered before
        request[1] = True
        with self.lock:
            self.answered.append("%s %d %s %.6f" % (key[3].decode("latin-1"), key[2], first.group(1).decode(),
                                                    max(0.0, arrival - request[0])))

    def from_server(self, datagram, client, arrival):
        self.answer_came(datagram, client, arrival)
        datagram = self.rewrite_file_port(datagram)
        decided = self.decide("down", datagram, client)
        if decided is not None:
            delay, datagram = decided
            self.later(delay, lambda: self.send(self.front, datagram, client))

    def rewrite_file_port(self, datagram):
        if not self.file_server:
            return datagram
        named = b"<port>%d</port>" % self.file_server[1]
        if named not in datagram:
            return datagram
        ours = b"<port>%d</port>" % self.tcp_port
        head, separator, body = datagram.partition(HEADER_END)
        count = body.count(named)
        body = body.replace(named, ours)
        grown = count * (len(ours) - len(named))
        head = CONTENT_LENGTH.sub(lambda m: m.group(1) + str(int(m.group(2)) + grown).encode(), head, count=1)
        return head + separator + body

    @staticmethod
    def send(sock, datagram, to):
        try:
            sock.sendto(datagram, to)
        except OSError:
            pass  # a link loses what cannot go

    # ---- the file port ------------------------------------------------------

    def accept(self):
        try:
            client, _ = self.listener.accept()
        except OSError:
            return
        if time.monotonic() < self.cut_until:
            client.close()
            self.note("tcp connection refused: the link is cut")
            return
        try:
            server = socket.create_connection(self.file_server, timeout=5)
        except OSError:
            client.close()
            return
        for sock in (client, server):
            sock.setblocking(False)
        pair = {"client": client, "server": server, "open": True, "due": {"up": 0.0, "down": 0.0},
                "reading": {"up": True, "down": True}, "read": {"up": 0, "down": 0}}
        self.streams.append(pair)
        self.selector.register(client, selectors.EVENT_READ, ("tcp", (pair, "up")))
        self.selector.register(server, selectors.EVENT_READ, ("tcp", (pair, "down")))
        self.note("tcp connection opened")

    def relay_stream(self, pair, direction):
        source = pair["client"] if direction == "up" else pair["server"]
        target = pair["server"] if direction == "up" else pair["client"]
        try:
            data = source.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not pair["open"]:
            return
        # A stream keeps its order: each piece leaves no earlier than the one
        # before it, and on a thin link no earlier than the link carried it.
        now = time.monotonic()
        start = max(now + self.delay_rng[direction].uniform(*self.delay), pair["due"][direction])
        if not data:
            pair["reading"][direction] = False
            self.selector.unregister(source)
            pair["due"][direction] = start
            self.later_on_stream(start, lambda: self.shut(pair, target))
            return
        pair["read"][direction] += len(data)
        self.note("tcp %s read %d" % (direction, pair["read"][direction]))
        piece = max(1024, self.tcp_rate // 20) if self.tcp_rate > 0 else len(data)
        for offset in range(0, len(data), piece):
            part = data[offset:offset + piece]
            if self.tcp_rate > 0:
                start += len(part) / self.tcp_rate
            self.later_on_stream(start, lambda part=part: self.write(pair, target, part))
        pair["due"][direction] = start

    def write(self, pair, target, data):
        if not pair["open"]:
            return
        try:
            target.setblocking(True)
            target.sendall(data)
            target.setblocking(False)
        except OSError:
            self.close(pair)

    def shut(self, pair, target):
        if not pair["open"]:
            return
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self, pair):
        if not pair["open"]:
            return
        pair["open"] = False
        for sock in (pair["client"], pair["server"]):
            try:
                self.selector.unregister(sock)
            except (KeyError, ValueError):
                pass
            sock.close()
        self.streams.remove(pair)

    # ---- commands -----------------------------------------------------------

    def command(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "drop" and len(words) == 2:
            rule = DropRule(words[1])
            with self.lock:
                self.rules.append(rule)
            self.note("rule " + rule.text)
        elif words[0] == "cut" and len(words) == 2:
            seconds = float(words[1])
            with self.lock:
                self.cut_until = time.monotonic() + seconds
            self.note("cut for %s s" % words[1])
            self.wake()
        elif words[0] in ("hold", "release") and len(words) == 1:
            self.hold_applied.clear()
            with self.lock:
                self.hold_wanted = words[0] == "hold"
            self.note(words[0])
            self.wake()
            # In force once the loop has stopped (or resumed) the connections.
            self.hold_applied.wait()
        elif words[0] == "stats":
            with self.lock:
                up, down = self.counts["up"], self.counts["down"]
            print("relay stats: up %d passed %d dropped, down %d passed %d dropped" % (up[0], up[1], down[0], down[1]),
                  flush=True)
            return
        elif words[0] == "sizes" and len(words) == 2:
            limit = int(words[1])
            with self.lock:
                told = ["%s %d above %d largest %d" % (direction, sum(n for size, n in sizes.items() if size > limit),
                                                       limit, max(sizes, default=0))
                        for direction, sizes in (("up", self.sizes["up"]), ("down", self.sizes["down"]))]
            print("relay sizes: " + ", ".join(told), flush=True)
            return
        elif words[0] == "answers" and len(words) == 1:
            with self.lock:
                answered, self.answered = self.answered, []
            print("relay answers:" + ",".join(" " + answer for answer in answered), flush=True)
            return
        else:
            raise ValueError("no such line")
        # In force from here on: every datagram the relay reads from now on
        # meets it.
        print("relay took: " + " ".join(words), flush=True)

    def wake(self):
        self.wake_write.send(b"x")

    def read_commands(self):
        for line in sys.stdin:
            if self.args.take_lines_after:
                time.sleep(self.args.take_lines_after)
            try:
                self.command(line)
            except ValueError as error:
                print("relay refused: %s: %s" % (line.strip(), error), flush=True)
        os._exit(0)

    def streams_readable(self, readable):
        """Stops or resumes reading the file port's connections and taking
        new ones, for an outage that holds them."""
        for pair in self.streams:
            for direction, source in (("up", pair["client"]), ("down", pair["server"])):
                if not pair["reading"][direction]:
                    continue
                if readable:
                    self.selector.register(source, selectors.EVENT_READ, ("tcp", (pair, direction)))
                else:
                    self.selector.unregister(source)
        if self.listener:
            if readable:
                self.selector.register(self.listener, selectors.EVENT_READ, ("listen", None))
            else:
                self.selector.unregister(self.listener)

    def apply_hold(self):
        with self.lock:
            wanted = self.hold_wanted
        if wanted != self.holding:
            now = time.monotonic()
            if wanted:
                self.held_since = now
            else:
                # What the connections held leaves as it would have, the time
                # of the outage later.
                shift = now - self.held_since
                self.stream_queue = [(due + shift, order, action) for due, order, action in self.stream_queue]
                heapq.heapify(self.stream_queue)
                for pair in self.streams:
                    for direction in ("up", "down"):
                        pair["due"][direction] += shift
            self.streams_readable(not wanted)
            self.holding = wanted
        self.hold_applied.set()

    def run(self):
        print("relay ports: udp %d tcp %d" % (self.udp_port(), self.tcp_port), flush=True)
        threading.Thread(target=self.read_commands, daemon=True).start()
        while True:
            dues = [self.queue[0][0]] if self.queue else []
            if self.stream_queue and not self.holding:
                dues.append(self.stream_queue[0][0])
            timeout = max(0.0, min(dues) - time.monotonic()) if dues else 1.0
            for key, _ in self.selector.select(timeout):
                role, data = key.data
                if role == "front":
                    self.receive(self.front, lambda datagram, client, _: self.from_client(datagram, client))
                elif role == "upstream":
                    self.receive(key.fileobj,
                                 lambda datagram, _, arrival, client=data: self.from_server(datagram, client, arrival))
                elif role == "listen":
                    self.accept()
                elif role == "tcp":
                    self.relay_stream(*data)
                elif role == "wake":
                    self.wake_read.recv(64)
            self.apply_hold()
            if time.monotonic() < self.cut_until:
                for pair in list(self.streams):
                    self.note("tcp connection cut")
                    self.close(pair)
            while self.queue and self.queue[0][0] <= time.monotonic():
                _, _, action = heapq.heappop(self.queue)
                action()
            while not self.holding and self.stream_queue and self.stream_queue[0][0] <= time.monotonic():
                _, _, action = heapq.heappop(self.stream_queue)
                action()

    @staticmethod
    def receive(sock, handle):
        for _ in range(64):
            try:
                datagram, source, arrival = receive_stamped(sock, 65535)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return  # an ICMP error of an earlier send
            handle(datagram, source, arrival)


class RelayProcess:
    """The relay as a test starts it: its ports, and lines to give it. A
    line is in force when `give` returns; the relay's answers are read by
    one caller at a time."""

    def __init__(self, server_port, file_port=None, rules=(), trace=None):
        command = [sys.executable, os.path.abspath(__file__), "--server", "127.0.0.1:%d" % server_port]
        if file_port:
            command += ["--file-server", "127.0.0.1:%d" % file_port]
        if trace:
            command += ["--trace", trace]
        command += list(rules)
        self.lock = threading.Lock()
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        bufsize=1)
        first = self.process.stdout.readline()
        match = re.match(r"^relay ports: udp (\d+) tcp (\d+)$", first)
        if not match:
            self.stop()
            raise RuntimeError("the relay did not start: %r" % first)
        self.udp_port, self.tcp_port = int(match.group(1)), int(match.group(2))

    def _answer(self, line, prefixes):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError("the relay ended before it answered %r" % line)
        if not answer.startswith(prefixes):
            raise RuntimeError("the relay answered %r to %r" % (answer, line))
        return answer

    def give(self, line):
        """Gives the relay a line (drop, cut) and returns once it is in
        force."""
        with self.lock:
            answer = self._answer(line, ("relay took: ", "relay refused: "))
        if answer.startswith("relay refused: "):
            raise ValueError(answer.strip())

    def stats(self):
        """(up passed, up dropped, down passed, down dropped)."""
        with self.lock:
            line = self._answer("stats", ("relay stats: ",))
        return tuple(int(n) for n in re.findall(r"\d+", line))

    def sizes(self, limit):
        """(up above, up largest, down above, down largest): of the
        datagrams that came to the relay from each side so far, how many
        were longer than `limit` bytes, and the longest."""
        with self.lock:
            line = self._answer("sizes %d" % limit, ("relay sizes: ",))
        numbers = [int(n) for n in re.findall(r"\d+", line)]
        return numbers[0], numbers[2], numbers[3], numbers[5]

    def answers(self):
        """The answers the server gave the clients' requests since the last
        call, in the order they came: (method, CSeq, code, seconds), each
        timed as the line "answers" says."""
        with self.lock:
            line = self._answer("answers", ("relay answers:",))
        found = []
        for answer in line[len("relay answers:"):].split(","):
            words = answer.split()
            if len(words) == 4:
                found.append((words[0], int(words[1]), words[2], float(words[3])))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--server", required=True)
    parser.add_argument("--file-server")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--delay")
    parser.add_argument("--loss")
    parser.add_argument("--burst", type=float, default=0.5)
    parser.add_argument("--loss-period", type=float, default=10.0)
    parser.add_argument("--spells", choices=("seconds", "datagrams"), default="seconds")
    parser.add_argument("--take-lines-after", type=float, default=0.0)
    parser.add_argument("--drop", action="append", default=[])
    parser.add_argument("--mtu", type=int, default=0)
    parser.add_argument("--mtu-cut", action="store_true")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--tcp-rate", type=int, default=0)
    parser.add_argument("--trace")
    args = parser.parse_args()
    try:
        relay = Relay(args)
    except ValueError as error:
        parser.error(str(error))
    relay.run()


if __name__ == "__main__":
    main()
