#!/usr/bin/env python3
"""Prints one table of every benchmark beside its anchor, from the JSON files
the benchmark binaries wrote (--benchmark_out=DIR/NAME.json
--benchmark_out_format=json):

  bench_summary.py DIR

Each row shows our figure, the anchor's, their ratio (ours / anchor), the
goal and whether it holds. Times are wall-clock medians of the repetitions
(the median aggregate where there is one), with the smallest and largest
repetition of ours beside them. KB, MB and GB are powers of 1,024 bytes. A missing file, benchmark or figure prints a row that says so; the
table is always printed, and the exit code is 0 unless DIR is unreadable.
"""
import json
import os
import statistics
import sys

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
KB = 1024
MB = 1024 * 1024
GB = 1024 * MB


class Figure:
    """One benchmark's median: seconds per iteration and its counters, or the
    reason there is none."""

    def __init__(self, seconds=None, counters=None, missing=None, spread=None):
        self.seconds = seconds
        self.counters = counters or {}
        self.missing = missing
        self.spread = spread  # (fastest, slowest) repetition, where there were several

    def counter(self, name):
        value = self.counters.get(name)
        if value is None and self.missing is None:
            return None, f"no '{name}' figure"
        return value, self.missing


def split_run_name(run_name):
    """'SaveJob/10000/iterations:1/repeats:10/real_time' -> ('SaveJob', ('10000',))."""
    parts = run_name.split("/")
    args = tuple(p for p in parts[1:] if ":" not in p and p not in ("real_time", "manual_time"))
    return parts[0], args


class Results:
    """The benchmarks of one binary's JSON file, by family and arguments."""

    def __init__(self, directory, binary):
        self.binary = binary
        self.path = os.path.join(directory, binary + ".json")
        self.problem = None
        self.load_average = None
        self.runs = {}
        try:
            with open(self.path, encoding="utf-8") as f:
                data = json.load(f)
        except FileNotFoundError:
            self.problem = f"no results: {self.path} is missing"
            return
        except (OSError, ValueError) as e:
            self.problem = f"no results: {self.path} is unreadable ({e})"
            return
        self.load_average = data.get("context", {}).get("load_avg")
        for entry in data.get("benchmarks", []):
            key = split_run_name(entry.get("run_name", entry.get("name", "")))
            self.runs.setdefault(key, []).append(entry)

    def figure(self, family, *args):
        if self.problem:
            return Figure(missing=self.problem)
        entries = self.runs.get((family, tuple(str(a) for a in args)))
        if entries is None and not args:
            # A benchmark that gained an argument of its own is still the one asked for.
            only = [runs for (f, _), runs in self.runs.items() if f == family]
            entries = only[0] if len(only) == 1 else None
        name = "/".join([family, *map(str, args)])
        if not entries:
            return Figure(missing=f"{name} did not run")
        aggregates = {e.get("aggregate_name"): e for e in entries
                      if e.get("run_type") == "aggregate" and not e.get("error_occurred")}
        if "median" in aggregates:
            spread = None
            if "min" in aggregates and "max" in aggregates:
                spread = (seconds_of(aggregates["min"]), seconds_of(aggregates["max"]))
            return Figure(seconds_of(aggregates["median"]), counters_of(aggregates["median"]), spread=spread)
        runs = [e for e in entries if e.get("run_type") == "iteration" and not e.get("error_occurred")]
        if not runs:
            errors = [e.get("error_message") for e in entries if e.get("error_occurred")]
            return Figure(missing=f"{name}: {errors[0]}" if errors else f"{name} has no result")
        counters = {}
        for key in counters_of(runs[0]):
            counters[key] = statistics.median(counters_of(r).get(key, 0.0) for r in runs)
        times = [seconds_of(r) for r in runs]
        spread = (min(times), max(times)) if len(times) > 1 else None
        return Figure(statistics.median(times), counters, spread=spread)

    def cpu_seconds(self, family):
        """The median processor time per iteration that the benchmark library
        measured: (seconds, None), or (None, why there is none)."""
        if self.problem:
            return None, self.problem
        entries = [e for (f, _), runs in self.runs.items() if f == family for e in runs
                   if not e.get("error_occurred") and "cpu_time" in e]
        median = [e for e in entries if e.get("run_type") == "aggregate" and e.get("aggregate_name") == "median"]
        if median:
            return cpu_seconds_of(median[0]), None
        runs = [e for e in entries if e.get("run_type") == "iteration"]
        if not runs:
            return None, f"{family} has no processor time"
        return statistics.median(cpu_seconds_of(r) for r in runs), None


