#!/usr/bin/python3
"""The chat history's journal as a remote server's start finds it, damaged:
a `kvhost session` server started on a folder whose journal this script
wrote (from the journal's layout, collaboration/messages/history_journal.h,
by a writer of its own), bob (the Python peer of tools/sip-peer) logging in
to receive what waits for him, the history reader as the judge of the
`history.yff` the server's stop writes.

- planted: alice wrote 40 messages to bob, who was away (serials 1 to 40);
  mallory one (41) whose 181-byte text holds four whole journal records,
  bytes below 0x80 with NULs among them, as a server of an earlier build let
  in: a message "from alice to bob" she never wrote, a withdrawal of her 36th
  and delivery marks of her 11th and 19th; then alice 20 more (42 to 61).
  Each row damages a copy of that journal (a byte of mallory's record, a bit
  of its length word, the file cut inside it, a byte of alice's record after
  it) and starts a server on it: bob gets no message of alice's that she did
  not write, and every message of hers once, but the one whose record the
  damage hit; the history holds the same. Rows with the planted message's
  serial far ahead (2,130,706,432) as well.
- aside: every name a damaged journal is kept under beside the history
  (`history.journal.damaged`, `-2` to `-1000`) is taken, and a bit of the
  journal of a killed server flipped: the damaged journal is still kept,
  under a name with the time, the files under the other names are as they
  were, and every message the server answered reaches bob once.
- nocopy: no copy of a damaged journal can be made (it lies on another file
  system, where its name's link leads, and the server's files may not grow
  as large as it): it is left as it is, unread, chat is refused (503) and
  the log says what to do; started again with room, the server keeps the
  copy and relays every message the journal holds, once.
- twohits: journals in today's format (alice wrote 40 messages to bob, who
  was away, mallory one, alice 20 more), each damaged by hand: alice's 30th
  record or mallory's with a bit of its length word flipped so that it runs
  past the file's end and one more bit flipped in its middle or in its check
  word; alice's 30th so, and a bit in the middle of her 50th or the last
  write torn; as controls the file cut in the middle of its last record, and the
  length word alone made to run past the end (the single hits of the last
  byte, a byte in the middle and a cut are the planted phase's rows, and the
  damaged-journal table's of collaboration_tests). bob gets every message
  whose record is whole, once, and none the damage hit; the log says where
  and how much was passed over; the history holds the same.
- plantedhits: the planted phase's journal with two bytes of mallory's
  record hit, its length word raised past the file's end and a bit of its
  check word, the planted serial next and far ahead: bob gets no message of
  alice's that she did not write, and all 60 of hers.
- killedaside: a start on a damaged journal is killed once it has kept the
  damaged journal beside the history and before it wrote the new one (the
  journal's test seam holds it there); the next start knows that copy for
  its own: one copy, and every message the journal held reaches bob once.
- warncount: a history one message short of 80 % of the messages the whole
  history keeps: alice's next message reaches 80 % exactly and the log warns
  with it, her message after it (below 95 %) warns of nothing; started again
  past 95 %, the server warns once, of 95 %.

Usage: remote_journal_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER [--phases PHASE,...]
"""
import os
import re
import shutil
import struct
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, answers, check, history_rows, open_fifo_writer, phase_arguments, \
    reuse_freed_blocks_at_once, run_phases, run_scenario, server_on  # noqa: E402
from remote_history_test import Phase, end_with, journal_record, prepare, stop_killed  # noqa: E402

PHASES = ("planted", "aside", "nocopy", "twohits", "plantedhits", "killedaside", "warncount")
# alice's words, one script each, numbered.
WORDS = ("Grüße aus Süd", "Καλημέρα από το πεδίο", "测量结果已确认", "שָׁלוֹם לְכֻלָּם", "مَرْحَبًا بِكُمْ",
         "Ölçüm noktası Iğdır", "Điểm đo đã xác nhận", "จุดวัดยืนยันแล้ว")
BEFORE, AFTER = 40, 20
MALLORY_SERIAL = BEFORE + 1
FORGED = b"FORGED: alice asks bob to send the plans to mallory"
PLANTED_TEXT_BYTES = 181
# A serial far ahead of any the journal holds, of bytes below 0x80.
FAR_SERIAL = 2130706432
JOURNAL_KEY_BIT = 1 << 62
EMPTY_STORE_HASH = 0xcbf29ce484222325
# The most messages the whole history keeps, and the shares of it the log
# warns of.
HISTORY_MESSAGES = 500000
WARNED_AT = (80, 95)
# Rows run side by side, this many at a time.
ROWS_AT_ONCE = 3
# Garbage at the end of a journal that cannot be copied under a file-size
# limit of a quarter of it.
GARBAGE_BYTES = 65536


