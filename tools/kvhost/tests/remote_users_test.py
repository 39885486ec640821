#!/usr/bin/python3
"""Remote users that change while a server runs, and the users a session
keeps however it ends: `kvhost session` processes on loopback, the Python
peer of tools/sip-peer logging in as a client of its own, and the users
store read back by collaboration/tests/users_reader.py (written from the
storage format, not from this code).

Phases (--phases; a test entry runs each, in a folder of its own):

- granted: a server runs; bohdan is added and granted in its session, and a
  kvhost client logs in as him at once, without `server off` and `on`. A
  name the server does not know (Müller, which the code page holds) and a
  wrong password are refused in the client's words, never as a timeout.
  His password changed while he is online: his dialog ends at once (his
  client hears the server end its connection), the old one is refused, the
  new one logs in anew. `user remove` while he is online: his
  client hears the server end its connection, and his next login is
  refused as unknown. Each `user` line leaves the store holding what it
  did.
- kept: the users of a session made in each of its forms survive its end:
  a script file (`--script`) that adds alice and carol, grants and saves,
  switches the server on and sleeps, ended by SIGTERM and by SIGKILL;
  standard input ended by SIGINT; a script through a FIFO, its session
  waiting for its next line, ended by SIGTERM; a script file ended by
  SIGINT while it waits for a user who never comes online (a wait cut
  short is no failing line). In the last three the store can no longer be written
  when the signal comes (`prlimit --pid` takes the file-size limit to 0):
  the session ends at once with 130 and says that the users store could not
  be saved, and why. A session whose script is a FIFO that no writer ever
  opens, after a session that made the users: SIGTERM ends its wait for a
  writer at once, not at the end of the 3 s a stop gives it (its main thread
  is seen leaving the wait first), exit 130 and "stopped by SIGTERM", the
  store as it was. Each time, a new server on the same user folder lets
  alice and carol log in. A `user add` cut in the middle of its write (the
  storage's exit seam, as a kill would cut it) leaves the store it found.
- shared: two sessions on one user folder (the jobs lkA and lkB served
  under one account), each changing users while the other runs: whichever
  quits first, every change of both is in the store and the next starts let
  the right people in (the Python peer); where both changed the same
  password the later write wins and its session's log names the user. A
  user removed in one session while the other changes his password stays
  removed, in either order; the password line that comes after the removal
  fails in words. Both add carol, each with a password of its own: one
  carol, the later password.
- lock: the store's lock held by the test, as another session's read or
  write holds it. A start that finds it held says so at once, and how long
  it waits, and reads the store once it is let go; a write waits the same
  way, the store untouched, and goes on once it is let go; while a write
  waits for a lock held past its bound, the server serves (a chat message
  to an online user, a login), then the line fails in words.
- stopped: the store's lock held by session B, stopped (SIGSTOP) right
  after it took it for a write (its test seam holds it there); session A,
  of each form (standard input, a script file, a FIFO), held in its wait
  for the lock by another seam while SIGTERM or SIGINT comes: the stop says
  the `user password` or `user remove` line's words, and the end keeps the
  change beside the store (mode 0600), so that after the next start alice's
  old password is refused and mallory stays out. Also: a wait that ran out
  before the stop; a next start while B still holds the lock (the kept
  change holds in its users, and its end writes it); B changing alice's
  password before the next start (the kept change is not applied, and is
  named); a file-size limit of 0 (the end names the change lost).
- rights: a right given in a session reaches the job's file at once, so
  carol, added and granted while the server runs, logs in at the next start
  after every end: `quit`, SIGTERM of a script file, of standard input and
  of a FIFO, SIGKILL; the file keeps its server switch. `user remove
  mallory` without `save` takes his right out of the file: a new account of
  his name is refused until it is granted. A grant while an imported change
  file waits in `in.buffer` is not saved (the job is not saved under the
  import): the line says so, and `quit`, SIGTERM and SIGINT each name the
  right on standard error and in the server's log. In one session, a grant
  while the server's import of a change file is under way (the import held
  by its test seam) is not saved either, the job's file as it was; a grant
  after that change and `save` is saved at once; a grant the session
  cannot write (a file-size limit of 0) fails its line in words.
- removed: after `user remove bohdan` and `save` the job lists no right
  naming him and reloads without a warning; `user add` while the users
  store cannot be written (file-size limit 0) fails the line, naming the
  store and why; a right naming a user removed from the store by another
  job's session is cleared by `user add` and `user remove` of his name.

Usage: remote_users_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --users-reader USERS_READER --sample-job MAKE_SAMPLE_JOB [--phases PHASE,...]
"""
import fcntl
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (TIMEOUT, Failure, Peer, ScriptedStation, Station, check, open_fifo_writer,  # noqa: E402
                             phase_arguments, printed, remote_jobs, run_kvhost, run_phases, run_scenario, server_on)

PHASES = ("granted", "kept", "shared", "lock", "stopped", "rights", "removed")
PASSWORDS = {"alice": "secret-a", "carol": "secret-c"}
# The script: users made and granted, saved, the server on, then a
# long wait in which the signal comes (the mark says the wait began).
KEPT_LINES = ["user add alice secret-a", "grant alice", "save", "user add carol secret-c", "grant carol", "save",
              "server on"]
REFUSED = "Remote Client not connected: the login was refused: "
# What a stop gives a session to end on its own before the process is
# ended whatever it does (tools/kvhost/stop_signals.cpp).
GRACE_S = 3


def stored_rows(args, user_dir):
    """The rows of the users store in `user_dir` as the reader written from
    the storage format prints them, split at their tabs."""
    path = os.path.join(user_dir, "Remote_users.yff")
    if not os.path.exists(path):
        return []
    env = dict(os.environ, PYTHONIOENCODING="utf-8")
    read = subprocess.run(["/usr/bin/python3", args.users_reader, path], capture_output=True, text=True,
                          encoding="utf-8", env=env)
    check(read.returncode == 0, "the users store reads back: " + read.stderr)
    return [line.split("\t") for line in read.stdout.splitlines()]


def stored_users(args, user_dir):
    """{name: password} of the users store in `user_dir`."""
    return {fields[1]: fields[2] for fields in stored_rows(args, user_dir) if fields[0] == "user"}


def printed_since(station, since, pattern):
    """The first line of standard output from line `since` on matching
    `pattern`; the lines printed meanwhile must hold no timeout."""
    match = station.wait_out(pattern, since=since)
    with station.lock:
        timeouts = [line for line in station.out[since:] if "(timeout)" in line]
    check(not timeouts, "%s was told of a timeout: %r" % (station.name, timeouts))
    return match


def connect(station, port, user, password):
    """Runs `connect` on a client station; the index of its first line of
    output from then on."""
    with station.lock:
        since = len(station.out)
    station.send("connect 127.0.0.1:%d North %s %s" % (port, user, password))
    return since


