#!/bin/sh
# Never ends on its own; the process id lets the test see it go.
echo $$ >> "${KV_FAKE_TOOL_STATE:?}/pids"
exec sleep 60
