#!/usr/bin/python3
"""Text in German, Greek and Chinese across the wire: a remote server and two
remote clients as `kvhost session` processes on loopback, and the Python
peer of tools/sip-peer as an outside judge of what the server writes on the
wire (it reads a MESSAGE of subtype "unicode" as UTF-16 with Python's own
codecs, and one of subtype "ascii" in the code page, Windows-1252):

- chat in German, with an em dash, in Greek and in Chinese reaches its
  addressee whole, relayed by the server both ways between the clients, from
  a client to the server and from the server to a client; each is marked
  sent, the server's history (read back by the history reader) and the
  receiver's history view hold it whole;
- the peer: what the server sends it and relays to it arrives whole; ASCII
  and code-page chat go as subtype "ascii" in the code page, their
  Content-Type and body as they always went; what the code page cannot hold
  goes as subtype "unicode"; what the peer sends either way reaches a client;
- a file named "report Süd.html" arrives under its name (sha256sum); files
  named in Greek or Chinese are refused before they are offered, the server
  saying why, and the peer never sees an offer; a description the code page
  cannot hold goes cut, and the server says so;
- `user add` refuses names that are not ASCII letters and digits (German,
  Greek, Chinese) with the reason of 0x80040015, and passwords the code page
  cannot hold with their reason (the password itself never printed); one it
  holds is taken, and the peer logs in with it;
- a users store written before names and passwords were checked, holding
  bob's password "测量测量" and a user 测量: "????" does not log in as bob
  (nor does anything else), and the server says that 测量 goes cut into a
  user list;
- a client given a password, a job or a user name that the code page cannot
  hold refuses before anything is sent (a UDP socket of the test, where the client
  would have sent its INVITE, gets nothing), saying why; a job named in
  Chinese does not start its server, its log naming the characters.

Usage: remote_letters_test.py --kvhost KVHOST --modules LIBDIR --sip-peer SIP_PEER
       --history-reader HISTORY_READER --legacy-users REMOTE_USERS_YFF
"""
import ast
import os
import re
import shutil
import socket
import subprocess
import sys

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Failure, Station, check, path_arguments, remote_jobs, run_kvhost, \
    run_scenario, sha256, station_starter  # noqa: E402

# What people write: German with an em dash (all of it in Windows-1252),
# Greek and Chinese (none of it), and the two mixed.
CHAT = [
    "Grüße aus München — Messung fertig",
    "Καλημέρα, η μέτρηση στο Πήλιο τελείωσε",
    "测量完成，北京站已关闭",
    "Grüße — 测量",
]
CODE_PAGE = "cp1252"
NOT_ALPHANUMERIC = "0x80040015"


def peer_lines(report):
    with open(report, encoding="utf-8") as lines:
        return [line.rstrip("\n") for line in lines]


def wire_of(lines, sender, text):
    """The Content-Type value and body bytes the peer saw for the message
    from `sender` that it read as `text`."""
    for i, line in enumerate(lines):
        if line == "message %s carol %s" % (sender, text) and i + 1 < len(lines):
            match = re.match(r"^message-wire ('[^']*') ([0-9a-f]*)$", lines[i + 1])
            if match:
                return ast.literal_eval(match.group(1)), bytes.fromhex(match.group(2))
    raise Failure("the peer read no message %r from %s:\n%s" % (text, sender, "\n".join(lines)))


def one_line_session(args, registry, job, user_dir, line):
    """A `kvhost session` of one script line: its exit code and standard error."""
    script = os.path.join(os.path.dirname(job), "line.txt")
    with open(script, "w", encoding="utf-8") as out:
        out.write(line + "\n")
    env = dict(os.environ)
    env["KV_USER_DIR"] = user_dir + "/"
    result = subprocess.run([args.kvhost, "--registry", registry, "--quiet", "session", "--job", job,
                             "--script", script], capture_output=True, text=True, timeout=TIMEOUT, env=env)
    return result.returncode, result.stderr


