#!/usr/bin/python3
"""A slow disk and a stop that comes while it takes a save, as a `kvhost
session` meets them: the sync of a save is held at the save seam
(KV_TEST_HOLD_SAVE_SYNC=NAME:FIFO, platform/xml/file_replace.h) for as long
as the test likes, as a disk that takes its time; the Python peer of
tools/sip-peer writes and reads the chat, the history reader judges
history.yff.

- stophistory: alice writes bob, who is offline, a message in each of nine
  scripts; the history's save as the session ends is held at its sync, and
  SIGTERM comes: after its grace the session ends 130 and names the history
  it did not write and the journal that holds its nine messages; nothing
  half written is left beside it. The next start delivers all nine to bob,
  each once, and writes them into history.yff.
- stopsave: a `save` of a job named in several scripts is held at its sync
  while SIGTERM comes, and the grace ends with the disk still taking it; a
  second `save` is let go once the stop has given it up (its temporary file
  is gone). Either way the session ends 130 and names the job as not saved,
  the file as it was.
- waitusers, waitjob, waitserver, waitterminal: lines that wait on the
  disk, each held at the sync of the file it writes until the session says
  what it waits for, then let go: two `user add` (the users store), a
  `grant` and a `save` (the job), `server on` (the chat history's journal);
  a `save` whose standard error is a terminal. Each line says its wait once;
  a save's progress says "writing" and "waiting for the disk" before its
  100 %, and on a terminal its seconds move on while the disk takes it.

Usage: slow_disk_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER [--phases PHASE,...]
"""
import os
import pty
import re
import select
import signal
import sys
import threading
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Failure, Peer, Station, check, end_with, history_rows, open_fifo_writer, \
    phase_arguments, remote_jobs, run_phases, run_kvhost, run_scenario, seconds_left, server_on  # noqa: E402

PHASES = ("stophistory", "stopsave", "waitusers", "waitjob", "waitserver", "waitterminal")
PASSWORDS = {"alice": "secret-a", "bob": "secret-b"}
# What alice writes bob before the stop: a text in each script.
TEXTS = ("Grüße aus Köln, Straße 5", "Καλημέρα, τα σημεία είναι έτοιμα", "测量结果已确认",
         "שָׁלוֹם, הַנְּקֻדּוֹת מוּכָנוֹת", "مَرْحَبًا، النِّقَاطُ جَاهِزَةٌ", "Ölçümler tamam, Işık",
         "Tiếng Việt: đã đo xong", "ภาษาไทย วัดเสร็จแล้ว", "Plain ASCII: station 7 done")
# A job named in several scripts, with their marks.
JOB_NAME = "Ölçüm Σημεία 测量 מְדִידָה قِيَاس Đo đạc วัด.kvp"
# kvhost's exit at a stop signal.
STOP_EXIT = 130


def make_fifo(folder, name):
    path = os.path.join(folder, name)
    os.mkfifo(path)
    return path


def temporaries_beside(path):
    """The temporary files of saves beside `path` (".NAME.XXXXXX")."""
    folder, name = os.path.split(path)
    return [entry for entry in os.listdir(folder) if re.fullmatch(re.escape("." + name) + r"\.[A-Za-z0-9]{6}", entry)]


def ended_by_stop(station):
    """Waits for the station's end: its exit code and standard error."""
    code = station.process.wait(seconds_left())
    return code, station.all_err()


def signal_taken(pid, number):
    """Waits until the process has taken the signal (its thread that waits
    for signals took it: it is no longer pending)."""
    deadline = time.monotonic() + seconds_left()
    bit = 1 << (number - 1)
    while time.monotonic() < deadline:
        with open("/proc/%d/status" % pid) as status:
            pending = [int(line.split()[1], 16) for line in status if line.startswith(("ShdPnd:", "SigPnd:"))]
        if not any(mask & bit for mask in pending):
            return
        time.sleep(0.01)
    raise Failure("the session never took the signal")


def prepared(args, folder, job_name=None):
    """A job (North.kvp, or `job_name`) with alice and bob as its users, its
    rights saved: the registry, the job and the user folder, which every
    station of the phase shares."""
    os.makedirs(folder)
    registry, jobs = remote_jobs(args, folder, ("server",))
    job = jobs["server"]
    if job_name:
        job = os.path.join(os.path.dirname(job), job_name)
        run_kvhost(args, registry, "project", "new", job, "--point", "P1")
    prep = Station("server", folder, registry, args.kvhost, job, [])
    prep.run(*["user add %s %s" % item for item in PASSWORDS.items()], *["grant " + name for name in PASSWORDS],
             "save")
    prep.quit()
    return registry, job, prep.user_dir