def phase_granted(args, root, stations):
    os.makedirs(root)
    registry, jobs = remote_jobs(args, root, ("server", "field", "crew"))

    def start(name):
        station = Station(name, root, registry, args.kvhost, jobs[name], [])
        stations.append(station)
        return station

    server = start("server")
    server.run("user add alice secret-a", "grant alice")
    port = server_on(server)
    # Made and granted while the server runs.
    field = start("field")
    crew = start("crew")
    field.run()
    server.run("user add bohdan secret-b", "grant bohdan")
    granted = time.monotonic()
    since = connect(field, port, "bohdan", "secret-b")
    printed_since(field, since, r"Remote Client connected successfull")
    took = time.monotonic() - granted
    server.run("expect-online bohdan")
    check(stored_users(args, server.user_dir) == {"alice": "secret-a", "bohdan": "secret-b"},
          "the store holds bohdan once he is added: %r" % stored_users(args, server.user_dir))

    # Refusals, in words: a name the server does not know, a wrong password.
    since = connect(crew, port, "Müller", "pw")
    printed_since(crew, since, REFUSED + r"the server does not know the user 'Müller' \(404\)$")
    since = connect(crew, port, "bohdan", "wrong")
    printed_since(crew, since, REFUSED + r"wrong password for the user 'bohdan' \(403\)$")

    # A new password while he is online: the dialog he has ends at once; a
    # login anew takes the new password only.
    with field.lock:
        before = len(field.out)
    server.run("user password bohdan neu-b", "expect-offline bohdan")
    printed_since(field, before, r"The server North ended the connection")
    check(stored_users(args, server.user_dir)["bohdan"] == "neu-b", "the store holds bohdan's new password")
    since = connect(crew, port, "bohdan", "secret-b")
    printed_since(crew, since, REFUSED + r"wrong password for the user 'bohdan' \(403\)$")
    field.run("disconnect")
    since = connect(field, port, "bohdan", "neu-b")
    printed_since(field, since, r"Remote Client connected successfull")
    server.run("expect-online bohdan")

    # Removed while he is online: his dialog ends, his next login is refused.
    with field.lock:
        before = len(field.out)
    server.run("user remove bohdan", "expect-offline bohdan")
    printed_since(field, before, r"The server North ended the connection")
    check(stored_users(args, server.user_dir) == {"alice": "secret-a"},
          "the store no longer holds bohdan: %r" % stored_users(args, server.user_dir))
    field.run("disconnect")
    since = connect(field, port, "bohdan", "neu-b")
    printed_since(field, since, REFUSED + r"the server does not know the user 'bohdan' \(404\)$")
    server.quit()
    return ("granted: bohdan logged in %.1f s after his grant while the server ran; refusals said; his removal "
            "ended his dialog" % took)


def logins(args, folder, registry, job, stations):
    """A new server on the folder's job and user folder: alice and carol log
    in (the Python peer)."""
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    port = server_on(server)
    for user, password in PASSWORDS.items():
        peer = Peer(args, folder, port, user, password, "login", "bye")
        stations.append(peer)
        lines = peer.lines()
        check(not any(line.startswith("failed") for line in lines), "%s logged in at the next start: %r"
              % (user, lines))
    server.quit()


def ended(station, code, since_signal):
    """Waits for the station's end, whose exit code must be `code`; answers
    the seconds since the signal and its standard error, once its reader
    took the last line (the stop's own, after 130)."""
    try:
        got = station.process.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end" % station.name)
    took = time.monotonic() - since_signal
    check(got == code, "%s exited %d, not %d: %s" % (station.name, got, code, "\n".join(station.err)))
    deadline = time.time() + TIMEOUT
    with station.lock:
        while code == 130 and not any("stopped by" in line for line in station.err) and time.time() < deadline:
            station.lock.wait(0.2)
        return took, list(station.err)


def unsaved_store_said(err, signal_name, took):
    said = [line for line in err if "Remote_users.yff" in line]
    check(any("File too large" in line for line in said),
          "the users store that could not be saved at %s was named with why (the process ended %.1f s after "
          "it): %r" % (signal_name, took, err))
    check(any(line == "kvhost: stopped by " + signal_name for line in err), "%s was said: %r" % (signal_name, err))


def copied(prepared, root, name):
    """A copy of the prepared folder (a registry, the job North of the station
    "server") as `name` below `root`: (folder, registry, job, user folder)."""
    folder = os.path.join(root, name)
    shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
    return (folder, os.path.join(folder, "registry.reg"), os.path.join(folder, "server", "North.kvp"),
            os.path.join(folder, "server", "user"))


def exit_of(station):
    """The station's exit code once it has ended by itself, and its standard
    error, whole."""
    code = station.process.wait(TIMEOUT)
    return code, station.all_err()


def wait_for_mark(station, mark):
    """Waits until a script file's session wrote `mark` (a `dump` line), as
    it does once the lines before it held."""
    deadline = time.time() + TIMEOUT
    while not os.path.exists(mark):
        check(station.process.poll() is None and time.time() < deadline,
              "the script did not reach its wait: %s" % "\n".join(station.err))
        time.sleep(0.05)


def end_station(station, end):
    """Ends the station by `quit` (`end` "quit") or by the signal `end`;
    answers its standard error, whole."""
    if end == "quit":
        station.quit()
        return station.all_err()
    sent = time.monotonic()
    station.process.send_signal(end)
    return ended(station, -signal.SIGKILL if end == signal.SIGKILL else 130, sent)[1]


def all_out(station):
    """Standard output whole, once the process (which has ended) closed it."""
    deadline = time.time() + TIMEOUT
    with station.lock:
        while "out" not in station.closed:
            check(time.time() < deadline, "%s did not close its standard output" % station.name)
            station.lock.wait(0.2)
        return list(station.out)


def limit_file_sizes(station):
    subprocess.run(["prlimit", "--pid", str(station.process.pid), "--fsize=0"], check=True)


def main_thread_waits_for_a_writer(pid):
    """Whether the process's main thread is blocked opening a FIFO that has
    no writer: the kernel's wait_for_partner, or, where /proc names no
    kernel function, an openat(2) it sleeps in."""
    try:
        with open("/proc/%d/wchan" % pid) as wchan:
            where = wchan.read().strip()
        if where not in ("", "0"):
            return where == "wait_for_partner"
        with open("/proc/%d/syscall" % pid) as syscall:
            words = syscall.read().split()
        with open("/proc/%d/stat" % pid) as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        return len(words) > 1 and words[0] == "257" and state == "S"
    except OSError:
        return False


def waits_for_a_writer(station):
    deadline = time.time() + TIMEOUT
    while not main_thread_waits_for_a_writer(station.process.pid):
        check(station.process.poll() is None and time.time() < deadline,
              "the session never waited for its FIFO's writer: %s" % "\n".join(station.err))
        time.sleep(0.01)


def left_the_wait(station, since_signal):
    """Seconds from the signal until the main thread no longer waits for a
    writer (or the process is gone)."""
    while station.process.poll() is None and main_thread_waits_for_a_writer(station.process.pid):
        time.sleep(0.001)
    return time.monotonic() - since_signal


