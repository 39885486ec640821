#!/usr/bin/python3
"""What a remote server takes of the chat that comes to it, and when it
answers: a `kvhost session` server on loopback, the Python peer of
tools/sip-peer as its users (run in this process where a phase sends the
very datagrams and times their answers), the history reader as the judge of
`history.yff`. Each phase has a job, a user folder and ports of its own; the
phases run side by side.

- nul: alice writes "nul-1 abc<NUL>def" and "nul-2 <NUL>hidden" beside
  texts without a NUL, each as subtype "ascii" and as "unicode" (UTF-16):
  those with the NUL are answered 400, neither relayed nor kept, the others
  are answered 200 and relayed to bob; the server's log says why; neither
  the journal nor, after the stop, history.yff holds anything of them.
- planted: mallory's 181-byte text of four whole records of the history's
  journal (a message "from alice to bob", the withdrawal of one of alice's,
  two delivery marks: bytes below 0x80, NULs among them), as "ascii" and as
  "unicode": answered 400 before anything keeps it; bob gets nothing of it,
  and neither the journal nor history.yff holds anything of it.
- removed: alice's message is held on disk before its answer (the store's
  seam) while `user remove alice` ends her right and her dialog; let go, it
  is answered 200, relayed to bob and kept. mallory logs in twice and is
  removed: what his dialogs send after that is answered 403 (a dialog the
  removal left up) or 481 (one it ended), never relayed or kept. No message
  is ever answered 200 and not delivered.
- repeat: a message held on disk before its answer is sent again three
  times and a PING follows: the PING is answered at once; let go, the
  message is answered 200 once and kept once.
- failed: a message held on disk before its answer while five more of
  alice's are taken behind it (the journal grows by their five records);
  then every sync of the journal fails (the store's seam): the five are
  answered 503, the held one 200, the log says why once; after a kill the
  next start holds the held one and none of the five.
- burst: every sync of the journal 200 ms slower (the store's seam) while
  mallory keeps 32 messages to the job unanswered at a time until alice is
  done: alice's login from a new address and each of her 10 messages are
  answered within six syncs (1.2 s); the flood's rate is said, and a flood
  that ran short of her work fails the phase.
- media: alice's MESSAGEs of a table of content types: "text/ascii" and
  "text/unicode" (in any case, with parameters) are answered 200 and
  relayed to bob; a text of another subtype ("text/plain", "text/html",
  "text/x-unicode") or of another type ("application/octet-stream",
  "image/png"), to bob or to the job, is answered 415 before anything keeps
  it, and bob, the journal and history.yff get nothing of it; the log says
  why. A MESSAGE with no Content-Type (a body in any script, or none) is
  answered 400, and nothing keeps it either. bob's From carries a long
  display name, so a relay to him has less room than alice's own datagram:
  a text that fills her datagram to the 4,096 bytes a server takes is
  answered 200, kept whole, and reaches bob in pieces, each within the
  1,200 bytes of a datagram the server writes; her next one arrives after
  it.
- failkill, failquit: two alice and two mallory peers burst 150 messages
  each to bob, who is offline, each sync of the journal held at the store's
  seam until the test lets it go; once 100 are in the journal the sync held
  then fails, while those appended behind it wait, and so does every sync
  after it (the store's seam: a disk that fails for good); then the server is
  killed (failkill), or quits while its history.yff cannot be written either
  (failquit, a folder in its place: the stop's line counts the messages the
  journal holds). A start on a good disk relays to bob every message
  answered 200, each once, and none answered otherwise.
- late: the review's sequence, alice's client in this process. Her MESSAGE
  of CSeq N+2 is answered 200; then her MESSAGE of CSeq N+1 (its first
  datagram lost, as it were), sent 8 times, is answered 500 each time (a
  request out of order, RFC 3261 12.2.2), where none used to answer it at
  all; an ACK and a CANCEL below the last CSeq are never answered. Then
  her message answered 200 and one more after it; the server's clock
  moves 4 s ahead (the clock seam, KV_TEST_CLOCK_AHEAD), so that the first
  one's transaction is forgotten (3 s), and its resend, its very datagram,
  is answered 200 again, not 500. bob gets every message answered 200
  once and in order, and never the late one (a marker written after each
  part reaches him behind them); history.yff holds the same.
- failmark: bob acknowledges alice's message; the sync that takes its
  delivery mark to disk (the server's tick, held at the store's seam) fails.
  A stop that cannot save its history says that the delivery could not be
  marked and that the next start sends that message again, and it does:
  bob gets it once more after a start on a good disk.
- foldmark, withdrawmark, withdrawsave: the server's own message reaches
  bob, whose acknowledgement comes while the server's window stands still
  (the session's seam), so that the stop (`server off`) marks it and then
  folds the journal, no pass of the loop between. foldmark: the fold's sync
  is the first to fail. withdrawmark: alice's message, taken behind the
  acknowledgement and held on disk unanswered (the store's seam), is
  withdrawn once the intake closed, while the stop waits at its seam, and
  the withdrawal's sync is the first to fail: her message's record is on
  disk and its withdrawal is not, so it is kept, and she is answered 200.
  Either way the history cannot be saved either: the session's end says
  that the delivery could not be marked and that the next start sends that
  message again, and bob gets it once more after a start on a good disk,
  and alice's message once. withdrawsave: the same withdrawal, its sync
  failing, and a stop whose save succeeds: alice is answered 200, and after
  the next start bob gets her message once, from history.yff.
- withdrawtick: alice's message waits on disk unanswered (the store's
  seam) while the tick's sync of bob's delivery mark of the server's own
  message fails (held at the store's seam until the failing disk is set):
  at the stop (`server off`) her message, let go while the stop waits at
  its seam, finds no journal that takes its withdrawal. It is kept and
  answered 200; the history cannot be saved, and after a start on a good
  disk bob gets the server's message again and hers once.

Usage: remote_intake_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER [--phases PHASE,...]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, Peer, ScriptedStation, Station, answers, check, end_with, \
    history_rows, open_fifo_writer, phase_arguments, remote_jobs, reuse_freed_blocks_at_once, run_phases, \
    run_scenario, server_on, stop_killed  # noqa: E402

PHASES = ("nul", "planted", "removed", "repeat", "failed", "burst", "media", "failkill", "failquit", "failmark",
          "late")
PASSWORDS = {"alice": "secret-a", "bob": "secret-b", "mallory": "secret-m"}
# A delivery mark cut off at a stop, by the fold's failed sync or a
# withdrawal's.
PHASES += ("foldmark", "withdrawmark", "withdrawsave", "withdrawtick")
# The slowed sync of the burst, and the bound of six of them.
SLOW_SYNC_MS = 200
ANSWER_BOUND_S = 6 * SLOW_SYNC_MS / 1000.0
# The texts of the nul phase: (text, holds a NUL).
NUL_TEXTS = (("control-1 abc", False), ("nul-1 abc\0def", True), ("nul-2 \0hidden", True),
             ("control-2 Καλημέρα Grüße 测量", False))
FORGED = b"FORGED: alice asks bob to send the plans to mallory"
# How long a try-body step sends its message again while no answer came:
# far longer than a loaded machine takes to answer, and only a server
# that never answers waits it out.
PATIENCE_S = 30
# What bob's From carries in the media phase: a relay to him has that much
# less room than alice's own datagram.
BOB_FROM_PAD = 300
# The largest datagram a terminal takes (transport/message/sip_message.h).
DATAGRAM_BYTES = 4096
# The media phase's table: (content type (empty: no Content-Type header),
# the body's codec (None: the bytes as they are), the body, the answer). A
# body the server takes is relayed to bob as its text.
MEDIA = (("text/plain", "cp1252", "Media-no-1 hello", "415"),
         ("text/html", "cp1252", "<p>Media-no-2 Grüße</p>", "415"),
         ("application/octet-stream", None, b"\x00\x01Media-no-3\xff", "415"),
         ("image/png", None, b"\x89PNG\r\nMedia-no-4", "415"),
         ("text/x-unicode", "utf-16-le", "Media-no-5 Καλημέρα 测量", "415"),
         ("", "cp1252", "Media-no-7 CT-21 hello", "400"),
         ("", "utf-8", "Media-no-8 Grüße Καλημέρα 测量 שָׁלוֹם مَرْحَبًا Türkçe Tiếng Việt ภาษาไทย", "400"),
         ("", None, b"", "400"),
         ("TEXT/ASCII", "cp1252", "Media-ok-1 Grüße aus Köln", "200"),
         ("text/Unicode", "utf-16-le", "Media-ok-2 Καλημέρα 测量 שָׁלוֹם مَرْحَبًا Türkçe Tiếng Việt ภาษาไทย", "200"),
         ("text/ascii;charset=windows-1252", "cp1252", "Media-ok-3 Straße", "200"))
# The failing disk's bursts: each sender's prefix, the messages of each, and
# how many are in the journal when every sync begins to fail.
FAILING_SENDERS = (("alice", "Failing-a1"), ("alice", "Failing-a2"), ("mallory", "Failing-m1"),
                   ("mallory", "Failing-m2"))
FAILING_EACH = 150
FAILING_AFTER = 100


class PaddedPeer(Peer):
    """The Python peer whose every From carries a display name of `pad`
    bytes, its steps run in the background."""

    def __init__(self, args, folder, port, user, pad, *steps):
        self.name, self.user = "peer " + user, user
        self.out, self.err = [], []
        self.report = os.path.join(folder, "%s-%d.txt" % (user, time.monotonic_ns()))
        command = ["/usr/bin/python3", args.sip_peer, "--port", str(port), "--job", "North", "--user", user,
                   "--password", PASSWORDS[user], "--report", self.report, "--from-pad", str(pad)]
        for step in steps:
            command += ["--step", step]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def import_sip_peer(path):
    sys.path.insert(0, os.path.dirname(path))
    import sip_peer
    return sip_peer


class Phase:
    """A phase's job North (alice, bob and mallory granted) in a folder of
    its own, and the stations it started."""

    def __init__(self, args, folder, name, stations):
        self.args, self.name, self.stations, self.folder = args, name, stations, folder
        os.makedirs(folder)
        self.registry, jobs = remote_jobs(args, folder, ("server",))
        self.job = jobs["server"]
        self.user_dir = os.path.join(folder, "server", "user")
        self.journal = os.path.join(self.user_dir, "history.journal")
        prep = self.start()
        prep.run(*["user add %s %s" % (user, PASSWORDS[user]) for user in ("alice", "bob", "mallory")],
                 *["grant " + user for user in ("alice", "bob", "mallory")], "save")
        end_with(prep, 0)

    def start(self, env=None):
        station = Station("server", self.folder, self.registry, self.args.kvhost, self.job, [], env=env)
        self.stations.append(station)
        return station

    def start_still(self, env=None):
        """The server fed through a FIFO whose window stands still while it
        waits for its next line (ScriptedStation)."""
        station = ScriptedStation("server", self.folder, self.args, self.registry, self.job, stands_still=True,
                                  env=env)
        self.stations.append(station)
        return station

    def peer(self, port, user, *steps):
        peer = Peer(self.args, self.folder, port, user, PASSWORDS[user], *steps)
        self.stations.append(peer)
        return peer

    def bob_online(self, server, port):
        """bob logged in to `server` until the file it answers is made: his
        peer, and the file."""
        done = os.path.join(self.folder, "bob-done")
        bob = self.peer(port, "bob", "login", "wait-file %s 120" % done)
        server.run("expect-online bob")
        return bob, done

    def client(self, port, user, address="127.0.0.1"):
        """A user's dialog in this process: the Python peer, logged in."""
        sip_peer = import_sip_peer(self.args.sip_peer)
        args = argparse.Namespace(port=port, job="North", user=user, password=PASSWORDS[user], text="", drop=[],
                                  from_pad=0, code_page="cp1252", step=["in this script"], transcript=None,
                                  report=None)
        peer = sip_peer.Peer(args, bind=address)
        try:
            peer.login()
        except SystemExit as failure:
            raise Failure("%s could not log in: %s" % (user, failure))
        return peer

    def journal_bytes(self):
        with open(self.journal, "rb") as journal:
            return journal.read()

    def history(self):
        return history_rows(self.args.history_reader, self.user_dir)

    def fifo(self, name):
        path = os.path.join(self.folder, name)
        os.mkfifo(path)
        return path


