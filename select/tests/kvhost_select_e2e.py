#!/usr/bin/env python3
"""The selection commands end to end: kvhost registers the job and selection
modules in a registry of its own, imports the sample survey into a job and
runs `kvhost select` on it with answers files; each case compares the
selection kvhost prints with what the sample job holds. The cases come in
two parts, each run by an entry of its own so that CTest runs them side by
side: the points dialog, the whole-selection commands, Show related objects
and what a run stores for the next (points); the TS and GPS selections, the
sources and Arrange Tables (observations). Without PART both run.

usage: kvhost_select_e2e.py BUILD_DIR SAMPLE_XML [points|observations]"""
import os
import subprocess
import sys
import tempfile

BUILD, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
PART = sys.argv[3] if len(sys.argv) > 3 else "all"
KVHOST = os.path.join(BUILD, "bin", "kvhost")
MODULES = ["KVProject.so", "VumoData.so", "select.so"]
failures = []


# Each run gets a fresh options file unless a case keeps one on purpose,
# and the user folder is the test's own, so no run sees another's settings.
OPTIONS = []
RUNS = [0]


def run(args, work, check=True):
    options = OPTIONS
    if not options and args[0] != "reg":
        RUNS[0] += 1
        options = ["--options", os.path.join(work, f"options-{RUNS[0]}.reg")]
    env = dict(os.environ, KV_USER_DIR=work + "/")
    done = subprocess.run([KVHOST, "--registry", os.path.join(work, "registry.reg"), *options, "--quiet", *args],
                          cwd=work, capture_output=True, text=True, env=env)
    if check and done.returncode not in (0, 1):
        sys.exit(f"kvhost {' '.join(args)} failed ({done.returncode}):\n{done.stderr}")
    return done


def select(work, command, answers=None, picks=(), views=()):
    args = ["select", "--job", "survey.kvp", "--command", command]
    for pick in picks:
        args += ["--select", pick]
    for view in views:
        args += ["--view", view]
    if answers is not None:
        with open(os.path.join(work, "answers.txt"), "w") as f:
            f.write("".join(f"{line}\n" for line in answers))
        args += ["--answers", "answers.txt"]
    done = run(args, work)
    lines = done.stdout.splitlines()
    header = f"# {command} on survey.kvp"
    if not lines or lines[0] != header:
        sys.exit(f"{command}: expected the header {header!r}, got {done.stdout!r}")
    selected = [tuple(line.split("\t")) for line in lines[1:] if not line.startswith("State\t")]
    checked = any(line == "State\tchecked" for line in lines[1:])
    return selected, checked, done.stderr


def expect(name, got, wanted):
    if got != wanted:
        failures.append(f"{name}:\n  got    {got}\n  wanted {wanted}")
    else:
        print(f"ok: {name}")


def points(*names):
    return [("Point", n) for n in names]


def points_dialog(*entries):
    return [f"Select Points -> {e}" for e in entries]


def main():
    for tool in [KVHOST] + [os.path.join(BUILD, "lib", m) for m in MODULES]:
        if not os.path.exists(tool):
            sys.exit(f"kvhost_select_e2e: {tool} is missing: build it first")
    with tempfile.TemporaryDirectory() as work:
        for module in MODULES:
            run(["reg", "add", os.path.join(BUILD, "lib", module)], work)
        run(["import", "--filter", "Korvel.ExchangeXMLImport", SAMPLE, "--save", "survey.kvp", "--force"], work)

        for part in PARTS[PART]:
            part(work)

    if failures:
        sys.exit("\n".join(failures))


