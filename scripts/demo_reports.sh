#!/usr/bin/env bash
# The reports part of the demo. Lays out an application folder (its
# reports.yff written by make_demo_reports with "Survey report" and "Survey
# report (Word)", and the report resources in its reports/ folder), makes a
# prepared copy of the sample survey (the set-up numbered 1 and the shots
# 1-4, a reversed vector beside the sample's one, the job's grid UTM zone
# 54N, its linear unit metres, datum WGS84 and geoid EGM96), runs both reports into OUT_DIR/report.html and
# OUT_DIR/report-word.htm, opens the HTML one in ReportShow under xvfb-run,
# keeps the X screenshot as OUT_DIR/report.png and its print as
# OUT_DIR/report.pdf; then judges them from outside (xmllint, pandoc,
# LibreOffice, the screenshot, pdftotext) into reports-check.txt. Any
# failed step or check ends the demo with a non-zero exit.
#   scripts/demo_reports.sh BUILD_DIR OUT_DIR REGISTRY
set -euo pipefail

BUILD_DIR=${1:?usage: demo_reports.sh BUILD_DIR OUT_DIR REGISTRY}
OUT_DIR=${2:?usage: demo_reports.sh BUILD_DIR OUT_DIR REGISTRY}
REGISTRY=${3:?usage: demo_reports.sh BUILD_DIR OUT_DIR REGISTRY}

SCRIPTS=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$SCRIPTS/.." && pwd)
KVHOST=("$BUILD_DIR/bin/kvhost" --registry "$REGISTRY" --quiet)
fail() {
  echo "demo: $*" >&2
  exit 1
}

for program in "$BUILD_DIR/bin/kvhost" "$BUILD_DIR/bin/make_demo_reports" "$BUILD_DIR/bin/ReportShow"; do
  [ -x "$program" ] || fail "$program is missing: build first"
done
# The judges, with the Debian package that brings each.
for judge in xmllint:libxml2-utils pandoc:pandoc soffice:libreoffice-writer-nogui xvfb-run:xvfb \
  xdotool:xdotool import:imagemagick convert:imagemagick pdftotext:poppler-utils pdfinfo:poppler-utils; do
  command -v "${judge%%:*}" > /dev/null ||
    fail "${judge%%:*} (Debian package ${judge#*:}) is missing: run scripts/install-deps.sh"
done
/usr/bin/python3 -c "import numpy" 2> /dev/null ||
  fail "/usr/bin/python3 with numpy (Debian package python3-numpy) is missing: run scripts/install-deps.sh"

APP_DIR="$OUT_DIR/app"      # the application folder (KV_APP_DIR)
USER_DIR="$OUT_DIR/user"    # an empty user folder: the application folder's reports.yff is read
WORK="$OUT_DIR/reports"     # the prepared job and the reports' temporary folder
JOB="$WORK/survey-0759-3040.kvp"
HTML="$OUT_DIR/report.html"
WORD="$OUT_DIR/report-word.htm"
DOCX="$OUT_DIR/report-word.docx"
SCREEN="$OUT_DIR/report.png"
PDF="$OUT_DIR/report.pdf"
SNAPSHOT="$WORK/report-page.png"
CHECK="$OUT_DIR/reports-check.txt"
LOG="$OUT_DIR/reports.txt"
REPORT="Survey report"
WORD_REPORT="Survey report (Word)"

# A report never replaces a file: the outputs of an earlier run go first.
rm -rf "$APP_DIR" "$USER_DIR" "$WORK"
rm -f "$HTML" "$WORD" "$DOCX" "$SCREEN" "$PDF" "$CHECK" "$LOG"
mkdir -p "$APP_DIR/reports" "$USER_DIR" "$WORK/tmp"