def touch(path):
    with open(path, "w"):
        pass


def printed_since(station, start, pattern):
    expression = re.compile(pattern)
    with station.lock:
        return [line for line in station.out[start:] if expression.search(line)]


def printed_when_said(station, start, pattern):
    """The station's lines from line `start` on that match `pattern`, once
    one did (its reader may still be taking the last lines of a station
    that ended)."""
    expression = re.compile(pattern)
    deadline = time.monotonic() + TIMEOUT
    with station.lock:
        while True:
            lines = [line for line in station.out[start:] if expression.search(line)]
            if lines or time.monotonic() > deadline:
                return lines
            station.lock.wait(0.2)


def received(lines, sender):
    """The texts of the messages from `sender` in a peer's report."""
    return [line.split(" ", 3)[3] for line in lines if line.startswith("message %s " % sender)]


def answer_codes(lines):
    """The answer of each try-body step ("none" for no answer), in order."""
    return [line.split(" ")[2] if line.startswith("message answered") else "none" for line in lines
            if line.startswith("message answered") or line == "message unanswered"]


def message(peer, to, body, subtype="ascii"):
    """A MESSAGE of the peer's dialog to `to`, its body the bytes `body`:
    the datagram, and its CSeq."""
    text = peer.request("MESSAGE", body=body.decode("latin-1"), content_type="text/" + subtype, to_user=to)
    return text, peer.cseq


def responses(peer, seconds, until=None, resend=None):
    """The responses that came within `seconds`, or until `until(codes)`
    held, as (CSeq number, code) in the order they came; the server's
    requests are answered meanwhile, and `resend` (a datagram) goes again
    every 0.3 s while none came."""
    codes = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not (until and until(codes)):
        try:
            data = peer.receive()
        except OSError:  # the socket's timeout: 0.3 s without a datagram
            if resend is not None and not codes:
                peer.sock.sendto(resend.encode("latin-1"), peer.server)
            continue
        if data.startswith("SIP/2.0"):
            codes.append((int(peer_header(data, "CSeq").split(" ")[0]), data.split(" ")[1]))
        else:
            peer.answer_request(data)
    return codes


