#!/usr/bin/python3
"""What a line that fails does to a session, in each form of session, and the
session's words around a server's crews: `kvhost session` processes on
loopback, judged by what they print, the users store's reader
(collaboration/tests/users_reader.py) and sha256sum.

Phases (--phases; a test entry runs each; given together they run side by
side, each with stations of its own):

- fifo: a server fed through a FIFO, as an office feeds its service, with a
  crew's client logged in. Everyday mistyped lines, one at a time: a file
  sent to a misspelt user and to a user who holds no right on the job, a
  file that is not there, a message to a misspelt name (said with the
  users online, not ruta, who holds a right and never logged in), a grant
  and a removal of names nobody has, a user name that is no ASCII
  (Łukasz), a `user add` of a user who is one already (said so, with no
  code), a full name not quoted, and, while the session may write no file (a
  file-size limit of 0), a `user add` and a grant. Each is said on
  standard error and in the log ("SCRIPT:LINE: TEXT: why"), and the session
  goes on: a message typed after each reaches the crew, whose connection
  never ends. The unwritable `user add` is undone (the session knows no
  erin, the store holds none); the unwritable grant holds, fails no later
  line, and a `save` keeps it. A file sent afterwards arrives whole. At the script's
  end the session exits 2 and says how many lines failed; a line then
  written to the FIFO as the documentation says fails at once instead of
  waiting for a reader.
- forms: the same lines in a script file stop at the first, read by
  `--script` and from standard input redirected from the file; with
  `--failed-line go-on` a script file says each and runs on (among them
  a `user add` of a group's name and of a user's, in a users store the
  office's users dialog wrote: each said as what holds the name); with
  `--failed-line stop` a FIFO ends at its first; standard input from a pipe
  and a terminal (a pseudo-terminal as standard input, and named by
  `--script`, as a user types lines at one) go on by themselves, and end 2.
- reconnect: `connect` while the client is connected fails in words (and
  leaves no answer behind for the next dialog); after the server ended the
  client's connection (its stop, then the crew's removal) `connect` logs in
  again, and the login's outcome is said in the client's words. A `server
  on` whose port another program holds fails and leaves the job's switch
  off: once the port is free, the next `server on` starts the server.
- outcome: a small file sent while the sending dialog's own poll is held
  (the session's test seam): once the crew's client holds it and the
  server's transfer has ended, the script's end says it was sent.
- refused: a crew's change file (`make_sample_job --change-adding-point`,
  its point named in Lithuanian and Polish) saved again in Windows-1257
  without a declaration: the server reads it once, and puts it aside with
  an error line that says why.

Usage: remote_failed_lines_test.py --kvhost KVHOST --modules LIBDIR --users-reader USERS_READER
       --sample-job MAKE_SAMPLE_JOB --store-session STORE_SESSION [--phases PHASE,...]
(STORE_SESSION: collaboration's test program that writes a users store through the module, as the
office's users dialog does)
"""
import os
import re
import socket
import subprocess
import sys
import threading
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (ScriptedStation, Station, check, lines_since,  # noqa: E402
                             phase_arguments, printed, remote_jobs, run_phases, run_scenario, seconds_left, server_on,
                             sha256)

PHASES = ("fifo", "forms", "reconnect", "outcome", "refused")
USAGE_OF_USER = "usage: user add NAME PASSWORD [FULLNAME] | remove NAME | password NAME PASSWORD"
# What the server types to the crew after each failed line: a message in
# another script each time, with its marks.
AFTER = ["Dzień dobry, ekipo: Łódź_1 gotowe", "Grüße aus dem Büro, Meßpunkt_Ä2", "Καλημέρα, σημείο Ψ_3 ελέγχθηκε",
         "测量点_4 已核对", "נקודה_5 נבדקה, תודה", "النقطة_٦ مُراجَعة، شكرًا", "Ölçüm_7 tamam, İyi çalışmalar",
         "Điểm_8 đã kiểm tra xong", "หมุด_9 ตรวจแล้ว", "Labas, taškas Ėžerėlis_10 patikrintas",
         "Paldies, punkts Ķegums_11 pārbaudīts", "Zaměření_12 hotovo, díky", "Kőszeg_13 ellenőrizve, köszönöm",
         "Привет, точка Ёлка_14 проверена"]
