#!/bin/bash
# The XML dump as a user runs it with kvhost: the sample survey imported
# into a job, exported with the registered XmlSnapshot module's filter.
# xmllint and the dump judge read the file; a second export onto it fails
# and leaves it as it was.
# Usage: kvhost_export_test.sh BUILD_DIR SOURCE_DIR
set -u
BUILD_DIR=$1
SOURCE_DIR=$2
fail() { echo "kvhost export test: $*" >&2; exit 1; }
command -v xmllint > /dev/null || fail "xmllint is missing (Debian package libxml2-utils): run scripts/install-deps.sh"
/usr/bin/python3 -c "import lxml" 2> /dev/null ||
  fail "/usr/bin/python3 with lxml is missing (Debian package python3-lxml): run scripts/install-deps.sh"

WORK=$(mktemp -d /tmp/kvxmldump-kvhost-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export KV_USER_DIR="$WORK/user"
mkdir -p "$KV_USER_DIR"
KVHOST=("$BUILD_DIR/bin/kvhost" --registry "$WORK/registry.reg")
for module in KVProject VumoData XmlSnapshot; do
  "${KVHOST[@]}" reg add "$BUILD_DIR/lib/$module.so" > /dev/null || fail "cannot register $module"
done

JOB="$WORK/survey.kvp"
DUMP="$WORK/survey dump.xml"
"${KVHOST[@]}" import --filter Korvel.ExchangeXMLImport "$SOURCE_DIR/samples/survey-0759-3040.xml" \
  --save "$JOB" --force > "$WORK/import.txt" 2>&1 || { cat "$WORK/import.txt"; fail "the sample does not import"; }
"${KVHOST[@]}" export --filter Korvel.XMLDumpExportFilter --job "$JOB" "$DUMP" > "$WORK/export.txt" 2>&1 ||
  { cat "$WORK/export.txt"; fail "the export failed"; }
xmllint --noout "$DUMP" || fail "xmllint refuses the dump"
/usr/bin/python3 "$SOURCE_DIR/sidemodules/xmlsnapshot/tests/dump_judge.py" "$DUMP" || fail "the judge refuses the dump"
# The extra tabs are there, with the sample's layers and points' codes.
/usr/bin/python3 - "$DUMP" <<'PY' || fail "the dump lacks what the job holds"
import sys
from lxml import etree
root = etree.parse(sys.argv[1]).getroot()
tabs = [t.get("Name") for t in root.iterfind("TabularView/Tab")]
assert tabs[-2:] == ["Codes", "Layers"], tabs
pages = [p.get("Title") for p in root.iterfind("JobConfiguration/Page")]
assert "HostUnitOptions" in pages and "HostJobOptions" in pages, pages
PY

cp "$DUMP" "$WORK/before.xml"
if "${KVHOST[@]}" export --filter Korvel.XMLDumpExportFilter --job "$JOB" "$DUMP" > "$WORK/again.txt" 2>&1; then
  fail "a second export onto the dump succeeded"
fi
cmp -s "$DUMP" "$WORK/before.xml" || fail "the existing file was changed"
echo "kvhost export test: passed"