def points_cases(work):
    """The points dialog, the whole-selection commands and Show related objects."""
    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("Layer=Control", "Code=BM,CP", "Clear current selection=true", "OK"))
    expect("layer and codes, clearing", got, points("0759", "3040", "BM1", "BM2"))

    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("Layer=Control", "Code=BM", "OK"), picks=["Point:T1"])
    expect("without clearing the accepted points are added", got, points("T1", "BM1", "BM2"))

    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("Layer=Control", "Code=BM", "Clear current selection=true", "OK"),
                       picks=["Point:T1"])
    expect("clearing replaces the selection", got, points("BM1", "BM2"))

    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("Name=T1-T9,TP?", "Layer=Topo", "Clear current selection=true", "OK"))
    expect("name ranges and patterns", got, points("T1", "T2", "T3", "TP1"))

    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("Layer=topo", "Clear current selection=true", "OK"))
    expect("the layer mask counts case", got, [])

    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("#8007=Greater than", "#8004=0.05", "Clear current selection=true", "OK"))
    expect("a deviation criterion rejects points without the value", got, [])

    got, _, err = select(work, "Korvel.SelectPoints.1",
                         points_dialog("Layer=Control", "Colour=red", "OK"), picks=["Point:T1"])
    expect("an answer naming no element cancels", got, points("T1"))
    if "does not fit" not in err:
        failures.append(f"an answer naming no element: no warning on standard error ({err!r})")

    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("Layer=Control", "Set default", "Clear current selection=true", "OK"),
                       picks=["Point:T1"])
    expect("Set default puts the masks back to *", got,
           points("0759", "3040", "STN1", "T1", "T2", "T3", "BM1", "TP1", "BM2"))

    got, _, _ = select(work, "Korvel.SelectAll.1", picks=["Point:T1"], views=["Point"])
    expect("Select All under a point view", got,
           points("T1", "0759", "3040", "STN1", "T2", "T3", "BM1", "TP1", "BM2"))

    got, _, _ = select(work, "Korvel.SelectNone.1", picks=["Point:T1", "TsOccupation:"], views=["Point"])
    expect("Select None leaves what the view does not show", got, [("TsOccupation", "STN1")])

    got, _, _ = select(work, "Korvel.InvertSelection.1", picks=["Point:T1", "TsOccupation:"],
                       views=["Point"])
    expect("Invert touches only the view's candidates", got,
           [("TsOccupation", "STN1")] + points("0759", "3040", "STN1", "T2", "T3", "BM1", "TP1", "BM2"))

    got, _, _ = select(work, "Korvel.ShowRelatedObjects.1:3", picks=["Point:STN1"])
    expect("Show related objects\\TS Occupations on STN1", got, [("TsOccupation", "STN1")])

    # Without a sub-command, a command whose sub-commands make a menu
    # lists them by name and runs nothing.
    done = run(["select", "--job", "survey.kvp", "--command", "Korvel.ShowRelatedObjects.1",
                "--select", "Point:STN1"], work, check=False)
    expect("Show related objects without a sub-command exits 2", done.returncode, 2)
    expect("and prints nothing", done.stdout, "")
    lines = done.stderr.splitlines()
    expect("its sub-commands listed by name", (lines[:1], lines[3:4], len(lines)),
           (["kvhost: select: Korvel.ShowRelatedObjects.1 has sub-commands; name one as --command "
             "Korvel.ShowRelatedObjects.1:SUB:"],
            ["  Korvel.ShowRelatedObjects.1:3\tShow related objects\\TS Occupations"], 22))

    got, _, err = select(work, "Korvel.ShowRelatedObjects.1:10", picks=["Point:STN1"],
                         answers=["Show related objects -> OK"])
    expect("an empty result keeps the selection", got, points("STN1"))


def ts_cases(work):
    """Select TS Occupations and Select TS Obs on the sample's set-up STN1."""
    ts = "Select TS Occupations -> "
    for comparison, height, wanted in (("Less than", "1.6", True), ("Less than", "1.562", False),
                                       ("Greater than", "1.562", False), ("Equal to", "1.562", True),
                                       ("Greater than", "1.5", True)):
        got, _, _ = select(work, "Korvel.SelectTSOccups.1",
                           [ts + "Point name=STN1", ts + "Related point=true", ts + "Related obs=true",
                            ts + f"Instrument height={comparison}", ts + f"#8028={height}",
                            ts + "Clear current selection=true", ts + "OK"])
        expect(f"TS occupations with an instrument height {comparison} {height}", got,
               [("TsOccupation", "STN1")] + [("TsObservation", "STN1")] * 4 + points("STN1") if wanted else [])

    tsobs = "Select TS Obs -> "
    got, _, _ = select(work, "Korvel.SelectTSObs.1",
                       [tsobs + "To point=T1-T9", tsobs + "Slope dist=Greater than", tsobs + "#8059=30",
                        tsobs + "Related point=true", tsobs + "Clear current selection=true", tsobs + "OK"],
                       picks=["TsOccupation:"])
    expect("TS shots longer than 30 m to T1-T9, their set-up and targets", got,
           [("TsOccupation", "STN1")] + [("TsObservation", "STN1")] * 2 + points("T2", "T3"))

    got, _, _ = select(work, "Korvel.SelectTSObs.1",
                       [tsobs + "Z angle=Greater than", tsobs + "#8068=90 01 00",
                        tsobs + "Clear current selection=true", tsobs + "OK"])
    expect("TS shots with a zenith angle above 90 degrees 1 minute (degrees, minutes, seconds)", got,
           [("TsOccupation", "STN1")] + [("TsObservation", "STN1")] * 3)

    got, _, _ = select(work, "Korvel.SelectTSObs.1",
                       [tsobs + "Source=nowhere", tsobs + "Clear current selection=true", tsobs + "OK"])
    expect("TS shots of a source no shot has", got, [])


def arrange_case(work):
    """Arrange Tables by Selection keeps the selection and stores its option."""
    got, checked, _ = select(work, "Korvel.ArrangeTablesBySel.1", picks=["Point:STN1"])
    expect("Arrange Tables keeps the selection", got, points("STN1"))
    expect("Arrange Tables shows its option checked after a first run", checked, True)


