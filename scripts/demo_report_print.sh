#!/usr/bin/env bash
# Runs under `xvfb-run -a`: opens a report in the viewer and prints it, as
# the viewer's Print does, through GTK's "Print to File" into a PDF (the
# viewer's --print-to seam); the viewer is ended afterwards.
#   scripts/demo_report_print.sh VIEWER REPORT.html OUT.pdf
set -euo pipefail

VIEWER=${1:?usage: demo_report_print.sh VIEWER REPORT OUT.pdf}
REPORT=${2:?usage: demo_report_print.sh VIEWER REPORT OUT.pdf}
PDF=${3:?usage: demo_report_print.sh VIEWER REPORT OUT.pdf}
# GTK prints to a file named by an absolute path.
PDF="$(cd "$(dirname "$PDF")" && pwd)/$(basename "$PDF")"
OUTPUT="$PDF.viewer.txt"

# WebKit's sandbox needs user namespaces, which containers often refuse.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
"$VIEWER" --print-to "$PDF" "$REPORT" > "$OUTPUT" 2>&1 &
viewer=$!
trap 'kill "$viewer" 2> /dev/null || true; wait "$viewer" 2> /dev/null || true' EXIT

for _ in $(seq 600); do
  grep -q "^printed" "$OUTPUT" && exit 0
  grep -q "print failed" "$OUTPUT" && break
  kill -0 "$viewer" 2> /dev/null || break
  sleep 0.1
done
echo "demo: the viewer did not print $REPORT:" >&2
cat "$OUTPUT" >&2
exit 1
