#!/bin/sh
# A tool that fails.
echo "error : no observation data" >&2
exit 1