def answered(cseq):
    """Whether a response to the request of CSeq `cseq` is among them."""
    return lambda codes: any(number == cseq for number, _ in codes)


def of(codes, cseq):
    return [code for number, code in codes if number == cseq]


def peer_header(data, name):
    match = re.search(r"^%s: ?([^\r\n]*)" % re.escape(name), data, re.M | re.I)
    return match.group(1) if match else ""


def ping(peer, seconds):
    """A PING in the peer's dialog: the seconds until its 200 (None when
    none came), and every response that came until then."""
    sent = time.monotonic()
    peer.send(peer.request("PING"))
    codes = responses(peer, seconds, until=answered(peer.cseq))
    return (time.monotonic() - sent if of(codes, peer.cseq) == ["200"] else None), codes


def journal_record(payload):
    """A record of the history's journal, as its layout
    (collaboration/messages/history_journal.h) gives it: the payload's
    length, its FNV-1a check, the payload."""
    value = 0x811c9dc5
    for byte in payload:
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return struct.pack("<II", len(payload), value) + payload


def planted_text():
    """mallory's text: four whole records of the journal after 32 bytes of
    ordinary text, every byte below 0x80. The message record is "from
    alice to bob" with a serial far ahead; its time is chosen so that its
    check word holds no byte above 0x7F either."""
    journal_key = 1 << 62
    lead = b"Notes for the survey of plot 7: "
    for time_seconds in range(1400000000, 1400100000):
        fields = struct.pack("<IBBI", 2, 0, 0, time_seconds) + b"".join(
            struct.pack("<I", len(value)) + value for value in (b"alice", b"bob", FORGED))
        forged = journal_record(b"M" + struct.pack("<Q", 2130706432) + fields)
        if max(forged) < 0x80:
            break
    records = (forged + journal_record(b"W" + struct.pack("<Q", 36)) +
               journal_record(b"S" + struct.pack("<Q", journal_key | 11)) +
               journal_record(b"S" + struct.pack("<Q", journal_key | 19)))
    text = lead + records
    check(len(text) == 181 and max(text) < 0x80 and b"\0" in text, "the planted text is as mallory wrote it")
    return text


def phase_nul(phase):
    server = phase.start()
    port = server_on(server)
    bob, done = phase.bob_online(server, port)
    steps, expected = ["login"], []
    for subtype, codec in (("ascii", "cp1252"), ("unicode", "utf-16-le")):
        for text, nul in NUL_TEXTS:
            try:
                body = text.encode(codec)
            except UnicodeEncodeError:
                continue  # the code page cannot hold it: a client sends it as UTF-16
            steps.append("try-body bob %s %s %d" % (subtype, body.hex(), PATIENCE_S))
            expected.append(("400" if nul else "200", subtype, text))
    start = len(server.out)
    codes = answer_codes(phase.peer(port, "alice", *steps).lines())
    check(codes == [code for code, _, _ in expected],
          "each answer as its text says: %r for %r" % (codes, [(subtype, text) for _, subtype, text in expected]))
    # The last text was relayed once bob acknowledged it: nothing of alice's
    # is on its way to him any more.
    server.run('expect-sent bob "%s"' % NUL_TEXTS[-1][0])
    touch(done)
    got = received(bob.lines(), "alice")
    kept_texts = [text for code, _, text in expected if code == "200"]
    check(sorted(got) == sorted(kept_texts), "bob got the texts without a NUL, each once: %r" % got)
    said = printed_since(server, start, r"Chat messages of user 'alice' refused \(400\): its text holds a NUL "
                                        r"character \(U\+0000\)")
    check(said, "the server's log says why alice's message was refused: %r" % server.out[start:])
    journal = phase.journal_bytes()
    check(b"nul-" not in journal and b"hidden" not in journal, "the journal holds nothing of the texts with a NUL")
    end_with(server, 0)
    rows = [row[6] for row in phase.history() if row[4] == "alice"]
    check(sorted(rows) == sorted(kept_texts), "history.yff holds the texts without a NUL: %r" % rows)
    return "nul: answered %s; bob got %d; %s" % (" ".join(codes), len(got), said[0].split(": ", 1)[-1])


def phase_planted(phase):
    server = phase.start()
    port = server_on(server)
    bob, done = phase.bob_online(server, port)
    planted = planted_text()
    steps = ["try-body bob ascii %s %d" % (planted.hex(), PATIENCE_S),
             "try-body bob unicode %s %d" % (planted.decode("ascii").encode("utf-16-le").hex(), PATIENCE_S),
             "try-body bob ascii %s %d" % (b"after the planted text".hex(), PATIENCE_S)]
    codes = answer_codes(phase.peer(port, "mallory", "login", *steps).lines())
    check(codes == ["400", "400", "200"], "the planted text is refused before its 200, in both subtypes: %r" % codes)
    server.run('expect-sent bob "after the planted text"')
    touch(done)
    lines = bob.lines()
    check(received(lines, "mallory") == ["after the planted text"] and not received(lines, "alice"),
          "bob got mallory's next message alone: %r" % lines)
    journal = phase.journal_bytes()
    check(b"FORGED" not in journal and b"survey of plot" not in journal,
          "the journal holds nothing of the planted text")
    end_with(server, 0)
    rows = phase.history()
    check(not [row for row in rows if "FORGED" in row[6] or "survey of plot" in row[6]],
          "history.yff holds nothing of the planted text: %r" % rows)
    return "planted: a %d-byte text of four journal records answered %s" % (len(planted), " ".join(codes))


