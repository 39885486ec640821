#!/usr/bin/python3
"""Saves of the message history ("history.yff") and the users store
("Remote_users.yff") ended part-way, as a kill would end them: the storage's
exit seam (KV_TEST_SAVE_EXIT_AFTER=NAME:N, exit status 86) stops a save once
N bytes of the new file are written, for N from 0 past the file's size. After
every run python3-olefile opens the store and the readers written from the
storage format find exactly the old content or exactly the new one, never a
mix; both outcomes must occur. A save ended that way leaves a store the next
session reads and saves over.

    interrupted_store_saves_test.py STORE_SESSION VUMODATA_MODULE
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "messages", "tests"))
sys.path.insert(0, HERE)
from history_reader import Damaged, message_lines  # noqa: E402
from users_reader import read_users  # noqa: E402

SEAM_EXIT = 86
SAMPLES = 16  # byte counts per store besides the edges
WORKERS = 4


class Store:
    def __init__(self, name, read, old_steps, change_steps, lock=None):
        self.name = name
        self.read = read
        self.old_steps = old_steps
        self.change_steps = change_steps
        # The empty lock file a store's reads and writes take, which stays
        # beside it.
        self.lock = lock


def history_store():
    # Enough messages that the class stream leaves the small-stream area
    # and the file spans several sectors of each kind.
    old = ["message|bob|Job|old %d" % i for i in range(120)]
    new = ["message|alice|Job|new %d\twith a tab" % i for i in range(160)]
    return Store("history.yff", message_lines, old + ["save-history"], ["load-history"] + new + ["save-history"])


def users_store():
    # A group is stored with its members: each has one.
    old = ["group|Field|Out of office", "group|Office|"]
    old += ["user|Old%d|pw%d|Old User %d|" % (i, i, i) for i in range(40)]
    old += ["join|Old%d|Field" % i for i in range(40)] + ["join|Old39|Office"]
    # New users, and old ones in a further group: a mix of the two saves
    # would show either without the other.
    new = ["user|New%d|pwNew%d|New User %d|added" % (i, i, i) for i in range(60)]
    new += ["join|New%d|Office" % i for i in range(60)] + ["join|Old%d|Office" % i for i in range(0, 39, 3)]
    return Store("Remote_users.yff", read_users, old + ["save"], new + ["save"], lock="Remote_users.lock")


class Runner:
    def __init__(self, session, module):
        self.session = session
        self.module = module

    def run(self, folder, steps, seam=None):
        """One session whose user folder is folder/user/: (exit code, output)."""
        os.makedirs(os.path.join(folder, "app"), exist_ok=True)
        os.makedirs(os.path.join(folder, "user"), exist_ok=True)
        env = dict(os.environ)
        env.pop("KV_TEST_SAVE_EXIT_AFTER", None)
        if seam is not None:
            env["KV_TEST_SAVE_EXIT_AFTER"] = seam
        done = subprocess.run([self.session, self.module,
                               os.path.join(folder, "user") + "/", os.path.join(folder, "app") + "/"] + steps,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        return done.returncode, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def saved_cleanly(code, output):
    """A session that ran every step and whose saves answered S_OK."""
    if code != 0:
        return False
    for line in output.splitlines():
        word = line.split(" ", 1)[0]
        if word in ("save", "save-history") and not line.endswith(" 0x00000000"):
            return False
        if word == "failed":
            return False
    return True


def olefile_opens(path):
    try:
        ole = olefile.OleFileIO(path)
        ole.listdir()
        ole.close()
        return True
    except Exception:  # olefile raises several kinds for a damaged file
        return False


def byte_counts(size):
    """Every size/SAMPLES-th byte count, and the edges: nothing written,
    around the first sectors, the last byte missing, the whole new file
    before it takes the name, right after, and a save that ends normally."""
    step = max(1, size // SAMPLES)
    counts = set(range(0, size, step))
    counts |= {1, 511, 512, 513, 4095, 4096, size - 1, size, size + 1, size * 10}
    return sorted(n for n in counts if 0 <= n)


class Failures(list):
    def check(self, condition, what):
        if not condition:
            self.append(what)
        return condition


def judge_store(runner, store, root, failures):
    # The old store, then the new content as an undisturbed save writes it.
    pristine = os.path.join(root, store.name + ".pristine")
    code, output = runner.run(pristine, store.old_steps)
    if not failures.check(saved_cleanly(code, output), "%s: writing the old store: %s" % (store.name, output)):
        return
    old_file = os.path.join(pristine, "user", store.name)
    old = store.read(old_file)
    reference = os.path.join(root, store.name + ".reference")
    shutil.copytree(pristine, reference)
    code, output = runner.run(reference, store.change_steps)
    if not failures.check(saved_cleanly(code, output), "%s: the undisturbed save: %s" % (store.name, output)):
        return
    new = store.read(os.path.join(reference, "user", store.name))
    if not failures.check(old and new and old != new, "%s: old and new content must differ" % store.name):
        return
    size = os.path.getsize(os.path.join(reference, "user", store.name))

    def one(n):
        folder = os.path.join(root, "%s.%d" % (store.name, n))
        shutil.copytree(pristine, folder)
        code, output = runner.run(folder, store.change_steps, "%s:%d" % (store.name, n))
        path = os.path.join(folder, "user", store.name)
        what = "%s ended after %d of %d bytes" % (store.name, n, size)
        if not failures.check(code in (0, SEAM_EXIT), "%s: exit status %d: %s" % (what, code, output)):
            return None
        if code == 0:
            failures.check(saved_cleanly(code, output), "%s: %s" % (what, output))
        if not failures.check(olefile_opens(path), "%s: python3-olefile cannot open the store" % what):
            return None
        try:
            found = store.read(path)
        except (Damaged, UnicodeDecodeError) as e:
            failures.append("%s: the reader finds damage: %s" % (what, e))
            return None
        if found == old and code == 0:
            failures.append("%s: the save answered success but the old store remains" % what)
        if not failures.check(found in (old, new), "%s: neither the old nor the new content (%d lines)" %
                              (what, len(found))):
            return None
        return ("old" if found == old else "new", folder, code)

    counts = byte_counts(size)
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = [r for r in pool.map(one, counts) if r is not None]
    outcomes = [r[0] for r in results]
    olds, news = outcomes.count("old"), outcomes.count("new")
    print("%s: %d bytes, %d saves ended: %d left the old store, %d the new one" %
          (store.name, size, len(counts), olds, news))
    failures.check(olds > 0, "%s: no ended save left the old store" % store.name)
    failures.check(news > 0, "%s: no save left the new store" % store.name)

    # A store a save was ended on is read and saved over by the next
    # session, which also clears the ended save's temporary file.
    ended = [folder for outcome, folder, code in results if outcome == "old" and code == SEAM_EXIT]
    if not ended:
        return
    folder = ended[len(ended) // 2]
    code, output = runner.run(folder, store.change_steps)
    if failures.check(saved_cleanly(code, output), "%s: the session after an ended save: %s" % (store.name, output)):
        failures.check(store.read(os.path.join(folder, "user", store.name)) == new,
                       "%s: the session after an ended save did not write the new content" % store.name)
        left = sorted(os.listdir(os.path.join(folder, "user")))
        failures.check(left == sorted([store.name] + ([store.lock] if store.lock else [])),
                       "%s: left in the folder: %s" % (store.name, left))


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    runner = Runner(sys.argv[1], sys.argv[2])
    failures = Failures()
    root = tempfile.mkdtemp(prefix="kvstores-")
    try:
        for store in (history_store(), users_store()):
            judge_store(runner, store, root, failures)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