ENDED = "ended the connection"


def stored_users(args, user_dir):
    """The user names of the users store in `user_dir`, as the reader written
    from the storage format prints them."""
    path = os.path.join(user_dir, "Remote_users.yff")
    env = dict(os.environ, PYTHONIOENCODING="utf-8")
    read = subprocess.run(["/usr/bin/python3", args.users_reader, path], capture_output=True, text=True,
                          encoding="utf-8", env=env)
    check(read.returncode == 0, "the users store reads back: " + read.stderr)
    return sorted(line.split("\t")[1] for line in read.stdout.splitlines() if line.startswith("user\t"))


def file_sizes(station, limit):
    """The station's file-size limit (its soft one, which it may raise
    again) set to `limit`."""
    subprocess.run(["prlimit", "--pid", str(station.process.pid), "--fsize=%s:" % limit], check=True)


def served(args, root, stations, server_failed_line="stop", crew_failed_line="stop"):
    """A server (a FIFO-fed one when `server_failed_line` is None: lines
    that come as they come) with the users crew and deniz, only crew granted,
    and crew's client logged in. Answers (registry, jobs, server, crew,
    the server's SIP port)."""
    registry, jobs = remote_jobs(args, root, ("server", "crew"))
    if server_failed_line is None:
        server = ScriptedStation("server", root, args, registry, jobs["server"], failed_line=None)
    else:
        server = Station("server", root, registry, args.kvhost, jobs["server"], [], failed_line=server_failed_line)
    stations.append(server)
    server.run("user add crew crew-pw", "grant crew", "user add deniz deniz-pw")
    port = server_on(server)
    crew = Station("crew", root, registry, args.kvhost, jobs["crew"], [], failed_line=crew_failed_line)
    stations.append(crew)
    crew.run("connect 127.0.0.1:%d North crew crew-pw" % port, "expect-online North 60")
    server.run("expect-online crew 60")
    return registry, jobs, server, crew, port


class TerminalStation(Station):
    """A session at a terminal, as a user types its lines: the slave side of
    a pseudo-terminal in the mode a terminal starts in (its lines echoed,
    edited until Enter), as the session's standard input or, `by_name`,
    named by --script as `--script /dev/tty` names the user's own. The
    lines go in at the master side; what it echoes is read and let go."""

    def __init__(self, name, root, registry, kvhost, job, by_name):
        self.master, self.slave = os.openpty()
        self.tty = os.ttyname(self.slave)
        Station.__init__(self, name, root, registry, kvhost, job, ["--script", self.tty] if by_name else [],
                         failed_line=None, stdin=None if by_name else self.slave)
        self.echoed = threading.Thread(target=self._echoed, daemon=True)
        self.echoed.start()

    def _echoed(self):
        # Ends once no slave side is open (EIO).
        try:
            while os.read(self.master, 4096):
                pass
        except OSError:
            pass

    def send(self, *lines):
        for line in lines:
            data = (line + "\n").encode("utf-8")
            while data:
                data = data[os.write(self.master, data):]

    def kill(self):
        Station.kill(self)
        # Each side once, the master after its reader left it: a number
        # closed twice may be another file's by then.
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None
            self.echoed.join(seconds_left())
            if not self.echoed.is_alive():
                os.close(self.master)


def failed_said(station, script, line, why, since):
    """The line's failure said on standard error and in the log, once each:
    "kvhost: session: SCRIPT:N: TEXT: why" (`line` None: a line that is no
    line of the session's, said without its text; `why` a text, or a
    compiled expression). Answers N."""
    because = why.pattern if isinstance(why, re.Pattern) else re.escape(why)
    what = because if line is None else re.escape(line) + ": " + because
    said = station.wait_err(r"^kvhost: session: %s:(\d+): %s$" % (re.escape(script), what), since=since)
    station.wait_out(r"^log 4 Script: %s:%s: %s$" % (re.escape(script), said.group(1), what))
    return int(said.group(1))


