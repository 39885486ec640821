#!/bin/sh
# Output that is no solution at all, and a normal end.
out=/dev/null
while [ $# -gt 0 ]; do
  if [ "$1" = "-o" ]; then out="$2"; fi
  shift
done
printf '%% garbage header\n\001\002 not a solution\n2005/04/02 00:00:0x nan nan\n9999999999999999999999 1 2 3 4 5 6 7\n' > "$out"
printf 'processing : garbled\r\001\n' >&2
exit 0
