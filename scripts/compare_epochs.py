#!/usr/bin/python3
"""Checks the epoch view's listing of a RINEX observation file against
RTKLIB's convbin, which reads the file independently.

compare_epochs.py [--listing FILE | --lister PROGRAM | --kvhost KVHOST]
                  [--work DIR] OBSERVATION_FILE

The listing is what the epoch view shows with every epoch chosen: a line
"# Epoch list", the shown titles, one row per epoch; a line
"# Epoch contents list", the shown titles, one row per signal (TAB between
cells). Columns are found by their titles, so hidden or moved columns do not
matter; numbers may use "." or "," as the decimal separator.

Where the listing comes from:
  --listing FILE     a listing written before (the demo's epochs.txt);
  --lister PROGRAM   PROGRAM OBSERVATION_FILE prints it (the test build's
                     epoch_listing);
  --kvhost KVHOST    imports the file into a job with the host's RINEX
                     import and runs `kvhost view` on its GPS occupation
                     with every epoch chosen.

convbin -r rinex -v 3.03 rewrites the file; every epoch's time (to the
millisecond), satellite count and "No solution", every signal row's system
and number, slot type, pseudo range and carrier phase (within 0.0005) are
compared; S/N, Doppler and smoothing must be empty where the file has none,
and the elevation column empty in every row (raw data carry none). Prints
"N epochs, M satellites, K signals agree", or fails on the first
difference naming both values.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TOLERANCE = 0.0005
EPOCH_TITLES = ("Time", "Satellites", "Solution Type")
SIGNAL_TITLES = ("Time", "Satellite number", "Slot type", "Elevation angle", "DLL S/N", "Pseudo range, m.",
                 "Carrier phase", "Doppler, Hz", "Smoothing, m.")
SYSTEMS = {"G": "GPS", "S": "WAAS", "R": "GLONASS"}


def fail(message):
    print("compare_epochs: " + message, file=sys.stderr)
    sys.exit(1)


def need(program):
    path = shutil.which(program)
    if path is None:
        fail("%s is missing (Debian package rtklib): the check cannot run" % program)
    return path


# ---------------------------------------------------------------------------
# The listing

def read_listing(text):
    """The two lists as (titles, rows): the epochs list first, the contents
    list second, whatever their headings ("# Epoch list", "# Pane 0")."""
    lists = []
    for line in text.splitlines():
        if line.startswith("# "):
            lists.append(None)
            continue
        if not lists or (not line.strip() and lists[-1] is None):
            continue
        cells = line.split("\t")
        if lists[-1] is None:
            lists[-1] = (cells, [])
        else:
            lists[-1][1].append(cells)
    if len(lists) < 2 or lists[0] is None or lists[1] is None:
        fail("the listing holds no epoch list and contents list (headings '# ...', then titles and rows)")
    return lists[0], lists[1]


def columns(titles, wanted, which):
    found = {}
    for title in wanted:
        if title not in titles:
            fail("the %s shows no column %r (titles: %s)" % (which, title, ", ".join(titles)))
        found[title] = titles.index(title)
    return found


def number(text):
    return float(text.replace(",", "."))


def time_key(text):
    """'yyyy-MM-dd hh:mm:ss.mmm' as (date, milliseconds of the day)."""
    date, clock = text.split(" ")
    h, m, s = clock.split(":")
    return date, int(h) * 3600000 + int(m) * 60000 + round(float(s.replace(",", ".")) * 1000)


# ---------------------------------------------------------------------------
# convbin's RINEX 3

def read_rinex3(path):
    """Epochs as [(time key, {sat: {type: value}})] in file order."""
    types = {}
    epochs = []
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    pending_system = None
    while i < len(lines):
        line = lines[i]
        label = line[60:].strip()
        if label == "SYS / # / OBS TYPES":
            if line[0] != " ":
                pending_system = line[0]
                types[pending_system] = []
            types[pending_system] += line[7:60].split()
        i += 1
        if label == "END OF HEADER":
            break
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.startswith(">"):
            continue
        parts = line[1:].split()
        flag, count = int(parts[6]), int(parts[7])
        if flag > 1 and flag != 6:
            i += count  # event records and their header lines are no epochs
            continue
        seconds = float(parts[5])
        ms = int(parts[3]) * 3600000 + int(parts[4]) * 60000 + round(seconds * 1000)
        date = "%s-%s-%s" % (parts[0], parts[1], parts[2])
        satellites = {}
        for _ in range(count):
            sat_line = lines[i]
            i += 1
            system = sat_line[0]
            values = {}
            for k, obs in enumerate(types.get(system, [])):
                field = sat_line[3 + 16 * k: 3 + 16 * k + 14]
                if field.strip():
                    values[obs] = float(field)
            satellites[(system, int(sat_line[1:3]))] = values
        epochs.append(((date, ms), satellites))
    return epochs


def expected_signals(satellite):
    """The rows the epoch view gives a satellite: (slot, pseudo range, phase)."""
    def first(prefixes):
        for p in prefixes:
            if p in satellite:
                return satellite[p]
        return None
    rows = []
    for slot, codes, phases in (("CA", ["C1C"], ["L1C"]),
                                ("L1P", ["C1P", "C1W"], ["L1P", "L1W"]),
                                ("L2P", ["C2P", "C2W"], ["L2P", "L2W"])):
        pr, phase = first(codes), first(phases)
        if pr is not None or phase is not None:
            rows.append((slot, pr, phase))
    return rows


# ---------------------------------------------------------------------------

def compare(listing_text, observation, work):
    (epoch_titles, epoch_rows), (signal_titles, signal_rows) = read_listing(listing_text)
    ec = columns(epoch_titles, EPOCH_TITLES, "epoch list")
    sc = columns(signal_titles, SIGNAL_TITLES, "epoch contents list")
    out = os.path.join(work, "convbin.obs")
    result = subprocess.run([need("convbin"), "-r", "rinex", "-v", "3.03", "-o", out, observation],
                            capture_output=True, text=True)
    if result.returncode != 0 or not os.path.exists(out):
        fail("convbin failed: " + result.stderr.strip()[-400:])
    epochs = read_rinex3(out)

    if len(epoch_rows) != len(epochs):
        fail("the epoch list has %d rows, convbin %d epochs" % (len(epoch_rows), len(epochs)))
    listed = sorted(epoch_rows, key=lambda r: time_key(r[ec["Time"]]))
    satellites = 0
    for row, (key, sats) in zip(listed, epochs):
        if time_key(row[ec["Time"]]) != key:
            fail("epoch %s: convbin has %s %d ms" % (row[ec["Time"]], key[0], key[1]))
        seen = sum(1 for s in sats.values() if expected_signals(s))
        if int(row[ec["Satellites"]]) != seen:
            fail("epoch %s: %s satellites listed, convbin %d" % (row[ec["Time"]], row[ec["Satellites"]], seen))
        if row[ec["Solution Type"]] != "No solution":
            fail("epoch %s: solution %r, a RINEX file has none" % (row[ec["Time"]], row[ec["Solution Type"]]))
        satellites += seen

    expected = {}
    for key, sats in epochs:
        for (system, prn), values in sats.items():
            for slot, pr, phase in expected_signals(values):
                expected[(key, "%s %d" % (SYSTEMS.get(system, system), prn), slot)] = (pr, phase)
    got = {}
    for row in signal_rows:
        where = "signal row %s %s %s" % (row[sc["Time"]], row[sc["Satellite number"]], row[sc["Slot type"]])
        for empty in ("Elevation angle", "DLL S/N", "Doppler, Hz", "Smoothing, m."):
            if row[sc[empty]].strip():
                fail("%s: %s shows %r, the file has none" % (where, empty, row[sc[empty]]))
        signal = (time_key(row[sc["Time"]]), row[sc["Satellite number"]], row[sc["Slot type"]])
        if signal in got:
            fail("%s listed twice" % where)
        got[signal] = row
    for signal, (pr, phase) in expected.items():
        row = got.pop(signal, None)
        name = "%s %d ms %s %s" % (signal[0][0], signal[0][1], signal[1], signal[2])
        if row is None:
            fail("convbin has %s, the listing does not" % name)
        for title, value in (("Pseudo range, m.", pr), ("Carrier phase", phase)):
            cell = row[sc[title]].strip()
            if value is None:
                if cell:
                    fail("%s: %s %r, convbin has none" % (name, title, cell))
            elif not cell or abs(number(cell) - value) > TOLERANCE:
                fail("%s: %s %r, convbin %.4f" % (name, title, cell, value))
    if got:
        signal = next(iter(got))
        fail("the listing has %s %s %s, convbin does not" % (signal[0], signal[1], signal[2]))
    print("%d epochs, %d satellites, %d signals agree" % (len(epochs), satellites, len(expected)))


def listing_from_kvhost(kvhost, observation, work):
    """Imports the file into a job and lists it with `kvhost view`, in a
    registry and a user folder of its own (KVProject.so and EpochGrid.so
    registered from the build's lib/ beside kvhost's bin/)."""
    job = os.path.join(work, "epochs.kvp")
    env = dict(os.environ, KV_USER_DIR=os.path.join(work, "user") + os.sep)
    os.makedirs(env["KV_USER_DIR"], exist_ok=True)
    options = ["--registry", os.path.join(work, "registry.reg"), "--quiet"]
    lib = os.path.join(os.path.dirname(os.path.abspath(kvhost)), "..", "lib")

    def run(arguments, what):
        done = subprocess.run([kvhost] + options + arguments, capture_output=True, text=True, env=env)
        if done.returncode != 0:
            fail("kvhost %s failed: %s" % (what, done.stderr.strip()[-400:]))
        return done.stdout

    for module in ("KVProject.so", "EpochGrid.so"):  # the job document, the epoch view
        run(["reg", "add", os.path.join(lib, module)], "reg add " + module)
    run(["import", "--filter", "Korvel.RinexImport", observation, "--save", job], "import")
    return run(["view", "--job", job, "--command", "Korvel.EpochGrid.1", "--select",
                "GpsOccupation:" + os.path.basename(observation), "--rows", "0=all"], "view")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--listing")
    source.add_argument("--lister")
    source.add_argument("--kvhost")
    parser.add_argument("--work")
    parser.add_argument("observation")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="compare_epochs-")
    os.makedirs(work, exist_ok=True)
    try:
        if args.listing:
            with open(args.listing) as f:
                text = f.read()
        elif args.lister:
            run = subprocess.run([args.lister, args.observation], capture_output=True, text=True)
            if run.returncode != 0:
                fail("%s failed: %s" % (args.lister, run.stderr.strip()[-400:]))
            text = run.stdout
        else:
            text = listing_from_kvhost(args.kvhost, args.observation, work)
        compare(text, args.observation, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