def expect_message(crew, text):
    crew.run('expect-message North "%s" 60' % text)


def table(root):
    """The mistyped lines, each with what its failure says (None for the
    line's text: a line the session cannot read says no text)."""
    plan = os.path.join(root, "Szkic_Kraków.txt")
    with open(plan, "w", encoding="utf-8") as out:
        out.write("Działka 117/3, obręb Krowodrza\n")
    missing = os.path.join(root, "Szkic_Kraków_2.txt")
    return plan, [
        ("send-file crwe " + plan, "send-file crwe " + plan, "the send-files dialog lists no receiver crwe"),
        ("send-file deniz " + plan, "send-file deniz " + plan, "the send-files dialog lists no receiver deniz"),
        ("send-file crew " + missing, "send-file crew " + missing, "no such file: " + missing),
        # The names said beside a misspelt one are those online: ruta, who
        # never logged in, is none of them.
        ("say crwe Dzień dobry", "say crwe Dzień dobry", "the message centre lists no online user crwe (online: crew)"),
        ("say rutta Labas", "say rutta Labas", "the message centre lists no online user rutta (online: crew)"),
        ("grant mallory", "grant mallory", "no remote user or group is named mallory"),
        ("user remove mallory", "user remove mallory", "no remote user is named mallory"),
        # The name's refusal carries the users dialog's own words.
        ("user add Łukasz lukasz-pw", "user add Łukasz lukasz-pw",
         re.compile(r"the user refused the name 'Łukasz': .*\(0x80040015\)")),
        # A name that is taken is said so, as the office knows it.
        ("user add deniz deniz-pw2", "user add deniz deniz-pw2", "deniz is a user already"),
        ('user add crew crew-pw "Załoga Północ"', 'user add crew crew-pw "Załoga Północ"', "crew is a user already"),
        ("user add agnieszka agnpw1 Agnieszka Nowak", None, USAGE_OF_USER),
    ]


def phase_fifo(args, root, stations):
    os.makedirs(root)
    registry, jobs, server, crew, port = served(args, root, stations, server_failed_line=None)
    fifo = server.fifo
    # ruta holds a right and never logs in: the message centre lists her,
    # offline.
    server.run("user add ruta ruta-pw", "grant ruta")
    plan, lines = table(root)
    failed = []
    for (line, said_text, why), after in zip(lines, AFTER):
        since = len(server.err)
        server.run(line)
        failed.append(failed_said(server, fifo, said_text, why, since))
        server.run("say crew " + after)
        expect_message(crew, after)

    # While no file can be written: a `user add` whose store cannot be
    # written is undone (the session knows no erin afterwards, and its end
    # writes none); a grant whose job cannot be written holds, and the
    # lines after it do not fail for it.
    file_sizes(server, 0)
    since = len(server.err)
    server.send("user add erin erin-pw")
    store = os.path.join(server.user_dir, "Remote_users.yff")
    said = server.wait_err(r'^kvhost: session: %s:(\d+): user add erin erin-pw: the user erin was not added: the '
                           r'users store "%s" could not be written: File too large \(0xA007001B\)$'
                           % (re.escape(fifo), re.escape(store)), since=since)
    failed.append(int(said.group(1)))
    server.send("grant deniz")
    said = server.wait_err(r"^kvhost: session: %s:(\d+): grant deniz: deniz's right given, but the job %s could not "
                           r"be written to keep it: .*; it holds in this session, a `save` line keeps it, and the "
                           r"session's end names it while it is not saved$" % (re.escape(fifo), re.escape(jobs["server"])),
                           since=since)
    failed.append(int(said.group(1)))
    # A line that changes no right does not fail for deniz's: the failed
    # lines are counted at the end. (It prints, and writes no file.)
    start = printed(server)
    server.send("kept-log Script")
    server.wait_out(r"^kept-log Script: \d+ lines$", since=start)
    file_sizes(server, "unlimited")
    since = len(server.err)
    server.run("grant erin")
    failed.append(failed_said(server, fifo, "grant erin", "no remote user or group is named erin", since))
    server.run("say crew " + AFTER[len(lines)], "save")
    expect_message(crew, AFTER[len(lines)])

    # The sending dialogs the failed lines opened went with them: a file
    # sent now goes as the first would have.
    start = printed(server)
    server.run('send-file crew %s Szkic działki' % plan)
    server.wait_out(r"^send-file crew %s: sent$" % re.escape(plan), since=start)
    crew.run("expect-file %s %s 60" % (os.path.basename(plan), sha256(plan)))
    check(not lines_since(crew, 0, ENDED), "the crew's connection ended: %r" % lines_since(crew, 0, ENDED))

    # The end: 2, and the count of the lines that failed.
    server.close_script()
    code = server.process.wait(seconds_left())
    check(code == 2, "the FIFO's session ended %d, not 2: %s" % (code, "\n".join(server.err)))
    err = server.all_err()
    check(err[-1] == "kvhost: session: %d lines failed (the first: %s:%d)" % (len(failed), fifo, failed[0]),
          "the end said how many lines failed, and the first: %r" % err[-3:])
    check(len([line for line in err if line.startswith("kvhost: session: %s:" % fifo)]) == len(failed),
          "each failed line was said once: %r" % err)
    check(not any("not saved with the rights" in line for line in err),
          "deniz's right, kept by `save`, was named unsaved at the end: %r" % err)
    users = stored_users(args, server.user_dir)
    check(users == ["crew", "deniz", "ruta"], "the store holds crew, deniz and ruta, no erin: %r" % users)

    # Written as the documentation says, a line for a session that is gone
    # fails at once rather than wait for a reader.
    late = subprocess.run(["sh", "-c", 'echo "say crew hello" | dd of="$1" oflag=nonblock status=none', "sh", fifo],
                          capture_output=True, text=True, timeout=seconds_left())
    check(late.returncode != 0 and "No such device or address" in late.stderr,
          "a line for a FIFO nobody reads failed at once (exit %d): %s" % (late.returncode, late.stderr))
    return "fifo: %d failed lines said, the crew served throughout" % len(failed)


