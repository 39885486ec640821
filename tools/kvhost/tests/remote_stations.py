#!/usr/bin/python3
"""The stations of the remote-collaboration scripts: `kvhost session`
processes on loopback driven line by line through standard input, and the
one way each script reports how it ended.

A script's scenario raises Failure (or lets a kvhost call's error through);
run_scenario prints what failed and, for each station, what it printed, then
answers the exit code.
"""
import argparse
import errno
import fcntl
import glob
import hashlib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

# CTest ends an entry at its timeout, which CMake hands the script
# (KV_ENTRY_SECONDS). What a script waits for is its own work, and a busy
# machine may take long over any step of it: no step has a bound of its
# own, each waits until a little before the entry's end at most, so that
# one that hangs still fails in words, saying which. By hand, an hour.
ENTRY_SECONDS = float(os.environ.get("KV_ENTRY_SECONDS") or 3600)
ENTRY_END = time.monotonic() + ENTRY_SECONDS - max(15.0, ENTRY_SECONDS / 10)

# A bound some scripts still give steps of their own; the stations here
# wait by seconds_left() instead.
TIMEOUT = 60


def seconds_left(seconds=None):
    """How long a step may wait: until a little before the entry's end, and
    no longer than `seconds` when given."""
    left = max(0.0, ENTRY_END - time.monotonic())
    return left if seconds is None else min(seconds, left)


class Failure(Exception):
    pass