def phase_stophistory(args, folder, stations):
    registry, job, _ = prepared(args, folder)
    hold = make_fifo(folder, "hold-history-sync")
    server = Station("server", folder, registry, args.kvhost, job, [],
                     env={"KV_TEST_HOLD_SAVE_SYNC": "history.yff:" + hold})
    stations.append(server)
    port = server_on(server)
    alice = Peer(args, folder, port, "alice", PASSWORDS["alice"], "login",
                 *["unicode-message bob - " + text for text in TEXTS])
    stations.append(alice)
    lines = alice.lines()
    check(not any(line.startswith("failed") for line in lines), "alice's messages were answered 200: %r" % lines)
    # The session's end saves the history; its sync waits at the seam until
    # the grace is over.
    server.process.send_signal(signal.SIGTERM)
    code, err = ended_by_stop(server)
    store = os.path.join(server.user_dir, "history.yff")
    journal = os.path.join(server.user_dir, "history.journal")
    words = 'kvhost: warning: The chat history was not saved to "%s" before the stop ended the process: its %d ' \
            'messages are kept in its journal "%s", which the next start reads and saves to "%s"' % (
                store, len(TEXTS), journal, store)
    check(code == STOP_EXIT, "the session ended %s, not 130: %r" % (code, err))
    check(words in err, "the stop named the history it did not write and its journal: %r" % err)
    check(err[-1] == "kvhost: stopped by SIGTERM", "the stop's last line: %r" % err[-1:])
    kept = [row for row in history_rows(args.history_reader, server.user_dir) if row[4] == "alice"]
    check(not kept and os.path.exists(journal), "history.yff was not written (%r), its journal is there" % kept)
    check(not temporaries_beside(store), "nothing of the save is left beside history.yff: %r" % temporaries_beside(store))

    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    port = server_on(server)
    done = os.path.join(folder, "bob-done")
    bob = Peer(args, folder, port, "bob", PASSWORDS["bob"], "login", "wait-file %s 120" % done)
    stations.append(bob)
    server.run("expect-online bob", 'expect-sent bob "%s" 120' % TEXTS[-1])
    open(done, "w").close()
    got = [line.split(" ", 3)[3] for line in bob.lines() if line.startswith("message alice bob ")]
    check(sorted(got) == sorted(TEXTS), "bob got each of alice's messages once: %r" % got)
    end_with(server, 0)
    rows = [row[6] for row in history_rows(args.history_reader, server.user_dir) if row[4] == "alice"]
    check(sorted(rows) == sorted(TEXTS), "history.yff holds alice's messages: %r" % rows)
    return "stophistory: the stop named history.yff and its journal; the next start delivered the %d messages" % len(
        TEXTS)


def stopped_save(args, folder, registry, job, user_dir, stations, let_go):
    """A `save` of `job` held at its sync while SIGTERM comes; with `let_go`
    the sync goes on once the stop has given the save up, else the grace
    ends with it held. The session's exit code and standard error."""
    hold = make_fifo(folder, "hold-job-sync")
    session = Station("saver", folder, registry, args.kvhost, job, [], user_dir=user_dir,
                      env={"KV_TEST_HOLD_SAVE_SYNC": os.path.basename(job) + ":" + hold})
    stations.append(session)
    session.send("save")
    writer = open_fifo_writer(hold, session, "held no save at its sync")
    check(len(temporaries_beside(job)) == 1, "the save's temporary file is beside the job")
    session.process.send_signal(signal.SIGTERM)
    if let_go:
        # Given up: its temporary file goes at once. Then the disk takes it.
        signal_taken(session.process.pid, signal.SIGTERM)
        deadline = time.monotonic() + seconds_left()
        while temporaries_beside(job) and time.monotonic() < deadline:
            time.sleep(0.01)
        check(not temporaries_beside(job), "the stop did not give the save up")
        os.unlink(hold)
        os.close(writer)
    try:
        return ended_by_stop(session)
    finally:
        if not let_go:
            os.close(writer)
        if os.path.exists(hold):
            os.unlink(hold)


