#!/usr/bin/python3
"""Two crews' change files of one field job, each adding a point under the
same file id (`make_sample_job --change-adding-point NAME`, the exchange-XML
exporter in change mode), as the office imports them, judged by `kvhost
project dump` and the files the server leaves:

- `import --into`: the first file adds its point; the second, whose new
  point's id is bound to the first crew's point, is refused whole (exit 2,
  naming the id and both points) and the job file is untouched; in either
  order; names in German, Greek, Chinese and ASCII, three jobs at a time;
- the same file imported again changes nothing and is not refused;
- an "Edited" element for the id after the crew's "New" one edits the
  point;
- a server's road: both files handed into the served job's incoming folder
  (`place-in`): the first is imported, the second is refused at its first
  try with a log line of the server naming the id and both points, and is
  moved to ".data/in.failed" at once, where the office finds it, with no
  second import of it; the job keeps the first crew's point.

Usage: change_conflicts_test.py --kvhost KVHOST --modules LIBDIR
       --sample-job MAKE_SAMPLE_JOB
"""
import concurrent.futures
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (TIMEOUT, Station, check, path_arguments, remote_jobs,  # noqa: E402
                             run_kvhost, run_scenario)

# Each pair: the first crew's point, then the second crew's, both made as
# new points of the same field job, so both under one file id.
PAIRS = [
    ("Grenzstein_Ä1", "Οριόσημο_Β2"),
    ("界桩_3", "Marker 4"),
]


def kvhost(args, registry, *words):
    return subprocess.run([args.kvhost, "--registry", registry, "--quiet"] + list(words),
                          capture_output=True, text=True, timeout=TIMEOUT)


def change_file(args, root, point):
    path = os.path.join(root, "change %s.xml" % point)
    if not os.path.exists(path):
        subprocess.run([args.sample_job, "--change-adding-point", point, path], check=True, timeout=TIMEOUT)
    return path


def points(args, registry, job):
    dump = run_kvhost(args, registry, "project", "dump", job)
    return sorted(re.findall(r"^Point\t([^\t\n]*)", dump, re.M))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def one_order(args, root, registry, first, second):
    """`first`'s file, then `second`'s, then `first`'s again, into a job."""
    job = os.path.join(root, "job %s %s.kvp" % (first, second))
    run_kvhost(args, registry, "project", "new", job, "--point", "P1")
    taken = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport",
                   change_file(args, root, first), "--into", job)
    check(taken.returncode == 0, "%s: the first crew's file: exit %d: %s" % (first, taken.returncode, taken.stderr))
    check(points(args, registry, job) == sorted(["P1", first]), "%s is in the job" % first)
    before = read(job)

    refused = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport",
                     change_file(args, root, second), "--into", job)
    check(refused.returncode == 2, "%s after %s: exit %d, not 2: %s"
          % (second, first, refused.returncode, refused.stderr))
    for part in ("(id 2)", "'%s'" % first, "'%s'" % second, "nothing of the file was imported"):
        check(part in refused.stderr, "the refusal names %s: %s" % (part, refused.stderr))
    check(read(job) == before, "%s after %s: the job file was written" % (second, first))

    # The same file again binds nothing new and changes nothing (exit 1:
    # nothing was added), and is not refused.
    again = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport",
                   change_file(args, root, first), "--into", job)
    check(again.returncode == 1 and "left as it was" in again.stderr and "(id 2)" not in again.stderr,
          "%s imported again: exit %d: %s" % (first, again.returncode, again.stderr))
    check(read(job) == before, "%s imported again: the job file was written" % first)


def the_office(args, root, registry):
    for first, second in PAIRS:
        for point in (first, second):
            change_file(args, root, point)
    # The German and Greek pair in both orders; the Chinese and ASCII one.
    orders = PAIRS + [(PAIRS[0][1], PAIRS[0][0])]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for done in [pool.submit(one_order, args, root, registry, a, b) for a, b in orders]:
            done.result()


def edited_after_new(args, root, registry):
    """The crew's own later file edits the point its first file made: its
    element has the status "Edited" (here it renames the point)."""
    first = change_file(args, root, PAIRS[0][0])
    text = read(first).decode("utf-16")
    new_element = re.search(r"<Point [^>]*status='New'[^>]*>", text)
    check(new_element is not None, "the change file holds a new point:\n" + text)
    edited_name = PAIRS[0][0] + "_neu"
    element = new_element.group(0).replace("status='New'", "status='Edited'").replace(
        "'%s'" % PAIRS[0][0], "'%s'" % edited_name)
    edit = os.path.join(root, "edit.xml")
    with open(edit, "wb") as out:
        out.write(("\ufeff" + text.replace(new_element.group(0), element)).encode("utf-16-le"))
    job = os.path.join(root, "edited.kvp")
    run_kvhost(args, registry, "project", "new", job, "--point", "P1")
    run_kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport", first, "--into", job)
    edited = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport", edit, "--into", job)
    check(edited.returncode == 0, "the edit: exit %d: %s" % (edited.returncode, edited.stderr))
    check(points(args, registry, job) == sorted(["P1", edited_name]), "the edit renamed the crew's point")


def the_server(args, root, stations):
    registry, jobs = remote_jobs(args, root, ("server",))
    server = Station("server", root, registry, args.kvhost, jobs["server"], [])
    stations.append(server)
    server.run("server on")
    first, second = PAIRS[0]
    server.run("place-in \"%s\" change-1.xml" % change_file(args, root, first), "expect-point %s 30" % first)
    server.run("place-in \"%s\" change-2.xml" % change_file(args, root, second))
    line = server.wait_out(r"^log 4 Remote Server: .*change-2\.xml.*$").group(0)
    for part in ("id 2", "'%s'" % first, "'%s'" % second, "in.failed"):
        check(part in line, "the server's line names %s: %s" % (part, line))
    failed = jobs["server"] + ".data/in.failed/change-2.xml"
    check(os.path.isfile(failed), "the refused file is in " + os.path.dirname(failed))
    server.run("expect-no-point %s 0" % second, "expect-point %s 0" % first)
    with server.lock:
        tries = [text for text in server.out if "change-2.xml" in text and text.startswith("log 4 Remote Server")]
        imports = [text for text in server.out
                   if text.startswith("log 4 ") and text.endswith("nothing of the file was imported")]
    check(len(tries) == 1, "the file was refused once, not tried again: %r" % tries)
    # Put aside after its first import, which refused it: no second import
    # started (each says why it took nothing).
    check(len(imports) == 1, "the refused file was imported %d times, not once: %r" % (len(imports), imports))
    server.run("server off")
    server.quit()
    check(points(args, registry, jobs["server"]) == ["P1"], "the served job was not saved")


def scenario(args, root, stations):
    registry, _ = remote_jobs(args, root, ())
    the_office(args, root, registry)
    edited_after_new(args, root, registry)
    served = os.path.join(root, "served")
    os.makedirs(served)
    the_server(args, served, stations)


def main():
    args = path_arguments("kvhost", "modules", "sample-job")
    return run_scenario(scenario, args, "kvconflicts-",
                        "change files: a second crew's new point under a bound id refused whole, on both roads")


if __name__ == "__main__":
    sys.exit(main())