class Station:
    """One `kvhost session` process: lines go to its standard input, its
    standard output and error are collected as they come."""

    def __init__(self, name, root, registry, kvhost, job, options, user_dir=None, env=None, wrapper=(),
                 server_port=0, failed_line="stop", stdin=None, quiet=True, stderr=None):
        """`env` adds to the process's environment; `wrapper` goes before
        kvhost on its command line (a `prlimit` that limits it); the server
        listens on `server_port` (0: any free port). A line that fails ends
        the session (`failed_line` "stop", as a script file does), so that
        run() sees it fail; "go-on" says it and runs the next line, and None
        leaves the session to its form's own behaviour (lines that come as
        they come go on). `stdin`: a file the session reads as its standard
        input instead of the pipe that send() writes. `quiet`: without
        progress on standard error (--quiet). `stderr`: a descriptor the
        session writes its standard error to (a terminal's) instead of the
        pipe read into err."""
        self.name = name
        self.folder = os.path.join(root, name)
        self.user_dir = user_dir or os.path.join(self.folder, "user")
        self.file_tmp = os.path.join(self.folder, "FileTmp")
        for folder in (self.user_dir, os.path.join(self.folder, "run")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(self.folder, "run"), 0o700)
        added = env or {}
        env = dict(os.environ)
        env.update(added)
        env.update({
            "KV_USER_DIR": self.user_dir + "/",
            "KV_RUN_DIR": os.path.join(self.folder, "run"),
            "HOME": self.folder,
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "run"),
        })
        self.marks = 0
        # Lines are read as UTF-8; a byte that is none stays in the line as
        # a lone surrogate (U+DC80 to U+DCFF), for a script to find.
        self.out = []
        self.err = []
        self.lock = threading.Condition()
        command = list(wrapper) + [kvhost, "--registry", registry] + (["--quiet"] if quiet else []) + \
            ["session", "--job", job, "--address", "127.0.0.1", "--server-port", str(server_port),
             "--client-port", "0", "--file-port", "0", "--file-tmp", self.file_tmp] + \
            (["--failed-line", failed_line] if failed_line else []) + options
        # Marks of an earlier process of the folder are no marks of this one.
        for mark in glob.glob(os.path.join(self.folder, "mark-*")):
            os.unlink(mark)
        self.process = subprocess.Popen(command, stdin=stdin or subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr if stderr is not None else subprocess.PIPE, cwd=self.folder,
                                        env=env, text=True, bufsize=1, encoding="utf-8", errors="surrogateescape")
        # The streams read to their end (the process closed them).
        self.closed = set() if stderr is None else {"err"}
        streams = (("out", self.process.stdout, self.out), ("err", self.process.stderr, self.err))
        for name, stream, lines in streams:
            if stream is not None:
                threading.Thread(target=self._read, args=(name, stream, lines), daemon=True).start()

    def _read(self, name, stream, lines):
        for line in stream:
            with self.lock:
                lines.append(line.rstrip("\n"))
                self.lock.notify_all()
        with self.lock:
            self.closed.add(name)
            self.lock.notify_all()

    def all_err(self, seconds=None):
        """Standard error whole, once the process closed it (it ended)."""
        seconds = seconds_left(seconds)
        deadline = time.time() + seconds
        with self.lock:
            while "err" not in self.closed:
                left = deadline - time.time()
                if left <= 0:
                    raise Failure("%s did not close its standard error in %d s" % (self.name, seconds))
                self.lock.wait(min(left, 0.2))
            return list(self.err)

    def send(self, *lines):
        for line in lines:
            try:
                self.process.stdin.write(line + "\n")
                self.process.stdin.flush()
            except BrokenPipeError:
                raise Failure("%s has ended: %s" % (self.name, "\n".join(self.err)))

    def run(self, *lines, seconds=None):
        """Sends the lines and waits until all of them held: a marker file
        the session writes after them (a `dump` line) shows it."""
        self.marks += 1
        mark = os.path.join(self.folder, "mark-%d" % self.marks)
        self.send(*lines, "dump " + mark)
        seconds = seconds_left(seconds)
        deadline = time.time() + seconds
        while not os.path.exists(mark):
            if self.process.poll() is not None:
                raise Failure("%s stopped at %r (exit %s): %s"
                              % (self.name, lines, self.process.returncode, "\n".join(self.err)))
            if time.time() > deadline:
                raise Failure("%s did not get through %r in %d s" % (self.name, lines, seconds))
            time.sleep(0.05)

    def wait_out(self, pattern, seconds=None, since=0):
        """The first line of standard output from line `since` on matching
        `pattern`: its match."""
        seconds = seconds_left(seconds)
        deadline = time.time() + seconds
        expression = re.compile(pattern)
        with self.lock:
            while True:
                for line in self.out[since:]:
                    match = expression.search(line)
                    if match:
                        return match
                left = deadline - time.time()
                if left <= 0 or self.process.poll() is not None:
                    raise Failure("%s printed no line like %r in %d s:\n%s\n%s"
                                  % (self.name, pattern, seconds, "\n".join(self.out[since:][-60:]),
                                     "\n".join(self.err[-20:])))
                self.lock.wait(min(left, 0.2))

    def wait_err(self, pattern, seconds=None, since=0):
        """The first line of standard error from line `since` on matching
        `pattern`: its match."""
        seconds = seconds_left(seconds)
        deadline = time.time() + seconds
        expression = re.compile(pattern)
        with self.lock:
            while True:
                for line in self.err[since:]:
                    match = expression.search(line)
                    if match:
                        return match
                left = deadline - time.time()
                if left <= 0 or self.process.poll() is not None:
                    raise Failure("%s said no line like %r in %d s:\n%s"
                                  % (self.name, pattern, seconds, "\n".join(self.err[since:][-20:])))
                self.lock.wait(min(left, 0.2))

    def quit(self):
        self.send("quit")
        try:
            code = self.process.wait(seconds_left())
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("%s did not quit" % self.name)
        if code != 0:
            raise Failure("%s exited %d: %s" % (self.name, code, "\n".join(self.err)))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class ScriptedStation(Station):
    """A `kvhost session` whose script is the FIFO `fifo`: between lines its
    loop runs, as at standard input. With `stands_still` (the session's test
    seam KV_TEST_SCRIPT_STANDS_STILL) its user-interface thread waits in
    read() on the FIFO instead, and nothing of the job's windows runs until
    the next line comes: a test holds the window still at a known point."""

    def __init__(self, name, root, args, registry, job, stands_still=False, failed_line="stop", env=None):
        self.fifo = os.path.join(root, name + ".script")
        if not os.path.exists(self.fifo):
            os.mkfifo(self.fifo)
        added = dict(env or {})
        if stands_still:
            added["KV_TEST_SCRIPT_STANDS_STILL"] = "1"
        Station.__init__(self, name, root, registry, args.kvhost, job, ["--script", self.fifo], env=added,
                         failed_line=failed_line)
        # Marks of an earlier process of the folder are no marks of this one.
        for mark in glob.glob(os.path.join(self.folder, "mark-*")):
            os.unlink(mark)
        self.script = self._open_script()

    def _open_script(self):
        fd = open_fifo_writer(self.fifo, self, "never read its script")
        return os.fdopen(fd, "w", encoding="utf-8", buffering=1)

    def send(self, *lines):
        for line in lines:
            self.script.write(line + "\n")
        self.script.flush()

    def close_script(self):
        self.script.close()

    def wait_standing_still(self):
        """Waits until the main (user-interface) thread is blocked reading the
        script: /proc shows it in read() on the FIFO's descriptor."""
        pid = self.process.pid
        fifo = os.path.realpath(self.fifo)
        deadline = time.time() + seconds_left()
        while time.time() < deadline:
            descriptors = [int(fd) for fd in os.listdir("/proc/%d/fd" % pid)
                           if os.path.realpath("/proc/%d/fd/%s" % (pid, fd)) == fifo]
            with open("/proc/%d/syscall" % pid) as syscall:
                words = syscall.read().split()
            if len(words) > 1 and words[0] == "0" and int(words[1], 16) in descriptors:
                return
            time.sleep(0.01)
        raise Failure("%s never stood still reading its script" % self.name)

    def end(self, expected):
        self.close_script()
        try:
            code = self.process.wait(seconds_left())
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end" % self.name)
        check(code == expected, "%s exited %d, not %d: %s" % (self.name, code, expected, "\n".join(self.err)))


