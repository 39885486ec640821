#!/usr/bin/python3
"""Commands under a cap on their address space (`prlimit --as`, as `ulimit
-v` sets it), with every module of the build registered as the README's
worked example registers them (lib/modules.list). Each run is refused in
words ("not enough memory", the limit named, exit 2) or done as it is done
without a cap; it never ends by a signal, never prints anything but
kvhost's own lines on standard error (no dynamic loader's or libxml2's
words), never says that a module could not be loaded where memory is what
ran out, and its temporary folder in TMPDIR is gone. The files it read or
would have replaced are as they were after a refusal.

The worked example's job (the sample RINEX pair imported, processed,
reported, exported) under each command, at every cap from 150 to 1,000 MiB
in steps of 50: the RINEX import, an `import --into` of a one-point change
file, the processing run, the survey report, the KML and the exchange
export, and a `session` whose job's remote server is switched on.

Threads that cannot be made: the import, the report and the session
server under caps they are done within, each thread's stack made 512 MiB
(`prlimit --stack`): refused in words as above.

A job of 100,000 points: its import, the summary report on it, a `project
set` that saves it over itself, its KML and its exchange export, each under
a ladder of caps whose lowest one fails it in any build of these sources.
And memory that runs out in a save once its temporary file exists beside
the job: the `project set` stopped at that moment (a seam of the file
replacement), its cap lowered to what it holds, and let go on. The same
for an `import --into` of 20 points named in Hebrew, Greek and German as
points of the job are, whose merge is made when its memory runs out: it
keeps nothing, and no warning speaks of what the merge would have kept.

Below the ladder, the report at caps from 90 to 148 MiB in steps of 2, where the modules
themselves no longer fit: a module that cannot be loaded is said to want
memory, and the command is refused. Lower still a process cannot start,
and no words of kvhost's can be given: before its main, with every library
mapped, jemalloc cannot map its first memory as a library's constructor
(p11-kit's) allocates, and ends the process by a signal (SIGSEGV); lower
still GnuTLS's constructor aborts, then the dynamic loader cannot map a
library (exit 127). That floor is 84 MiB for a release build and 92 MiB
for a Debug build without sanitizers (its libraries are larger), so the
report's caps start above the floor of the build driven.

A session server's process, with every module's command class made, maps
no browser library: WebKit is loaded only where a page is shown. The
report viewer, which shows one, under caps its browser cannot start
within, says so in words (exit 1) where WebKit would end it by a signal.

The runs of one stage go four at a time: each has its own cap, folders and
TMPDIR, so none can change what another finds.

The kvhost driven is a build without sanitizers (`make test` builds
build/release first): under AddressSanitizer a failed allocation aborts
instead of throwing, and its shadow memory does not fit under a cap.

Usage: memory_caps_test.py --kvhost KVHOST --modules LIBDIR --samples DIR
       memory_caps_test.py --unavailable REASON   (fails, saying REASON)
"""
import argparse
import concurrent.futures
import hashlib
import itertools
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1024 * 1024
TIMEOUT = 180
WORKERS = 4
# The caps of the worked example's commands, in MiB, and below them the
# report's, where modules no longer load.
SMALL_CAPS = tuple(range(150, 1001, 50))
MODULE_CAPS = tuple(range(90, 150, 2))
# The lowest cap (MiB) under which a process of a build type starts, with
# every module registered, so that kvhost can refuse the report in words:
# below it jemalloc ends the process (SIGSEGV) before kvhost's main, as a
# library's constructor first allocates. As measured, and 2 MiB more. A
# build of another type is held to the highest.
START_CAPS = {"RelWithDebInfo": 84 + 2, "Release": 84 + 2, "Debug": 92 + 2}


def start_cap(kvhost):
    """The cap below which the build that made `kvhost` cannot start, by
    the build type in its CMake cache."""
    cache = os.path.join(os.path.dirname(os.path.dirname(kvhost)), "CMakeCache.txt")
    build_type = ""
    if os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
    return build_type, START_CAPS.get(build_type, max(START_CAPS.values()))