def phase_forms(args, root, stations):
    os.makedirs(root)
    registry, jobs = remote_jobs(args, root, ("server",))
    job = jobs["server"]
    plan, lines = table(root)
    mark = os.path.join(root, "ran-past")
    script = os.path.join(root, "office.txt")
    setup = ["user add crew crew-pw", "grant crew", "server on"]
    with open(script, "w", encoding="utf-8") as out:
        out.write("\n".join(setup + [line for line, _, _ in lines] + ["dump " + mark, "quit"]) + "\n")
    first = "%s:%d: %s: %s" % (script, len(setup) + 1, lines[0][0], lines[0][2])
    held = []
    for name, options, stdin in (("--script", ["--script", script], None), ("< script", [], script)):
        with open(stdin or os.devnull, encoding="utf-8") as given:
            station = Station(name.replace(" ", "").replace("<", "stdin-"), root, registry, args.kvhost, job, options,
                              failed_line=None, stdin=given if stdin else None)
            stations.append(station)
            code = station.process.wait(seconds_left())
        said = [line for line in station.all_err() if line.startswith("kvhost: session: ")]
        shown = first if stdin is None else first.replace(script, "-", 1)
        check(code == 2 and said == ["kvhost: session: " + shown],
              "%s stopped at its first failed line (exit %d): %r" % (name, code, said))
        check(not os.path.exists(mark), "%s ran past its first failed line" % name)
        held.append(name)

    # The option gives each form the other behaviour. Its users store is
    # one the office's users dialog wrote, through the module: the group
    # Vermessung, and ola in it.
    users, app = os.path.join(root, "office-users"), os.path.join(root, "office-app")
    for folder in (users, app):
        os.makedirs(folder)
    written = subprocess.run([args.store_session, os.path.join(args.modules, "VumoData.so"), users + "/", app + "/",
                              "group|Vermessung|Biuro Kraków", "user|ola|ola-pw|Ola|", "join|ola|Vermessung", "save"],
                             capture_output=True, text=True, timeout=seconds_left())
    check(written.returncode == 0 and written.stdout.splitlines() == ["save 0x00000000"],
          "the office's users store was written: %s%s" % (written.stdout, written.stderr))
    quick = ["grant mallory", "user add agnieszka agnpw1 Agnieszka Nowak", "user remove mallory",
             "user add Vermessung vermessung-pw", "user add ola ola-pw2", "dump " + mark, "quit"]
    going = os.path.join(root, "going-on.txt")
    with open(going, "w", encoding="utf-8") as out:
        out.write("\n".join(quick) + "\n")
    station = Station("going-on", root, registry, args.kvhost, job, ["--script", going], failed_line="go-on",
                      user_dir=users)
    stations.append(station)
    code = station.process.wait(seconds_left())
    err = station.all_err()
    check(code == 2 and os.path.exists(mark) and
          [line for line in err if line.startswith("kvhost: session: ")] ==
          ["kvhost: session: %s:1: grant mallory: no remote user or group is named mallory" % going,
           "kvhost: session: %s:2: %s" % (going, USAGE_OF_USER),
           "kvhost: session: %s:3: user remove mallory: no remote user is named mallory" % going,
           "kvhost: session: %s:4: user add Vermessung vermessung-pw: Vermessung is a group already (users and "
           "groups share their names)" % going,
           "kvhost: session: %s:5: user add ola ola-pw2: ola is a user already" % going,
           "kvhost: session: 5 lines failed (the first: %s:1)" % going],
          "a script file with --failed-line go-on said each failed line and ran on (exit %d): %r" % (code, err))
    held.append("--script, go-on")

    fifo = ScriptedStation("fifo-stop", root, args, registry, job, failed_line="stop")
    stations.append(fifo)
    fifo.send("grant mallory", "dump " + mark + "-fifo")
    code = fifo.process.wait(seconds_left())
    check(code == 2 and not os.path.exists(mark + "-fifo") and
          [line for line in fifo.all_err() if line.startswith("kvhost: session: ")] ==
          ["kvhost: session: %s:1: grant mallory: no remote user or group is named mallory" % fifo.fifo],
          "a FIFO with --failed-line stop ended at its failed line (exit %d): %r" % (code, fifo.all_err()))
    fifo.close_script()
    held.append("FIFO, stop")

    # At a terminal, as its standard input or named by --script, a user
    # types one line at a time: a typo is said and the next line runs.
    for by_name in (False, True):
        name = "terminal, --script" if by_name else "terminal, standard input"
        typed = TerminalStation("terminal-script" if by_name else "terminal-stdin", root, registry, args.kvhost, job,
                                by_name)
        stations.append(typed)
        script_name = typed.tty if by_name else "-"
        typed.run("grant mallory", "say crwe Dzień dobry")
        typed.send("quit")
        code = typed.process.wait(seconds_left())
        check(code == 2 and [line for line in typed.all_err() if line.startswith("kvhost: session: ")] ==
              ["kvhost: session: %s:1: grant mallory: no remote user or group is named mallory" % script_name,
               "kvhost: session: %s:2: say crwe Dzień dobry: the message centre lists no online user crwe "
               "(nobody is online)" % script_name,
               "kvhost: session: 2 lines failed (the first: %s:1)" % script_name],
              "%s went on after its failed lines and ended 2 (exit %d): %r" % (name, code, typed.all_err()))
        typed.kill()
        held.append(name + ", going on")

    piped = Station("piped", root, registry, args.kvhost, job, [], failed_line=None)
    stations.append(piped)
    piped.run("grant mallory")
    piped.send("quit")
    code = piped.process.wait(seconds_left())
    check(code == 2 and [line for line in piped.all_err() if line.startswith("kvhost: session: ")] ==
          ["kvhost: session: -:1: grant mallory: no remote user or group is named mallory",
           "kvhost: session: 1 line failed (the first: -:1)"],
          "standard input from a pipe went on after its failed line (exit %d): %r" % (code, piped.all_err()))
    held.append("pipe, going on")
    return "forms: " + ", ".join(held)


