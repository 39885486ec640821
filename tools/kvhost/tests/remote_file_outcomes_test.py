#!/usr/bin/python3
"""What became of each file a server sends, said in words: a remote server
and a client as `kvhost session` processes on loopback, an office in Istanbul
sending to its crews. minh is logged in, somchai is not.

The server's session runs `send-file` as a user presses the message
centre's send-files dialog; its sending dialog shows, for each file, that it
was sent, or that it was not and why, and the session prints what it shows:
one line when each file's transfer ends or is given up, and at the session's
end one for each file still on its way.

- "Ölçüm raporu.txt" to minh arrives whole (sha256sum):
  `send-file minh PATH: sent`;
- "Rapor.pdf" to somchai, who is not logged in, is not sent, and nothing
  pretends it was: `send-file somchai PATH: not sent: somchai is not online`,
  and the server's log says so beside the file's name ("File 'Rapor.pdf'
  not sent to somchai: somchai is not online", an error line); the session
  goes on with its next line;
- "İstanbul_ofis.txt" to minh, a name the code page of remote connections
  (Windows-1252) cannot hold, is not offered: the line says why, as the log
  does;
- "Nokta_listesi.bin", large and sent slowly (the transfer seam
  KV_TEST_FILE_SEND_RATE), is still on its way to minh at `quit`:
  `send-file minh PATH: not sent: the session ended`.

Usage: remote_file_outcomes_test.py --kvhost KVHOST --modules LIBDIR
"""
import os
import re
import sys
import time

# The shared stations, imported without leaving a compiled copy in the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import TIMEOUT, Station, check, lines_since, path_arguments, printed, \
    remote_jobs, run_scenario, sha256  # noqa: E402

PASSWORDS = {"minh": "secret-m", "somchai": "secret-s"}
# Every sender of the server keeps to this pace: the large file is still on
# its way when the session quits, the small ones go in a moment.
SEND_RATE = 65536
LARGE = 8 * 1024 * 1024
CONNECTED = r"Remote Client: Remote Client connected successfull$"


def write_file(root, name, data):
    path = os.path.join(root, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


def said(server, to, path, outcome, since):
    """The session's line for the file `path` sent to `to`: `outcome` is
    "sent" or "not sent: WHY". A session that ended has its last lines read
    a moment after its end."""
    line = "send-file %s %s: %s" % (to, path, outcome)
    deadline = time.time() + TIMEOUT
    with server.lock:
        while line not in server.out[since:] and time.time() < deadline:
            if server.process.poll() is not None:
                deadline = min(deadline, time.time() + 5)
            server.lock.wait(0.2)
    lines = lines_since(server, since, "^send-file %s %s: " % (re.escape(to), re.escape(path)))
    check(lines == [line], "the session said once what became of %s: %r" % (path, lines))


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server", "minh"))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [],
                     env={"KV_TEST_FILE_SEND_RATE": str(SEND_RATE)})
    stations.append(server)
    server.run(*["user add %s %s" % item for item in sorted(PASSWORDS.items())],
               *["grant " + name for name in sorted(PASSWORDS)], "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    minh = Station("minh", root, registry, args.kvhost, jobs["minh"], [])
    stations.append(minh)
    since = printed(minh)
    minh.run("connect 127.0.0.1:%d North minh %s" % (port, PASSWORDS["minh"]))
    minh.wait_out(CONNECTED, since=since)
    server.run("expect-online minh")

    report = write_file(root, "Ölçüm raporu.txt", "Ölçüm noktaları: 12, kontrol tamam\n".encode() * 60)
    offline = write_file(root, "Rapor.pdf", b"%PDF-1.4 rapor\n" * 100)
    unnamed = write_file(root, "İstanbul_ofis.txt", "İstanbul ofisi\n".encode())
    large = write_file(root, "Nokta_listesi.bin", os.urandom(LARGE))

    start = printed(server)
    server.run('send-file minh "%s" Ölçüm raporu' % report)
    minh.run('expect-file "Ölçüm raporu.txt" %s 60' % sha256(report), seconds=90)
    said(server, "minh", report, "sent", start)

    # The line that hands the file over holds; what became of it follows.
    start = printed(server)
    server.run('send-file somchai "%s" Rapor' % offline)
    said(server, "somchai", offline, "not sent: somchai is not online", start)
    logged = lines_since(server, start, r"^log \d+ Remote Server: File 'Rapor\.pdf' not sent to somchai: ")
    check(logged == ["log 4 Remote Server: File 'Rapor.pdf' not sent to somchai: somchai is not online"],
          "the server's log says, as an error, that somchai is not online: %r" % logged)

    start = printed(server)
    server.run('send-file minh "%s"' % unnamed)
    said(server, "minh", unnamed,
         "not sent: its name holds characters the code page WINDOWS-1252 cannot hold: İ", start)

    # 8 MB at 64 kB/s: two minutes on its way, when the session quits at once.
    start = printed(server)
    server.run('send-file minh "%s" Nokta listesi' % large)
    check(not lines_since(server, start, r"^send-file "), "the large file ended at once: %r"
          % lines_since(server, start, r"^send-file "))
    server.quit()
    said(server, "minh", large, "not sent: the session ended", start)
    minh.quit()
    return "sent, not online, a name the code page cannot hold, the session ended: each said once"


def main():
    args = path_arguments("kvhost", "modules")
    return run_scenario(scenario, args, "kv-file-outcomes-", lambda held: "file outcomes: " + held)


if __name__ == "__main__":
    sys.exit(main())
