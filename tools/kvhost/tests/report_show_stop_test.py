#!/usr/bin/python3
"""`kvhost report --show` and a stop, under xvfb-run: the report module and
the test report-engine module registered, a job made by kvhost, and a
reports file holding one report with one item of the test engine. Each run
waits for the viewer's window to show the report (the viewer says "loaded"
on the standard output it shares with kvhost), then:

- viewer: SIGTERM to the viewer kvhost started ends it, as it ends any GTK
  program; kvhost, which waited for it, ends as when a user closed it
  (exit 0), and nothing of the viewer's process group is left;
- kvhost: SIGINT to kvhost alone (as `kill -INT`, not the terminal's whole
  group): it ends with 130, says so, removes the report's temporary folder,
  and ends the viewer it started: neither process is left, and no process
  of the viewer's group outlives it.

The viewer is found as the child kvhost started (/proc/PID/task/*/children)
and judged by its process group (/proc/*/stat): once kvhost ended, each
process of that group must end (seen through its process descriptor), not
run on, orphaned.

Usage: report_show_stop_test.py --kvhost KVHOST --modules LIBDIR
"""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True

# reports.yff in the key file's text form: "Survey report" (HTML, command
# 5201) with one item of the test engine named "Point list".
REPORTS = ("kvkeys 1\n"
           "K\tKorvel Tools Reports\n"
           "K\tKorvel Tools Reports\tSurvey report\n"
           "V\tOutput Format\tB\t010000000400000000000000\n"
           "V\tCommand ID\tB\t010000000400000051140000\n"
           "K\tKorvel Tools Reports\tSurvey report\t0\n"
           "V\tCLSID\tS\t{C7A10000-0000-4000-8000-000000000010}\n"
           "V\tName\tS\tPoint list\n")
# Every wait ends this long before the entry's timeout, so that one that
# hangs fails in words.
MARGIN = 30


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def entry_deadline():
    return time.monotonic() + max(60, int(os.environ.get("KV_ENTRY_SECONDS", "240")) - MARGIN)