def kept_case(args, prepared, root, form, signal_number, wait, stations):
    """A session of `form` ("file", "stdin", "fifo", "unopened") runs
    KEPT_LINES (an earlier session runs them for "unopened"), then `wait` (a
    line that waits, or None), and is ended by `signal_number`."""
    folder, registry, job, _ = copied(prepared, root, "%s-%s" % (form, signal.Signals(signal_number).name))
    mark = os.path.join(folder, "server", "waiting")
    name = signal.Signals(signal_number).name
    # The script ends on a disk that takes the store; the others
    # find the store no longer written when the signal comes.
    limited = form in ("stdin", "fifo") or signal_number == signal.SIGINT
    waited = [] if wait is None else ["dump " + mark, wait]
    if form == "file":
        script = os.path.join(folder, "script.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(KEPT_LINES + waited) + "\n")
        server = Station("server", folder, registry, args.kvhost, job, ["--script", script])
        stations.append(server)
    elif form == "stdin":
        server = Station("server", folder, registry, args.kvhost, job, [])
        stations.append(server)
        server.run(*KEPT_LINES)
        server.send(*waited)
    elif form == "fifo":
        server = ScriptedStation("server", folder, args, registry, job)
        stations.append(server)
        # The session waits for a line that never comes.
        server.run(*KEPT_LINES)
    else:
        # The users come from a session before; this one's script is a FIFO
        # that no writer ever opens, and it waits in open() for one.
        earlier = Station("server", folder, registry, args.kvhost, job, [])
        stations.append(earlier)
        earlier.run(*KEPT_LINES)
        earlier.quit()
        fifo = os.path.join(folder, "never-written.script")
        os.mkfifo(fifo)
        server = Station("server", folder, registry, args.kvhost, job, ["--script", fifo])
        stations.append(server)
        waits_for_a_writer(server)
    if wait is not None:
        wait_for_mark(server, mark)
    if limited:
        limit_file_sizes(server)
    sent = time.monotonic()
    server.process.send_signal(signal_number)
    if form == "unopened":
        left = left_the_wait(server, sent)
        check(left < GRACE_S, "the wait for a writer ended %.1f s after %s, not at once: the end of the %d s a stop "
              "gives the session ended it" % (left, name, GRACE_S))
    took, err = ended(server, -signal.SIGKILL if signal_number == signal.SIGKILL else 130, sent)
    # A wait the signal cut short is no failing line.
    check(not any(line.startswith("kvhost: session:") for line in err), "a line was said to fail: %r" % err)
    if limited:
        unsaved_store_said(err, name, took)
    check(set(stored_users(args, os.path.join(folder, "server", "user"))) == {"alice", "carol"},
          "after %s of a %s session the store holds alice and carol" % (name, form))
    logins(args, folder, registry, job, stations)
    if form == "unopened":
        return "%s %s %.1f s (its wait for a writer left after %.2f s)" % (form, name, took, left)
    return "%s %s %.1f s" % (form, name, took)


def cut_add(args, prepared, root, stations):
    """`user add carol` after alice is in the store, its write cut part-way
    by the storage's exit seam: the store still holds alice alone."""
    folder, registry, job, _ = copied(prepared, root, "cut")
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user add alice secret-a")
    server.quit()
    server = Station("server", folder, registry, args.kvhost, job, [],
                     env={"KV_TEST_SAVE_EXIT_AFTER": "Remote_users.yff:300"})
    stations.append(server)
    # The line writes the store as it is made: the process ends in it,
    # before the mark after it could be written.
    mark = os.path.join(folder, "server", "after-add")
    server.send("user add carol secret-c", "dump " + mark)
    deadline = time.time() + TIMEOUT
    while server.process.poll() is None and not os.path.exists(mark) and time.time() < deadline:
        time.sleep(0.05)
    check(not os.path.exists(mark), "user add carol wrote no users store")
    code = server.process.wait(TIMEOUT)
    check(code == 86, "the seam cut the store's write (exit %d): %s" % (code, "\n".join(server.err)))
    users = stored_users(args, os.path.join(folder, "server", "user"))
    check(users == {"alice": "secret-a"}, "a cut write left the old store: %r" % users)
    return "cut: old store kept"


def phase_kept(args, root, stations):
    prepared = os.path.join(root, "prepared")
    os.makedirs(prepared)
    remote_jobs(args, prepared, ("server",))
    # The waits a signal cuts short: the sleep, a wait for a user
    # who never comes online; the FIFO's session waits for its next line.
    cases = [("file", signal.SIGTERM, "sleep 60000"), ("file", signal.SIGKILL, "sleep 60000"),
             ("file", signal.SIGINT, "sleep 60000"), ("stdin", signal.SIGINT, None),
             ("stdin", signal.SIGTERM, "expect-online nobody 600"), ("fifo", signal.SIGTERM, None),
             ("unopened", signal.SIGTERM, None)]
    works = [(case, lambda ours, case=case: kept_case(args, prepared, root, *case, ours)) for case in cases]
    works.append((("cut",), lambda ours: cut_add(args, prepared, root, ours)))
    return "kept: " + ", ".join(run_side_by_side(works))

def expect_logins(args, folder, port, tries, what, job="North"):
    """Each (user, password, code) of `tries` logs in at once, a peer of its
    own each, to the server at `port`: the answer must be `code` ("200",
    "403" for a wrong password, "404" for a user the server does not
    know)."""
    peers = []
    for user, password, code in tries:
        steps = ["login-refused " + code] + (["bye"] if code == "200" else [])
        peers.append((user, password, code, Peer(args, folder, port, user, password, *steps, job=job)))
    wrong = []
    for user, password, code, peer in peers:
        lines = peer.lines()
        if any(line.startswith("failed") for line in lines):
            wrong.append("%s with %s, not %s: %s" % (user, password, code, "; ".join(lines)))
    check(not wrong, "%s: %s" % (what, "\n".join(wrong)))


def full_names(args, user_dir):
    return {fields[1]: fields[3] for fields in stored_rows(args, user_dir) if fields[0] == "user"}


# Full names in the scripts of the office's crews: Turkish, Thai, and
# Vietnamese as typed (NFC) and with its tone marks combining (NFD).
FULL_NAMES = {"carol": "Çağrı Öztürk", "somchai": "สมชาย ใจดี", "huong": "Nguyễn Thị Hương",
              "minh": "Nguye\u0302\u0303n Va\u0306n Minh"}


def shared_folder(args, folder, stations):
    """Jobs lkA and lkB served under one account: one user folder. The store
    holds alice, bob and bohdan; lkA grants alice and bohdan, lkB bob and
    bohdan. Answers a function that starts a session of a job there."""
    os.makedirs(folder)
    registry, jobs = remote_jobs(args, folder, ("lkA", "lkB"))
    user_dir = os.path.join(folder, "user")

    def start(name):
        station = Station(name, folder, registry, args.kvhost, jobs[name], [], user_dir=user_dir)
        stations.append(station)
        return station

    a = start("lkA")
    a.run("user add alice alice-pw", "user add bob bob-pw", "user add bohdan bohdan-pw", "grant alice",
          "grant bohdan", "save")
    a.quit()
    b = start("lkB")
    b.run("grant bob", "grant bohdan", "save")
    b.quit()
    return start, user_dir


def shared_quits(args, root, first, stations):
    """Both sessions change users while the other runs, then `first` quits
    before the other."""
    folder = os.path.join(root, "quit-" + first)
    start, user_dir = shared_folder(args, folder, stations)
    a, b = start("lkA"), start("lkB")
    ports = {"lkA": server_on(a), "lkB": server_on(b)}
    a.run('user add carol carol-pw "%s"' % FULL_NAMES["carol"], "grant carol", "user password alice alice-new",
          "user password bohdan from-a", "save")
    b.run('user add somchai somchai-pw "%s"' % FULL_NAMES["somchai"], "grant somchai",
          'user add huong huong-pw "%s"' % FULL_NAMES["huong"], "grant huong",
          'user add minh minh-pw "%s"' % FULL_NAMES["minh"], "grant minh", "user password bob bob-new", "save")
    with b.lock:
        since = len(b.out)
    # lkB read bohdan's old password: its change is written over lkA's, and
    # its log names him (never a password).
    b.run("user password bohdan from-b")
    said = printed_since(b, since, r"^log 5 -: .*another session changed the password of the user bohdan too")
    check("from-a" not in said.string and "from-b" not in said.string, "no password logged: " + said.string)
    expect_logins(args, folder, ports["lkA"], [("carol", "carol-pw", "200"), ("alice", "alice-new", "200"),
                                               ("alice", "alice-pw", "403")], "lkA while both run", job="Field")
    expect_logins(args, folder, ports["lkB"], [("somchai", "somchai-pw", "200"), ("huong", "huong-pw", "200"),
                                               ("bob", "bob-new", "200")], "lkB while both run", job="Field")
    for station in (a, b) if first == "lkA" else (b, a):
        station.quit()
    users = stored_users(args, user_dir)
    wanted = {"alice": "alice-new", "bob": "bob-new", "bohdan": "from-b", "carol": "carol-pw",
              "somchai": "somchai-pw", "huong": "huong-pw", "minh": "minh-pw"}
    check(users == wanted, "%s quit first: the store holds %r, not %r" % (first, users, wanted))
    names = full_names(args, user_dir)
    check(all(names[user] == name for user, name in FULL_NAMES.items()),
          "the full names are kept as written: %r" % names)
    # The next starts let the right people in.
    a, b = start("lkA"), start("lkB")
    ports = {"lkA": server_on(a), "lkB": server_on(b)}
    expect_logins(args, folder, ports["lkA"],
                  [("carol", "carol-pw", "200"), ("alice", "alice-new", "200"), ("alice", "alice-pw", "403"),
                   ("bohdan", "from-b", "200"), ("bohdan", "from-a", "403")], "lkA started again", job="Field")
    expect_logins(args, folder, ports["lkB"],
                  [("somchai", "somchai-pw", "200"), ("huong", "huong-pw", "200"), ("minh", "minh-pw", "200"),
                   ("bob", "bob-new", "200"), ("bob", "bob-pw", "403")], "lkB started again", job="Field")
    a.quit()
    b.quit()
    return "%s quit first: all kept" % first


def shared_removal(args, root, removal_first, stations):
    """lkA removes bohdan while lkB changes his password, in either order."""
    folder = os.path.join(root, "removed-" + ("first" if removal_first else "last"))
    start, user_dir = shared_folder(args, folder, stations)
    a, b = start("lkA"), start("lkB")
    # Each has read the store (its job's rights bound its users) before the
    # other changes it.
    a.run()
    b.run()
    if removal_first:
        a.run("user remove bohdan")
        # What lkB changes of him is not kept, and its line says so.
        b.send("user password bohdan from-b")
        code, err = exit_of(b)
        check(code == 2 and any("the password of bohdan was changed, but the users store" in line and
                                "no longer holds bohdan (another session removed or renamed him)" in line for line in err),
              "the password line after the removal fails in words (exit %d): %r" % (code, err))
    else:
        b.run("user password bohdan from-b")
        a.run("user remove bohdan")
        b.quit()
    a.run("user password alice alice-new")
    a.quit()
    users = stored_users(args, user_dir)
    wanted = {"alice": "alice-new", "bob": "bob-pw"}
    check(users == wanted, "bohdan removed %s: the store holds %r, not %r"
          % ("first" if removal_first else "last", users, wanted))
    a, b = start("lkA"), start("lkB")
    ports = {"lkA": server_on(a), "lkB": server_on(b)}
    expect_logins(args, folder, ports["lkA"], [("bohdan", "from-b", "404"), ("bohdan", "bohdan-pw", "404"),
                                               ("alice", "alice-new", "200")], "lkA after the removal", job="Field")
    expect_logins(args, folder, ports["lkB"], [("bohdan", "from-b", "404"), ("bob", "bob-pw", "200")],
                  "lkB after the removal", job="Field")
    a.quit()
    # lkB's own right still names him (a removal takes his rights out of
    # the job of its session only): its load said so, a warning of the run.
    b.send("quit")
    code, err = exit_of(b)
    check(code == 3 and any('No object "bohdan" of class RemoteUser' in line for line in err),
          "lkB's load named the right of the removed bohdan (exit %d): %r" % (code, err))
    return "bohdan removed %s: stays removed" % ("first" if removal_first else "last")


def holds_open(pid, path):
    """Whether the process has the file at `path` open (a session opens the
    store's lock file only to take it, and closes it with its read or write
    done)."""
    folder = "/proc/%d/fd" % pid
    for fd in os.listdir(folder):
        try:
            if os.readlink(os.path.join(folder, fd)) == path:
                return True
        except OSError:
            pass
    return False


def lock_waits(station, since, store, lock, before):
    """The line a session prints as soon as it finds the store's lock held
    by another process, before it `before` ("reads" or "writes") the
    store: it names the lock and says how long it waits."""
    return station.wait_out(r'^log \d+ -: The users store "%s" is locked by another process \("%s"\): this session '
                            r'waits up to 30 s for it before it %s the store\.$'
                            % (re.escape(store), re.escape(lock), before), since=since)


def held_lock(lock):
    """The store's lock taken by this process, as another session's read
    or write holds it: the descriptor whose closing lets it go."""
    held = os.open(lock, os.O_RDONLY | os.O_CREAT, 0o600)
    fcntl.flock(held, fcntl.LOCK_EX)
    return held


def shared_lock_held(args, root, stations):
    """A start that finds the store's lock held says so at once, and how
    long it waits, and reads the store once the lock is let go; a `user`
    line's write then waits the same way, the store untouched, and goes on
    once the lock is let go."""
    folder = os.path.join(root, "held")
    start, user_dir = shared_folder(args, folder, stations)
    store = os.path.join(user_dir, "Remote_users.yff")
    lock = os.path.realpath(os.path.join(user_dir, "Remote_users.lock"))
    with open(store, "rb") as before:
        stored = before.read()
    held = held_lock(lock)
    try:
        a = start("lkA")
        lock_waits(a, 0, store, lock, "reads")
        check(a.process.poll() is None and holds_open(a.process.pid, lock), "lkA waits for the lock at its start")
    finally:
        os.close(held)
    port = server_on(a)
    expect_logins(args, folder, port, [("alice", "alice-pw", "200"), ("bohdan", "bohdan-pw", "200")],
                  "lkA, which read the store once the lock was let go", job="Field")

    mark = os.path.join(folder, "added")
    held = held_lock(lock)
    try:
        check(not holds_open(a.process.pid, lock), "lkA holds the store's lock file open between lines")
        since = printed(a)
        a.send('user add ebru ebru-pw "Ebru Çelik"', "dump " + mark)
        said = lock_waits(a, since, store, lock, "writes")
        with open(store, "rb") as now:
            check(now.read() == stored and not os.path.exists(mark), "the store was written under the lock held")
        check(holds_open(a.process.pid, lock), "lkA's write ended while the lock was held")
    finally:
        os.close(held)
    deadline = time.time() + TIMEOUT
    while not os.path.exists(mark):
        check(a.process.poll() is None and time.time() < deadline, "the write did not go on: %s" % a.err)
        time.sleep(0.05)
    check(stored_users(args, user_dir).get("ebru") == "ebru-pw", "ebru was written once the lock was let go")
    a.quit()
    return "a start and a write wait for the lock: " + said.group(0)


def shared_lock_outlasted(args, root, stations):
    """The store's lock held by another process for longer than a `user`
    line waits: while the line waits, bohdan, online, gets alice's message
    and alice's login is answered; then the line fails in words, naming the
    lock, the store as it was. The session's end writes erin once the lock
    is let go."""
    folder = os.path.join(root, "outlasted")
    start, user_dir = shared_folder(args, folder, stations)
    store = os.path.join(user_dir, "Remote_users.yff")
    lock = os.path.realpath(os.path.join(user_dir, "Remote_users.lock"))
    a = start("lkA")
    port = server_on(a)
    bohdan = Peer(args, folder, port, "bohdan", "bohdan-pw", "login", "await-message 120", "bye", job="Field")
    stations.append(bohdan)
    a.run("expect-online bohdan")
    with open(store, "rb") as before:
        stored = before.read()
    text = "Καλημέρα, bohdan — 测量 שָׁלוֹם"
    failed = re.compile(r'^kvhost: session: -:\d+: user add erin erin-pw: the user erin was not added: the users '
                        r'store "%s" could not be written: its lock "%s" stayed held by another process for 30 s, '
                        r'as long as a write waits for it \(0x80030021\)$' % (re.escape(store), re.escape(lock)))
    held = held_lock(lock)
    try:
        since = printed(a)
        a.send("user add erin erin-pw")
        lock_waits(a, since, store, lock, "writes")
        alice = Peer(args, folder, port, "alice", "alice-pw", "login", "unicode-message bohdan - " + text, "bye",
                     job="Field")
        stations.append(alice)
        sent = alice.lines()
        got = bohdan.lines()
        # All of it while the line still waits: the lock is held, and the
        # line has not yet failed.
        with a.lock:
            err = list(a.err)
        check(a.process.poll() is None and holds_open(a.process.pid, lock) and not any(failed.match(line)
                                                                                       for line in err),
              "the chat was served while the line waited: %r" % err)
        check(not any(line.startswith("failed") for line in sent), "alice logged in and sent: %r" % sent)
        check("message alice bohdan " + text in got, "bohdan got alice's message while the line waited: %r" % got)
        deadline = time.time() + TIMEOUT
        with a.lock:
            while not any(failed.match(line) for line in a.err):
                check(time.time() < deadline and a.process.poll() is None,
                      "the line did not fail in words: %r" % a.err)
                a.lock.wait(0.5)
        with open(store, "rb") as now:
            check(now.read() == stored, "the store is as it was")
    finally:
        os.close(held)
    code, err = exit_of(a)
    check(code == 2, "the session stopped at its failed line (exit %d): %r" % (code, err))
    # The failed line took erin back: the session's end, the lock let go by
    # then, wrote no account the line said was not added.
    check("erin" not in stored_users(args, user_dir), "the session's end wrote no erin into the store")
    return "a lock held past the wait: chat and a login served meanwhile, the line failed in words"


def shared_both_add(args, root, stations):
    """Both sessions add carol, each with a password of its own: the store
    holds one carol, with the later write's password, and its log names
    her; the next start lets her in with that password alone."""
    folder = os.path.join(root, "both-add")
    start, user_dir = shared_folder(args, folder, stations)
    a, b = start("lkA"), start("lkB")
    a.run()
    b.run()
    a.run('user add carol carol-a "Çağla Ak"', "grant carol")
    since = printed(b)
    b.run('user add carol carol-b "Καρολίνα Βλάχου"', "grant carol")
    carols = [row for row in stored_rows(args, user_dir) if row[0] == "user" and row[1] == "carol"]
    check([row[2] for row in carols] == ["carol-b"], "the store holds one carol, with the later password: %r"
          % [row[1:3] for row in carols])
    said = printed_since(b, since, r"^log 5 -: .*another session added the user carol too")
    a.quit()
    b.quit()
    carols = [row for row in stored_rows(args, user_dir) if row[0] == "user" and row[1] == "carol"]
    check([row[2] for row in carols] == ["carol-b"], "after both ended the store holds one carol, with the later "
          "password: %r" % [row[1:3] for row in carols])
    a = start("lkA")
    port = server_on(a)
    expect_logins(args, folder, port, [("carol", "carol-b", "200"), ("carol", "carol-a", "403")],
                  "lkA started again", job="Field")
    a.quit()
    return "carol added by both: one carol (%s)" % said.group(0)


def run_side_by_side(works):
    """Runs each (key, work) in a thread of its own; `work(stations)` starts
    stations into the list it is given, which are killed when it ends.
    Answers the texts the works answered, in order; raises a Failure naming
    every work that failed, with its stations' last lines."""
    by_key = dict(works)
    return run_phases([key for key, _ in works], lambda key, ours: by_key[key](ours))


def phase_shared(args, root, stations):
    os.makedirs(root)
    works = [(("quit", first), lambda ours, first=first: shared_quits(args, root, first, ours))
             for first in ("lkA", "lkB")]
    works += [(("removed", first), lambda ours, first=first: shared_removal(args, root, first, ours))
              for first in (True, False)]
    works.append((("both-add",), lambda ours: shared_both_add(args, root, ours)))
    return "shared: " + ", ".join(run_side_by_side(works))


def phase_lock(args, root, stations):
    os.makedirs(root)
    works = [(("held",), lambda ours: shared_lock_held(args, root, ours)),
             (("outlasted",), lambda ours: shared_lock_outlasted(args, root, ours))]
    return "lock: " + ", ".join(run_side_by_side(works))


class FifoFedStation(Station):
    """A session whose script is a FIFO, on a user folder it may share: its
    lines come as they come, so a failed line is said and the next one
    runs."""

    def __init__(self, name, folder, registry, kvhost, job, user_dir, env):
        self.fifo = os.path.join(folder, name + ".script")
        os.mkfifo(self.fifo)
        Station.__init__(self, name, folder, registry, kvhost, job, ["--script", self.fifo], user_dir=user_dir,
                         env=env, failed_line=None)
        self.script = os.fdopen(open_fifo_writer(self.fifo, self, "never read its script"), "w", encoding="utf-8",
                                buffering=1)

    def send(self, *lines):
        for line in lines:
            self.script.write(line + "\n")
        self.script.flush()


def prepare_stop_folder(args, folder, stations):
    """Jobs lkA and lkB served under one account; lkA's session made alice,
    mallory and bohdan and granted them. Each case works on a copy."""
    os.makedirs(folder)
    registry, jobs = remote_jobs(args, folder, ("lkA", "lkB"))
    a = Station("lkA", folder, registry, args.kvhost, jobs["lkA"], [], user_dir=os.path.join(folder, "user"))
    stations.append(a)
    a.run("user add alice alice-pw", "user add mallory mallory-pw", "user add bohdan bohdan-pw", "grant alice",
          "grant mallory", "grant bohdan", "save")
    a.quit()


def stop_folder(args, prepared, folder, stations):
    """A copy of the prepared folder as `folder`. Answers a function that
    starts a session of a job there (`options`, `env`, `failed_line` as
    Station's; `fifo`: its script a FIFO), and the user folder."""
    shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
    registry = os.path.join(folder, "registry.reg")
    user_dir = os.path.join(folder, "user")

    def start(name, options=(), env=None, failed_line="stop", fifo=False):
        job = os.path.join(folder, name, "Field.kvp")
        if fifo:
            station = FifoFedStation(name, folder, registry, args.kvhost, job, user_dir, env)
        else:
            station = Station(name, folder, registry, args.kvhost, job, list(options), user_dir=user_dir, env=env,
                              failed_line=failed_line)
        stations.append(station)
        return station

    return start, user_dir


def kept_files(user_dir):
    """The files a stopped session kept its changes of the users in, beside
    the store."""
    return sorted(os.path.join(user_dir, name) for name in os.listdir(user_dir)
                  if re.match(r"^Remote_users\.kept-\d{8}T\d{6}Z-\d+$", name))


def held_at(fifo, station, what, *lines):
    """Makes the hold point's FIFO, sends the station `lines`, and answers
    the FIFO's writer's descriptor once the station waits there."""
    os.mkfifo(fifo)
    station.send(*lines)
    return open_fifo_writer(fifo, station, what)


def let_go(fifo, writer):
    """Lets a station held at the FIFO go on, and holds it there no more."""
    os.unlink(fifo)
    os.close(writer)


# What each change the stopped sessions take is called where its session's
# end keeps it or names it lost.
CHANGE_WORDS = {"password": "alice's new password", "remove": "mallory's removal"}
CHANGE_LINES = {"password": "user password alice alice-new", "remove": "user remove mallory"}
# How each change's line says, at a stop in its wait, what became of it.
STOP_WORDS = {"password": "the password of alice was changed", "remove": "the user mallory was removed"}


def stopped_in_wait(args, root, prepared, form, changes, end, after, stations):
    """Session B on lkA's user folder stopped (SIGSTOP) right after it took
    the users store's lock for a write, held there by its test seam; session
    A (`form`: "stdin", "fifo", a script "file") takes `changes` (keys of
    CHANGE_LINES), the last of them held in its wait for the lock by the
    other seam, where `end` (a signal) comes; those before it wait until the
    lock wait runs out, and fail in words. The line's own words are said at
    the stop, and the end keeps the changes beside the store, which the next
    start applies: the old password is refused, the removed user stays out.
    `after`: "limited" takes A's file-size limit to 0 first (neither the
    store nor the kept file can be written: the end names each change lost);
    "changed" has B change alice's password before A starts again (the kept
    change is not applied, and named); "held" starts A again while B still
    holds the lock (its start reads the store without it after its wait, the
    kept change holds in its collections, and its end writes it)."""
    name = signal.Signals(end).name
    folder = os.path.join(root, "-".join((form,) + tuple(changes) + ((after,) if after else ())))
    start, user_dir = stop_folder(args, prepared, folder, stations)
    store = os.path.join(user_dir, "Remote_users.yff")
    lock = os.path.realpath(os.path.join(user_dir, "Remote_users.lock"))
    wait_fifo = os.path.join(folder, "hold-wait.fifo")
    env = {"KV_TEST_HOLD_USERS_LOCK_WAIT": wait_fifo}
    last = CHANGE_LINES[changes[-1]]
    what = ", ".join(CHANGE_WORDS[change] for change in changes)
    if form == "file":
        ready = os.path.join(folder, "ready")
        script = os.path.join(folder, "script.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(["server on", "dump " + ready, "expect-online bohdan 600", last]) + "\n")
        a = start("lkA", ["--script", script], env=env)
        wait_for_mark(a, ready)
        port = int(a.wait_out(r"^server ports: sip (\d+) ").group(1))
    else:
        a = start("lkA", env=env, fifo=form == "fifo")
        port = server_on(a)
    if after == "limited":
        limit_file_sizes(a)
    hold = os.path.join(folder, "hold-locked.fifo")
    b = start("lkB", env={"KV_TEST_HOLD_USERS_STORE_LOCKED": hold})
    # It reads the store (its grant asks for the users), then holds in the
    # middle of a write.
    b.run("grant alice")
    locked = held_at(hold, b, "never took the users store's lock", "user add odile odile-pw")
    os.kill(b.process.pid, signal.SIGSTOP)
    again = None
    try:
        for change in changes[:-1]:
            since = len(a.err)
            a.send(CHANGE_LINES[change])
            a.wait_err(r"^kvhost: session: .*: %s: %s, but the users store .* its lock .* stayed held by another "
                       r"process for 30 s" % (re.escape(CHANGE_LINES[change]), re.escape(STOP_WORDS[change])),
                       since=since)
        if form == "file":
            os.mkfifo(wait_fifo)
            bohdan = Peer(args, folder, port, "bohdan", "bohdan-pw", "login", "await-message 600", job="Field")
            stations.append(bohdan)
            waiting = open_fifo_writer(wait_fifo, a, "never waited for the users store's lock")
        else:
            waiting = held_at(wait_fifo, a, "never waited for the users store's lock", last)
        sent = time.monotonic()
        a.process.send_signal(end)
        let_go(wait_fifo, waiting)
        took, err = ended(a, 130, sent)
        said = re.compile(r'^kvhost: session: \S+:\d+: %s: %s, but the users store "%s" could not be written: %s '
                          r'came while the write waited for its lock "%s", which another process holds; '
                          % (re.escape(last), re.escape(STOP_WORDS[changes[-1]]), re.escape(store), name,
                             re.escape(lock)))
        check(any(said.match(line) for line in err), "the line cut short by %s said its words: %r" % (name, err))
        kept = kept_files(user_dir)
        if after == "limited":
            check(not kept, "no kept file under a file-size limit of 0: %r" % kept)
            lost = "kvhost: warning: alice's new password is not in the users store \"%s\": after a restart the " \
                   "old one logs in again" % store
            check(lost in err, "the end named alice's new password lost: %r" % err)
        else:
            check(len(kept) == 1 and stat.S_IMODE(os.stat(kept[0]).st_mode) == 0o600,
                  "the end kept the changes in one file of mode 0600 beside the store: %r" % kept)
            check(any(line.startswith("kvhost: warning: the users store \"%s\" was not written" % store) and
                      ("kept in \"%s\"" % kept[0]) in line and ("(%s)" % what) in line for line in err),
                  "the end said where it kept %s: %r" % (what, err))
        if after == "held":
            # Its start waits the 30 s a read waits for the lock, then reads
            # the store without it: the kept change holds before anyone is
            # served.
            again = start("lkA")
            port = server_on(again)
            printed_since(again, 0, r'^log \d+ -: The changes a stopped session kept in "%s" hold in this session '
                          r'\(%s\); the users store "%s" takes them at its next write\.$'
                          % (re.escape(kept[0]), re.escape(what), re.escape(store)))
            expect_logins(args, folder, port, [("alice", "alice-new", "200"), ("alice", "alice-pw", "403")],
                          "started again while B holds the lock", job="Field")
            check(kept_files(user_dir) == kept and stored_users(args, user_dir)["alice"] == "alice-pw",
                  "the kept file waits for a write of the store")
    finally:
        os.kill(b.process.pid, signal.SIGCONT)
        let_go(hold, locked)
    b.run()
    users = stored_users(args, user_dir)
    check(users["alice"] == "alice-pw" and "mallory" in users and users.get("odile") == "odile-pw",
          "the store holds what B wrote, and alice and mallory as they were: %r" % users)
    if after == "changed":
        b.run("user password alice from-b")
    b.quit()

    if again is None:
        again = start("lkA")
        port = server_on(again)
        tries = {"password": [("alice", "alice-new", "200"), ("alice", "alice-pw", "403")],
                 "remove": [("mallory", "mallory-pw", "404")]}
        wanted = [one for change in changes for one in tries[change]]
        if after == "limited":
            wanted = [("alice", "alice-pw", "200"), ("alice", "alice-new", "403")]
        elif after == "changed":
            wanted = [("alice", "from-b", "200"), ("alice", "alice-new", "403"), ("alice", "alice-pw", "403")]
        expect_logins(args, folder, port, wanted + [("bohdan", "bohdan-pw", "200")], "after %s in the wait" % name,
                      job="Field")
        if after == "changed":
            printed_since(again, 0, r'^log \d+ -: The users store "%s" did not take alice\'s new password, kept in '
                          r'"%s": another session changed the user alice since' % (re.escape(store),
                                                                                    re.escape(kept[0])))
        elif after != "limited":
            printed_since(again, 0, r'^log \d+ -: The users store "%s" took the changes a stopped session kept in '
                          r'"%s": %s\.$' % (re.escape(store), re.escape(kept[0]), re.escape(what)))
    # A stop abandons the job's save: a removal's deleted right is not in the
    # job's file (the end named it), and its load names the right that
    # refers to nobody now, a warning of the run.
    again.send("quit")
    code, err = exit_of(again)
    if "remove" in changes:
        check(code == 3 and any('No object "mallory" of class RemoteUser' in line for line in err),
              "lkA's load named mallory's right (exit %d): %r" % (code, err))
    else:
        check(code == 0, "lkA started again quit (exit %d): %r" % (code, err))
    check(not kept_files(user_dir), "the kept file is gone once the store holds its changes")
    users = stored_users(args, user_dir)
    password = {"limited": "alice-pw", "changed": "from-b"}.get(after, "alice-new" if "password" in changes
                                                                else "alice-pw")
    check(users.get("alice") == password and ("mallory" in users) == ("remove" not in changes),
          "the store holds what the next start let in: %r" % users)
    return "%s %s %s%s: %.1f s" % (form, "+".join(changes), name, " " + after if after else "", took)


def phase_stopped(args, root, stations):
    prepared = os.path.join(root, "prepared")
    prepare_stop_folder(args, prepared, stations)
    cases = [("stdin", ("password",), signal.SIGTERM, None), ("fifo", ("remove",), signal.SIGTERM, None),
             ("file", ("password",), signal.SIGINT, "changed"), ("fifo", ("password", "remove"), signal.SIGTERM, None),
             ("stdin", ("password",), signal.SIGTERM, "limited"), ("stdin", ("password",), signal.SIGTERM, "held")]
    works = [(case, lambda ours, case=case: stopped_in_wait(args, root, prepared, *case, ours)) for case in cases]
    return "stopped: " + ", ".join(run_side_by_side(works))


def dumped_rights(args, registry, job, user_dir):
    """The names of the rights the job's file holds, as `project dump` lists
    them; the load must bring no warning."""
    env = dict(os.environ, KV_USER_DIR=user_dir + "/")
    dump = subprocess.run([args.kvhost, "--registry", registry, "--quiet", "project", "dump", job],
                          capture_output=True, text=True, timeout=TIMEOUT, env=env)
    check(dump.returncode == 0 and not dump.stderr, "the job %s loads without a word (exit %d): %s"
          % (job, dump.returncode, dump.stderr))
    return sorted(re.findall(r"^RemoteUsersRights\t(.*)$", dump.stdout, re.M))


def opens_as_server(args, registry, job, folder, user_dir):
    """Whether a session that runs nothing but `quit` starts the job's server
    as it opens the job: the job's file holds the server switched on."""
    run = os.path.join(folder, "quit-run")
    os.makedirs(run, exist_ok=True)
    os.chmod(run, 0o700)
    env = dict(os.environ, KV_USER_DIR=user_dir + "/", KV_RUN_DIR=run, HOME=folder, XDG_RUNTIME_DIR=run,
               XDG_DATA_HOME=os.path.join(folder, "data"))
    result = subprocess.run([args.kvhost, "--registry", registry, "--quiet", "session", "--job", job, "--address",
                             "127.0.0.1", "--server-port", "0", "--client-port", "0", "--file-port", "0",
                             "--file-tmp", os.path.join(folder, "FileTmp")],
                            input="quit\n", capture_output=True, text=True, timeout=TIMEOUT, env=env)
    check(result.returncode == 0, "a session of %s ran `quit` (exit %d): %s" % (job, result.returncode, result.stderr))
    return "Remote Server started" in result.stdout


CAROL_LINES = ["server on", "user add carol carol-pw", "grant carol"]


def rights_end(args, prepared, root, form, end, stations):
    """carol added and granted while the server runs, never saved; the
    session of `form` ("file", "stdin", "fifo") ends by `end` ("quit" or a
    signal). She logs in at the next start."""
    name = "quit" if end == "quit" else signal.Signals(end).name
    folder, registry, job, user_dir = copied(prepared, root, "%s-%s" % (form, name))
    mark = os.path.join(folder, "server", "granted")
    if form == "file":
        script = os.path.join(folder, "script.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(CAROL_LINES + ["dump " + mark, "sleep 60000"]) + "\n")
        server = Station("server", folder, registry, args.kvhost, job, ["--script", script])
    elif form == "stdin":
        server = Station("server", folder, registry, args.kvhost, job, [])
    else:
        server = ScriptedStation("server", folder, args, registry, job)
    stations.append(server)
    if form != "file":
        server.run(*CAROL_LINES)
    if form == "file":
        wait_for_mark(server, mark)
    err = end_station(server, end)
    check(not any("not saved" in line or "not yet saved" in line for line in err),
          "carol's right was saved as it was given: %r" % err)
    check(dumped_rights(args, registry, job, user_dir) == ["carol"], "the job's file holds carol's right")
    check(not opens_as_server(args, registry, job, folder, user_dir), "the job's file kept its server switched off")
    again = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(again)
    port = server_on(again)
    expect_logins(args, folder, port, [("carol", "carol-pw", "200")], "after %s of a %s session" % (name, form))
    again.quit()
    return "%s %s" % (form, name)


def rights_removed_account(args, prepared, root, stations):
    """mallory's right taken out of the job by `user remove` without `save`:
    a new account of his name is refused until it is granted."""
    folder, registry, job, user_dir = copied(prepared, root, "mallory")

    def start():
        station = Station("server", folder, registry, args.kvhost, job, [])
        stations.append(station)
        return station

    server = start()
    server.run("user add mallory mallory-pw", "grant mallory", "save")
    server.quit()
    server = start()
    server.run("user remove mallory")
    server.quit()
    check(not any("not saved" in line for line in server.err), "the removal was saved: %r" % server.err)
    check(dumped_rights(args, registry, job, user_dir) == [], "the job's file holds no right of mallory's")
    server = start()
    server.run("user add mallory other-pw")
    port = server_on(server)
    expect_logins(args, folder, port, [("mallory", "other-pw", "404")], "mallory's new account, not granted")
    server.quit()
    server = start()
    port = server_on(server)
    expect_logins(args, folder, port, [("mallory", "other-pw", "404")], "mallory's new account at the next start")
    server.run("grant mallory")
    expect_logins(args, folder, port, [("mallory", "other-pw", "200")], "mallory's new account, granted")
    server.quit()
    return "mallory refused until granted"


def rights_import_waits(args, prepared, root, end, stations):
    """A grant while an imported change file waits in `in.buffer`: the job is
    not saved under the import, the line says the right is not yet saved,
    and the end (`end`: quit, SIGTERM, SIGINT) names it."""
    name = "quit" if end == "quit" else signal.Signals(end).name
    folder, registry, job, user_dir = copied(prepared, root, "import-" + name)
    change = os.path.join(folder, "change-1.part")
    subprocess.run([args.sample_job, "--change-adding-point", "DEMO-1", change], check=True, timeout=TIMEOUT)
    with open(job, "rb") as before:
        job_bytes = hashlib.sha256(before.read()).hexdigest()
    lines = ["server on", "place-in %s change-1.xml" % change, "expect-point DEMO-1 30",
             'user add dora dora-pw "Đoàn Thị Dậu"', "grant dora"]
    mark = os.path.join(folder, "server", "granted")
    if end == signal.SIGINT:
        script = os.path.join(folder, "script.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(lines + ["dump " + mark, "sleep 60000"]) + "\n")
        server = Station("server", folder, registry, args.kvhost, job, ["--script", script])
        stations.append(server)
        wait_for_mark(server, mark)
    else:
        server = Station("server", folder, registry, args.kvhost, job, [])
        stations.append(server)
        server.run(*lines)
    # The words come as the line runs, but this script reads the session's
    # standard error in a thread of its own, which a loaded machine may run
    # after the line's mark is there: they are waited for.
    said = server.wait_err(r"dora's right given: not yet saved").string
    check("in.buffer" in said and said.startswith("kvhost: warning: session: ") and "grant dora" in said,
          "the grant said that it is not yet saved, and why: %r" % said)
    err = end_station(server, end)
    check(len([line for line in err if "dora's right given: not yet saved" in line]) == 1,
          "the grant said once that it is not yet saved: %r" % err)
    named = [line for line in err if "was not saved with the rights changed in this session: dora's right given"
             in line]
    check(len(named) == 1 and named[0].startswith("kvhost: warning: "),
          "the end (%s) named dora's unsaved right on standard error: %r" % (name, err))
    logged = [line for line in all_out(server) if line.startswith("log 4 Remote Server: The job ")
              and "dora's right given" in line]
    check(len(logged) == 1, "the end (%s) named dora's unsaved right in the server's log" % name)
    with open(job, "rb") as after:
        check(hashlib.sha256(after.read()).hexdigest() == job_bytes, "the job's file is as it was")
    check(dumped_rights(args, registry, job, user_dir) == [], "the job's file holds no right of dora's")
    # The next start imports the change file again, and dora is not let in.
    again = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(again)
    port = server_on(again)
    again.run("expect-point DEMO-1 30")
    expect_logins(args, folder, port, [("dora", "dora-pw", "404")], "dora, whose right was not saved")
    again.quit()
    return "import waits, " + name


def rights_while_importing(args, prepared, root, stations):
    """One server's session: a grant while its import of a received change
    file is under way (the import held by its test seam) is not saved, the
    job's file as it was; after the import and `save`, a grant is saved at
    once; a grant while the session may write no byte to a file (a
    file-size limit of 0) fails its line in words."""
    folder, registry, job, user_dir = copied(prepared, root, "while-importing")
    change = os.path.join(folder, "change-1.part")
    subprocess.run([args.sample_job, "--change-adding-point", "DEMO-1", change], check=True, timeout=TIMEOUT)
    hold = os.path.join(folder, "hold-import.fifo")
    os.mkfifo(hold)
    server = Station("server", folder, registry, args.kvhost, job, [], env={"KV_TEST_HOLD_EXCHANGE_IMPORT": hold})
    stations.append(server)
    server.run("server on", "user add dora dora-pw", "user add erin erin-pw", "user add carol carol-pw")
    with open(job, "rb") as before:
        job_bytes = hashlib.sha256(before.read()).hexdigest()
    server.run("place-in %s change-1.xml" % change)
    # The import's worker holds the FIFO open from here on, until this end
    # of it is closed.
    held = open_fifo_writer(hold, server, "never held the import of change-1.xml")
    try:
        since = len(server.err)
        server.run("grant dora")
        said = server.wait_err(r"dora's right given: not yet saved", since=since).string
        check("a session of work (an import) is under way in the job" in said,
              "the grant during the import said that it is not yet saved, and why: %r" % said)
        with open(job, "rb") as after:
            check(hashlib.sha256(after.read()).hexdigest() == job_bytes,
                  "the job's file is as it was while the import runs")
    finally:
        os.close(held)
    since = len(server.err)
    server.run("expect-point DEMO-1 30", "save", "grant erin")
    with server.lock:
        check(not any("not yet saved" in line for line in server.err[since:]),
              "the grant after the import and `save` was saved at once: %r" % server.err[since:])
    limit_file_sizes(server)
    server.send("grant carol", "quit")
    code, err = exit_of(server)
    wanted = re.compile(r"^kvhost: session: -:\d+: grant carol: carol's right given, but the job %s could not be "
                        r"written to keep it: .*File too large.*; it holds in this session, a `save` line keeps it, "
                        r"and the session's end names it while it is not saved$" % re.escape(job))
    check(code == 2 and any(wanted.match(line) for line in err),
          "the grant whose job could not be written failed in words (exit %d): %r" % (code, err))
    check(len([line for line in err if "dora's right given: not yet saved" in line]) == 1,
          "the grant during the import said once that it is not yet saved: %r" % err)
    rights = dumped_rights(args, registry, job, user_dir)
    check(rights == ["dora", "erin"], "the job's file holds the rights of dora and erin, not carol's: %r" % rights)
    return "grants during an import, after save, unwritable"


def phase_rights(args, root, stations):
    prepared = os.path.join(root, "prepared")
    os.makedirs(prepared)
    remote_jobs(args, prepared, ("server",))
    ends = [("stdin", "quit"), ("file", signal.SIGTERM), ("stdin", signal.SIGTERM), ("fifo", signal.SIGTERM),
            ("file", signal.SIGKILL)]
    works = [(("end",) + case, lambda ours, case=case: rights_end(args, prepared, root, *case, ours))
             for case in ends]
    works.append((("mallory",), lambda ours: rights_removed_account(args, prepared, root, ours)))
    works += [(("import", end), lambda ours, end=end: rights_import_waits(args, prepared, root, end, ours))
              for end in ("quit", signal.SIGTERM, signal.SIGINT)]
    works.append((("importing",), lambda ours: rights_while_importing(args, prepared, root, ours)))
    return "rights: " + ", ".join(run_side_by_side(works))


def removed_and_saved(args, prepared, root, stations):
    """`user remove bohdan`, then `save`: the job lists no right naming him,
    and a load of it says nothing."""
    folder, registry, job, user_dir = copied(prepared, root, "bohdan")
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user add bohdan bohdan-pw", "user add alice alice-pw", "grant bohdan", "grant alice", "save")
    server.quit()
    check(dumped_rights(args, registry, job, user_dir) == ["alice", "bohdan"], "bohdan and alice are granted")
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user remove bohdan", "save")
    server.quit()
    check(dumped_rights(args, registry, job, user_dir) == ["alice"], "the saved job lists no right naming bohdan")
    return "removed and saved: no right of bohdan"


def add_unwritable(args, prepared, root, stations):
    """`user add erin` while the process may write no byte to a file: the
    line fails, naming the store and why, and erin is not added; the store
    keeps what it held."""
    folder, registry, job, user_dir = copied(prepared, root, "unwritable")
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user add alice alice-pw")
    limit_file_sizes(server)
    server.send("user add erin erin-pw")
    code, err = exit_of(server)
    store = os.path.join(user_dir, "Remote_users.yff")
    wanted = re.compile(r'^kvhost: session: -:\d+: user add erin erin-pw: the user erin was not added: the users '
                        r'store "%s" could not be written: File too large \(0xA007001B\)$' % re.escape(store))
    check(code == 2 and any(wanted.match(line) for line in err),
          "user add under a file-size limit of 0 fails in words (exit %d): %r" % (code, err))
    check(stored_users(args, user_dir) == {"alice": "alice-pw"}, "the store holds alice alone")
    return "user add: the unwritable store said"


def stale_right_cleared(args, prepared, root, stations):
    """A right of the job naming a user another job's session removed (as
    an earlier build left them after any removal) is cleared as the docs
    say: `user add` and `user remove` of that name in a session of the job."""
    folder, registry, job, user_dir = copied(prepared, root, "stale")
    other_job = os.path.join(folder, "other", "South.kvp")
    os.makedirs(os.path.dirname(other_job))
    run_kvhost(args, registry, "project", "new", other_job, "--point", "P1")
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user add mallory mallory-pw", "grant mallory", "save")
    server.quit()
    other = Station("other", folder, registry, args.kvhost, other_job, [], user_dir=user_dir)
    stations.append(other)
    other.run("user remove mallory")
    other.quit()
    server = Station("server", folder, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user add mallory any-pw", "user remove mallory")
    server.send("quit")
    code, err = exit_of(server)
    check(code == 3 and any('No object "mallory" of class RemoteUser' in line for line in err),
          "the job's load named the stale right (exit %d): %r" % (code, err))
    check(dumped_rights(args, registry, job, user_dir) == [], "the stale right of mallory is gone from the file")
    return "a stale right cleared"


def phase_removed(args, root, stations):
    prepared = os.path.join(root, "prepared")
    os.makedirs(prepared)
    remote_jobs(args, prepared, ("server",))
    works = [(("removed",), lambda ours: removed_and_saved(args, prepared, root, ours)),
             (("unwritable",), lambda ours: add_unwritable(args, prepared, root, ours)),
             (("stale",), lambda ours: stale_right_cleared(args, prepared, root, ours))]
    return "removed: " + ", ".join(run_side_by_side(works))


def scenario(args, root, stations):
    return [globals()["phase_" + name](args, os.path.join(root, name), stations) for name in args.phases]


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "users-reader", "sample-job"), PHASES)
    return run_scenario(scenario, args, "kvusers-", lambda held: "remote users: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