def phase_removed(phase):
    fifo = phase.fifo("hold-taken-chat")
    server = phase.start(env={"KV_TEST_HOLD_TAKEN_CHAT": fifo})
    port = server_on(server)
    bob, done = phase.bob_online(server, port)
    go = os.path.join(phase.folder, "alice-writes")
    text = "Taken before the removal ÄÖÜ"
    alice = phase.peer(port, "alice", "login", "wait-file %s 60" % go,
                       "try-body bob ascii %s 60" % text.encode("cp1252").hex())
    server.run("expect-online alice")
    touch(go)
    # Opened once the server holds her message on disk, unanswered.
    writer = open_fifo_writer(fifo, server, "held no message at the seam")
    start = len(server.out)
    # Her right and her dialog end while the message waits for its answer.
    server.send("user remove alice", "dump " + os.path.join(phase.folder, "removed"))
    deadline = time.monotonic() + 20
    while not os.path.exists(os.path.join(phase.folder, "removed")) and time.monotonic() < deadline:
        time.sleep(0.05)
    removed_first = os.path.exists(os.path.join(phase.folder, "removed"))
    os.close(writer)
    codes = answer_codes(alice.lines())
    check(codes == ["200"], "the message taken before the removal is answered 200: %r" % codes)
    try:
        server.run('expect-sent bob "%s" 30' % text)
    except Failure as failure:
        raise Failure("the message answered 200 did not reach bob: %s" % str(failure)[-300:])
    check(removed_first, "the removal went through while the message waited for its answer")
    # mallory holds two dialogs; the removal ends one or both; what each
    # sends after it is refused.
    gates = [os.path.join(phase.folder, "mallory-%d" % n) for n in (1, 2)]
    mallory = []
    for gate in gates:
        seen = len(server.out)
        mallory.append(phase.peer(port, "mallory", "login", "wait-file %s 60" % gate,
                                  "try-body bob ascii %s %d" % (b"after his removal".hex(), PATIENCE_S)))
        server.wait_out(r"Client mallory connected to server", since=seen)
    server.run("user remove mallory")
    for gate in gates:
        touch(gate)
    refused = [answer_codes(peer.lines()) for peer in mallory]
    check(all(codes in (["403"], ["481"]) for codes in refused),
          "each message of mallory's after his removal is answered 403 or 481: %r" % refused)
    touch(done)
    lines = bob.lines()
    check(received(lines, "alice") == [text] and not received(lines, "mallory"),
          "bob got alice's message once and none of mallory's: %r" % lines)
    end_with(server, 0)
    rows = phase.history()
    check([row[6] for row in rows if row[4] == "alice"] == [text] and not [row for row in rows if row[4] == "mallory"],
          "history.yff holds alice's message once and none of mallory's: %r" % rows)
    logged = printed_since(server, start, r"Chat messages of user 'mallory' refused \(403\)")
    return "removed: alice's message held across her removal answered %s and relayed; mallory's answered %s%s" % (
        codes[0], " and ".join(codes[0] for codes in refused), " (logged)" if logged else "")


def phase_repeat(phase):
    fifo = phase.fifo("hold-taken-chat")
    server = phase.start(env={"KV_TEST_HOLD_TAKEN_CHAT": fifo})
    port = server_on(server)
    alice = phase.client(port, "alice")
    text = "Sent again while its answer waits"
    datagram, cseq = message(alice, "North", text.encode("cp1252"))
    alice.send(datagram)
    writer = open_fifo_writer(fifo, server, "held no message at the seam")
    try:
        for _ in range(3):
            alice.send(datagram)
        waited, meanwhile = ping(alice, 20)
    finally:
        os.close(writer)
    check(waited is not None and of(meanwhile, cseq) == [],
          "a PING behind the message and its repeats was answered while the message waited: %r" % meanwhile)
    codes = responses(alice, 30, until=answered(cseq))
    check(of(codes, cseq) == ["200"], "the message was answered 200 once it was on disk: %r" % codes)
    # A second answer to the message would have come before the PING's.
    pinged, after = ping(alice, 20)
    check(pinged is not None and of(after, cseq) == [], "the message was answered once: %r after the first" % after)
    end_with(server, 0)
    rows = [row for row in phase.history() if row[6] == text]
    check(len(rows) == 1, "history.yff holds the message once: %r" % rows)
    return "repeat: three repeats of a message waiting for its answer taken once, answered 200 once; a PING " \
           "behind them answered in %.2f s" % waited


def phase_failed(phase):
    fifo = phase.fifo("hold-taken-chat")
    failing = os.path.join(phase.folder, "syncs-fail")
    server = phase.start(env={"KV_TEST_HOLD_TAKEN_CHAT": fifo, "KV_TEST_FAIL_JOURNAL_SYNC": failing})
    port = server_on(server)
    held_text = "Held on disk"
    first = phase.peer(port, "alice", "login", "try-body bob ascii %s 60" % held_text.encode("cp1252").hex())
    writer = open_fifo_writer(fifo, server, "held no message at the seam")
    prefix = "Behind-the-held-one"
    try:
        behind = phase.peer(port, "alice", "login", "send-many bob 5 " + prefix)
        # Each is taken as it comes: its record is in the journal, waiting
        # for the one sync after the held message's.
        deadline = time.monotonic() + TIMEOUT
        while phase.journal_bytes().count(prefix.encode()) < 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        appended = phase.journal_bytes().count(prefix.encode())
        start = len(server.out)
        touch(failing)
    finally:
        os.close(writer)
    check(appended == 5, "the five were appended while the held message waited for its answer: %d" % appended)
    held = answer_codes(first.lines())
    five = answers(behind.lines(), prefix)
    check(held == ["200"], "the held message, on disk before the failure, is answered 200: %r" % held)
    check(sorted(five.items()) == [(n, "503") for n in range(1, 6)],
          "the sync that failed answers each of the five 503: %r" % five)
    said = printed_since(server, start, r"cannot be written \(Input/output error\): chat messages are refused")
    check(len(said) == 1, "the log says once that the journal cannot be written: %r" % server.out[start:])
    stop_killed(server)
    os.unlink(failing)
    server = phase.start()
    server_on(server)
    end_with(server, 0)
    rows = [row[6] for row in phase.history() if row[4] == "alice"]
    check(rows == [held_text], "after a kill the next start holds the held message alone: %r" % rows)
    return "failed: the held message answered %s, the five behind it %s; a restart holds %r" % (
        held[0], ", ".join(five[n] for n in range(1, 6)), rows)


class ChatFlood:
    """mallory's MESSAGEs to the job from a dialog in this process, 32
    unanswered at a time, as fast as the server answers them, until `stop`
    is called: the flood lasts as long as the work it is to slow down."""

    WINDOW = 32

    def __init__(self, peer):
        self.peer = peer
        self.sent = self.answered = self.lost = 0
        self.codes = {}
        self.failure = None
        self.halt = threading.Event()
        self.began = time.monotonic()
        self.ended = None
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        peer = self.peer
        try:
            peer.sock.settimeout(0.5)
            while not self.halt.is_set() or self.answered < self.sent:
                while not self.halt.is_set() and self.sent - self.answered < self.WINDOW:
                    peer.sock.sendto(peer.request("MESSAGE", body="chat flood %d" % self.sent,
                                                  content_type="text/ascii", to_user="North").encode("latin-1"),
                                     peer.server)
                    self.sent += 1
                try:
                    data = peer.sock.recv(4096).decode("latin-1")
                except OSError:  # nothing for 0.5 s: those unanswered count as lost, the next window goes
                    self.lost += self.sent - self.answered
                    self.answered = self.sent
                    continue
                if data.startswith("SIP/2.0") and peer_header(data, "CSeq").endswith("MESSAGE"):
                    self.answered += 1
                    code = data.split(" ")[1]
                    self.codes[code] = self.codes.get(code, 0) + 1
                elif not data.startswith("SIP/2.0"):
                    peer.answer_request(data)
        except Exception as failure:  # said by stop(), which fails the phase
            self.failure = failure
        finally:
            self.ended = time.monotonic()

    def stop(self):
        """Ends the flood once all it sent is answered; what it did, in words."""
        self.halt.set()
        self.thread.join()
        check(self.failure is None, "mallory's flood broke off: %r" % (self.failure,))
        seconds = self.ended - self.began
        return "%d sent in %.1f s (%.0f a second), answered %s, %d without an answer" % (
            self.sent, seconds, self.sent / seconds if seconds else 0.0,
            ", ".join("%s %d" % item for item in sorted(self.codes.items())) or "never", self.lost)


