#!/usr/bin/python3
"""A server whose script comes as its lines are written serves while no line
comes: a remote server as a `kvhost session` process on loopback, its script
a FIFO (`--script FIFO`) or a terminal (`--script /dev/pts/N`, as a user types
lines into `--script /dev/tty`), and two clients, alice and bob, as sessions
of their own on standard input.

The server gets its set-up lines (users, grants, `server on`) and then no
line at all while alice and bob log in, see each other online, and chat in
Turkish, Vietnamese and Thai: bob gets alice's messages and alice bob's,
each marked sent, and the server's log shows both logins, all before its next
line comes. Then `quit` ends it, exit 0.

Usage: remote_script_forms_test.py --kvhost KVHOST --modules LIBDIR [--phases fifo,terminal]
"""
import os
import shutil
import subprocess
import sys
import termios
import time
import tty

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, ScriptedStation, Station, check, phase_arguments, printed, \
    remote_jobs, run_phases, run_scenario  # noqa: E402

PHASES = ("fifo", "terminal")
PASSWORDS = {"alice": "secret-a", "bob": "secret-b"}
CONNECTED = r"Remote Client: Remote Client connected successfull$"
# What each writes to the other while the server's script is silent.
TEXTS = {
    "alice": ["İSTANBUL_1 ölçüldü, Işık_5 kontrol noktası tamam", "หมุด_1 วัดเสร็จแล้ว"],
    "bob": ["Điểm_1 đã đo xong, Mốc_đo_đạc còn lại", "ที่ดิน_2 เรียบร้อย"],
}
# Long enough for a sanitized client's login and relay on a busy machine.
SERVED_WITHIN = 30


class TerminalStation(Station):
    """A `kvhost session` whose script is a terminal: the slave side of a
    pseudo-terminal of the test, in raw mode (no echo), its lines written to
    the master as a user types them."""

    def __init__(self, name, root, registry, kvhost, job):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave, termios.TCSANOW)
        Station.__init__(self, name, root, registry, kvhost, job, ["--script", os.ttyname(self.slave)])

    def send(self, *lines):
        for line in lines:
            data = (line + "\n").encode("utf-8")
            while data:
                data = data[os.write(self.master, data):]

    def end(self, expected):
        self.send("quit")
        try:
            code = self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end" % self.name)
        finally:
            os.close(self.master)
            os.close(self.slave)
        check(code == expected, "%s exited %d, not %d: %s" % (self.name, code, expected, "\n".join(self.err)))


def form(args, root, registry, jobs, name, stations):
    """The server's script comes as `name` says; each form has a folder,
    jobs and ports of its own."""
    folder = os.path.join(root, name)
    job = {}
    for station in ("server", "alice", "bob"):
        os.makedirs(os.path.join(folder, station))
        job[station] = os.path.join(folder, station, os.path.basename(jobs["server" if station == "server" else "field"]))
        shutil.copy(jobs["server" if station == "server" else "field"], job[station])
    if name == "fifo":
        server = ScriptedStation("server", folder, args, registry, job["server"])
    else:
        server = TerminalStation("server", folder, registry, args.kvhost, job["server"])
    stations.append(server)
    server.run(*["user add %s %s" % item for item in sorted(PASSWORDS.items())],
               *["grant " + user for user in sorted(PASSWORDS)], "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    # No line goes to the server from here on until `quit`.
    clients = {}
    taken = {}
    for user, password in sorted(PASSWORDS.items()):
        client = Station(user, folder, registry, args.kvhost, job[user], [])
        stations.append(client)
        client.run()
        start, server_start, began = printed(client), printed(server), time.monotonic()
        client.send("connect 127.0.0.1:%d North %s %s" % (port, user, password))
        server.wait_out(r"^log \d+ Remote Server: Client %s connected to server$" % user, since=server_start)
        taken[user] = time.monotonic() - began
        client.wait_out(CONNECTED, since=start)
        clients[user] = client
    clients["alice"].run("expect-online bob %d" % SERVED_WITHIN, seconds=SERVED_WITHIN + TIMEOUT)
    clients["bob"].run("expect-online alice %d" % SERVED_WITHIN, seconds=SERVED_WITHIN + TIMEOUT)
    for sender, receiver in (("alice", "bob"), ("bob", "alice")):
        clients[sender].run(*("say %s %s" % (receiver, text) for text in TEXTS[sender]))
    for sender, receiver in (("alice", "bob"), ("bob", "alice")):
        clients[receiver].run(*('expect-message %s "%s" %d' % (sender, text, SERVED_WITHIN)
                                for text in TEXTS[sender]), seconds=SERVED_WITHIN + TIMEOUT)
        clients[sender].run(*('expect-sent %s "%s" %d' % (receiver, text, SERVED_WITHIN)
                              for text in TEXTS[sender]), seconds=SERVED_WITHIN + TIMEOUT)
    server.end(0)
    for client in clients.values():
        client.quit()
    return "%s: %d messages served with no line, logins taken %s" % (
        name, sum(len(t) for t in TEXTS.values()),
        " and ".join("%.1f s" % taken[user] for user in sorted(taken)) + " after each connect")


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "field"))
    return run_phases(args.phases, lambda name, ours: form(args, root, registry, jobs, name, ours))


def main():
    args = phase_arguments(("kvhost", "modules"), PHASES)
    return run_scenario(scenario, args, "kv-script-forms-", lambda held: "script forms: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
