#!/usr/bin/python3
"""What a changed password and a removal end on a running server: a
`kvhost session` server on loopback, its users logged in with the Python
peer of tools/sip-peer (from addresses of their own, as their machines
would) and with a `kvhost` client, judged from outside by what each peer
received, by the lines each station printed and by the server's FileTmp.

Phases (--phases; a test entry runs each, in a folder of its own):

- password: alice is logged in twice, from the Python peer (127.0.0.22) and
  from a kvhost client. `user password alice alice-new` in the server's
  session: both dialogs get BYE at once (the peer's within 10 s of the
  line; the client says "The server North ended the connection"), and the
  server's log says what ended. bob then writes her three messages, in
  Turkish, Greek and Thai, each answered 200: none reaches the old dialog
  (the peer answers every request to the end of the test and reports it);
  the old password is refused 403, and her login with the new one
  receives all three, in order.
- removal: mallory is logged in twice (127.0.0.22, then 127.0.0.24), the
  second sending a 4 MB file of which 1 MB has arrived in the server's
  FileTmp, its connection held open. `user remove mallory`: both dialogs
  get BYE at once, the server closes the upload's connection, nothing of
  it is left in FileTmp, the log says that its part was removed, and his
  next login is refused as an unknown user (404).

Usage: remote_dialog_ends_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       [--phases PHASE,...]
"""
import os
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Peer, Station, check, lines_since, phase_arguments, printed,  # noqa: E402
                             remote_jobs, run_scenario, seconds_left, server_on)

PHASES = ("password", "removal")
# What a dialog ended by the server has to get its BYE within, from the line
# that ended it: no keep-alive or silence ends a dialog in less than 30 s.
AT_ONCE_SECONDS = 10
TEXTS = ("Şifre değişti, yeniden bağlan", "Ο κωδικός άλλαξε", "รหัสผ่านเปลี่ยนแล้ว")
UPLOAD_BYTES = 4 * 1024 * 1024
SENT_BEFORE_THE_END = 1024 * 1024
GUID = "{5A1E0000-0000-4000-8000-0000000000AB}"


def touch(path):
    with open(path, "w"):
        pass


def wait_until(what, condition, seconds=None):
    deadline = time.monotonic() + seconds_left(seconds)
    while not condition():
        if time.monotonic() > deadline:
            check(False, what)
        time.sleep(0.05)


def connected(server, user, count):
    """Waits until the server logged `count` dialogs of `user` coming up."""
    wait_until("%d dialogs of %s came up" % (count, user),
               lambda: len(lines_since(server, 0, r"^log 2 Remote Server: Client %s connected to server$" % user))
               >= count)


def messages(lines):
    return [line for line in lines if line.startswith("message ")]


def phase_password(args, root, stations):
    os.makedirs(root)
    registry, jobs = remote_jobs(args, root, ("server", "field"))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("user add alice alice-pw", "grant alice", "user add bob bob-pw", "grant bob")
    port = server_on(server)
    changed, done = os.path.join(root, "changed"), os.path.join(root, "done")

    old = Peer(args, root, port, "alice", "alice-pw", "login", "wait-file %s 120" % changed,
               "await-bye %d" % AT_ONCE_SECONDS, "wait-file %s 120" % done, bind="127.0.0.22")
    stations.append(old)
    field = Station("field", root, registry, args.kvhost, jobs["field"], [])
    stations.append(field)
    field.send("connect 127.0.0.1:%d North alice alice-pw" % port)
    field.wait_out(r"Remote Client connected successfull")
    connected(server, "alice", 2)

    since = printed(field)
    server.run("user password alice alice-new")
    touch(changed)
    changed_at = time.monotonic()
    field.wait_out(r"The server North ended the connection", since=since)
    told = time.monotonic() - changed_at
    server.run("expect-offline alice 10")
    ended = lines_since(server, 0, r"^log 1 Remote Server: The password of user 'alice' was changed: 2 dialogs ended")
    check(ended, "the server's log says what the change ended")

    # bob writes to her after the change; the old password is refused.
    bob = Peer(args, root, port, "bob", "bob-pw", "login",
               *["unicode-message alice - %s" % text for text in TEXTS], "bye")
    stations.append(bob)
    said = bob.lines()
    check(not any(line.startswith("failed") for line in said), "bob's messages were answered 200: %r" % said)
    refused = Peer(args, root, port, "alice", "alice-pw", "login-refused 403", bind="127.0.0.24")
    stations.append(refused)
    said = refused.lines()
    check(said == ["refused 403"], "the old password is refused: %r" % said)
    fresh = Peer(args, root, port, "alice", "alice-new", "login", *["await-message 30"] * len(TEXTS), "bye",
                 bind="127.0.0.24")
    stations.append(fresh)
    said = fresh.lines()
    check(messages(said) == ["message bob alice %s" % text for text in TEXTS],
          "her new login received bob's messages in order: %r" % said)

    touch(done)
    lines = old.lines()
    check("bye" in lines and not any(line.startswith("failed") for line in lines),
          "the old dialog got its BYE within %d s of the change: %r" % (AT_ONCE_SECONDS, lines))
    check(not messages(lines), "nothing reached the old dialog: %r" % lines)
    field.run("disconnect")
    server.quit()
    return ("password: both of alice's dialogs ended at the change (her kvhost client told %.2f s after the "
            "line); bob's 3 messages reached her new login only" % told)


