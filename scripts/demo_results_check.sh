#!/usr/bin/env bash
# The processing results of the demo's RINEX job checked from outside: the
# satellite position store filled for each GPS observation of the processed
# job (from its base occupations, as the DOP computation fills it) written
# by resultsprobe as satpos-0759-3040.tsv (code, slot time, stored whole
# metres, position to the millimetre) and judged against the navigation
# files themselves, numpy and RTKLIB; what was checked goes into results-check.txt
# (made anew here; later checks append to it).
#   scripts/demo_results_check.sh BUILD_DIR OUT_DIR REGISTRY JOB
set -euo pipefail

BUILD_DIR=${1:?usage: demo_results_check.sh BUILD_DIR OUT_DIR REGISTRY JOB}
OUT_DIR=${2:?usage: demo_results_check.sh BUILD_DIR OUT_DIR REGISTRY JOB}
REGISTRY=${3:?usage: demo_results_check.sh BUILD_DIR OUT_DIR REGISTRY JOB}
JOB=${4:?usage: demo_results_check.sh BUILD_DIR OUT_DIR REGISTRY JOB}

SCRIPTS=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$SCRIPTS/.." && pwd)
PROBE="$BUILD_DIR/bin/resultsprobe"
SATPOS="$OUT_DIR/satpos-0759-3040.tsv"
CHECK="$OUT_DIR/results-check.txt"
[ -x "$PROBE" ] || { echo "demo: $PROBE is missing: build first" >&2; exit 1; }
[ -x /usr/bin/python3 ] || { echo "demo: /usr/bin/python3 is missing: run scripts/install-deps.sh" >&2; exit 1; }

rm -f "$SATPOS"
"$PROBE" slots --job "$JOB" --registry "$REGISTRY" --decimals 3 > "$SATPOS" ||
  { echo "demo: resultsprobe could not read the satellite positions of $JOB" >&2; exit 1; }
{
  echo "Processing results of $(basename "$JOB"), checked from outside"
  echo
  echo "Satellite positions ($(basename "$SATPOS")): the store of each GPS observation, filled from its base"
  echo "occupations. Checked: the slots the navigation files give by the fill rule and the rounding of each;"
  echo "numpy's orbit of each slot's record at every slot; RTKLIB's orbit of the same record at the slots within"
  echo "its reach (both print millimetres: they may differ by one millimetre step)."
} > "$CHECK"
/usr/bin/python3 "$ROOT/tools/resultsprobe/judges/slots_judge.py" "$SATPOS" "$ROOT"/samples/gnss/*.05n \
  --summary "$CHECK" || { echo "demo: the satellite positions of $JOB do not pass their check" >&2; exit 1; }
