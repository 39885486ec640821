#!/bin/sh
# Notes a run that starts while another one runs.
state="${KV_FAKE_TOOL_STATE:?}"
echo run >> "$state/runs"
if ! mkdir "$state/running" 2>/dev/null; then
  echo overlap >> "$state/overlaps"
fi
sleep 0.3
rmdir "$state/running" 2>/dev/null
exit 0
