#!/usr/bin/env python3
"""A client peer of the messaging protocol, written from the protocol's
description alone: it logs in to a server terminal (INVITE, 401 challenge,
INVITE with credentials, 200, ACK), sends one chat MESSAGE, says BYE, and
records every datagram it sends and receives as a transcript.

Steps (--step, in order) replace that fixed run, for tests that judge a
server from outside:
  login                     log in; fails unless the server says 200
  login-refused CODE        log in; the credentials must be answered CODE
  message TO FROM TEXT      a chat MESSAGE to user TO; FROM names the From
                            header's user ("-": the logged-in user), so a
                            test can forge it. The text goes as subtype
                            "ascii" in the code page (--code-page)
  unicode-message TO FROM TEXT
                            the same as subtype "unicode": the text in
                            UTF-16, little-endian, without a byte order mark
  await-message SECONDS     waits for a MESSAGE from the server
  hold-message PATH SECONDS waits up to SECONDS for a MESSAGE from the server
                            and creates PATH.held when it came; its answer
                            (and the answers to its retransmissions) waits
                            until PATH exists, then it is answered 200 and
                            PATH.answered is created: a test chooses the
                            moment a receiver acknowledges
  shun-message TEXT         from here on, a MESSAGE of the server's whose text
                            holds TEXT is never answered, nor any copy of it
                            sent again (a receiver it never reaches, as on a
                            path that drops it); reported once, "shunned FROM
                            TO TEXT"
  await-shunned SECONDS     waits for such a MESSAGE (its first copy)
  show-wire                 from here on, each request of the server that is
                            answered adds "datagram METHOD BYTES" (the length
                            of the datagram it came in) to the report after
                            its lines, a MESSAGE "relay-id ID" when it names
                            one (Relay-Id), a UserList NOTIFY "users
                            NAME,STATUS ..." (its entries as they came); and
                            each final answer to a request of this peer adds
                            "answer METHOD CODE BYTES kept" when it carries the
                            request's Via, Call-ID and CSeq and the request's
                            From (as its To) as they were sent, else "answer
                            METHOD CODE BYTES lost HEADER,..."
  await-users COUNT SECONDS waits until UserList NOTIFYs named COUNT users in
                            all (each counted once)
  await-notify SECONDS      waits for a NOTIFY from the server
  await-bye SECONDS         waits for the server's BYE
  idle SECONDS              answers the server's requests for a while
  offer COUNT SIZE          offers COUNT files of SIZE bytes (SendFile
                            bodies with fresh guids), one after another
  offer-file GUID PATH      offers the file at PATH under GUID and waits for
                            the server's answer to it: reports "offer GUID
                            accepted at POSITION" or "offer GUID cancelled"
  send-data GUID PATH [BYTES]
                            connects to the file port the acceptance of GUID
                            named (else one an earlier acceptance named),
                            logs in (Login, Password, Bind GUID) and
                            sends PATH from its first byte, as a sender
                            does; with BYTES it closes after that many (a
                            cut transfer), else it waits for the server to
                            close; reports "data GUID bind CODE sent N"
  late-data MILLISECONDS GUID PATH
                            send-data whose Login goes MILLISECONDS after
                            the connection was made, as a client a round trip
                            away sends it; each answer is waited for 15 s
  hold-data GUID PATH BYTES SECONDS
                            send-data that stops after BYTES and holds the
                            connection open, answering the server's
                            requests meanwhile, until the server closes it
                            or SECONDS passed (an upload under way for as
                            long as a test needs); reports "data GUID bind
                            CODE sent N closed by the server" or "... held"
  pause-data GUID PATH BYTES SIGNAL SECONDS
                            send-data that stops after BYTES, answers the
                            server's requests until SIGNAL exists (a test's
                            moment: an upload under way), then sends the
                            rest and waits for the server to close; reports
                            as send-data does, "... closed by the server"
                            when the server closed it in the pause
  wait-file PATH SECONDS    answers the server's requests until PATH exists
                            (a test's signal to go on)
  bye                       says BYE
Crafted steps, for tests of what a server does with a hostile peer:
  login-as USER PASSWORD CODE
                            opens the dialog as --user, then answers the
                            challenge From USER with USER's own digest; the
                            answer must be CODE
  try-message TO TEXT       one MESSAGE in the dialog; reports the answer's
                            code or that none came
  try-body TO SUBTYPE HEX [SECONDS]
                            one MESSAGE in the dialog whose body is the bytes
                            HEX (hexadecimal) as subtype SUBTYPE ("ascii",
                            "unicode"), sent again every 0.3 s until it is
                            answered or SECONDS (0.9 unless given) passed,
                            the server's requests answered meanwhile; reports
                            as try-message does
  invite                    only the opening INVITE: an early dialog
  flood-messages N          N MESSAGEs in the dialog, 32 at a time
  send-many TO COUNT PREFIX [BYTES [SECONDS]]
                            COUNT MESSAGEs to user TO, texts "PREFIX 1" to
                            "PREFIX COUNT" (padded with "." to BYTES bytes of
                            UTF-8), each as a client sends it: in the code page
                            when it holds the text, else as UTF-16; at most 16
                            unanswered at a time, each sent again every 0.3 s
                            until it is answered (given up after SECONDS, 60
                            unless given).
                            Reports "answer PREFIX N CODE" for each, then
                            "send-many PREFIX" and the answers by code
  chat-flood TO SECONDS [BYTES]
                            MESSAGEs to user TO for SECONDS, as fast as the
                            server answers them (32 unanswered at a time);
                            reports "chat-flood sent N" and each answer's
                            code with its count. TO ending in "*" names a
                            user of its own for each message (TO's start and
                            the message's number); BYTES pads each text to
                            that many bytes. SECONDS "-": until the peer is
                            stopped (SIGTERM), its last answers waited for
                            then; it reports "chat-flood sent N in S s ..."
                            and the peer exits 0. SECONDS "CODE:COUNT":
                            until COUNT answers of CODE came (as many as a
                            test needs the server to have taken, however
                            long a busy machine makes that); it reports
                            "chat-flood sent N in S s ..." too
  flood-invites N [ADDRESS ...]
                            N INVITEs, each with a From tag and Call-ID of
                            its own, from sockets bound to the addresses
                            (this peer's socket when none is named)
  flood-steady RATE ADDRESS ...
                            INVITEs at RATE a second until the peer is
                            stopped (SIGTERM: a test ends the flood once
                            what it floods is done), each opening a dialog
                            of its own, from sockets bound to the addresses
                            in turn; it never reads an answer. "sources:N"
                            names N addresses of 127.200.0.0/16, as a peer
                            forging its source would send from. Those it
                            could not send on time (more than a quarter of
                            a second behind its pace) it leaves out rather
                            than sending them in a burst. Reports "steady
                            flood sent N in SECONDS s: RATE a second" (the
                            rate it reached), and the peer exits 0
  late-logins N MILLISECONDS
                            N clients, started 20 ms apart, each logging in
                            from a socket of its own with credentials that
                            leave MILLISECONDS after its challenge came (a
                            client on a slow network); reports how many were
                            answered 200 rather than challenged again
  ping-early                one PING in each dialog the flood opened; waits
                            for the answers (a dialog pushed out gets none)
  login-from ADDRESS SECONDS
                            an honest login from a socket bound to ADDRESS,
                            answered 200 within SECONDS of the server's time
                            (a fresh challenge to its credentials is answered
                            again, as a digest client does): for each request
                            from its sending (its first copy) to the arrival
                            of its answer, as the kernel timed it, so that
                            neither this peer's start nor its own pace
                            between a challenge and its answer counts
  wrong-logins N [ADDRESS]  N logins with a wrong password, each in a new
                            dialog, reporting how long each answer took; with
                            ADDRESS from a socket bound to it
  flood-offers N            N offers of a file under a malformed guid in the
                            dialog (each refused), at most 32 unanswered at a
                            time; the server's Cancels are answered. Reports
                            the answers by code and how many Cancels came
  forge-message PORT TOTAG FROMTAG TEXT
                            a MESSAGE with those tags to 127.0.0.1:PORT from
                            this peer's socket (a stranger to that dialog)
  flood-refused N SECONDS USER ADDRESS...
                            N INVITEs whose From user is USER (as written,
                            %-escapes and all), each opening a dialog of its
                            own, spread evenly over SECONDS (0: as fast as
                            they go) and over sockets bound to the addresses
                            in turn; answers are read but never waited for
  refused-taken TAKEN N SECONDS USER ADDRESS...
                            floods as flood-refused sends them, one after
                            another until the server answered TAKEN of them
                            in all. After each, one more such INVITE from
                            the first address, sent again every 0.3 s until
                            it is answered (60 s at most): the server reads
                            its datagrams in turn and answers each as it
                            reads it, so that answer shows it worked
                            through what it took in of the flood, every
                            answer to it come. Reports "refused-taken sent
                            S answered A in F floods of N over E s, sending
                            T s: R a second" (E from the first sent to the
                            last answer, R the rate the floods were sent at)
  guess-logins USER SECONDS RATE ADDRESS...
                            wrong logins as USER for SECONDS from sockets
                            bound to the addresses ("lanes"; an address named
                            twice has two): each guess opens a dialog and
                            answers every challenge it gets with a wrong
                            password, retransmitting with back-off (0.5 s,
                            then doubled) for up to 4 s. With a
                            RATE, guesses start at that pace, lane after lane,
                            whatever is in flight; with 0 each lane starts its
                            next as soon as its last was answered. Reports the
                            guesses started and those the server answered
                            403 or 404 (checked). SECONDS "-": until the peer
                            is stopped (SIGTERM: a test ends the guessing
                            once what it judges is done), saying "guessing"
                            on its standard output as it begins; guesses it
                            could not start within 3 s of their time
                            it leaves out rather than sending them in a
                            burst, reports "... in S s: rate reached R of
                            RATE a second" and exits 0
  guess-names PREFIX SECONDS RATE ADDRESS...
                            as guess-logins, each guess for a user name of
                            its own: PREFIX and the guess's number (names
                            nobody knows, as a peer fishing for accounts
                            tries them)

--from-pad BYTES gives every From this peer writes a display name of that
many bytes (a peer that makes its own From as long as a datagram allows).

Every request of the server is answered 200 (From this peer, To the
request's sender, as the protocol's responses go); what arrives is written to
--report (UTF-8), one line each: "message FROM TO TEXT", "notify METHOD k=v
...", "bye", "refused CODE". A request the server sends again (its
retransmission: the same Call-ID and CSeq) is answered again but reported
once, as a receiver delivers it once. A MESSAGE's text is read as its subtype says: "ascii"
in the code page, "unicode" as UTF-16 (little-endian, as senders on Windows
write it), any other as no text; a line "message-wire TYPE HEX" follows it
with the Content-Type header's value as written (Python's repr, blanks and
all) and the body's bytes in hexadecimal, for tests that compare the wire
itself. A peer built like this takes no files: it opens a data connection
only to send one (send-data).

The transcript is byte-exact except for what the server draws at random or
the system chooses (tags, branches, nonces, ports), which is replaced by
named placeholders so that two runs compare equal.

Datagrams can be dropped on purpose: --drop NAME drops the first received
datagram whose start line is NAME (for example "401" or "200 MESSAGE"); the
peer then retransmits its request, as a UDP peer must. The step "drop NAME"
does the same from the steps after it on (so a login's answers are kept and
a later message's are not); each names one datagram, given again it names
one more.
"""
import argparse
import hashlib
import os
import re
import resource
import select
import selectors
import signal
import socket
import struct
import sys
import threading
import time

