#!/usr/bin/env bash
# Registers the built modules in a fresh registry and shows what the host
# finds (modules, classes and categories), runs a command, makes, reads and
# converts job files, selects points of the sample survey, processes the
# RINEX pair, runs, shows and checks the survey reports, and runs a remote
# server with two clients on loopback.
#   scripts/demo.sh BUILD_DIR OUT_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: demo.sh BUILD_DIR OUT_DIR}
OUT_DIR=${2:?usage: demo.sh BUILD_DIR OUT_DIR}

# The build lists every deliverable module it makes in lib/modules.list;
# these test modules are registered too (the delta module's command runs
# below), though `reg list` shows them only with --all.
SHOWN_TEST_MODULES=(kvtest_alpha.so kvtest_beta.so kvtest_empty.so kvtest_delta.so)

# The fields (columns 1-60) of a RINEX 2 header's lines with the label, a
# line each (continuation lines repeat the label).
rinex_header_fields() {
  awk -v label="$2" 'substr($0, 61) ~ "^" label { print substr($0, 1, 60) } /END OF HEADER/ { exit }' "$1"
}

# The rnx2rtkp configuration that the processing core writes for the static
# vector 0759->3040 of the sample pair in folder $1 under the default
# options: mode Auto (L1+L2 when both files carry L2 phase), elevation mask
# 15 degrees, GPS and GLONASS, broadcast orbits and ionosphere,
# Saastamoinen, continuous ambiguity resolution; the base at its point's
# position, which the import takes from the base file's APPROX POSITION
# XYZ; the antenna deltas of ANTENNA: DELTA H/E/N (no antenna models). The
# core's span (-ts/-te) covers both files whole, so the tool gets none.
write_gnss_tool_configuration() {
  local base="$1/07590920.05o" rover="$1/30400920.05o" frequency=l1+2 file
  local base_xyz base_hen rover_hen
  read -r -a base_xyz <<< "$(rinex_header_fields "$base" "APPROX POSITION XYZ")"
  read -r -a base_hen <<< "$(rinex_header_fields "$base" "ANTENNA: DELTA H/E/N")"
  read -r -a rover_hen <<< "$(rinex_header_fields "$rover" "ANTENNA: DELTA H/E/N")"
  for file in "$base" "$rover"; do
    rinex_header_fields "$file" "# / TYPES OF OBSERV" | grep -qw L2 || frequency=l1
  done
  cat <<EOF
pos1-posmode=static
pos1-frequency=$frequency
pos1-elmask=15
pos1-navsys=5
pos1-sateph=brdc
pos1-ionoopt=brdc
pos1-tropopt=saas
pos2-armode=continuous
pos2-gloarmode=off
out-solformat=xyz
out-outhead=on
out-outopt=on
out-timesys=gpst
out-timeform=tow
out-timendec=3
out-outstat=residual
ant2-postype=xyz
ant2-pos1=${base_xyz[0]}
ant2-pos2=${base_xyz[1]}
ant2-pos3=${base_xyz[2]}
ant1-antdeln=${rover_hen[2]}
ant1-antdele=${rover_hen[1]}
ant1-antdelu=${rover_hen[0]}
ant2-antdeln=${base_hen[2]}
ant2-antdele=${base_hen[1]}
ant2-antdelu=${base_hen[0]}
EOF
}

SCRIPTS=$(cd "$(dirname "$0")" && pwd)
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
KVHOST="$BUILD_DIR/bin/kvhost"
mkdir -p "$OUT_DIR"
OUT_DIR=$(cd "$OUT_DIR" && pwd)
REGISTRY="$OUT_DIR/registry.reg"
LISTING="$OUT_DIR/registry-listing.txt"
RUN_LOG="$OUT_DIR/run-log.txt"
rm -f "$REGISTRY" "$REGISTRY.lock"

modules=()
shopt -s nullglob
if [ ! -f "$BUILD_DIR/lib/modules.list" ]; then
  echo "demo: $BUILD_DIR/lib/modules.list is missing: build first" >&2
  exit 1
fi
while IFS= read -r name; do
  [ -n "$name" ] && modules+=("$BUILD_DIR/lib/$name")
done < "$BUILD_DIR/lib/modules.list"
for name in "${SHOWN_TEST_MODULES[@]}"; do
  [ -f "$BUILD_DIR/lib/$name" ] && modules+=("$BUILD_DIR/lib/$name")