def check_user_add(args, root, registry):
    """Names that are not ASCII letters and digits, and passwords the code
    page cannot hold, are refused with their reason (the server's users take
    a password the code page holds: carol's "Grüße—2026")."""
    folder = os.path.join(root, "users")
    os.makedirs(folder)
    job = os.path.join(folder, "Office.kvp")
    run_kvhost(args, registry, "project", "new", job)
    refused_names = ["测量", "Müller", "Πέτρος"]
    for name in refused_names:
        code, err = one_line_session(args, registry, job, folder, "user add %s pw" % name)
        check(code == 2 and "(%s)" % NOT_ALPHANUMERIC in err and "letters" in err and name in err,
              "user add %s was not refused with the reason of %s (exit %d): %s"
              % (name, NOT_ALPHANUMERIC, code, err))
    for password in ["测量测量", "Καλημέρα"]:
        code, err = one_line_session(args, registry, job, folder, "user add bob %s" % password)
        check(code == 2 and "refused the password: " in err and "code page" in err and "(0x80070459)" in err,
              "user add bob with a password outside the code page was not refused with its reason (exit %d): %s"
              % (code, err))


def peer(args, port, job, user, password, *steps):
    """The Python peer run to its end with these steps: its exit code and
    report."""
    result = subprocess.run(["/usr/bin/python3", args.sip_peer, "--port", str(port), "--job", job, "--user", user,
                             "--password", password, "--report", "/dev/stdout"] +
                            [word for step in steps for word in ("--step", step)],
                            capture_output=True, text=True, timeout=TIMEOUT)
    return result.returncode, result.stdout + result.stderr