RETRANSMIT_S = 0.3
TRIES = 10
# How long a crafted MESSAGE is sent again for its answer: three tries.
TRIES_S = 3 * RETRANSMIT_S
# A guessing lane sends again after 0.5 s, then after twice as long each
# time, as a UDP client backs off, and gives a guess up after 4 s.
GUESS_RETRANSMIT_S = 0.5
GUESS_GIVE_UP_S = 4
# How often the guesses in flight are looked over for that.
GUESS_LOOK_OVER_S = 0.05
# The Call-ID's start of the INVITE after a flood whose answer shows that
# the server worked through it, and how long that answer is waited for.
REFUSED_END = "refused-end"
REFUSED_END_GIVE_UP_S = 60
# How far behind its pace a guesser that runs until it is stopped still
# catches up: a busy machine that holds it a moment does not make a smaller
# attack of it, one that holds it longer does, and its rate says so.
GUESS_CATCH_UP_S = 3.0
# The kernel notes when each datagram reached this peer's own socket
# (Python names the option on no platform).
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
# How far behind its pace a steady flood still catches up.
FLOOD_CATCH_UP_S = 0.25


def digest(first, second):
    return hashlib.md5(("%s:%s" % (first, second)).encode("latin-1")).hexdigest()


class Peer:
    def __init__(self, args, bind="127.0.0.1"):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((bind, 0))
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.bind = bind
        self.sock.settimeout(RETRANSMIT_S)
        # When the datagram read last reached the socket, and the server's
        # time of the requests transact sent (see login-from).
        self.arrived = 0.0
        self.server_seconds = 0.0
        self.port = self.sock.getsockname()[1]
        self.server = ("127.0.0.1", args.port)
        self.drops = list(args.drop)
        self.transcript = []
        self.cseq = 0
        self.branches = 0
        self.local_tag = "7f3a"
        self.call_id = "c0ffee01@127.0.0.1"
        if args.step:
            # Peers run one after another must not look like one dialog;
            # only the recorded transcript needs fixed values.
            self.local_tag += os.urandom(4).hex()
            self.call_id = "%s@127.0.0.1" % os.urandom(6).hex()
        self.remote_tag = ""
        self.flooded = {}  # Call-ID -> (own tag, the server's tag) of each dialog the flood opened
        self.placeholders = {}
        self.report = []
        self.pending = []  # requests of the server read while waiting for an answer
        self.answers = {}  # guid (upper case) -> the server's AcceptFile or Cancel parameters
        self.answered = set()  # (Call-ID, CSeq) of each request of the server answered
        self.tries = TRIES
        # The text of the MESSAGEs never answered (shun-message), and the
        # transactions of those met so far.
        self.shunned_text = None
        self.shunned = set()
        self.show_wire = False
        self.listed = {}  # user -> status, of every UserList NOTIFY
        # A stop (SIGTERM) ends a step that runs until it is stopped, and
        # the peer in any other.
        self.stoppable = False
        self.stop_asked = False
        self.display = '"%s" ' % ("m" * args.from_pad) if args.from_pad else ""

    # -- transcript --------------------------------------------------------
    def name_of(self, kind, value):
        key = (kind, value)
        if key not in self.placeholders:
            count = sum(1 for k in self.placeholders if k[0] == kind)
            self.placeholders[key] = "<%s-%d>" % (kind, count + 1)
        return self.placeholders[key]

    def normalise(self, text):
        text = text.replace(":%d" % self.args.port, ":<server-port>")
        text = text.replace(":%d" % self.port, ":<peer-port>")
        text = re.sub(r"tag=([0-9A-Za-z.\-_]+)",
                      lambda m: "tag=" + (m.group(1) if m.group(1) == self.local_tag
                                          else self.name_of("tag", m.group(1))), text)
        text = re.sub(r"branch=(z9hG4bK[0-9A-Za-z.\-_]+)",
                      lambda m: "branch=" + (m.group(1) if m.group(1).startswith("z9hG4bKpeer")
                                             else self.name_of("branch", m.group(1))), text)
        text = re.sub(r'nonce="([0-9a-f]+)"', lambda m: 'nonce="%s"' % self.name_of("nonce", m.group(1)), text)
        text = re.sub(r'response="([0-9a-f]+)"', 'response="<digest>"', text)
        return text

    def record(self, direction, data):
        self.transcript.append("%s %d\n%s\n" % (direction, len(data),
                                                self.normalise(data.decode("latin-1"))))

    # -- datagrams ---------------------------------------------------------
    def send(self, text):
        """Sends a datagram to the server: the time it went."""
        data = text.encode("latin-1")
        self.record(">>", data)
        sent = time.time()
        self.sock.sendto(data, self.server)
        return sent

    def receive(self):
        while True:
            data, ancillary, _, _ = self.sock.recvmsg(4096, socket.CMSG_SPACE(16))
            self.arrived = time.time()
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(value) >= 16:
                    seconds, nanoseconds = struct.unpack("@qq", value[:16])
                    self.arrived = seconds + nanoseconds / 1e9
            if not self.dropped(data):
                self.record("<<", data)
                return data.decode("latin-1")

    def dropped(self, data):
        """Whether a received datagram is one --drop (or the step drop)
        names: then it is taken as lost on the way."""
        start = data.split(b"\r\n", 1)[0].decode("latin-1")
        kind = start.split(" ")[1] if start.startswith("SIP/2.0") else start.split(" ")[0]
        method = header(data.decode("latin-1"), "CSeq").split(" ")[-1]
        for name in list(self.drops):
            if name in (kind, "%s %s" % (kind, method)):
                self.drops.remove(name)
                self.record("xx", data)
                return True
        return False

    def transact(self, text, wanted):
        """Sends a request until a final response of its method arrives;
        the time from its first sending to that arrival adds to the
        server's (server_seconds)."""
        method = text.split(" ", 1)[0]
        cseq = header(text, "CSeq")
        first = None
        for _ in range(self.tries):
            sent = self.send(text)
            first = sent if first is None else first
            try:
                while True:
                    answer = self.receive()
                    if answer.startswith("SIP/2.0") and header(answer, "CSeq").endswith(method):
                        if header(answer, "CSeq") != cseq:
                            continue  # a late answer to an earlier request
                        code = answer.split(" ")[1]
                        if code in wanted:
                            self.server_seconds += max(0.0, self.arrived - first)
                            if self.show_wire:
                                self.report.append(answer_headers(text, answer))
                            return answer
                        raise SystemExit("unexpected answer %s to %s" % (code, method))
                    self.answer_request(answer)
            except socket.timeout:
                continue
        raise SystemExit("no answer to %s" % method)

    def ok_to(self, request):
        # In this protocol every message names its sender as From and its
        # receiver as To: the answer comes From this peer's own party with
        # its tag and goes To the request's From (the server finds its dialog
        # by that To tag); the Via entries, Call-ID and CSeq are the
        # request's.
        lines = [l for l in request.split("\r\n\r\n", 1)[0].split("\r\n")[1:]]
        def named(name):
            return [l for l in lines if l.split(":", 1)[0].strip().lower() == name]
        answer = (named("via") +
                  ["From: <sip:%s@127.0.0.1:%d>;tag=%s" % (self.args.user, self.port, self.local_tag),
                   "To: %s" % header(request, "From")] +
                  named("call-id") + named("cseq"))
        return "SIP/2.0 200 OK\r\n" + "\r\n".join(answer) + "\r\nContent-Length: 0\r\n\r\n"

    def answer_request(self, request):
        # Requests of the server in the dialog (PING, NOTIFY, MESSAGE, BYE)
        # get 200; what they carry goes to the report.
        method = request.split(" ", 1)[0]
        body = request.split("\r\n\r\n", 1)[1] if "\r\n\r\n" in request else ""
        transaction = (header(request, "Call-ID"), header(request, "CSeq"))
        if method == "MESSAGE" and self.shunned_text is not None:
            text = self.chat_text(header(request, "Content-Type"), body.encode("latin-1"))
            if self.shunned_text in text:
                if transaction not in self.shunned:
                    self.shunned.add(transaction)
                    self.report.append("shunned %s %s %s" % (uri_user(header(request, "From")),
                                                             uri_user(header(request, "To")), text))
                    self.pending.append("SHUNNED")
                return
        self.send(self.ok_to(request))
        if transaction in self.answered:
            return
        self.answered.add(transaction)
        if method == "MESSAGE":
            content_type = header(request, "Content-Type")
            raw = body.encode("latin-1")
            self.report.append("message %s %s %s" % (uri_user(header(request, "From")),
                                                    uri_user(header(request, "To")),
                                                    self.chat_text(content_type, raw)))
            self.report.append("message-wire %r %s" % (content_type, raw.hex()))
        elif method == "NOTIFY":
            name = re.search(r"<method>([^<]*)</method>", body)
            params = re.findall(r"<(guid|filename|size|comments|port|position)>([^<]*)</\1>", body)
            self.report.append(" ".join(["notify", name.group(1) if name else "?"] +
                                        ["%s=%s" % p for p in params]))
            values = dict(params)
            if name and name.group(1) in ("AcceptFile", "Cancel") and "guid" in values:
                values["method"] = name.group(1)
                self.answers[values["guid"].upper()] = values
        elif method == "BYE":
            self.report.append("bye")
        users = re.findall(r"<user>([^<]*)</user>", body) if method == "NOTIFY" else []
        for entry in users:
            name, _, status = entry.rpartition(",")
            self.listed[name] = status
        if self.show_wire:
            self.report.append("datagram %s %d" % (method, len(request.encode("latin-1"))))
            if method == "MESSAGE" and header(request, "Relay-Id"):
                self.report.append("relay-id %s" % header(request, "Relay-Id"))
            if method == "NOTIFY" and re.search(r"<method>UserList</method>", body):
                self.report.append("users " + " ".join(users))
        self.pending.append(method)

    def chat_text(self, content_type, raw):
        """A MESSAGE body's text as a receiver of the protocol reads it."""
        media = content_type.split(";", 1)[0].strip().lower()
        if media == "text/ascii":
            return raw.decode(self.args.code_page, errors="replace")
        if media == "text/unicode":
            return raw[:len(raw) & ~1].decode("utf-16-le", errors="replace")
        return ""

    def serve(self, seconds, until=lambda: False):
        """Answers the server's requests for `seconds` or until `until()`."""
        deadline = time.monotonic() + seconds
        while not until() and time.monotonic() < deadline:
            self.serve_one()
        return until()

    def serve_one(self):
        """Answers the server's next request, when one comes within the
        socket's timeout (a response that comes is passed over)."""
        try:
            request = self.receive()
        except socket.timeout:
            return
        if not request.startswith("SIP/2.0"):
            self.answer_request(request)

    def await_request(self, method, seconds):
        if not self.serve(seconds, lambda: method in self.pending):
            raise SystemExit("no %s within %s s" % (method, seconds))
        self.pending.remove(method)

    def hold_message(self, path, seconds):
        """Holds the answer to the server's next MESSAGE until `path` exists
        (see the step hold-message)."""
        deadline = time.monotonic() + seconds
        held = None
        while time.monotonic() < deadline:
            if held is not None and os.path.exists(path):
                self.answer_request(held)
                touch(path + ".answered")
                return
            try:
                request = self.receive()
            except socket.timeout:
                continue
            if request.startswith("SIP/2.0"):
                continue
            if request.startswith("MESSAGE ") and (held is None or same_transaction(request, held)):
                if held is None:
                    held = request
                    touch(path + ".held")
                continue
            self.answer_request(request)
        raise SystemExit("no MESSAGE answered within %s s" % seconds if held else "no MESSAGE within %s s" % seconds)

    # -- requests ----------------------------------------------------------
    def request(self, method, extra="", body="", content_type="", to_user=None, from_user=None,
                dialog=None, port=None):
        """A request of this peer's dialog, or of `dialog` = (Call-ID, own tag, remote tag)."""
        call_id, local_tag, remote_tag = dialog or (self.call_id, self.local_tag, self.remote_tag)
        self.cseq += 1
        self.branches += 1
        to_tag = ";tag=%s" % remote_tag if remote_tag else ""
        uri = "sip:%s@127.0.0.1:%d" % (self.args.job, port or self.args.port)
        to_uri = "sip:%s@127.0.0.1:%d" % (to_user, port or self.args.port) if to_user else uri
        text = ("%s %s SIP/2.0\r\n" % (method, uri) +
                "Via: SIP/2.0/UDP %s:%d;branch=z9hG4bKpeer%d\r\n" % (self.bind, self.port, self.branches) +
                "From: %s<sip:%s@%s:%d>;tag=%s\r\n" % (self.display, from_user or self.args.user, self.bind,
                                                        self.port, local_tag) +
                "To: <%s>%s\r\n" % (to_uri, to_tag) +
                "Call-ID: %s\r\n" % call_id +
                "CSeq: %d %s\r\n" % (self.cseq, method) + extra)
        if content_type:
            text += "Content-Type: %s\r\n" % content_type
        return text + "Content-Length: %d\r\n\r\n%s" % (len(body.encode("latin-1")), body)

    def invite(self):
        challenge = self.transact(self.request("INVITE"), ("401", "403", "404"))
        if challenge.split(" ")[1] == "401":
            self.remote_tag = tag_of(challenge)
        return challenge

    def login(self, wanted=("200",), user=None, password=None, delay=0.0, challenges=1):
        """Answers the challenge as `user` (the dialog's own user when None),
        `delay` seconds after it came. With `challenges` above 1, a fresh
        challenge that answers the credentials (the server dropped the dialog
        meanwhile) is answered too, as a digest client does, up to that many
        in all."""
        answer = self.invite()
        name = user or self.args.user
        for left in range(challenges, 0, -1):
            if answer.split(" ")[1] != "401":
                break
            time.sleep(delay)
            self.remote_tag = tag_of(answer)
            authenticate = header(answer, "WWW-Authenticate")
            realm = re.search(r'realm=("[^"]*")', authenticate).group(1)
            nonce = re.search(r'nonce="([^"]*)"', authenticate).group(1)
            credentials = ('Authorization: Digest username="%s", realm=%s, nonce="%s", response="%s", '
                           'algorithm=MD5\r\n' % (name, realm, nonce,
                                                    digest(password or self.args.password, nonce)))
            answer = self.transact(self.request("INVITE", credentials, from_user=user),
                                   wanted + ("401",) if left > 1 else wanted)
        if answer.split(" ")[1] == "200":
            self.send(self.request("ACK"))
        return answer

    def fresh_dialog(self):
        self.local_tag = "7f3a" + os.urandom(4).hex()
        self.call_id = "%s@%s" % (os.urandom(6).hex(), self.bind)
        self.remote_tag = ""

    def answer_once(self, method, seconds):
        """The code of the first response to `method` within `seconds`, or None."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                data = self.receive()
            except socket.timeout:
                continue
            if data.startswith("SIP/2.0") and header(data, "CSeq").endswith(method):
                return data.split(" ")[1]
            if not data.startswith("SIP/2.0"):
                self.answer_request(data)
        return None

    def flood_messages(self, count):
        """MESSAGEs in the dialog, at most 32 unanswered at a time."""
        sent = answered = 0
        codes = {}
        self.sock.settimeout(0.2)
        while sent < count or answered < sent:
            while sent < count and sent - answered < 32:
                self.sock.sendto(self.request("MESSAGE", body="flood %d" % sent,
                                              content_type="text/ascii").encode("latin-1"), self.server)
                sent += 1
            try:
                data = self.sock.recv(4096).decode("latin-1")
            except socket.timeout:
                answered = sent  # lost on the way: go on with the next window
                codes["lost"] = codes.get("lost", 0) + 1
                continue
            if data.startswith("SIP/2.0") and header(data, "CSeq").endswith("MESSAGE"):
                answered += 1
                code = data.split(" ")[1]
                codes[code] = codes.get(code, 0) + 1
        self.sock.settimeout(RETRANSMIT_S)
        return codes

    def chat_flood(self, to_user, seconds, size=0, until=None):
        """MESSAGEs to `to_user` in the dialog for `seconds` (None: until
        the peer is stopped, or with `until` = (CODE, N) until N answers of
        CODE came), at most 32 unanswered at a time; how many were sent, and
        the answers' codes."""
        sent = answered = 0
        codes = {}
        self.sock.settimeout(0.2)
        end = time.monotonic() + (seconds or 0)
        self.stoppable = seconds is None and until is None

        def going():
            if until is not None:
                return codes.get(until[0], 0) < until[1]
            return not self.stop_asked if seconds is None else time.monotonic() < end

        while going() or answered < sent:
            while going() and sent - answered < 32:
                text = "chat flood %d" % sent
                text += "." * (size - len(text))
                to = to_user[:-1] + str(sent) if to_user.endswith("*") else to_user
                self.sock.sendto(self.request("MESSAGE", body=text, content_type="text/ascii",
                                              to_user=to).encode("latin-1"), self.server)
                sent += 1
            try:
                data = self.sock.recv(4096).decode("latin-1")
            except socket.timeout:
                codes["lost"] = codes.get("lost", 0) + sent - answered
                answered = sent  # lost on the way: go on with the next window
                continue
            if data.startswith("SIP/2.0") and header(data, "CSeq").endswith("MESSAGE"):
                answered += 1
                code = data.split(" ")[1]
                codes[code] = codes.get(code, 0) + 1
            elif not data.startswith("SIP/2.0"):
                self.answer_request(data)
        self.stoppable = False
        self.sock.settimeout(RETRANSMIT_S)
        return sent, codes

    def send_many(self, to_user, count, prefix, size=0, patience=60):
        """MESSAGEs "PREFIX 1" .. "PREFIX COUNT" to `to_user`, each sent
        until answered (see the step send-many); each one's answer code, in
        order."""
        texts = []
        for number in range(1, count + 1):
            text = "%s %d" % (prefix, number)
            texts.append(text + "." * max(0, size - len(text.encode("utf-8"))))
        waiting = {}  # CSeq -> (number, datagram, when sent last)
        codes = [None] * count
        following = 0
        give_up = time.monotonic() + patience
        self.sock.settimeout(0.05)
        while (following < count or waiting) and time.monotonic() < give_up:
            while following < count and len(waiting) < 16:
                text = texts[following]
                try:
                    body, content_type = text.encode(self.args.code_page), "text/ascii"
                except UnicodeEncodeError:
                    body, content_type = text.encode("utf-16-le"), "text/unicode"
                datagram = self.request("MESSAGE", body=body.decode("latin-1"), content_type=content_type,
                                        to_user=to_user).encode("latin-1")
                waiting[self.cseq] = (following, datagram, time.monotonic())
                self.sock.sendto(datagram, self.server)
                following += 1
            try:
                data = self.sock.recv(4096)
                data = None if self.dropped(data) else data.decode("latin-1")
            except socket.timeout:
                data = None
            if data is not None and data.startswith("SIP/2.0"):
                cseq = header(data, "CSeq").split(" ")
                if len(cseq) == 2 and cseq[1] == "MESSAGE" and int(cseq[0]) in waiting:
                    number, _, _ = waiting.pop(int(cseq[0]))
                    codes[number] = data.split(" ")[1]
            elif data is not None:
                self.answer_request(data)
            now = time.monotonic()
            for cseq, (number, datagram, sent) in list(waiting.items()):
                if now - sent >= RETRANSMIT_S:
                    self.sock.sendto(datagram, self.server)
                    waiting[cseq] = (number, datagram, now)
        self.sock.settimeout(RETRANSMIT_S)
        return codes

    def flood_offers(self, count):
        """Offers under a malformed guid in the dialog, at most 32 unanswered
        at a time; the server's requests (its Cancels) are answered without
        a transcript. The answers by code, and the Cancels that came."""
        sent = answered = 0
        codes = {}
        cancelled = set()  # a Cancel sent again is counted once
        self.sock.settimeout(0.5)
        quiet = 0  # timeouts in a row once every offer was answered
        while sent < count or answered < sent or (len(cancelled) < sent and quiet < 4):
            while sent < count and sent - answered < 32:
                body = send_file_body(1, guid="not-a-guid-%d" % sent, name="offer%d.txt" % sent)
                self.sock.sendto(self.request("NOTIFY", body=body, content_type="text/xml").encode("latin-1"),
                                 self.server)
                sent += 1
            try:
                data = self.sock.recv(4096).decode("latin-1")
            except socket.timeout:
                if answered == sent:
                    quiet += 1  # the last Cancels are still on their way
                    continue
                answered = sent  # lost on the way: go on with the next window
                codes["lost"] = codes.get("lost", 0) + 1
                continue
            quiet = 0
            if not data.startswith("SIP/2.0"):
                self.sock.sendto(self.ok_to(data).encode("latin-1"), self.server)
                guid = re.search(r"<guid>([^<]*)</guid>", data)
                if "<method>Cancel</method>" in data and guid:
                    cancelled.add(guid.group(1))
            elif header(data, "CSeq").endswith("NOTIFY"):
                answered += 1
                code = data.split(" ")[1]
                codes[code] = codes.get(code, 0) + 1
        self.sock.settimeout(RETRANSMIT_S)
        return codes, len(cancelled)

    def flood_invites(self, count, addresses):
        """`count` INVITEs spread over sockets bound to `addresses`, each
        opening a dialog of its own; the number the server challenged. Like
        any UDP peer it sends again what was not answered."""
        sockets = []
        for address in addresses:
            sock = self.sock if address == self.bind else socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            if sock is not self.sock:
                sock.bind((address, 0))
            sockets.append(sock)
        invites = {}
        for i in range(count):
            sock = sockets[i % len(sockets)]
            address, port = sock.getsockname()
            dialog = ("flood%d-%s@%s" % (i, os.urandom(4).hex(), address), "fl%d%s" % (i, os.urandom(3).hex()), "")
            self.flooded[dialog[0]] = (dialog, sock)
            invites[dialog[0]] = self.request("INVITE", dialog=dialog).replace(
                "%s:%d" % (self.bind, self.port), "%s:%d" % (address, port)).encode("latin-1")
        for _ in range(TRIES):
            waiting = [call for call, (dialog, _) in self.flooded.items() if not dialog[2]]
            if not waiting:
                break
            for call in waiting:
                self.flooded[call][1].sendto(invites[call], self.server)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline and any(not self.flooded[call][0][2] for call in waiting):
                ready, _, _ = select.select(sockets, [], [], 0.1)
                for sock in ready:
                    data = sock.recv(4096).decode("latin-1")
                    call_id = header(data, "Call-ID")
                    if data.startswith("SIP/2.0 401") and call_id in self.flooded:
                        (call, own, _), _ = self.flooded[call_id]
                        self.flooded[call_id] = ((call, own, tag_of(data)), sock)
        return sum(1 for dialog, _ in self.flooded.values() if dialog[2])

    def ping_early(self):
        """One PING in each dialog the flood opened; waits for the answers
        (until 0.3 s pass without one), so that the server has read them all."""
        sockets = set()
        for dialog, sock in self.flooded.values():
            if dialog[2]:
                sock.sendto(self.request("PING", dialog=dialog).encode("latin-1"), self.server)
                sockets.add(sock)
        pinged = sum(1 for dialog, _ in self.flooded.values() if dialog[2])
        answered = 0
        quiet_until = time.monotonic() + 1
        while answered < pinged and time.monotonic() < quiet_until:
            ready, _, _ = select.select(list(sockets), [], [], 0.1)
            for sock in ready:
                data = sock.recv(4096).decode("latin-1")
                if data.startswith("SIP/2.0") and header(data, "CSeq").endswith("PING"):
                    answered += 1
                    quiet_until = time.monotonic() + 0.3
        return pinged, answered

    def flood_steady(self, rate, addresses):
        """INVITEs at `rate` a second, each a dialog of its own, from sockets
        bound to `addresses` in turn, until the peer is stopped: the number
        sent, and the seconds from the first to the stop."""
        spread = []
        for address in addresses:
            if address.startswith("sources:"):
                count = int(address.split(":", 1)[1])
                spread += ["127.200.%d.%d" % (i // 250, 1 + i % 250) for i in range(count)]
            else:
                spread.append(address)
        sockets = []
        for address in spread:
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((address, 0))
            sockets.append((sock, "%s:%d" % sock.getsockname()))
        own = "%s:%d" % (self.bind, self.port)
        start = time.monotonic()
        sent = left_out = 0
        self.stoppable = True
        while not self.stop_asked:
            due = int(rate * (time.monotonic() - start)) + 1
            # A flooder kept from running a while does not make up for it
            # in one burst: what it missed counts against the rate it
            # reached.
            left_out = max(left_out, due - sent - int(rate * FLOOD_CATCH_UP_S))
            while sent + left_out < due:
                sock, address = sockets[sent % len(sockets)]
                dialog = ("steady%d-%s@%s" % (sent, os.urandom(4).hex(), address.split(":")[0]),
                          "st%d%s" % (sent, os.urandom(3).hex()), "")
                sock.sendto(self.request("INVITE", dialog=dialog).replace(own, address).encode("latin-1"),
                            self.server)
                sent += 1
            time.sleep(0.002)
        self.stoppable = False
        return sent, time.monotonic() - start

    def late_logins(self, count, delay):
        """`count` clients started 20 ms apart, each logging in from a socket
        of its own with credentials that leave `delay` seconds after their
        challenge; how many were answered 200. Like a real client each
        sends a request again for some 10 s: a server busy with a flood may
        drop datagrams."""
        results = [None] * count

        def client(i):
            time.sleep(0.02 * i)
            peer = Peer(self.args, bind=self.bind)
            peer.tries = 33
            start = time.monotonic()
            try:
                code = peer.login(("200", "401", "403", "404"), delay=delay).split(" ")[1]
            except SystemExit as failure:
                code = "failed (%s)" % failure
            results[i] = (code, "late-login %d %s %.2f" % (i + 1, code, time.monotonic() - start))

        threads = [threading.Thread(target=client, args=(i,)) for i in range(count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.report += [line for _, line in results]
        return sum(1 for code, _ in results if code == "200")

    def wrong_logins(self, count):
        for i in range(count):
            self.fresh_dialog()
            start = time.monotonic()
            answer = self.login(("200", "403", "404"), password=self.args.password + "-wrong")
            self.report.append("wrong-login %d %s %.2f" % (i + 1, answer.split(" ")[1], time.monotonic() - start))

    def offer_file(self, guid, path):
        """Offers the file under `guid`; the server's answer to it."""
        size = os.path.getsize(path)
        self.answers.pop(guid.upper(), None)
        self.transact(self.request("NOTIFY", body=send_file_body(size, guid, os.path.basename(path)),
                                   content_type="text/xml"), ("200",))
        if not self.serve(20, lambda: guid.upper() in self.answers):
            return "offer %s unanswered" % guid
        answer = self.answers[guid.upper()]
        if answer["method"] == "Cancel":
            return "offer %s cancelled" % guid
        return "offer %s accepted at %s" % (guid, answer.get("position", "?"))

    def send_data(self, guid, path, cut=None, login_delay=0.0, patience=20, hold=None, pause=None):
        """The sender's side of the data connection: Login (`login_delay`
        seconds after connecting), Password, Bind, then the file from its
        first byte (or its first `cut` bytes). With `hold` (seconds) the
        connection stays open after the cut, the server's requests
        answered meanwhile, until the server closes it. With `pause`
        (signal path, seconds) the rest follows the cut once the signal
        exists."""
        # The file port the acceptance of this guid named, else one any
        # acceptance named (a hostile peer binds a guid it was refused).
        ports = [a.get("port") for a in [self.answers.get(guid.upper(), {})] + list(self.answers.values())]
        port = int(next((p for p in ports if p), "0"))
        if not port:
            return "data %s no port" % guid
        # From this peer's own address, as a client's connection comes from
        # the machine it logged in from.
        data = socket.create_connection(("127.0.0.1", port), timeout=patience, source_address=(self.bind, 0))
        time.sleep(login_delay)
        lines = data.makefile("rb")
        def say(line):
            data.sendall(line.encode("latin-1") + b"\n")
            return lines.readline().decode("latin-1").strip() or "none"
        code = "none"
        sent = 0
        try:
            challenge = say("Login %s" % self.args.user)
            if challenge.startswith("210 "):
                code = say("Password %s" % digest(self.args.password, challenge[4:])).split(" ")[0]
                if code == "200":
                    code = say("Bind %s" % guid).split(" ")[0]
            else:
                code = challenge.split(" ")[0]
            if code == "200":
                with open(path, "rb") as source:
                    while cut is None or sent < cut:
                        block = source.read(65536 if cut is None else min(65536, cut - sent))
                        if not block:
                            break
                        data.sendall(block)
                        sent += len(block)
                    if pause is not None:
                        signal, seconds = pause
                        if not self.serve(seconds, lambda: os.path.exists(signal)):
                            return "data %s bind %s sent %d no %s" % (guid, code, sent, signal)
                        ready, _, _ = select.select([data], [], [], 0)
                        if ready and not data.recv(4096):
                            return "data %s bind %s sent %d closed by the server" % (guid, code, sent)
                        block = source.read()
                        data.sendall(block)
                        sent += len(block)
                        cut = None
                if cut is None:
                    # The receiver closes once it holds the whole file.
                    while data.recv(4096):
                        pass
                elif hold is not None:
                    held = "closed by the server" if self.hold_open(data, hold) else "held"
                    return "data %s bind %s sent %d %s" % (guid, code, sent, held)
        except OSError as error:
            code += " (%s)" % error.__class__.__name__
        finally:
            lines.close()
            data.close()
        return "data %s bind %s sent %d" % (guid, code, sent)

    def hold_open(self, data, seconds):
        """Keeps the data connection open for up to `seconds`, answering the
        server's requests meanwhile; True when the server closed it first."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([data, self.sock], [], [], min(0.1, max(0, deadline - time.monotonic())))
            if data in ready:
                try:
                    if not data.recv(4096):
                        return True
                except OSError:
                    return True
            if self.sock in ready:
                self.serve_one()
        return False

    def flood_refused(self, count, seconds, user, addresses):
        """INVITEs of new dialogs with a From user of the caller's choosing,
        sent without waiting; the number of answers that came back meanwhile."""
        sockets = [self.socket_on(address) for address in addresses]
        return self.refused_burst(sockets, count, seconds, user) + self.drain(sockets, 0.2)

    def refused_burst(self, sockets, count, seconds, user, first=0):
        """`count` INVITEs of new dialogs from `user`, spread over `seconds`
        and over `sockets` in turn, numbered from `first`; the answers read
        meanwhile."""
        # Made before the first is sent: a flood's cost is its sending, so
        # that a busy machine still sends it at its pace.
        texts = []
        for i in range(count):
            address, port = sockets[i % len(sockets)].getsockname()
            dialog = ("refused%d-%s@%s" % (first + i, os.urandom(4).hex(), address), "rf%d" % (first + i), "")
            texts.append(self.request("INVITE", dialog=dialog, from_user=user).replace(
                "%s:%d" % (self.bind, self.port), "%s:%d" % (address, port)).encode("latin-1"))
        answered = 0
        start = time.monotonic()
        for i, text in enumerate(texts):
            sockets[i % len(sockets)].sendto(text, self.server)
            if seconds > 0:
                delay = start + seconds * (i + 1) / count - time.monotonic()
                if delay > 0:
                    answered += self.drain(sockets, delay, skip=REFUSED_END)
        return answered

    def refused_taken(self, taken, count, seconds, user, addresses):
        """Floods as flood_refused sends them, one after another until the
        server answered `taken` of them in all, each followed by an INVITE
        from the flood's first socket whose answer shows that the server
        worked through what it took in of it: it reads its datagrams in
        turn and answers each as it reads it. (sent, answered, floods, the
        seconds from the first sent to the last answer, those spent
        sending)."""
        sockets = [self.socket_on(address) for address in addresses]
        sent = answered = floods = 0
        sending = 0.0
        start = time.monotonic()
        while answered < taken:
            began = time.monotonic()
            got = self.refused_burst(sockets, count, seconds, user, sent)
            sending += time.monotonic() - began
            sent += count
            floods += 1
            got += self.worked_through(sockets, user, floods)
            if got == 0:
                raise SystemExit("the server answered none of flood %d (%d answered of %d sent before)"
                                 % (floods, answered, sent - count))
            answered += got
        return sent, answered, floods, time.monotonic() - start, sending

    def worked_through(self, sockets, user, number):
        """Sends an INVITE from `user` on the first of `sockets`, again every
        RETRANSMIT_S, until it is answered: the answers that came on the
        sockets before it (those to it left out), and those waiting when it
        came."""
        sock = sockets[0]
        address, port = sock.getsockname()
        dialog = ("%s%d-%s@%s" % (REFUSED_END, number, os.urandom(4).hex(), address), "re%d" % number, "")
        text = self.request("INVITE", dialog=dialog, from_user=user).replace(
            "%s:%d" % (self.bind, self.port), "%s:%d" % (address, port)).encode("latin-1")
        count = 0
        give_up = time.monotonic() + REFUSED_END_GIVE_UP_S
        while True:
            sock.sendto(text, self.server)
            resend = time.monotonic() + RETRANSMIT_S
            while time.monotonic() < resend:
                ready, _, _ = select.select(sockets, [], [], max(0.0, resend - time.monotonic()))
                for ready_sock in ready:
                    while True:
                        try:
                            data = ready_sock.recv(4096)
                        except (BlockingIOError, ConnectionRefusedError):
                            break
                        if REFUSED_END.encode() not in data:
                            count += 1
                        elif ready_sock is sock and dialog[0].encode() in data:
                            return count + self.drain(sockets, 0, skip=REFUSED_END)
            if time.monotonic() > give_up:
                raise SystemExit("the server never answered the INVITE after flood %d" % number)

    def socket_on(self, address):
        # A flood from many addresses holds a socket for each.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft != resource.RLIM_INFINITY and soft < 4096 and (hard == resource.RLIM_INFINITY or hard > soft):
            resource.setrlimit(resource.RLIMIT_NOFILE, (4096 if hard == resource.RLIM_INFINITY else min(4096, hard),
                                                        hard))
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, 0))
        sock.setblocking(False)
        return sock

    @staticmethod
    def drain(sockets, seconds, skip=None):
        """Reads what arrives on the sockets for `seconds`; how many came
        (those holding `skip` left out)."""
        count = 0
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            ready, _, _ = select.select(sockets, [], [], max(0, left))
            for sock in ready:
                try:
                    while True:
                        data = sock.recv(4096)
                        if not data:
                            break
                        count += skip is None or skip.encode() not in data
                except (BlockingIOError, ConnectionRefusedError):
                    pass
            if left <= 0:
                return count

    def guess_logins(self, user, seconds, rate, addresses, numbered=False):
        """Wrong logins on lanes of their own for `seconds` (None: until the
        peer is stopped); (started, checked, the seconds it guessed). With
        `numbered`, each guess names the user `user` and its number."""
        # An attacker's work is cheap, or a busy machine runs too little of
        # it to be an attack: the lanes wait in one epoll set, and the guesses
        # in flight are looked over for retransmission a few times a second.
        lanes = [self.socket_on(address) for address in addresses]
        waiting = selectors.DefaultSelector()
        for sock in set(lanes):
            waiting.register(sock, selectors.EVENT_READ)
        guesses = {}  # Call-ID -> the guess in flight
        given_up = set()  # Call-IDs of guesses given up: a late answer still counts
        busy = {sock: 0 for sock in lanes}  # guesses in flight per lane
        started = checked = 0
        # Guesses a guesser that runs until it is stopped was kept from
        # starting on time: it does not make up for them in a burst, and
        # they count against the rate it reached.
        left_out = 0
        until_stopped = seconds is None
        self.stoppable = until_stopped
        if until_stopped:
            print("guessing", flush=True)
        start = time.monotonic()
        end = start + (seconds or 0)
        turn = 0
        looked_over = start
        while True:
            now = time.monotonic()
            if self.stop_asked if until_stopped else now >= end:
                break
            # New guesses: with a rate, one lane after the other at that
            # pace whatever is in flight; without, each lane as soon as its
            # last guess was answered.
            if rate > 0 and until_stopped:
                left_out = max(left_out, int(rate * (now - start) + 1 - started - rate * GUESS_CATCH_UP_S))
            for _ in range(len(lanes)):
                if rate > 0:
                    if started + left_out >= rate * (now - start) + 1:
                        break
                    sock = lanes[turn % len(lanes)]
                    turn += 1
                else:
                    sock = lanes[turn % len(lanes)]
                    turn += 1
                    if busy[sock]:
                        continue
                started += 1
                busy[sock] += 1
                address, port = sock.getsockname()
                guess = {"sock": sock, "call": "guess%d-%s@%s" % (started, os.urandom(4).hex(), address),
                         "tag": "gs%d%s" % (started, os.urandom(3).hex()), "remote": "", "cseq": 1,
                         "opened": now, "sent": now, "wait": GUESS_RETRANSMIT_S, "extra": "",
                         "user": "%s%d" % (user, started) if numbered else user}
                guesses[guess["call"]] = guess
                guess["text"] = self.guess_request(guess, guess["user"])
                sock.sendto(guess["text"], self.server)
            if now - looked_over >= GUESS_LOOK_OVER_S:
                looked_over = now
                for call, guess in list(guesses.items()):
                    if now - guess["opened"] > GUESS_GIVE_UP_S:
                        busy[guess["sock"]] -= 1
                        given_up.add(call)
                        del guesses[call]
                    elif now - guess["sent"] > guess["wait"]:
                        guess["sock"].sendto(guess["text"], self.server)
                        guess["sent"] = now
                        guess["wait"] *= 2
            # Until the next guess is due, the next look-over or the end.
            due = looked_over + GUESS_LOOK_OVER_S if until_stopped else min(end, looked_over + GUESS_LOOK_OVER_S)
            if rate > 0:
                due = min(due, start + (started + left_out - 1) / rate)
            for key, _ in waiting.select(max(0.0, due - time.monotonic())):
                sock = key.fileobj
                while True:
                    try:
                        data = sock.recv(4096).decode("latin-1")
                    except (BlockingIOError, ConnectionRefusedError):
                        break
                    checked += self.guess_answered(sock, data, guesses, given_up, busy)
        self.stoppable = False
        waiting.close()
        return started, checked, time.monotonic() - start

    def guess_answered(self, sock, data, guesses, given_up, busy):
        """Takes the server's answer to a guess: a challenge is answered
        wrongly, a refusal ends the guess. 1 when it tells that a password
        was checked, else 0."""
        if not data.startswith("SIP/2.0"):
            return 0
        code = data.split(" ")[1]
        call = header(data, "Call-ID")
        if call in given_up:
            # A password checked after its guess was given up.
            if code in ("403", "404") and header(data, "CSeq") != "1 INVITE":
                given_up.discard(call)
                return 1
            return 0
        guess = guesses.get(call)
        if guess is None or header(data, "CSeq") != "%d INVITE" % guess["cseq"]:
            return 0
        if code == "401":
            # A challenge, first or afresh (the server may have dropped the
            # dialog meanwhile): answered wrongly.
            authenticate = header(data, "WWW-Authenticate")
            nonce = re.search(r'nonce="([^"]*)"', authenticate).group(1)
            realm = re.search(r'realm=("[^"]*")', authenticate).group(1)
            guess["remote"] = tag_of(data)
            guess["cseq"] += 1
            guess["extra"] = ('Authorization: Digest username="%s", realm=%s, nonce="%s", response="%s", '
                              'algorithm=MD5\r\n' % (guess["user"], realm, nonce,
                                                     digest("not-" + self.args.password, nonce)))
            guess["text"] = self.guess_request(guess, guess["user"])
            guess["sent"] = time.monotonic()
            guess["wait"] = GUESS_RETRANSMIT_S
            sock.sendto(guess["text"], self.server)
        elif code in ("403", "404") and guess["extra"]:
            busy[sock] -= 1
            del guesses[call]
            return 1
        return 0

    def guess_request(self, guess, user):
        address, port = guess["sock"].getsockname()
        to_tag = ";tag=%s" % guess["remote"] if guess["remote"] else ""
        uri = "sip:%s@127.0.0.1:%d" % (self.args.job, self.args.port)
        return ("INVITE %s SIP/2.0\r\n" % uri +
                "Via: SIP/2.0/UDP %s:%d;branch=z9hG4bKguess%d\r\n" % (address, port, guess["cseq"]) +
                "From: <sip:%s@%s:%d>;tag=%s\r\n" % (user, address, port, guess["tag"]) +
                "To: <%s>%s\r\n" % (uri, to_tag) +
                "Call-ID: %s\r\n" % guess["call"] +
                "CSeq: %d INVITE\r\n" % guess["cseq"] + guess["extra"] +
                "Content-Length: 0\r\n\r\n").encode("latin-1")

    def run(self):
        self.login()
        self.transact(self.request("MESSAGE", body=self.args.text, content_type="text/ascii "), ("200",))
        self.transact(self.request("BYE"), ("200",))

    def run_steps(self, steps):
        for step in steps:
            words = step.split(" ")
            name = words[0]
            if name == "login":
                self.login()
            elif name == "login-refused":
                answer = self.login(("200", "403", "404"))
                code = answer.split(" ")[1]
                self.report.append("refused %s" % code if code != "200" else "logged in")
                if code != words[1]:
                    raise SystemExit("login answered %s, not %s" % (code, words[1]))
            elif name in ("message", "unicode-message"):
                to, sender, text = words[1], words[2], " ".join(words[3:])
                # The body as bytes, carried through the latin-1 text every
                # datagram of this peer is made of.
                if name == "message":
                    body, content_type = text.encode(self.args.code_page), "text/ascii"
                else:
                    body, content_type = text.encode("utf-16-le"), "text/unicode"
                self.transact(self.request("MESSAGE", body=body.decode("latin-1"), content_type=content_type,
                                           to_user=to, from_user=None if sender == "-" else sender),
                              ("200",))
            elif name == "await-message":
                self.await_request("MESSAGE", float(words[1]))
            elif name == "hold-message":
                self.hold_message(words[1], float(words[2]))
            elif name == "show-wire":
                self.show_wire = True
            elif name == "await-users":
                count = int(words[1])
                if not self.serve(float(words[2]), lambda: len(self.listed) >= count):
                    raise SystemExit("%d users listed within %s s, not %d" % (len(self.listed), words[2], count))
            elif name == "await-shunned":
                self.await_request("SHUNNED", float(words[1]))
            elif name == "shun-message":
                self.shunned_text = " ".join(words[1:])
            elif name == "await-notify":
                self.await_request("NOTIFY", float(words[1]))
            elif name == "await-bye":
                self.await_request("BYE", float(words[1]))
            elif name == "idle":
                self.serve(float(words[1]))
            elif name == "offer":
                for _ in range(int(words[1])):
                    self.transact(self.request("NOTIFY", body=send_file_body(int(words[2])),
                                               content_type="text/xml"), ("200",))
            elif name == "offer-file":
                self.report.append(self.offer_file(words[1], words[2]))
            elif name == "send-data":
                self.report.append(self.send_data(words[1], words[2], int(words[3]) if len(words) > 3 else None))
            elif name == "hold-data":
                self.report.append(self.send_data(words[1], words[2], int(words[3]), hold=float(words[4])))
            elif name == "pause-data":
                self.report.append(self.send_data(words[1], words[2], int(words[3]),
                                                  pause=(words[4], float(words[5]))))
            elif name == "late-data":
                self.report.append(self.send_data(words[2], words[3], login_delay=float(words[1]) / 1000,
                                                  patience=15))
            elif name == "wait-file":
                if not self.serve(float(words[2]), lambda: os.path.exists(words[1])):
                    raise SystemExit("no %s within %s s" % (words[1], words[2]))
            elif name == "bye":
                self.transact(self.request("BYE"), ("200",))
            elif name == "login-as":
                answer = self.login(("200", "403", "404"), user=words[1], password=words[2])
                code = answer.split(" ")[1]
                self.report.append("refused %s" % code if code != "200" else "logged in")
                if code != words[3]:
                    raise SystemExit("login as %s answered %s, not %s" % (words[1], code, words[3]))
            elif name == "try-message":
                text = self.request("MESSAGE", body=" ".join(words[2:]), content_type="text/ascii",
                                    to_user=words[1])
                code = None
                for _ in range(3):
                    self.send(text)
                    code = self.answer_once("MESSAGE", RETRANSMIT_S)
                    if code:
                        break
                self.report.append("message answered %s" % code if code else "message unanswered")
            elif name == "try-body":
                body = bytes.fromhex(words[3]).decode("latin-1")
                text = self.request("MESSAGE", body=body, content_type="text/" + words[2], to_user=words[1])
                deadline = time.monotonic() + (float(words[4]) if len(words) > 4 else TRIES_S)
                code = None
                while code is None and time.monotonic() < deadline:
                    self.send(text)
                    code = self.answer_once("MESSAGE", RETRANSMIT_S)
                self.report.append("message answered %s" % code if code else "message unanswered")
            elif name == "invite":
                code = self.invite().split(" ")[1]
                self.report.append("invite answered %s" % code)
            elif name == "flood-messages":
                codes = self.flood_messages(int(words[1]))
                self.report.append("flood %s answered %s" % (words[1], " ".join(
                    "%s:%d" % item for item in sorted(codes.items()))))
            elif name == "send-many":
                codes = self.send_many(words[1], int(words[2]), words[3], int(words[4]) if len(words) > 4 else 0,
                                       float(words[5]) if len(words) > 5 else 60)
                counted = {}
                for number, code in enumerate(codes, 1):
                    self.report.append("answer %s %d %s" % (words[3], number, code or "none"))
                    counted[code or "none"] = counted.get(code or "none", 0) + 1
                self.report.append("send-many %s %s" % (words[3], " ".join(
                    "%s:%d" % item for item in sorted(counted.items()))))
            elif name == "chat-flood":
                began = time.monotonic()
                until_stopped = words[2] == "-"
                until = (words[2].split(":")[0], int(words[2].split(":")[1])) if ":" in words[2] else None
                sent, codes = self.chat_flood(words[1], None if until_stopped or until else float(words[2]),
                                              int(words[3]) if len(words) > 3 else 0, until)
                self.report.append("chat-flood sent %d%s %s" % (
                    sent, " in %.2f s" % (time.monotonic() - began) if until_stopped or until else "",
                    " ".join("%s:%d" % item for item in sorted(codes.items()))))
                if until_stopped:
                    return  # it ran until the peer was stopped
            elif name == "flood-invites":
                challenged = self.flood_invites(int(words[1]), words[2:] or [self.bind])
                self.report.append("invites %s challenged %d" % (words[1], challenged))
            elif name == "flood-steady":
                sent, seconds = self.flood_steady(float(words[1]), words[2:])
                self.report.append("steady flood sent %d in %.2f s: %.0f a second" % (sent, seconds, sent / seconds))
                return  # it ran until the peer was stopped
            elif name == "late-logins":
                got_in = self.late_logins(int(words[1]), float(words[2]) / 1000)
                self.report.append("late-logins %s in %d" % (words[1], got_in))
            elif name == "ping-early":
                self.report.append("pinged %d answered %d" % self.ping_early())
            elif name == "login-from":
                other = Peer(self.args, bind=words[1])
                start = time.monotonic()
                # Ten tries within the time allowed, each waiting 0.1 s at
                # least and no longer than a client's retransmission; more
                # when that leaves time over, so that it waits the time
                # allowed, as a client does that retransmits until then.
                wait = max(0.1, min(RETRANSMIT_S, float(words[2]) / TRIES))
                other.sock.settimeout(wait)
                other.tries = max(TRIES, int(float(words[2]) / wait))
                answer = other.login(("200", "403", "404"), challenges=10)
                # The server's time, not this peer's: a busy machine may
                # keep the peer from answering its challenge at once.
                took = other.server_seconds
                if answer.split(" ")[1] != "200" or took > float(words[2]):
                    raise SystemExit("login from %s answered %s after %.2f s of the server's time (%.2f s in all)"
                                     % (words[1], answer.split(" ")[1], took, time.monotonic() - start))
                self.report.append("logged in from %s" % words[1])
            elif name == "drop":
                self.drops.append(" ".join(words[1:]))
            elif name == "wrong-logins":
                other = Peer(self.args, bind=words[2]) if len(words) > 2 else self
                other.wrong_logins(int(words[1]))
                if other is not self:
                    self.report += other.report
            elif name == "flood-offers":
                codes, cancels = self.flood_offers(int(words[1]))
                self.report.append("offers %s answered %s cancelled %d" % (words[1], " ".join(
                    "%s:%d" % item for item in sorted(codes.items())), cancels))
            elif name == "forge-message":
                dialog = ("forged-%s@127.0.0.1" % os.urandom(4).hex(), words[3], words[2])
                self.cseq = 1000000
                text = self.request("MESSAGE", body=" ".join(words[4:]), content_type="text/ascii",
                                    dialog=dialog, port=int(words[1]))
                self.sock.sendto(text.encode("latin-1"), ("127.0.0.1", int(words[1])))
                self.record(">>", text.encode("latin-1"))
                self.sock.settimeout(1.0)
                try:
                    data = self.sock.recv(4096).decode("latin-1")
                    self.report.append("forged answered %s" % data.split(" ")[1])
                except socket.timeout:
                    self.report.append("forged unanswered")
            elif name == "flood-refused":
                answered = self.flood_refused(int(words[1]), float(words[2]), words[3], words[4:])
                self.report.append("flooded %s answered %d" % (words[1], answered))
            elif name == "refused-taken":
                sent, answered, floods, span, sending = self.refused_taken(int(words[1]), int(words[2]),
                                                                           float(words[3]), words[4], words[5:])
                self.report.append("refused-taken sent %d answered %d in %d floods of %s over %.2f s, sending %.2f "
                                   "s: %.0f a second" % (sent, answered, floods, words[2], span, sending,
                                                         sent / sending))
            elif name in ("guess-logins", "guess-names"):
                until_stopped = words[2] == "-"
                started, checked, ran = self.guess_logins(words[1], None if until_stopped else float(words[2]),
                                                          float(words[3]), words[4:], numbered=name == "guess-names")
                what = "names %s*" % words[1] if name == "guess-names" else words[1]
                if until_stopped:
                    self.report.append("guessed %s until stopped started %d checked %d in %.1f s: rate reached %.1f "
                                       "of %s a second" % (what, started, checked, ran, started / max(ran, 1e-3),
                                                           words[3]))
                else:
                    self.report.append("guessed %s for %s s started %d checked %d" % (what, words[2], started, checked))
            else:
                raise SystemExit("unknown step %r" % step)


def answer_headers(request, answer):
    """Whether an answer carries the headers of the request it copies:
    its Via entries, Call-ID and CSeq, and the request's From as its To
    (in this protocol an answer comes From its sender)."""
    def values(message, name):
        head = message.split("\r\n\r\n", 1)[0].split("\r\n")[1:]
        return [line.split(":", 1)[1].strip() for line in head if line.split(":", 1)[0].strip().lower() == name]
    lost = [name for name, mine, theirs in (("Via", values(request, "via"), values(answer, "via")),
                                            ("Call-ID", values(request, "call-id"), values(answer, "call-id")),
                                            ("CSeq", values(request, "cseq"), values(answer, "cseq")),
                                            ("From", values(request, "from"), values(answer, "to")))
            if mine != theirs]
    return "answer %s %s %d %s" % (request.split(" ", 1)[0], answer.split(" ")[1], len(answer.encode("latin-1")),
                                   "lost " + ",".join(lost) if lost else "kept")


def touch(path):
    with open(path, "w"):
        pass


def same_transaction(request, other):
    return (header(request, "Call-ID"), header(request, "CSeq")) == (header(other, "Call-ID"), header(other, "CSeq"))


def tag_of(response):
    """The responder's tag: in this protocol a response comes From its sender."""
    return re.search(r"^From: .*;tag=([^;\r\n]+)", response, re.M).group(1)


def send_file_body(size, guid=None, name=None):
    if guid is None:
        guid = os.urandom(16).hex().upper()
        guid = "{%s-%s-%s-%s-%s}" % (guid[:8], guid[8:12], guid[12:16], guid[16:20], guid[20:])
    return ("<method>SendFile</method>\n<parameters>\n<protocol>TCP</protocol>\n"
            "<subprotocol>filetransfer</subprotocol>\n<authtype>simple</authtype>\n"
            "<guid>%s</guid>\n<filename>%s</filename>\n<size>%d</size>"
            "<comments>offered</comments>\n</parameters>\n" % (guid, name or guid[1:9] + ".txt", size))


def uri_user(value):
    match = re.search(r"sip:([^@>;]*)@", value)
    return match.group(1) if match else ""


def header(message, name):
    match = re.search(r"^%s: ?([^\r\n]*)" % re.escape(name), message, re.M | re.I)
    return match.group(1) if match else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True, help="the server terminal's UDP port")
    parser.add_argument("--job", default="job")
    parser.add_argument("--user", default="alice")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--text", default="hello from the peer")
    parser.add_argument("--drop", action="append", default=[], help="drop the first datagram of this kind")
    parser.add_argument("--from-pad", type=int, default=0, help="a display name of this many bytes in every From")
    parser.add_argument("--code-page", default="cp1252",
                        help="the code page of chat of subtype \"ascii\" (a Python codec name)")
    parser.add_argument("--step", action="append", default=[], help="one step of the run (see above)")
    parser.add_argument("--transcript")
    parser.add_argument("--report")
    parser.add_argument("--bind", default="127.0.0.1",
                        help="the loopback address this peer sends from (its dialog and its data connections)")
    args = parser.parse_args()
    peer = Peer(args, bind=args.bind)

    def stop(signum, frame):
        peer.stop_asked = True
        if not peer.stoppable:
            raise SystemExit("stopped by SIGTERM")

    signal.signal(signal.SIGTERM, stop)
    status = 0
    try:
        if args.step:
            peer.run_steps(args.step)
        else:
            peer.run()
    except SystemExit as failure:
        peer.transcript.append("failed: %s\n" % failure)
        peer.report.append("failed: %s" % failure)
        status = 1
    if args.transcript:
        with open(args.transcript, "w", encoding="latin-1", newline="") as out:
            out.write("".join(peer.transcript))
    if args.report:
        with open(args.report, "w", encoding="utf-8", newline="") as out:
            out.write("".join(line + "\n" for line in peer.report))
    return status


if __name__ == "__main__":
    sys.exit(main())