def phase_removal(args, root, stations):
    os.makedirs(root)
    registry, jobs = remote_jobs(args, root, ("server",))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("user add mallory mallory-pw", "grant mallory")
    port = server_on(server)
    changed = os.path.join(root, "changed")
    upload = os.path.join(root, "Ölçüm_4MB.bin")
    with open(upload, "wb") as out:
        out.write(os.urandom(UPLOAD_BYTES))

    older = Peer(args, root, port, "mallory", "mallory-pw", "login", "wait-file %s 120" % changed,
                 "await-bye %d" % AT_ONCE_SECONDS, bind="127.0.0.22")
    stations.append(older)
    connected(server, "mallory", 1)
    newer = Peer(args, root, port, "mallory", "mallory-pw", "login", "offer-file %s %s" % (GUID, upload),
                 "hold-data %s %s %d 120" % (GUID, upload, SENT_BEFORE_THE_END), "await-bye %d" % AT_ONCE_SECONDS,
                 bind="127.0.0.24")
    stations.append(newer)
    connected(server, "mallory", 2)
    part = os.path.join(server.file_tmp, GUID)
    # The moment: what the peer sent before it held is in the server's part.
    wait_until("1 MB of the upload arrived in FileTmp",
               lambda: os.path.exists(part) and os.path.getsize(part) == SENT_BEFORE_THE_END)

    since = printed(server)
    server.run("user remove mallory")
    touch(changed)
    removed_at = time.monotonic()
    reports = {}
    for peer, what in ((older, "the older"), (newer, "the newer")):
        reports[what] = lines = peer.lines()
        check("bye" in lines and not any(line.startswith("failed") for line in lines),
              "%s dialog got its BYE within %d s of the removal: %r" % (what, AT_ONCE_SECONDS, lines))
    check("data %s bind 200 sent %d closed by the server" % (GUID, SENT_BEFORE_THE_END) in reports["the newer"],
          "the server closed the upload's connection: %r" % reports["the newer"])
    wait_until("nothing of the upload is left in FileTmp: %r" % os.listdir(server.file_tmp),
               lambda: not os.listdir(server.file_tmp))
    gone = time.monotonic() - removed_at
    server.wait_out(r"^log 1 Remote Server: .*%s.*removed from FileTmp" % GUID.replace("{", r"\{"), since=since)
    check(lines_since(server, since, r"^log 1 Remote Server: User 'mallory' no longer holds a right .*2 dialogs ended"),
          "the server's log says what the removal ended")
    again = Peer(args, root, port, "mallory", "mallory-pw", "login-refused 404", bind="127.0.0.22")
    stations.append(again)
    said = again.lines()
    check(said == ["refused 404"], "his next login is refused: %r" % said)
    server.quit()
    return ("removal: both of mallory's dialogs ended and his upload stopped, nothing of it left in FileTmp "
            "(%.2f s after the line, both peers' reports read meanwhile)" % gone)


def scenario(args, root, stations):
    results = []
    for name in args.phases:
        results.append(globals()["phase_" + name](args, os.path.join(root, name), stations))
    return results


def main():
    args = phase_arguments(("kvhost", "modules", "sip-peer"), PHASES)
    return run_scenario(scenario, args, "kv-dialog-ends-", lambda results: "\n".join(results))


if __name__ == "__main__":
    sys.exit(main())