def cpu_seconds_of(entry):
    return entry["cpu_time"] * TIME_UNITS.get(entry.get("time_unit", "ns"), 1e-9)


def seconds_of(entry):
    return entry["real_time"] * TIME_UNITS.get(entry.get("time_unit", "ns"), 1e-9)


NOT_COUNTERS = {"name", "run_name", "run_type", "family_index", "per_family_instance_index", "repetitions",
                "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
                "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "label"}


def counters_of(entry):
    return {k: v for k, v in entry.items() if k not in NOT_COUNTERS and isinstance(v, (int, float))}


def show_time(seconds):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def show_bytes(count):
    if count >= GB:
        return f"{count / GB:.2f} GB"
    if count >= MB:
        return f"{count / MB:.1f} MB"
    if count >= KB:
        return f"{count / KB:.2f} KB"
    return f"{count:.0f} B"


def show_points(points):
    return f"{points:,}"


class Table:
    HEADER = ("benchmark", "ours", "ours min–max", "anchor", "ratio", "goal", "holds")
    LAST = len(HEADER) - 1

    def __init__(self):
        self.rows = []

    def section(self, title):
        self.rows.append(title)

    def note(self, measure, why):
        self.rows.append((measure, "—", "—", "—", "—", "—", why))

    def compare(self, measure, ours, anchor, goal, show=show_time):
        """A time (or other figure) beside its anchor's; goal is the largest
        ratio that holds, or None where no goal is written."""
        if ours.missing or anchor.missing:
            return self.note(measure, ours.missing or anchor.missing)
        spread = f"{show(ours.spread[0])} – {show(ours.spread[1])}" if ours.spread else "—"
        self.ratio(measure, ours.seconds, anchor.seconds, goal, show, spread)

    def ratio(self, measure, ours, anchor, goal, show, spread="—"):
        ratio = ours / anchor if anchor else float("inf")
        self.rows.append((measure, show(ours), spread, show(anchor), f"{ratio:.2f}x",
                          f"≤ {goal:g}x" if goal else "—", verdict(ratio, goal)))

    def alone(self, measure, ours, show=show_time):
        """A figure measured without an anchor or a goal, shown for where the time goes."""
        if ours.missing:
            return self.note(measure, ours.missing)
        spread = f"{show(ours.spread[0])} – {show(ours.spread[1])}" if ours.spread else "—"
        self.rows.append((measure, show(ours.seconds), spread, "—", "—", "—", "—"))

    def limit(self, measure, value, goal, goal_text):
        self.rows.append((measure, show_bytes(value), "—", "—", "—", goal_text if goal else "—",
                          verdict(value, goal)))

    def print(self):
        widths = [len(h) for h in self.HEADER]
        for row in self.rows:
            if isinstance(row, tuple):
                widths[:self.LAST] = [max(w, len(c)) for w, c in zip(widths, row[:self.LAST])]
        line = lambda cells: "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
        print(line(self.HEADER))
        print(line(["-" * w for w in widths]))
        for row in self.rows:
            print(f"{row}:" if isinstance(row, str) else line(row))
        goals = [r for r in self.rows if isinstance(r, tuple) and r[self.LAST] in ("yes", "NO")]
        held = sum(1 for r in goals if r[self.LAST] == "yes")
        print("\nLinearity rows: ours is the largest job's figure per point, the anchor the smallest job's.")
        print(f"{held} of {len(goals)} goals hold; rows without a verdict have no written goal or no figure.")


def verdict(value, goal):
    if goal is None:
        return "—"
    return "yes" if value <= goal else "NO"


def project_file(table, results):
    table.section("bench_project_file (job files: save and load beside SQLite writing and reading the same rows)")
    if results.problem:
        return table.note("every row", results.problem)
    sizes = sorted({int(args[0]) for (family, args) in results.runs if family == "SaveJob" and args})
    if not sizes:
        return table.note("job files", "no SaveJob results")
    for points in sizes:
        n = show_points(points)
        table.compare(f"save, {n} points, vs SQLite write", results.figure("SaveJob", points),
                      results.figure("SqliteWrite", points), 3)
        table.compare(f"load, {n} points, vs SQLite read", results.figure("LoadJob", points),
                      results.figure("SqliteRead", points), 3)
    for points in sizes:
        memory = results.figure("JobMemory", points)
        heap, missing = memory.counter("heap_per_point")
        measure = f"heap per point after load, {show_points(points)} points"
        if missing:
            table.note(measure, missing)
        else:
            table.limit(measure, heap, 1 * KB, "≤ 1 KB")
    for points in sizes:
        peak, missing = results.figure("JobMemory", points).counter("peak_bytes")
        measure = f"peak of a process that builds, saves, loads {show_points(points)} points"
        if missing:
            table.note(measure, missing)
        elif points == 100000:
            table.limit(measure, peak, 150 * MB, "≤ 150 MB")
        else:
            table.limit(measure, peak, None, None)
    linearity(table, results, sizes)


def linearity(table, results, sizes):
    """Per-point figures of the largest size over those of the smallest."""
    if len(sizes) < 2:
        return
    small, large = sizes[0], sizes[-1]
    span = f"{show_points(large)} vs {show_points(small)}"

    def per_point(figure, points, counter=None):
        if counter is None:
            return (None, figure.missing) if figure.missing else (figure.seconds / points, None)
        value, missing = figure.counter(counter)
        return (None, missing) if missing else (value / points if counter.endswith("seconds") else value, None)

    cases = [("save time per point", "SaveJob", None, show_time),
             ("load time per point", "LoadJob", None, show_time),
             ("heap per point after load", "JobMemory", "heap_per_point", show_bytes),
             ("build time per point (one run)", "JobMemory", "build_seconds", show_time),
             ("close time per point (one run)", "JobMemory", "close_loaded_seconds", show_time)]
    for measure, family, counter, show in cases:
        large_value, missing = per_point(results.figure(family, large), large, counter)
        small_value, missing_small = per_point(results.figure(family, small), small, counter)
        if missing or missing_small:
            # The reason stands in the rows above.
            short = show_points(large) if missing else show_points(small)
            table.note(f"linearity: {measure}, {span}", f"no figure at {short} points")
        else:
            table.ratio(f"linearity: {measure}, {span}", large_value, small_value, 1.5, show)


def exchange_xml(table, results):
    table.section("bench_exchange_xml (exchange XML beside libxml2 on the same document)")
    if results.problem:
        return table.note("every row", results.problem)
    table.compare("export vs libxml2 writing the document", results.figure("ExportJob"),
                  results.figure("LibxmlSerialise"), 2)
    session = results.figure("ImportJob")
    table.compare("import session vs libxml2 parsing it", session, results.figure("LibxmlParse"), 2)
    kvhost = results.figure("KvhostImport")
    table.compare("kvhost import --save, the whole process, vs the session", kvhost, session, 1.5)
    # Processor time, which a loaded machine sways less: kvhost's own (user
    # and system, of the child) beside the session's process time.
    ours, missing = kvhost.counter("kvhost_cpu_seconds")
    anchor, missing_anchor = results.cpu_seconds("ImportJob")
    if missing or missing_anchor:
        table.note("  processor time of the two", missing or missing_anchor)
    else:
        table.ratio("  processor time of the two", ours, anchor, None, show_time)
    table.compare("refusing a 50 MB attribute vs libxml2 refusing it", results.figure("ImportHugeAttribute"),
                  results.figure("LibxmlParseHugeAttribute"), 2)


def transport(table, results):
    # No goal was written for the transport: its ratios are shown without a verdict.
    table.section("bench_transport (message parser beside libosip2, MD5 beside OpenSSL)")
    if results.problem:
        return table.note("every row", results.problem)
    table.compare("parse five messages vs libosip2", results.figure("ParseOurs"), results.figure("ParseOsip"), None)
    table.compare("parse and print them vs libosip2's parse", results.figure("ParseAndPrintOurs"),
                  results.figure("ParseOsip"), None)
    for size in (64, 8192):
        table.compare(f"MD5 of {size:,} B vs OpenSSL", results.figure("Md5Ours", size),
                      results.figure("Md5OpenSsl", size), None)


def processing(table, results):
    table.section("bench_processing (a processing run of the sample pair beside rnx2rtkp alone on the same files)")
    if results.problem:
        return table.note("every row", results.problem)
    figure = results.figure("ProcessingRunBesideTool")
    run, missing = figure.counter("run_seconds")
    tool, missing_tool = figure.counter("tool_seconds")
    if missing or missing_tool:
        return table.note("processing run vs rnx2rtkp alone", missing or missing_tool)
    rounds, _ = figure.counter("rounds")
    low, _ = figure.counter("run_min_seconds")
    high, _ = figure.counter("run_max_seconds")
    spread = f"{show_time(low)} – {show_time(high)}" if low is not None and high is not None else "—"
    table.ratio(f"whole run vs the tool alone, medians of {rounds:.0f} rounds", run, tool, 1.2, show_time, spread)
    # Where the run's time goes: each stage beside the tool alone, without a goal.
    for counter, measure in (("stage_setup_seconds", "set-up (command, run, job, run folder)"),
                             ("stage_export_seconds", "raw-data export"),
                             ("stage_core_setup_seconds", "core set-up until the tool starts"),
                             ("stage_tool_seconds", "rnx2rtkp in the run, until its end is seen"),
                             ("stage_result_file_seconds", "tool output read, result file written"),
                             ("stage_results_seconds", "results into the job, run ended")):
        value, missing = figure.counter(counter)
        if missing:
            table.note(f"  stage: {measure}", missing)
        else:
            table.ratio(f"  stage: {measure}", value, tool, None, show_time)


def ephemeris(table, results):
    # Rates, shown as time per position so that the ratio reads as the others
    # do (ours / anchor): GPS at least 20 times RTKLIB's rate, GLONASS 5.
    table.section("bench_ephemeris (the position store filled for one day of brdc3050.12n/.12g beside rnx2rtkp "
                  "and numpy)")
    if results.problem:
        return table.note("every row", results.problem)
    per_position = lambda s: f"{1.0 / s:,.0f} pos/s" if s else "—"  # noqa: E731

    def seconds_per_position(family):
        figure = results.figure(family)
        rate, missing = figure.counter("items_per_second")
        return (1.0 / rate if rate else None), missing

    rtklib, rtklib_missing = seconds_per_position("RtklibDay")
    for system, goal in (("Gps", 1 / 20), ("Glonass", 1 / 5)):
        ours, missing = seconds_per_position(f"Fill{system}Day")
        numpy, numpy_missing = seconds_per_position(f"Numpy{system}Day")
        name = system.upper() if system == "Gps" else "GLONASS"
        if missing or rtklib_missing:
            table.note(f"{name} positions vs rnx2rtkp", missing or rtklib_missing)
        else:
            table.ratio(f"{name} positions vs rnx2rtkp (all satellites, reading included)", ours, rtklib, goal,
                        per_position)
        if missing or numpy_missing:
            table.note(f"{name} positions vs numpy", missing or numpy_missing)
        else:
            table.ratio(f"{name} positions vs numpy (computation alone)", ours, numpy, None, per_position)


def remote(table, results):
    # Rates, shown as time per relay so that the ratio reads as the others do
    # (ours / anchor): the server at least 1/20 of the forwarder's rate, and
    # 5,000 relays/s. A run that lost or doubled a message has no figure.
    table.section("bench_remote (chat relays through the middle of 50 logged-in loopback clients: the remote "
                  "server beside a plain UDP forwarder; a start's read of a damaged chat journal)")
    if results.problem:
        return table.note("every row", results.problem)
    # A start's read of a journal of 100,000 messages damaged at every
    # hundredth record, beside the same damaged once: one pass either way.
    table.compare("journal read, damaged in 1,000 places vs once", results.figure("BM_ReadJournalDamagedInManyPlaces"),
                  results.figure("BM_ReadJournalDamagedOnce"), 1.5)
    per_relay = lambda s: f"{1.0 / s:,.0f} relays/s" if s else "—"  # noqa: E731

    def seconds_per_relay(family):
        rate, missing = results.figure(family).counter("relays_per_s")
        return (1.0 / rate if rate else None), missing

    anchor, anchor_missing = seconds_per_relay("BM_RelayThroughPlainForwarder")
    for family, measure, goal in (("BM_RelayThroughRemoteServer", "remote server vs the forwarder", 20),
                                  ("BM_RelayThroughTransportServer", "connection base alone vs the forwarder", None)):
        ours, missing = seconds_per_relay(family)
        if missing or anchor_missing:
            table.note(measure, missing or anchor_missing)
        else:
            table.ratio(measure, ours, anchor, goal, per_relay)
    ours, missing = seconds_per_relay("BM_RelayThroughRemoteServer")
    if missing:
        return table.note("remote server, relays per second", missing)
    rate = 1.0 / ours
    table.rows.append(("remote server, relays per second", per_relay(ours), "—", "—", "—", "≥ 5,000 relays/s",
                       "yes" if rate >= 5000 else "NO"))


def reports(table, results):
    table.section("bench_reports (a point summary report of 100,000 points beside xsltproc applying its style sheet "
                  "to the same data)")
    if results.problem:
        return table.note("every row", results.problem)
    table.compare("summary item and composition vs xsltproc", results.figure("PointSummaryItem"),
                  results.figure("XsltprocSameData"), 1.5)


def kml(table, results):
    table.section("bench_kml (the CAD-view KML export of 100,000 points beside libxml2 building and writing the "
                  "same element tree)")
    if results.problem:
        return table.note("every row", results.problem)
    anchor = results.figure("LibxmlBuildWrite")
    table.compare("CAD export vs libxml2 building and writing", results.figure("CadExport"), anchor, 2)
    # Without goals: where the anchor's time goes, the other filter, and a reader.
    table.compare("  libxml2 writing the tree alone vs building and writing", results.figure("LibxmlWrite"), anchor,
                  None)
    table.compare("  map-view export vs libxml2 building and writing", results.figure("MapExport"), anchor, None)
    table.alone("  GDAL (LIBKML) reading the CAD file, counting the placemarks", results.figure("GdalCount"))


def selection(table, results):
    table.section("bench_select (Select Points on jobs of coded points beside a walk reading every name and "
                  "matching it with fnmatch(3), per point)")
    if results.problem:
        return table.note("every row", results.problem)
    sizes = sorted({int(args[0]) for (family, args) in results.runs if family == "AnchorWalk" and args})
    if not sizes:
        return table.note("selection", "no AnchorWalk results")
    largest = sizes[-1]
    ratios = {}
    for family, criteria in (("SelectDefaults", "every criterion at its default"),
                             ("SelectNameMask", "name mask P1*")):
        for points in sizes:
            ours, anchor = results.figure(family, points), results.figure("AnchorWalk", points)
            # The goal is stated at the largest job.
            goal = 5 if points == largest else None
            measure = f"Select Points ({criteria}), {show_points(points)} points, vs the walk"
            table.compare(measure, per_point(ours, points), per_point(anchor, points), goal)
            if not ours.missing and not anchor.missing:
                ratios[(family, points)] = ours.seconds / anchor.seconds
        smallest = sizes[0]
        measure = (f"  growth of that ratio, {show_points(largest)} vs {show_points(smallest)} points")
        if len(sizes) < 2:
            table.note(measure, "one size only")
        elif (family, largest) in ratios and (family, smallest) in ratios:
            table.ratio(measure, ratios[(family, largest)], ratios[(family, smallest)], 1.5, lambda r: f"{r:.2f}x")
        else:
            table.note(measure, "a size has no figure")
    # Without goals: the common filter on a selection of every point.
    for family, measure in (("SelectNone", "Select None"), ("Invert", "Invert Selection")):
        runs = sorted(int(args[0]) for (f, args) in results.runs if f == family and args)
        if not runs:
            table.note(f"{measure} of a whole selection", f"{family} did not run")
        for points in runs:
            table.alone(f"{measure} of a whole selection, {show_points(points)} points, per point",
                        per_point(results.figure(family, points), points))


def per_point(figure, points):
    """The figure of a whole job, divided among its points."""
    if figure.missing:
        return figure
    spread = (figure.spread[0] / points, figure.spread[1] / points) if figure.spread else None
    return Figure(figure.seconds / points, figure.counters, spread=spread)


def run_seconds(directory):
    """(binary, seconds) pairs that `make bench` wrote beside the results."""
    try:
        with open(os.path.join(directory, "seconds.txt"), encoding="utf-8") as f:
            return [tuple(line.split()[:2]) for line in f if len(line.split()) >= 2]
    except OSError:
        return []


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    directory = argv[1]
    if not os.path.isdir(directory):
        print(f"bench_summary: {directory} is not a folder", file=sys.stderr)
        return 2
    runs = {name: Results(directory, name)
            for name in ("bench_project_file", "bench_exchange_xml", "bench_transport", "bench_processing",
                         "bench_ephemeris", "bench_reports", "bench_kml", "bench_select", "bench_remote")}
    table = Table()
    project_file(table, runs["bench_project_file"])
    exchange_xml(table, runs["bench_exchange_xml"])
    transport(table, runs["bench_transport"])
    processing(table, runs["bench_processing"])
    ephemeris(table, runs["bench_ephemeris"])
    reports(table, runs["bench_reports"])
    kml(table, runs["bench_kml"])
    selection(table, runs["bench_select"])
    remote(table, runs["bench_remote"])
    print("\nSummary: ours beside the anchor, wall-clock medians (ratio = ours / anchor)")
    loads = [f"{name} {r.load_average[0]:.1f}" for name, r in runs.items() if r.load_average]
    if loads:
        print("load average of the machine when each binary started: " + ", ".join(loads))
    durations = run_seconds(directory)
    if durations:
        print("wall time of each binary: " + ", ".join(f"{name} {secs} s" for name, secs in durations))
    print()
    table.print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
