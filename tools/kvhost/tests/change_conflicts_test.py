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

Three crews' points of one name (Hebrew with niqqud; a code in Arabic with
harakat and an Arabic-Indic digit), written by the exporter and given a
position and a code as a crew's exporter writes them:

- another position, or another code at the same position: a later file is
  refused whole, naming the id, the point and what differs (its "Lat",
  "Lon" and "EllHt", its "Code"), in either order, and the job keeps the
  first crew's position and codes; the first file again changes nothing
  and is not refused;
- the same on a server's road, in two orders, the second of another field
  job (a source of its own) into the same served job: each refused file is
  moved to ".data/in.failed" with a log line naming the id, the point and
  what differs; the first file again is imported (it goes to
  ".data/in.buffer"); the job's dump holds each field's first crew's
  position and codes.

Usage: change_conflicts_test.py --kvhost KVHOST --modules LIBDIR
       --sample-job MAKE_SAMPLE_JOB
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remote_stations import (Station, check, path_arguments, remote_jobs,  # noqa: E402
                             run_kvhost, run_scenario, seconds_left)

# Each pair: the first crew's point, then the second crew's, both made as
# new points of the same field job, so both under one file id.
PAIRS = [
    ("Grenzstein_Ä1", "Οριόσημο_Β2"),
    ("界桩_3", "Marker 4"),
]


# Crews' new points of one name, as (name, lat, lon, ellipsoidal height,
# code): B brings A's name and code at another position, C A's position
# with another code.
SAME_NAME = "גְּבוּל_א1"
CREWS = {
    "A": (SAME_NAME, "32.8", "35.0", "10", "BM"),
    "B": (SAME_NAME, "32.9", "35.1", "99", "BM"),
    "C": (SAME_NAME, "32.8", "35.0", "10", "نُقْطَة_٣"),
}
# What a refusal of the second crew's file names of what differs.
DIFFERS = {
    ("A", "B"): ["Lat 32.9 against its 32.8", "Lon 35.1 against its 35", "EllHt 99 against its 10"],
    ("B", "A"): ["Lat 32.8 against its 32.9", "Lon 35 against its 35.1", "EllHt 10 against its 99"],
    ("A", "C"): ["Code 'نُقْطَة_٣' it does not hold"],
    ("C", "A"): ["Code 'BM' it does not hold"],
    ("C", "B"): ["Lat 32.9 against its 32.8", "EllHt 99 against its 10", "Code 'BM' it does not hold"],
}
# The first crew's file of a job, then the files refused after it.
ORDERS = [("A", ["B", "C"]), ("B", ["A"]), ("C", ["A"])]


# A second field job, a source of its own, whose crews' points have an
# Arabic name: one served job takes the files of both fields.
FIELD_IDS = ("{5E0C7A61-2B94-4D3F-9A18-C6E2F07B4D95}", "{8A41D0C2-6F3B-4E57-B2A9-1D7C5E3F9A60}")
OTHER_FIELDS_NAME = "حُدُود_٤"


def crew_file(args, root, label, other_field=False):
    """The change file of crew `label`: the exporter's new point (`make_sample_job
    --change-adding-point`) with the crew's position and code, as the
    exporter writes a point that has them; of the other field job, its id
    and name written in its place."""
    name, lat, lon, height, code = CREWS[label]
    if other_field:
        name = OTHER_FIELDS_NAME
    path = os.path.join(root, "crew %s%s.xml" % (label, " of the other field" if other_field else ""))
    if os.path.exists(path):
        return path
    made = path[:-4] + ".made"
    subprocess.run([args.sample_job, "--change-adding-point", name, made], check=True, timeout=seconds_left())
    text = read(made).decode("utf-16")
    element = re.search(r"<Point [^>]*status='New'[^>]*/>", text)
    check(element is not None and FIELD_IDS[0] in text, "the change file holds a new point:\n" + text)
    placed = element.group(0)[:-2] + (" System='WGS84' Lat='%s' Lon='%s' EllHt='%s'>\n<Code String='%s' Code='%s'/>\n"
                                      "</Point>" % (lat, lon, height, code, code))
    text = text.replace(element.group(0), placed)
    if other_field:
        text = text.replace(FIELD_IDS[0], FIELD_IDS[1])
    with open(path, "wb") as out:
        out.write(("\ufeff" + text).encode("utf-16-le"))
    return path


def point_line(dump, name):
    lines = re.findall(r"^Point\t%s\t.*$" % re.escape(name), dump, re.M)
    check(len(lines) == 1, "the job holds %s once:\n%s" % (name, dump))
    return lines[0]


def holds_crew(line, label):
    """Whether a dump's point line shows crew `label`'s position and code."""
    _, lat, lon, height, code = CREWS[label]
    # Angles stored in degrees, or in radians with the degrees after them.
    position = re.search(r"lat ([-\d.]+) lon ([-\d.]+) deg, ellipsoidal height ([-\d.]+) m", line) or \
        re.search(r"\(([-\d.]+) ([-\d.]+) deg\), ellipsoidal height ([-\d.]+) m", line)
    codes = re.search(r"\tcodes ([^\t]*)", line)
    return (position is not None and codes is not None and codes.group(1) == code and
            all(abs(float(a) - float(b)) < 1e-9 for a, b in zip(position.groups(), (lat, lon, height))))


def kvhost(args, registry, *words):
    return subprocess.run([args.kvhost, "--registry", registry, "--quiet"] + list(words),
                          capture_output=True, text=True, timeout=seconds_left())


