#!/usr/bin/python3
"""What a remote server (a `kvhost session` process on loopback) makes of
whatever lies at the name of its users' usual addresses' file,
Remote_usual_addresses.txt in its user folder, judged from outside by
whether it starts, the lines it prints and what it leaves there. Each case
has a server of its own, in a folder named in German, Greek and Chinese:

- a symbolic link to a file of mode 0644 elsewhere, holding addresses kept
  from logins 2 hours and 20 days ago (and one 31 days ago, past its
  month): once alice has logged in, the server has written them back beside
  hers, each with the time it had, through the link, which stays a link;
  the file it leads to is private to its owner (0600) and the server
  printed nothing of it;
- a folder, a FIFO, a file of more than 16 MiB: the server starts at once
  and prints one line naming the file and what it is ("it is a folder", a
  FIFO, its size), and it leaves the name as it was, however alice logs in,
  until it has stopped;
- users removed: mallory logged in (the Python peer, by SIP) from an
  address of her own and from one bob logged in from too, and an address of
  hers was kept from before; jana from one of her own. Once the file holds
  them all, `user remove mallory` and `user remove jana` while the server
  runs: when it has stopped, the file holds none of their addresses, and
  bob's, the one he shares with mallory among them, as they were.

Usage: usual_addresses_file_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
"""
import calendar
import os
import re
import stat
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Failure, Peer, Station, check, file_port_login, path_arguments, remote_jobs,  # noqa: E402
                             run_scenario)

USUAL_ADDRESSES_FILE = "Remote_usual_addresses.txt"
# Short enough for the socket the session makes in it.
FOLDER_NAME = "Büro-Γη-测量"
# A server starts within this, whatever lies at the file's name.
START_SECONDS = 20
MOST_BYTES = 16 * 1024 * 1024
ABOUT_THE_FILE = "The usual addresses of the users are neither read from nor kept in "
# Kept times are written back to the second; one may fall on either side.
SECONDS_OFF = 2
DAY = 24 * 3600