def phase_stopsave(args, folder, stations):
    registry, job, user_dir = prepared(args, folder, JOB_NAME)
    with open(job, "rb") as before:
        old = before.read()
    held = []
    for let_go in (False, True):
        code, err = stopped_save(args, folder, registry, job, user_dir, stations, let_go)
        words = "kvhost: warning: the job %s was not saved: a stop came while it was being written, and the file " \
                "is as it was before" % job
        how = "let go within the grace" if let_go else "held past the grace"
        check(code == STOP_EXIT, "the session whose save was %s ended %s, not 130: %r" % (how, code, err))
        check(err.count(words) == 1, "the stop named the job not saved (%s), once: %r" % (how, err))
        check(err[-1] == "kvhost: stopped by SIGTERM", "the stop's last line: %r" % err[-1:])
        with open(job, "rb") as after:
            check(after.read() == old, "the job's file is as it was (%s)" % how)
        check(not temporaries_beside(job), "nothing of the save is left beside the job: %r" % temporaries_beside(job))
        held.append(how)
    return "stopsave: the job named, its file as it was, with the save %s" % " and ".join(held)


def waiting_lines(station, number, text):
    """The session's lines that say what its line `number` waits for."""
    expression = re.compile(r'^kvhost: session: -:%d: %s: waiting for the disk to write "[^"]+"$'
                            % (number, re.escape(text)))
    with station.lock:
        return [line for line in station.err if expression.match(line)]


def held_lines(station, hold, texts, held_file, first=1):
    """Runs the lines `texts` of a session, the first of them its line
    `first`, one at a time, each held at the sync of `held_file` (a FIFO made
    at `hold` while it runs) until the session says what it waits for, then
    let go: the words each said."""
    said = []
    number = first - 1
    for text in texts:
        number += 1
        os.mkfifo(hold)
        station.send(text)
        writer = open_fifo_writer(hold, station, "held no sync of %s for %r" % (held_file, text))
        # Its wait, or its failure, which would leave the session held.
        said_of_it = station.wait_err(r"^kvhost: session: -:%d: %s: .*$" % (number, re.escape(text))).group(0)
        match = re.match(r'^kvhost: session: -:%d: %s: waiting for the disk to write "([^"]+)"$'
                         % (number, re.escape(text)), said_of_it)
        check(match and os.path.basename(match.group(1)) == held_file,
              "%r said what it waits for, %s: %r" % (text, held_file, said_of_it))
        said.append(said_of_it)
        # The rest of the line's writing goes on at once.
        os.unlink(hold)
        os.close(writer)
        station.run()  # a line of its own: `dump` to a mark
        check(len(waiting_lines(station, number, text)) == 1, "%r said its wait once: %r"
              % (text, waiting_lines(station, number, text)))
        number += 1
    return said


def progress_of(station, job):
    """The plain progress lines of the job's saves: (per cent, step)."""
    expression = re.compile(r"^kvhost: Saving %s: (\d+)%%(?: (.*))?$" % re.escape(job))
    with station.lock:
        return [(int(m.group(1)), m.group(2) or "") for m in map(expression.match, station.err) if m]


def check_save_progress(steps, what):
    """A save's progress: its objects, the writing, the wait for the disk,
    100 %, in that order, the per cent never going back."""
    names = [step for _, step in steps]
    check("writing" in names and "waiting for the disk" in names and steps[-1] == (100, ""),
          "the progress of %s says its writing and its wait for the disk before its 100 %%: %r" % (what, steps))
    check(names.index("writing") < names.index("waiting for the disk"), "writing comes first: %r" % steps)
    percents = [percent for percent, _ in steps]
    check(percents == sorted(percents), "the per cent of %s never goes back: %r" % (what, percents))


