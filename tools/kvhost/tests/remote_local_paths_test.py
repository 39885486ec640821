#!/usr/bin/python3
"""Log lines that name a path of this machine show it as it is written: a
remote server whose job is named in the code page (Nordbüro) and a remote
client, bob, whose folders lie in a folder named in German, Greek and
Chinese, as `kvhost session` processes on loopback:

- a file the server sends arrives, and bob's line names the file he holds
  in his FileTmp and the server it came from, each as written;
- bob's FileTmp made a symbolic link: the next file is refused, and bob's
  line names his FileTmp as written (UTF-8, as this machine names it) and
  the server's job as its name came (the code page), in one line.

Usage: remote_local_paths_test.py --kvhost KVHOST --modules LIBDIR
"""
import hashlib
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import Station, check, path_arguments, remote_jobs, run_kvhost, \
    run_scenario, sha256  # noqa: E402

# Short enough for the socket the session makes in its run folder.
FOLDER_NAME = "Büro-Γη-测量"
# The server's job: its name goes to the client in the code page.
JOB = "Nordbüro"



def printed(station):
    with station.lock:
        return len(station.out)


def file_of(root, name, seed):
    path = os.path.join(root, name)
    with open(path, "wb") as out:
        out.write(hashlib.sha256(seed).digest() * 1000)
    return path


def scenario(args, root, stations):
    registry, jobs = remote_jobs(args, root, ())
    job = os.path.join(root, "server", JOB + ".kvp")
    os.makedirs(os.path.dirname(job))
    run_kvhost(args, registry, "project", "new", job, "--point", "P1")
    server = Station("server", root, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("user add bob secret-b", "grant bob", "save", "server on")
    port = int(server.wait_out(r"^server ports: sip (\d+) file (\d+)$").group(1))
    bob_job = os.path.join(root, "Field.kvp")
    run_kvhost(args, registry, "project", "new", bob_job, "--point", "P1")
    bob = Station("bob-" + FOLDER_NAME, root, registry, args.kvhost, bob_job, [])
    stations.append(bob)
    bob.run("connect 127.0.0.1:%d %s bob secret-b" % (port, JOB), "expect-online " + JOB)

    # A file arrives: the line names where bob holds it, and who sent it.
    sent = file_of(root, "Messung Süd.bin", b"first")
    start = printed(bob)
    server.run('send-file bob "%s" Messung' % sent)
    bob.run('expect-file "Messung Süd.bin" %s 60' % sha256(sent), seconds=90)
    received = bob.wait_out(r"^file: Messung Süd\.bin\t(.*)$").group(1)
    check(received.startswith(bob.file_tmp + "/"), "bob holds the file outside his FileTmp: " + received)
    line = bob.wait_out(r"^log 2 Remote Client: File 'Messung Süd\.bin' ", 5, since=start).string
    check(line.endswith(" received from %s: %s" % (JOB, received)),
          "the line of the received file names its path and sender otherwise: " + line)

    # bob's FileTmp a symbolic link: the next file is refused, and the line
    # names the folder and the server as they are written.
    os.rename(bob.file_tmp, bob.file_tmp + ".kept")
    elsewhere = os.path.join(root, "anderswo-" + FOLDER_NAME)
    os.makedirs(elsewhere)
    os.symlink(elsewhere, bob.file_tmp)
    start = printed(bob)
    server.run('send-file bob "%s" Messung' % file_of(root, "Messung Nord.bin", b"second"))
    line = bob.wait_out(r"^log 4 Remote Client/Connection: File offer .* refused: ", 30, since=start).string
    check(("of user '%s' refused: FileTmp %s is a symbolic link" % (JOB, bob.file_tmp)) in line,
          "the refusal names bob's FileTmp (%s) and the server's job (%s) otherwise: %s"
          % (bob.file_tmp, JOB, line))
    check(os.listdir(elsewhere) == [], "a file was received through the link: %r" % os.listdir(elsewhere))
    bob.quit()
    server.quit()
    return line


def main():
    args = path_arguments("kvhost", "modules")
    return run_scenario(scenario, args, "kv-remote-paths-", lambda line: "held: " + line, lines_shown=40)


if __name__ == "__main__":
    sys.exit(main())
