#!/bin/sh
# kvhost as a busy machine starts it: the session of the job named in
# LATE_JOB (its file name, such as bob.kvp) begins LATE_SECONDS later than
# it was asked to; every other command line runs KVHOST at once.
set -eu
after_job=no
for word in "$@"; do
  if [ "$after_job" = yes ]; then
    case "$word" in
      */"$LATE_JOB") sleep "$LATE_SECONDS" ;;
    esac
  fi
  if [ "$word" = --job ]; then after_job=yes; else after_job=no; fi
done
exec "$KVHOST" "$@"