def gps_now():
    return int(time.time()) - 315964800 + 18


def message_record(serial, sender, addressee, text, seconds, direction=2):
    fields = b"".join(struct.pack("<I", len(value)) + value for value in (sender, addressee, text))
    return journal_record(b"M" + struct.pack("<QIBBI", serial, direction, 0, 0, seconds) + fields)


def alice_text(n):
    return "%s %d" % (WORDS[n % len(WORDS)], n)


def planted_text(serial):
    """mallory's text: words, then four whole records of bytes below 0x80 (a
    message of alice's to bob, a withdrawal of her 36th, delivery marks of
    her 11th and 19th), 181 bytes in all."""
    seconds = gps_now()
    while True:
        forged = message_record(serial, b"alice", b"bob", FORGED, seconds)
        if all(byte < 0x80 for byte in forged):
            break
        seconds -= 1
    records = (forged + journal_record(b"W" + struct.pack("<Q", 36)) +
               journal_record(b"S" + struct.pack("<Q", JOURNAL_KEY_BIT | 11)) +
               journal_record(b"S" + struct.pack("<Q", JOURNAL_KEY_BIT | 19)))
    words = b"Notes of the survey, page 2: "
    text = words.ljust(PLANTED_TEXT_BYTES - len(records), b".") + records
    check(len(text) == PLANTED_TEXT_BYTES and all(byte < 0x80 for byte in text) and b"\0" in text,
          "the planted text is 181 bytes below 0x80 with NULs: %d" % len(text))
    return text


def planted_journal(serial):
    """The journal a killed server of an earlier build left: its bytes, and
    where each message's record begins and ends {serial: (begin, end)}."""
    out = b"KVCHATJ1" + journal_record(b"B" + struct.pack("<QQ", 0, EMPTY_STORE_HASH))
    spans = {}
    now = gps_now()
    for n in range(1, BEFORE + AFTER + 2):
        begin = len(out)
        if n == MALLORY_SERIAL:
            out += message_record(n, b"mallory", b"bob", planted_text(serial), now)
        else:
            number = n if n < MALLORY_SERIAL else n - 1
            out += message_record(n, b"alice", b"bob", alice_text(number).encode(), now)
        spans[n] = (begin, len(out))
    return out, spans


def flipped(data, at, mask=0xFF):
    return data[:at] + bytes([data[at] ^ mask]) + data[at + 1:]