# The report viewer's: its browser needs some 6 GiB of address space.
VIEWER_CAPS = (300, 1000, 4000)
# Caps that the worked example's commands are done within, under which a
# thread of a stack this large (MiB) does not fit beside the first.
THREAD_CAPS = (700, 800, 1000)
THREAD_STACK = 512
POINTS = 100000
# The caps of each command on the job of 100,000 points, in MiB, lowest
# first; 400 and 600 for each besides. With every module registered each
# was done under no less than: the import 510 MiB, the report 960, the
# `project set` 245, the KML export 460 and the exchange export 250 (a
# release build; the allocator keeps one arena, whatever the cores).
BIG_CAPS = {
    "import": (250, 400, 500, 600),
    "report": (300, 400, 500, 600),
    "project set": (150, 200),
    "KML export": (180, 300, 400, 600),
    "exchange export": (150, 400, 600),
}
# A library of the browser: none may be mapped by a command that shows no
# page.
BROWSER_LIBRARY = re.compile(r"/lib(webkit2gtk|javascriptcoregtk|WPEWebKit)[^/]*\.so")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def folder_state(folder):
    """Every file in `folder` (hidden ones too) with its digest."""
    state = {}
    for top, folders, files in os.walk(folder):
        for name in folders:
            state[os.path.relpath(os.path.join(top, name), folder)] = "dir"
        for name in files:
            path = os.path.join(top, name)
            state[os.path.relpath(path, folder)] = sha256(path)
    return state


def exchange_file(path):
    """POINTS points with positions and a code, in the exchange format as a
    field computer writes it (UTF-16 with its mark); names in Hebrew,
    Greek and German among the plain ones."""
    names = ("גבול_א", "Όριο_", "Grenzstein_Ä", "P")
    parts = ["<?xml version='1.0' encoding='UTF-16'?>\n<RData status='Updated' Name='big.kvp'>\n",
             "<Layer status='New' id='2' Name='Survey'/>\n",
             "<Code status='New' id='3' Name='Tree' Layer='Survey' Code='TREE'/>\n"]
    for i in range(POINTS):
        parts.append("<Point id='%d' System='WGS84' Name='%s%d' Lat='32.%06d' Lon='35.%06d' EllHt='%d.5' "
                     "Layer='Survey'>\n<Code String='TREE %d' Code='TREE'/>\n</Point>\n"
                     % (100 + i, names[i % len(names)], i, i, (i * 7) % 1000000, i % 300, i))
    parts.append("</RData>\n")
    with open(path, "wb") as f:
        f.write("\ufeff".encode("utf-16-le") + "".join(parts).encode("utf-16-le"))


class Runner:
    def __init__(self, kvhost, root):
        self.kvhost = kvhost
        self.root = root
        self.registry = os.path.join(root, "registry.reg")
        self.env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
                        KV_USER_DIR=os.path.join(root, "user") + "/", KV_RUN_DIR=os.path.join(root, "run"))
        for folder in ("user", "run"):
            os.makedirs(os.path.join(root, folder), mode=0o700, exist_ok=True)
        self.counter = itertools.count(1)
        self.lock = threading.Lock()

    def run(self, words, cap=None, cwd=None, stack=None, user=None):
        """kvhost WORDS in `cwd`, under a cap of `cap` MiB when given (and a
        stack of `stack` MiB for each thread), with a TMPDIR of its own
        (and the user folder `user`): (exit code, stderr, the names left in
        its TMPDIR)."""
        with self.lock:
            tmp = os.path.join(self.root, "tmp-%d" % next(self.counter))
        os.mkdir(tmp)
        command = [self.kvhost, "--quiet", "--registry", self.registry] + list(words)
        if cap is not None:
            limits = ["--as=%d" % (cap * MIB)] + (["--stack=%d" % (stack * MIB)] if stack else [])
            command = ["prlimit"] + limits + ["--"] + command
        env = dict(self.env, TMPDIR=tmp)
        if user:
            env["KV_USER_DIR"] = user + "/"
        result = subprocess.run(command, cwd=cwd or self.root, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                timeout=TIMEOUT)
        left = sorted(os.listdir(tmp))
        shutil.rmtree(tmp, ignore_errors=True)
        return result.returncode, result.stderr, left

    def must(self, *words, cwd=None, codes=(0,)):
        code, err, _ = self.run(words, cwd=cwd)
        check(code in codes, "kvhost %s: exit %d: %s" % (" ".join(words), code, err))
        return code, err