done
if [ ${#modules[@]} -eq 0 ]; then
  echo "demo: no modules found in $BUILD_DIR/lib" >&2
  exit 1
fi

for so in "${modules[@]}"; do
  echo "registering $(basename "$so")"
  "$KVHOST" --registry "$REGISTRY" reg add "$so"
done

"$KVHOST" --registry "$REGISTRY" reg list > "$LISTING"
cat "$LISTING"

# A build without the sanitizers allocates with jemalloc under the heap
# settings compiled into kvhost (tools/kvhost/heap_settings.cpp); jemalloc
# prints the settings in force when asked to.
if ldd "$KVHOST" | grep -q libjemalloc; then
  if MALLOC_CONF=stats_print:true "$KVHOST" --version 2>&1 | grep -q 'opt.thp: "always"'; then
    echo "kvhost allocates with jemalloc on transparent huge pages"
  else
    echo "demo: kvhost's jemalloc runs without its heap settings (opt.thp is not \"always\")" >&2
    exit 1
  fi
fi

# A command of a registered module runs its engine session through the
# host's runner; the log tree is what the host collected.
if [ -f "$BUILD_DIR/lib/kvtest_delta.so" ]; then
  echo
  echo "running KvTest.DeltaRun.1:"
  "$KVHOST" --registry "$REGISTRY" run --command KvTest.DeltaRun.1 \
    --param Message="Sample job processed" > "$RUN_LOG"
  cat "$RUN_LOG"
fi

# A job: made with a few objects, saved as a job file, loaded again and
# shown; then part of it goes through the job export and import filters.
# Jobs are named relative to the demo folder, where kvhost runs; kvhost
# opens a job by its full path, as the office application does, so the
# project text shows its folder and an exported file names it by that path.
JOB="demo.kvp"
PART="demo-part.kvp"
JOB_LOG="$OUT_DIR/job.txt"
cd "$OUT_DIR"
if [ -f "$BUILD_DIR/lib/KVProject.so" ]; then
  echo
  echo "making the job $JOB:"
  {
    "$KVHOST" --registry "$REGISTRY" project new "$JOB" --force \
      --comment "Demo survey" --surveyor "Field crew" --layer Roads --layer Fences \
      --point "CP1,Roads,TREE" --point "CP2,Roads" --point "F1,Fences,FENCE" --point "F2,Fences,FENCE"
    echo
    echo "reloaded from $JOB:"
    "$KVHOST" --registry "$REGISTRY" project dump "$JOB"
    echo
    echo "exporting CP1 and CP2 to $PART, then importing it:"
    "$KVHOST" --registry "$REGISTRY" export --filter Korvel.KVProjectExportFilter --job "$JOB" \
      --only CP1 --only CP2 "$PART" --force > /dev/null
    "$KVHOST" --registry "$REGISTRY" import --filter Korvel.KVProjectImportFilter "$PART"
  } > "$JOB_LOG"
  cat "$JOB_LOG"
fi

# The bundled survey job (samples/): its exchange file imported into a new
# job, the job saved as a job file and exported back to an exchange file;
# then both files are checked: the job file by loading it again, the
# exchange file by xmllint and by comparing its content with the sample's.
SAMPLE="$SCRIPTS/../samples/survey-0759-3040.xml"
SURVEY_JOB="survey-0759-3040.kvp"
SURVEY_BACK="survey-0759-3040-export.xml"
SURVEY_LOG="$OUT_DIR/survey.txt"
if [ -f "$BUILD_DIR/lib/KVProject.so" ] && [ -f "$BUILD_DIR/lib/VumoData.so" ]; then
  echo
  echo "importing the sample survey $(basename "$SAMPLE"):"
  {
    "$KVHOST" --registry "$REGISTRY" import --filter Korvel.ExchangeXMLImport "$SAMPLE" --save "$SURVEY_JOB" --force
    echo
    echo "the job file $SURVEY_JOB, loaded again:"
    "$KVHOST" --registry "$REGISTRY" project load "$SURVEY_JOB"
    echo
    echo "exported back to $SURVEY_BACK:"
    "$KVHOST" --registry "$REGISTRY" export --filter Korvel.ExchangeXMLExport --job "$SURVEY_JOB" "$SURVEY_BACK" --force
    xmllint --noout "$SURVEY_BACK"
    echo "xmllint reads it"
    echo "compared with the sample (ids and the job's name set aside; a new job brings its default layer \"0\"):"
    python3 "$SCRIPTS/compare_exchange_files.py" "$SAMPLE" "$SURVEY_BACK"
  } > "$SURVEY_LOG"
  cat "$SURVEY_LOG"
fi

# The selection commands on the sample survey job: Select Points by layer
# and codes, answered from a file, checked against the exchange file.
if [ -f "$BUILD_DIR/lib/select.so" ] && [ -f "$SURVEY_JOB" ]; then
  echo
  echo "selecting the control points of the sample survey:"
  bash "$SCRIPTS/demo_select.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY"
fi

# The RINEX pair of stations 0759 and 3040 (samples/gnss/, navigation files
# beside them) imported into a new job, processed by the processing command
# and saved; the saved job exported to an exchange file, whose vector
# 0759->3040 is then set beside rnx2rtkp's own solution of the original
# files under the configuration the processing core writes for the default
# options (more than 1 mm apart, or another fix status, fails the demo).
GNSS=$(cd "$SCRIPTS/../samples/gnss" && pwd)
GNSS_IMPORTED="gnss-0759-3040-imported.kvp"
GNSS_JOB="gnss-0759-3040.kvp"
GNSS_XML="gnss-0759-3040.xml"
GNSS_CONF="gnss-rnx2rtkp.conf"
GNSS_POS="gnss-rnx2rtkp.pos"
GNSS_LOG="$OUT_DIR/gnss.txt"
BASELINE="$OUT_DIR/baseline.txt"
rm -f "$GNSS_IMPORTED" "$GNSS_JOB" "$GNSS_XML" "$GNSS_CONF" "$GNSS_POS" "$GNSS_POS.err" "$GNSS_POS.stat" \
  "$GNSS_LOG" "$BASELINE"
command -v rnx2rtkp > /dev/null ||
  { echo "demo: rnx2rtkp (Debian package rtklib) is not on PATH: run scripts/install-deps.sh" >&2; exit 1; }
echo
echo "processing the RINEX pair 0759 and 3040:"
{
  "$KVHOST" --registry "$REGISTRY" import --filter Korvel.RinexImport \
    "$GNSS/07590920.05o" "$GNSS/30400920.05o" --save "$GNSS_IMPORTED" --force
  echo
  "$KVHOST" --registry "$REGISTRY" run --command Korvel.Processing.1 --job "$GNSS_IMPORTED" \
    --save "$GNSS_JOB" --force ||
    { echo "demo: the processing command failed on $GNSS_IMPORTED" >&2; exit 1; }
  echo
  # The file holds the points with their processed positions; it says in a
  # warning (exit code 3) that the occupations and the processed vector have
  # no place in it.
  "$KVHOST" --registry "$REGISTRY" export --filter Korvel.ExchangeXMLExport --job "$GNSS_JOB" "$GNSS_XML" --force ||
    [ $? -eq 3 ] || { echo "demo: the exchange export of $GNSS_JOB failed" >&2; exit 1; }
  xmllint --noout "$GNSS_XML"
  echo "xmllint reads $GNSS_XML"
} | tee "$GNSS_LOG"
echo
write_gnss_tool_configuration "$GNSS" > "$GNSS_CONF"
rnx2rtkp -k "$GNSS_CONF" -o "$GNSS_POS" "$GNSS/30400920.05o" "$GNSS/07590920.05o" \
  "$GNSS/30400920.05n" "$GNSS/07590920.05n" 2> "$GNSS_POS.err" ||
  { echo "demo: rnx2rtkp failed (see $OUT_DIR/$GNSS_POS.err)" >&2; exit 1; }
# The tool replaces a value it does not know by its default and says so.
if grep -q "invalid option value" "$GNSS_POS.err"; then
  echo "demo: rnx2rtkp did not take $GNSS_CONF:" >&2
  grep "invalid option value" "$GNSS_POS.err" >&2
  exit 1
fi
# The exchange file leaves out the vectors a processing run works on: the
# check takes the vector from the exported points (the run wrote the rover's
# processed position) and its solution type from the job itself.
SOLUTION_TYPE=$("$KVHOST" --registry "$REGISTRY" --quiet project dump "$GNSS_JOB" |
  sed -n 's/^StaticVector\t.*\tfrom 0759\tto 3040\t.*solution type \([0-9]*\).*/\1/p')
[ -n "$SOLUTION_TYPE" ] || { echo "demo: $GNSS_JOB holds no processed vector 0759 -> 3040" >&2; exit 1; }
python3 "$SCRIPTS/gnss_baseline.py" --xml "$GNSS_XML" --pos "$GNSS_POS" --base 0759 --rover 3040 \
  --solution-type "$SOLUTION_TYPE" --out "$BASELINE"
# The satellite-position check starts results-check.txt; the DOP check adds to it.
bash "$SCRIPTS/demo_results_check.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY" "$OUT_DIR/$GNSS_JOB"
echo
bash "$SCRIPTS/demo_dops.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY"

# The epoch view of station 0759's raw epochs, checked by convbin.
echo
bash "$SCRIPTS/demo_epochs.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY"


# The reports: the application folder's two survey reports (HTML and Word)
# run on a prepared copy of the sample survey, shown in the report viewer
# and judged from outside (reports-check.txt).
echo
echo "reports on the sample survey:"
bash "$SCRIPTS/demo_reports.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY"

# KML: the map view and the CAD view of a positioned copy of the sample
# survey, judged by the KML 2.1 schema, GDAL and pngcheck (kml.txt).
echo
echo "KML export of the sample survey:"
bash "$SCRIPTS/demo_kml.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY"

# Remote collaboration: a server job of the sample survey and two clients
# as kvhost sessions on loopback chat, send a file and take a change file;
# judged by sha256sum, the job's dump, the history reader and xmllint
# (remote.txt; transcripts in remote/).
echo
echo "remote collaboration on loopback:"
bash "$SCRIPTS/demo_remote.sh" "$BUILD_DIR" "$OUT_DIR" "$REGISTRY"

echo
echo "demo made:"
echo "  $REGISTRY"
echo "  $LISTING"
[ -f "$RUN_LOG" ] && echo "  $RUN_LOG"
[ -f "$JOB" ] && echo "  $OUT_DIR/$JOB" && echo "  $OUT_DIR/$PART" && echo "  $JOB_LOG"
[ -f "$OUT_DIR/epochs.txt" ] && echo "  $OUT_DIR/epochs.txt"
[ -f "$SURVEY_JOB" ] && echo "  $OUT_DIR/$SURVEY_JOB" && echo "  $OUT_DIR/$SURVEY_BACK" && echo "  $SURVEY_LOG"
[ -f "$OUT_DIR/selection.txt" ] && echo "  $OUT_DIR/selection.txt"
[ -f "$BASELINE" ] && echo "  $OUT_DIR/$GNSS_JOB" && echo "  $OUT_DIR/$GNSS_XML" && echo "  $GNSS_LOG" &&
  echo "  $OUT_DIR/$GNSS_CONF" && echo "  $OUT_DIR/$GNSS_POS" && echo "  $BASELINE"
[ -f "$OUT_DIR/satpos-0759-3040.tsv" ] && echo "  $OUT_DIR/satpos-0759-3040.tsv"
[ -f "$OUT_DIR/dops-0759-3040.tsv" ] && echo "  $OUT_DIR/dops-0759-3040.tsv"
[ -f "$OUT_DIR/results-check.txt" ] && echo "  $OUT_DIR/results-check.txt"
for made in app/reports.yff reports/survey-0759-3040.kvp report.html report-word.htm report.png report.pdf report-word.docx \
  reports.txt reports-check.txt; do
  [ -e "$OUT_DIR/$made" ] && echo "  $OUT_DIR/$made"
done
for made in kml/survey-0759-3040.kvp kml/survey.kml kml/survey-cad.kml kml.txt; do
  [ -e "$OUT_DIR/$made" ] && echo "  $OUT_DIR/$made"
done
if [ -f "$OUT_DIR/remote.txt" ]; then
  echo "  $OUT_DIR/remote.txt"
  for made in "$OUT_DIR"/remote/*.txt; do
    echo "  $made"
  done
fi
echo "  $REGISTRY.lock (the registry's lock file)"
