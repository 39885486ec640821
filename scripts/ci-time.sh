#!/usr/bin/env bash
# Times CI the way a fresh machine with two cores runs it: a clone of the
# commit in a temporary folder, ccache off, `.ci/run` pinned to two cores.
# Prints each phase as it starts, then the table: phases, the slowest
# compiles and links of both builds, the slowest test binaries and tests.
#   scripts/ci-time.sh [COMMIT]     (HEAD by default)
# CI_TIME_CORES picks the cores (0,1 by default); KEEP=1 keeps the clone and
# its builds (about 2 GB), which are removed otherwise; the log and the
# table stay in the printed folder either way. Packages that are missing are
# installed first, inside the measured time, as on a new machine.
set -euo pipefail

scripts=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$scripts" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse "${1:-HEAD}")
cores=${CI_TIME_CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
clone="$work/clone"

git clone -q --no-hardlinks "$repo" "$clone"
git -C "$clone" checkout -q --detach "$commit"
echo "CI of $(git -C "$clone" log -1 --format='%h %s' | cut -c1-80)"
echo "in $clone, on cores $cores ($(taskset -c "$cores" nproc) jobs), ccache off"

# ctest and make size their jobs by the cores they may use (nproc honours
# the pinning).
export CCACHE_DISABLE=1 CI=true
status=0
(cd "$clone" && taskset -c "$cores" /usr/bin/python3 "$scripts/ci_time_report.py" run "$work/ci.log" -- \
  bash .ci/run) || status=$?

/usr/bin/python3 "$scripts/ci_time_report.py" report "$work/ci.log" "$clone" | tee "$work/table.txt"
if [ "${KEEP:-}" != 1 ]; then
  rm -rf "$clone"
fi
echo "log: $work/ci.log; table: $work/table.txt"
exit $status
