#!/usr/bin/env bash
# The KML part of the demo. Writes a positioned copy of the sample survey
# (make_sample_job --positions: the made-up points placed from 3040 by the
# sample's own angles, distances and level readings; samples/ stays as it
# is), imports it as OUT_DIR/kml/survey-0759-3040.kvp and exports it twice:
# the map view (Korvel.KmlMapExport) to OUT_DIR/kml/survey.kml and the CAD
# view (Korvel.KmlExport) to OUT_DIR/kml/survey-cad.kml, with their icons.
# Then judges them from outside: xmllint against the KML 2.1 schema, GDAL's
# two KML readers (scripts/demo_kml_check.py, into OUT_DIR/kml.txt) and
# pngcheck on every icon. The exports read the job and never change it: its
# dump before and after must be the same. Any failed step or check ends the
# demo with a non-zero exit.
#   scripts/demo_kml.sh BUILD_DIR OUT_DIR REGISTRY
set -euo pipefail

BUILD_DIR=${1:?usage: demo_kml.sh BUILD_DIR OUT_DIR REGISTRY}
OUT_DIR=${2:?usage: demo_kml.sh BUILD_DIR OUT_DIR REGISTRY}
REGISTRY=${3:?usage: demo_kml.sh BUILD_DIR OUT_DIR REGISTRY}

SCRIPTS=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$SCRIPTS/.." && pwd)
KVHOST=("$BUILD_DIR/bin/kvhost" --registry "$REGISTRY" --quiet)
fail() {
  echo "demo: $*" >&2
  exit 1
}

for program in "$BUILD_DIR/bin/kvhost" "$BUILD_DIR/bin/make_sample_job"; do
  [ -x "$program" ] || fail "$program is missing: build first"
done
# The judges, with the Debian package that brings each.
for judge in xmllint:libxml2-utils pngcheck:pngcheck ogrinfo:gdal-bin; do
  command -v "${judge%%:*}" > /dev/null ||
    fail "${judge%%:*} (Debian package ${judge#*:}) is missing: run scripts/install-deps.sh"
done
/usr/bin/python3 -c "from osgeo import ogr" 2> /dev/null ||
  fail "/usr/bin/python3 with GDAL's bindings (Debian package python3-gdal) is missing: run scripts/install-deps.sh"

SCHEMA="$ROOT/testdata/kml/kml21.xsd"
[ -f "$SCHEMA" ] || fail "$SCHEMA is missing"
WORK="$OUT_DIR/kml"
POSITIONED="$WORK/positioned/survey-0759-3040.xml"
JOB="$WORK/survey-0759-3040.kvp"
MAP_KML="$WORK/survey.kml"
CAD_KML="$WORK/survey-cad.kml"
CHECK="$OUT_DIR/kml.txt"
LOG="$OUT_DIR/kml-log.txt"

# Icons of an earlier run would pass for this run's: start clean.
rm -rf "$WORK"
rm -f "$CHECK" "$LOG"
: > "$LOG"
mkdir -p "$WORK/positioned"

# Every step is checked: a failing one ends the demo with its output.
step() {
  "$@" >> "$LOG" 2>&1 || { cat "$LOG" >&2; fail "failed: $*"; }
}
step "$BUILD_DIR/bin/make_sample_job" --positions "$(dirname "$POSITIONED")"
step "${KVHOST[@]}" import --filter Korvel.ExchangeXMLImport "$POSITIONED" --save "$JOB" --force
"${KVHOST[@]}" project dump "$JOB" > "$WORK/job-before.txt" 2>> "$LOG" || fail "cannot dump $JOB"
step "${KVHOST[@]}" export --filter Korvel.KmlMapExport --job "$JOB" "$MAP_KML" --force
step "${KVHOST[@]}" export --filter Korvel.KmlExport --job "$JOB" "$CAD_KML" --force
"${KVHOST[@]}" project dump "$JOB" > "$WORK/job-after.txt" 2>> "$LOG" || fail "cannot dump $JOB"
for kml in "$MAP_KML" "$CAD_KML"; do
  [ -s "$kml" ] || { cat "$LOG" >&2; fail "$kml was not written"; }
done

cmp -s "$WORK/job-before.txt" "$WORK/job-after.txt" ||
  { diff "$WORK/job-before.txt" "$WORK/job-after.txt" >&2 || true; fail "an export changed the job"; }

: > "$CHECK"
check() {
  "$@" >> "$CHECK" 2>&1 || { cat "$CHECK" >&2; fail "check failed: $*"; }
}
echo "KML export of the positioned sample survey ($(basename "$JOB"))" >> "$CHECK"
echo "the job's dump is the same before and after both exports" >> "$CHECK"
echo >> "$CHECK"
echo "schema (KML 2.1, testdata/kml/kml21.xsd):" >> "$CHECK"
for kml in "$MAP_KML" "$CAD_KML"; do
  check xmllint --noout --nonet --schema "$SCHEMA" "$kml"
done
echo >> "$CHECK"
check /usr/bin/python3 "$SCRIPTS/demo_kml_check.py" --map "$MAP_KML" --cad "$CAD_KML"
echo >> "$CHECK"
echo "icons (pngcheck):" >> "$CHECK"
shopt -s nullglob
icons=("$WORK"/*.png)
[ ${#icons[@]} -gt 0 ] || { cat "$CHECK" >&2; fail "no icon files beside the KML files"; }
for icon in "${icons[@]}"; do
  check pngcheck "$icon"
done
sed -i "s|$WORK/||g" "$CHECK"
cat "$CHECK"