def phase_burst(phase):
    server = phase.start(env={"KV_TEST_JOURNAL_SYNC_MS": str(SLOW_SYNC_MS)})
    port = server_on(server)
    flood = ChatFlood(phase.client(port, "mallory"))
    try:
        # The burst runs: the journal holds the first of it.
        deadline = time.monotonic() + TIMEOUT
        while phase.journal_bytes().count(b"chat flood") < 64 and time.monotonic() < deadline \
                and flood.thread.is_alive():
            time.sleep(0.05)
        check(phase.journal_bytes().count(b"chat flood") >= 64, "mallory's burst runs")
        before = flood.answered
        began = time.monotonic()
        alice = phase.client(port, "alice", address="127.0.0.77")
        login = time.monotonic() - began
        times = []
        for n in range(10):
            datagram, cseq = message(alice, "bob", ("During the burst %d" % n).encode("cp1252"))
            sent = time.monotonic()
            alice.send(datagram)
            codes = of(responses(alice, 10, until=answered(cseq), resend=datagram), cseq)
            check(codes == ["200"], "alice's message %d answered 200: %r" % (n, codes))
            times.append(time.monotonic() - sent)
        # The flood went on until now: mallory's messages were answered
        # while alice's were, and his window is still full.
        during = flood.answered - before
        going = flood.thread.is_alive() and flood.failure is None
    finally:
        report = flood.stop()
    check(going and during > 0,
          "mallory's flood ran short: %d of his answered while alice's login and 10 messages were (%s)"
          % (during, report))
    check(login <= ANSWER_BOUND_S and max(times) <= ANSWER_BOUND_S,
          "alice's login (%.2f s) and each of her messages (%s s) answered within six syncs of %d ms"
          % (login, ", ".join("%.2f" % t for t in times), SLOW_SYNC_MS))
    end_with(server, 0)
    return "burst: each sync %d ms slower, mallory's flood %s (%d of them while alice's work ran); alice's " \
           "login from a new address answered in %.2f s, her 10 messages in %.2f to %.2f s" % (
               SLOW_SYNC_MS, report, during, login, min(times), max(times))


def media_request(peer, to, content_type, body):
    """A MESSAGE of the peer's dialog to `to` whose body is the bytes `body`
    under `content_type`: the datagram, and its CSeq."""
    text = peer.request("MESSAGE", body=body.decode("latin-1"), content_type=content_type, to_user=to)
    return text, peer.cseq


def answered_code(peer, datagram, cseq):
    """The answer to the request sent as `datagram` (sent again while none
    came)."""
    peer.send(datagram)
    codes = of(responses(peer, TIMEOUT, until=answered(cseq), resend=datagram), cseq)
    check(len(codes) >= 1, "no answer to CSeq %d" % cseq)
    return codes[0]