def utc(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def seconds_of(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def station_name(case):
    return "%s-%s" % (case.__name__, FOLDER_NAME)


def start_server(args, root, registry, jobs, stations, case):
    """A server station of its own for `case`, on a job of its own, alice a
    user of it; what the case puts at the file's name is made by `case`
    before the server starts."""
    server = Station(station_name(case), root, registry, args.kvhost, jobs[station_name(case)], [])
    stations.append(server)
    server.run("user add alice secret-a", "grant alice")
    return server


def serve(server):
    """'server on', which must come back within START_SECONDS: its file port."""
    server.run("server on", seconds=START_SECONDS)
    return int(server.wait_out(r"^server ports: sip \d+ file (\d+)$", seconds=START_SECONDS).group(1))


def log_in(port):
    check(file_port_login(port, "127.0.0.1", "alice", "secret-a") is not None, "alice could not log in")


def lines_about_the_file(server):
    with server.lock:
        return [line for line in server.out if ABOUT_THE_FILE in line or "usual addresses" in line]


def linked_file(args, root, registry, jobs, stations):
    server = start_server(args, root, registry, jobs, stations, linked_file)
    kept = os.path.join(server.user_dir, USUAL_ADDRESSES_FILE)
    elsewhere = os.path.join(server.folder, "kept elsewhere")
    os.makedirs(elsewhere)
    target = os.path.join(elsewhere, "Adressen διευθύνσεις 地址.txt")
    now = time.time()
    old = {("alice", "127.0.0.5"): (3, now - 2 * 3600), ("bob", "127.0.0.6"): (7, now - 20 * DAY)}
    with open(target, "w") as file:
        file.write("# usual addresses\n")
        for (user, address), (logins, last) in old.items():
            file.write("%s\t%s\t%d\t%s\n" % (user, address, logins, utc(last)))
        file.write("carol\t127.0.0.7\t4\t%s\n" % utc(now - 31 * DAY))
    os.chmod(target, 0o644)
    os.symlink(target, kept)

    port = serve(server)
    log_in(port)
    deadline = time.monotonic() + START_SECONDS
    while "alice\t127.0.0.1\t" not in open(target).read():
        check(time.monotonic() < deadline, "the server never wrote alice's login into %s" % target)
        time.sleep(0.1)
    server.run("server off")
    server.quit()

    check(os.path.islink(kept) and os.readlink(kept) == target, "the link at %s was not left as it was" % kept)
    mode = stat.S_IMODE(os.stat(target).st_mode)
    check(mode == 0o600, "the file the link leads to has mode %o, not 600" % mode)
    written = {}
    for line in open(target).read().splitlines():
        if line and not line.startswith("#"):
            user, address, logins, last = line.split("\t")
            written[(user, address)] = (int(logins), seconds_of(last))
    for (user, address), (logins, last) in old.items():
        check((user, address) in written, "%s's address %s, kept from %.1f days ago, was not written back:\n%s"
              % (user, address, (now - last) / DAY, open(target).read()))
        check(written[(user, address)][0] == logins and abs(written[(user, address)][1] - last) <= SECONDS_OFF,
              "%s's address %s came back as %d logins, the last at %s, not %d at %s"
              % (user, address, written[(user, address)][0], utc(written[(user, address)][1]), logins, utc(last)))
    check(("carol", "127.0.0.7") not in written, "an address kept from 31 days ago was written back")
    check(("alice", "127.0.0.1") in written and abs(written[("alice", "127.0.0.1")][1] - now) < 120,
          "alice's login from 127.0.0.1 was not written as made now")
    check(not lines_about_the_file(server), "the server said of the file: %s" % lines_about_the_file(server))
    return "a link to a 0644 file: read and written back at the kept times, now 0600"


def left_alone(args, root, registry, jobs, stations, case, make, is_as_made, kind):
    """The server starts with `make(path)` at the file's name, prints one
    line naming the file and `kind` (a pattern), and leaves it as it was."""
    server = start_server(args, root, registry, jobs, stations, case)
    kept = os.path.join(server.user_dir, USUAL_ADDRESSES_FILE)
    make(kept)
    started = time.monotonic()
    port = serve(server)
    took = time.monotonic() - started
    said = server.wait_out(re.escape(ABOUT_THE_FILE + kept + ": ") + "(.*)$", seconds=START_SECONDS).group(1)
    check(re.fullmatch(kind, said), "the server said of %s %r, not what it is (%s)" % (kept, said, kind))
    log_in(port)
    log_in(port)
    server.run("server off")
    server.quit()
    check(is_as_made(kept), "%s was not left as it was" % kept)
    lines = lines_about_the_file(server)
    check(len(lines) == 1, "the server said of the file %d times: %s" % (len(lines), lines))
    return "%s: started in %.1f s, said %r" % (case.__name__, took, said)


def folder(args, root, registry, jobs, stations):
    def made(path):
        return os.path.isdir(path) and not os.path.islink(path) and os.listdir(path) == []
    return left_alone(args, root, registry, jobs, stations, folder, os.mkdir, made, "it is a folder")


def fifo(args, root, registry, jobs, stations):
    return left_alone(args, root, registry, jobs, stations, fifo, os.mkfifo,
                      lambda path: stat.S_ISFIFO(os.lstat(path).st_mode), r"it is a FIFO.*, not a regular file")


def oversized(args, root, registry, jobs, stations):
    # Comment lines past the bound, then a line the server would read.
    comment = "# " + "x" * 1021 + "\n"
    text = comment * (MOST_BYTES // len(comment) + 1) + "alice\t127.0.0.9\t3\t%s\n" % utc(time.time() - 3600)
    before = {}

    def make(path):
        with open(path, "w") as file:
            file.write(text)
        os.chmod(path, 0o600)
        before.update(inode=os.stat(path).st_ino, size=os.stat(path).st_size)

    def made(path):
        info = os.lstat(path)
        return stat.S_ISREG(info.st_mode) and (info.st_ino, info.st_size) == (before["inode"], before["size"]) \
            and open(path).read() == text
    return left_alone(args, root, registry, jobs, stations, oversized, make, made,
                      r"it holds %d bytes, more than 16 MiB" % len(text.encode()))


# The users of the removal's case, their passwords and the addresses each
# logs in from.
REMOVAL_LOGINS = {"mallory": ("secret-m", ("127.0.0.5", "127.0.0.6")), "bob": ("secret-b", ("127.0.0.6",)),
                  "jana": ("secret-j", ("127.0.0.7",))}
REMOVED = ("mallory", "jana")


def kept_lines(path):
    """The file's lines that name an address: {(user, address)}."""
    with open(path) as file:
        text = file.read()
    return {tuple(line.split("\t")[:2]) for line in text.splitlines() if line and not line.startswith("#")}


def removed_users(args, root, registry, jobs, stations):
    server = start_server(args, root, registry, jobs, stations, removed_users)
    server.run(*["user add %s %s" % (user, password) for user, (password, _) in REMOVAL_LOGINS.items()],
               *["grant " + user for user in REMOVAL_LOGINS])
    kept = os.path.join(server.user_dir, USUAL_ADDRESSES_FILE)
    now = time.time()
    before = {("mallory", "127.0.0.8"): (3, now - 2 * 3600), ("bob", "127.0.0.9"): (5, now - DAY)}
    with open(kept, "w") as file:
        file.write("# usual addresses\n")
        for (user, address), (logins, last) in before.items():
            file.write("%s\t%s\t%d\t%s\n" % (user, address, logins, utc(last)))
    os.chmod(kept, 0o600)
    server.run("server on", seconds=START_SECONDS)
    sip = int(server.wait_out(r"^server ports: sip (\d+) file \d+$", seconds=START_SECONDS).group(1))
    logins = set(before)
    for user, (password, addresses) in REMOVAL_LOGINS.items():
        for address in addresses:
            peer = Peer(args, server.folder, sip, user, password, "login", "bye", bind=address)
            stations.append(peer)
            said = peer.lines()
            check(peer.process.returncode == 0,
                  "%s could not log in from %s: %r %s" % (user, address, said, "\n".join(peer.out)))
            logins.add((user, address))
    deadline = time.monotonic() + START_SECONDS
    while not logins <= kept_lines(kept):
        check(time.monotonic() < deadline, "the server never wrote the logins into %s: %r, not %r"
              % (kept, sorted(kept_lines(kept)), sorted(logins)))
        time.sleep(0.1)
    server.run(*["user remove " + user for user in REMOVED])
    server.run("server off")
    server.quit()
    left = kept_lines(kept)
    wanted = {(user, address) for user, address in logins if user not in REMOVED}
    check(left == wanted, "after the removals %s holds %r, not %r" % (kept, sorted(left), sorted(wanted)))
    return "users removed: their addresses left the file, bob's shared one stayed (%d lines)" % len(left)


def scenario(args, root, stations):
    cases = (linked_file, folder, fifo, oversized, removed_users)
    registry, jobs = remote_jobs(args, root, [station_name(case) for case in cases])
    held, failures = [], []
    for case in cases:
        try:
            held.append(case(args, root, registry, jobs, stations))
        except Failure as failure:
            failures.append("%s: %s" % (case.__name__, failure))
    check(not failures, "\n".join(failures))
    return held


if __name__ == "__main__":
    sys.exit(run_scenario(scenario, path_arguments("kvhost", "modules", "sip-peer"), "kvusual-",
                          lambda held: "usual addresses' file: " + "; ".join(held), lines_shown=30))