def check_legacy_store(args, root, registry):
    """A users store written before names and passwords were checked (its
    users ann, bob with the password "测量测量" and 测量): no password logs
    in as bob, "????" (what the code page made of his) least of all, and the
    server says why; ann logs in, and the server says that the user 测量
    goes to her user list cut."""
    folder = os.path.join(root, "legacy")
    os.makedirs(os.path.join(folder, "user"))
    shutil.copy(args.legacy_users, os.path.join(folder, "user", "Remote_users.yff"))
    job = os.path.join(folder, "Legacy.kvp")
    run_kvhost(args, registry, "project", "new", job)
    station = Station("legacy", root, registry, args.kvhost, job, [])
    try:
        station.run("grant ann", "grant bob", "grant 测量", "server on")
        port = int(station.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
        for password in ("????", "测量测量".encode("utf-8").decode("latin-1")):
            code, report = peer(args, port, "Legacy", "bob", password, "login-refused 404")
            check(code == 0, "bob logged in with the password %r: %s" % (password, report))
        station.wait_out(r"password of user 'bob' holds characters .*code page")
        code, report = peer(args, port, "Legacy", "ann", "secret-a", "login", "await-notify 10", "bye")
        check(code == 0, "ann did not log in: " + report)
        station.wait_out(r"User '测量' goes to the clients' user lists as '\?\?': .*code page.* 测, 量")
        station.quit()
    finally:
        station.kill()


def check_refused_before_sending(station):
    """`station`, a client, is given a password, a job and a user name the
    code page cannot hold: it refuses each, saying why, and sends nothing to
    the server address it was given."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 0))
    listener.settimeout(0.5)
    port = listener.getsockname()[1]
    try:
        station.run("connect 127.0.0.1:%d North ann 测量测量" % port)
        station.wait_out(r"Remote Client not connected: the password holds characters .*code page")
        station.run("connect 127.0.0.1:%d 测量 ann secret-a" % port)
        station.wait_out(r"Remote Client not connected: the job's name '测量' holds characters .*code page.*测, 量")
        station.run("connect 127.0.0.1:%d North Πέτρος secret-a" % port)
        station.wait_out(r"Remote Client not connected: the user name 'Πέτρος' holds characters .*code page.*"
                         r"Π, έ, τ, ρ, ο, ς")
        station.run("sleep 500")
        try:
            data = listener.recv(4096)
            raise Failure("the client sent a datagram all the same: %r" % data[:200])
        except socket.timeout:
            pass
    finally:
        listener.close()


def check_job_name(args, root, registry):
    """A job named in Chinese does not start its server: its log names the
    characters the code page cannot hold."""
    folder = os.path.join(root, "chinese-job")
    os.makedirs(folder)
    job = os.path.join(folder, "测量.kvp")
    run_kvhost(args, registry, "project", "new", job)
    station = Station("chinese-job", root, registry, args.kvhost, job, [])
    try:
        # (The line then waits in vain for the server to show its ports.)
        station.send("server on")
        station.wait_out(r"Remote Server not started: the job's name '测量' holds characters .*code page.*测, 量")
    finally:
        station.kill()


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "ann", "ben"))
    check_user_add(args, root, registry)
    check_job_name(args, root, registry)
    check_legacy_store(args, root, registry)

    start = station_starter(args, root, registry, jobs, stations)

    server = start("server")
    server.run("user add ann secret-a", "user add ben secret-b", "user add carol Grüße—2026", "grant ann",
               "grant ben", "grant carol", "server on")
    sip_port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    ann, ben = start("ann"), start("ben")
    ann.run("connect 127.0.0.1:%d North ann secret-a" % sip_port, "expect-online North")
    ben.run("connect 127.0.0.1:%d North ben secret-b" % sip_port, "expect-online North")
    ann.run("expect-online ben")
    ben.run("expect-online ann")

    # carol is the Python peer: she logs in with a password in the code
    # page, sends ann a message of each subtype, and answers the server
    # until the test is done with her.
    done = os.path.join(root, "carol-done")
    report = os.path.join(root, "carol-report.txt")
    greek_from_carol = "Γεια σου, Ann — από την Carol"
    german_from_carol = "Grüße von Carol — bis bald"
    carol = subprocess.Popen(["/usr/bin/python3", args.sip_peer, "--port", str(sip_port), "--job", "North",
                              "--user", "carol", "--password", "Grüße—2026".encode(CODE_PAGE).decode("latin-1"),
                              "--report", report, "--step", "login",
                              "--step", "unicode-message ann - " + greek_from_carol,
                              "--step", "message ann - " + german_from_carol,
                              "--step", "wait-file %s 240" % done, "--step", "bye"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        ann.run('expect-message carol "%s"' % greek_from_carol, 'expect-message carol "%s"' % german_from_carol)
        server.run("expect-online carol")

        # Chat between the clients both ways, client to server and server to
        # client: each station writes all of its messages, then each waits
        # for what it should have got and sent (the server for what it
        # relayed, too).
        def lines(form, *names):
            return [form % (name, text) for name in names for text in CHAT]

        ann.run(*lines("say %s %s", "ben", "North"))
        ben.run(*lines("say %s %s", "ann"))
        server.run(*lines("say %s %s", "ben"))
        ben.run(*lines('expect-message %s "%s"', "ann", "North"), *lines('expect-sent %s "%s"', "ann"))
        ann.run(*lines('expect-message %s "%s"', "ben"), *lines('expect-sent %s "%s"', "ben", "North"))
        server.run(*lines('expect-message %s "%s"', "ann", "ben"), *lines('expect-sent %s "%s"', "ann", "ben"))
        # ben's history view shows what he wrote and got whole.
        ben.run("history ann North")
        header = ben.wait_out(r"^history of ann, North: (\d+) messages$")
        ben.run("sleep 200")
        with ben.lock:
            shown = [line for line in ben.out if line.startswith("history: ")]
        for text in CHAT:
            for sender, receiver in (("ann", "ben"), ("ben", "ann"), ("North", "ben")):
                check(any(line.split("\t")[1:4] == [sender, receiver, text] for line in shown),
                      "ben's history does not show %r from %s to %s whole (%s rows):\n%s"
                      % (text, sender, receiver, header.group(1), "\n".join(shown)))

        # The server to carol, and ann to carol through the server's relay.
        to_carol = [("North", "Good morning, carol"), ("North", "Grüße — Süd"), ("North", "测量完成"),
                    ("North", "Grüße — 测量"), ("ann", "Καλημέρα, Carol")]
        for sender, text in to_carol:
            station = server if sender == "North" else ann
            station.run("say carol " + text)
            station.run('expect-sent carol "%s"' % text)

        # Files: an umlaut arrives under its name; Greek and Chinese names are
        # refused before the offer; a description outside the code page is cut
        # and the server says so.
        files = {}
        for name, body in (("report Süd.html", b"<p>S\xc3\xbcd</p>\n" * 3000), ("Πέτρος.txt", b"Greek\n"),
                           ("测量 报告.txt", b"Chinese\n"), ("plan.txt", b"plan\n" * 1000)):
            files[name] = os.path.join(root, name)
            with open(files[name], "wb") as out:
                out.write(body)
        server.run('send-file ann "%s" Grüße — Süd' % files["report Süd.html"])
        ann.run('expect-file "report Süd.html" %s 120' % sha256(files["report Süd.html"]), seconds=150)
        server.run('send-file carol "%s" für carol' % files["测量 报告.txt"])
        server.wait_out(r"File '测量 报告\.txt' not sent to carol: its name holds characters .*code page.*测, 量, 报, 告")
        server.run('send-file ann "%s"' % files["Πέτρος.txt"])
        server.wait_out(r"File 'Πέτρος\.txt' not sent to ann: its name holds characters .*code page.*Π, έ, τ, ρ, ο, ς")
        server.run('send-file ann "%s" Plan — 测量' % files["plan.txt"])
        server.wait_out(r"plan\.txt.* to ann: its description .*sent as 'Plan — \?\?'")
        ann.run('expect-file "plan.txt" %s 120' % sha256(files["plan.txt"]), seconds=150)
        ann.run("sleep 500")
        with ann.lock:
            offered = [line for line in ann.out if "Πέτρος" in line or "测量 报告" in line]
        check(not offered, "ann was offered a file that was refused: %r" % offered)

        with open(done, "w"):
            pass
        output, _ = carol.communicate(timeout=TIMEOUT)
        check(carol.returncode == 0, "carol's peer failed: %s" % output)
    finally:
        if carol.poll() is None:
            carol.kill()
            carol.wait()
    lines = peer_lines(report)
    # Judged by the peer: ASCII and code-page text as it always went, the
    # rest as UTF-16.
    for sender, text in to_carol:
        content_type, body = wire_of(lines, sender, text)
        try:
            expected = ("text/ascii ", text.encode(CODE_PAGE))
        except UnicodeEncodeError:
            expected = ("text/unicode ", text.encode("utf-16-le"))
        check((content_type, body) == expected, "the message %r from %s went as %r %r, not %r %r"
              % (text, sender, content_type, body, expected[0], expected[1]))
    check(not [line for line in lines if line.startswith("notify SendFile")],
          "carol was offered a file that was refused:\n" + "\n".join(lines))

    # A client refuses what the code page cannot hold before it sends.
    ann.run("disconnect")
    check_refused_before_sending(ann)

    ben.run("disconnect")
    server.run("server off")
    for station in (ann, ben, server):
        station.quit()
    history = os.path.join(server.user_dir, "history.yff")
    read = subprocess.run(["/usr/bin/python3", args.history_reader, history], capture_output=True, text=True)
    check(read.returncode == 0, "the history reads back: " + read.stderr)
    kept = {(row[4], row[5], row[6]): (row[0], row[2]) for row in
            (line.split("\t") for line in read.stdout.splitlines())}
    expected = {}
    for text in CHAT:
        expected[("ann", "ben", text)] = ("2", "1")  # transit, relayed and acknowledged
        expected[("ben", "ann", text)] = ("2", "1")
        expected[("ann", "North", text)] = ("0", "0")  # incoming
        expected[("North", "ben", text)] = ("1", "1")  # the server's own, sent
    expected[("carol", "ann", greek_from_carol)] = ("2", "1")
    expected[("carol", "ann", german_from_carol)] = ("2", "1")
    expected[("ann", "carol", "Καλημέρα, Carol")] = ("2", "1")
    expected[("North", "carol", "测量完成")] = ("1", "1")
    for key, value in expected.items():
        check(kept.get(key) == value, "the server's history holds %r as (direction, sended) %r, not %r\n%s"
              % (key, kept.get(key), value, read.stdout))


def main():
    args = path_arguments("kvhost", "modules", "sip-peer", "history-reader", "legacy-users")
    if shutil.which("sha256sum") is None:
        print("sha256sum is needed to judge the run", file=sys.stderr)
        return 1
    return run_scenario(scenario, args, "kvletters-",
                        "letters: German, Greek and Chinese chat, file names, user names and passwords held")


if __name__ == "__main__":
    sys.exit(main())