def terminal_save(args, folder, registry, job, user_dir, stations):
    """A `save` held at its sync while the session's standard error is a
    terminal: what the terminal showed, once its line had said the wait for
    the disk with the seconds moving on and the session its wait."""
    master, slave = pty.openpty()
    hold = make_fifo(folder, "hold-terminal-sync")
    session = Station("terminal", folder, registry, args.kvhost, job, [], user_dir=user_dir, quiet=False,
                      stderr=slave, env={"KV_TEST_HOLD_SAVE_SYNC": os.path.basename(job) + ":" + hold,
                                         "COLUMNS": "120"})
    os.close(slave)
    stations.append(session)
    shown = []
    lock = threading.Condition()

    def read():
        while True:
            try:
                ready, _, _ = select.select([master], [], [], 0.5)
                if not ready:
                    if session.process.poll() is not None:
                        break
                    continue
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            with lock:
                shown.append(data.decode("utf-8", "replace"))
                lock.notify_all()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def wait_shown(pattern):
        expression = re.compile(pattern)
        deadline = time.monotonic() + seconds_left()
        with lock:
            while not expression.search("".join(shown)):
                if time.monotonic() > deadline or session.process.poll() is not None:
                    raise Failure("the terminal never showed %r: %r" % (pattern, "".join(shown)[-2000:]))
                lock.wait(0.2)

    session.send("save")
    writer = open_fifo_writer(hold, session, "held no save at its sync")
    # The line moves on while the disk takes the file: its seconds count up.
    wait_shown(r"\[waiting for the disk\] 95% (\d+)s")
    wait_shown(r'kvhost: session: -:1: save: waiting for the disk to write "[^"]+"\r?\n')
    first = int(re.findall(r"\[waiting for the disk\] 95% (\d+)s", "".join(shown))[0])
    wait_shown(r"\[waiting for the disk\] 95%% (?!%d)\d+s" % first)
    os.unlink(hold)
    os.close(writer)
    session.quit()
    reader.join(seconds_left())
    os.close(master)
    return "".join(shown)


def waiting_session(args, folder, stations, held_file):
    """A session of the phase's job that says its progress, the syncs of
    `held_file` held while a FIFO is at the answered path: the session, the
    path, and the job."""
    registry, job, user_dir = prepared(args, folder)
    hold = os.path.join(folder, "hold-sync")
    station = Station("waiter", folder, registry, args.kvhost, job, [], user_dir=user_dir, quiet=False,
                      env={"KV_TEST_HOLD_SAVE_SYNC": (held_file or os.path.basename(job)) + ":" + hold})
    stations.append(station)
    return station, hold, job


def phase_waitusers(args, folder, stations):
    # The users store: two `user add`, each held at the store's sync.
    users, hold, _ = waiting_session(args, folder, stations, "Remote_users.yff")
    said = held_lines(users, hold, ["user add erin erin-pw", "user add lukasz Grüße-Köln-9"], "Remote_users.yff")
    users.quit()
    return "waitusers: %d `user add` lines said their wait once each" % len(said)


def phase_waitjob(args, folder, stations):
    # The job: a right given (which saves it) and a `save`.
    saver, hold, job = waiting_session(args, folder, stations, None)
    saver.run("user add erin erin-pw")  # lines 1 and 2: its store is not held
    said = held_lines(saver, hold, ["grant erin", "save"], os.path.basename(job), first=3)
    saver.quit()
    saves = []
    for step in progress_of(saver, job):
        if step == (0, ""):
            saves.append([])
        if saves:
            saves[-1].append(step)
    check(len(saves) == 2, "the progress of two saves: %r" % saves)
    for what, steps in zip(("the grant's save", "the save"), saves):
        check_save_progress(steps, what)
    return "waitjob: a grant's save and a `save` said their wait once each, their progress their writing and " \
           "their wait for the disk (%s)" % ", ".join("%d%% %s" % step for step in saves[-1] if step[1])


def phase_waitserver(args, folder, stations):
    # The chat history's journal, which a server's start writes anew.
    server, hold, _ = waiting_session(args, folder, stations, "history.journal")
    said = held_lines(server, hold, ["server on"], "history.journal")
    server.quit()
    return "waitserver: `server on` said its wait (%s)" % said[0].split(": ", 3)[-1]


def phase_waitterminal(args, folder, stations):
    registry, job, user_dir = prepared(args, folder)
    terminal_save(args, folder, registry, job, user_dir, stations)
    return "waitterminal: a save's line on a terminal said its wait for the disk, its seconds moving on"


def scenario(args, root, stations):
    return run_phases(args.phases, lambda name, ours: globals()["phase_" + name](
        args, os.path.join(root, name), ours))


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "history-reader"), PHASES)
    return run_scenario(scenario, args, "kvslowdisk-", lambda held: "slow disk: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