def source_cases(work):
    """The Source drop-down offers the job's sources: one chosen from it selects by it."""
    got, _, _ = select(work, "Korvel.SelectPoints.1",
                       points_dialog("select Source=survey-0759-3040.kvp", "Layer=Topo",
                                     "Clear current selection=true", "OK"))
    expect("a source chosen from the drop-down", got, points("T1", "T2", "T3", "TP1"))
    got, _, err = select(work, "Korvel.SelectPoints.1",
                         points_dialog("select Source=elsewhere.kvp", "Clear current selection=true", "OK"),
                         picks=["Point:T1"])
    expect("a source the drop-down lacks cannot be chosen", got, points("T1"))
    if "does not fit" not in err:
        failures.append(f"choosing a source the list lacks: no warning on standard error ({err!r})")


def gps_cases(work):
    """Select GPS Occupations and Select GPS Obs on the sample's RTK vector from 0759 to 3040
    (3335.4 m long; 3040's occupation ends at 00:59:30, 0759's has no end)."""
    gps = "Select GPS Occupations -> "
    got, _, _ = select(work, "Korvel.SelectGPSOccups.1",
                       [gps + "Point name=3040", gps + "Related obs=true", gps + "Related point=true",
                        gps + "Clear current selection=true", gps + "OK"])
    # The sample's vector has no name: selections show it by its handle,
    # which depends on what the import made before it.
    vectors = [name for kind, name in got if kind == "StaticVector"]
    vector = vectors[0] if len(vectors) == 1 else "(the sample's one vector)"
    expect("a GPS occupation with its vector and point", got,
           [("GpsOccupation", "3040"), ("StaticVector", vector), ("Point", "3040")])
    for end, wanted in (("2005-04-02 00:59:30", [("GpsOccupation", "3040")]), ("2005-04-02 00:59:29", [])):
        got, _, _ = select(work, "Korvel.SelectGPSOccups.1",
                           [gps + "End time=Less than", gps + f"#8017={end}", gps + "Clear current selection=true",
                            gps + "OK"])
        expect(f"GPS occupations ending not later than {end}", got, wanted)

    obs = "Select GPS Obs -> "
    for length, wanted in (("3335", [("StaticVector", vector)]), ("3336", [])):
        got, _, _ = select(work, "Korvel.SelectGPSObs.1",
                           [obs + "From point=0759", obs + "Length=Greater than", obs + f"#8043={length}",
                            obs + "Clear current selection=true", obs + "OK"])
        expect(f"GPS obs from 0759 longer than {length} m", got, wanted)
    got, _, _ = select(work, "Korvel.SelectGPSObs.1",
                       [obs + "Hz precision=Less than", obs + "#8039=0.01", obs + "Enabled=Enabled",
                        obs + "Clear current selection=true", obs + "OK"])
    expect("enabled GPS obs with a horizontal precision below 1 cm", got, [("StaticVector", vector)])


def stored_settings_cases(work):
    """Runs that start from what an earlier run stored in one options file."""
    OPTIONS[:] = ["--options", os.path.join(work, "options.reg")]
    select(work, "Korvel.SelectPoints.1",
           points_dialog("Layer=Control", "Code=BM", "Clear current selection=true", "OK"))
    got, _, _ = select(work, "Korvel.SelectPoints.1", points_dialog("OK"), picks=["Point:T1"])
    expect("a second run starts from the stored settings", got, points("BM1", "BM2"))
    got, _, _ = select(work, "Korvel.SelectPoints.1", points_dialog("Set default", "Cancel"), picks=["Point:T1"])
    expect("Cancel after Set default selects nothing", got, points("T1"))
    got, _, _ = select(work, "Korvel.SelectPoints.1", points_dialog("OK"), picks=["Point:T1"])
    expect("and stores nothing", got, points("BM1", "BM2"))
    _, checked, _ = select(work, "Korvel.ArrangeTablesBySel.1", picks=["Point:STN1"])
    _, checked_again, _ = select(work, "Korvel.ArrangeTablesBySel.1", picks=["Point:STN1"])
    expect("Arrange Tables toggles its stored option", (checked, checked_again), (True, False))


PARTS = {
    "points": [points_cases, stored_settings_cases],
    "observations": [ts_cases, source_cases, gps_cases, arrange_case],
}
# Both parts in one run keep the order of one table: what a run stores for
# the next comes last, as it keeps one options file for every run after it.
PARTS["all"] = [points_cases, ts_cases, source_cases, gps_cases, arrange_case, stored_settings_cases]

if __name__ == "__main__":
    if PART not in PARTS:
        sys.exit(f"kvhost_select_e2e: no part {PART!r}: points or observations")
    main()
