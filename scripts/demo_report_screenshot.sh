#!/usr/bin/env bash
# Runs under `xvfb-run -a`: opens a report in the viewer, waits for its page
# snapshot (the viewer's test seam) and for the window titled after the
# report, and saves the X screenshot of that window; taken again (for up to
# ten seconds) until the page's title band shows in it, as the window draws
# on its own time. The viewer is ended afterwards.
#   scripts/demo_report_screenshot.sh VIEWER REPORT.html TITLE SCREEN.png SNAPSHOT.png
set -euo pipefail

VIEWER=${1:?usage: demo_report_screenshot.sh VIEWER REPORT TITLE SCREEN SNAPSHOT}
REPORT=${2:?usage: demo_report_screenshot.sh VIEWER REPORT TITLE SCREEN SNAPSHOT}
TITLE=${3:?usage: demo_report_screenshot.sh VIEWER REPORT TITLE SCREEN SNAPSHOT}
SCREEN=${4:?usage: demo_report_screenshot.sh VIEWER REPORT TITLE SCREEN SNAPSHOT}
SNAPSHOT=${5:?usage: demo_report_screenshot.sh VIEWER REPORT TITLE SCREEN SNAPSHOT}
SCRIPTS=$(cd "$(dirname "$0")" && pwd)
WINDOW_TITLE="$TITLE - Korvel Tools Report Viewer"
OUTPUT="$SNAPSHOT.viewer.txt"

# WebKit's sandbox needs user namespaces, which containers often refuse.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
"$VIEWER" --snapshot "$SNAPSHOT" "$REPORT" > "$OUTPUT" 2>&1 &
viewer=$!
trap 'kill "$viewer" 2> /dev/null || true; wait "$viewer" 2> /dev/null || true' EXIT

for _ in $(seq 600); do
  grep -q "snapshot saved" "$OUTPUT" && break
  kill -0 "$viewer" 2> /dev/null || { echo "demo: the viewer ended early:" >&2; cat "$OUTPUT" >&2; exit 1; }
  sleep 0.1
done
grep -q "snapshot saved" "$OUTPUT" ||
  { echo "demo: the viewer saved no page snapshot within a minute:" >&2; cat "$OUTPUT" >&2; exit 1; }

# A window title has regular-expression characters escaped for xdotool.
pattern="^$(printf '%s' "$WINDOW_TITLE" | sed 's/[][\\.^$*+?(){}|]/\\&/g')\$"
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "$pattern" 2> /dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "demo: no window titled \"$WINDOW_TITLE\"" >&2; exit 1; }

for _ in $(seq 20); do
  if import -window "$window" "$SCREEN" 2> /dev/null &&
    /usr/bin/python3 "$SCRIPTS/demo_reports_check.py" band "$SCREEN" "$SNAPSHOT" > /dev/null; then
    exit 0
  fi
  sleep 0.5
done
# The last screenshot stays for the summary's check to name what is wrong.
[ -f "$SCREEN" ] || { echo "demo: no screenshot of the viewer's window" >&2; exit 1; }