def phase_reconnect(args, root, stations):
    os.makedirs(root)
    registry, jobs, server, crew, port = served(args, root, stations, crew_failed_line="go-on")
    connected = r"^log 2 Remote Client: Remote Client connected successfull$"
    # Connected already: said so, and the answers of this line wait for no
    # later dialog (the right password below logs in).
    since = len(crew.err)
    crew.run("connect 127.0.0.1:%d North crew wrong-pw" % port)
    failed_said(crew, "-", "connect 127.0.0.1:%d North crew wrong-pw" % port,
                "the client is connected already (a `disconnect` line ends its connection first)", since)
    start = printed(crew)
    crew.run("disconnect", "connect 127.0.0.1:%d North crew crew-pw" % port, "expect-online North 60")
    crew.wait_out(connected, since=start)

    # The server's stop ends the client's connection; once the server is on
    # again the client connects again.
    start = printed(crew)
    server.run("server off")
    crew.wait_out(r"^log 2 Remote Client: The server North " + ENDED, since=start)
    port = server_on(server)
    start, since = printed(crew), len(crew.err)
    crew.run("connect 127.0.0.1:%d North crew crew-pw" % port, "expect-online North 60")
    crew.wait_out(connected, since=start)
    with crew.lock:
        check(not [line for line in crew.err[since:] if line.startswith("kvhost: session: ")],
              "connect after the server's stop held: %r" % crew.err[since:])

    # Removed, the crew's login is refused in the client's words.
    start = printed(crew)
    server.run("user remove crew")
    crew.wait_out(r"^log 2 Remote Client: The server North " + ENDED, since=start)
    start, since = printed(crew), len(crew.err)
    crew.run("connect 127.0.0.1:%d North crew crew-pw" % port)
    crew.wait_out(r"^log 4 Remote Client: Remote Client not connected: the login was refused: the server does not "
                  r"know the user 'crew' \(404\)$", since=start)
    with crew.lock:
        check(not [line for line in crew.err[since:] if line.startswith("kvhost: session: ")],
              "connect after the removal ran: %r" % crew.err[since:])
    crew.send("quit")
    code = crew.process.wait(seconds_left())
    check(code == 2, "the crew's session, one line of which failed, ended %d, not 2" % code)

    # A server that cannot start (another program holds its port) leaves
    # the job's switch off, and the next `server on` starts it.
    udp, tcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM), socket.socket()
    try:
        udp.bind(("127.0.0.1", 0))
        busy = udp.getsockname()[1]
        tcp.bind(("127.0.0.1", busy))
        tcp.listen()
        office = Station("office", root, registry, args.kvhost, jobs["crew"], [], failed_line=None, server_port=busy)
        stations.append(office)
        office.send("server on")
        office.wait_err(r"^kvhost: session: -:1: server on: the remote server did not start \(its log says why\); the "
                        r"job's server is switched off again$")
    finally:
        udp.close()
        tcp.close()
    start = printed(office)
    office.run("server on")
    office.wait_out(r"^server ports: sip %d " % busy, since=start)
    office.send("quit")
    code = office.process.wait(seconds_left())
    check(code == 2 and [line for line in office.all_err() if line.startswith("kvhost: session: ")][1:] ==
          ["kvhost: session: 1 line failed (the first: -:1)"],
          "the second `server on` started the server (exit %d): %r" % (code, office.all_err()))
    return "reconnect: connected again after the server's stop, refused in words after the removal; a server " \
        "started at the second `server on`"