def change_file(args, root, point):
    path = os.path.join(root, "change %s.xml" % point)
    if not os.path.exists(path):
        subprocess.run([args.sample_job, "--change-adding-point", point, path], check=True, timeout=seconds_left())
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


def one_crew_order(args, root, registry, first, refused):
    """Crew `first`'s file, then each of `refused` (a point of the same name
    that differs), then `first`'s again, into a job by `import --into`."""
    name = CREWS[first][0]
    job = os.path.join(root, "job of crew %s.kvp" % first)
    run_kvhost(args, registry, "project", "new", job, "--point", "P1")
    taken = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport",
                   crew_file(args, root, first), "--into", job)
    check(taken.returncode == 0, "crew %s: exit %d: %s" % (first, taken.returncode, taken.stderr))
    before = read(job)
    for second in refused:
        result = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport",
                        crew_file(args, root, second), "--into", job)
        check(result.returncode == 2, "crew %s after crew %s: exit %d, not 2: %s"
              % (second, first, result.returncode, result.stderr))
        for part in ["(id 2)", "'%s'" % name, "nothing of the file was imported"] + DIFFERS[(first, second)]:
            check(part in result.stderr, "the refusal of crew %s after %s names %s: %s"
                  % (second, first, part, result.stderr))
        check(read(job) == before, "crew %s after crew %s: the job file was written" % (second, first))

    # The same file again binds nothing new and changes nothing (exit 1).
    again = kvhost(args, registry, "import", "--filter", "Korvel.ExchangeXMLImport",
                   crew_file(args, root, first), "--into", job)
    check(again.returncode == 1 and "left as it was" in again.stderr and "(id 2)" not in again.stderr,
          "crew %s imported again: exit %d: %s" % (first, again.returncode, again.stderr))
    check(read(job) == before, "crew %s imported again: the job file was written" % first)
    check(holds_crew(point_line(run_kvhost(args, registry, "project", "dump", job), name), first),
          "the job holds crew %s's point" % first)


def the_office(args, root, registry):
    for first, second in PAIRS:
        for point in (first, second):
            change_file(args, root, point)
    # The German and Greek pair in both orders; the Chinese and ASCII one.
    orders = PAIRS + [(PAIRS[0][1], PAIRS[0][0])]
    for label in CREWS:
        crew_file(args, root, label)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        runs = [pool.submit(one_order, args, root, registry, a, b) for a, b in orders]
        runs += [pool.submit(one_crew_order, args, root, registry, a, b) for a, b in ORDERS]
        for done in runs:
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


def served_crews(args, root, registry, stations):
    """A served job taking, through its incoming folder, crew A's file, then
    B's and C's (points of the same name that differ), then A's again; and
    of the other field job, crew C's, then A's and B's, then C's again."""
    job = os.path.join(root, "server", "North.kvp")
    os.makedirs(os.path.dirname(job))
    run_kvhost(args, registry, "project", "new", job, "--point", "P1")
    server = Station("server", root, registry, args.kvhost, job, [])
    stations.append(server)
    server.run("server on")
    number = 0
    for other_field, first, refused in ((False, "A", ["B", "C"]), (True, "C", ["A", "B"])):
        name = OTHER_FIELDS_NAME if other_field else CREWS[first][0]
        number += 1
        server.run("place-in \"%s\" change-%d.xml" % (crew_file(args, root, first, other_field), number),
                   "expect-point %s 30" % name)
        for label in refused:
            number += 1
            server.run("place-in \"%s\" change-%d.xml" % (crew_file(args, root, label, other_field), number))
            line = server.wait_out(r"^log 4 Remote Server: change-%d\.xml was refused: .*$" % number).group(0)
            for part in ["id 2", "'%s'" % name, "in.failed"] + DIFFERS[(first, label)]:
                check(part in line, "the server's line names %s: %s" % (part, line))
            check(os.path.isfile(job + ".data/in.failed/change-%d.xml" % number),
                  "crew %s's file was put aside" % label)
        number += 1
        again = "change-%d.xml" % number
        server.run("place-in \"%s\" %s" % (crew_file(args, root, first, other_field), again))
        deadline = time.time() + seconds_left()
        while not os.path.isfile(job + ".data/in.buffer/" + again):
            check(time.time() < deadline, "crew %s's file again was not imported:\n%s" % (first, "\n".join(server.out)))
            time.sleep(0.1)
        with server.lock:
            check(not [text for text in server.out if again in text and "refused" in text],
                  "crew %s's file again was not refused" % first)
    dump = os.path.join(root, "served.txt")
    server.run("dump \"%s\"" % dump)
    with open(dump, encoding="utf-8") as f:
        served = f.read()
    check(holds_crew(point_line(served, SAME_NAME), "A"), "the served job holds crew A's point")
    check(holds_crew(point_line(served, OTHER_FIELDS_NAME), "C"),
          "the served job holds the other field's crew C's point")
    server.run("server off")
    server.quit()


def scenario(args, root, stations):
    registry, _ = remote_jobs(args, root, ())
    the_office(args, root, registry)
    edited_after_new(args, root, registry)
    served = os.path.join(root, "served")
    crews = os.path.join(root, "served-crews")
    for folder in (served, crews):
        os.makedirs(folder)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for done in [pool.submit(the_server, args, served, stations),
                     pool.submit(served_crews, args, crews, registry, stations)]:
            done.result()


def main():
    args = path_arguments("kvhost", "modules", "sample-job")
    return run_scenario(scenario, args, "kvconflicts-",
                        "change files: a second crew's new point under a bound id refused whole, on both roads")


if __name__ == "__main__":
    sys.exit(main())