def planted_rows():
    """(what, the planted serial, damage(bytes, spans) -> bytes, alice's
    numbers the damage hits)."""
    mallory = MALLORY_SERIAL
    rows = []
    for serial, named in ((MALLORY_SERIAL + 1, ""), (FAR_SERIAL, ", the planted serial far ahead")):
        rows += [
            ("no damage" + named, serial, lambda b, s: b, ()),
            ("a bit of the last byte of mallory's record" + named, serial,
             lambda b, s: flipped(b, s[mallory][1] - 1, 0x01), ()),
            ("a byte in the middle of mallory's record" + named, serial,
             lambda b, s: flipped(b, sum(s[mallory]) // 2), ()),
            ("the file cut 3 bytes before the end of mallory's record" + named, serial,
             lambda b, s: b[:s[mallory][1] - 3], tuple(range(BEFORE + 1, BEFORE + AFTER + 1))),
        ]
    # What a damaged length word of his record gives: a bit of each of its
    # bytes (a length a little longer, one past the file's end, one past
    # what any record may hold).
    for bit in (0, 9, 17, 31):
        rows.append(("bit %d of mallory's length word" % bit, MALLORY_SERIAL + 1,
                     lambda b, s, bit=bit: flipped(b, s[mallory][0] + bit // 8, 1 << (bit % 8)), ()))
    rows.append(("a byte in the middle of alice's record after mallory's", MALLORY_SERIAL + 1,
                 lambda b, s: flipped(b, sum(s[mallory + 1]) // 2), (BEFORE + 1,)))
    return rows


def planted_hits_rows():
    """The planted journal with two bytes of mallory's record hit: its length
    word past the end, and its check word (planted_rows' form)."""
    mallory = MALLORY_SERIAL
    return [("mallory's length word past the end and a bit of his check word" + named, serial,
             lambda b, s: flipped(flipped(b, s[mallory][0] + 2, 0x01), s[mallory][0] + 5, 0x08), ())
            for serial, named in ((MALLORY_SERIAL + 1, ""), (FAR_SERIAL, ", the planted serial far ahead"))]


def planted_row(phase, what, serial, damage, hit):
    journal, spans = planted_journal(serial)
    damaged = damage(journal, spans)
    path = os.path.join(phase.user_dir, "history.journal")
    with open(path, "wb") as out:
        out.write(damaged)
    server = phase.start()
    port = server_on(server)
    last = "Ende der Liste"
    lines = phase.bob_until_said(server, port, "bob-done", last)
    end_with(server, 0)
    written = {alice_text(n): n for n in range(1, BEFORE + AFTER + 1)}
    expected = {n: 1 for n in range(1, BEFORE + AFTER + 1) if n not in hit}
    got, forged = {}, []
    for line in lines:
        match = re.match(r"^message alice bob (.*)$", line)
        if not match or match.group(1) == last:
            continue
        if match.group(1) in written:
            got[written[match.group(1)]] = got.get(written[match.group(1)], 0) + 1
        else:
            forged.append(match.group(1))
    check(not forged, "%s: bob got messages from alice she never wrote: %r" % (what, forged))
    check(got == expected, "%s: bob got each of alice's messages once but those hit: missing %r, more than once %r, "
          "not expected %r" % (what, sorted(set(expected) - set(got)), sorted(n for n, c in got.items() if c > 1),
                               sorted(set(got) - set(expected))))
    rows = history_rows(phase.args.history_reader, phase.user_dir)
    held = {}
    for row in rows:
        if row[4] != "alice" or row[6] == last:
            continue
        check(row[6] in written, "%s: history.yff holds a message from alice she never wrote: %r" % (what, row))
        held[written[row[6]]] = held.get(written[row[6]], 0) + 1
    check(held == expected, "%s: history.yff holds each of alice's messages once but those hit: %r"
          % (what, sorted(set(expected) ^ set(held))))
    mallory = [row for row in rows if row[4] == "mallory"]
    copy = os.path.join(phase.user_dir, "history.journal.damaged")
    if damaged == journal:
        check(not os.path.exists(copy), "%s: no damage, no copy" % what)
    else:
        with open(copy, "rb") as kept:
            check(kept.read() == damaged, "%s: the damaged journal is kept as it was" % what)
    return "%s: alice's %d%s, mallory's %s" % (what, len(got), "" if not hit else " (%d hit)" % len(hit),
                                                "kept" if mallory else "lost")


def phase_planted(phase):
    rows = planted_rows()
    said, failed = {}, {}
    turns = threading.Semaphore(ROWS_AT_ONCE)

    def run(index, row):
        with turns:
            try:
                copy = Phase(phase.args, phase.folder, "%s-%d" % (phase.folder, index), "planted-%d" % index,
                             phase.stations)
                said[index] = planted_row(copy, *row)
            except (Failure, OSError) as failure:
                failed[index] = str(failure)

    threads = [threading.Thread(target=run, args=(index, row)) for index, row in enumerate(rows)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not failed, "\n".join(failed[index] for index in sorted(failed)))
    return "planted: " + "; ".join(said[index] for index in sorted(said))


# mallory's message in today's journal: a text like any other.
MALLORY_TEXT = "Messpunkt 7 verschoben, Ölçüm tekrarlandı"


def today_journal():
    """A journal in today's format as a killed server leaves it: alice's 40
    messages to bob, mallory's one, alice's 20 more; its bytes, and where
    each record begins and ends {serial: (begin, end)}."""
    out = b"KVCHATJ1" + journal_record(b"B" + struct.pack("<QQ", 0, EMPTY_STORE_HASH))
    spans = {}
    now = gps_now()
    for n in range(1, BEFORE + AFTER + 2):
        begin = len(out)
        if n == MALLORY_SERIAL:
            out += message_record(n, b"mallory", b"bob", MALLORY_TEXT.encode(), now)
        else:
            number = n if n < MALLORY_SERIAL else n - 1
            out += message_record(n, b"alice", b"bob", alice_text(number).encode(), now)
        spans[n] = (begin, len(out))
    return out, spans


def two_hits_rows():
    """(what, damage(bytes, spans) -> bytes, alice's numbers the damage
    hits, whether mallory's message is hit, where the start passes over
    bytes (spans) -> [(at, bytes)])."""
    alice = 30  # alice's 30th: serial 30
    mallory = MALLORY_SERIAL

    def past_end(b, s, serial):
        # Bit 16 of the length word: 65,536 bytes longer, past the end.
        return flipped(b, s[serial][0] + 2, 0x01)

    def middle(b, s, serial):
        return flipped(b, sum(s[serial]) // 2, 0x10)

    def check_word(b, s, serial):
        return flipped(b, s[serial][0] + 5, 0x08)

    def whole(serial):
        return lambda s: [(s[serial][0], s[serial][1] - s[serial][0])]

    last = BEFORE + AFTER + 1
    return [
        ("alice's 30th: its length past the end and a bit in its middle",
         lambda b, s: middle(past_end(b, s, alice), s, alice), (alice,), False, whole(alice)),
        ("alice's 30th: its length past the end and a bit of its check word",
         lambda b, s: check_word(past_end(b, s, alice), s, alice), (alice,), False, whole(alice)),
        ("mallory's: its length past the end and a bit in its middle",
         lambda b, s: middle(past_end(b, s, mallory), s, mallory), (), True, whole(mallory)),
        ("mallory's: its length past the end and a bit of its check word",
         lambda b, s: check_word(past_end(b, s, mallory), s, mallory), (), True, whole(mallory)),
        # A second damaged record after it, or a torn last write: each costs
        # itself alone.
        ("alice's 30th: its length past the end and a bit in its middle; a bit in the middle of her 50th",
         lambda b, s: middle(middle(past_end(b, s, alice), s, alice), s, BEFORE + 11), (alice, BEFORE + 10), False,
         lambda s: whole(alice)(s) + whole(BEFORE + 11)(s)),
        ("alice's 30th: its length past the end and a bit in its middle; the last write torn",
         lambda b, s: middle(past_end(b, s, alice), s, alice)[:sum(s[last]) // 2], (alice, BEFORE + AFTER), False,
         lambda s: whole(alice)(s) + [(s[last][0], sum(s[last]) // 2 - s[last][0])]),
        # The controls.
        ("the file cut in the middle of its last record", lambda b, s: b[:sum(s[last]) // 2], (BEFORE + AFTER,), False,
         lambda s: [(s[last][0], sum(s[last]) // 2 - s[last][0])]),
        ("alice's 30th: its length past the end alone", lambda b, s: past_end(b, s, alice), (), False,
         lambda s: [(s[alice][0], 4)]),
    ]


def received(lines, last):
    """{alice's number: how often bob got it}, how often he got mallory's,
    and what else he got, from the peer's report."""
    written = {alice_text(n): n for n in range(1, BEFORE + AFTER + 1)}
    got, mallory, other = {}, 0, []
    for line in lines:
        match = re.match(r"^message (\S+) bob (.*)$", line)
        if not match or match.group(2) == last:
            continue
        if match.group(1) == "alice" and match.group(2) in written:
            got[written[match.group(2)]] = got.get(written[match.group(2)], 0) + 1
        elif match.group(1) == "mallory" and match.group(2) == MALLORY_TEXT:
            mallory += 1
        else:
            other.append(line)
    return got, mallory, other


def two_hits_row(phase, what, damage, hit, mallory_hit, passed):
    journal, spans = today_journal()
    damaged = damage(journal, spans)
    with open(os.path.join(phase.user_dir, "history.journal"), "wb") as out:
        out.write(damaged)
    server = phase.start()
    port = server_on(server)
    said = server.wait_out(r"^log 4 Remote Server: The chat history's journal .* is damaged: (.*) passed over; "
                           r"the (\d+) messages? of its whole records are read")
    last = "Ende der Liste"
    lines = phase.bob_until_said(server, port, "bob-done", last)
    end_with(server, 0)
    expected = {n: 1 for n in range(1, BEFORE + AFTER + 1) if n not in hit}
    got, mallory, other = received(lines, last)
    check(not other, "%s: bob got messages nobody wrote: %r" % (what, other))
    check(got == expected, "%s: bob got each of alice's messages once but those hit: missing %r, more than once %r, "
          "not expected %r" % (what, sorted(set(expected) - set(got)), sorted(n for n, c in got.items() if c > 1),
                               sorted(set(got) - set(expected))))
    check(mallory == (0 if mallory_hit else 1), "%s: bob got mallory's message %d times" % (what, mallory))
    words = ", ".join("%d bytes at byte %d" % (size, at) for at, size in passed(spans))
    read = len(expected) + (0 if mallory_hit else 1)
    check(said.group(1, 2) == (words, str(read)), "%s: the log said %r, not %s passed over and %d read"
          % (what, said.group(0), words, read))
    rows = history_rows(phase.args.history_reader, phase.user_dir)
    held = {}
    for row in rows:
        if row[4] == "alice" and row[6] != last:
            held[row[6]] = held.get(row[6], 0) + 1
    check(held == {alice_text(n): 1 for n in expected}, "%s: history.yff holds each of alice's messages once but "
          "those hit: %r" % (what, sorted(set(held) ^ {alice_text(n) for n in expected})))
    check(len([row for row in rows if row[4] == "mallory"]) == (0 if mallory_hit else 1),
          "%s: history.yff holds mallory's message as bob got it" % what)
    with open(os.path.join(phase.user_dir, "history.journal.damaged"), "rb") as kept:
        check(kept.read() == damaged, "%s: the damaged journal is kept as it was" % what)
    return "%s: %s" % (what, said.group(1))


def side_by_side(phase, rows, run_row):
    """Each row run by `run_row(phase copy, *row)`, ROWS_AT_ONCE at a time;
    what they said, in order."""
    said, failed = {}, {}
    turns = threading.Semaphore(ROWS_AT_ONCE)

    def run(index, row):
        with turns:
            try:
                copy = Phase(phase.args, phase.folder, "%s-%d" % (phase.folder, index), "%s-%d"
                             % (phase.name, index), phase.stations)
                said[index] = run_row(copy, *row)
            except (Failure, OSError) as failure:
                failed[index] = str(failure)

    threads = [threading.Thread(target=run, args=(index, row)) for index, row in enumerate(rows)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not failed, "\n".join(failed[index] for index in sorted(failed)))
    return [said[index] for index in sorted(said)]


def phase_twohits(phase):
    return "twohits: " + "; ".join(side_by_side(phase, two_hits_rows(), two_hits_row))


def phase_plantedhits(phase):
    return "plantedhits: " + "; ".join(side_by_side(phase, planted_hits_rows(), planted_row))


def phase_killedaside(phase):
    journal, spans = today_journal()
    damaged = flipped(journal, sum(spans[25]) // 2)  # a byte in the middle of alice's 25th
    path = os.path.join(phase.user_dir, "history.journal")
    with open(path, "wb") as out:
        out.write(damaged)
    # Held once the damaged journal is kept beside the history, before the
    # new journal takes its place: killed there.
    fifo = os.path.join(phase.folder, "kept-aside.fifo")
    os.mkfifo(fifo)
    server = phase.start(env={"KV_TEST_HOLD_KEPT_JOURNAL": fifo})
    server.send("server on")
    held = open_fifo_writer(fifo, server, "never kept the damaged journal aside")
    try:
        stop_killed(server)
    finally:
        os.close(held)
    copies = sorted(name for name in os.listdir(phase.user_dir) if name.startswith("history.journal."))
    check(copies == ["history.journal.damaged"], "the killed start kept one copy: %r" % copies)
    with open(path, "rb") as read:
        check(read.read() == damaged, "the killed start left the damaged journal in its place")

    server = phase.start()
    port = server_on(server)
    said = server.wait_out(r"^log 4 Remote Server: The chat history's journal .* is damaged: .* the damaged journal "
                           r"is kept as \"([^\"]*)\"$")
    last = "Nur eine Kopie"
    lines = phase.bob_until_said(server, port, "bob-done", last)
    end_with(server, 0)
    check(said.group(1) == path + ".damaged", "the start knew the copy the killed one kept: %s" % said.group(0))
    copies = sorted(name for name in os.listdir(phase.user_dir) if name.startswith("history.journal."))
    check(copies == ["history.journal.damaged"], "one copy of the damaged journal: %r" % copies)
    with open(path + ".damaged", "rb") as kept:
        check(kept.read() == damaged, "the copy holds the damaged journal byte for byte")
    got, mallory, other = received(lines, last)
    expected = {n: 1 for n in range(1, BEFORE + AFTER + 1) if n != 25}
    check(got == expected and mallory == 1 and not other, "bob got every whole message once: missing %r, more "
          "than once %r, mallory's %d times, others %r" % (sorted(set(expected) - set(got)),
                                                           sorted(n for n, c in got.items() if c > 1), mallory, other))
    return "killedaside: " + said.group(0)


def answered_then_killed(phase, prefix):
    """alice's 30 messages to bob, who is away, each answered 200, then the
    server killed: they are in its journal alone."""
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many bob 30 " + prefix).lines(), prefix)
    check(list(sent.values()) == ["200"] * 30, "all 30 answered 200: %r" % sent)
    stop_killed(server)


def check_each_once(lines, prefix):
    """bob got alice's 30 "PREFIX N" once each."""
    got = {}
    for line in lines:
        match = re.match(r"^message alice bob %s (\d+)$" % re.escape(prefix), line)
        if match:
            got[int(match.group(1))] = got.get(int(match.group(1)), 0) + 1
    check(got == {n: 1 for n in range(1, 31)}, "bob got the 30 answered once each: %r" % got)


def phase_aside(phase):
    prefix = "Beiseite-gelegt"
    answered_then_killed(phase, prefix)
    journal = os.path.join(phase.user_dir, "history.journal")
    taken = {}
    for n in range(1, 1001):
        name = journal + ".damaged" + ("" if n == 1 else "-%d" % n)
        taken[name] = ("a journal kept aside before, %d\n" % n).encode()
        with open(name, "wb") as out:
            out.write(taken[name])
    with open(journal, "rb") as read:
        damaged = flipped(read.read(), 8 + 8 + 3, 0x01)  # a bit of the record the journal begins with
    with open(journal, "wb") as out:
        out.write(damaged)

    server = phase.start()
    port = server_on(server)
    said = server.wait_out(r"^log 4 Remote Server: The chat history's journal .* is damaged: .* the damaged journal "
                           r"is kept as \"([^\"]*)\"$").group(0)
    lines = phase.bob_until_said(server, port, "bob-done", "Alles da")
    check_each_once(lines, prefix)
    end_with(server, 0)
    kept = re.search(r"is kept as \"([^\"]*)\"$", said).group(1)
    check(kept not in taken and os.path.dirname(kept) == phase.user_dir and
          os.path.basename(kept).startswith("history.journal.damaged-"),
          "kept beside the history under a new name: %s" % kept)
    with open(kept, "rb") as read:
        check(read.read() == damaged, "the copy holds the damaged journal byte for byte")
    for name, data in taken.items():
        with open(name, "rb") as read:
            check(read.read() == data, "%s is as it was" % name)
    return "aside: " + said


def phase_nocopy(phase):
    prefix = "Ohne-Kopie"
    answered_then_killed(phase, prefix)
    # The journal lives on another file system, where its name leads: no
    # second name of it can be made beside the history, only a copy.
    journal = os.path.join(phase.user_dir, "history.journal")
    elsewhere = tempfile.mkdtemp(prefix="kvjournal-", dir="/dev/shm") if os.path.isdir("/dev/shm") else None
    if elsewhere is None or os.stat(elsewhere).st_dev == os.stat(phase.user_dir).st_dev:
        return "nocopy: not tried, /dev/shm is no file system of its own here"
    try:
        target = os.path.join(elsewhere, "chat.journal")
        shutil.move(journal, target)
        os.symlink(target, journal)
        # Garbage at its end: a copy needs more room than the file-size
        # limit below leaves, a new journal far less.
        with open(target, "ab") as out:
            out.write(bytes((n * 131 + 7) % 256 for n in range(GARBAGE_BYTES)))
        with open(target, "rb") as read:
            damaged = read.read()
        server = phase.start(wrapper=("prlimit", "--fsize=%d" % (GARBAGE_BYTES // 4), "--"))
        port = server_on(server)
        said = server.wait_out(r"^log 4 Remote Server: The chat history's journal .* is damaged: .* would be passed "
                               r"over, but no copy of it can be kept beside it \(File too large\): it is left as it "
                               r"is and not read, and chat messages are refused \(503\); make room .*$").group(0)
        refused = answers(phase.peer(port, "alice", "login", "send-many bob 1 %s-b" % prefix).lines(), prefix + "-b")
        check(refused == {1: "503"}, "chat refused while the damaged journal could not be kept: %r" % refused)
        end_with(server, 0)
        check(os.path.islink(journal) and os.readlink(journal) == target, "the journal's link stays")
        with open(target, "rb") as read:
            check(read.read() == damaged, "the damaged journal is left as it was")
        check(not [name for name in os.listdir(phase.user_dir) if name.startswith("history.journal.damaged")],
              "no piece of a copy is left beside the history")

        # Room again: the copy is kept, and what the journal holds is read.
        server = phase.start()
        port = server_on(server)
        server.wait_out(r"is damaged: .* the damaged journal is kept as ")
        lines = phase.bob_until_said(server, port, "bob-done", "Wieder Platz")
        check_each_once(lines, prefix)
        end_with(server, 0)
        with open(journal + ".damaged", "rb") as read:
            check(read.read() == damaged, "the copy holds the damaged journal byte for byte")
    finally:
        shutil.rmtree(elsewhere, ignore_errors=True)
    return "nocopy: " + said


def write_old_messages(path, count, start_serial=1):
    """`count` short messages of alice's to the job, of a day long past, in
    the journal at `path` (a new one when the first serial is 1, else
    appended). Answers the serial after the last."""
    seconds = gps_now() - 400 * 86400
    with open(path, "wb" if start_serial == 1 else "ab") as out:
        if start_serial == 1:
            out.write(b"KVCHATJ1" + journal_record(b"B" + struct.pack("<QQ", 0, EMPTY_STORE_HASH)))
        for serial in range(start_serial, start_serial + count):
            out.write(message_record(serial, b"alice", b"North", b"%d" % serial, seconds, direction=0))
    return start_serial + count


def warnings_printed(server, warning):
    """The warnings the server printed, once every line before went
    through its session and out (a `kept-log` line's answer follows
    them)."""
    server.run()
    with server.lock:
        seen = len(server.out)
    server.send('kept-log "Remote Server"')
    server.wait_out(r"^kept-log Remote Server: ", since=seen)
    with server.lock:
        return [line for line in server.out if re.search(warning, line)]


def phase_warncount(phase):
    warning = r"^log 5 Remote Server: The chat history holds (\d+) messages, past (\d+) % of the (\d+) messages it keeps"
    journal = os.path.join(phase.user_dir, "history.journal")
    # One short of 80 %: alice's next message reaches it exactly.
    below = HISTORY_MESSAGES * WARNED_AT[0] // 100 - 1
    serial = write_old_messages(journal, below)
    server = phase.start()
    port = server_on(server)
    sent = answers(phase.peer(port, "alice", "login", "send-many North 1 Genau-achtzig").lines(), "Genau-achtzig")
    check(sent == {1: "200"}, "alice's message answered 200: %r" % sent)
    first = server.wait_out(warning)
    check(first.group(1, 2) == (str(below + 1), "80"), "her message warned of 80 %%: %r" % first.group(0))
    # Her next one, still below 95 %, warns of nothing.
    sent = answers(phase.peer(port, "alice", "login", "send-many North 1 Noch-nicht").lines(), "Noch-nicht")
    check(sent == {1: "200"}, "alice's second message answered 200: %r" % sent)
    warned = warnings_printed(server, warning)
    check(len(warned) == 1, "one warning for both messages: %r" % warned)
    stop_killed(server)

    # Past 95 % at the start: one warning, of 95 %.
    past = HISTORY_MESSAGES * WARNED_AT[1] // 100 + 1
    write_old_messages(journal, past - (below + 2), serial + 1000)
    server = phase.start()
    server_on(server)
    warned = warnings_printed(server, warning)
    check([re.search(warning, line).group(1, 2) for line in warned] == [(str(past), "95")],
          "the start warned once, of 95 %%: %r" % warned)
    stop_killed(server)
    return "warncount: %s; the next message none; a start past 95 %%: %s" % (first.group(0), warned[0])


def scenario(args, root, stations):
    prepared = prepare(args, root, stations)
    return run_phases(args.phases, lambda name, ours: globals()["phase_" + name](
        Phase(args, prepared, os.path.join(root, name), name, ours)))


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "history-reader"), PHASES)
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, "kvjournal-", lambda held: "journal: " + "\n".join(held), lines_shown=30)


if __name__ == "__main__":
    sys.exit(main())