def tasks(pid):
    return set(os.listdir("/proc/%d/task" % pid))


def phase_outcome(args, root, stations):
    os.makedirs(root)
    hold = os.path.join(root, "hold-sending-poll")
    registry, jobs = remote_jobs(args, root, ("server", "crew"))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [],
                     env={"KV_TEST_HOLD_SENDING_POLL": hold})
    stations.append(server)
    server.run("user add crew crew-pw", "grant crew")
    port = server_on(server)
    crew = Station("crew", root, registry, args.kvhost, jobs["crew"], [])
    stations.append(crew)
    crew.run("connect 127.0.0.1:%d North crew crew-pw" % port, "expect-online North 60")
    server.run("expect-online crew 60")
    files = {}
    for name, text in (("Zakres.txt", "Zakres prac: działki 12-19\n"), ("Raport.txt", "Reper_Ł3 sprawdzony\n")):
        files[name] = os.path.join(root, name)
        with open(files[name], "w", encoding="utf-8") as out:
            out.write(text)
    # The first file goes as any does, its dialog polling: every thread a
    # sending makes has come and gone once.
    start = printed(server)
    server.run("send-file crew " + files["Zakres.txt"])
    server.wait_out(r"^send-file crew %s: sent$" % re.escape(files["Zakres.txt"]), since=start)
    crew.run("expect-file Zakres.txt %s 60" % sha256(files["Zakres.txt"]))
    before = tasks(server.process.pid)

    # Held from here: the sending dialog's own poll never runs.
    with open(hold, "w"):
        pass
    start = printed(server)
    server.run("send-file crew " + files["Raport.txt"])
    crew.run("expect-file Raport.txt %s 60" % sha256(files["Raport.txt"]))
    # The server's transfer has ended once its worker thread is gone.
    deadline = time.time() + seconds_left()
    while not tasks(server.process.pid) <= before:
        check(time.time() < deadline,
              "the server's sending thread never ended: %s" % (tasks(server.process.pid) - before))
        time.sleep(0.02)
    server.run()
    check(not lines_since(server, start, r"^send-file crew "), "the held dialog said its file's end: %r"
          % lines_since(server, start, r"^send-file crew "))
    server.quit()
    said = lines_since(server, start, r"^send-file crew ")
    check(said == ["send-file crew %s: sent" % files["Raport.txt"]],
          "the script's end said the file that arrived was sent: %r" % said)
    return "outcome: the end's poll said sent"