class Peer:
    """The Python peer of tools/sip-peer as a user of the job North (or
    `job`), its steps run in the background; lines() waits for its report."""

    def __init__(self, args, folder, port, user, password, *steps, job="North", bind=None):
        """`bind`: the loopback address it sends from (127.0.0.22, as
        another machine of the user's would); 127.0.0.1 when None."""
        self.name, self.user = "peer " + user, user
        self.out, self.err = [], []
        self.report = os.path.join(folder, "%s-%d.txt" % (user, time.monotonic_ns()))
        command = ["/usr/bin/python3", args.sip_peer, "--port", str(port), "--job", job, "--user", user,
                   "--password", password, "--report", self.report]
        if bind:
            command += ["--bind", bind]
        for step in steps:
            command += ["--step", step]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def lines(self, seconds=None):
        try:
            output, _ = self.process.communicate(timeout=seconds_left(seconds))
        except subprocess.TimeoutExpired:
            self.process.kill()
            output, _ = self.process.communicate()
        if not os.path.exists(self.report):
            raise Failure("the peer %s wrote no report: %s" % (self.user, output))
        with open(self.report, encoding="utf-8") as report:
            return [line.rstrip("\n") for line in report]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def answers(lines, prefix):
    """The answer of each message of the Python peer's send-many step, from
    its report: {number: code}."""
    found = {}
    for line in lines:
        match = re.match(r"^answer %s (\d+) (\S+)$" % re.escape(prefix), line)
        if match:
            found[int(match.group(1))] = match.group(2)
    return found


def open_fifo_writer(fifo, station, what):
    """The FIFO `fifo` opened for writing once `station`, its reader, has
    opened it (a descriptor that blocks); `what` says in a failure what the
    station did not do."""
    deadline = time.time() + seconds_left()
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as error:
            if error.errno != errno.ENXIO or time.time() > deadline or station.process.poll() is not None:
                raise Failure("%s %s: %s" % (station.name, what, "\n".join(station.err)))
            time.sleep(0.02)
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    return fd


def printed(station):
    """How many lines of standard output the station printed so far."""
    with station.lock:
        return len(station.out)


def lines_since(station, start, pattern):
    """The station's lines of standard output from line `start` on that
    match `pattern`."""
    expression = re.compile(pattern)
    with station.lock:
        return [line for line in station.out[start:] if expression.search(line)]


def session_history(station, user, seconds=10):
    """The rows that `history USER` prints on the station, each split into
    its cells; the rows come after their count, so it waits for them all
    (at most `seconds` after the count)."""
    start = printed(station)
    station.run("history " + user)
    count = int(station.wait_out(r"^history of %s: (\d+) messages?$" % re.escape(user), since=start).group(1))
    deadline = time.monotonic() + seconds
    while True:
        with station.lock:
            rows = [line[len("history: "):].split("\t") for line in station.out[start:]
                    if line.startswith("history: ")]
        if len(rows) >= count or time.monotonic() > deadline:
            return rows
        station.run("sleep 100")


def one_line_at_a_time(station):
    """The station's lines, from parts of a scenario that run beside each
    other, go one `run` at a time (a session runs its lines in turn)."""
    lock = threading.Lock()
    run = station.run

    def locked(*lines, **options):
        with lock:
            return run(*lines, **options)

    station.run = locked


