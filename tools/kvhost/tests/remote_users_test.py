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
  standing still in read() on it, ended by SIGTERM; a script file ended by
  SIGINT while it waits for a user who never comes online (a wait cut
  short is no failing line). In the last three the store can no longer be written
  when the signal comes (`prlimit --pid` takes the file-size limit to 0):
  the session ends at once with 130 and says that the users store could not
  be saved, and why. Each time, a new server on the same user folder lets
  alice and carol log in. A `user add` cut in the middle of its write (the
  storage's exit seam, as a kill would cut it) leaves the store it found.

Usage: remote_users_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --users-reader USERS_READER [--phases PHASE,...]
"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (TIMEOUT, Failure, Peer, ScriptedStation, Station, check, phase_arguments,  # noqa: E402
                             remote_jobs, run_scenario, server_on)

PHASES = ("granted", "kept")
PASSWORDS = {"alice": "secret-a", "carol": "secret-c"}
# The script: users made and granted, saved, the server on, then a
# long wait in which the signal comes (the mark says the wait began).
KEPT_LINES = ["user add alice secret-a", "grant alice", "save", "user add carol secret-c", "grant carol", "save",
              "server on"]
REFUSED = "Remote Client not connected: the login was refused: "


def stored_users(args, user_dir):
    """{name: password} of the users store in `user_dir`, as the reader
    written from the storage format reads it."""
    path = os.path.join(user_dir, "Remote_users.yff")
    if not os.path.exists(path):
        return {}
    read = subprocess.run(["/usr/bin/python3", args.users_reader, path], capture_output=True, text=True)
    check(read.returncode == 0, "the users store reads back: " + read.stderr)
    return {fields[1]: fields[2] for fields in (line.split("\t") for line in read.stdout.splitlines())
            if fields[0] == "user"}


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


def limit_file_sizes(station):
    subprocess.run(["prlimit", "--pid", str(station.process.pid), "--fsize=0"], check=True)


def kept_case(args, prepared, root, form, signal_number, wait, stations):
    """A session of `form` ("file", "stdin", "fifo") runs KEPT_LINES, then
    `wait` (a line that waits, or None), and is ended by `signal_number`."""
    folder = os.path.join(root, "%s-%s" % (form, signal.Signals(signal_number).name))
    shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
    registry = os.path.join(folder, "registry.reg")
    job = os.path.join(folder, "server", "North.kvp")
    mark = os.path.join(folder, "server", "waiting")
    name = signal.Signals(signal_number).name
    # The script ends on a disk that takes the store; the others
    # find the store no longer written when the signal comes.
    limited = form != "file" or signal_number == signal.SIGINT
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
    else:
        server = ScriptedStation("server", folder, args, registry, job)
        stations.append(server)
        server.run(*KEPT_LINES)
        # Its loop stands still: the session waits in read() for a line
        # that never comes.
        server.wait_standing_still()
    deadline = time.time() + TIMEOUT
    while wait is not None and not os.path.exists(mark):
        check(server.process.poll() is None and time.time() < deadline,
              "the script did not reach its wait: %s" % "\n".join(server.err))
        time.sleep(0.05)
    if limited:
        limit_file_sizes(server)
    sent = time.monotonic()
    server.process.send_signal(signal_number)
    took, err = ended(server, -signal.SIGKILL if signal_number == signal.SIGKILL else 130, sent)
    # A wait the signal cut short is no failing line.
    check(not any(line.startswith("kvhost: session:") for line in err), "a line was said to fail: %r" % err)
    if limited:
        unsaved_store_said(err, name, took)
    check(set(stored_users(args, os.path.join(folder, "server", "user"))) == {"alice", "carol"},
          "after %s of a %s session the store holds alice and carol" % (name, form))
    logins(args, folder, registry, job, stations)
    return "%s %s %.1f s" % (form, name, took)


def cut_add(args, prepared, root, stations):
    """`user add carol` after alice is in the store, its write cut part-way
    by the storage's exit seam: the store still holds alice alone."""
    folder = os.path.join(root, "cut")
    shutil.copytree(prepared, folder, symlinks=True, ignore=shutil.ignore_patterns("*.sock", "mark-*"))
    registry = os.path.join(folder, "registry.reg")
    job = os.path.join(folder, "server", "North.kvp")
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
             ("stdin", signal.SIGTERM, "expect-online nobody 600"), ("fifo", signal.SIGTERM, None)]
    held, failed = {}, {}

    def run(key, work):
        ours = []
        try:
            held[key] = work(ours)
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            failed[key] = "%s: %s\n%s" % (key, failure, "\n".join(
                "---- %s stdout\n%s\n---- stderr\n%s" % (s.name, "\n".join(s.out[-25:]), "\n".join(s.err[-10:]))
                for s in ours if isinstance(s, Station)))
        finally:
            for station in ours:
                station.kill()

    works = [(case, lambda ours, case=case: kept_case(args, prepared, root, *case, ours)) for case in cases]
    works.append((("cut",), lambda ours: cut_add(args, prepared, root, ours)))
    threads = [threading.Thread(target=run, args=work) for work in works]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not failed, "\n".join(failed[key] for key, _ in works if key in failed))
    return "kept: " + ", ".join(held[key] for key, _ in works)


def scenario(args, root, stations):
    return [globals()["phase_" + name](args, os.path.join(root, name), stations) for name in args.phases]


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer", "users-reader"), PHASES)
    return run_scenario(scenario, args, "kvusers-", lambda held: "remote users: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
