#!/usr/bin/env bash
# The selection demo: Select Points on the sample survey job with the
# criteria Layer "Control", Code "BM,CP" and "Clear current selection",
# answered from a file; the selection goes to selection.txt, and a check
# that reads the sample exchange file itself confirms it.
#   scripts/demo_select.sh BUILD_DIR OUT_DIR REGISTRY
# OUT_DIR must hold survey-0759-3040.kvp (scripts/demo.sh makes it).
set -euo pipefail

BUILD_DIR=${1:?usage: demo_select.sh BUILD_DIR OUT_DIR REGISTRY}
OUT_DIR=${2:?usage: demo_select.sh BUILD_DIR OUT_DIR REGISTRY}
REGISTRY=${3:?usage: demo_select.sh BUILD_DIR OUT_DIR REGISTRY}
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
KVHOST="$BUILD_DIR/bin/kvhost"
SAMPLE="$SCRIPTS/../samples/survey-0759-3040.xml"
JOB="survey-0759-3040.kvp"
ANSWERS="select-points-answers.txt"
SELECTION="selection.txt"

cd "$OUT_DIR"
[ -f "$JOB" ] || { echo "demo_select: $OUT_DIR/$JOB is missing: scripts/demo.sh makes it" >&2; exit 1; }
cat > "$ANSWERS" <<'ANSWERS'
Select Points -> Layer=Control
Select Points -> Code=BM,CP
Select Points -> Clear current selection=true
Select Points -> OK
ANSWERS

# A fresh options store, so the run does not start from settings an
# earlier run stored (kvhost keeps them in the user folder otherwise).
rm -f options.reg options.reg.lock
"$KVHOST" --registry "$REGISTRY" --options "$OUT_DIR/options.reg" --quiet select --job "$JOB" --command Korvel.SelectPoints.1 \
  --answers "$ANSWERS" > "$SELECTION"
cat "$SELECTION"
python3 "$SCRIPTS/check_selection.py" --exchange "$SAMPLE" --selection "$SELECTION" \
  --command Korvel.SelectPoints.1 --job "$JOB" --layer Control --codes BM,CP