def history_rows(history_reader, user_dir):
    """The messages of the history.yff in `user_dir` as the history reader
    prints them, each split at its tabs; none when there is no file."""
    history = os.path.join(user_dir, "history.yff")
    if not os.path.exists(history):
        return []
    read = subprocess.run(["/usr/bin/python3", history_reader, history], capture_output=True, text=True)
    check(read.returncode == 0, "the history reads back: " + read.stderr)
    return [line.split("\t") for line in read.stdout.splitlines()]


def path_arguments(*names):
    """The command line's options `names` (--kvhost, --sip-peer, ...), each
    a path the script must be given, made absolute."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    for name, value in vars(args).items():
        setattr(args, name, os.path.abspath(value))
    return args


def phase_arguments(names, phases, by_hand=()):
    """The command line of a script of phases: the options `names` as
    path_arguments reads them, and --phases, a comma-separated choice of
    `phases` and `by_hand` (those run only when named), all of `phases` by
    default; args.phases is the list chosen."""
    parser = argparse.ArgumentParser()
    for name in names:
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--phases", default=",".join(phases))
    args = parser.parse_args()
    for name in names:
        attribute = name.replace("-", "_")
        setattr(args, attribute, os.path.abspath(getattr(args, attribute)))
    args.phases = [name for name in args.phases.split(",") if name]
    check(all(name in tuple(phases) + tuple(by_hand) for name in args.phases),
          "phases are among %s" % ", ".join(tuple(phases) + tuple(by_hand)))
    return args


def check(condition, what):
    if not condition:
        raise Failure(what)


def sha256(path):
    digest = subprocess.run(["sha256sum", "--", path], check=True, capture_output=True, text=True)
    return digest.stdout.split()[0]


def file_port_login(port, source, user, password):
    """An honest login on the file port from `source`, as a client speaks
    it: seconds until its password was answered "200 OK", or None (another
    answer, or none in 10 s, when the server closes a login)."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0)) as sock:
            reader = sock.makefile("rb")
            sock.sendall(("Login %s\n" % user).encode())
            challenge = reader.readline().decode("latin-1")
            if not challenge.startswith("210 "):
                return None
            nonce = challenge[4:].strip()
            answer = hashlib.md5(("%s:%s" % (password, nonce)).encode("latin-1")).hexdigest()
            sock.sendall(("Password %s\n" % answer).encode())
            if reader.readline() != b"200 OK\n":
                return None
    except OSError:
        return None
    return time.monotonic() - start


def run_kvhost(args, registry, *words, user_dir=None):
    env = dict(os.environ)
    if user_dir is not None:
        env["KV_USER_DIR"] = user_dir + "/"
    result = subprocess.run([args.kvhost, "--registry", registry, "--quiet"] + list(words),
                            capture_output=True, text=True, timeout=seconds_left(), env=env)
    if result.returncode != 0:
        raise Failure("kvhost %s: exit %d: %s" % (" ".join(words), result.returncode, result.stderr))
    return result.stdout


def remote_jobs(args, root, names, more_modules=()):
    """A registry in `root` holding the modules of remote collaboration (and
    `more_modules`), and a new job for each station named, in a folder of its
    name: North.kvp for the server, Field.kvp for the others. Answers
    (registry, {name: job})."""
    registry = os.path.join(root, "registry.reg")
    for module in ("VumoData", "KVProject") + tuple(more_modules):
        run_kvhost(args, registry, "reg", "add", os.path.join(args.modules, module + ".so"))
    jobs = {}
    for name in names:
        os.makedirs(os.path.join(root, name), exist_ok=True)
        jobs[name] = os.path.join(root, name, ("North" if name == "server" else "Field") + ".kvp")
        run_kvhost(args, registry, "project", "new", jobs[name], "--point", "P1")
    return registry, jobs


def reuse_freed_blocks_at_once():
    """Under AddressSanitizer a freed block waits in a quarantine (256 MB)
    before it is reused. The stations started from now on reuse it at once,
    as a release build does: a server working off a flood then neither
    shows memory it no longer holds nor spends its time taking fresh pages."""
    options = os.environ.get("ASAN_OPTIONS", "")
    os.environ["ASAN_OPTIONS"] = (options + ":" if options else "") + \
        "quarantine_size_mb=1:thread_local_quarantine_size_kb=64"