class Command:
    """A command of a stage, run in a folder of its own that
    `prepare(folder)` fills: `words` (or `words(folder)`, for words that
    name the folder); a success makes `made` (a name in that folder), and
    the uncapped run ended with `code`."""

    def __init__(self, name, words, made, prepare=None, code=0):
        self.name, self.words, self.made, self.prepare, self.code = name, words, made, prepare, code
        self.err = None  # what the uncapped run said, where one ran

    def line(self, folder):
        return self.words(folder) if callable(self.words) else self.words


def judge(runner, command, cap, folder, stack=None, user=None):
    """The command under `cap` MiB in `folder` (with threads of `stack` MiB
    each): refused in words or done. Answers (what a refusal said, else
    None; the line to print)."""
    before = folder_state(folder)
    start = time.monotonic()
    code, err, left = runner.run(command.line(folder), cap, cwd=folder, stack=stack, user=user)
    seconds = time.monotonic() - start
    lines = [line for line in err.splitlines() if line.strip()]
    what = "%s under %d MiB" % (command.name, cap) + (" with stacks of %d MiB" % stack if stack else "")
    shown = "%-16s %4d MiB%s: exit %d in %.1f s%s" % (command.name, cap, " (stacks %d MiB)" % stack if stack else "",
                                                       code, seconds, (": " + lines[-1]) if lines else "")
    check(code >= 0 and code < 128, "%s ended by a signal (exit %d): %s" % (what, code, err))
    check(left == [], "%s left in its TMPDIR: %s" % (what, left))
    strangers = [line for line in lines if not line.startswith("kvhost: ")]
    check(not strangers, "%s printed words not kvhost's: %s" % (what, strangers))
    check("0x8004F003" not in err and "could not be loaded" not in err,
          "%s said a module could not be loaded: %s" % (what, err))
    if code == command.code:
        check(not re.search(r"cannot be made|[Nn]ot enough memory", err),
              "%s went on without what it could not make: %s" % (what, err))
        check(command.err is None or err == command.err, "%s said what it does not say without a cap: %s"
              % (what, err))
        check(os.path.exists(os.path.join(folder, command.made)),
              "%s said it was done, but made no %s" % (what, command.made))
        return None, shown
    check(code == 2, "%s: exit %d, neither %d nor 2: %s" % (what, code, command.code, err))
    check(re.search(r"[Nn]ot enough memory", err), "%s was not refused for want of memory: %s" % (what, err))
    check("%d MiB of address space kvhost may take (ulimit -v)" % cap in err,
          "%s did not name its limit: %s" % (what, err))
    # A module that could not be made is named with the command the user
    # ran, not by a class id.
    words = command.line(folder)
    ran = " ".join(words[:2]) if words[0] == "project" else words[0]
    unmade = [line for line in lines if "cannot be made" in line]
    check(all(line.startswith("kvhost: %s: " % ran) and "{" not in line for line in unmade),
          "%s named no command it ran, or a class by its id: %s" % (what, unmade))
    # A folder it made on its way (a session's FileTmp) may stay; no file
    # may be new or changed.
    after = {name: digest for name, digest in folder_state(folder).items() if digest != "dir"}
    check(after == {name: digest for name, digest in before.items() if digest != "dir"},
          "%s changed its folder: %s -> %s" % (what, sorted(before), sorted(after)))
    return err, shown


STAGE_RUNS = itertools.count()


def run_stage(runner, root, runs, said=None):
    """Each (command, cap[, stack]) of `runs` in a folder of its own,
    WORKERS at a time: the commands refused, by name; what each refusal
    said goes into `said`."""
    def one(index, command, cap, stack=None):
        # A user folder of its own: what one run keeps there (a server's
        # users, the options) is no other's.
        folder, user = os.path.join(root, "run-%d" % index), os.path.join(root, "user-%d" % index)
        os.mkdir(folder)
        shutil.copytree(os.path.join(root, "user"), user)
        if command.prepare:
            command.prepare(folder)
        try:
            return command.name, judge(runner, command, cap, folder, stack, user)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(user, ignore_errors=True)

    refused, failures = {}, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        futures = [pool.submit(one, next(STAGE_RUNS), *run) for run in runs]
        for future in futures:
            try:
                name, (was_refused, shown) = future.result()
            except Failure as failure:
                failures.append(str(failure))
                print("FAILED: %s" % failure, flush=True)
                continue
            print(shown, flush=True)
            refused[name] = refused.get(name, 0) + bool(was_refused)
            if was_refused and said is not None:
                said.append(was_refused)
    check(not failures, "%d of %d runs failed, the first: %s" % (len(failures), len(runs), failures[:1]))
    return refused


