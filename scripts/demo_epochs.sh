#!/usr/bin/env bash
# The epoch view on the demo's RINEX station 0759: the host's RINEX import
# makes a job holding its GPS occupation, `kvhost view` opens the epoch
# view with every epoch chosen and writes both lists to OUT_DIR/epochs.txt,
# and compare_epochs.py checks them against RTKLIB's convbin.
#   scripts/demo_epochs.sh BUILD_DIR OUT_DIR REGISTRY
set -euo pipefail

BUILD_DIR=${1:?usage: demo_epochs.sh BUILD_DIR OUT_DIR REGISTRY}
OUT_DIR=${2:?usage: demo_epochs.sh BUILD_DIR OUT_DIR REGISTRY}
REGISTRY=${3:?usage: demo_epochs.sh BUILD_DIR OUT_DIR REGISTRY}
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
GNSS=$(cd "$SCRIPTS/../samples/gnss" && pwd)
KVHOST="$BUILD_DIR/bin/kvhost"
OBSERVATION="$GNSS/07590920.05o"
JOB="$OUT_DIR/epochs-0759.kvp"
LISTING="$OUT_DIR/epochs.txt"
# A user folder of its own: the column layout of earlier runs does not count.
USER_DIR="$OUT_DIR/epochs-user/"

command -v convbin > /dev/null ||
  { echo "demo: convbin (Debian rtklib) is needed: run scripts/install-deps.sh" >&2; exit 1; }
"$KVHOST" view --help > /dev/null 2>&1 ||
  { echo "demo: this kvhost has no 'view' command: the epoch view cannot be shown" >&2; exit 1; }

rm -rf "$USER_DIR" && mkdir -p "$USER_DIR"
export KV_USER_DIR="$USER_DIR"
"$KVHOST" --registry "$REGISTRY" --quiet import --filter Korvel.RinexImport "$OBSERVATION" --save "$JOB" --force \
  > /dev/null
"$KVHOST" --registry "$REGISTRY" --quiet view --job "$JOB" --command Korvel.EpochGrid.1 \
  --select "GpsOccupation:$(basename "$OBSERVATION")" --rows 0=all > "$LISTING"
echo "epoch view of $(basename "$OBSERVATION") (both lists in $LISTING), checked by convbin:"
/usr/bin/python3 "$SCRIPTS/compare_epochs.py" --listing "$LISTING" "$OBSERVATION"