def resident_kb(pid):
    """The process's resident memory (VmRSS), in kB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("no VmRSS for process %d" % pid)


def station_starter(args, root, registry, jobs, stations):
    """A function that starts the `kvhost session` station of a name, on its
    job in `jobs`, and keeps it in `stations`, which are stopped at the
    scenario's end."""
    def start(name):
        station = Station(name, root, registry, args.kvhost, jobs[name], [])
        stations.append(station)
        return station
    return start


def server_station(args, root, stations, *lines):
    """A job served by a `kvhost session` station "server" (VumoData and
    KVProject registered in a registry of the run's own): `lines` run, then
    "server on". Answers the station and its SIP and file ports."""
    registry, jobs = remote_jobs(args, root, ("server",))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run(*lines, "server on")
    ports = server.wait_out(r"^server ports: sip (\d+) file (\d+)$")
    return server, int(ports.group(1)), int(ports.group(2))


def server_on(server):
    """Switches the served job's server on; the SIP port it printed for it."""
    with server.lock:
        start = len(server.out)
    server.run("server on")
    return int(server.wait_out(r"^server ports: sip (\d+) ", since=start).group(1))


def end_with(server, expected):
    """Quits the station's session; it must exit `expected`."""
    server.send("quit")
    try:
        code = server.process.wait(seconds_left())
    except subprocess.TimeoutExpired:
        raise Failure("the server did not end")
    check(code == expected, "the server exited %d, not %d: %s" % (code, expected, "\n".join(server.err)))


def stop_killed(server):
    """The station's process killed (SIGKILL), as a crash or a power cut ends it."""
    server.process.kill()
    server.process.wait()


def run_phases(names, run_one):
    """Runs `run_one(name, stations)` for each phase named, side by side,
    each with stations of its own (killed when it ends): what each answered,
    in the order named. A phase that fails fails the run, with what it
    says and the last lines of its last two servers."""
    held, failed = {}, {}

    def run(name):
        ours = []
        try:
            held[name] = run_one(name, ours)
        except (Failure, subprocess.SubprocessError, OSError) as failure:
            servers = [station for station in ours if isinstance(station, Station)]
            failed[name] = "%s: %s\n%s" % (name, failure, "\n".join(
                "---- server stdout\n" + "\n".join(station.out[-25:]) + "\n---- stderr\n" +
                "\n".join(station.err[-10:]) for station in servers[-2:]))
        finally:
            for station in ours:
                station.kill()

    threads = [threading.Thread(target=run, args=(name,)) for name in names]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not failed, "\n".join(failed[name] for name in names if name in failed))
    return [held[name] for name in names]


def run_flood_script(scenario, prefix, held):
    """The main of a script that attacks a server with the Python peer and
    judges it from outside: reads --kvhost, --modules and --sip-peer, runs
    `scenario` (run_scenario) with freed blocks reused at once, and answers
    the exit code."""
    args = path_arguments("kvhost", "modules", "sip-peer")
    reuse_freed_blocks_at_once()
    return run_scenario(scenario, args, prefix, held, lines_shown=40)


def settled_resident_kb(station, readings=20):
    """The station's resident size once it has worked off what was sent:
    read until two readings half a second apart (a `sleep 500` line) differ
    by less than 1 MB, or `readings` were taken."""
    last = resident_kb(station.process.pid)
    for _ in range(readings):
        station.run("sleep 500")
        now = resident_kb(station.process.pid)
        if abs(now - last) < 1024:
            return now
        last = now
    return last


def run_scenario(scenario, args, prefix, held, lines_shown=None):
    """Runs `scenario(args, root, stations)` in a fresh temporary folder
    named with `prefix`. On success prints `held` (a text, or a function of
    what the scenario answered) and answers 0; on failure prints the reason
    and each station's output (its last `lines_shown` lines of each stream,
    all when None) and answers 1. Stations left running are killed, and
    the folder is removed unless the run failed."""
    root = tempfile.mkdtemp(prefix=prefix)
    stations = []
    try:
        result = scenario(args, root, stations)
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        for station in stations:
            for stream, lines in (("stdout", station.out), ("stderr", station.err)):
                shown = lines if lines_shown is None else lines[-lines_shown:]
                print("---- %s %s\n%s" % (station.name, stream, "\n".join(shown)), file=sys.stderr)
        print("(the run's files are kept in %s)" % root, file=sys.stderr)
        return 1
    finally:
        for station in stations:
            station.kill()
    shutil.rmtree(root, ignore_errors=True)
    print(held(result) if callable(held) else held)
    return 0
