#!/usr/bin/env bash
# The DOPs of the demo's processed RINEX job: the processing run (Compute
# DOPs on, the options' default, elevation mask 15) wrote HDOP and VDOP
# into its static vector; numpy recomputes them from the RINEX files.
# Writes OUT_DIR/dops-0759-3040.tsv and appends the check to
# OUT_DIR/results-check.txt.
#   scripts/demo_dops.sh BUILD_DIR OUT_DIR REGISTRY
set -euo pipefail

BUILD_DIR=${1:?usage: demo_dops.sh BUILD_DIR OUT_DIR REGISTRY}
OUT_DIR=${2:?usage: demo_dops.sh BUILD_DIR OUT_DIR REGISTRY}
REGISTRY=${3:?usage: demo_dops.sh BUILD_DIR OUT_DIR REGISTRY}
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
GNSS=$(cd "$SCRIPTS/../samples/gnss" && pwd)
JOB="$OUT_DIR/gnss-0759-3040.kvp"
TSV="$OUT_DIR/dops-0759-3040.tsv"
DUMP="$OUT_DIR/gnss-0759-3040-dump.txt"
# numpy is Debian's: another python3 on PATH may lack it.
PYTHON=/usr/bin/python3

[ -f "$JOB" ] || { echo "demo: $JOB is missing: the RINEX pair was not processed" >&2; exit 1; }
"$PYTHON" -c "import numpy" 2> /dev/null ||
  { echo "demo: $PYTHON with numpy (Debian python3-numpy) is needed: run scripts/install-deps.sh" >&2; exit 1; }
"$BUILD_DIR/bin/kvhost" --registry "$REGISTRY" --quiet project dump "$JOB" > "$DUMP"
"$PYTHON" "$SCRIPTS/dops_demo_check.py" --dump "$DUMP" --rinex-dir "$GNSS" --mask 15 --tsv "$TSV" \
  --check "$OUT_DIR/results-check.txt"
echo "DOPs of the processed job, checked by numpy:"
cat "$TSV"