def in_a_baltic_code_page(written, path):
    """The exchange file `written` as a crew's Windows editor in Vilnius saves
    it again: its declaration gone, its text in Windows-1257."""
    with open(written, "rb") as f:
        data = f.read()
    if data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    else:
        text = data.decode("utf-8")
    text = re.sub(r"^<\?xml[^>]*\?>\s*", "", text)
    with open(path, "wb") as out:
        out.write(text.encode("cp1257"))


def phase_refused(args, root, stations):
    os.makedirs(root)
    registry, jobs = remote_jobs(args, root, ("server",))
    written = os.path.join(root, "written.xml")
    subprocess.run([args.sample_job, "--change-adding-point", "Ėžerėlis_Łąka_1", written], check=True,
                   timeout=seconds_left())
    change = os.path.join(root, "change-1.part")
    in_a_baltic_code_page(written, change)
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server_on(server)
    start = printed(server)
    server.run("place-in %s change-1.xml" % change)
    incoming = jobs["server"] + ".data/in/change-1.xml"
    refused = server.wait_out(r"^log 4 Remote Server: change-1\.xml was refused: Exchange XML: %s is not well-formed: "
                              r".*is no part of UTF-8 text.*; the file was moved to %s$"
                              % (re.escape(incoming), re.escape(jobs["server"] + ".data/in.failed/change-1.xml")),
                              since=start)
    read = lines_since(server, start, r"^log 2 .*: Exchange XML: %s is not well-formed: " % re.escape(incoming))
    check(len(read) == 1, "the file whose bytes cannot change was read once: %r" % read)
    server.quit()
    return "refused: said why at its one try (%s)" % refused.group(0)[:60]


def scenario(args, root, stations):
    phases = {"fifo": phase_fifo, "forms": phase_forms, "reconnect": phase_reconnect, "outcome": phase_outcome,
              "refused": phase_refused}
    return run_phases(args.phases, lambda name, ours: phases[name](args, os.path.join(root, name), ours))


def main():
    args = phase_arguments(("kvhost", "modules", "users-reader", "sample-job", "store-session"), PHASES)
    return run_scenario(scenario, args, "kvfailed-", lambda held: "failed lines: " + "; ".join(held))


if __name__ == "__main__":
    sys.exit(main())