# The application folder: the resources the report engines read, and the
# initial user reports.
cp "$ROOT"/reports/resources/* "$APP_DIR/reports/"
KV_REGISTRY="$REGISTRY" "$BUILD_DIR/bin/make_demo_reports" "$APP_DIR/reports.yff" ||
  fail "make_demo_reports could not write $APP_DIR/reports.yff"
# The build's application folder brings these reports as its example
# (reports/examples/reports.yff): it must be what the program writes today.
cmp -s "$APP_DIR/reports.yff" "$BUILD_DIR/app/examples/reports.yff" ||
  fail "$BUILD_DIR/app/examples/reports.yff is not what make_demo_reports writes: copy $APP_DIR/reports.yff to reports/examples/reports.yff"

{
  echo "the sample survey, imported and made ready for reporting as $JOB:"
  "${KVHOST[@]}" import --filter Korvel.ExchangeXMLImport "$ROOT/samples/survey-0759-3040.xml" \
    --save "$JOB" > /dev/null || fail "the sample survey could not be imported"
  # Each step changes the job in its own file. (The imported objects are
  # enabled already: the sample gives no "Enabled" of its own.)
  "${KVHOST[@]}" project set "$JOB" "$JOB" --force --select StaticVector: --add-reversed ||
    fail "$JOB could not be changed"
  "${KVHOST[@]}" project set "$JOB" "$JOB" --force --select TsOccupation: --value 20=1 ||
    fail "$JOB could not be changed"
  "${KVHOST[@]}" project set "$JOB" "$JOB" --force --select TsObservation:STN1 --number 20 ||
    fail "$JOB could not be changed"
  "${KVHOST[@]}" project set "$JOB" "$JOB" --force --value "28=UTM 54N" ||
    fail "$JOB could not be changed"
  # The job's linear unit, datum and geoid, which the project text lists
  # and the repeated observations' headings ("Dev N(m)") name.
  "${KVHOST[@]}" project set "$JOB" "$JOB" --force --value "31=Meters" --value "29=WGS84" --value "33=EGM96" ||
    fail "$JOB could not be changed"
  echo
  # Every report run has its own temporary folder and reads the application
  # folder's reports.yff.
  for run in "$REPORT:$HTML" "$WORD_REPORT:$WORD"; do
    KV_APP_DIR="$APP_DIR" KV_USER_DIR="$USER_DIR" TMPDIR="$WORK/tmp" \
      "${KVHOST[@]}" report --job "$JOB" --report "${run%:*}" --out "${run##*:}" ||
      fail "the report \"${run%:*}\" failed on $JOB"
  done
} > "$LOG"
cat "$LOG"
[ -f "$HTML" ] && [ -f "$WORD" ] || fail "the reports were not written"

echo
echo "opening $(basename "$HTML") in ReportShow under xvfb-run:"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$SCRIPTS/demo_report_screenshot.sh" "$BUILD_DIR/bin/ReportShow" \
  "$HTML" "$REPORT" "$SCREEN" "$SNAPSHOT" || fail "the viewer's screenshot could not be taken"
echo "screenshot $(identify -format '%wx%h' "$SCREEN") saved as $SCREEN"

echo
echo "printing $(basename "$HTML") from ReportShow under xvfb-run:"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$SCRIPTS/demo_report_print.sh" "$BUILD_DIR/bin/ReportShow" \
  "$HTML" "$PDF" || fail "the viewer could not print $HTML"
echo "printed $(pdfinfo "$PDF" | awk '/^Pages:/ { print $2 }') pages into $PDF"

echo
echo "opening $(basename "$WORD") in LibreOffice Writer and saving it as $(basename "$DOCX"):"
# A profile of its own, so a running office or another user's settings do
# not take part.
soffice "-env:UserInstallation=file://$WORK/office-profile" --headless --infilter="HTML (StarWriter)" \
  --convert-to "docx:MS Word 2007 XML" --outdir "$OUT_DIR" "$WORD" > "$WORK/soffice.txt" 2>&1 ||
  { cat "$WORK/soffice.txt" >&2; fail "LibreOffice could not convert $WORD"; }
[ -f "$DOCX" ] || { cat "$WORK/soffice.txt" >&2; fail "LibreOffice wrote no $DOCX"; }
echo "written $DOCX"

{
  echo "Reports of $(basename "$JOB"), checked from outside"
  echo
  echo "Made: $HTML (\"$REPORT\", HTML) and $WORD (\"$WORD_REPORT\", Word), both from the"
  echo "application folder's reports.yff; $SCREEN: the X screenshot of ReportShow showing $(basename "$HTML");"
  echo "$DOCX: $(basename "$WORD") opened in LibreOffice Writer and saved as a Word document."
  echo
} > "$CHECK"
for file in "$HTML" "$WORD"; do
  xmllint --noout "$file" || fail "xmllint does not read $file as well-formed markup"
  echo "checked: xmllint --noout reads $(basename "$file") as well-formed markup" >> "$CHECK"
done
# What the job's preparation shows: the baseline table lists the sample's
# RTK vector (RTK Topo ticked) and the reversed one, the station table the
# shots numbered 1-4 on set-up 1, the repeated observations the pair.
# (The repeated observations only when their engine is registered: without
# it the report goes without that item.)
prepared=("0759−3040" "3040−0759" "1−1" "1−2" "1−3" "1−4")
# (grep reads the whole list: with -q it would stop early, and the list's
# writer, cut off, would fail the pipe.)
if "${KVHOST[@]}" reg list | grep "Korvel.RepeatObsReport.1" > /dev/null; then
  prepared+=("0759-3040(2005-04-02 00:00:00)" "3040-0759(2005-04-02 00:00:00)")
  # The deviations' headings name the job's linear unit.
  for heading in "Dev N(Meters)" "Dev E(Meters)" "Dev U(Meters)"; do
    grep -q "<th[^>]*>$heading</th>" "$HTML" || fail "$HTML: no table heading \"$heading\""
  done
  echo "checked: $(basename "$HTML"): the repeated observations' headings name the job's unit (Dev N(Meters))" \
    >> "$CHECK"
fi
mapfile -t names < <("${KVHOST[@]}" project dump "$JOB" | awk -F '\t' '$1 == "Point" { print $2 }')
(cd "$OUT_DIR" && /usr/bin/python3 "$SCRIPTS/demo_reports_check.py" reports --reports-file app/reports.yff \
  --title "$REPORT" --html "$(basename "$HTML")" --word "$(basename "$WORD")" --docx "$(basename "$DOCX")" \
  --screen "$(basename "$SCREEN")" --snapshot "reports/$(basename "$SNAPSHOT")" --summary "$CHECK" \
  --pdf "$(basename "$PDF")" --points "${names[@]}" --cells "${prepared[@]}") || fail "the reports do not pass their checks (see $CHECK)"
echo
cat "$CHECK"