def filling_text(peer, to):
    """A text in UTF-16 whose MESSAGE from the peer to `to` fills its
    datagram (at most one byte short): many scripts, repeated."""
    letters = "Καλημέρα 测量 שלום مرحبا Grüße ภาษา "
    empty = len(peer.request("MESSAGE", body="", content_type="text/unicode", to_user=to).encode("latin-1"))
    peer.cseq -= 1
    peer.branches -= 1
    room = DATAGRAM_BYTES - empty
    # The length word grows by the digits of the body's length.
    room -= len(str(room)) - 1
    text = "Fill-" + letters * (room // (2 * len(letters)) + 1)
    return text[:room // 2]


def phase_media(phase):
    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = PaddedPeer(phase.args, phase.folder, port, "bob", BOB_FROM_PAD, "show-wire", "login",
                     "wait-file %s 120" % done)
    phase.stations.append(bob)
    server.run("expect-online bob")
    alice = phase.client(port, "alice")
    start = len(server.out)
    codes = []
    for content_type, codec, body, expected in MEDIA:
        data = body if codec is None else body.encode(codec)
        codes.append(answered_code(alice, *media_request(alice, "bob", content_type, data)))
    # To the job itself, as well.
    codes.append(answered_code(alice, *media_request(alice, "North", "text/plain", "Media-no-6 an North".encode())))
    wanted = [expected for _, _, _, expected in MEDIA] + ["415"]
    check(codes == wanted, "each content type answered as the table says: %r, not %r" % (codes, wanted))
    said = printed_since(server, start, r"Chat messages of user 'alice' refused \(415\): ")
    check(said, "the server's log says why alice's message was refused: %r" % server.out[start:])

    fill = filling_text(alice, "bob")
    datagram, cseq = media_request(alice, "bob", "text/unicode", fill.encode("utf-16-le"))
    check(len(datagram.encode("latin-1")) in (DATAGRAM_BYTES - 1, DATAGRAM_BYTES),
          "the text fills alice's datagram: %d bytes" % len(datagram.encode("latin-1")))
    filled = answered_code(alice, datagram, cseq)
    check(filled == "200", "a text that fills alice's datagram is answered 200: %s" % filled)
    after = "Media-after Đo đạc xong"
    last = answered_code(alice, *media_request(alice, "bob", "text/unicode", after.encode("utf-16-le")))
    check(last == "200", "alice's next message is answered 200: %s" % last)
    server.run('expect-sent bob "%s"' % after)
    touch(done)
    got = received(bob.lines(), "alice")
    media = [body for _, _, body, expected in MEDIA if expected == "200"]
    pieces = got[len(media):-1]
    check(got[:len(media)] == media and got[-1:] == [after] and "".join(pieces) == fill and len(pieces) > 2,
          "bob got the texts answered 200, each once, in order, the one that filled alice's datagram whole in "
          "pieces: %r" % got)
    longest = max(int(line.split()[2]) for line in bob.lines() if line.startswith("datagram MESSAGE "))
    check(longest <= 1200, "bob got a MESSAGE of %d bytes" % longest)
    journal = phase.journal_bytes()
    check(b"Media-no" not in journal, "the journal holds nothing of the messages refused")
    end_with(server, 0)
    rows = [row[6] for row in phase.history() if row[4] == "alice"]
    check(rows == media + [fill, after], "history.yff holds the texts answered 200, each whole: %r" % rows)
    return "media: %s answered %s; a text filling alice's datagram to bob answered %s and relayed in %d pieces" % (
        ", ".join(content_type or "none" for content_type, _, _, _ in MEDIA), " ".join(codes), filled, len(pieces))


def failing_run(phase, quit_stop):
    """The failing disk's run (see the phases failkill and failquit): what
    each message was answered, and the stop's line (None after a kill)."""
    failing = os.path.join(phase.folder, "syncs-fail")
    fifo = phase.fifo("hold-journal-sync")
    server = phase.start(env={"KV_TEST_FAIL_JOURNAL_SYNC": failing, "KV_TEST_HOLD_JOURNAL_SYNC": fifo})
    port = server_on(server)
    peers = [(prefix, phase.peer(port, user, "login", "send-many bob %d %s 0 %d" % (FAILING_EACH, prefix, PATIENCE_S)))
             for user, prefix in FAILING_SENDERS]
    # Each sync of the journal waits at the seam until this lets it go:
    # the bursts go on a sync at a time (each sender has at most 16 messages
    # unanswered), and append behind the one that waits. Once the journal
    # holds FAILING_AFTER of them, the sync that waits fails, and every one
    # after it.
    while True:
        writer = open_fifo_writer(fifo, server, "held no sync of the journal")
        if phase.journal_bytes().count(b"Failing-") >= FAILING_AFTER:
            break
        os.close(writer)
    touch(failing)
    os.unlink(fifo)
    os.close(writer)
    codes = {}
    for prefix, peer in peers:
        for number, code in answers(peer.lines(120), prefix).items():
            codes["%s %d" % (prefix, number)] = code
    check(len(codes) == len(FAILING_SENDERS) * FAILING_EACH, "every message of the bursts was reported: %d"
          % len(codes))
    stop_line = None
    if quit_stop:
        # The store cannot be written either: the journal is where the stop
        # leaves the history.
        free = block_store(phase)
        start = len(server.out)
        server.send("quit")
        server.process.wait(TIMEOUT)
        lines = printed_when_said(server, start, r"could not be saved")
        check(len(lines) == 1, "the stop said once that the history could not be saved: %r" % lines)
        stop_line = lines[0]
        free()
    else:
        stop_killed(server)
    os.unlink(failing)
    return codes, stop_line


def relayed_after_restart(phase, mark):
    """A start on a good disk, bob logged in until the server's own message
    written after whatever waits for him reached him: {text: how often it
    arrived} of the bursts' messages."""
    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-done")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    server.run("expect-online bob", "say bob " + mark, 'expect-sent bob "%s" 120' % mark, seconds=150)
    touch(done)
    arrived = {}
    for line in bob.lines():
        match = re.match(r"^message \S+ bob (Failing-\S+ \d+)$", line)
        if match:
            arrived[match.group(1)] = arrived.get(match.group(1), 0) + 1
    end_with(server, 0)
    return arrived


def judge_failing(phase, codes, arrived):
    taken = {text for text, code in codes.items() if code == "200"}
    refused = {text for text, code in codes.items() if code == "503"}
    check(taken and refused, "the failing disk came in the middle of the bursts: %d answered 200, %d 503"
          % (len(taken), len(refused)))
    lost = sorted(taken - set(arrived))
    twice = sorted(text for text, count in arrived.items() if count > 1)
    unanswered = sorted(text for text in arrived if text not in taken)
    check(not lost and not twice and not unanswered,
          "bob got every message answered 200 once and no other: %d of %d lost %r, %d twice, %d not answered 200 "
          "(%d of them answered 503) %r" % (len(lost), len(taken), lost[:5], len(twice), len(unanswered),
                                           len(set(unanswered) & refused), unanswered[:5]))
    return taken, refused


def phase_failkill(phase):
    codes, _ = failing_run(phase, False)
    taken, refused = judge_failing(phase, codes, relayed_after_restart(phase, "Nach dem Ausfall ✓"))
    return "failkill: %d answered 200 and %d 503 before the kill; after a start on a good disk bob got the %d once " \
           "each and none of the others" % (len(taken), len(refused), len(taken))


def phase_failquit(phase):
    codes, stop_line = failing_run(phase, True)
    said = re.search(r"; its (\d+) messages are kept as the start read them, in it and its journal ", stop_line)
    check(said, "the stop said where the history is: %r" % stop_line)
    arrived = relayed_after_restart(phase, "Nach dem Halt ✓")
    # What the stop said its journal holds is what the next start found there.
    check(int(said.group(1)) == len(arrived), "the stop's line counts %s messages, the journal held %d: %r"
          % (said.group(1), len(arrived), stop_line))
    taken, refused = judge_failing(phase, codes, arrived)
    return "failquit: %d answered 200 and %d 503 before the stop, whose line counted %s; after a start on a good " \
           "disk bob got the %d once each and none of the others" % (len(taken), len(refused), said.group(1),
                                                                     len(taken))


def wait_for(path, what):
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise Failure("no %s within %d s" % (what, TIMEOUT))
        time.sleep(0.01)


def mark_at_the_stop(phase, env):
    """A server (env: its seams) whose own message X1 reached bob, his
    acknowledgement come while its window stands still, so that the next
    stop marks it sent before anything else touches the journal: the
    server, its port, X1, and the file that lets bob's peer end."""
    server = phase.start_still(env)
    port = server_on(server)
    hold = os.path.join(phase.folder, "bob-holds")
    bob = phase.peer(port, "bob", "login", "hold-message %s 120" % hold, "wait-file %s.done 120" % hold)
    server.run("expect-online bob")
    x1 = "Markiert beim Halt: Σημάδι 标记 ✓"
    server.run("say bob " + x1)
    wait_for(hold + ".held", "relay of X1 to bob")
    server.wait_standing_still()
    touch(hold)
    wait_for(hold + ".answered", "acknowledgement of bob's")
    return server, port, x1, hold + ".done"


def relayed_to_bob(phase, mark):
    """A start on a good disk, bob logged in until the server's own message
    `mark`, written after whatever waits for him, reached him: the texts he
    got, in order (a message relayed in pieces is not among them)."""
    server = phase.start()
    port = server_on(server)
    done = os.path.join(phase.folder, "bob-again")
    bob = phase.peer(port, "bob", "login", "wait-file %s 120" % done)
    server.run("expect-online bob", "say bob " + mark, 'expect-sent bob "%s" 60' % mark)
    touch(done)
    got = [match.group(1) for match in (re.match(r"^message \S+ bob (.*)$", line) for line in bob.lines()) if match]
    end_with(server, 0)
    check(got[-1:] == [mark], "bob got the marker last: %r" % got)
    return got[:-1]


def sent_again_after_the_stop(phase, server, start, x1, done, failing, free):
    """The session's end (history.yff blocked since the stop) says what its
    journal lost; a start on a good disk (`failing` removed, `free` called)
    sends X1 to bob once more: the stop's line, and what bob got after that
    start."""
    server.send("quit")
    server.process.wait(TIMEOUT)
    lines = printed_when_said(server, start, r"could not be saved.*which the next start reads")
    check(len(lines) == 1 and "; 1 delivery could not be marked there, and the next start sends that message again"
          in lines[0], "the stop said the delivery its journal lost: %r" % printed_since(server, start, "history"))
    touch(done)
    free()
    os.unlink(failing)
    got = relayed_to_bob(phase, "Nach dem Neustart ✓")
    check(got.count(x1) == 1, "the next start sent X1 to bob again, once: %r" % got)
    return lines[0], got


def phase_foldmark(phase):
    failing = os.path.join(phase.folder, "syncs-fail")
    server, port, x1, done = mark_at_the_stop(phase, {"KV_TEST_FAIL_JOURNAL_SYNC": failing})
    # Taken behind bob's acknowledgement (one socket, one loop): once it is
    # answered, the acknowledgement waits for the window.
    x2 = "Danach: 之后 بَعْدَ ذٰلِكَ Sonra Sau đó หลังจากนั้น"
    lines = phase.peer(port, "alice", "login", "unicode-message bob - " + x2).lines()
    check(not any(line.startswith("failed") for line in lines), "alice's message was answered 200: %r" % lines)
    touch(failing)
    free = block_store(phase)
    start = len(server.out)
    server.run("server off")
    said, _ = sent_again_after_the_stop(phase, server, start, x1, done, failing, free)
    return "foldmark: the fold's sync failed with bob's delivery mark; the stop said so (%s), and the next start " \
           "sent the message again" % said.split("; ", 1)[-1][:60]


# alice's message withdrawn at the stop, its withdrawal's sync failing.
WITHDRAWN = "Beim Halt zurückgezogen: Grüße aus Köln, Καλημέρα, 撤回 سَلَامٌ שָׁלוֹם Türkçe ığüşöç Tiếng Việt ภาษาไทย"


def withdrawal_failing_at_the_stop(phase, save_fails):
    """alice's message, on disk behind bob's acknowledgement (mark_at_the_stop)
    and held there unanswered, let go once the stop (`server off`) closed
    the intake, while the stop waits at its seam: its withdrawal's sync is
    the first to fail. history.yff's place is blocked when `save_fails`.
    The server, the line the stop began at, X1, bob's file, what alice was
    answered, and the function that frees history.yff's place."""
    failing = os.path.join(phase.folder, "syncs-fail")
    taken = phase.fifo("hold-taken-chat")
    fold = phase.fifo("hold-fold")
    server, port, x1, done = mark_at_the_stop(phase, {"KV_TEST_FAIL_JOURNAL_SYNC": failing,
                                                      "KV_TEST_HOLD_TAKEN_CHAT": taken,
                                                      "KV_TEST_HOLD_HISTORY_FOLD": fold})
    # Sent again every 0.3 s until an answer comes: only a server that never
    # answers waits the patience out.
    alice = phase.peer(port, "alice", "login", "try-body bob unicode %s %d"
                       % (WITHDRAWN.encode("utf-16-le").hex(), PATIENCE_S))
    # On disk behind bob's acknowledgement, its answer held at the seam.
    writer = open_fifo_writer(taken, server, "held no message of alice's at the seam")
    touch(failing)
    free = block_store(phase) if save_fails else lambda: None
    start = len(server.out)
    server.send("server off")
    # The stop closed the intake, marked bob's delivery and waits at its
    # seam; alice's message, let go, finds the intake closed and is
    # withdrawn: the withdrawal's sync is the first to fail.
    at_fold = open_fifo_writer(fold, server, "never came to fold its history")
    os.unlink(fold)
    os.close(writer)
    server.wait_out(r"The chat history's journal .* cannot be written \(Input/output error\)", since=start)
    os.close(at_fold)
    server.run()
    answered = [line for line in alice.lines() if line.startswith("message ")]
    return server, start, x1, done, failing, answered, free


def judge_withdrawn(answered, got):
    """What alice was told of her message is what bob got after the next
    start: once after a 200, never after anything else; and her record was
    on disk with no withdrawal after it, so she was told 200."""
    told_yes = answered == ["message answered 200"]
    check(got.count(WITHDRAWN) == (1 if told_yes else 0),
          "alice was told %r of her message, and bob got it %d times after the next start: %r"
          % (answered, got.count(WITHDRAWN), got))
    check(told_yes, "alice's message, whose withdrawal could not be written, is kept and answered 200: %r"
          % answered)


def phase_withdrawmark(phase):
    server, start, x1, done, failing, answered, free = withdrawal_failing_at_the_stop(phase, True)
    said, got = sent_again_after_the_stop(phase, server, start, x1, done, failing, free)
    judge_withdrawn(answered, got)
    return "withdrawmark: the withdrawal's sync failed with bob's delivery mark; the stop said so (%s), alice was " \
           "answered 200, and the next start sent bob the message again and hers once" % said.split("; ", 1)[-1][:60]


def phase_withdrawsave(phase):
    server, start, x1, done, failing, answered, free = withdrawal_failing_at_the_stop(phase, False)
    end_with(server, 0)
    check(not printed_since(server, start, r"could not be saved"), "the stop saved the history")
    touch(done)
    os.unlink(failing)
    got = relayed_to_bob(phase, "Nach dem Neustart ✓")
    check(x1 not in got, "the delivery the stop saved was not sent again: %r" % got)
    judge_withdrawn(answered, got)
    return "withdrawsave: the withdrawal's sync failed, the stop saved the history; alice was answered 200, and " \
           "the next start sent bob her message once"


def phase_withdrawtick(phase):
    failing = os.path.join(phase.folder, "syncs-fail")
    held_sync = os.path.join(phase.folder, "hold-journal-sync")
    taken = phase.fifo("hold-taken-chat")
    fold = phase.fifo("hold-fold")
    server = phase.start(env={"KV_TEST_FAIL_JOURNAL_SYNC": failing, "KV_TEST_HOLD_JOURNAL_SYNC": held_sync,
                              "KV_TEST_HOLD_TAKEN_CHAT": taken, "KV_TEST_HOLD_HISTORY_FOLD": fold})
    port = server_on(server)
    hold = os.path.join(phase.folder, "bob-holds")
    bob = phase.peer(port, "bob", "login", "hold-message %s 120" % hold, "wait-file %s.done 120" % hold)
    done = hold + ".done"
    server.run("expect-online bob")
    alice = phase.peer(port, "alice", "login", "try-body bob unicode %s %d"
                       % (WITHDRAWN.encode("utf-16-le").hex(), PATIENCE_S))
    # On disk, its answer held at the seam.
    writer = open_fifo_writer(taken, server, "held no message of alice's at the seam")
    x1 = "Markiert, dann verloren: Σημάδι 标记 ✓"
    server.run("say bob " + x1)
    # The server's own message is synced as it goes into the history,
    # before it is sent: once bob holds it, the next sync of the journal is
    # the tick's that takes his delivery mark to disk, held from before his
    # answer on. It fails, and the journal takes nothing more.
    wait_for(hold + ".held", "relay of X1 to bob")
    os.mkfifo(held_sync)
    touch(hold)
    at_sync = open_fifo_writer(held_sync, server, "held no sync of bob's delivery mark")
    touch(failing)
    os.unlink(held_sync)
    start = len(server.out)
    os.close(at_sync)
    server.wait_out(r"The chat history's journal .* cannot be written \(Input/output error\)", since=start)
    free = block_store(phase)
    server.send("server off")
    # The stop closed the intake and waits at its seam; alice's message,
    # let go, finds the intake closed and no journal to take its
    # withdrawal.
    at_fold = open_fifo_writer(fold, server, "never came to fold its history")
    os.unlink(fold)
    os.close(writer)
    os.close(at_fold)
    server.run()
    answered = [line for line in alice.lines() if line.startswith("message ")]
    said, got = sent_again_after_the_stop(phase, server, start, x1, done, failing, free)
    judge_withdrawn(answered, got)
    return "withdrawtick: the tick's sync of bob's delivery mark failed while alice's message waited on disk; " \
           "withdrawn at the stop with no journal to take it, it was answered 200, and the next start sent bob " \
           "the message whose mark was lost again and hers once"


def block_store(phase):
    """history.yff's place taken by a folder, so that no save can replace it:
    the function that frees it again."""
    store = os.path.join(phase.user_dir, "history.yff")
    os.makedirs(os.path.join(store, "taken"))
    return lambda: shutil.rmtree(store)


def phase_failmark(phase):
    failing = os.path.join(phase.folder, "syncs-fail")
    fifo = phase.fifo("hold-journal-sync")
    server = phase.start(env={"KV_TEST_FAIL_JOURNAL_SYNC": failing, "KV_TEST_HOLD_JOURNAL_SYNC": fifo})
    port = server_on(server)
    bob, done = phase.bob_online(server, port)
    text = "Markiert? Σημάδι 标记"
    alice = phase.peer(port, "alice", "login", "unicode-message bob - " + text)
    # The chat's own sync goes on; the next sync is the tick's, which takes
    # bob's delivery mark to disk, and it fails.
    os.close(open_fifo_writer(fifo, server, "held no sync of alice's message"))
    check(not any(line.startswith("failed") for line in alice.lines()), "alice's message was answered 200")
    writer = open_fifo_writer(fifo, server, "held no sync of bob's delivery mark")
    touch(failing)
    os.unlink(fifo)
    os.close(writer)
    touch(done)
    check(received(bob.lines(), "alice") == [text], "bob got alice's message")
    free = block_store(phase)
    start = len(server.out)
    server.send("quit")
    server.process.wait(TIMEOUT)
    lines = printed_when_said(server, start, r"could not be saved")
    check(len(lines) == 1 and "; 1 delivery could not be marked there, and the next start sends that message again"
          in lines[0], "the stop said the delivery its journal lost: %r" % lines)
    free()
    os.unlink(failing)
    server = phase.start()
    port = server_on(server)
    again_done = os.path.join(phase.folder, "bob-again")
    again = phase.peer(port, "bob", "login", "wait-file %s 120" % again_done)
    server.run("expect-online bob", 'expect-sent bob "%s" 60' % text)
    touch(again_done)
    check(received(again.lines(), "alice") == [text], "the next start sent the message again, once")
    end_with(server, 0)
    return "failmark: the sync of bob's delivery mark failed; the stop said so, and the next start sent the " \
           "message to him once more"


def answers_to(peer, datagram, cseq):
    """Sends the request once and waits for its answers: the codes of those
    to its CSeq ([] when none came within PATIENCE_S)."""
    peer.send(datagram)
    return of(responses(peer, PATIENCE_S, until=answered(cseq)), cseq)


def phase_late(phase):
    fifo = phase.fifo("clock-ahead")
    server = phase.start(env={"KV_TEST_CLOCK_AHEAD": fifo})
    port = server_on(server)
    bob, done = phase.bob_online(server, port)
    alice = phase.client(port, "alice")
    # Texts of the office and its crews (Czech, Hungarian), and of others.
    texts = {"taken": "Zpráva č. 5: měření bodu 12 hotovo, küldöm a jegyzőkönyvet",
             "late": "Zpráva č. 4: ztracená — Καλημέρα, 测量 שָׁלוֹם",
             "marker": "Jelölő: a késett üzenet után, مَرْحَبًا",
             "kept": "Nachricht mit verlorener Antwort: Grüße, Türkçe ığüşöç",
             "after": "Tin nhắn sau đó: Tiếng Việt, ภาษาไทย",
             "end": "Konec: vše došlo"}

    def utf16(name):
        return texts[name].encode("utf-16-le")

    late, late_cseq = message(alice, "bob", utf16("late"), "unicode")
    taken, taken_cseq = message(alice, "bob", utf16("taken"), "unicode")
    check(answers_to(alice, taken, taken_cseq) == ["200"], "alice's later message is answered 200")
    codes = []
    for _ in range(8):
        answered_late = answers_to(alice, late, late_cseq)
        codes.append(answered_late[0] if answered_late else "none")
        if not answered_late:
            break
    check(codes == ["500"] * 8, "alice's message sent after a later one, and each of its 7 resends, is answered "
                                "500: %r" % codes)
    # An ACK and a CANCEL below the last CSeq are answered never: a PING
    # sent after them is, and nothing came before its answer.
    latest = alice.cseq
    below = []
    for method in ("ACK", "CANCEL"):
        alice.cseq = late_cseq - 1
        below.append(alice.request(method))
    alice.cseq = latest
    for datagram in below:
        alice.send(datagram)
    ping, ping_cseq = ping_request(alice)
    alice.send(ping)
    meanwhile = responses(alice, PATIENCE_S, until=answered(ping_cseq))
    check(of(meanwhile, ping_cseq) == ["200"] and of(meanwhile, late_cseq) == [],
          "an ACK and a CANCEL below the last CSeq are not answered, the PING after them is: %r" % meanwhile)
    check(answered_code(alice, *message(alice, "bob", utf16("marker"), "unicode")) == "200",
          "alice's marker is answered 200")
    # Relayed to bob one at a time and in order: what he got before the
    # marker, he got.
    server.run('expect-sent bob "%s" 60' % texts["marker"])

    kept, kept_cseq = message(alice, "bob", utf16("kept"), "unicode")
    check(answers_to(alice, kept, kept_cseq) == ["200"], "alice's message is answered 200")
    check(answered_code(alice, *message(alice, "bob", utf16("after"), "unicode")) == "200",
          "alice's next message is answered 200")
    start = len(server.err)
    writer = open_fifo_writer(fifo, server, "never read the clock seam's FIFO")
    try:
        os.write(writer, b"4000\n")
    finally:
        os.close(writer)
    server.wait_err(r"^kvhost: the clock moved 4000 ms ahead$", since=start)
    # A pass of the server's loop takes in 32 datagrams at most, after the
    # look at its transactions that began it: 64 PINGs, each sent once the
    # one before was answered, end in a pass that began after the clock
    # moved, and forgot the message's transaction.
    for _ in range(64):
        check(answered_code(alice, *ping_request(alice)) == "200", "alice's PING is answered 200")
    again = answers_to(alice, kept, kept_cseq)
    check(again == ["200"], "alice's message, sent again 4 s after its answer (its transaction forgotten, a later "
                            "one answered), is answered 200 again: %r" % again)
    check(answered_code(alice, *message(alice, "bob", utf16("end"), "unicode")) == "200",
          "alice's last message is answered 200")
    server.run('expect-sent bob "%s" 60' % texts["end"])
    touch(done)
    wanted = [texts[name] for name in ("taken", "marker", "kept", "after", "end")]
    got = received(bob.lines(), "alice")
    check(got == wanted, "bob got each message answered 200 once, in order, and not the late one: %r" % got)
    end_with(server, 0)
    kept_rows = [row[6] for row in phase.history() if len(row) > 6 and row[6] in texts.values()]
    check(kept_rows == wanted, "history.yff holds the messages answered 200, each once, and not the late one: %r"
          % kept_rows)
    return "late: a message sent after a later one answered 500 at each of its 8 sends and never delivered; one " \
           "sent again 4 s after its answer answered 200 again and delivered once"


def ping_request(peer):
    """A PING of the peer's dialog: the datagram, and its CSeq."""
    return peer.request("PING"), peer.cseq


def scenario(args, root, stations):
    return run_phases(args.phases, lambda name, ours: globals()["phase_" + name](
        Phase(args, os.path.join(root, name), name, ours)))


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "history-reader"), PHASES)
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, "kvintake-", lambda held: "remote intake: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