def copy_into(source, name):
    return lambda folder: shutil.copy(source, os.path.join(folder, name))


def session_options(folder):
    return ["--address", "127.0.0.1", "--server-port", "0", "--client-port", "0", "--file-port", "0",
            "--file-tmp", os.path.join(folder, "FileTmp")]


def worked_example(runner, root, samples):
    """The worked example's job and each command on it at every cap."""
    gnss = os.path.join(samples, "gnss")
    rinex = [os.path.join(gnss, "07590920.05o"), os.path.join(gnss, "30400920.05o")]
    data = os.path.join(root, "example")
    os.mkdir(data)
    pair, processed = os.path.join(data, "pair.kvp"), os.path.join(data, "processed.kvp")
    runner.must("import", "--filter", "Korvel.RinexImport", *rinex, "--save", pair)
    runner.must("run", "--command", "Korvel.Processing.1", "--job", pair, "--save", processed)
    change = os.path.join(data, "change.xml")
    sample_job = os.path.join(os.path.dirname(runner.kvhost), "make_sample_job")
    subprocess.run([sample_job, "--change-adding-point", "Grenzstein_Ä1", change], check=True,
                   capture_output=True)
    script = os.path.join(data, "server.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("server on\nquit\n")
    commands = [
        Command("import", ["import", "--filter", "Korvel.RinexImport", *rinex, "--save", "pair.kvp"], "pair.kvp"),
        Command("import --into", ["import", "--filter", "Korvel.ExchangeXMLImport", change, "--into", "job.kvp",
                                  "--force"], "job.kvp", copy_into(processed, "job.kvp")),
        Command("run", ["run", "--command", "Korvel.Processing.1", "--job", pair, "--save", "processed.kvp"],
                "processed.kvp"),
        Command("report", ["report", "--job", processed, "--report", "Survey report", "--out", "report.html"],
                "report.html"),
        Command("KML export", ["export", "--filter", "Korvel.KmlMapExport", "--job", processed, "survey.kml"],
                "survey.kml"),
        # The file holds the points; the occupations and the vector have no
        # place in it, which it says in a warning.
        Command("exchange export", ["export", "--filter", "Korvel.ExchangeXMLExport", "--job", processed,
                                    "survey.xml"], "survey.xml", code=3),
        Command("session server",
                lambda folder: ["session", "--job", "served.kvp", "--script", script] + session_options(folder),
                "served.kvp", copy_into(processed, "served.kvp")),
    ]
    # Each without a cap first: the code the capped runs are held to.
    for command in commands:
        folder = os.path.join(root, "uncapped")
        os.mkdir(folder)
        if command.prepare:
            command.prepare(folder)
        code, err, left = runner.run(command.line(folder), cwd=folder)
        check(code == command.code, "%s without a cap: exit %d, not %d: %s" % (command.name, code, command.code, err))
        command.err = err
        check(left == [], "%s without a cap left in its TMPDIR: %s" % (command.name, left))
        shutil.rmtree(folder)
    runs = [(command, cap) for command in commands for cap in SMALL_CAPS]
    report = next(command for command in commands if command.name == "report")
    build_type, lowest = start_cap(runner.kvhost)
    module_caps = [cap for cap in MODULE_CAPS if cap >= lowest]
    print("the report's caps from %d MiB: a process of this build (%s) is not held to words below %d MiB, where it "
          "ends before kvhost's main" % (module_caps[0], build_type or "of an unknown type", lowest))
    runs += [(report, cap) for cap in module_caps]
    said = []
    refused = run_stage(runner, root, runs, said)
    print("the worked example's commands refused: %s" % refused)
    check(any(re.search(r"cannot be made: Not enough memory", err) for err in said),
          "no module failed to load under the caps %s: the words of one that does are unseen" % (module_caps,))

    # Threads that cannot be made: under caps each of these commands is
    # done within, with each thread's stack as large as `prlimit --stack`
    # makes it, a thread the command starts does not fit.
    threaded = [command for command in commands if command.name in ("import", "report", "session server")]
    runs = [(command, cap, THREAD_STACK) for command in threaded for cap in THREAD_CAPS]
    refused = run_stage(runner, root, runs)
    for command in threaded:
        check(refused.get(command.name, 0) == len(THREAD_CAPS),
              "%s was done with stacks of %d MiB under some of the caps %s: no thread failed"
              % (command.name, THREAD_STACK, THREAD_CAPS))
    return processed, os.path.join(data, "report.html")


def big_job(runner, root):
    """The job of 100,000 points and each command on it under its caps."""
    data = os.path.join(root, "big")
    os.mkdir(data)
    points = os.path.join(data, "points.xml")
    exchange_file(points)
    into = os.path.join(data, "site.kvp")
    runner.must("project", "new", into, "--point", "Basis")
    job = os.path.join(data, "big.kvp")
    runner.must("import", "--filter", "Korvel.ExchangeXMLImport", points, "--save", job)
    commands = {
        "import": Command("import", ["import", "--filter", "Korvel.ExchangeXMLImport", points, "--into", "site.kvp",
                                     "--force"], "site.kvp", copy_into(into, "site.kvp")),
        "report": Command("report", ["report", "--job", job, "--report", "Survey report", "--out", "survey.html"],
                          "survey.html"),
        "project set": Command("project set", ["project", "set", "big.kvp", "big.kvp", "--force", "--select",
                                               "Point:P3", "--value", "layer=Survey"], "big.kvp",
                               copy_into(job, "big.kvp")),
        "KML export": Command("KML export", ["export", "--filter", "Korvel.KmlExport", "--job", job, "points.kml"],
                              "points.kml"),
        "exchange export": Command("exchange export", ["export", "--filter", "Korvel.ExchangeXMLExport", "--job",
                                                       job, "points.xml"], "points.xml"),
    }
    runs = [(commands[name], cap) for name, caps in BIG_CAPS.items() for cap in caps]
    refused = run_stage(runner, root, runs)
    for name, caps in BIG_CAPS.items():
        check(refused.get(name, 0) > 0, "%s was refused under none of its caps %s" % (name, caps))
    save_out_of_memory(runner, root, job)
    merge_out_of_memory(runner, root, job)


def stopped_at_save(runner, folder, tmp, words, name):
    """kvhost WORDS in `folder`, stopped once its save's temporary file
    exists beside NAME (the seam KV_TEST_STOP_BESIDE), then given no more
    address space than it holds at that moment and let go on: what it
    allocates next fails. jemalloc gives back what is freed at once
    (MALLOC_CONF), so that the save's next allocations need address space
    of their own. Answers (exit code, standard error, the limit in MiB)."""
    env = dict(runner.env, TMPDIR=tmp, KV_TEST_STOP_BESIDE=name,
               MALLOC_CONF="retain:false,dirty_decay_ms:0,muzzy_decay_ms:0")
    err_path = folder + "-err.txt"
    with open(err_path, "w") as err_file:
        process = subprocess.Popen([runner.kvhost, "--quiet", "--registry", runner.registry] + words, cwd=folder,
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err_file)
    try:
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        check(os.WIFSTOPPED(status), "%s did not stop at its temporary file (status %d)" % (" ".join(words), status))
        beside = [entry for entry in os.listdir(folder) if entry.startswith("." + name + ".")]
        check(beside, "no temporary file beside the job as %s stopped: %s" % (" ".join(words), os.listdir(folder)))
        with open("/proc/%d/status" % process.pid) as f:
            held = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
        subprocess.run(["prlimit", "--pid", str(process.pid), "--as=%d" % held], check=True)
        os.kill(process.pid, signal.SIGCONT)
        code = process.wait(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    with open(err_path, encoding="utf-8", errors="replace") as f:
        err = f.read()
    return code, err, held >> 20


def judge_refused_save(what, code, err, limit, folder, before, tmp):
    """A run stopped at its save (stopped_at_save) was refused in kvhost's
    words alone (not GLib's, whose allocation fails as libgsf first writes
    a job), the limit named, its folder as it was and its TMPDIR empty."""
    print("%s: exit %d: %s" % (what, code, err.strip()))
    check(code == 2, "%s: exit %d, not 2: %s" % (what, code, err))
    strangers = [line for line in err.splitlines() if line.strip() and not line.startswith("kvhost: ")]
    check(not strangers, "%s printed words not kvhost's: %s" % (what, strangers))
    check(re.search(r"[Nn]ot enough memory", err) and "%d MiB of address space kvhost may take" % limit in err,
          "%s was not refused for want of memory, the limit named: %s" % (what, err))
    check(folder_state(folder) == before, "%s left its folder %s, not %s"
          % (what, sorted(folder_state(folder)), sorted(before)))
    check(os.listdir(tmp) == [], "%s left in its TMPDIR: %s" % (what, os.listdir(tmp)))


def save_out_of_memory(runner, root, job):
    """`project set` saving the job over itself, its memory run out once
    the save's temporary file exists beside the job (stopped_at_save).
    Refused in words, the limit named; the job as it was and nothing beside
    it; TMPDIR empty."""
    folder, tmp = os.path.join(root, "save"), os.path.join(root, "save-tmp")
    os.mkdir(folder)
    os.mkdir(tmp)
    shutil.copy(job, os.path.join(folder, "big.kvp"))
    before = folder_state(folder)
    code, err, limit = stopped_at_save(runner, folder, tmp, ["project", "set", "big.kvp", "big.kvp", "--force",
                                                             "--select", "Point:P3", "--value", "layer=Survey"],
                                       "big.kvp")
    judge_refused_save("a save whose memory ran out once its temporary file existed", code, err, limit, folder,
                       before, tmp)


def twenty_points(path):
    """20 points named as 20 points of the large job are (exchange_file),
    in Hebrew, Greek and German: an import into the job keeps both of each
    name and says so."""
    names = ("גבול_א", "Όριο_", "Grenzstein_Ä")
    numbers = [i for i in range(100) if i % 4 < len(names)][:20]
    points = ["<Point status='New' id='%d' System='WGS84' Name='%s%d' Lat='31.%06d' Lon='34.%06d' EllHt='5.5'/>\n"
              % (10 + k, names[i % 4], i, i, i) for k, i in enumerate(numbers)]
    with open(path, "w", encoding="utf-8") as f:
        f.write("<?xml version='1.0' encoding='UTF-8'?>\n<RData status='Updated' Name='twenty.kvp'>\n" +
                "".join(points) + "</RData>\n")


def merge_out_of_memory(runner, root, job):
    """`import --into` of the 20 points into the large job. Done, it warns
    that both points of each name are kept. Its memory run out once its
    save's temporary file exists (stopped_at_save), after the merge: the
    import is refused in words and the job is as it was, so no warning
    speaks of what a merge that was not made would have kept."""
    folder, tmp = os.path.join(root, "merge"), os.path.join(root, "merge-tmp")
    os.mkdir(folder)
    os.mkdir(tmp)
    points = os.path.join(root, "twenty.xml")
    twenty_points(points)
    words = ["import", "--filter", "Korvel.ExchangeXMLImport", points, "--into", "big.kvp"]
    shutil.copy(job, os.path.join(folder, "big.kvp"))
    kept = "20 imported points have the name of a point the job held already"
    code, err, _ = runner.run(words, cwd=folder)
    check(code == 3 and kept in err and "both are kept" in err,
          "the 20 points into the large job without a cap: exit %d, no warning that both are kept: %s" % (code, err))
    shutil.copy(job, os.path.join(folder, "big.kvp"))
    before = folder_state(folder)
    code, err, limit = stopped_at_save(runner, folder, tmp, words, "big.kvp")
    what = "an import into the large job whose memory ran out once its merge was made"
    judge_refused_save(what, code, err, limit, folder, before, tmp)
    check(kept not in err and "both are kept" not in err, "%s warned of what it kept: %s" % (what, err))


def server_maps(runner, root, job):
    """A session server's process with every module's command class made:
    the libraries it maps."""
    folder = os.path.join(root, "maps")
    os.mkdir(folder)
    shutil.copy(job, os.path.join(folder, "served.kvp"))
    command = [runner.kvhost, "--quiet", "--registry", runner.registry, "session", "--job", "served.kvp"]
    process = subprocess.Popen(command + session_options(folder), cwd=folder, env=dict(runner.env, TMPDIR=folder),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        process.stdin.write("server on\n")
        process.stdin.flush()
        for line in process.stdout:
            if line.startswith("server ports:"):
                break
        else:
            raise Failure("the session server never listened: %s" % process.stderr.read())
        with open("/proc/%d/maps" % process.pid, encoding="utf-8", errors="replace") as f:
            maps = f.read()
        process.stdin.write("quit\n")
        process.stdin.flush()
        process.wait(timeout=TIMEOUT)
        check(process.returncode == 0, "the session server: exit %d: %s" % (process.returncode, process.stderr.read()))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return maps


def viewer_under_cap(runner, viewer, report, cap):
    """The report viewer showing `report` under `cap` MiB: its browser does
    not fit, which it says. The browser is refused before the display is
    reached, so the display named needs no server (a browser that loaded
    would end the viewer by a signal under the lowest cap, or fail to open
    the display under the others, neither in these words)."""
    command = ["prlimit", "--as=%d" % (cap * MIB), "--", viewer, report]
    env = dict(runner.env, DISPLAY=":%d" % (60000 + os.getpid() % 5000), WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            errors="replace", timeout=TIMEOUT)
    what = "the report viewer under %d MiB" % cap
    print("%s: exit %d: %s" % (what, result.returncode, result.stderr.strip()))
    check(result.returncode == 1, "%s: exit %d, not 1: %s" % (what, result.returncode, result.stderr))
    check("there is not enough memory to load the browser within the %d MiB of address space" % cap
          in result.stderr, "%s did not say its browser wants memory: %s" % (what, result.stderr))


def scenario(args, root):
    runner = Runner(args.kvhost, root)
    with open(os.path.join(args.modules, "modules.list"), encoding="utf-8") as f:
        modules = [line.strip() for line in f if line.strip()]
    for module in modules:
        runner.must("reg", "add", os.path.join(args.modules, module))
    app = os.path.join(os.path.dirname(os.path.dirname(args.kvhost)), "app")
    os.makedirs(os.path.join(root, "user"), exist_ok=True)
    shutil.copy(os.path.join(app, "examples", "reports.yff"), os.path.join(root, "user", "reports.yff"))

    start = time.monotonic()
    processed, report = worked_example(runner, root, args.samples)
    print("the worked example's stage: %.0f s" % (time.monotonic() - start))

    maps = server_maps(runner, root, processed)
    for module in ("processing.so", "NetImport.so"):
        check("/" + module in maps, "the session server did not load %s: its check sees nothing" % module)
    browser = sorted({line.split()[-1] for line in maps.splitlines() if BROWSER_LIBRARY.search(line)})
    check(not browser, "a session server, which shows no page, maps the browser: %s" % browser)
    print("a session server with every module maps no browser library")

    viewer = os.path.join(os.path.dirname(args.kvhost), "ReportShow")
    runner.must("report", "--job", processed, "--report", "Survey report", "--out", report)
    for cap in VIEWER_CAPS:
        viewer_under_cap(runner, viewer, report, cap)

    start = time.monotonic()
    big_job(runner, root)
    print("the large job's stage: %.0f s" % (time.monotonic() - start))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvhost")
    parser.add_argument("--modules")
    parser.add_argument("--samples")
    parser.add_argument("--unavailable")
    args = parser.parse_args()
    if args.unavailable:
        print("memory_caps_test.py: %s" % args.unavailable)
        return 1
    args.kvhost, args.modules = os.path.abspath(args.kvhost), os.path.abspath(args.modules)
    if not os.access(args.kvhost, os.X_OK):
        print("memory_caps_test.py: no %s: build it first (make build; make test does)" % args.kvhost)
        return 1
    root = tempfile.mkdtemp(prefix="memory-caps-")
    start = time.monotonic()
    try:
        scenario(args, root)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("every command under a cap was refused in words or done (%.0f s)" % (time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