class Kvhost:
    """`kvhost report --show` in a session of its own; its output read as
    it comes."""

    def __init__(self, args, root, env, deadline):
        self.deadline = deadline
        self.lines, self.err, self.err_ended = [], "", False
        self.lock = threading.Condition()
        command = [args.kvhost, "--registry", os.path.join(root, "registry.reg"), "--quiet", "report", "--job",
                   "job.kvp", "--report", "Survey report", "--show"]
        self.process = subprocess.Popen(command, cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        threading.Thread(target=self._read_out, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read_out(self):
        for raw in self.process.stdout:
            with self.lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.lock.notify_all()
        with self.lock:
            self.lines.append(None)  # the end
            self.lock.notify_all()

    def _read_err(self):
        text = self.process.stderr.read().decode("utf-8", "replace")
        with self.lock:
            self.err, self.err_ended = text, True
            self.lock.notify_all()

    def wait_line(self, pattern):
        """The first line of standard output that matches; a failure in
        words if kvhost's output ends first or the entry's time runs out."""
        with self.lock:
            while True:
                for line in self.lines:
                    if line is None:
                        raise Failure("kvhost's output ended before %r: %r; %s" % (pattern, self.lines, self.err))
                    match = re.search(pattern, line)
                    if match:
                        return match
                left = self.deadline - time.monotonic()
                check(left > 0, "no %r within the entry's time: %r" % (pattern, self.lines))
                self.lock.wait(left)

    def viewer(self):
        """The process kvhost started: its only child."""
        children = []
        for task in os.listdir("/proc/%d/task" % self.process.pid):
            with open("/proc/%d/task/%s/children" % (self.process.pid, task)) as listed:
                children += [int(pid) for pid in listed.read().split()]
        check(len(children) == 1, "kvhost started one process, not %r" % children)
        return children[0]

    def end(self):
        """kvhost's exit status, once it ended."""
        left = self.deadline - time.monotonic()
        try:
            return self.process.wait(timeout=max(1, left))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("kvhost did not end within the entry's time: %r" % self.lines)

    def said(self):
        """kvhost's standard error, once every process that shares it has
        ended (checked before: an orphan would hold it)."""
        with self.lock:
            while not self.lines or self.lines[-1] is not None or not self.err_ended:
                left = self.deadline - time.monotonic()
                check(left > 0, "kvhost's output did not end within the entry's time: %r" % self.lines)
                self.lock.wait(left)
            return self.err


def group_members(group):
    """The processes of a process group that still run: a zombie has ended,
    and waits only for whoever reaps it (an orphan's, for the system's
    first process, which may take its time)."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] not in ("Z", "X"):
            members.append((int(name), fields[0]))
    return members


def group_ends(group, deadline):
    """Waits for every process of the group to end, each seen through its
    process descriptor (a process killed a moment before may still be on
    its way out); those that still run at the deadline."""
    for pid, _ in group_members(group):
        try:
            descriptor = os.pidfd_open(pid)
        except ProcessLookupError:
            continue
        try:
            select.select([descriptor], [], [], max(0, deadline - time.monotonic()))
        finally:
            os.close(descriptor)
    return group_members(group)


def alive(pid):
    """Whether the process still runs (not ended, nor a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def prepare(args, root, env):
    registry = os.path.join(root, "registry.reg")

    def kvhost(*words):
        result = subprocess.run([args.kvhost, "--registry", registry, "--quiet"] + list(words), cwd=root, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
        check(result.returncode == 0, "kvhost %s: exit %d: %s" % (" ".join(words), result.returncode, result.stderr))

    for module in ("VumoData", "KVProject", "Report", "kvtest_reportengines"):
        kvhost("reg", "add", os.path.join(args.modules, module + ".so"))
    kvhost("project", "new", "job.kvp", "--point", "0759", "--point", "3040")
    os.makedirs(os.path.join(root, "korvel"), exist_ok=True)
    with open(os.path.join(root, "korvel", "reports.yff"), "w") as out:
        out.write(REPORTS)


def shown(run):
    """Waits for the viewer's window to show the report; the viewer and its
    process group."""
    run.wait_line(r"^loaded$")
    viewer = run.viewer()
    return viewer, os.getpgid(viewer)


def report_shown(run):
    """The report's file, as kvhost named it before it started the viewer."""
    with run.lock:
        lines = [line for line in run.lines if line is not None]
    for line in lines:
        match = re.match(r"^show\t[^\t]*ReportShow\t(.*)$", line)
        if match:
            check(lines.index(line) < lines.index("loaded"), "kvhost named the report after the viewer showed it: "
                  "%r" % lines)
            return match.group(1)
    raise Failure("kvhost did not name the report it showed: %r" % lines)


def phase_viewer(args, root, env):
    run = Kvhost(args, root, env, entry_deadline())
    group = None
    try:
        viewer, group = shown(run)
        os.kill(viewer, signal.SIGTERM)
        code = run.end()
        left = group_ends(group, run.deadline)
        check(not alive(viewer), "the viewer outlived kvhost")
        check(not left, "processes of the viewer's group outlived it: %r" % left)
        check(code == 0, "kvhost ended with %d once the viewer ended at SIGTERM, not 0: %s" % (code, run.said()))
        return "viewer: SIGTERM ended the viewer, kvhost 0"
    finally:
        clean_up(run, group)


def phase_kvhost(args, root, env):
    run = Kvhost(args, root, env, entry_deadline())
    group = None
    try:
        viewer, group = shown(run)
        os.kill(run.process.pid, signal.SIGINT)
        code = run.end()
        left = group_ends(group, run.deadline)
        check(not alive(viewer), "the viewer %d outlived kvhost, orphaned" % viewer)
        check(not left, "processes of the viewer's group outlived kvhost: %r" % left)
        said = run.said()
        check(code == 130, "kvhost ended with %d at SIGINT, not 130: %s" % (code, said))
        check("kvhost: stopped by SIGINT\n" in said, "kvhost did not say it was stopped: %s" % said)
        report = report_shown(run)
        check(not os.path.exists(os.path.dirname(report)), "the report's temporary folder is left: %s" % report)
        return "kvhost: SIGINT ended kvhost (130) and the viewer"
    finally:
        clean_up(run, group)


def clean_up(run, group):
    """Nothing this test started stays, whatever failed."""
    if run.process.poll() is None:
        run.process.kill()
        run.process.wait()
    for pgid in {group, run.process.pid} - {None}:
        try:
            os.killpg(pgid, signal.SIGKILL)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kvhost", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--phases", default="viewer,kvhost")
    args = parser.parse_args()
    args.kvhost, args.modules = os.path.abspath(args.kvhost), os.path.abspath(args.modules)
    if not os.environ.get("DISPLAY"):
        print("FAILED: no display: run it under xvfb-run -a")
        return 1
    root = tempfile.mkdtemp(prefix="kvreportshow-")
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=root, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
    said = []
    try:
        prepare(args, root, env)
        for phase in args.phases.split(","):
            said.append(globals()["phase_" + phase](args, root, env))
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("\n".join(said))
    return 0


if __name__ == "__main__":
    sys.exit(main())
